// A machine with the printer driver installed (VNX2K.DLL with its halftone
// file and the render engine stand-in) and a printer on FILE:, for tests
// that print documents through GDI and look at the sheets the job stream
// carries.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "devmode.h"
#include "job_stream.h"
#include "spooler_fixture.h"

namespace printtest {

using Bytes = std::vector<BYTE>;

// Sets up a simulated machine with the driver and a printer, prints GDI documents on it and turns
// the resulting job streams into plain structures. PrintingSuite makes one PrintingMachine for a
// suite, whose constructor installs the driver files, the driver and then the printer. A test
// takes a devmode from Devmode and passes it to Print, which runs the document, waits for the
// spooler and returns the bytes of the output file. ReadJob feeds those bytes to ReadJobStream,
// whose callbacks fill a Job with its starts and sheets.
constexpr char16_t kPrinter[] = u"VNX2 Printer";
// Names the driver both when it is added and when the printer is created; the two must match for
// the printer to find its driver.
constexpr char16_t kModel[] = u"Orvel QUILLON JVQ-4170";

// One sheet of a job stream: its records and its decoded rows.
struct Sheet {
    PageInfoRecord Info{};
    PageSetupRecord Setup{};
    bool Aborted = false;
    DWORD BandRecords = 0;
    // Top row first, each row with Setup.BytesPerLine bytes, padding included.
    std::vector<Bytes> Rows;
    // Ink at (x, y) of the raster (1 = black, most significant bit first).
    bool Ink(LONG x, LONG y) const
    {
        // Points outside the raster count as white. The sign is tested before the casts, which
        // would turn a negative value into a huge index.
        if (y < 0 || x < 0 || static_cast<size_t>(y) >= Rows.size()) return false;
        const Bytes& row = Rows[static_cast<size_t>(y)];
        size_t byte = static_cast<size_t>(x) / 8;
        // For x = 10 this tests byte 1 with mask 0x80 >> 2 = 0x20.
        return byte < row.size() && (row[byte] & (0x80 >> (x % 8))) != 0;
    }
    // Adds up the set bits of all rows, so ink in the padding at the end of a row counts as well.
    size_t InkCount() const
    {
        size_t n = 0;
        for (const Bytes& row : Rows)
            for (BYTE b : row) n += static_cast<size_t>(__builtin_popcount(b));
        return n;
    }
};

struct Job {
    // When false, Error tells why, and the lists may hold what was delivered before the failure.
    bool Read = false;
    std::string Error;
    JobStreamSummary Summary{};
    std::vector<JobStartRecord> Starts;
    std::vector<Sheet> Sheets;
};

// Reads and checks a job stream, decoding every sheet.
inline Job ReadJob(const Bytes& stream)
{
    // Static functions serve as the plain callbacks of the visitor; `c` is the Job being filled.
    // Row and SheetEnd work on the last sheet in the list, so they rely on SheetStart having added
    // it.
    struct Reader {
        static BOOL Start(void* c, const JobStartRecord* r, size_t)
        {
            static_cast<Job*>(c)->Starts.push_back(*r);
            return TRUE;
        }
        static BOOL SheetStart(void* c, const JobSheetInfo* s)
        {
            Sheet sheet;
            sheet.Info = s->Info;
            sheet.Setup = s->Setup;
            static_cast<Job*>(c)->Sheets.push_back(sheet);
            return TRUE;
        }
        static BOOL Row(void* c, const JobSheetInfo* s, DWORD, const BYTE* bytes)
        {
            // The bytes are copied, and the row number is ignored: rows are stored in the order
            // they arrive.
            static_cast<Job*>(c)->Sheets.back().Rows.emplace_back(bytes, bytes + s->Setup.BytesPerLine);
            return TRUE;
        }
        static BOOL SheetEnd(void* c, const JobSheetInfo* s)
        {
            Sheet& sheet = static_cast<Job*>(c)->Sheets.back();
            // Known only once the sheet has ended, so these two fields keep their defaults until
            // then.
            sheet.Aborted = s->Aborted != FALSE;
            sheet.BandRecords = s->BandRecords;
            return TRUE;
        }
    };
    Job job;
    JobStreamVisitor visitor{&job, Reader::Start, Reader::SheetStart, Reader::Row, Reader::SheetEnd};
    JobStreamError error{};
    job.Read = ReadJobStream(stream.data(), stream.size(), &visitor, &job.Summary, &error) != FALSE;
    // The text has the form "offset: message", which points to the place in the stream.
    if (!job.Read) job.Error = std::to_string(error.Offset) + ": " + error.Message;
    return job;
}

// The machine, the driver and the printer, made once for a test program.
class PrintingMachine {
public:
    PrintingMachine()
    {
        // The files must exist at their source paths before AddPrinterDriverW is called, since it
        // copies them from there.
        machine_.install_binary("VNX2K.DLL", u"C:\\src\\VNX2K.DLL");
        machine_.install_binary("VNX2RDN.DLL", u"C:\\src\\VNX2RDN.DLL");
        machine_.install_binary("VNX2HT.BIN", u"C:\\src\\VNX2HT.BIN");
        std::u16string name = kModel, path = u"C:\\src\\VNX2K.DLL", type = u"RAW";
        // A list of strings, each ended by a null, with one more null to end the list. The nulls
        // are appended as characters because a literal converted to a string would stop at its
        // first null.
        std::u16string dependent = std::u16string(u"C:\\src\\VNX2HT.BIN") + u'\0' + u"C:\\src\\VNX2RDN.DLL" + u'\0' + u'\0';
        DRIVER_INFO_3W driver{};
        driver.cVersion = 3;
        driver.pName = name.data();
        // One DLL serves as driver, data and configuration file.
        driver.pDriverPath = path.data();
        driver.pDataFile = path.data();
        driver.pConfigFile = path.data();
        driver.pDependentFiles = dependent.data();
        driver.pDefaultDataType = type.data();
        installed_ = AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)) != FALSE;
        std::u16string printer = kPrinter, port = u"FILE:";
        PRINTER_INFO_2W info{};
        info.pPrinterName = printer.data();
        info.pDriverName = name.data();
        info.pPortName = port.data();
        // A queued printer starts on a job only after the whole document has been spooled.
        info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
        // Without the driver no printer is added, so installed_ ends up true only if both steps
        // succeeded.
        HANDLE added = installed_ ? AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)) : nullptr;
        installed_ = added != nullptr;
        if (added) ClosePrinter(added);
        // Loaded from the source path, not from the driver directory; Devmode needs the module to
        // build the defaults.
        module_ = LoadLibraryW(u"C:\\src\\VNX2K.DLL");
        WCHAR directory[MAX_PATH] = {};
        DWORD needed = 0;
        GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(directory), sizeof directory,
                                   &needed);
        // Drivers of version 3, as set in cVersion above, are kept in the subdirectory of that
        // number.
        driverDirectory_ = std::u16string(directory) + u"\\3";
    }
    ~PrintingMachine()
    {
        // The body runs before machine_ is destroyed, so the module is released while the machine
        // still exists.
        if (module_) FreeLibrary(module_);
    }

    bool Installed() const { return installed_ && module_; }
    vnx2::test::SpoolerMachine& Machine() { return machine_; }
    // The installed copy of a driver file.
    std::u16string DriverFile(const char16_t* name) const { return driverDirectory_ + u"\\" + name; }

    // The driver's default devmode with a paper, orientation and quality.
    DriverDevmode Devmode(SHORT paper, SHORT orientation, SHORT quality) const
    {
        DriverDevmode dm{};
        BuildDefaultDevmode(module_, &dm, kPrinter, TRUE);
        dm.Public.dmPaperSize = paper;
        dm.Public.dmOrientation = orientation;
        dm.Public.dmPrintQuality = quality;
        dm.Public.dmYResolution = quality;
        // A devmode field takes effect only if its bit is set here, so a new override needs its
        // flag as well.
        dm.Public.dmFields |= DM_PAPERSIZE | DM_ORIENTATION | DM_PRINTQUALITY | DM_YRESOLUTION;
        return dm;
    }

    // Prints `pages` pages, each drawn by `draw(dc, page)` (and followed by
    // `between(dc, page)` after its end), and returns the job stream the
    // FILE: port wrote. Empty after a failure (reported).
    Bytes Print(const DEVMODEW* devmode, int pages, const std::function<void(HDC, int)>& draw,
                const std::function<void(HDC, int)>& between = {})
    {
        // The names run from job-a to job-z and then start over, so the 27th document reuses the
        // first name.
        std::u16string output = u"C:\\out\\job-" + std::u16string(1, static_cast<char16_t>(u'a' + (jobs_++ % 26))) + u".prn";
        CreateDirectoryW(u"C:\\out", nullptr);
        // Removes the output of an earlier run or an earlier turn of the letters, which could
        // otherwise be read as this job's.
        DeleteFileW(output.c_str());
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, devmode);
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc) return {};
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = u"test document";
        // Names the output file up front; a FILE: port would otherwise ask the user for one.
        info.lpszOutput = output.c_str();
        int job = StartDocW(dc, &info);
        EXPECT_GT(job, 0) << GetLastError();
        // Once a step fails, `ok` keeps the later page and document calls from running, while
        // DeleteDC still releases the DC.
        bool ok = job > 0;
        for (int page = 0; ok && page < pages; ++page) {
            ok = StartPage(dc) > 0;
            if (ok && draw) draw(dc, page);
            ok = ok && EndPage(dc) > 0;
            if (ok && between) between(dc, page);
        }
        ok = ok && EndDoc(dc) > 0;
        DeleteDC(dc);
        EXPECT_TRUE(ok) << GetLastError();
        // EndDoc can return before the spooler has written the file, so reading it has to wait for
        // the job.
        if (!ok || !WaitForJob(static_cast<DWORD>(job))) return {};
        std::ifstream in(machine_.host_path(output), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

private:
    bool WaitForJob(DWORD job)
    {
        HANDLE printer = nullptr;
        std::u16string name = kPrinter;
        if (!OpenPrinterW(name.data(), &printer, nullptr)) return false;
        // The limit of 60 seconds keeps a stuck job from hanging the test program; the steady
        // clock is not affected by changes to the system time.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            DWORD needed = 0;
            // Asks for the size only. No size means the job has left the queue, which counts as
            // finished.
            GetJobW(printer, job, 1, nullptr, 0, &needed);
            if (needed == 0) {
                done = true;
                break;
            }
            std::vector<BYTE> buffer(needed);
            // The job can disappear between the two calls, so a failure here is taken as finished
            // too.
            if (!GetJobW(printer, job, 1, buffer.data(), needed, &needed)) {
                done = true;
                break;
            }
            DWORD status = reinterpret_cast<JOB_INFO_1W*>(buffer.data())->Status;
            if (status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_DELETED)) done = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ClosePrinter(printer);
        EXPECT_TRUE(done) << "job " << job << " still queued";
        return done;
    }

    vnx2::test::SpoolerMachine machine_;
    HMODULE module_ = nullptr;
    bool installed_ = false;
    std::u16string driverDirectory_;
    int jobs_ = 0;
};

// A test suite that prints on one machine made for the whole suite.
class PrintingSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { printer_ = new PrintingMachine; }
    static void TearDownTestSuite()
    {
        delete printer_;
        printer_ = nullptr;
    }
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use printer_
    // without checking it.
    void SetUp() override { ASSERT_TRUE(printer_->Installed()); }
    // Static, so that the static suite functions and helpers of derived suites can reach it; it is
    // null outside a running suite.
    static inline PrintingMachine* printer_ = nullptr;
};

}  // namespace printtest
