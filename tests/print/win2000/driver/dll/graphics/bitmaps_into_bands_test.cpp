// One-bit bitmaps into the band lists, printed through the render engine
// stand-in and decoded back: every bit where the page puts it (limited to
// the bitmap and the page, turned, in page slots), the form each band gets,
// the band range, the turned single row, and the row writer driver
// halftoning uses.
#include "bitblt_sheet.h"

#include "brushes.h"

namespace {

using namespace blittest;

// A pattern that shows any shift or mirror.
bool Speckle(LONG x, LONG y) { return ((x * 7 + y * 3) % 5 == 0) || (x % 11 == 3); }

// One blit to check: `target` is in page pixels with its right and bottom edges left out, and
// `source` is the bitmap pixel that lands on the target's top left corner.
struct Placement {
    const char* name;
    SheetSetup sheet;
    LONG bitmapWidth, bitmapHeight;
    RECTL target;
    POINTL source;
};

// Where the page puts pixel (px, py) on the sheet, and the reverse.
bool PagePixelOfSheet(const SheetSetup& s, LONG X, LONG Y, LONG* px, LONG* py)
{
    // The slot moves the page on the sheet, so going back to page pixels subtracts it, and only
    // for an axis whose flag is set; an offset without its flag has no effect.
    LONG x = X - ((s.slotFlags & SLOT_ADD_X) ? s.slotX : 0);
    LONG y = Y - ((s.slotFlags & SLOT_ADD_Y) ? s.slotY : 0);
    // A turned page runs up the sheet: page x counts from the last row, page y becomes the column.
    // With 250 rows and no slot, sheet pixel (40, 249) is page pixel (0, 40). With slot (7, -20),
    // page pixel (100, 30) is found at sheet (37, 129).
    if (s.turned) {
        *px = s.rows - 1 - y;
        *py = x;
    } else {
        *px = x;
        *py = y;
    }
    return true;
}

// The blit's expected ink: inside the target, the page and the bitmap.
bool ExpectedInk(const Placement& c, const Bitmap& bitmap, LONG X, LONG Y)
{
    LONG px, py;
    PagePixelOfSheet(c.sheet, X, Y, &px, &py);
    // On a turned page the sheet's row count is the page width, so the two limits swap along with
    // the coordinates.
    LONG pageW = c.sheet.turned ? c.sheet.rows : kSheetWidth, pageH = c.sheet.turned ? kSheetWidth : c.sheet.rows;
    if (px < 0 || py < 0 || px >= pageW || py >= pageH) return false;
    if (px < c.target.left || px >= c.target.right || py < c.target.top || py >= c.target.bottom) return false;
    LONG bx = c.source.x + px - c.target.left, by = c.source.y + py - c.target.top;
    // The ink rule answers for any coordinates, so the bitmap's size has to be tested before
    // asking it. For the 30 x 30 bitmap with source (5, 7) and target corner (10, 10), ink ends
    // before page x = 35 and y = 33, although the target reaches to 80 and 90.
    if (bx < 0 || by < 0 || bx >= bitmap.width || by >= bitmap.height) return false;
    return bitmap.ink(bx, by);
}

// Each case is checked over the whole sheet, so ink that strays outside the target fails just as a
// missing pixel does. The source rows use bit 0 for black, which goes with ROP 0xCC and the final
// TRUE.
TEST(BitmapIntoBands, EveryBitLandsWhereThePagePutsIt)
{
    // Bands are 104 rows high, so on 250 rows they start at 0, 104 and 208; the "one row" case
    // sits on the first row of the second band. Targets partly off the page test that the source
    // moves along with the cut: with the left edge at -13, page column 0 shows bitmap column 13.
    const Placement cases[] = {
        {"narrow inline bitmap inside one band", {}, 20, 30, {5, 10, 25, 40}, {0, 0}},
        {"start bit inside the first byte", {}, 40, 20, {30, 50, 60, 70}, {3, 0}},
        {"32 wide across three bands (inline)", {}, 32, 250, {8, 0, 40, 250}, {0, 0}},
        {"40 wide across three bands (objects)", {}, 40, 250, {50, 0, 90, 250}, {0, 0}},
        {"one row", {}, 90, 1, {3, 104, 93, 105}, {0, 0}},
        {"limited to the bitmap's size", {}, 30, 30, {10, 10, 80, 90}, {5, 7}},
        {"partly left of and above the page", {}, 40, 40, {-13, -9, 27, 31}, {0, 0}},
        {"partly right of and below the page", {}, 60, 60, {70, 220, 130, 280}, {0, 0}},
        {"wholly left of the page", {}, 20, 20, {-20, 10, 0, 30}, {0, 0}},
        {"wholly below the page", {}, 20, 20, {10, 250, 30, 270}, {0, 0}},
        {"a page slot further down and right", {250, false, SLOT_ADD_X | SLOT_ADD_Y, 10, 60}, 50, 120,
         {0, 0, 50, 120}, {0, 0}},
        {"a page slot above the sheet's top", {250, false, SLOT_ADD_Y, 0, -30}, 50, 120, {0, 0, 50, 120}, {0, 0}},
        {"turned page, two rows", {250, true}, 60, 2, {20, 30, 80, 32}, {0, 0}},
        {"turned page, narrow and tall", {250, true}, 200, 30, {10, 5, 210, 35}, {1, 0}},
        {"turned page, wide across bands (objects)", {250, true}, 150, 70, {40, 20, 190, 90}, {6, 2}},
        {"turned page, one row with ROP 0xCC", {250, true}, 240, 1, {3, 44, 243, 45}, {0, 0}},
        {"turned page, one row starting at x = 0", {250, true}, 120, 1, {0, 9, 120, 10}, {2, 0}},
        {"turned page in a slot", {250, true, SLOT_ADD_X | SLOT_ADD_Y, 7, -20}, 100, 40, {100, 30, 200, 70},
         {0, 0}},
    };
    for (const Placement& c : cases) {
        Sheet sheet(c.sheet);
        Bitmap bitmap(c.bitmapWidth, c.bitmapHeight, Speckle);
        BitmapView view = bitmap.View();
        EXPECT_TRUE(BitmapIntoBands(sheet.device(), &view, &c.target, &c.source, PATTERN_ID_BLACK, 0xCC, TRUE))
            << c.name;
        // An undecodable sheet gives -1 here, so comparing with 0 fails for it as well as for
        // wrong pixels.
        EXPECT_EQ(CountWrong(sheet.Render(), [&](LONG X, LONG Y) { return ExpectedInk(c, bitmap, X, Y); }, c.name),
                  0)
            << c.name;
    }
}

// A placement for which the commands are counted instead of the pixels. `perBand` holds the
// expected count for each band, and its length is also the expected number of bands.
struct FormCase {
    const char* name;
    SheetSetup sheet;
    LONG width, height;
    RECTL target;
    BYTE opcode;  // the command each band gets
    std::vector<int> perBand;
};

// The form depends on the width on the sheet and on the row count: 32 dots wide stays inline, 40
// becomes objects, yet a single row of 100 is inline. On a turned page the bitmap's rows become
// the width, so 32 rows are inline and 33 are objects, while a single row becomes a column in each
// band it crosses.
TEST(BitmapIntoBands, EachBandGetsInlineRowsObjectsOrColumns)
{
    // Rows 6 to 305 split into 98, 104 and 98 rows over the three bands. On the turned page of 250
    // rows, page x 100 to 169 covers sheet rows 80 to 149, hence bands 0 and 1; starting at x = 20
    // it reaches down to row 229 and so into band 2.
    const FormCase cases[] = {
        {"40 x 300 across three bands: three bitmap objects", {312}, 40, 300, {0, 6, 40, 306}, 0x51, {1, 1, 1}},
        {"32 x 300 across three bands: three inline bitmaps", {312}, 32, 300, {0, 6, 32, 306}, 0x50, {1, 1, 1}},
        {"one wide row: inline", {312}, 100, 1, {0, 7, 100, 8}, 0x50, {1, 0, 0}},
        {"ending on a band boundary touches no further band", {312}, 64, 100, {0, 4, 64, 104}, 0x51, {1, 0, 0}},
        {"starting on a band boundary", {312}, 64, 104, {0, 104, 64, 208}, 0x51, {0, 1, 0}},
        {"the last rows of a sheet of whole bands", {208}, 64, 58, {0, 150, 64, 208}, 0x51, {0, 1}},
        {"a turned row across two bands: a column each", {250, true}, 150, 1, {100, 3, 170, 4}, 0x52, {1, 1, 0}},
        {"a turned row across three bands", {250, true}, 150, 1, {20, 3, 170, 4}, 0x52, {1, 1, 1}},
        {"a turned 33-row bitmap: objects", {250, true}, 20, 33, {20, 3, 40, 36}, 0x51, {0, 0, 1}},
        {"a turned 32-row bitmap: inline", {250, true}, 20, 32, {20, 3, 40, 35}, 0x50, {0, 0, 1}},
    };
    for (const FormCase& c : cases) {
        Sheet sheet(c.sheet);
        Bitmap bitmap(c.width, c.height, Speckle);
        BitmapView view = bitmap.View();
        POINTL zero{0, 0};
        ASSERT_TRUE(BitmapIntoBands(sheet.device(), &view, &c.target, &zero, PATTERN_ID_BLACK, 0xCC, TRUE)) << c.name;
        // This has to stop the test on a mismatch, because the loop below indexes `perBand` by the
        // sheet's own band count.
        ASSERT_EQ(sheet.bands()->BandCount, c.perBand.size()) << c.name;
        for (WORD band = 0; band < sheet.bands()->BandCount; ++band) {
            const BandDisplayList* list = sheet.bands()->Bands[band];
            EXPECT_EQ(CountOpcode(list, c.opcode), c.perBand[band]) << c.name << ", band " << band;
            // A missing list also counts as zero commands, so the count alone cannot tell an
            // untouched band from one that holds other commands. The pointer must be null: a band
            // gets its list only when something is drawn in it.
            if (!c.perBand[band]) {
                EXPECT_EQ(list, nullptr) << c.name << ": band " << band << " is not touched";
            }
        }
    }
}

TEST(BitmapIntoBands, NearTheEndOfTheNumberingTheTableRestartsBeforeTheBitmap)
{
    // The bands drawn so far go out first; the bitmap's objects then take
    // numbers from the slot after the window, none of them past 2046.
    Sheet sheet;
    // Only the left 10 of 50 columns are black. This bitmap is drawn before the restart and must
    // still be on the sheet afterwards.
    Bitmap first(50, 250, [](LONG x, LONG) { return x < 10; });
    Bitmap second(40, 250, Speckle);
    BitmapView a = first.View(), b = second.View();
    RECTL left{0, 0, 50, 250}, right{60, 0, 100, 250};
    POINTL zero{0, 0};
    ASSERT_TRUE(BitmapIntoBands(sheet.device(), &a, &left, &zero, PATTERN_ID_BLACK, 0xCC, TRUE));
    // The numbering is moved close to its end by hand. The second bitmap is 40 wide and crosses
    // bands of 104, 104 and 42 rows, so it needs three objects, and drawing it must set off the
    // restart.
    sheet.doc.table()->NextNumber = 2040;
    ASSERT_TRUE(BitmapIntoBands(sheet.device(), &b, &right, &zero, PATTERN_ID_BLACK, 0xCC, TRUE));
    PageObjectTable* table = sheet.doc.table();
    // Numbering resumes just after the window, so three objects leave the next number at the
    // window's end plus four: a window ending at 100 would give out 101 to 103 and leave 104.
    EXPECT_EQ(table->NextNumber, table->WindowEnd + 1 + 3) << "three objects after a restart";
    // Columns 50 to 59 belong to neither bitmap and must stay white. The test for X >= 60 comes
    // first so that the second rule is not asked about negative columns.
    auto expected = [&](LONG X, LONG Y) { return X < 50 ? first.ink(X, Y) : X >= 60 && second.ink(X - 60, Y); };
    EXPECT_EQ(CountWrong(sheet.Render(), expected, "across the restart"), 0);
}

// On a turned page a single row takes the column command while two rows take the ordinary bitmap
// form, so this compares two separate paths through BitmapIntoBands for the same ink.
TEST(BitmapIntoBands, ATurnedSingleRowPrintsAsTheFirstRowOfATwoRowBitmap)
{
    // The same pixels drawn as one row and as the top row of two rows.
    for (LONG x0 : {0L, 5L, 17L}) {
        std::vector<std::vector<bool>> sheets[2];
        for (int rows = 1; rows <= 2; ++rows) {
            Sheet sheet({250, true});
            // The second row, when there is one, is all white, so both sheets should hold the same
            // pixels. Pixel 0 is black under this rule, which the check at x = 0 further down
            // relies on.
            Bitmap bitmap(200, rows, [](LONG x, LONG y) { return y == 0 && (x % 3 != 1); });
            BitmapView view = bitmap.View();
            RECTL target{x0, 40, x0 + 200, 40 + rows};
            POINTL zero{0, 0};
            ASSERT_TRUE(BitmapIntoBands(sheet.device(), &view, &target, &zero, PATTERN_ID_BLACK, 0xCC, TRUE));
            sheets[rows - 1] = sheet.Render();
        }
        // Two sheets that both failed to decode would compare as equal, so an empty one has to be
        // ruled out first.
        ASSERT_FALSE(sheets[0].empty());
        EXPECT_EQ(sheets[0], sheets[1]) << "x = " << x0;
        // Page pixel x = 0 lands on the last row of the raster, inside it.
        if (x0 == 0) {
            // The sheet is indexed row first: page pixel (0, 40) goes to row 250 - 1 - 0 = 249 and
            // column 40.
            EXPECT_TRUE(sheets[0][249][40]);
        }
    }
}

// Calls the column path directly, with bits in which 1 prints, the opposite of the blit bitmaps
// above. `x` and `y` are page pixels.
TEST(TurnedRowIntoBands, ARowBecomesAColumnRunningUpFromRowEMinusOneMinusX)
{
    struct Case {
        const char* name;
        BYTE startBit;
        LONG x, y, width;
    };
    // With 250 rows, x = 10 and width 230 fill sheet rows 239 up to 10 and so cross both band
    // boundaries. With x = 200 and width 120, pixel 49 lands on sheet row 0 and pixels 50 to 119
    // must be dropped.
    const Case cases[] = {
        {"inside one band", 0, 10, 20, 30},
        {"a start bit inside the first byte", 5, 10, 20, 30},
        {"across two band boundaries", 2, 10, 60, 230},
        {"from x = 0, the raster's last row", 0, 0, 99, 16},
        {"partly past the page's far edge", 0, 200, 3, 120},
    };
    // The longest case reads 2 + 230 = 232 bits, which the 320 bits here cover; a wider case needs
    // a longer array.
    const BYTE bits[40] = {0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x81, 0x3C, 0xC3, 0x00, 0xFF, 0x12, 0x34, 0x56, 0x78,
                           0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                           0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    // Bits count from the top of each byte, so bit 0 is the 0x80 bit of the first byte.
    auto bit = [&](LONG i) { return (bits[i / 8] >> (7 - i % 8)) & 1; };
    for (const Case& c : cases) {
        Sheet sheet({250, true});
        ASSERT_TRUE(TurnedRowIntoBands(sheet.device(), bits, c.startBit, c.x, c.y, c.width)) << c.name;
        auto expected = [&](LONG X, LONG Y) {
            // Inverts the turn to get the pixel's index within the row. The start bit only chooses
            // where reading begins and does not move the column: with start bit 5 and x = 10,
            // sheet row 239 gives i = 0 and shows bit 5.
            LONG i = 250 - 1 - c.x - Y;
            return X == c.y && i >= 0 && i < c.width && bit(c.startBit + i);
        };
        EXPECT_EQ(CountWrong(sheet.Render(), expected, c.name), 0) << c.name;
    }
}

TEST(TransposeByteColumn, EachBitOfAByteColumnBecomesARow)
{
    // Nine scan lines of one byte each: row k takes bit 1 << k, the first
    // scan line in the top bit; the ninth lands left-aligned in byte two.
    const BYTE column[9] = {0x01, 0x02, 0x80, 0xFF, 0x00, 0x81, 0x40, 0x20, 0x01};
    BYTE turned[8 * 2];
    // Filling the output first makes a byte that is never written show up, including the second
    // byte of each row, where only the top bit carries data and the rest must come out as zero.
    std::memset(turned, 0xEE, sizeof(turned));
    TransposeByteColumn(column, 1, 9, turned, 2);
    // Row 0 collects the lowest bit of each scan line: 1, 0, 0, 1, 0, 1, 0, 0 make 0x94, and the
    // ninth line's 1 makes 0x80 in the second byte.
    const BYTE expected[8][2] = {
        {0x94, 0x80}, {0x50, 0x00}, {0x10, 0x00}, {0x10, 0x00},
        {0x10, 0x00}, {0x11, 0x00}, {0x12, 0x00}, {0x34, 0x00},
    };
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(turned[2 * k], expected[k][0]) << "row " << k;
        EXPECT_EQ(turned[2 * k + 1], expected[k][1]) << "row " << k;
    }
}

// The writer is driven in a fixed order: begin, then for each row fetch a buffer, fill it and
// commit it, then end. The caller picks inline or object form here, so the inline case of 33 dots
// plus 7 start bits goes beyond the 32 that BitmapIntoBands keeps inline.
TEST(BandBitmapWriter, RowsWrittenOneByOneLandInTheirBands)
{
    struct Case {
        const char* name;
        SheetSetup sheet;
        LONG left, top, width, rows;
        BYTE startBit;
        BOOL inlineForm;
    };
    const Case cases[] = {
        {"inline rows across a band boundary", {}, 8, 90, 20, 30, 0, TRUE},
        {"objects across three bands", {}, 16, 0, 70, 250, 5, FALSE},
        {"inline rows with a start bit", {}, 0, 100, 33, 10, 7, TRUE},
        {"rows past the sheet's bottom are dropped", {}, 0, 230, 50, 40, 0, FALSE},
        {"rows above the sheet's top in a slot are dropped", {250, false, SLOT_ADD_Y, 0, -40}, 0, 0, 60, 90, 2,
         FALSE},
        {"a slot's offsets in x and y", {250, false, SLOT_ADD_X | SLOT_ADD_Y, 12, 30}, 0, 70, 60, 50, 1, TRUE},
    };
    for (const Case& c : cases) {
        Sheet sheet(c.sheet);
        BandBitmapWriter w;
        ASSERT_TRUE(BeginBandBitmap(&w, sheet.device(), c.left, c.top, c.width, c.rows, c.startBit,
                                    PATTERN_ID_BLACK, 0xCC, c.inlineForm))
            << c.name;
        // The start bit counts toward the row length, which is rounded up to whole 32-bit words: 7
        // + 33 = 40 bits need two words, or 8 bytes.
        EXPECT_EQ(w.RowBytes, 4u * ((c.startBit + c.width + 31) / 32)) << c.name;
        for (LONG r = 0; r < c.rows; ++r) {
            // Rows that fall off the sheet still get a buffer and must be committed, so the caller
            // needs no clipping of its own. At top 230 with 40 rows, the last 20 are accepted and
            // dropped.
            BYTE* row = NextBandBitmapRow(&w);
            ASSERT_NE(row, nullptr) << c.name << ", row " << r;
            // Every bit set: only [start bit, start bit + width) may print.
            std::memset(row, (r % 3) ? 0xFF : 0x00, w.RowBytes);
            ASSERT_TRUE(CommitBandBitmapRow(&w)) << c.name << ", row " << r;
        }
        EXPECT_EQ(NextBandBitmapRow(&w), nullptr) << c.name << ": no row after the last";
        ASSERT_TRUE(EndBandBitmap(&w)) << c.name;
        LONG dx = (c.sheet.slotFlags & SLOT_ADD_X) ? c.sheet.slotX : 0;
        LONG dy = (c.sheet.slotFlags & SLOT_ADD_Y) ? c.sheet.slotY : 0;
        auto expected = [&](LONG X, LONG Y) {
            // Unlike in TurnedRowIntoBands, the start bit stays part of the position: ink begins
            // at left plus start bit. With left 0, start bit 7 and width 33, columns 7 to 39
            // print. Every third row was filled with zeros, so a lost or repeated row shows as a
            // shift.
            LONG r = Y - dy - c.top, x = X - dx - c.left;
            return r >= 0 && r < c.rows && (r % 3) && x >= c.startBit && x < c.startBit + c.width;
        };
        EXPECT_EQ(CountWrong(sheet.Render(), expected, c.name), 0) << c.name;
    }
}

TEST(BandBitmapWriter, RefusesWhatItCannotWriteAndEndsEarlyBitmapsWithTheirRows)
{
    {
        Sheet sheet;
        BandBitmapWriter w;
        EXPECT_FALSE(BeginBandBitmap(&w, nullptr, 0, 0, 8, 8, 0, PATTERN_ID_BLACK, 0xCC, TRUE)) << "no device";
        // A refused begin must still leave the writer in a state where fetching a row gives null
        // and ending reports failure.
        EXPECT_EQ(NextBandBitmapRow(&w), nullptr);
        EXPECT_FALSE(EndBandBitmap(&w));
        // The start bit must lie in 0 to 7; whole bytes have to be skipped by the caller.
        EXPECT_FALSE(BeginBandBitmap(&w, sheet.device(), 0, 0, 8, 8, 8, PATTERN_ID_BLACK, 0xCC, TRUE))
            << "a start bit past the first byte";
        sheet.device()->AbortFlag = 1;
        EXPECT_FALSE(BeginBandBitmap(&w, sheet.device(), 0, 0, 8, 8, 0, PATTERN_ID_BLACK, 0xCC, TRUE))
            << "a failed device";
        // The same sheet serves the next check, which has to succeed, so the flag must be cleared.
        sheet.device()->AbortFlag = 0;
        // A zero width is not an error: begin and end both succeed, in contrast to a refused
        // begin, and there is just no row to fetch in between.
        ASSERT_TRUE(BeginBandBitmap(&w, sheet.device(), 0, 0, 0, 8, 0, PATTERN_ID_BLACK, 0xCC, TRUE));
        EXPECT_EQ(NextBandBitmapRow(&w), nullptr) << "an empty bitmap has no rows";
        EXPECT_TRUE(EndBandBitmap(&w));
    }
    // Both forms must cope with an early end. Rows 10 to 19 print and 20 to 29 stay white. Each
    // row is filled over all 64 bits of its 8 bytes, so the width of 48 must also hold back the
    // last 16.
    for (BOOL inlineForm : {TRUE, FALSE}) {
        // Ten of twenty rows written: the other ten leave the sheet alone.
        Sheet sheet;
        BandBitmapWriter w;
        ASSERT_TRUE(BeginBandBitmap(&w, sheet.device(), 0, 10, 48, 20, 0, PATTERN_ID_BLACK, 0xCC, inlineForm));
        for (int r = 0; r < 10; ++r) {
            std::memset(NextBandBitmapRow(&w), 0xFF, w.RowBytes);
            ASSERT_TRUE(CommitBandBitmapRow(&w));
        }
        ASSERT_TRUE(EndBandBitmap(&w));
        auto expected = [](LONG X, LONG Y) { return Y >= 10 && Y < 20 && X < 48; };
        EXPECT_EQ(CountWrong(sheet.Render(), expected, inlineForm ? "inline" : "objects"), 0);
    }
}

// `blit` chooses three things that have to agree: which bit value is ink in the source, the ROP
// (0xCC or 0x88), and the last argument of the call. An unknown complexity must make the call fail
// instead of printing without a clip.
TEST(ClipBitmapIntoBands, OnlyThePartsInsideTheClipPrint)
{
    struct Case {
        const char* name;
        BYTE complexity;
        std::vector<RECTL> rects;
        BOOL blit;
        bool turned;
        BOOL result;
    };
    const Case cases[] = {
        {"no clip object", DC_TRIVIAL, {}, TRUE, false, TRUE},
        {"one clip rectangle", DC_RECT, {{20, 30, 50, 60}}, TRUE, false, TRUE},
        {"three rectangles of a complex clip", DC_COMPLEX, {{10, 10, 30, 20}, {40, 25, 90, 35}, {0, 50, 15, 200}},
         TRUE, false, TRUE},
        {"glyph bits under a clip rectangle", DC_RECT, {{12, 15, 33, 48}}, FALSE, false, TRUE},
        {"glyph bits on a turned page: the clip is turned", DC_RECT, {{150, 20, 200, 60}}, FALSE, true, TRUE},
        {"a clip of another kind", 7, {{0, 0, 100, 100}}, TRUE, false, FALSE},
    };
    for (const Case& c : cases) {
        SheetSetup setup;
        setup.turned = c.turned;
        Sheet sheet(setup);
        Bitmap bitmap(90, 190, Speckle, c.blit);
        BitmapView view = bitmap.View();
        // Glyph targets are sheet rectangles already.
        RECTL target{4, 6, 94, 196};
        POINTL source{0, 0};
        ClipObjectFake clip(c.complexity, c.rects);
        // A trivial clip is passed as no clip object at all, so the null pointer itself must mean
        // unclipped.
        EXPECT_EQ(ClipBitmapIntoBands(sheet.device(), &view, c.complexity == DC_TRIVIAL ? nullptr : clip.get(),
                                      nullptr, &target, &source, PATTERN_ID_BLACK, c.blit ? 0xCC : 0x88, c.blit),
                  c.result)
            << c.name;
        if (!c.result) continue;
        auto inside = [&](LONG x, LONG y) {
            // Without this, an empty list would mean that nothing is inside, while no clip must
            // let the whole target print.
            if (c.rects.empty()) return true;
            for (RECTL r : c.rects) {
                // The clip is given in page pixels but the glyph target in sheet pixels, so the
                // rectangle is turned to match: {150, 20, 200, 60} becomes {20, 50, 60, 100}.
                // Right and bottom are exclusive, so the flip subtracts from 250, not 249. `r` is
                // a copy, and the new values are all computed before it is overwritten.
                if (c.turned) r = {r.top, 250 - r.right, r.bottom, 250 - r.left};
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
            }
            return false;
        };
        auto expected = [&](LONG X, LONG Y) {
            // The target is exactly the bitmap's 90 x 190, so this test also keeps the ink rule
            // within the bitmap.
            if (X < target.left || X >= target.right || Y < target.top || Y >= target.bottom) return false;
            return inside(X, Y) && bitmap.ink(X - target.left, Y - target.top);
        };
        EXPECT_EQ(CountWrong(sheet.Render(), expected, c.name), 0) << c.name;
    }
}

TEST(ClipBitmapIntoBands, MissingArgumentsFail)
{
    Sheet sheet;
    Bitmap bitmap(8, 8, Speckle);
    // The size and stride of `noBits` are valid, so the null bits pointer alone must cause the
    // refusal.
    BitmapView view = bitmap.View(), noBits{8, 8, nullptr, 4};
    RECTL target{0, 0, 8, 8};
    POINTL source{0, 0};
    // Each call leaves out one needed argument. The null clip object is not among them, since the
    // unclipped case above succeeds with it.
    EXPECT_FALSE(ClipBitmapIntoBands(nullptr, &view, nullptr, nullptr, &target, &source, PATTERN_ID_BLACK, 0xCC, 1));
    EXPECT_FALSE(ClipBitmapIntoBands(sheet.device(), nullptr, nullptr, nullptr, &target, &source, 0x8140, 0xCC, 1));
    EXPECT_FALSE(ClipBitmapIntoBands(sheet.device(), &view, nullptr, nullptr, nullptr, &source, 0x8140, 0xCC, 1));
    EXPECT_FALSE(ClipBitmapIntoBands(sheet.device(), &noBits, nullptr, nullptr, &target, &source, 0x8140, 0xCC, 1));
}

}  // namespace
