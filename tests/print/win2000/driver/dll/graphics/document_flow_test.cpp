// The document and page flow on a device state of a small sheet whose job
// stream is captured: the records of each sheet in order, pages collected
// on sheets, the slots of the pages, the escapes, and what an allocation
// failure or a failed write leaves in the stream.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "band_lists.h"
#include "band_output_fixture.h"
#include "document_flow.h"
#include "page_objects.h"
#include "printing_fixture.h"

namespace {

using bandtest::Bytes;
using bandtest::CaptureWritePrinter;
using bandtest::JobCapture;

// The render engine stand-in is installed. A sheet 100 dots wide and 250 rows long (three bands at 600 dpi) on a
// paper of 120 x 300 dots with offsets 10 and 20.
class Flow : public ::testing::Test {
protected:
    // The machine with the engine installed is made once and shared by the tests of the suite.
    static void SetUpTestSuite()
    {
        machine_ = new vnx2::test::TestMachine;
        machine_->install_binary("VNX2RDN.DLL", bandtest::RenderEnginePath());
    }
    static void TearDownTestSuite()
    {
        delete machine_;
        machine_ = nullptr;
    }
    void SetUp() override
    {
        // The address of the capture serves as the printer handle, and Start passes
        // CaptureWritePrinter as the write function, so the job stream lands in capture.bytes
        // instead of a spooler.
        device = NewDeviceState(&capture, nullptr);
        ASSERT_NE(device, nullptr);
        device->Resolution = 600;
        device->BandHeight = BAND_HEIGHT_600;
        device->TurnWidth = 99;
        device->TurnLength = 250;
        device->SheetPaper = {DMPAPER_A4, 3, 0, 0, 120, 300, 99, 250, 10, 20};
        device->Copies = 2;
        device->Collate = 1;
        device->PagesPerSheet = 1;
    }
    void TearDown() override
    {
        // The document is released while the device state still exists, since its output and page
        // objects hang on that record. This also runs after a failed assertion, so a test may stop
        // with its document open.
        ReleaseDocument(device);
        DestroyDeviceState(device);
    }
    void Nup(SHORT mode, WORD order = 0)
    {
        device->NupMode = mode;
        device->NupOrder = order;
        // PagesPerSheet must follow the mode, because it decides when a sheet is complete.
        device->PagesPerSheet = PagesPerSheetOfMode(mode);
    }
    BOOL Start() { return StartDocument(device, u"flow", CaptureWritePrinter); }
    // `pages` pages, each with a black rectangle in its first band.
    void Pages(int pages, bool ink = true)
    {
        for (int i = 0; i < pages; ++i) {
            // A failed ASSERT in this helper returns from the helper only; the test that called it
            // goes on with fewer pages.
            ASSERT_TRUE(StartDocumentPage(device)) << i;
            if (ink) {
                BandDisplayList* list = BandListForBand(device->SheetBands, 0);
                ASSERT_NE(list, nullptr);
                // Raster operation 0xF0 copies the pattern whatever is underneath, so the 8 x 8
                // rectangle is black.
                ASSERT_TRUE(SetRopAndPattern(list, 0xF0, PATTERN_ID_BLACK));
                ASSERT_TRUE(EmitRect(list, 0, 0, 8, 8));
            }
            ASSERT_TRUE(SendDocumentPage(device)) << i;
        }
    }
    // (code, length) of every record.
    std::vector<std::pair<WORD, WORD>> Records() const
    {
        std::vector<std::pair<WORD, WORD>> records;
        const Bytes& s = capture.bytes;
        // A record begins with a code and a length, both 16-bit little-endian, and the length
        // includes these 4 bytes. A remainder shorter than such a head ends the walk.
        for (size_t pos = 0; pos + 4 <= s.size();) {
            WORD code = static_cast<WORD>(s[pos] | s[pos + 1] << 8), length = static_cast<WORD>(s[pos + 2] | s[pos + 3] << 8);
            records.emplace_back(code, length);
            // A length below 4 could not belong to a real record, and 0 would keep the loop on the
            // same spot. The record is still listed, so a test sees it.
            if (length < 4) break;
            pos += length;
        }
        return records;
    }

    static vnx2::test::TestMachine* machine_;
    JobCapture capture;
    DeviceState* device = nullptr;
};
vnx2::test::TestMachine* Flow::machine_ = nullptr;

TEST_F(Flow, AOneSheetJobIsItsRecordsInOrder)
{
    ASSERT_TRUE(Start());
    Pages(1);
    ASSERT_TRUE(EndDocument(device));
    auto records = Records();
    // Four records open the job and four close it, so nine means at least one record of band data
    // between them.
    ASSERT_GE(records.size(), 9u);
    const std::vector<std::pair<WORD, WORD>> head = {
        {JOBREC_JOB_START, 24}, {JOBREC_PAGE_INFO, 100}, {JOBREC_PAGE_SETUP, 38}, {JOBREC_PAGE_START, 4}};
    // A length of 4 is a record without contents. The band record of 6 bytes is the end-of-page
    // mark, which follows the sheet's real band data.
    const std::vector<std::pair<WORD, WORD>> tail = {
        {JOBREC_BAND_DATA, 6}, {JOBREC_PAGE_END, 4}, {JOBREC_PAGE_TRAILER, 6}, {JOBREC_JOB_END, 4}};
    EXPECT_EQ(std::vector(records.begin(), records.begin() + 4), head);
    EXPECT_EQ(std::vector(records.end() - 4, records.end()), tail);
    for (size_t i = 4; i + 4 < records.size(); ++i) EXPECT_EQ(records[i].first, JOBREC_BAND_DATA) << i;
    printtest::Job job = printtest::ReadJob(capture.bytes);
    ASSERT_TRUE(job.Read) << job.Error;
    ASSERT_EQ(job.Sheets.size(), 1u);
    const printtest::Sheet& sheet = job.Sheets[0];
    EXPECT_EQ(sheet.Rows.size(), 253u) << "the sheet's rows and three white rows";
    EXPECT_EQ(job.Starts[0].Copies, 2);
    EXPECT_EQ(job.Starts[0].Collate, 1);
    EXPECT_FALSE(sheet.Aborted);
    // EndDocument itself has to clean up; TearDown would hide what it leaves behind.
    EXPECT_EQ(device->Output, nullptr) << "the document's output is freed";
    EXPECT_EQ(device->PageObjects, nullptr);
    EXPECT_EQ(device->Flags & DEVICE_FLAG_DOCUMENT_OPEN, 0u);
}

TEST_F(Flow, PagesAreCollectedOnSheetsOfTheirPagesPerSheet)
{
    struct Case {
        const char* name;
        SHORT mode;
        int pages;
        size_t sheets;
    };
    // The sheets are the pages divided by the pages per sheet, rounded up: 5 pages at 2 up fill
    // two sheets and leave one page for a third, and 9 at 8 up make two.
    const Case cases[] = {
        {"one page a sheet", 0, 3, 3},
        {"five pages at 2 up: the third sheet comes at the document end", 1, 5, 3},
        {"four pages at 4 up", 2, 4, 1},
        {"nine pages at 8 up", 3, 9, 2},
        {"one page at 9 up", 4, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device state is used again for each row and only the capture is emptied, so
        // EndDocument must leave the device ready for another StartDocument.
        capture = {};
        Nup(c.mode);
        ASSERT_TRUE(Start());
        Pages(c.pages);
        ASSERT_TRUE(EndDocument(device));
        printtest::Job job = printtest::ReadJob(capture.bytes);
        ASSERT_TRUE(job.Read) << job.Error;
        EXPECT_EQ(job.Sheets.size(), c.sheets);
        EXPECT_EQ(device->PageCount, c.sheets) << "PageCount counts sheets";
        EXPECT_EQ(job.Starts[0].Flags & JOBFLAG_NUP, c.mode ? JOBFLAG_NUP : 0u);
        // On each sheet the first page's rectangle begins at the origin, so dot (0, 0) shows that
        // its drawing reached the output, also on a sheet that was not full.
        for (const printtest::Sheet& sheet : job.Sheets) EXPECT_TRUE(sheet.Ink(0, 0));
    }
}

TEST_F(Flow, ASecondPageStartChangesNothing)
{
    struct Case {
        const char* name;
        BYTE overlay;
        DWORD flagsAfterSecond;
    };
    // The page stays open in both rows and only the marker differs. Either way the two starts need
    // a single SendDocumentPage and give one sheet.
    const Case cases[] = {
        {"a page start while the page is open", 0, DEVICE_FLAG_PAGE_OPEN | DEVICE_FLAG_FIRST_START_PAGE},
        {"with overlay printing the second start only clears the marker", 1, DEVICE_FLAG_PAGE_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture = {};
        device->OverlayMode = c.overlay;
        ASSERT_TRUE(Start());
        ASSERT_TRUE(StartDocumentPage(device));
        ASSERT_TRUE(StartDocumentPage(device));
        EXPECT_EQ(device->Flags & (DEVICE_FLAG_PAGE_OPEN | DEVICE_FLAG_FIRST_START_PAGE), c.flagsAfterSecond);
        ASSERT_TRUE(SendDocumentPage(device));
        ASSERT_TRUE(EndDocument(device));
        printtest::Job job = printtest::ReadJob(capture.bytes);
        ASSERT_TRUE(job.Read) << job.Error;
        EXPECT_EQ(job.Sheets.size(), 1u);
    }
}

TEST_F(Flow, EachPageTakesItsSlotOnTheSheet)
{
    // W = 99, Lp = 250, l = 10, t = 20.
    struct Case {
        const char* name;
        SHORT mode;
        WORD order;
        DWORD landscape;
        WORD place;
        WORD flags;
        SHORT x, y;
    };
    // The offsets come from integer divisions of W and Lp. 2 up portrait: x = 99 / 2 = 49 and y =
    // -(250 / 2 + 20) = -145. 8 up portrait steps by 250 / 4 = 62, so the fourth row is at -186. 9
    // up uses thirds, 33 and 83. The four 4 up portrait pages share one pair of offsets; the flags
    // tell them apart, 0x2 for the right column and 0x1 for the lower row.
    const Case cases[] = {
        {"2 up, first page", 1, 0, 0, 1, 0x0, 49, -145},
        {"2 up, second page below", 1, 0, 0, 2, 0x1, 49, -145},
        {"2 up landscape, order 1", 1, 1, 1, 1, 0x1, 125, 59},
        {"4 up portrait order 0: top left", 2, 0, 0, 1, 0x0, 59, 145},
        {"4 up portrait order 0: top right", 2, 0, 0, 2, 0x2, 59, 145},
        {"4 up portrait order 0: bottom left", 2, 0, 0, 3, 0x1, 59, 145},
        {"4 up portrait order 0: bottom right", 2, 0, 0, 4, 0x3, 59, 145},
        {"4 up landscape order 3", 2, 3, 1, 2, 0x3, 145, -59},
        {"8 up portrait, second row", 3, 0, 0, 2, 0x21, 59, -62},
        {"8 up portrait, fourth row right", 3, 0, 0, 8, 0x83, 59, -186},
        {"8 up landscape order 1, third row", 3, 1, 1, 5, 0x43, 145, 48},
        {"9 up portrait, middle", 4, 0, 0, 5, 0x223, 33, 83},
        {"9 up landscape, right column bottom row", 4, 0, 1, 9, 0x443, 166, -66},
    };
    // A new device state has no page object table, and the rows below write to it, so a document
    // must be started first.
    ASSERT_TRUE(Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nup(c.mode, c.order);
        device->Landscape = c.landscape;
        ASSERT_TRUE(CreateSheetBandList(device));
        // The list of band 1 is made before the slot is set, so SetSheetSlot has to update a list
        // that already exists and not just the values for later ones.
        ASSERT_NE(BandListForBand(device->SheetBands, 1), nullptr);
        // The page's place is set directly, without running the pages before it.
        device->PageObjects->SheetPageCount = c.place;
        SetSheetSlot(device);
        EXPECT_EQ(device->SheetBands->SlotFlags, c.flags);
        EXPECT_EQ(device->SheetBands->SlotX, c.x);
        EXPECT_EQ(device->SheetBands->SlotY, c.y);
        BandDisplayList* earlier = device->SheetBands->Bands[1];
        EXPECT_EQ(earlier->SlotFlags, c.flags) << "a list made for an earlier page takes the new slot";
        EXPECT_EQ(earlier->SlotY, c.y);
        // The next row creates its own sheet, so this one is freed here.
        FreeSheetBandList(device);
    }
}

TEST_F(Flow, EscapesAnswerAsTheDriverSupportsThem)
{
    struct Case {
        const char* name;
        DWORD compat;
        ULONG escape;
        std::vector<BYTE> input;
        ULONG outputBytes;
        ULONG result;
        DWORD error;       // 0: unchanged
        SHORT copies;      // after the call
        Bytes output;      // expected output bytes (when outputBytes)
    };
    // Spells a DWORD as the four little-endian bytes an escape receives.
    auto u32 = [](DWORD v) { return std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; };
    // 0x10005 cut to its low 16 bits is 5, which becomes the copy count and is also reported back.
    // The technology name needs five bytes with its closing zero, so a buffer of four fails with
    // 0xFFFFFFFF and an error code. An escape that is not supported answers 0 and sets no error.
    const Case cases[] = {
        {"QUERYESCSUPPORT knows itself", 0, 8, u32(8), 0, 1, 0, 2, {}},
        {"QUERYESCSUPPORT knows GETTECHNOLOGY", 0, 8, u32(20), 0, 1, 0, 2, {}},
        {"QUERYESCSUPPORT knows SETCOPYCOUNT", 0, 8, u32(17), 0, 1, 0, 2, {}},
        {"QUERYESCSUPPORT: no SETCOPYCOUNT under compatibility flag 0x100", 0x100, 8, u32(17), 0, 0, 0, 2, {}},
        {"QUERYESCSUPPORT of another escape", 0, 8, u32(9), 0, 0, 0, 2, {}},
        {"QUERYESCSUPPORT without input", 0, 8, {}, 0, 0, 0, 2, {}},
        {"SETCOPYCOUNT takes the low 16 bits", 0, 17, u32(0x10005), 2, 1, 0, 5, {5, 0}},
        {"SETCOPYCOUNT without input reports the copies", 0, 17, {}, 2, 1, 0, 2, {2, 0}},
        {"SETCOPYCOUNT under compatibility flag 0x100", 0x100, 17, u32(5), 2, 0, 0, 2, {0, 0}},
        {"GETTECHNOLOGY into five bytes", 0, 20, {}, 5, 1, 0, 2, {'V', 'N', 'T', 'X', 0}},
        {"GETTECHNOLOGY into exactly four bytes", 0, 20, {}, 4, 0xFFFFFFFFu, ERROR_INVALID_PARAMETER, 2,
         {0, 0, 0, 0}},
        {"an unknown escape", 0, 4097, {}, 0, 0, 0, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->CompatFlags = c.compat;
        // SETCOPYCOUNT changes this field, so it is set back for each row.
        device->Copies = 2;
        // The buffer starts as zeros, so an expected output of zeros means the escape wrote
        // nothing useful into it.
        Bytes output(c.outputBytes, 0);
        // Cleared so that an error code left by an earlier call is not taken for one set by the
        // escape.
        SetLastError(0);
        ULONG result = DriverEscape(device, c.escape, static_cast<ULONG>(c.input.size()),
                                    c.input.empty() ? nullptr : c.input.data(), c.outputBytes,
                                    c.outputBytes ? output.data() : nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(device->Copies, c.copies);
        EXPECT_EQ(output, c.output);
    }
}

TEST_F(Flow, AfterAnAllocationFailureSheetsCarryOnlyTheirRecordsAndSayAborted)
{
    ASSERT_TRUE(Start());
    Pages(1);
    // Sets by hand what AllocDeviceMemory sets when an allocation fails. The calls in Pages must
    // still succeed afterwards: the job goes on and its records stay complete.
    device->AbortFlag = 1;
    Pages(2);
    ASSERT_TRUE(EndDocument(device));
    printtest::Job job = printtest::ReadJob(capture.bytes);
    ASSERT_TRUE(job.Read) << job.Error;
    ASSERT_EQ(job.Sheets.size(), 3u);
    // The sheet sent before the flag was set is not affected.
    EXPECT_FALSE(job.Sheets[0].Aborted);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(job.Sheets[i].Aborted) << i;
        EXPECT_EQ(job.Sheets[i].BandRecords, 1u) << "only the end-of-page mark";
    }
}

TEST_F(Flow, AFailedWriteFailsThePageAndTheJobHasNoEnd)
{
    // StartDocument still succeeds with this setting, so the failure first shows when the page is
    // sent.
    capture.failFrom = 1;  // the first sheet's records fail
    ASSERT_TRUE(Start());
    ASSERT_TRUE(StartDocumentPage(device));
    EXPECT_FALSE(SendDocumentPage(device));
    // The earlier failure is reported again here, although the cleanup is done.
    EXPECT_FALSE(EndDocument(device));
    auto records = Records();
    for (const auto& record : records) EXPECT_NE(record.first, JOBREC_JOB_END);
    EXPECT_EQ(capture.attemptsAfterFailure, 0) << "nothing is written after the failure";
    EXPECT_EQ(device->Output, nullptr) << "the output and the render engine are freed all the same";
}

TEST_F(Flow, TheDocumentEndFreesEverythingAfterAnEarlyFailure)
{
    struct Case {
        const char* name;
        bool started;
        bool tableLost;
    };
    // The first row calls EndDocument without a StartDocument before it. The second takes the page
    // object table away after the start, so that opening the sheet fails.
    const Case cases[] = {
        {"no document was started", false, false},
        {"the page could not open its sheet", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture = {};
        if (c.started) {
            ASSERT_TRUE(Start());
        }
        if (c.tableLost) {
            DestroyPageObjectTable(device);
            EXPECT_FALSE(StartDocumentPage(device));
            EXPECT_TRUE(SendDocumentPage(device)) << "no sheet was opened, so none is ended";
        }
        // The result is not checked, since the rows are about what is left on the device.
        EndDocument(device);
        EXPECT_EQ(device->Output, nullptr);
        EXPECT_EQ(device->PageObjects, nullptr);
        EXPECT_EQ(device->SheetBands, nullptr);
        // Without a start nothing was written, so there is no job to read. With one, the stream
        // must still be a readable job, just without sheets.
        if (c.started) {
            printtest::Job job = printtest::ReadJob(capture.bytes);
            EXPECT_TRUE(job.Read) << job.Error;
            EXPECT_EQ(job.Sheets.size(), 0u);
        }
    }
}

}  // namespace
