// Documents printed with `vnx2 print` on a machine with the package come out
// of the virtual printer as the sheets their job stream carries, pixel for
// pixel: the language monitor splits the stream, the engine manager sends
// the sheets (turning the ones stored wider than long) and the printer
// delivers them, with copies and collation done on the way.
#include "package_machine.h"

#include "devmode.h"
#include "band_code.h"
#include "job_stream.h"

#include <gtest/gtest.h>

using namespace package_test;

namespace {

// Each test gets a fresh fixture, so it installs the package on a machine of its own and starts
// with an output folder that no other test has filled.
class PackagePrinting : public ::testing::Test {
protected:
    // The installation runs in the constructor of `package_`, where a failure can only be stored.
    // A failed assertion here skips the test body. The output shown belongs to the install command
    // that failed, since the second one runs only after the first succeeds.
    void SetUp() override { ASSERT_TRUE(package_.installed()) << package_.last_output(); }

    // Prints `files` with `settings` on both printers; the printed sheets
    // equal the decoded ones with the copies the settings ask for.
    void ExpectPrintedAsDecoded(const std::string& settings, const std::string& files, int copies, bool collate)
    {
        // The reference job goes to the FILE: printer, so it adds no PNG to the LPT1 folder
        // counted below. An empty set has to stop the helper, because two empty lists would
        // compare as equal.
        std::vector<Sheet> set = package_.reference(settings, files);
        ASSERT_FALSE(set.empty()) << package_.last_output();
        // The output folder keeps its sheets from one call to the next within a test. The count
        // taken before printing is the index at which this job's sheets begin in the sorted file
        // list.
        size_t before = package_.sheet_files().size();
        ASSERT_EQ(package_.vnx2("print --printer \"" + std::string(kPrinterName) + "\" " + settings + " " + files), 0)
            << package_.last_output();
        // The exit code of `vnx2 print` does not say that the sheets are out, so the folder is
        // read again only after the queue is empty.
        ASSERT_TRUE(package_.wait_idle()) << "the job left the queue";
        std::vector<Sheet> printed = package_.sheets_from(before);
        // The decoded set is expected to hold each sheet once. With sheets A and B, `3, false`
        // gives A A A B B B and `2, true` gives A B A B. The pointers refer into `set`, which must
        // stay alive and unchanged while they are used.
        std::vector<const Sheet*> expected = with_copies(set, copies, collate);
        // `sheets_from` leaves out a PNG it cannot read, so an unreadable sheet shows up here as a
        // wrong count. The check also keeps the index into `expected` in range.
        ASSERT_EQ(printed.size(), expected.size());
        for (size_t i = 0; i < printed.size(); ++i)
            EXPECT_TRUE(same_sheet(printed[i], *expected[i])) << "sheet " << i + 1;
    }

    PackageMachine package_;
};

TEST_F(PackagePrinting, EverySampleComesOutAsItsDecodedJobStream)
{
    const std::string all = samples() + "letter.txt " + samples() + "mixed-text.wmf " + samples() + "drawing.wmf " +
                            samples() + "photo.bmp " + samples() + "poster.wmf";
    // With one copy both collation orders give the same list, so the last argument makes no
    // difference here.
    ExpectPrintedAsDecoded("", all, 1, false);
}

TEST_F(PackagePrinting, CopiesCollationOrientationAndResolution)
{
    const std::string two = samples() + "letter.txt " + samples() + "drawing.wmf";
    // `copies` and `collate` repeat what the settings string asks for. The helper does not parse
    // the string, so the three must be changed together.
    struct Case {
        const char* settings;
        int copies;
        bool collate;
    };
    const Case cases[] = {
        {"--copies 3", 3, false},
        {"--copies 2 --collate", 2, true},
        {"--landscape", 1, false},
        {"--quality 300", 1, false},
        {"--quality 300 --landscape --copies 2 --collate", 2, true},
    };
    for (const Case& c : cases) {
        // A fatal assertion inside the helper returns from the helper alone and the loop goes on,
        // so the trace names the settings that a failure belongs to.
        SCOPED_TRACE(c.settings);
        ExpectPrintedAsDecoded(c.settings, two, c.copies, c.collate);
    }
}

}  // namespace

namespace {

// Documents printed through GDI in this process with the driver's own
// devmode: the settings that only its private part holds.
class PackageGdiPrinting : public ::testing::Test {
protected:
    // Loads the driver module from the installed package, because `BuildDefaultDevmode` takes its
    // handle. The module stays loaded until `TearDown`.
    void SetUp() override
    {
        ASSERT_TRUE(package_.installed()) << package_.last_output();
        WCHAR directory[MAX_PATH] = {};
        DWORD needed = 0;
        // The size argument counts bytes, not characters, which is why it is `sizeof directory`
        // and not `MAX_PATH`.
        ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(directory),
                                               sizeof directory, &needed));
        module_ = LoadLibraryW((std::u16string(directory) + u"\\3\\VNX2K.DLL").c_str());
        ASSERT_NE(module_, nullptr);
    }
    // GoogleTest calls this even after a fatal failure in `SetUp`, so the module may still be
    // null. It runs before `package_` is destroyed.
    void TearDown() override
    {
        if (module_) FreeLibrary(module_);
    }

    // Returns a copy that the caller may change, built for the named printer. The two printers
    // therefore each get a devmode of their own instead of sharing one.
    DriverDevmode Devmode(const char16_t* printer) const
    {
        DriverDevmode dm{};
        BuildDefaultDevmode(module_, &dm, printer, TRUE);
        return dm;
    }

    // Prints `pages` pages, each with its number, a frame and a disc.
    bool Print(const char16_t* printer, const DriverDevmode& dm, int pages, const std::u16string& output = {})
    {
        // GDI takes a plain DEVMODE pointer. The driver's private settings travel with it because
        // a DEVMODE carries them behind its public members, in the same block.
        HDC dc = CreateDCW(nullptr, printer, nullptr, &dm.Public);
        if (!dc) return false;
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = u"numbered pages";
        // A null output sends the job to the printer's own port. The FILE: printer needs a name
        // here, as no one is there to answer a prompt for it.
        info.lpszOutput = output.empty() ? nullptr : output.c_str();
        bool ok = StartDocW(dc, &info) > 0;
        HFONT font = CreateFontW(-600, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
        HGDIOBJ old = SelectObject(dc, font);
        for (int page = 1; ok && page <= pages; ++page) {
            ok = StartPage(dc) > 0;
            // The number is a single character counted up from '0', so it stays a digit up to page
            // 9. The cases below use 5 and 6 pages.
            std::u16string number = u"Page " + std::u16string(1, static_cast<char16_t>(u'0' + page));
            TextOutW(dc, 300, 300 + 100 * page, number.c_str(), static_cast<int>(number.size()));
            // The lower edge of the frame and the right edge of the disc move with the page
            // number: page 1 ends its frame at 1350 and page 6 at 2100. Pages placed in the wrong
            // order thus give different sheets.
            Rectangle(dc, 200, 200, 2000, 1200 + 150 * page);
            Ellipse(dc, 600, 1500, 1400 + 100 * page, 2300);
            ok = ok && EndPage(dc) > 0;
        }
        // A font must not be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(dc, old);
        DeleteObject(font);
        ok = ok && EndDoc(dc) > 0;
        DeleteDC(dc);
        return ok;
    }

    PackageMachine package_;
    HMODULE module_ = nullptr;
};

TEST_F(PackageGdiPrinting, PagesPerSheetInBothOrientations)
{
    struct Case {
        const char* name;
        SHORT nup_mode;  // 1: 2 up, 2: 4 up
        SHORT orientation;
        int pages;
    };
    // Five pages two to a sheet need 3 sheets (2 + 2 + 1), and six pages four to a sheet need 2 (4
    // + 2).
    const Case cases[] = {
        {"2 up", 1, DMORIENT_PORTRAIT, 5},
        {"4 up, landscape", 2, DMORIENT_LANDSCAPE, 6},
    };
    CreateDirectoryW(u"C:\\out", nullptr);
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the devmode by value and returns the changed copy, so the same changes apply to
        // both printers. `DM_ORIENTATION` has to be set in `dmFields`, since that mask tells a
        // driver which public members count.
        auto setup = [&c](DriverDevmode dm) {
            dm.Private.NupMode = c.nup_mode;
            dm.Public.dmOrientation = c.orientation;
            dm.Public.dmFields |= DM_ORIENTATION;
            return dm;
        };
        // The counter gives gdi-a.prn and then gdi-b.prn. With a new name for each case, the wait
        // for the file below cannot be met by the stream of the case before.
        std::u16string output = u"C:\\out\\gdi-" + std::u16string(1, static_cast<char16_t>(u'a' + job++)) + u".prn";
        std::u16string file_printer = u"To File";
        ASSERT_TRUE(Print(file_printer.c_str(), setup(Devmode(file_printer.c_str())), c.pages, output));
        ASSERT_TRUE(package_.wait_idle());
        std::string stream = package_.machine().host_path(output);
        // `wait_idle` looks at the queue of the package's printer and not at that of "To File", so
        // the stream file gets a wait of its own: up to 200 rounds of 10 ms, about 2 seconds.
        for (int i = 0; i < 200 && !fs::exists(stream); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<Sheet> set = package_.decoded(stream);
        ASSERT_FALSE(set.empty()) << package_.last_output();
        // Without this check the test would also pass if both printers ignored `NupMode`, because
        // their sheets would still agree.
        EXPECT_LT(set.size(), static_cast<size_t>(c.pages)) << "pages share sheets";

        size_t before = package_.sheet_files().size();
        ASSERT_TRUE(Print(kPrinter, setup(Devmode(kPrinter)), c.pages));
        ASSERT_TRUE(package_.wait_idle());
        std::vector<Sheet> printed = package_.sheets_from(before);
        // The devmodes ask for no copies, so the sheets are compared index by index without
        // `with_copies`.
        ASSERT_EQ(printed.size(), set.size());
        for (size_t i = 0; i < printed.size(); ++i)
            EXPECT_TRUE(same_sheet(printed[i], set[i])) << "sheet " << i + 1;
    }
}

}  // namespace

namespace {

// Job streams written here with the driver's record writers and sent as
// RAW jobs: what the driver never writes still goes through the monitor
// and the engine as their rules say.
std::vector<BYTE>* g_stream = nullptr;
// Stands in for the spooler's write call and collects the bytes in memory. It has no use for the
// handle, so the target comes from `g_stream`, which must be set whenever the record writers may
// call it.
BOOL WINAPI CaptureWrite(HANDLE, LPVOID data, DWORD size, LPDWORD written)
{
    const auto* bytes = static_cast<const BYTE*>(data);
    g_stream->insert(g_stream->end(), bytes, bytes + size);
    *written = size;
    // Reporting the full size as written lets the record writers carry on as after a complete
    // write.
    return TRUE;
}

// One job of `sheets` sheets `width` x `length` dots at 600 dpi, each with
// a diagonal, a frame and a block at a place of its own.
std::vector<BYTE> MakeStream(SHORT width, SHORT length, int sheets)
{
    std::vector<BYTE> stream;
    // The pointer refers to the local vector while the records are written and is cleared before
    // the return. Two calls must not overlap, as they would share it.
    g_stream = &stream;
    JobOutput out{};
    InitJobOutput(&out, nullptr, CaptureWrite);
    JobStartValues start{1, 0, 1, FALSE, TRUE, FALSE, FALSE};
    WriteJobStart(&out, &start);
    for (int s = 0; s < sheets; ++s) {
        PageInfoValues info{DMPAPER_A4, nullptr, 0};
        PageSetupValues setup{width, length, static_cast<SHORT>(width - 201), static_cast<SHORT>(length - 201), 100,
                              100, FALSE, 600, 31, 0, 0, 0};
        PageSetupRecord record{};
        // Built here just to learn `BytesPerLine` and `Lines`. `WritePageSetup` gets the same
        // values below, so the raster has the size that the stream announces.
        BuildPageSetupRecord(&record, &setup);
        WritePageInfo(&out, &info);
        WritePageSetup(&out, &setup);
        WritePageStart(&out);
        const DWORD bpl = record.BytesPerLine, lines = record.Lines;
        std::vector<BYTE> rows(static_cast<size_t>(bpl) * lines, 0);
        // Sets one dot in a raster of one bit per dot, with the leftmost dot in the highest bit: x
        // = 10 is bit 0x20 of byte 1. Dots outside the raster are dropped, so the callers need not
        // clip.
        auto dot = [&](DWORD x, DWORD y) {
            if (x < bpl * 8 && y < lines) rows[static_cast<size_t>(y) * bpl + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        };
        for (DWORD y = 0; y < lines; ++y) {
            // The diagonal moves three dots across for two lines down and is cut off at the right
            // edge. It makes the picture uneven, so a sheet turned or mirrored the wrong way does
            // not match.
            dot(y * 3 / 2, y);
            dot(10, y);
            dot(bpl * 8 - 40, y);
        }
        for (DWORD y = 200 + 150 * s; y < 400u + 150 * s; ++y)
            for (DWORD x = 300; x < 700; ++x) dot(x, y);
        std::vector<BYTE> buffer(BAND_COMPRESS_BUFFER_SIZE);
        // Bands hold 64 lines and the last one takes what is left: 1800 lines would give 28 full
        // bands and one of 8. The minimum keeps the last read within `rows`.
        for (DWORD y = 0; y < lines; y += 64)
            CompressBand(&out, rows.data() + static_cast<size_t>(y) * bpl, buffer.data(), bpl,
                         std::min<DWORD>(64, lines - y));
        WritePageEnd(&out);
        WritePageTrailer(&out, FALSE);
    }
    WriteJobEnd(&out);
    // Bytes still held in the output buffer reach `CaptureWrite` here, so this must come before
    // `g_stream` is cleared.
    FlushOutput(&out);
    g_stream = nullptr;
    return stream;
}

class PackageRawJobs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(package_.installed()) << package_.last_output(); }

    // A RAW job on the package's printer; the job's id.
    DWORD Send(const std::vector<BYTE>& stream)
    {
        HANDLE h = nullptr;
        std::u16string name = kPrinter;
        if (!OpenPrinterW(name.data(), &h, nullptr)) return 0;
        // The RAW data type makes the spooler pass the bytes on as they are. The casts are needed
        // because the structure's string members are not const.
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"raw job"), nullptr, const_cast<LPWSTR>(u"RAW")};
        DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
        DWORD written = 0;
        bool ok = job && WritePrinter(h, const_cast<BYTE*>(stream.data()), static_cast<DWORD>(stream.size()), &written);
        ok = ok && EndDocPrinter(h);
        ClosePrinter(h);
        // Zero stands for a failure at any step, which works because the spooler never gives a job
        // the id 0. The handle is closed in either case.
        return ok ? job : 0;
    }

    DWORD JobStatus(DWORD job)
    {
        HANDLE h = nullptr;
        std::u16string name = kPrinter;
        if (!OpenPrinterW(name.data(), &h, nullptr)) return 0;
        DWORD needed = 0, status = 0;
        // This first call has no buffer and is expected to fail; it only asks how many bytes are
        // needed. The extra room in the buffer covers a record that grows before the second call.
        GetJobW(h, job, 1, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed + sizeof(JOB_INFO_1W));
        // A job that cannot be read gives 0, the same as one without status bits. The polling loop
        // below takes both to mean "not yet".
        if (GetJobW(h, job, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed))
            status = reinterpret_cast<JOB_INFO_1W*>(buffer.data())->Status;
        ClosePrinter(h);
        return status;
    }

    PackageMachine package_;
};

TEST_F(PackageRawJobs, ASheetStoredWiderThanLongIsTurnedByTheEngine)
{
    std::vector<BYTE> stream = MakeStream(3000, 2000, 2);
    std::string file = package_.machine().root() + "/wide.prn";
    // The file gets the same bytes that are sent to the printer later. The temporary stream closes
    // at the end of the statement, so the file is complete before it is decoded.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                static_cast<std::streamsize>(stream.size()));
    std::vector<Sheet> set = package_.decoded(file);
    ASSERT_EQ(set.size(), 2u) << package_.last_output();
    // Makes sure that the decoded sheet really lies wide. Otherwise the comparison below would not
    // reach the turned branch of `same_sheet`.
    ASSERT_GT(set[0].surface().width, set[0].surface().height);

    size_t before = package_.sheet_files().size();
    ASSERT_NE(Send(stream), 0u) << GetLastError();
    ASSERT_TRUE(package_.wait_idle());
    std::vector<Sheet> printed = package_.sheets_from(before);
    ASSERT_EQ(printed.size(), 2u);
    for (size_t i = 0; i < printed.size(); ++i) {
        EXPECT_LT(printed[i].surface().width, printed[i].surface().height) << "sheet " << i + 1 << " turned";
        EXPECT_TRUE(same_sheet(printed[i], set[i])) << "sheet " << i + 1;
    }
}

TEST_F(PackageRawJobs, AMalformedJobIsHeldInErrorAndTheNextJobPrints)
{
    std::vector<BYTE> good = MakeStream(2000, 3000, 1);
    struct Case {
        const char* name;
        std::vector<BYTE> stream;
    };
    // The job-start record is the first thing `MakeStream` writes, so cutting its size off the
    // front leaves the sheet records whole.
    std::vector<BYTE> no_start(good.begin() + sizeof(JobStartRecord), good.end());
    const Case cases[] = {
        {"text instead of a job stream", std::vector<BYTE>{'h', 'e', 'l', 'l', 'o', ' ', 'p', 'r', 'i', 'n', 't'}},
        {"sheets without a job-start record", no_start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = package_.sheet_files().size();
        // The spooler accepts the malformed bytes like any other job; the error appears only once
        // the job is processed. Hence a nonzero id here and a poll for the status.
        DWORD job = Send(c.stream);
        ASSERT_NE(job, 0u);
        DWORD status = 0;
        // Polls up to 2000 times with 5 ms between, at least 10 seconds if the error bit never
        // comes.
        for (int i = 0; i < 2000 && !(status & JOB_STATUS_ERROR); ++i) {
            status = JobStatus(job);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(status & JOB_STATUS_ERROR) << "the job is held with an error, not printed";
        EXPECT_EQ(package_.sheet_files().size(), before);

        HANDLE h = nullptr;
        std::u16string name = kPrinter;
        ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
        // The held job still counts as queued, so `wait_idle` could not succeed until it is
        // deleted. Level 0 with no data means that just the command is carried out.
        SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE);
        ClosePrinter(h);
        ASSERT_TRUE(package_.wait_idle());
        ASSERT_NE(Send(good), 0u);
        ASSERT_TRUE(package_.wait_idle());
        // Compared with the count from before the malformed job, so one more sheet also shows that
        // nothing of that job came out late.
        EXPECT_EQ(package_.sheet_files().size(), before + 1) << "the next job prints";
    }
}

}  // namespace

namespace {

// What the status window and tools ask the printer through the spooler's
// GetPrinterData, answered by the language monitor and its engine.
TEST(PackageStatusRequests, TheMonitorAnswersThroughGetPrinterData)
{
    PackageMachine package;
    ASSERT_TRUE(package.installed()) << package.last_output();
    HANDLE h = nullptr;
    std::u16string name = kPrinter;
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    // Sends one request and leaves in `out` just the bytes returned, or nothing after an error, so
    // the size checks below are about the reply and not the 4096-byte buffer.
    auto ask = [h](std::u16string value, std::vector<BYTE>& out) {
        DWORD type = 0, needed = 0;
        out.assign(4096, 0);
        DWORD rc = GetPrinterDataW(h, value.data(), &type, out.data(), static_cast<DWORD>(out.size()), &needed);
        out.resize(rc == ERROR_SUCCESS ? needed : 0);
        return rc;
    };
    std::vector<BYTE> data;
    EXPECT_EQ(ask(u"GetStatus:" + name, data), static_cast<DWORD>(ERROR_SUCCESS)) << "the request is taken";
    EXPECT_TRUE(data.empty());

    ASSERT_EQ(ask(u"EnumSources", data), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(data.size(), sizeof(EnumSourcesData));
    EnumSourcesData sources{};
    std::memcpy(&sources, data.data(), sizeof sources);
    EXPECT_EQ(sources.Size, 32u);
    EXPECT_EQ(sources.PaperCode, static_cast<DWORD>(DMPAPER_A4)) << "the printer has A4 in source 1";

    // The engine's first status record comes once it has read the printer.
    bool seen = false;
    // Up to 500 tries 10 ms apart, about 5 seconds. `engine_status` gives no value as long as the
    // request fails or the reply is shorter than a record.
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = package.engine_status().has_value();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(seen);
    ASSERT_EQ(ask(u"LastStatus", data), static_cast<DWORD>(ERROR_SUCCESS));
    StatusRecordWire record{};
    ASSERT_GE(data.size(), sizeof record);
    std::memcpy(&record, data.data(), sizeof record);
    EXPECT_EQ(record.Size, STATUS_RECORD_WIRE_SIZE);
    EXPECT_EQ(record.PrinterStatus & PSTAT_MASK_ERROR, 0u);

    EXPECT_NE(ask(u"JobRequest:12", data), static_cast<DWORD>(ERROR_SUCCESS)) << "an unknown request is refused";
    EXPECT_NE(ask(u"JobRequest:", data), static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(h);
}

}  // namespace
