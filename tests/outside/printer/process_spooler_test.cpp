// A job printed through the spooler to a printer on LPT1: reaches the
// virtual printer process through the local port monitor and comes out as
// the sheet its raster draws.
#include "spooler_fixture.h"

#include "printer_test_pages.h"
#include "gdi/raster/png.h"

#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace printer_test;

namespace {

// Sends a complete printer job through the print spooler as one RAW document and compares the
// resulting PNG with the raster it was built from. The test starts a printer process, registers a
// queue for its port in the registry, then writes all packets in one call and reads no replies.
// The sheet may come out after the document has ended, so it is waited for rather than expected at
// once.
Bytes packet(WORD word)
{
    return {static_cast<BYTE>(word), static_cast<BYTE>(word >> 8), 4, 0};
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Output is discarded, so only the exit code tells what happened; -1 means the shell did not exit
// normally. The function can share its name with the namespace because lookup before :: ignores
// functions.
int vnx2(const vnx2::test::TestMachine& machine, const std::string& arguments)
{
    std::string line = vnx2::test::TestMachine::bin_dir() + "/vnx2 " + arguments + " -m " + machine.root() +
                       " >/dev/null 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes the queue straight into the registry, so it must run before OpenPrinterW() asks for that
// name.
void add_printer(const std::u16string& name, const std::u16string& port)
{
    HKEY key = nullptr;
    std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + name;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto set = [key](const char16_t* value, const std::u16string& text) {
        // REG_SZ data is sized in bytes and includes the terminator: "LPT1:" has 5 characters, so
        // (5 + 1) * 2 = 12.
        RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * 2));
    };
    set(u"Name", name);
    set(u"Port", port);
    set(u"Printer Driver", u"Process Test Driver");
    RegCloseKey(key);
}

TEST(PrinterProcessSpooler, AJobDespooledToLpt1PrintsItsSheet)
{
    vnx2::test::SpoolerMachine machine;
    ASSERT_EQ(vnx2(machine, "printer start"), 0);
    add_printer(u"Process printer", u"LPT1:");
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Process printer"), &printer, &defaults)) << GetLastError();

    // The whole job stream as one RAW document: session, job, pages, close.
    Bytes stream;
    auto add = [&stream](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
    add(packet(ENGCMD_OPENSESSION));
    add(packet(ENGCMD_STARTJOB));
    StartPagesPacket start{ENGCMD_STARTPAGES, 12, ENGCMD_GUARD_WORD, 0, 0};
    add(Bytes(reinterpret_cast<const BYTE*>(&start), reinterpret_cast<const BYTE*>(&start) + 12));
    TestPage page = MakeTestPage(11);
    for (const Bytes& record : page.Records)
        add(record);
    add(packet(ENGCMD_CLOSESESSION));

    DOC_INFO_1W doc{const_cast<LPWSTR>(u"process job"), nullptr, const_cast<LPWSTR>(u"RAW")};
    DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(printer, stream.data(), static_cast<DWORD>(stream.size()), &written));
    EXPECT_EQ(written, stream.size());
    EXPECT_TRUE(EndDocPrinter(printer));

    std::string sheet_path = machine.root() + "/devices/LPT1/out/page-0001.png";
    // Allows about 1000 * 10 ms = 10 s for the job to pass through the spooler, and goes on as
    // soon as the file exists.
    for (int i = 0; i < 1000 && !exists(sheet_path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto sheet = vnx2::raster::read_png(sheet_path);
    ASSERT_TRUE(sheet.has_value()) << "the sheet is out";
    EXPECT_TRUE(SheetEqualsRaster(sheet->surface(), page)) << "the sheet is the page's raster";
    // A job that no printer took would be captured under the spooler's job number, so this file
    // must be absent.
    EXPECT_FALSE(exists(machine.root() + "/devices/LPT1/capture/job-" + std::to_string(job) + ".bin"));
    ClosePrinter(printer);
    EXPECT_EQ(vnx2(machine, "printer stop"), 0);
}

}  // namespace
