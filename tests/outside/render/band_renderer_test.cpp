// The render engine stand-in drawing band lists: lists written with the
// driver's own emitters (and a few by hand), objects as the driver
// serialises them, and the exact pixels of the band.
#include <windows.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "band_renderer.h"
#include "display_list.h"

namespace {

using vnx2::render::BandRenderer;
using Bytes = std::vector<BYTE>;
using Picture = std::vector<std::string>;  // '#' black, '.' white

// Lets a unique_ptr release a list through its Common member, so the list is freed even when an
// ASSERT leaves the test early.
struct ListDeleter {
    void operator()(BandDisplayList* l) const { FreeDisplayObject(&l->Common); }
};
using ListPtr = std::unique_ptr<BandDisplayList, ListDeleter>;

// A band raster as the driver allocates it.
class Band {
public:
    // The vector zeroes its bytes, so a new band is all white. bm_ points into bits_, which is not
    // resized afterwards, so the pointer holds for the life of the Band; a copied Band would still
    // point at the first one's bytes.
    Band(int width, int height) : bits_(BandRowBytes(width) * height)
    {
        bm_.Bitmap = {0, width, height, static_cast<LONG>(BandRowBytes(width)), 1, 1, bits_.data()};
        bm_.SizeBytes = static_cast<WORD>(bits_.size());
    }
    BandBitmap* get() { return &bm_; }
    // Without an argument all rows are read; a smaller count gives only the top ones. The high bit
    // of a byte is its leftmost pixel, so x 10 is byte 1 shifted right by 5.
    Picture picture(int rows = -1) const
    {
        Picture p;
        int n = rows < 0 ? bm_.Bitmap.bmHeight : rows;
        for (int y = 0; y < n; ++y) {
            std::string row;
            for (int x = 0; x < bm_.Bitmap.bmWidth; ++x)
                row += (bits_[y * bm_.Bitmap.bmWidthBytes + x / 8] >> (7 - x % 8)) & 1 ? '#' : '.';
            p.push_back(row);
        }
        return p;
    }

private:
    std::vector<BYTE> bits_;
    BandBitmap bm_{};
};

// The band's first sheet row is band times bandHeight: band 2 of height 4 covers rows 8 to 11. The
// default of 1000 sheet rows keeps the end of the sheet far below the bands used here; a test that
// wants the sheet to end inside its band passes a smaller number.
ListPtr NewList(WORD band, WORD bandHeight, WORD sheetRows = 1000, DWORD width = 16)
{
    BandListSetup s{};
    s.Heap = GetProcessHeap();
    s.BandIndex = band;
    s.BandHeight = bandHeight;
    s.SheetRows = sheetRows;
    s.BandWidth = width;
    ListPtr list(NewBandDisplayList(&s));
    EXPECT_TRUE(list);
    return list;
}

// Serialises a driver object and writes it to the renderer.
UINT Write(BandRenderer& r, DisplayObject* object)
{
    RenderWriteBlock block{};
    UINT size = SerialiseObject(object, &block);
    EXPECT_NE(size, 0u);
    // The number of entries comes from the object itself, so one helper serves patterns, bitmaps
    // and lists. A result of 0 means the renderer took the block.
    return r.write(block.Entry, object->PieceCount);
}

// A pattern record whose pixel (x, y) is black when f(x, y).
std::vector<BYTE> PatternRecord(const std::function<bool(int, int)>& f)
{
    // Six leading bytes, left zero here, and 32 rows of 4 bytes make 134. Pixel (9, 2) lands in
    // byte 6 + 8 + 1 = 15 under mask 0x40.
    std::vector<BYTE> rec(134, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (f(x, y)) rec[6 + y * 4 + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    return rec;
}

// The driver's object is freed right after the write although the pattern is not used until
// execute, so the renderer has to hold bits of its own by then.
void WritePattern(BandRenderer& r, WORD id, const std::function<bool(int, int)>& f)
{
    std::vector<BYTE> rec = PatternRecord(f);
    PatternObject* p = NewPatternObject(GetProcessHeap(), 1, id, rec.data());
    EXPECT_EQ(Write(r, &p->Common), 0u);
    FreeDisplayObject(&p->Common);
}

// A bitmap object from rows of '#' and '.', starting at `startBit`.
void WriteBitmap(BandRenderer& r, WORD id, BYTE startBit, const Picture& rows)
{
    // The first string sets the width, so rows must not be empty and its strings must all have the
    // same length.
    WORD width = static_cast<WORD>(rows[0].size());
    BitmapObject* b = NewBitmapObject(GetProcessHeap(), startBit, width, static_cast<WORD>(rows.size()), 0, 1, id,
                                      TRUE, nullptr);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') {
                // "#..#" with start bit 3 sets bits 3 and 6, which makes the row's first byte
                // 0x12. The bits are ORed in, so Data has to start out zero.
                size_t bit = startBit + x;
                b->Data[y * b->BytesPerRow + bit / 8] |= static_cast<BYTE>(0x80 >> (bit % 8));
            }
    EXPECT_EQ(Write(r, &b->Common), 0u);
    FreeDisplayObject(&b->Common);
}

// Writes the list, draws it into a new white band and returns the pixels. Patterns and bitmaps
// have to be in the renderer before this call, and again before the next one, because execution
// empties the renderer. With area set the caller judges the result; without it anything but
// RENDER_DRAWN fails the test.
Picture Render(BandRenderer& r, BandDisplayList* list, int width, int height, RenderOutputArea* area = nullptr)
{
    EXPECT_EQ(Write(r, &list->Common), 0u);
    Band band(width, height);
    RenderOutputArea out = r.execute(band.get());
    if (area) *area = out;
    else EXPECT_EQ(out.Result, RENDER_DRAWN);
    return band.picture();
}


// expected counts rows from the top of the band while draw uses sheet rows, so the two agree only
// for band 0. draw also gets the renderer, so that a case can write the objects its commands name
// before the list itself is written.
struct DrawCase {
    const char* name;
    WORD band;  // of 4 rows
    std::function<void(BandRenderer&, BandDisplayList*)> draw;
    Picture expected;  // 16 x 4
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the bytes of the struct.
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class StandInDraws : public testing::TestWithParam<DrawCase> {};

TEST_P(StandInDraws, ExactPixels)
{
    const DrawCase& c = GetParam();
    BandRenderer r;
    ListPtr list = NewList(c.band, 4);
    c.draw(r, list.get());
    EXPECT_EQ(Render(r, list.get(), 16, 4), c.expected);
}

// The lambda at the end makes each case's name part of a test name, so the names have to be unique
// and consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    RenderEngine, StandInDraws,
    testing::Values(
        DrawCase{"ARectangleCoversHeightRowsAndWidthPixels", 0,
                 [](BandRenderer&, BandDisplayList* l) {
                     // 0xF0 copies the pattern whatever the source and destination are, and 0x8140
                     // is solid black, so the shape alone decides the picture.
                     SetRopAndPattern(l, 0xF0, 0x8140);
                     // The arguments are top, left, bottom and right, with bottom and right
                     // excluded: rows 1 and 2, x 2 to 5.
                     EmitRect(l, 1, 2, 3, 6);
                 },
                 {"................", "..####..........", "..####..........", "................"}},
        DrawCase{"ASpanLeavesItsRightEndAndStepsDown", 0,
                 [](BandRenderer&, BandDisplayList* l) {
                     SetRopAndPattern(l, 0xF0, 0x8140);
                     // The row comes first, then left and right, with the right end excluded: x 3
                     // to 6.
                     EmitSpan(l, 0, 3, 7);
                     EmitSpan(l, 1, 3, 7);  // coded as a bare Span on the next row
                     EmitSpan(l, 3, 9, 9);  // empty
                 },
                 {"...####.........", "...####.........", "................", "................"}},
        DrawCase{"ALineDrawsBothEndsWithRunSlices", 0,
                 [](BandRenderer&, BandDisplayList* l) {
                     SetRopAndPattern(l, 0xF0, 0x8140);
                     // Lines take x before y, unlike spans and rectangles, and include both ends.
                     // The 11 columns from 0 to 10 fall on four rows as runs of 2, 4, 3 and 2
                     // pixels.
                     EmitLine(l, 0, 0, 10, 3);
                 },
                 {"##..............", "..####..........", "......###.......", ".........##....."}},
        DrawCase{"AnUpwardLineMirrorsTheDownwardOne", 0,
                 [](BandRenderer&, BandDisplayList* l) {
                     SetRopAndPattern(l, 0xF0, 0x8140);
                     // Both lines pass exactly halfway between two rows at their second and fourth
                     // columns, and each tie goes to the lower row. That makes them mirror images,
                     // with runs of 1, 2 and 2 from the top.
                     EmitLine(l, 0, 2, 4, 0);   // its left end is its lower end
                     EmitLine(l, 6, 0, 10, 2);  // the same line drawn downward
                 },
                 {"....#.#.........", "..##...##.......", "##.......##.....", "................"}},
        DrawCase{"AVerticalLineAndASinglePoint", 0,
                 [](BandRenderer&, BandDisplayList* l) {
                     SetRopAndPattern(l, 0xF0, 0x8140);
                     EmitLine(l, 1, 0, 1, 3);
                     // Equal ends make a span empty, but a line includes both ends and so draws
                     // one pixel here.
                     EmitLine(l, 5, 2, 5, 2);
                 },
                 {".#..............", ".#..............", ".#...#..........", ".#.............."}},
        DrawCase{"ASliceDrawsTheStepperRuns", 0,
                 [](BandRenderer&, BandDisplayList* l) {
                     SetRopAndPattern(l, 0xF0, 0x8140);
                     // The zeroed start is (0, 0). An error term of 0 lengthens a full run from
                     // WholeStep 3 to 4 pixels and then adds AdjustDown, giving -4; a negative one
                     // leaves the next run at 3. With the initial and final runs this gives 2, 4,
                     // 3 and 2, the same pixels as the line from (0, 0) to (10, 3).
                     LineStepperState s{};
                     s.Directions = 0x96;  // run (1, 0), extra (0, 1)
                     s.ErrorTerm = 0;
                     s.AdjustDown = -4;
                     s.AdjustUp = 2;
                     s.InitialRun = 2;
                     s.FinalRun = 2;
                     s.FullRuns = 2;
                     s.WholeStep = 3;
                     EmitSlice(l, &s);
                 },
                 {"##..............", "..####..........", "......###.......", ".........##....."}},
        DrawCase{"CoordinatesAreSheetRowsOfTheBand", 2,  // rows 8 to 11
                 [](BandRenderer&, BandDisplayList* l) {
                     SetRopAndPattern(l, 0xF0, 0x8140);
                     EmitRect(l, 6, 0, 9, 2);     // only rows 8 and up reach the band
                     EmitSpan(l, 11, 14, 20);     // cut at the right edge
                     // Six pixels from x -3 to 2 lose the three left of the band.
                     EmitLine(l, -3, 10, 2, 10);  // cut at the left edge
                 },
                 {"##..............", "................", "###.............", "..............##"}},
        DrawCase{"PatternsRepeatFromTheSheetOrigin", 1,  // rows 4 to 7
                 [](BandRenderer& r, BandDisplayList* l) {
                     // Sheet row 4 takes pattern row 4, so the band's top row is black at x 4. A
                     // pattern started afresh at the top of each band would put that pixel at x 0.
                     WritePattern(r, 9, [](int x, int y) { return x == y % 32; });
                     SetRopAndPattern(l, 0xF0, 9);
                     EmitRect(l, 4, 0, 8, 16);
                 },
                 {"....#...........", ".....#..........", "......#.........", ".......#........"}},
        DrawCase{"DrawingABitmapObjectKeepsTheFillPattern", 0,
                 [](BandRenderer& r, BandDisplayList* l) {
                     WritePattern(r, 9, [](int x, int) { return x % 2 == 0; });
                     WriteBitmap(r, 10, 3, {"#..#", "####"});
                     SetRopAndPattern(l, 0xF0, 9);
                     EmitRect(l, 0, 0, 1, 8);
                     SetRopAndPattern(l, 0xCC, 9);
                     EmitDrawObject(l, 4, 1, 10);  // drawn from x 4 + start bit 3
                     SetRopAndPattern(l, 0xF0, 9);  // only the ROP is coded: 9 is still the pattern
                     // This row shows the stripes of pattern 9 again; a renderer that let object
                     // 10 take the pattern's place would fill it differently.
                     EmitRect(l, 3, 0, 4, 8);
                 },
                 {"#.#.#.#.........", ".......#..#.....", ".......####.....", "#.#.#.#........."}},
        DrawCase{"CopyingABitmapWritesItsWhiteToo", 0,
                 [](BandRenderer& r, BandDisplayList* l) {
                     WriteBitmap(r, 10, 0, {"#.#.", "...."});
                     SetRopAndPattern(l, 0xF0, 0x8140);
                     EmitRect(l, 0, 0, 2, 16);
                     // 0xCC copies the source, so the bitmap's white wipes out the black below it:
                     // its empty second row leaves a gap of four pixels at x 2 to 5. The 0x88 copy
                     // at x 8 leaves the black as it was.
                     SetRopAndPattern(l, 0xCC, 0x8140);
                     EmitDrawObject(l, 2, 0, 10);
                     SetRopAndPattern(l, 0x88, 0x8140);  // ink only
                     EmitDrawObject(l, 8, 0, 10);
                 },
                 {"###.#.##########", "##....##########", "................", "................"}},
        DrawCase{"InlineBitmapRowsComeFromTheDataStream", 0,
                 [](BandRenderer&, BandDisplayList* l) {
                     SetRopAndPattern(l, 0xCC, 0x8140);
                     EmitInlineBitmap(l, 2, 2, 6, 0, 1);  // bits 2..7 of each row, at x 2
                     const BYTE rows[8] = {0xFF, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00};
                     // The count is in 32-bit words, one for each row here. 0xFF blackens x 2 to
                     // 7, its first two bits being skipped; 0x24 has bits 2 and 5 set and blackens
                     // x 2 and 5.
                     AppendData(l, rows, 2);
                 },
                 {"................", "..######........", "..#..#..........", "................"}},
        DrawCase{"BitColumnsRunUpwardAndStepLeft", 0,
                 [](BandRenderer&, BandDisplayList* l) {
                     SetRopAndPattern(l, 0xCC, 0x8140);
                     const BYTE bits[] = {0xB0};  // 1 0 1 1 from bit 0
                     // Four bits from bit 0, at x 5 and row 3. The first bit is the bottom pixel,
                     // so the 0 in 1 0 1 1 leaves row 2 white.
                     EmitBitColumn(l, 0, 4, 5, 3, bits);
                     const BYTE more[] = {0x30};  // from bit 2: 1 1
                     // Written by hand because this column gives no position of its own: only its
                     // start bit 2 here and its count 2 among the operands. It begins at row 3
                     // again, one pixel further left at x 4.
                     const BYTE command[] = {OP_BIT_COLUMN, 2};
                     AppendOpcodeBytes(l, command, 2);
                     AppendOperand(l, 2);
                     AppendOpcodeBytes(l, more, 1);
                 },
                 {".....#..........", ".....#..........", "....#...........", "....##.........."}},
        DrawCase{"NoPatternDrawsNothingThatNeedsOne", 0,
                 [](BandRenderer&, BandDisplayList* l) {
                     SetRopAndPattern(l, 0xF0, 0x81FF);
                     EmitRect(l, 0, 0, 2, 16);
                     SetRopAndPattern(l, 0xF0, 0x8005);  // a raw hatch id is no pattern either
                     EmitRect(l, 0, 0, 2, 16);
                     SetRopAndPattern(l, 0x55, 0x81FF);  // inverting needs none
                     EmitRect(l, 2, 0, 3, 4);
                 },
                 {"................", "................", "####............", "................"}},
        DrawCase{"ASolidObjectIsAOneColourPattern", 0,
                 [](BandRenderer& r, BandDisplayList* l) {
                     // Bytes 0 to 3 hold the object number 12 and bytes 4 and 5 the type 1, high
                     // byte first. The object is this one piece, with no pixel rows after it.
                     BYTE header[8] = {0, 0, 0, 12, 0, 1, 0, 1};
                     RenderWriteEntry e{0, 8, header};
                     EXPECT_EQ(r.write(&e, 1), 0u);
                     SetRopAndPattern(l, 0xF0, 12);
                     EmitRect(l, 0, 0, 1, 3);
                 },
                 {"###.............", "................", "................", "................"}},
        DrawCase{"AnObjectNumberThatNamesNothingDrawsNothing", 0,
                 [](BandRenderer&, BandDisplayList* l) {
                     SetRopAndPattern(l, 0xCC, 0x8140);
                     // No object 44 was written. The command is passed over without an error:
                     // Render still expects RENDER_DRAWN, and the pixel on row 3 shows that the
                     // commands after it ran.
                     EmitDrawObject(l, 0, 0, 44);
                     SetRopAndPattern(l, 0xF0, 0x8140);  // still black
                     EmitRect(l, 3, 0, 4, 1);
                 },
                 {"................", "................", "................", "#..............."}}),
    [](const testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// ROP3 codes act on colours (1 = white) although the band stores 1 = black.
TEST(RenderEngine, RopCodesFollowWindowsColours)
{
    struct Case {
        BYTE rop;
        WORD pattern;
        const char* row;  // over a row whose left half is black
    };
    // A code is a table of eight results, read at bit pattern * 4 + source * 2 + destination.
    // Fills have white as their source, so only bits 2, 3, 6 and 7 count. For 0x5A with a white
    // pattern, a white destination reads bit 7, which is 0 for black, and a black one reads bit 6,
    // which is 1 for white.
    const Case cases[] = {
        {0xF0, 0x8100, "........"},  // PATCOPY white
        {0xF0, 0x8140, "########"},  // PATCOPY black
        {0x5A, 0x8100, "....####"},  // PATINVERT: a white pattern inverts
        {0x5A, 0x8140, "####...."},  // and a black one keeps
        {0x55, 0x81FF, "....####"},  // DSTINVERT
        {0x00, 0x8100, "########"},  // BLACKNESS
        {0xFF, 0x8140, "........"},  // WHITENESS
        {0xA0, 0x8140, "########"},  // pattern AND destination: black wins
        {0xA0, 0x8100, "####...."},
        {0xFA, 0x8140, "####...."},  // pattern OR destination: white wins
        {0xFA, 0x8100, "........"},
        {0x88, 0x8140, "####...."},  // source AND destination: white paper changes nothing
        {0xAA, 0x8140, "####...."},  // destination
    };
    for (const Case& c : cases) {
        BandRenderer r;
        ListPtr list = NewList(0, 1, 1000, 8);
        SetRopAndPattern(list.get(), 0xF0, 0x8140);
        // Blackens x 0 to 3, so that each code meets a black and a white destination in the same
        // row.
        EmitRect(list.get(), 0, 0, 1, 4);
        SetRopAndPattern(list.get(), c.rop, c.pattern);
        EmitRect(list.get(), 0, 0, 1, 8);
        EXPECT_EQ(Render(r, list.get(), 8, 1), Picture{c.row}) << "ROP " << std::hex << int(c.rop);
    }
}

// A line cut into two bands as the driver's stepper cuts it draws the same
// pixels as the whole line in one band.
TEST(RenderEngine, ALineCutIntoSlicesMatchesTheWholeLine)
{
    BandRenderer r;
    ListPtr whole = NewList(0, 4);
    SetRopAndPattern(whole.get(), 0xF0, 0x8140);
    EmitLine(whole.get(), 0, 0, 10, 3);
    Picture expected = Render(r, whole.get(), 16, 4);

    // Rows 0-1: the initial run and one full run; rows 2-3: the rest, starting
    // between two runs with the error term reached there.
    LineStepperState top{};
    // FinalRun stays 0, so this slice ends after runs of 2 and 4 pixels, at x 5 on row 1.
    top.Directions = 0x96;
    top.AdjustDown = -4;
    top.AdjustUp = 2;
    top.InitialRun = 2;
    top.FullRuns = 1;
    top.WholeStep = 3;
    LineStepperState bottom = top;
    bottom.StartX = 6;
    bottom.StartY = 2;
    // The full run in the top slice started from 0 and added AdjustDown, which leaves -4. With 0
    // here the run on row 2 would be 4 pixels long instead of 3.
    bottom.ErrorTerm = -4;
    // An initial run of 0 draws nothing and does not step down, so the full run starts right at
    // (6, 2) and the final run at (9, 3).
    bottom.InitialRun = 0;
    bottom.FullRuns = 1;
    bottom.FinalRun = 2;

    Picture cut;
    for (const LineStepperState& s : {top, bottom}) {
        // Start rows 0 and 2 become bands 0 and 1 of two rows each. One renderer can serve both
        // because each execution drops its list.
        ListPtr list = NewList(s.StartY / 2, 2);
        SetRopAndPattern(list.get(), 0xF0, 0x8140);
        EmitSlice(list.get(), &s);
        for (const std::string& row : Render(r, list.get(), 16, 2)) cut.push_back(row);
    }
    EXPECT_EQ(cut, expected);
}

// The band's earlier raster comes back as a type-3 object with the band's
// number, its State byte where bitmaps carry 0xFF, and is drawn first.
TEST(RenderEngine, TheEarlierRasterIsDrawnBackUnderTheNewList)
{
    BandRenderer r;
    Band earlier(16, 2);
    {
        ListPtr list = NewList(3, 2);
        SetRopAndPattern(list.get(), 0xF0, 0x8140);
        // Band 3 of two rows starts at sheet row 6, so this blackens x 0 to 4 of its top row.
        EmitRect(list.get(), 6, 0, 7, 5);
        Write(r, &list->Common);
        ASSERT_EQ(r.execute(earlier.get()).Result, RENDER_DRAWN);
    }
    BYTE header[12];
    PutBigEndian32(header, 3);
    PutBigEndian16(header + 4, 3);
    header[6] = 0;  // State
    header[7] = 0;
    PutBigEndian16(header + 8, 2);
    PutBigEndian16(header + 10, 16);
    // The second piece is the whole raster as drawn, padding at the row ends included, so its
    // length is SizeBytes.
    RenderWriteEntry raster[2] = {{0, 12, header},
                                  {0, earlier.get()->SizeBytes, static_cast<BYTE*>(earlier.get()->Bitmap.bmBits)}};
    ASSERT_EQ(r.write(raster, 2), 0u);
    ListPtr next = NewList(3, 2);
    SetRopAndPattern(next.get(), 0xCC, 0x8140);
    EmitDrawObject(next.get(), 0, 6, 3);
    // With a white pattern 0x5A inverts. x 3 and 4 of the top row turn white only because the
    // earlier raster is already there; over an empty band x 3 to 7 would all turn black.
    SetRopAndPattern(next.get(), 0x5A, 0x8100);
    EmitRect(next.get(), 6, 3, 8, 8);
    EXPECT_EQ(Render(r, next.get(), 16, 2), (Picture{"###..###........", "...#####........"}));
}

// The rectangle asks for rows 0 to 3 and the raster has all four, so only the list's own end at
// row 2 keeps the last row white.
TEST(RenderEngine, RowsPastTheListsLastRowAreLeftAlone)
{
    BandRenderer r;
    ListPtr list = NewList(0, 4, 3);  // the sheet ends after row 2
    SetRopAndPattern(list.get(), 0xF0, 0x8140);
    EmitRect(list.get(), 0, 0, 4, 2);
    EXPECT_EQ(Render(r, list.get(), 4, 4), (Picture{"##..", "##..", "##..", "...."}));
}

// The second execution must report RENDER_NO_LIST rather than draw the old list again, so each
// band needs its objects and its list written anew. object_count leaves the list out: it is 1 with
// one pattern and a list held.
TEST(RenderEngine, ObjectsAndTheListAreDroppedAfterExecution)
{
    BandRenderer r;
    WritePattern(r, 9, [](int, int) { return true; });
    ListPtr list = NewList(0, 1);
    EXPECT_EQ(Write(r, &list->Common), 0u);
    EXPECT_EQ(r.object_count(), 1u);
    EXPECT_TRUE(r.has_list());
    Band band(16, 1);
    EXPECT_EQ(r.execute(band.get()).Result, RENDER_DRAWN);
    EXPECT_EQ(r.object_count(), 0u);
    EXPECT_FALSE(r.has_list());
    EXPECT_EQ(r.execute(band.get()).Result, RENDER_NO_LIST);
}

// uiHREWrite refuses blocks that do not match their headers and keeps nothing.
TEST(RenderEngine, WritesThatDoNotMatchTheirHeaderAreRefused)
{
    BYTE pattern[128] = {};
    BYTE rows[16] = {};
    struct Case {
        const char* name;
        Bytes header;
        std::vector<UINT> lengths;  // of the further pieces
        bool nullPiece;
        UINT expected;
    };
    // Bytes 0 to 3 are the object number and 4 and 5 the type. The short bitmap has 3 rows of 8
    // pixels, each padded to 4 bytes, so it needs 12 bytes and gets 8. The first list's last three
    // words announce 1 data word, no operands and 2 opcode bytes, but only 1 opcode byte comes.
    // The second list runs from row 5 to row 3.
    const std::vector<Case> cases = {
        {"a pattern piece of 127 bytes", {0, 0, 0, 9, 0, 2}, {127}, false, RENDER_BAD_BLOCK},
        {"a pattern without its piece", {0, 0, 0, 9, 0, 2}, {}, false, RENDER_BAD_BLOCK},
        {"a pattern header of 8 bytes", {0, 0, 0, 9, 0, 2, 0, 0}, {128}, false, RENDER_BAD_BLOCK},
        {"a bitmap with rows short", {0, 0, 0, 9, 0, 3, 0xFF, 0, 0, 3, 0, 8}, {8}, false, RENDER_BAD_BLOCK},
        {"a list whose counts do not match", {0, 0, 0, 9, 0, 4, 0, 0, 0, 3, 0, 1, 0, 0, 0, 2}, {4, 0, 1}, false,
         RENDER_BAD_BLOCK},
        {"a list ending above its start", {0, 0, 0, 9, 0, 4, 0, 5, 0, 3, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, false,
         RENDER_BAD_BLOCK},
        {"a piece without bytes", {0, 0, 0, 9, 0, 2}, {128}, true, RENDER_BAD_BLOCK},
        {"an empty object", {0, 0, 0, 9, 0, 0}, {}, false, RENDER_BAD_TYPE},
        {"an unknown type", {0, 0, 0, 9, 0, 7}, {}, false, RENDER_BAD_TYPE},
        {"a short header", {0, 0, 0, 9}, {}, false, RENDER_BAD_BLOCK},
    };
    for (const Case& c : cases) {
        BandRenderer r;
        std::vector<RenderWriteEntry> entries = {{0, static_cast<WORD>(c.header.size()), c.header.data()}};
        // Each piece that is not null points at a buffer at least as long as it claims: lengths of
        // 127 and 128 use pattern, those up to 16, empty ones included, use rows.
        for (UINT length : c.lengths)
            entries.push_back({0, static_cast<WORD>(length), c.nullPiece ? nullptr : (length > 16 ? pattern : rows)});
        EXPECT_EQ(r.write(entries.data(), static_cast<UINT>(entries.size())), c.expected) << c.name;
        EXPECT_EQ(r.object_count(), 0u) << c.name;
        EXPECT_FALSE(r.has_list()) << c.name;
    }
    BandRenderer r;
    EXPECT_EQ(r.write(nullptr, 2), RENDER_BAD_BLOCK);
    RenderWriteEntry one{0, 6, pattern};
    EXPECT_EQ(r.write(&one, 0), RENDER_BAD_BLOCK);
}

TEST(RenderEngine, ABandRasterMustBeOneBitWithWholeRows)
{
    struct Case {
        const char* name;
        std::function<void(BandBitmap&)> damage;
    };
    // Each entry spoils one field of a good raster, so a refusal has a single cause. Two bytes
    // would hold 16 pixels, but band rows fill whole 32-bit words and so need 4.
    const Case cases[] = {
        {"no bits", [](BandBitmap& b) { b.Bitmap.bmBits = nullptr; }},
        {"eight bits a pixel", [](BandBitmap& b) { b.Bitmap.bmBitsPixel = 8; }},
        {"rows too short", [](BandBitmap& b) { b.Bitmap.bmWidthBytes = 2; }},
        {"no width", [](BandBitmap& b) { b.Bitmap.bmWidth = 0; }},
        {"negative height", [](BandBitmap& b) { b.Bitmap.bmHeight = -4; }},
    };
    for (const Case& c : cases) {
        BandRenderer r;
        ListPtr list = NewList(0, 4);
        // With a list in place the answer cannot be RENDER_NO_LIST.
        Write(r, &list->Common);
        Band band(16, 4);
        c.damage(*band.get());
        EXPECT_EQ(r.execute(band.get()).Result, RENDER_BAD_BITMAP) << c.name;
    }
    BandRenderer r;
    // This renderer has no list either, yet the answer names the bitmap, so the bitmap is checked
    // first.
    EXPECT_EQ(r.execute(nullptr).Result, RENDER_BAD_BITMAP);
}

// A list that runs out of bytes, operands or data, or holds an unknown
// opcode, stops there and keeps what it drew.
TEST(RenderEngine, BadListsStopAtTheFirstWrongCommand)
{
    struct Case {
        const char* name;
        Bytes opcodes;
        Bytes operands;
        Bytes data;
        DWORD commands;
        DWORD stop;
    };
    // Each begins with a black span over row 0, x 0..3.
    const Bytes span = {0x15, 0xF0, 0x00, 0x02, 0x04, 0x30};
    // Three 16-bit numbers, high byte first: 0, 0 and 4.
    const Bytes spanOperands = {0x00, 0x00, 0x00, 0x00, 0x00, 0x04};
    auto with = [&](Bytes more) {
        Bytes b = span;
        b.insert(b.end(), more.begin(), more.end());
        return b;
    };
    auto operandsWith = [&](Bytes more) {
        Bytes b = spanOperands;
        b.insert(b.end(), more.begin(), more.end());
        return b;
    };
    // The shared span takes six opcode bytes, so each case stops at offset 6: where the failing
    // command begins, not where its bytes or operands gave out. The inline bitmap needs 2 rows of
    // 4 bytes and has 4 bytes in all. The column takes 16 bits from bit 7 on, which needs 3 bytes,
    // and none follow.
    const std::vector<Case> cases = {
        {"an unknown opcode", with({0x99, 0x14}), spanOperands, {}, 5, 6},
        {"a command cut by the end of the stream", with({0x40, 0x02}), spanOperands, {}, 5, 6},
        {"no EndList", with({}), spanOperands, {}, 5, 6},
        {"operands run out", with({0x41, 0x14}), spanOperands, {}, 5, 6},
        {"inline rows run out", with({0x50, 0x00, 0x00, 0x14}), operandsWith({0x00, 0x02, 0x00, 0x08}), {1, 2, 3, 4},
         5, 6},
        {"column bits run out", with({0x52, 0x07}), operandsWith({0x00, 0x10}), {}, 5, 6},
        {"a slice without its operands", with({0x24, 0x96, 0x02, 0x14}), operandsWith({0x00, 0x00}), {}, 5, 6},
    };
    for (const Case& c : cases) {
        BandRenderer r;
        BYTE header[16] = {0, 0, 0, 1, 0, 4, 0, 0, 0, 3};
        // The counts come from the real sizes, so write accepts the block and the fault shows only
        // in execute. Data is counted in units of 4 bytes, operands in units of 2 and opcodes in
        // single bytes.
        PutBigEndian16(header + 10, static_cast<WORD>(c.data.size() / 4));
        PutBigEndian16(header + 12, static_cast<WORD>(c.operands.size() / 2));
        PutBigEndian16(header + 14, static_cast<WORD>(c.opcodes.size()));
        RenderWriteEntry e[4] = {{0, 16, header},
                                 {0, static_cast<WORD>(c.data.size()), c.data.data()},
                                 {0, static_cast<WORD>(c.operands.size()), c.operands.data()},
                                 {0, static_cast<WORD>(c.opcodes.size()), c.opcodes.data()}};
        ASSERT_EQ(r.write(e, 4), 0u) << c.name;
        Band band(16, 4);
        RenderOutputArea out = r.execute(band.get());
        EXPECT_EQ(out.Result, RENDER_BAD_DATA) << c.name;
        EXPECT_EQ(out.Commands, c.commands) << c.name;
        EXPECT_EQ(out.StopOffset, c.stop) << c.name;
        // Only the top row is compared: it proves that the span drawn before the stop is kept.
        EXPECT_EQ(band.picture(1), Picture{"####............"}) << c.name;
    }
}

}  // namespace

// Every ROP, pattern and alignment on whole bytes must give what the
// engine's pixel rule gives: each pixel of the band, white paper as the
// source of fills, ~rop(~P, ~S, ~D) on band bits. Random commands over a
// band that already holds ink, against a model drawn pixel by pixel.
class PixelModel {
public:
    // firstRow is the sheet row of the band's top row. Each pixel has an int of its own, so the
    // model shares none of the byte and mask work it checks.
    PixelModel(int width, int height, int firstRow) : w_(width), h_(height), first_(firstRow), bits_(width * height) {}
    // Gives the model the same starting ink as the raster. Padding bits beyond the width are left
    // out.
    void set_all(const std::vector<BYTE>& band, int stride)
    {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) bits_[y * w_ + x] = (band[y * stride + x / 8] >> (7 - x % 8)) & 1;
    }
    // Pattern pixel of sheet point (x, y): 1 black.
    std::function<int(int, int)> pattern;
    // Takes sheet rows and drops points outside the band, so callers can pass whole shapes uncut.
    // pattern has to be set first, since calling an empty std::function throws.
    void paint(int x, int sheetY, int source, BYTE rop)
    {
        int y = sheetY - first_;
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        // The band stores 1 for black while a ROP counts 1 as white, so each input and the result
        // are flipped. With 0x88, black pattern, black source and a white pixel give p 0, s 0, d
        // 1; bit 1 of the code is 0, and the pixel is stored as 1, black.
        int p = 1 - pattern(x & 31, sheetY & 31), s = 1 - source, d = 1 - bits_[y * w_ + x];
        bits_[y * w_ + x] = 1 - ((rop >> (p * 4 + s * 2 + d)) & 1);
    }
    int at(int x, int y) const { return bits_[y * w_ + x]; }

private:
    int w_, h_, first_;
    std::vector<int> bits_;
};

TEST(RenderEngine, RandomCommandsMatchThePixelRule)
{
    // The fixed seed repeats the same rounds on each run. The distribution's mapping is left to
    // the standard library, so another library may give other rounds.
    std::mt19937 rng(20261219);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    constexpr WORD kPattern = 7, kBitmap = 9;
    for (int round = 0; round < 60; ++round) {
        const int width = pick(8, 300), height = pick(1, 12);
        const WORD bandIndex = static_cast<WORD>(pick(0, 5));
        // Reaches 5 * 12 = 60, past the pattern's 32 rows, so the vertical repeat is tested too.
        const int firstRow = bandIndex * height;
        BandRenderer r;
        std::vector<BYTE> pat(32 * 4);
        for (BYTE& b : pat) b = static_cast<BYTE>(pick(0, 255));
        WritePattern(r, kPattern, [&](int x, int y) { return (pat[y * 4 + x / 8] >> (7 - x % 8)) & 1; });
        const BYTE bmStart = static_cast<BYTE>(pick(0, 7));
        Picture bmRows(static_cast<size_t>(pick(1, 20)), std::string(static_cast<size_t>(pick(1, 90)), '.'));
        for (auto& row : bmRows)
            for (char& c : row) c = pick(0, 1) ? '#' : '.';
        WriteBitmap(r, kBitmap, bmStart, bmRows);

        ListPtr list = NewList(bandIndex, static_cast<WORD>(height), 1000, static_cast<DWORD>(width));
        PixelModel model(width, height, firstRow);
        const int stride = static_cast<int>(BandRowBytes(width));
        std::vector<BYTE> band(static_cast<size_t>(stride) * height);
        // Random ink from the start lets codes that read the destination meet both colours before
        // anything is drawn.
        for (BYTE& b : band) b = static_cast<BYTE>(pick(0, 255));
        model.set_all(band, stride);

        // Each command goes into the list and the model in the same order, because a code that
        // reads the destination depends on what was drawn before it.
        for (int command = 0; command < 12; ++command) {
            // 0x88 (black text) has a path of its own.
            BYTE rop = pick(0, 3) == 0 ? BYTE{0x88} : static_cast<BYTE>(pick(0, 255));
            WORD id = std::array<WORD, 3>{PATTERN_ID_BLACK, PATTERN_ID_WHITE, kPattern}[pick(0, 2)];
            ASSERT_TRUE(SetRopAndPattern(list.get(), rop, id));
            // id is captured by value because the model keeps this function after the loop's id is
            // gone; pat lives for the whole round and can be held by reference.
            model.pattern = [&, id](int x, int y) {
                if (id == PATTERN_ID_BLACK) return 1;
                if (id == PATTERN_ID_WHITE) return 0;
                return (pat[y * 4 + x / 8] >> (7 - x % 8)) & 1;
            };
            // Starts up to 40 pixels left of the band, 20 right of it, 3 rows above and 2 below,
            // so shapes are cut at each edge or miss the band altogether.
            int x = pick(-40, width + 20), y = firstRow + pick(-3, height + 2);
            switch (pick(0, 4)) {
            case 0: {  // span
                // The right end can lie at or left of x; such a span is empty, and the model's
                // loop then paints nothing.
                int x2 = x + pick(-2, 200);
                ASSERT_TRUE(EmitSpan(list.get(), y, x, x2));
                for (int px = x; px < x2; ++px) model.paint(px, y, 0, rop);
                break;
            }
            case 1: {  // rectangle
                int h = pick(1, height + 3), w = pick(1, 300);
                ASSERT_TRUE(EmitRect(list.get(), y, x, y + h, x + w));
                for (int py = y; py < y + h; ++py)
                    for (int px = x; px < x + w; ++px) model.paint(px, py, 0, rop);
                break;
            }
            case 2: {  // inline bitmap
                BYTE start = static_cast<BYTE>(pick(0, 7));
                int rows = pick(1, height + 2), w = pick(1, 120);
                // A row is padded to whole 32-bit words after the start bit is added: 30 pixels
                // from bit 3 need (3 + 30 + 31) / 32 = 2 words, though 30 alone would fit in one.
                DWORD words = static_cast<DWORD>(rows) * ((start + w + 31) / 32);
                std::vector<BYTE> data(words * 4);
                for (BYTE& b : data) b = static_cast<BYTE>(pick(0, 255));
                ASSERT_TRUE(EmitInlineBitmap(list.get(), start, static_cast<WORD>(rows), static_cast<WORD>(w), x, y));
                // The rows have to follow their own command before another inline bitmap is
                // emitted, since the data stream carries nothing that ties them to it.
                ASSERT_TRUE(AppendData(list.get(), data.data(), words));
                size_t rowBytes = (start + w + 31) / 32 * 4;
                // The bit number i is also the offset from x, so the first pixel lands at x +
                // start, not at x.
                for (int j = 0; j < rows; ++j)
                    for (int i = start; i < start + w; ++i)
                        model.paint(x + i, y + j, (data[j * rowBytes + i / 8] >> (7 - i % 8)) & 1, rop);
                break;
            }
            case 3: {  // bitmap object
                // A list may draw this object several times, so it has to stay in the renderer
                // until the execution ends.
                ASSERT_TRUE(EmitDrawObject(list.get(), x, y, kBitmap));
                for (size_t j = 0; j < bmRows.size(); ++j)
                    for (size_t i = 0; i < bmRows[j].size(); ++i)
                        model.paint(x + bmStart + static_cast<int>(i), y + static_cast<int>(j), bmRows[j][i] == '#',
                                    rop);
                break;
            }
            default: {  // bit column
                BYTE start = static_cast<BYTE>(pick(0, 7));
                int count = pick(1, height + 4);
                // Rounded up to whole bytes with the start bit included: 6 bits from bit 5 take (5
                // + 6 + 7) / 8 = 2 bytes.
                std::vector<BYTE> bits((start + count + 7) / 8);
                for (BYTE& b : bits) b = static_cast<BYTE>(pick(0, 255));
                ASSERT_TRUE(EmitBitColumn(list.get(), start, static_cast<WORD>(count), x, y, bits.data()));
                for (int i = 0; i < count; ++i)
                    model.paint(x, y - i, (bits[(start + i) / 8] >> (7 - (start + i) % 8)) & 1, rop);
                break;
            }
            }
        }
        ASSERT_EQ(Write(r, &list->Common), 0u);
        BandBitmap bm{};
        bm.Bitmap = {0, width, height, stride, 1, 1, band.data()};
        // At most 300 pixels and 12 rows, or 40 * 12 = 480 bytes, which fits the WORD.
        bm.SizeBytes = static_cast<WORD>(band.size());
        ASSERT_EQ(r.execute(&bm).Result, RENDER_DRAWN);
        // Compares the visible pixels only, not the padding. ASSERT ends the test at the first
        // difference, since one wrong pixel can spoil later ones.
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
                ASSERT_EQ((band[py * stride + px / 8] >> (7 - px % 8)) & 1, model.at(px, py))
                    << "round " << round << " pixel " << px << "," << py;
    }
}
