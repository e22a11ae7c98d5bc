// The render engine binding: the stand-in VNX2RDN.DLL loaded from the
// driver directory's "3" folder draws the bands that come back out of the
// job stream; without it every sheet is white with the same rows; the
// engine is opened and closed per page; the object queue of a band slot
// and failed writes are bounded; the context frees in any state.
#include "band_output_fixture.h"

namespace {

using namespace bandtest;

// The drawing of every engine test: a black box in band 0, a halftone gray
// box in band 1, and band 2 flushed between two black boxes.
struct Box {
    // Rows come before columns, the same order in which DrawBoxes hands them to doc.Rect.
    // ExpectedPixel treats y2 and x2 as exclusive, so {5, 3, 20, 50} is rows 5 to 19 and columns 3
    // to 49.
    LONG y1, x1, y2, x2;
    bool gray;
};
// The boxes must not overlap, because ExpectedPixel answers with the first box that holds the
// pixel. DrawBoxes also recognises the third box by its y1 of 210, so changing that number drops
// the flush in the middle of band 2.
const Box kBoxes[] = {{5, 3, 20, 50, false}, {110, 10, 150, 90, true}, {210, 0, 215, 100, false},
                      {230, 60, 249, 70, false}};
constexpr WORD kGrayId = 0x8300 + 77;
// The same offset of 77 appears in kGrayId, so both must change together. The value is 84, in bits
// 01010100.
constexpr WORD kGrayRecord = 7 + 77;

void DrawBoxes(Document& doc)
{
    // The gray is looked up in the document's own table, while black has a fixed number.
    WORD gray = PatternNumber(doc.table(), kGrayId);
    for (const Box& box : kBoxes) {
        doc.Rect(box.y1, box.x1, box.y2, box.x2, box.gray ? gray : PATTERN_ID_BLACK);
        // The last box starts at row 230 in the same band, so band 2 is drawn in two passes. The
        // finished sheet then shows whether the first pass survives the second.
        if (box.y1 == 210) FlushBand(doc.sheet(), 2, FALSE);
    }
}

// The gray record's pattern is its index in every byte, repeating from the
// sheet's origin.
bool ExpectedPixel(DWORD x, DWORD y)
{
    for (const Box& box : kBoxes) {
        if (static_cast<LONG>(x) < box.x1 || static_cast<LONG>(x) >= box.x2) continue;
        if (static_cast<LONG>(y) < box.y1 || static_cast<LONG>(y) >= box.y2) continue;
        // The high bit is the leftmost dot. With 84 as the byte, columns whose x % 8 is 1, 3 or 5
        // are black: x = 11 shifts by 4 and gives 1, x = 10 shifts by 5 and gives 0.
        return box.gray ? ((kGrayRecord >> (7 - x % 8)) & 1) != 0 : true;
    }
    return false;
}

TEST(RenderBinding, TheEnginePathIsInTheDriverDirectorysThreeFolder)
{
    vnx2::test::TestMachine machine;
    // The call measures its buffer in bytes, so the array has two bytes for each of MAX_PATH
    // characters.
    BYTE directory[MAX_PATH * 2] = {};
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, directory, sizeof(directory), &needed));
    std::u16string expected = reinterpret_cast<const WCHAR*>(directory);
    expected += u"\\3\\VNX2RDN.DLL";
    EXPECT_EQ(RenderEnginePath(), expected);
    // Eight characters cannot hold even the 14 of the "\3\VNX2RDN.DLL" tail, so the call has to
    // refuse instead of cutting the path short.
    WCHAR small[8];
    EXPECT_FALSE(GetRenderEnginePath(small, 8));
    EXPECT_FALSE(GetRenderEnginePath(nullptr, MAX_PATH));
}

TEST(RenderBinding, TheStandInDrawsTheBandsThatComeBackOutOfTheStream)
{
    Document doc(Engine::Installed);
    ASSERT_NE(doc.device->Output, nullptr);
    ASSERT_NE(doc.device->Output->RenderModule, nullptr) << "loaded from the driver directory";
    ASSERT_NE(doc.device->Output->pfnExecute, nullptr);
    EXPECT_NE(doc.device->Output->RenderHandle, 0u) << "opened for the first page";
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    DrawBoxes(doc);
    ASSERT_TRUE(RenderSheet(doc.sheet()));
    Bytes rows = doc.Rows();
    // The size is asserted first because Pixel below indexes into these rows.
    ASSERT_EQ(rows.size(), kBytesPerRow * kSheetRows) << "the band code decodes to every row";
    int wrong = 0;
    for (DWORD y = 0; y < kSheetRows; ++y)
        for (DWORD x = 0; x < kBytesPerRow * 8; ++x) {
            // kTurnWidth is the last printable dot and not a count, hence the <=. The loop runs to
            // the end of the row's bytes, so padding bits past that dot must be white too.
            bool expected = x <= static_cast<DWORD>(kTurnWidth) && ExpectedPixel(x, y);
            // The counter goes up just on a mismatch, so all wrong pixels are counted but no more
            // than four are printed.
            if (Pixel(rows, kBytesPerRow, x, y) != expected && ++wrong < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") should be " << (expected ? "black" : "white");
        }
    EXPECT_EQ(wrong, 0);
}

TEST(RenderBinding, WithoutTheStandInEverySheetIsWhiteWithTheSameRows)
{
    Document doc(Engine::Missing);
    ASSERT_NE(doc.device->Output, nullptr) << "a missing engine is no error";
    EXPECT_EQ(doc.device->Output->RenderModule, nullptr);
    EXPECT_EQ(doc.device->Output->RenderHandle, 0u);
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    // These are the same boxes as in the test with the engine, so white rows can come only from
    // the engine's absence.
    DrawBoxes(doc);
    ASSERT_TRUE(RenderSheet(doc.sheet()));
    EXPECT_EQ(doc.Rows(), Bytes(kBytesPerRow * kSheetRows, 0));
    Bytes code;
    ASSERT_TRUE(BandCode(doc.capture.bytes, &code));
    // Asking for one row more than the sheet has must make the decoder give up with an empty
    // result, which proves that the stream ends exactly at kSheetRows.
    EXPECT_EQ(DecodeRows(doc.capture.bytes, kBytesPerRow, kSheetRows + 1), Bytes{}) << "no row more";
}

TEST(RenderBinding, TheEngineIsOpenedAndClosedPerPage)
{
    Document doc(Engine::Fake);
    JobOutput* job = &doc.device->Output->Job;
    // Creating the document already opened the engine, so the first page start adds no open. The
    // sequence is open, page one's close, page two's open, page two's close.
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(WritePageStart(job));
        ASSERT_TRUE(WritePageEnd(job));
    }
    std::string kinds;
    for (const EngineCall& c : doc.engine.calls) kinds += c.kind;
    EXPECT_EQ(kinds, "ococ") << "the document's first open serves page one";
    EXPECT_EQ(doc.engine.calls[1].handle, doc.engine.calls[0].handle);
    EXPECT_EQ(doc.engine.calls[3].handle, doc.engine.calls[2].handle);
    EXPECT_EQ(doc.device->Output->RenderHandle, 0u);
}

TEST(RenderBinding, WithoutACloseFunctionThePageEndFreesTheEngine)
{
    Document doc(Engine::Installed);
    OutputContext* output = doc.device->Output;
    ASSERT_NE(output->RenderModule, nullptr);
    // This stands for an engine that exports no close function. Unloading the whole module is then
    // the way left to end the page.
    output->pfnClose = nullptr;
    ASSERT_TRUE(WritePageStart(&output->Job));
    ASSERT_TRUE(WritePageEnd(&output->Job));
    EXPECT_EQ(output->RenderModule, nullptr);
    // A function pointer into the unloaded module would dangle, so it has to be cleared along with
    // the module.
    EXPECT_EQ(output->pfnWrite, nullptr);
    EXPECT_EQ(output->RenderHandle, 0u);
    ASSERT_TRUE(WritePageStart(&output->Job));
    EXPECT_EQ(output->RenderHandle, 0u) << "nothing left to open";
}

TEST(RenderBinding, ASlotQueuesEveryObjectABandCanHaveAndNoMore)
{
    Document doc(Engine::Fake);
    OutputContext* output = doc.device->Output;
    BYTE pattern[PATTERN_BYTES] = {};
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    PatternObject* object = NewBrushPattern(doc.table(), pattern);
    ASSERT_NE(object, nullptr);
    auto scratch = std::make_unique<RenderWriteBlock>();
    // The loop deliberately runs once more than the limit: the record with i equal to
    // OUTPUT_QUEUE_LIMIT must be refused, and the refused one must not raise Count.
    for (UINT i = 0; i <= OUTPUT_QUEUE_LIMIT; ++i) {
        DWORD bytes = 0;
        BYTE* record = BuildRenderObjectRecord(&object->Common, scratch.get(), &bytes);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(HandBandRecord(output, record, bytes, 1, 1, FALSE, FALSE), i < OUTPUT_QUEUE_LIMIT) << i;
    }
    EXPECT_EQ(output->Objects[1].Count, OUTPUT_QUEUE_LIMIT);
    // Rows 110 to 119 lie in band 1, the slot whose queue was just filled.
    doc.Rect(110, 4, 120, 40);
    DWORD bytes = 0;
    BYTE* list = BuildRenderObjectRecord(&doc.sheet()->Bands[1]->Common, scratch.get(), &bytes);
    ASSERT_NE(list, nullptr);
    // Passing TRUE here marks the difference from the queued records: the band's list is played,
    // so the waiting objects are written to the engine first and one execute follows.
    ASSERT_TRUE(HandBandRecord(output, list, bytes, 1, 1, TRUE, FALSE));
    EXPECT_EQ(doc.engine.Count('w', DISPLAY_OBJECT_PATTERN), static_cast<int>(OUTPUT_QUEUE_LIMIT));
    EXPECT_EQ(doc.engine.executes, 1);
    EXPECT_EQ(output->Objects[1].Count, 0) << "the queue empties into the engine";
    EXPECT_FALSE(HandBandRecord(output, nullptr, 0, 1, 1, FALSE, FALSE));
    EXPECT_FALSE(HandBandRecord(output, static_cast<BYTE*>(GlobalAlloc(GPTR, 8)), 8, OUTPUT_BAND_SLOTS, 0, FALSE,
                                FALSE))
        << "a slot past the last band";
}

TEST(RenderBinding, AFailedWriteStopsTheOutputForGood)
{
    struct Case {
        const char* name;
        int failFrom;
    };
    // failFrom counts writes from zero: 0 fails the first write, 1 lets one through and fails the
    // next.
    for (const Case& c : {Case{"the first write", 0}, Case{"a later write", 1}}) {
        Document doc(Engine::Fake);
        doc.capture.failFrom = c.failFrom;
        ASSERT_TRUE(CreateSheetBandList(doc.device));
        doc.Rect(10, 4, 20, 40);
        // The result is not checked, since the write may fail inside this call or in the flush
        // after it. The job's failed state is what counts.
        RenderSheet(doc.sheet());
        FlushOutput(&doc.device->Output->Job);
        if (c.failFrom > 0) {
            // A second sheet after a successful first write.
            FreeSheetBandList(doc.device);
            ASSERT_TRUE(CreateSheetBandList(doc.device));
            doc.Rect(10, 4, 20, 40);
            RenderSheet(doc.sheet());
            FlushOutput(&doc.device->Output->Job);
        }
        // Clearing the error first shows that JobOutputFailed itself brings back the stored
        // ERROR_DISK_FULL, not a leftover value.
        SetLastError(0);
        EXPECT_TRUE(JobOutputFailed(&doc.device->Output->Job)) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL)) << c.name;
        EXPECT_FALSE(WriteWhiteRows(doc.device->Output, 100, 10)) << c.name;
        // Another flush follows the refused rows, so the count below covers both ways of sending
        // more data after the failure.
        FlushOutput(&doc.device->Output->Job);
        EXPECT_EQ(doc.capture.attemptsAfterFailure, 0) << c.name << ": nothing more reaches WritePrinter";
    }
}

TEST(RenderBinding, TheContextFreesInAnyState)
{
    struct Case {
        const char* name;
        bool failedWrite;
        bool queued;
        bool keptRaster;
    };
    const Case cases[] = {
        {"right after creation", false, false, false},
        {"after a failed write", true, false, false},
        {"with objects queued", false, true, false},
        {"with a kept raster", false, false, true},
        {"all of it", true, true, true},
    };
    for (const Case& c : cases) {
        {
            Document doc(Engine::Installed);
            ASSERT_NE(doc.device->Output->RenderModule, nullptr) << c.name;
            ASSERT_TRUE(CreateSheetBandList(doc.device));
            // The failure comes before the other two steps, so in the last case the raster is kept
            // and the object queued on an output that has already failed.
            if (c.failedWrite) {
                doc.capture.failFrom = 0;
                WriteWhiteRows(doc.device->Output, 100, 10);
                FlushOutput(&doc.device->Output->Job);
            }
            if (c.keptRaster) {
                doc.Rect(10, 4, 20, 40);
                // Rows 10 to 19 lie in band 0. Flushing that band leaves its raster in the
                // context, which the teardown must then release.
                FlushBand(doc.sheet(), 0, FALSE);
                EXPECT_NE(doc.device->Output->BandBitmaps[0].Bitmap.bmBits, nullptr) << c.name;
            }
            if (c.queued) {
                BYTE pattern[PATTERN_BYTES] = {};
                PatternObject* object = NewBrushPattern(doc.table(), pattern);
                auto scratch = std::make_unique<RenderWriteBlock>();
                DWORD bytes = 0;
                BYTE* record = BuildRenderObjectRecord(&object->Common, scratch.get(), &bytes);
                // The object waits in slot 2 and no list is played after it, so the queue still
                // holds it when the context is destroyed.
                ASSERT_TRUE(HandBandRecord(doc.device->Output, record, bytes, 2, 2, FALSE, FALSE)) << c.name;
            }
            DestroyOutputContext(doc.device);
            EXPECT_EQ(doc.device->Output, nullptr) << c.name;
            // A null handle means the module's load count has dropped to zero, so no reference to
            // the engine is left over.
            EXPECT_EQ(GetModuleHandleW(u"VNX2RDN.DLL"), nullptr) << c.name << ": the engine is unloaded";
            DestroyOutputContext(doc.device);  // a second time does nothing
        }
    }
}

}  // namespace
