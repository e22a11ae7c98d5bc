// The page object table and the band lists of a sheet over a recording
// render engine: numbering, pattern reuse, the flush and redraw of a band,
// the restart of the numbering, and the sheet output band by band.
#include "band_output_fixture.h"

namespace {

using namespace bandtest;

// Rows of the fake engine's raster `execute` for `band` (0 outside it).
Bytes ExpectedSheet(const std::vector<std::pair<DWORD, int>>& bandExecutes)
{
    // The sheet starts as zeros, which is white, so bands left out of the list and the rows after
    // the last band need no entry.
    Bytes rows(kBytesPerRow * kSheetRows, 0);
    for (auto [band, execute] : bandExecutes) {
        DWORD first = band * BAND_HEIGHT_600;
        // The last band may be shorter than the others, so its end is cut at kTurnLength.
        DWORD last = std::min<DWORD>(first + BAND_HEIGHT_600, kTurnLength);
        // The fake raster depends on the row within the band, hence y - first: the same execute
        // number gives the same rows in whichever band it lands.
        for (DWORD y = first; y < last; ++y)
            for (DWORD c = 0; c < kBytesPerRow; ++c) rows[y * kBytesPerRow + c] = FakeRasterByte(execute, y - first, c);
    }
    return rows;
}

// The result points into engine.calls, so collect it after the rendering is finished and use it
// while the engine lives.
std::vector<const EngineCall*> Writes(const FakeEngine& engine, WORD type)
{
    std::vector<const EngineCall*> out;
    for (const EngineCall& c : engine.calls)
        if (c.kind == 'w' && c.type == type) out.push_back(&c);
    return out;
}

TEST(PageObjectTable, PatternIdentifiersBecomeNumbersOrStay)
{
    Document doc(Engine::Fake);
    ASSERT_NE(doc.table(), nullptr);
    struct Case {
        const char* name;
        WORD id;
        WORD expected;  // 0: a new object, the next number
        WORD record;
    };
    // Gray levels start at record 7 in both ranges: 0x8300 + 128 gives 128 + 7 = 135 and 0x8100 +
    // 10 gives 17. Hatch 0x8003 gives 3 + 1 = 4. The two ends of the 600-dpi range, 0x8300 and
    // 0x8400, fold into the common white and black.
    const Case cases[] = {
        {"an object index stays", 0x0005, 0x0005, 0},
        {"white stays", 0x8100, 0x8100, 0},
        {"black stays", 0x8140, 0x8140, 0},
        {"no pattern stays", 0x81FF, 0x81FF, 0},
        {"600-dpi white is white", 0x8300, 0x8100, 0},
        {"600-dpi black is black", 0x8400, 0x8140, 0},
        {"an id without a record stays", 0x8200, 0x8200, 0},
        {"a hatch style makes its object", 0x8003, 0, 4},
        {"a 600-dpi gray makes its object", 0x8300 + 128, 0, 135},
        {"a 300-dpi gray makes its object", 0x8100 + 10, 0, 17},
    };
    for (const Case& c : cases) {
        // All rows share one table, so the next number is read afresh before each; a row that
        // makes an object moves it on by one.
        WORD next = doc.table()->NextNumber;
        WORD number = PatternNumber(doc.table(), c.id);
        if (c.expected) {
            EXPECT_EQ(number, c.expected) << c.name;
            EXPECT_EQ(doc.table()->NextNumber, next) << c.name;
            continue;
        }
        EXPECT_EQ(number, next) << c.name;
        ASSERT_NE(doc.table()->Items[number], nullptr) << c.name;
        auto* pattern = reinterpret_cast<PatternObject*>(doc.table()->Items[number]);
        EXPECT_EQ(ObjectType(&pattern->Common), DISPLAY_OBJECT_PATTERN) << c.name;
        // This relies on the test's halftone data carrying the record number in the first byte of
        // each pattern.
        EXPECT_EQ(pattern->Pattern[0], c.record) << c.name << ": the pattern of its halftone record";
        EXPECT_EQ(doc.table()->PatternIndex[c.record], number) << c.name;
        // PatternIndex leads the second request to the existing object; the check of NextNumber
        // below then proves that two requests used up one number.
        EXPECT_EQ(PatternNumber(doc.table(), c.id), number) << c.name << ": used again, the same object";
        EXPECT_EQ(doc.table()->NextNumber, next + 1) << c.name;
    }
}

TEST(PageObjectTable, TheWindowSizeFollowsTheResolution)
{
    struct Case {
        WORD resolution;
        WORD firstNumber;
    };
    // The window takes the lowest numbers, 0 to 79 at 600 dpi and 0 to 19 at 300 dpi, and ordinary
    // objects are numbered from just after it.
    for (const Case& c : {Case{600, 80}, Case{300, 20}}) {
        Document doc(Engine::Fake, c.resolution);
        EXPECT_EQ(doc.table()->WindowStart, 0) << c.resolution;
        EXPECT_EQ(doc.table()->WindowEnd, c.firstNumber - 1) << c.resolution;
        EXPECT_EQ(doc.table()->NextNumber, c.firstNumber) << c.resolution;
        EXPECT_EQ(doc.table()->SheetDone, 1u) << c.resolution;
        EXPECT_EQ(doc.table()->Valid, 1u) << c.resolution;
    }
}

TEST(PageObjectTable, EnsureRoomRestartsWhenTheNumbersRunOut)
{
    struct Case {
        WORD next, count;
        BOOL restarts;
    };
    // The last usable number is 2046, and a restart comes when next + count passes it: 2040 + 6 =
    // 2046 still fits, 2040 + 7 = 2047 does not. With a count of 0 the next number itself decides.
    const Case cases[] = {{2040, 6, FALSE}, {2040, 7, TRUE}, {2046, 0, FALSE}, {2047, 0, TRUE}, {80, 1, FALSE}};
    for (const Case& c : cases) {
        Document doc(Engine::Fake);
        // Setting the number directly reaches the limit without making some two thousand objects.
        doc.table()->NextNumber = c.next;
        EXPECT_EQ(EnsureRoom(doc.table(), c.count), c.restarts) << c.next << " + " << c.count;
        EXPECT_EQ(doc.table()->NextNumber, c.restarts ? 80 : c.next);
    }
}

TEST(BandLists, AnUntouchedBandIsWhiteAndADrawnBandIsRenderedOnce)
{
    Document doc(Engine::Fake);
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    EXPECT_EQ(doc.sheet()->BandCount, 3);
    // Rows 110 to 120 lie inside band 1, so bands 0 and 2 never get a list.
    doc.Rect(110, 4, 120, 40);
    ASSERT_TRUE(RenderSheet(doc.sheet()));
    EXPECT_EQ(doc.engine.executes, 1) << "only band 1 has a list";
    EXPECT_EQ(doc.engine.Count('w', DISPLAY_OBJECT_BAND_LIST), 1);
    EXPECT_EQ(doc.Rows(), ExpectedSheet({{1, 1}})) << "white, the engine's raster, white, three white rows";
}

TEST(BandLists, AFlushedBandIsDrawnBackUnderEachLaterList)
{
    for (int flushes : {1, 2}) {
        Document doc(Engine::Fake);
        ASSERT_TRUE(CreateSheetBandList(doc.device));
        for (int i = 0; i < flushes; ++i) {
            // The rectangles take different rows of band 0 (2 to 8, then 12 to 18), so each flush
            // has something new to render.
            doc.Rect(2 + 10 * i, 4, 8 + 10 * i, 40);
            ASSERT_NE(FlushBand(doc.sheet(), 0, FALSE), nullptr);
        }
        // Pending output is pushed out first; otherwise the capture could be empty merely because
        // the bytes were still buffered.
        FlushOutput(&doc.device->Output->Job);
        EXPECT_TRUE(doc.capture.bytes.empty()) << "a flush during drawing writes nothing";
        doc.Rect(60, 4, 70, 40);
        ASSERT_TRUE(RenderSheet(doc.sheet()));
        EXPECT_EQ(doc.engine.executes, flushes + 1) << flushes;
        auto lists = Writes(doc.engine, DISPLAY_OBJECT_BAND_LIST);
        auto kept = Writes(doc.engine, KEPT_RASTER_TYPE);
        ASSERT_EQ(lists.size(), static_cast<size_t>(flushes + 1));
        ASSERT_EQ(kept.size(), static_cast<size_t>(flushes)) << "each later list gets the raster before it";
        // Executes count from 1 and k from 0: kept[k] must be the raster of execute k + 1, and it
        // is drawn back by lists[k + 1], the list that follows it.
        for (int k = 0; k < flushes; ++k) {
            EXPECT_EQ(kept[k]->id, 0) << "numbered by the band's slot";
            const Bytes& raster = kept[k]->pieces;
            ASSERT_EQ(raster.size(), kBytesPerRow * BAND_HEIGHT_600);
            for (DWORD i = 0; i < raster.size(); ++i)
                ASSERT_EQ(raster[i], FakeRasterByte(k + 1, i / kBytesPerRow, i % kBytesPerRow)) << k << " " << i;
            // The opcodes come last; the list starts by copying (ROP 0xCC)
            // the placeholder back.
            const EngineCall* list = lists[k + 1];
            // The opcode count is a big-endian word at offset 14 of the list header; it tells how
            // many bytes at the end of the pieces are opcodes.
            WORD opcodeCount = GetBigEndian16(list->header.data() + 14);
            ASSERT_GE(list->pieces.size(), opcodeCount);
            Bytes ops(list->pieces.end() - opcodeCount, list->pieces.end());
            ASSERT_GE(ops.size(), 6u);
            EXPECT_EQ(ops[0], OP_SET_ROP);
            EXPECT_EQ(ops[1], 0xCC);
            bool drawsPlaceholder = false;
            // The scan looks for three bytes in a row: select by 8-bit id, id 0 (the slot of band
            // 0), draw. Writing the bound as i + 2 < size avoids an unsigned subtraction.
            for (size_t i = 0; i + 2 < ops.size(); ++i)
                drawsPlaceholder |= ops[i] == OP_SELECT_ID8 && ops[i + 1] == 0 && ops[i + 2] == OP_DRAW_OBJECT;
            EXPECT_TRUE(drawsPlaceholder) << k;
        }
        // Only the last raster reaches the output, since each list has already drawn the earlier
        // one under its own objects.
        EXPECT_EQ(doc.Rows(), ExpectedSheet({{0, flushes + 1}}));
    }
}

TEST(BandLists, AFlushedBandNotDrawnAgainIsWrittenFromItsKeptRaster)
{
    Document doc(Engine::Fake);
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    doc.Rect(210, 4, 220, 40);  // the last, short band
    // Nothing is drawn in band 2 after this flush, so its kept raster is already final.
    FlushBand(doc.sheet(), 2, FALSE);
    ASSERT_TRUE(RenderSheet(doc.sheet()));
    EXPECT_EQ(doc.engine.executes, 1) << "no second render";
    // The kept raster goes back to the engine only as the base for a later list; here it goes
    // straight to the sheet output.
    EXPECT_EQ(doc.engine.Count('w', KEPT_RASTER_TYPE), 0);
    EXPECT_EQ(doc.Rows(), ExpectedSheet({{2, 1}}));
}

TEST(BandLists, ABandGetsItsObjectsBeforeItsList)
{
    Document doc(Engine::Fake);
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    WORD gray = PatternNumber(doc.table(), 0x8300 + 40);
    // The last argument is the band the bitmap belongs to: 1 for mine, 0 for other.
    BitmapObject* mine = NewTableBitmap(doc.table(), 0, 16, 4, 1);
    BitmapObject* other = NewTableBitmap(doc.table(), 0, 16, 4, 0);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(other, nullptr);
    // The numbers must be read before the flush, which frees the object behind mine.
    WORD mineNumber = static_cast<WORD>(mine->Common.Identifier);
    WORD otherNumber = static_cast<WORD>(other->Common.Identifier);
    doc.Rect(110, 4, 120, 40, gray);
    FlushBand(doc.sheet(), 1, FALSE);
    std::vector<std::pair<WORD, WORD>> written;  // type, id
    for (const EngineCall& c : doc.engine.calls)
        if (c.kind == 'w') written.push_back({c.type, c.id});
    // The order matters: the list refers to its objects by number, so the engine must have them
    // first. The list itself carries the id 0xFFFF.
    std::vector<std::pair<WORD, WORD>> expected = {
        {DISPLAY_OBJECT_PATTERN, gray}, {DISPLAY_OBJECT_BITMAP, mineNumber}, {DISPLAY_OBJECT_BAND_LIST, 0xFFFF}};
    EXPECT_EQ(written, expected) << "not the bitmap of band 0";
    EXPECT_EQ(doc.table()->Items[mineNumber], nullptr) << "the band's bitmaps are freed after the flush";
    // Band 0 has not been flushed, so its bitmap must still be there for it.
    EXPECT_NE(doc.table()->Items[otherNumber], nullptr);
    EXPECT_NE(doc.table()->Items[gray], nullptr) << "patterns stay";
}

TEST(BandLists, PatternsSurviveASheetUnlessTheApplicationForbidsIt)
{
    struct Case {
        const char* name;
        DWORD compat;
        bool survives;
    };
    for (const Case& c : {Case{"by default", 0, true}, Case{"with compatibility bit 0x1000", 0x1000, false}}) {
        Document doc(Engine::Fake);
        doc.device->CompatFlags = c.compat;
        ASSERT_TRUE(CreateSheetBandList(doc.device));
        WORD gray = PatternNumber(doc.table(), 0x8300 + 40);
        doc.Rect(10, 4, 20, 40, gray);
        ASSERT_TRUE(RenderSheet(doc.sheet())) << c.name;
        EXPECT_EQ(doc.table()->Items[gray] != nullptr, c.survives) << c.name;
        // The index entry must go together with the object; if it stayed, a later request for this
        // gray would get the number of a freed object.
        EXPECT_EQ(doc.table()->PatternIndex[PatternRecordOfId(0x8300 + 40)] != 0, c.survives) << c.name;
    }
}

TEST(BandLists, TheNextSheetOpensAFreshWindow)
{
    Document doc(Engine::Fake);
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    doc.Rect(10, 4, 20, 40);
    ASSERT_TRUE(RenderSheet(doc.sheet()));
    // Freeing the sheet's band list leaves the placeholders in the table, so the next sheet needs
    // a window of its own.
    FreeSheetBandList(doc.device);
    EXPECT_NE(doc.table()->Items[0], nullptr) << "band 0's placeholder";
    doc.device->PageCount = 2;
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    // The window starts at the next free number, 80, and takes 80 slots, 80 to 159, so objects go
    // on from 160.
    EXPECT_EQ(doc.table()->WindowStart, 80);
    EXPECT_EQ(doc.table()->WindowEnd, 159);
    EXPECT_EQ(doc.table()->NextNumber, 160);
    doc.Rect(10, 4, 20, 40);
    // The first sheet's rows are pushed out and dropped, so that Rows() below sees the second
    // sheet alone.
    FlushOutput(&doc.device->Output->Job);  // the first sheet's rows
    doc.capture.bytes.clear();
    ASSERT_TRUE(RenderSheet(doc.sheet()));
    // The engine's count runs on across sheets, so this band comes from execute 2.
    EXPECT_EQ(doc.Rows(), ExpectedSheet({{0, 2}}));
    FreeSheetBandList(doc.device);
    // A window that would pass the last number purges every object.
    doc.table()->NextNumber = 2000;
    doc.device->PageCount = 3;
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    EXPECT_EQ(doc.table()->WindowStart, 0);
    EXPECT_EQ(doc.table()->NextNumber, 80);
    for (UINT n = 0; n < PAGE_OBJECT_ITEMS; ++n) ASSERT_EQ(doc.table()->Items[n], nullptr) << n;
}

TEST(BandLists, The2047thObjectRestartsTheNumberingAndMovesTheWindow)
{
    Document doc(Engine::Fake);
    // Sheet 2 of the document: its window lies above the first one.
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    doc.Rect(10, 4, 20, 40);
    ASSERT_TRUE(RenderSheet(doc.sheet()));
    FreeSheetBandList(doc.device);
    doc.device->PageCount = 2;
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    ASSERT_EQ(doc.table()->WindowStart, 80);
    FlushOutput(&doc.device->Output->Job);  // the first sheet's rows
    doc.capture.bytes.clear();

    doc.Rect(120, 4, 130, 40);  // band 1
    // The loop uses up the numbers 160 to 2046. Equal patterns are not merged here: each call
    // takes a new number, so the loop ends with NextNumber at 2047.
    BYTE pattern[PATTERN_BYTES] = {};
    while (doc.table()->NextNumber <= PAGE_OBJECT_LAST_NUMBER) ASSERT_NE(NewBrushPattern(doc.table(), pattern), nullptr);
    // Read after the loop, so that the one extra execute belongs to the single call below.
    int executesBefore = doc.engine.executes;
    PatternObject* after = NewBrushPattern(doc.table(), pattern);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(doc.engine.executes, executesBefore + 1) << "the band drawn so far is rendered";
    EXPECT_TRUE(doc.capture.bytes.empty()) << "and kept, not written";
    // The restart has to keep the open sheet alive: its window moves from 80 to 0, and the
    // placeholder of band 1 goes from slot 80 + 1 = 81 to slot 1 with its Identifier changed to
    // match.
    EXPECT_EQ(doc.table()->WindowStart, 0);
    EXPECT_EQ(doc.table()->WindowEnd, 79);
    EXPECT_EQ(after->Common.Identifier, 80u) << "numbering goes on after the window";
    EXPECT_EQ(doc.table()->NextNumber, 81);
    ASSERT_NE(doc.table()->Items[1], nullptr) << "band 1's placeholder moved to slot 1";
    EXPECT_EQ(doc.table()->Items[1]->Identifier, 1u);
    EXPECT_EQ(doc.table()->Items[81], nullptr);
    // The brush patterns made by the loop are gone after the restart; number 80 now belongs to the
    // new object.
    for (UINT n = 82; n < PAGE_OBJECT_ITEMS; ++n) ASSERT_EQ(doc.table()->Items[n], nullptr) << n;

    // Nothing was drawn after the restart, so the sheet is written from the raster kept under the
    // moved placeholder, without another execute.
    ASSERT_TRUE(RenderSheet(doc.sheet()));
    EXPECT_EQ(doc.engine.executes, executesBefore + 1) << "the kept raster is the band";
    EXPECT_EQ(doc.Rows(), ExpectedSheet({{1, executesBefore + 1}}));
}

TEST(BandLists, AnEngineThatRefusesAListLeavesTheBandWhite)
{
    Document doc(Engine::Fake);
    doc.engine.listAnswer = 2;
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    doc.Rect(10, 4, 20, 40);
    doc.Rect(110, 4, 120, 40);
    // Band 1 meets the refusal in an early flush and band 0 during RenderSheet, so both paths are
    // covered; the sheet still succeeds.
    FlushBand(doc.sheet(), 1, FALSE);
    ASSERT_TRUE(RenderSheet(doc.sheet()));
    EXPECT_EQ(doc.engine.executes, 0);
    EXPECT_EQ(doc.Rows(), ExpectedSheet({})) << "every row there, all white";
}

TEST(BandLists, AnAbortedSheetIsNotOutput)
{
    Document doc(Engine::Fake);
    ASSERT_TRUE(CreateSheetBandList(doc.device));
    doc.Rect(10, 4, 20, 40);
    // The flag is set after drawing, so there is a list waiting that RenderSheet must not execute.
    doc.device->AbortFlag = 1;
    EXPECT_FALSE(RenderSheet(doc.sheet()));
    EXPECT_EQ(doc.engine.executes, 0);
    FlushOutput(&doc.device->Output->Job);
    EXPECT_TRUE(doc.capture.bytes.empty());
    // The temporary vector lives until the end of the whole statement, so its data stays valid
    // during the call.
    EXPECT_EQ(NewBrushPattern(doc.table(), std::vector<BYTE>(PATTERN_BYTES).data()), nullptr)
        << "no object after the abort";
    // A failed request gives 0, which cannot be mistaken for a new object, as those are numbered
    // after the window.
    EXPECT_EQ(PatternNumber(doc.table(), 0x8300 + 5), 0);
}

TEST(BandLists, ASheetNeedsATableAndFitsTheWindow)
{
    Document doc(Engine::Fake, 300);
    // One row more than 20 full bands needs a 21st band, while the 300-dpi window has slots 0 to
    // 19; exactly 20 bands still fit.
    doc.device->TurnLength = 20 * BAND_HEIGHT_300 + 1;  // 21 bands
    EXPECT_FALSE(CreateSheetBandList(doc.device)) << "more bands than window slots";
    doc.device->TurnLength = 20 * BAND_HEIGHT_300;
    EXPECT_TRUE(CreateSheetBandList(doc.device));
    FreeSheetBandList(doc.device);
    // The sheet's band list is freed before the table that holds its placeholders is destroyed.
    DestroyPageObjectTable(doc.device);
    EXPECT_FALSE(CreateSheetBandList(doc.device));
}

}  // namespace
