// vnx2 print: prints text files, BMP images and Windows metafiles on a
// printer of the machine, as a Windows application does: the settings
// through DocumentPropertiesW, a printer context from CreateDCW, and one
// document of pages drawn with GDI.
#include "commands.h"
#include "documents.h"

#include "common/utf.h"
#include "files/paths.h"

#include <windows.h>
#include <winspool.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace vnx2::tool {
namespace {

const char* const kPrintHelp =
    "usage: vnx2 print [--printer NAME] [--copies N [--collate]] [--landscape] [--paper NAME]\n"
    "                  [--quality 300|600] [--nup 1|2|4|8|9] [--to-file PATH] FILE...\n"
    "\n"
    "Prints text files (UTF-8 or the machine's ANSI code page), BMP images and Windows\n"
    "metafiles on PRINTER of the machine (default: the machine's default printer), all\n"
    "files in one job. FILE is a host path.\n"
    "\n"
    "  --to-file PATH  the job goes to the FILE: port and its stream is written to PATH.\n"
    "                  The spooler writes inside the machine: a PATH inside the machine's\n"
    "                  folder is written there directly; any other host path is written\n"
    "                  to C:\\WINDOWS\\Temp on the machine and copied out when the job has\n"
    "                  printed. The printer must be on the FILE: port.\n";

// Zero, false and empty mean "not given", and apply_settings() then leaves the driver's own value
// alone. That works because parse() accepts no zero for copies, quality or nup.
struct Settings {
    std::u16string printer;
    int copies = 0;
    bool collate = false;
    bool landscape = false;
    std::string paper;
    int quality = 0;
    int nup = 0;
    std::string to_file;
    std::vector<std::string> files;
};

// Fills s from the arguments left after join_machine() has removed the machine option. The result
// at the end is judged by error being empty, so the caller must pass in an empty string.
bool parse(const Args& args, Settings& s, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like, even one starting with a dash, and moves
        // i past it.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Checks against the list when there is one, and otherwise against low to high. That is
        // why --quality and --nup pass 0, 0 as a range that is not looked at, while --copies
        // passes an empty list with 1 to 999.
        auto number = [&](int& out, std::initializer_list<int> allowed, int low, int high) {
            std::string v;
            if (!value(v))
                return false;
            try {
                size_t used = 0;
                out = std::stoi(v, &used);
                // stoi() stops quietly at the first character that is no digit: "12x" gives 12
                // with used at 2, while the size is 3. Throwing here sends it to the same handler
                // as text with no number at all or one too large for an int.
                if (used != v.size())
                    throw std::invalid_argument(v);
            } catch (const std::exception&) {
                error = a + ": \"" + v + "\" is not a number";
                return false;
            }
            bool ok = allowed.size() ? std::find(allowed.begin(), allowed.end(), out) != allowed.end()
                                     : out >= low && out <= high;
            if (!ok)
                error = a + ": " + v + " is not allowed";
            return ok;
        };
        std::string text;
        if (a == "--printer") {
            if (!value(text))
                return false;
            s.printer = from_utf8(text);
        } else if (a == "--copies") {
            if (!number(s.copies, {}, 1, 999))
                return false;
        } else if (a == "--collate") {
            s.collate = true;
        } else if (a == "--landscape") {
            s.landscape = true;
        } else if (a == "--paper") {
            if (!value(s.paper))
                return false;
        } else if (a == "--quality") {
            if (!number(s.quality, {300, 600}, 0, 0))
                return false;
        } else if (a == "--nup") {
            if (!number(s.nup, {1, 2, 4, 8, 9}, 0, 0))
                return false;
        } else if (a == "--to-file") {
            if (!value(s.to_file))
                return false;
        } else if (a.size() > 1 && a[0] == '-') {
            // A single "-" is too short for this branch and is taken as a file name.
            error = "unknown option " + a;
            return false;
        } else {
            s.files.push_back(a);
        }
    }
    if (s.files.empty())
        error = "which files? (vnx2 print --help)";
    return error.empty();
}

// Owns the spooler handle and closes it when the command ends, on the error returns too. A failed
// open leaves the handle null, which callers test through get().
class Printer {
public:
    explicit Printer(std::u16string name) : name_(std::move(name))
    {
        if (!OpenPrinterW(name_.data(), &handle_, nullptr))
            handle_ = nullptr;
    }
    ~Printer()
    {
        if (handle_)
            ClosePrinter(handle_);
    }
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;
    HANDLE get() const { return handle_; }
    // Not const because OpenPrinterW and DocumentPropertiesW take the name as a writable pointer.
    std::u16string& name() { return name_; }

    std::u16string port() const
    {
        DWORD needed = 0;
        // The first call has no buffer and serves only to learn the size, which covers the
        // structure and the strings behind it. The second call fills a buffer of that size.
        GetPrinterW(handle_, 2, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed ? needed : 1);
        if (!needed || !GetPrinterW(handle_, 2, buffer.data(), needed, &needed))
            return {};
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
        // pPortName points into buffer, so the text has to be copied into the returned string
        // before the buffer goes away.
        return info->pPortName ? info->pPortName : u"";
    }

private:
    std::u16string name_;
    HANDLE handle_ = nullptr;
};

std::u16string default_printer()
{
    DWORD size = 0;
    // Asks for the length first. It counts the terminating zero: a printer called "Lab" gives 4,
    // and the string is cut back to 3 characters at the end. A size of 0 means there is no default
    // printer, and the caller gets an empty name.
    GetDefaultPrinterW(nullptr, &size);
    if (size == 0)
        return {};
    std::u16string name(size, u'\0');
    if (!GetDefaultPrinterW(name.data(), &size))
        return {};
    name.resize(name.find(u'\0') == std::u16string::npos ? name.size() : name.find(u'\0'));
    return name;
}

// Compares without regard to case, one UTF-16 unit at a time, so "a4" on the command line finds a
// paper called "A4".
bool same_text(const std::u16string& a, const std::string& b)
{
    std::u16string w = from_utf8(b);
    if (a.size() != w.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(w[i]))
            return false;
    return true;
}

// The paper's id by the printer's own paper names.
bool paper_id(Printer& printer, const std::string& name, short& id, std::string& error)
{
    int n = DeviceCapabilitiesW(printer.name().c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
    int m = DeviceCapabilitiesW(printer.name().c_str(), nullptr, DC_PAPERNAMES, nullptr, nullptr);
    // The two lists are parallel, id i belonging to name i, so differing counts would make the
    // lookup below pair the wrong entries or read past the end.
    if (n <= 0 || m != n) {
        error = "the printer does not list its papers";
        return false;
    }
    std::vector<WORD> ids(static_cast<size_t>(n));
    // DC_PAPERNAMES fills fixed slots of 64 characters each. Paper 2, for example, starts at
    // character 128.
    std::vector<WCHAR> names(static_cast<size_t>(n) * 64);
    DeviceCapabilitiesW(printer.name().c_str(), nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(ids.data()), nullptr);
    DeviceCapabilitiesW(printer.name().c_str(), nullptr, DC_PAPERNAMES, names.data(), nullptr);
    std::string known;
    for (int i = 0; i < n; ++i) {
        const WCHAR* p = names.data() + i * 64;
        // A name that uses all 64 characters has no terminating zero, so the search ends at the
        // slot's edge instead of running into the next name.
        std::u16string paper(p, std::find(p, p + 64, u'\0'));
        if (same_text(paper, name)) {
            id = static_cast<short>(ids[static_cast<size_t>(i)]);
            return true;
        }
        // Collects the names passed over, so that a mistyped paper is answered with the full list
        // of valid ones.
        known += (known.empty() ? "" : ", ") + to_utf8(paper);
    }
    error = "the printer has no paper \"" + name + "\" (it has " + known + ")";
    return false;
}

// The printer's devmode with the settings of the command, as the driver
// accepts them.
// The settings of the command on a devmode.
bool apply_settings(Printer& printer, const Settings& s, DEVMODEW* dm, std::string& error)
{
    // Each value goes together with its bit in dmFields. The driver looks at the bits to see which
    // members are set, so a value without its bit would be ignored.
    if (s.copies)
        dm->dmCopies = static_cast<short>(s.copies), dm->dmFields |= DM_COPIES;
    if (s.collate)
        dm->dmCollate = DMCOLLATE_TRUE, dm->dmFields |= DM_COLLATE;
    if (s.landscape)
        dm->dmOrientation = DMORIENT_LANDSCAPE, dm->dmFields |= DM_ORIENTATION;
    if (!s.paper.empty()) {
        short id = 0;
        if (!paper_id(printer, s.paper, id, error))
            return false;
        dm->dmPaperSize = id, dm->dmFields |= DM_PAPERSIZE;
    }
    if (s.quality)
        dm->dmPrintQuality = static_cast<short>(s.quality), dm->dmYResolution = static_cast<short>(s.quality),
        dm->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    if (s.nup)
        dm->dmNup = static_cast<DWORD>(s.nup), dm->dmFields |= DM_NUP;
    return true;
}

// A printer whose driver has no interface library: the settings go to the
// graphics driver in the public part of a devmode alone.
bool public_devmode(Printer& printer, const Settings& s, std::vector<BYTE>& out, std::string& error)
{
    out.assign(sizeof(DEVMODEW), 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
    // dmDeviceName holds CCHDEVICENAME characters. One is kept back for the terminating zero,
    // which the zeroed buffer already supplies, and a longer printer name is cut.
    size_t chars = std::min<size_t>(printer.name().size(), CCHDEVICENAME - 1);
    std::copy_n(printer.name().data(), chars, dm->dmDeviceName);
    dm->dmSpecVersion = DM_SPECVERSION;
    dm->dmSize = sizeof(DEVMODEW);
    return apply_settings(printer, s, dm, error);
}

// Works in three steps: ask the driver for the size, fetch its current settings, then pass the
// edited copy back for the driver to check and merge. The result in out is the driver's version,
// not the edited one. A driver that reports no size gets the public devmode instead.
bool make_devmode(Printer& printer, const Settings& s, std::vector<BYTE>& out, std::string& error)
{
    LONG size = DocumentPropertiesW(nullptr, printer.get(), printer.name().data(), nullptr, nullptr, 0);
    if (size <= 0)
        return public_devmode(printer, s, out, error);
    // The size comes from the driver because its private data follows the public DEVMODEW. A
    // buffer of sizeof(DEVMODEW) could be too small.
    std::vector<BYTE> current(static_cast<size_t>(size));
    auto* dm = reinterpret_cast<DEVMODEW*>(current.data());
    if (DocumentPropertiesW(nullptr, printer.get(), printer.name().data(), dm, nullptr, DM_OUT_BUFFER) != IDOK) {
        error = "the printer's driver gives no settings (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (!apply_settings(printer, s, dm, error))
        return false;
    // A second buffer, so that the driver reads the edited settings from dm while it writes its
    // answer elsewhere.
    out.assign(static_cast<size_t>(size), 0);
    if (DocumentPropertiesW(nullptr, printer.get(), printer.name().data(), reinterpret_cast<DEVMODEW*>(out.data()),
                            dm, DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK) {
        error = "the printer's driver refused the settings (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

// Waits until the spooler has sent the job (it leaves the queue).
bool wait_for_job(HANDLE printer, DWORD job)
{
    // Gives up after two minutes. The steady clock keeps that limit right even when the system
    // time is changed during the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        DWORD needed = 0;
        GetJobW(printer, job, 1, nullptr, 0, &needed);
        // With no buffer given, an existing job makes GetJobW ask for some bytes; a request for
        // none is taken to mean that the job has left the queue.
        if (needed == 0)
            return true;  // gone
        std::vector<BYTE> buffer(needed);
        // The job may leave the queue between the size query and this call, so a failure here also
        // counts as done.
        if (!GetJobW(printer, job, 1, buffer.data(), needed, &needed))
            return true;
        DWORD status = reinterpret_cast<JOB_INFO_1W*>(buffer.data())->Status;
        // The finished states are tested before the error state, so a job that carries both bits
        // counts as printed. The caller gets false for an error and for the timeout alike.
        if (status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_DELETED))
            return true;
        if (status & JOB_STATUS_ERROR)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Deletes the device context on each way out of print_command(), including the early returns
// inside the page loop.
class PrinterDC {
public:
    explicit PrinterDC(HDC dc) : dc_(dc) {}
    ~PrinterDC()
    {
        if (dc_)
            DeleteDC(dc_);
    }
    PrinterDC(const PrinterDC&) = delete;
    PrinterDC& operator=(const PrinterDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

}  // namespace

// Everything that can be checked beforehand, from options and files to printer, port and settings,
// is checked before StartDocW, so such mistakes leave no job in the queue. Once the document has
// begun, a failing page has to go through AbortDoc.
int print_command(const Args& all)
{
    // Help is looked for first, so it works without a machine to join.
    for (const auto& a : all)
        if (a == "--help" || a == "-h") {
            std::fputs(kPrintHelp, stdout);
            return 0;
        }
    Args args = all;
    if (!join_machine(args, "print"))
        return 1;
    Settings s;
    std::string error;
    if (!parse(args, s, error))
        return fail("print: " + error);

    std::vector<std::unique_ptr<Document>> documents;
    for (const auto& file : s.files) {
        auto doc = Document::from_file(file, error);
        if (!doc)
            return fail("print: " + file + ": " + error);
        documents.push_back(std::move(doc));
    }

    if (s.printer.empty())
        s.printer = default_printer();
    if (s.printer.empty())
        return fail("print: the machine has no default printer (give --printer NAME)");
    Printer printer(s.printer);
    std::string printer_name = to_utf8(s.printer);
    if (!printer.get())
        return fail("print: no printer \"" + printer_name + "\" (error " + std::to_string(GetLastError()) + ")");

    // --to-file: a path the machine's spooler can write.
    std::u16string output;
    std::string copy_out;
    if (!s.to_file.empty()) {
        std::u16string port = printer.port();
        if (port != u"FILE:")
            return fail("print: --to-file needs a printer on the FILE: port (" + printer_name + " is on " +
                        to_utf8(port) + ")");
        std::string host = fs::absolute(s.to_file).lexically_normal().string();
        output = files::windows_path_of_host(host);
        // An empty result means that the path lies outside the machine's folder. The spooler then
        // writes to a temporary file, whose name carries the process id to keep commands running
        // at the same time apart, and copy_out remembers where the stream must go.
        if (output.empty()) {
            output = u"C:\\WINDOWS\\Temp\\vnx2-print-" + from_utf8(std::to_string(GetCurrentProcessId())) + u".prn";
            copy_out = host;
            CreateDirectoryW(u"C:\\WINDOWS\\Temp", nullptr);
        }
    }

    std::vector<BYTE> devmode;
    if (!make_devmode(printer, s, devmode, error))
        return fail("print: " + printer_name + ": " + error);
    PrinterDC dc(CreateDCW(nullptr, s.printer.c_str(), nullptr, reinterpret_cast<DEVMODEW*>(devmode.data())));
    if (!dc.get())
        return fail("print: cannot open " + printer_name + " (error " + std::to_string(GetLastError()) + ")");

    PageGeometry page = PageGeometry::of_device(dc.get());
    std::u16string doc_name = from_utf8(fs::path(s.files.front()).filename().string());
    // Three files starting with a.txt give the document name "a.txt and 2 more".
    if (s.files.size() > 1)
        doc_name += u" and " + from_utf8(std::to_string(s.files.size() - 1)) + u" more";
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = doc_name.c_str();
    // A null output leaves the job on the printer's own port. Both strings are passed as pointers,
    // so doc_name and output must stay alive and unchanged through StartDocW.
    info.lpszOutput = output.empty() ? nullptr : output.c_str();
    int job = StartDocW(dc.get(), &info);
    if (job <= 0)
        return fail("print: " + printer_name + " refused the document (error " + std::to_string(GetLastError()) + ")");

    int pages = 0;
    for (size_t f = 0; f < documents.size(); ++f) {
        // The count is asked with the open device context and its page geometry, so it can be
        // known only at this point. A document with no pages adds nothing to the job.
        int count = documents[f]->page_count(dc.get(), page);
        for (int n = 1; n <= count; ++n) {
            std::printf("printing %s: page %d of %d\n", s.files[f].c_str(), n, count);
            std::fflush(stdout);
            if (StartPage(dc.get()) <= 0) {
                AbortDoc(dc.get());
                return fail("print: the page could not be started (error " + std::to_string(GetLastError()) + ")");
            }
            if (!documents[f]->draw_page(dc.get(), page, n, error)) {
                AbortDoc(dc.get());
                return fail("print: " + s.files[f] + ": page " + std::to_string(n) + ": " + error);
            }
            if (EndPage(dc.get()) <= 0) {
                AbortDoc(dc.get());
                return fail("print: the page could not be sent (error " + std::to_string(GetLastError()) + ")");
            }
            ++pages;
        }
    }
    if (EndDoc(dc.get()) <= 0)
        return fail("print: the document could not be ended (error " + std::to_string(GetLastError()) + ")");

    if (!s.to_file.empty()) {
        // EndDoc returns while the spooler may still be writing, so the output is complete only
        // after this wait. The job number comes from StartDocW.
        if (!wait_for_job(printer.get(), static_cast<DWORD>(job)))
            return fail("print: the spooler did not finish job " + std::to_string(job));
        if (!copy_out.empty()) {
            files::ResolvedPath machine_file;
            std::error_code ec;
            if (files::resolve_path(output, machine_file) != ERROR_SUCCESS ||
                !fs::copy_file(machine_file.host, copy_out, fs::copy_options::overwrite_existing, ec)) {
                return fail("print: the job stream could not be copied to " + copy_out +
                            (ec ? ": " + ec.message() : std::string()));
            }
            // Reached only after a successful copy; if the copy fails, the temporary file stays on
            // the machine.
            DeleteFileW(output.c_str());
        }
    }
    std::printf("printed %d page%s of %zu file%s to %s\n", pages, pages == 1 ? "" : "s", documents.size(),
                documents.size() == 1 ? "" : "s", printer_name.c_str());
    return 0;
}

}  // namespace vnx2::tool
