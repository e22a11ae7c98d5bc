// vnx2 install [--printer NAME] [--port PORT]: adds the package's printer
// driver from the build with AddPrinterDriverW, its language monitor and
// engine manager, and a printer on a port with a virtual printer at it, as
// an administrator would with the setup program and the printer wizard.
#include "commands.h"

#include "common/utf.h"
#include "files/paths.h"
#include "machine/client/connection.h"

#include <windows.h>
#include <winspool.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vnx2::tool {
namespace {

constexpr char16_t kModelName[] = u"Orvel QUILLON JVQ-4170";
constexpr char16_t kMonitorName[] = u"VNX2 Monitor";
constexpr char16_t kStaging[] = u"C:\\WINDOWS\\Temp\\vnx2-install";

const char* const kUsage =
    "usage: vnx2 install [--printer NAME] [--port PORT]\n"
    "  Adds the printer driver \"Orvel QUILLON JVQ-4170\" from the build's files and a printer\n"
    "  on PORT (default LPT1:) named NAME (default the model name); the printer becomes the\n"
    "  default printer when the machine has none. The language monitor \"VNX2 Monitor\" and the\n"
    "  engine manager go to the system folder, and a virtual printer is started on PORT\n"
    "  (not on FILE: or NUL:).\n";

// One file of the package: its name in the build and whether the driver
// can go without it.
struct PackageFile {
    const char* name;
    bool required;
};
constexpr PackageFile kDriverFile{"VNX2K.DLL", true};
constexpr PackageFile kInterfaceFile{"VNX2UIK.DLL", false};
constexpr PackageFile kDependentFiles[] = {{"VNX2HT.BIN", true}, {"VNX2RDN.DLL", false}};
// The spooler loads these from the system folder.
constexpr PackageFile kSystemFiles[] = {{"VNX2LMK.DLL", true}, {"VNX2EMN.DLL", true}};

// Copies a build file into a folder of the machine; the path the machine
// sees, or empty after printing why (`missing` when the build lacks it). A
// running spooler may have the old file mapped: the new one is written
// beside it and replaces its name, never its bytes.
std::u16string put_file(const PackageFile& file, const std::u16string& folder, bool& missing)
{
    missing = false;
    fs::path source = fs::path(tool_folder()) / file.name;
    if (!fs::exists(source)) {
        missing = true;
        if (file.required)
            fail(std::string("install: ") + file.name + " is not in the build (" + source.string() + ")");
        return {};
    }
    std::u16string target = folder + u"\\" + from_utf8(file.name);
    files::ResolvedPath resolved;
    if (files::resolve_path(target, resolved) != ERROR_SUCCESS) {
        fail("install: the machine has no folder " + to_utf8(folder));
        return {};
    }
    std::error_code ec;
    fs::path fresh = resolved.host + ".new";
    fs::copy_file(source, fresh, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(fresh, resolved.host, ec);
    if (ec) {
        fail(std::string("install: ") + file.name + " into " + to_utf8(folder) + ": " + ec.message());
        return {};
    }
    return target;
}

std::u16string stage(const PackageFile& file, bool& missing) { return put_file(file, kStaging, missing); }

std::string error_text(DWORD code) { return "error " + std::to_string(code); }

// The language monitor and the engine manager into system32, and the
// monitor made known to the spooler (once).
bool install_monitor()
{
    WCHAR system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    for (const PackageFile& file : kSystemFiles) {
        bool missing = false;
        if (put_file(file, system, missing).empty())
            return false;
    }
    std::u16string name = kMonitorName, dll = u"VNX2LMK.DLL";
    MONITOR_INFO_2W monitor{name.data(), nullptr, dll.data()};
    if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)) &&
        GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED) {
        fail("install: the spooler refused the language monitor (" + error_text(GetLastError()) + ")");
        return false;
    }
    return true;
}

// Ports that lead to a device get a virtual printer.
bool has_device(const std::u16string& port)
{
    std::string p = to_utf8(port);
    for (char& c : p)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return p != "FILE:" && p != "NUL:";
}

}  // namespace

int install_command(const Args& all)
{
    Args args = all;
    if (!join_machine(args, "install"))
        return 1;
    std::u16string printer_name = kModelName, port = u"LPT1:";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--printer" || a == "--port") && i + 1 < args.size()) {
            (a == "--printer" ? printer_name : port) = from_utf8(args[++i]);
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return fail("install: unknown argument \"" + a + "\"");
        }
    }

    CreateDirectoryW(u"C:\\WINDOWS\\Temp", nullptr);
    CreateDirectoryW(kStaging, nullptr);
    bool missing = false;
    std::u16string driver_path = stage(kDriverFile, missing);
    if (driver_path.empty())
        return 1;
    // Without the interface library the driver library stands in for it:
    // the spooler then finds none of the interface's entry points.
    std::u16string config_path = stage(kInterfaceFile, missing);
    if (config_path.empty() && !missing)
        return 1;
    if (missing)
        config_path = driver_path;
    std::u16string dependent;
    for (const PackageFile& file : kDependentFiles) {
        std::u16string path = stage(file, missing);
        if (path.empty() && (!missing || file.required))
            return 1;
        if (!path.empty())
            dependent += path + u'\0';
    }
    dependent += u'\0';
    if (!install_monitor())
        return 1;

    std::u16string name = kModelName, datatype = u"RAW", monitor = kMonitorName;
    DRIVER_INFO_3W driver{};
    driver.cVersion = 3;
    driver.pName = name.data();
    driver.pDriverPath = driver_path.data();
    driver.pDataFile = driver_path.data();
    driver.pConfigFile = config_path.data();
    driver.pDependentFiles = dependent.data();
    driver.pDefaultDataType = datatype.data();
    driver.pMonitorName = monitor.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)))
        return fail("install: the spooler refused the driver (" + error_text(GetLastError()) + ")");
    std::printf("driver \"%s\" installed\n", to_utf8(name).c_str());

    HANDLE printer = nullptr;
    if (OpenPrinterW(printer_name.data(), &printer, nullptr)) {
        ClosePrinter(printer);
        return fail("install: a printer \"" + to_utf8(printer_name) + "\" exists already");
    }
    std::u16string processor = u"WinPrint";
    PRINTER_INFO_2W info{};
    info.pPrinterName = printer_name.data();
    info.pPortName = port.data();
    info.pDriverName = name.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    // As the printer wizard leaves it: printing starts while the job spools.
    info.Attributes = 0;
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!printer)
        return fail("install: the spooler refused the printer on " + to_utf8(port) + " (" +
                    error_text(GetLastError()) + ")");
    ClosePrinter(printer);
    // Asked without a buffer, a machine with a default printer answers
    // ERROR_INSUFFICIENT_BUFFER; any other answer means it has none.
    DWORD size = 0;
    if (!GetDefaultPrinterW(nullptr, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        SetDefaultPrinterW(printer_name.c_str());
    std::printf("printer \"%s\" on %s\n", to_utf8(printer_name).c_str(), to_utf8(port).c_str());
    if (!has_device(port))
        return 0;
    const auto* machine = vnx2::machine::current_machine();
    return printer_command({"--machine", machine->root, "--port", to_utf8(port), "start"});
}

}  // namespace vnx2::tool
