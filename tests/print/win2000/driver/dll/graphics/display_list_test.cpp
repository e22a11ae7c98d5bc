// Display-list objects: the exact bytes the command emitters append, the
// serialised headers (big-endian), the render object records and the
// stream and size limits.
#include <windows.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "display_list.h"

namespace {

using Bytes = std::vector<BYTE>;

// BytePosition counts bytes while Used counts elements, so this copy is right for streams of
// one-byte and of wider elements.
Bytes StreamBytes(const GrowableStream& s) { return Bytes(s.Buffer, s.Buffer + s.BytePosition); }

// Lets unique_ptr free a list through the common object routine. The cast holds only while Common
// is the first member of BandDisplayList. unique_ptr does not call the deleter for a null list.
struct ListDeleter {
    void operator()(BandDisplayList* l) const { FreeDisplayObject(reinterpret_cast<DisplayObject*>(l)); }
};
using ListPtr = std::unique_ptr<BandDisplayList, ListDeleter>;

// By default a list for a sheet of 7015 rows in bands of 104, which makes 68 bands, numbered 0 to
// 67. The slot offsets take effect only with their flags in slotFlags.
BandListSetup ListSetup(WORD band = 0, WORD slotFlags = 0, SHORT slotX = 0, SHORT slotY = 0)
{
    BandListSetup s{};
    s.Heap = GetProcessHeap();
    s.BandIndex = band;
    s.BandHeight = 104;
    s.SheetRows = 7015;
    s.BandWidth = 4736;
    s.PageNumber = 1;
    s.SheetNumber = 1;
    s.SlotFlags = slotFlags;
    s.SlotX = slotX;
    s.SlotY = slotY;
    return s;
}

ListPtr NewList(const BandListSetup& setup)
{
    ListPtr list(NewBandDisplayList(&setup));
    // A failed creation is recorded here but the null pointer is still returned, so a caller that
    // goes on to use the list will crash after the message.
    EXPECT_TRUE(list);
    return list;
}

LineStepperState TenByThreeLine()
{
    // (0, 0) to (10, 3): x-major, run step (1, 0), extra step (0, 1).
    LineStepperState s{};
    // The line has 11 dots on 4 rows. The first and last runs take 2 dots each, which leaves 7 for
    // the 2 full runs: one of WholeStep = 10 / 3 = 3 dots and one of 4. Fields not set here stay
    // zero.
    s.EndX = 10;
    s.EndY = 3;
    s.RunStepX = 1;
    s.ExtraStepY = 1;
    s.ErrorTerm = 0;
    s.AdjustDown = -4;
    s.AdjustUp = 2;
    s.InitialRun = 2;
    s.FinalRun = 2;
    s.FullRuns = 2;
    s.WholeStep = 3;
    s.Directions = 0x96;
    return s;
}

// One emitter case: a new list is made from setup, emit runs on it, and both streams are compared
// whole. An emitter that writes a byte too many therefore fails as surely as one that writes a
// wrong byte.
struct EmitCase {
    const char* name;
    BandListSetup setup;
    std::function<void(BandDisplayList*)> emit;
    // Commands and their byte-sized arguments. A distance from -128 to 127 goes here as a signed
    // byte, and a rectangle side up to 255 as an unsigned one: from 20 to 275 is 255 and fits,
    // from 20 to 276 is 256 and does not.
    Bytes opcodes;
    // Arguments too wide for a byte, as 16-bit words with the high byte first. Positions are
    // written Y before X, though some emitters take X first.
    Bytes operands;
};

// GoogleTest finds this overload by argument lookup and prints the case name in place of the bytes
// of the struct.
void PrintTo(const EmitCase& c, std::ostream* os) { *os << c.name; }

class EmitterBytes : public testing::TestWithParam<EmitCase> {};

// The streams are read without SerialiseObject, so the expected bytes hold no padding and no end
// of list.
TEST_P(EmitterBytes, AppendExactlyTheseBytes)
{
    const EmitCase& c = GetParam();
    ListPtr list = NewList(c.setup);
    c.emit(list.get());
    EXPECT_EQ(StreamBytes(list->Opcodes), c.opcodes);
    EXPECT_EQ(StreamBytes(list->Operands), c.operands);
}

// Two bytes hold the bits of up to 16 rows, enough for the columns of 10 and 16 rows drawn with
// them.
const BYTE kColumnBits[] = {0xAB, 0xCD};

// Each case starts from the registers of a new list: Rop 0x88, pattern 0x8140, fill mode 0 and X,
// Y and X2 at -300. A value equal to its register codes nothing. The first position is out of
// reach of a byte delta, so drawing cases open with 0x00 and 0x02 and absolute operands. The case
// names become test names, which is why they have no spaces.
INSTANTIATE_TEST_SUITE_P(
    DisplayList, EmitterBytes,
    testing::Values(
        EmitCase{"BlackWithCopyOnANewListCodesOnlySetRop", ListSetup(),
                 [](BandDisplayList* l) { SetRopAndPattern(l, 0xCC, 0x8140); }, {0x15, 0xCC}, {}},
        EmitCase{"UnchangedRopAndPatternCodeNothing", ListSetup(),
                 [](BandDisplayList* l) { SetRopAndPattern(l, 0x88, 0x8140); }, {}, {}},
        EmitCase{"ASmallIdAloneCodesSelectId8", ListSetup(), [](BandDisplayList* l) { SetRopAndPattern(l, 0x88, 5); },
                 {0x12, 0x05}, {}},
        EmitCase{"ALargeIdAloneCodesSelectId16", ListSetup(),
                 [](BandDisplayList* l) { SetRopAndPattern(l, 0x88, 0x8100); }, {0x11}, {0x81, 0x00}},
        EmitCase{"BothChangedCodeSetRopPattern", ListSetup(),
                 [](BandDisplayList* l) { SetRopAndPattern(l, 0xF0, 0x0123); }, {0x19, 0xF0}, {0x01, 0x23}},
        EmitCase{"FillModeIsCodedOnlyWhenItChanges", ListSetup(),
                 [](BandDisplayList* l) {
                     // Mode 0 is what a new list already has, so of the three calls only the first
                     // change to 2 is coded.
                     SetFillMode(l, 0);
                     SetFillMode(l, 2);
                     SetFillMode(l, 2);
                 },
                 {0x16, 0x02}, {}},
        EmitCase{"TwoEqualSpansOnConsecutiveRowsCodeSpanTwiceAfterOnePositionSetting", ListSetup(),
                 [](BandDisplayList* l) {
                     // Drawing a span moves the list's Y down one row. After the span on row 10
                     // the register already says 11, and with X and X2 unchanged the second span
                     // is the bare 0x30.
                     EmitSpan(l, 10, 20, 40);
                     EmitSpan(l, 11, 20, 40);
                 },
                 {0x00, 0x02, 0x04, 0x30, 0x30}, {0x00, 0x0A, 0x00, 0x14, 0x00, 0x28}},
        EmitCase{"ASpanMovedByByteDeltasCodesAddYAndSpanBy", ListSetup(),
                 [](BandDisplayList* l) {
                     // After the first span Y is 11, so row 12 is a step of 1. X goes from 20 to
                     // 25, coded 0x05, and X2 from 40 to 38, coded 0xFE for -2.
                     EmitSpan(l, 10, 20, 40);
                     EmitSpan(l, 12, 25, 38);
                 },
                 {0x00, 0x02, 0x04, 0x30, 0x01, 0x01, 0x31, 0x05, 0xFE}, {0x00, 0x0A, 0x00, 0x14, 0x00, 0x28}},
        EmitCase{"ALineEndingWithin127CodesLineBy", ListSetup(),
                 [](BandDisplayList* l) { EmitLine(l, 0, 0, 127, -128); },
                 {0x00, 0x02, 0x22, 0x80, 0x7F}, {0x00, 0x00, 0x00, 0x00}},
        EmitCase{"ALineEnding128AwayInXCodesLineToWithAbsoluteOperands", ListSetup(),
                 [](BandDisplayList* l) { EmitLine(l, 0, 0, 128, 5); },
                 {0x00, 0x02, 0x20}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x80}},
        EmitCase{"ALineFromTheCurrentPositionCodesNoPosition", ListSetup(),
                 [](BandDisplayList* l) {
                     // A line leaves the current position at its end point (5, 5), where the
                     // second one starts. Its deltas are coded Y first: 9 - 5 = 4, then 6 - 5 = 1.
                     EmitLine(l, 0, 0, 5, 5);
                     EmitLine(l, 5, 5, 6, 9);
                 },
                 {0x00, 0x02, 0x22, 0x05, 0x05, 0x22, 0x04, 0x01}, {0x00, 0x00, 0x00, 0x00}},
        EmitCase{"ARectangleBelow256CodesRect8", ListSetup(),
                 [](BandDisplayList* l) { EmitRect(l, 10, 20, 30, 275); },
                 {0x00, 0x02, 0x40, 0x14, 0xFF}, {0x00, 0x0A, 0x00, 0x14}},
        EmitCase{"ARectangle256WideCodesRect16", ListSetup(),
                 [](BandDisplayList* l) { EmitRect(l, 10, 20, 30, 276); },
                 {0x00, 0x02, 0x41}, {0x00, 0x0A, 0x00, 0x14, 0x00, 0x14, 0x01, 0x00}},
        EmitCase{"AnEmptyRectangleCodesNothing", ListSetup(), [](BandDisplayList* l) { EmitRect(l, 10, 20, 10, 30); },
                 {}, {}},
        EmitCase{"ASliceCarriesTheStepperOperandsInOrder", ListSetup(),
                 [](BandDisplayList* l) {
                     // Directions and FullRuns go into the opcode stream as bytes. The words after
                     // the start position are ErrorTerm, AdjustDown (-4 as FF FC), AdjustUp,
                     // InitialRun, FinalRun and WholeStep.
                     LineStepperState s = TenByThreeLine();
                     EmitSlice(l, &s);
                 },
                 {0x00, 0x02, 0x24, 0x96, 0x02},
                 {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFC, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x03}},
        EmitCase{"AnInlineBitmapCodesStartBitRowsAndWidth", ListSetup(),
                 [](BandDisplayList* l) { EmitInlineBitmap(l, 5, 2, 20, 30, 40); },
                 {0x00, 0x02, 0x50, 0x00, 0x05}, {0x00, 0x28, 0x00, 0x1E, 0x00, 0x02, 0x00, 0x14}},
        EmitCase{"ABitColumnCarriesItsBitsAndStepsXLeft", ListSetup(),
                 [](BandDisplayList* l) {
                     // The column is drawn at X 50 and leaves the register at 49 with Y still 60.
                     // The SetYX call proves it: were the registers not updated, it would add
                     // position bytes to the expected ones.
                     EmitBitColumn(l, 3, 10, 50, 60, kColumnBits);
                     SetYX(l, 60, 49);  // where the command left X
                 },
                 {0x00, 0x02, 0x52, 0x03, 0xAB, 0xCD}, {0x00, 0x3C, 0x00, 0x32, 0x00, 0x0A}},
        EmitCase{"SpansTakeTheSlotOffsetsWhenFlagged", ListSetup(0, SLOT_ADD_X | SLOT_ADD_Y, 100, 1000),
                 [](BandDisplayList* l) { EmitSpan(l, 0, 0, 10); },
                 {0x00, 0x02, 0x04, 0x30}, {0x03, 0xE8, 0x00, 0x64, 0x00, 0x6E}},
        EmitCase{"OnlyTheFlaggedSlotOffsetIsAdded", ListSetup(0, SLOT_ADD_X, 100, 1000),
                 [](BandDisplayList* l) { EmitRect(l, 0, 0, 2, 2); },
                 {0x00, 0x02, 0x40, 0x02, 0x02}, {0x00, 0x00, 0x00, 0x64}},
        EmitCase{"DrawingTheBandsOwnRasterFirstIgnoresSlotOffsets", ListSetup(1, SLOT_ADD_X | SLOT_ADD_Y, 100, 1000),
                 [](BandDisplayList* l) { EmitDrawObject(l, 0, 104, 7); },
                 {0x00, 0x02, 0x12, 0x07, 0x51}, {0x00, 0x68, 0x00, 0x00}},
        EmitCase{"DrawingAnObjectAfterOthersWereCountedAddsSlotOffsets",
                 ListSetup(0, SLOT_ADD_X | SLOT_ADD_Y, 100, 1000),
                 [](BandDisplayList* l) {
                     // With an object already counted, the next draw is no longer taken for the
                     // band's own raster, so Y becomes 1000 (03 E8) and X 100 (00 64). The id 300
                     // is too large for a byte and goes to the operands as 01 2C.
                     CountObjectInList(l, 0);
                     EmitDrawObject(l, 0, 0, 300);
                 },
                 {0x00, 0x02, 0x11, 0x51}, {0x03, 0xE8, 0x00, 0x64, 0x01, 0x2C}},
        EmitCase{"DrawingAnObjectKeepsTheCurrentPattern", ListSetup(),
                 [](BandDisplayList* l) {
                     // Drawing selects id 9 in the stream but leaves the CurrentPattern register
                     // alone, so asking for 0x8140 afterwards finds nothing changed and codes
                     // nothing.
                     EmitDrawObject(l, 0, 0, 9);
                     SetRopAndPattern(l, 0x88, 0x8140);
                 },
                 {0x00, 0x02, 0x12, 0x09, 0x51}, {0x00, 0x00, 0x00, 0x00}}),
    [](const testing::TestParamInfo<EmitCase>& info) { return std::string(info.param.name); });

TEST(DisplayList, ANewListStartsWithTheDocumentedRegisters)
{
    ListPtr list = NewList(ListSetup(3));
    EXPECT_EQ(list->CurrentPattern, 0x8140);
    EXPECT_EQ(list->X, -300);
    EXPECT_EQ(list->Y, -300);
    EXPECT_EQ(list->X2, -300);
    EXPECT_EQ(list->Rop, 0x88);
    EXPECT_EQ(list->FillMode, 0);
    // The identifier stays at this value until SetId is called.
    EXPECT_EQ(list->Common.Identifier, 0xFFFFFFFFu);
    EXPECT_EQ(ObjectType(&list->Common), DISPLAY_OBJECT_BAND_LIST);
    // The four pieces are the header and the data, operand and opcode streams, also when a stream
    // is empty.
    EXPECT_EQ(list->Common.PieceCount, 4);
    // Capacity counts elements, not bytes.
    EXPECT_EQ(list->Opcodes.Capacity, 100);
    EXPECT_EQ(list->Data.ElementSize, 4);
    EXPECT_EQ(list->Operands.ElementSize, 2);
    EXPECT_EQ(ObjectSize(&list->Common), 16u);
}

struct RowsCase {
    WORD band;
    WORD bandHeight;
    WORD sheetRows;
    bool made;
    WORD first;
    WORD last;
};

TEST(DisplayList, BandRowsAreHeldToTheSheet)
{
    // Band 67 begins at 67 * 104 = 6968 and would run to row 7071, so it is cut to 7014. Band 68
    // would begin at 7072, past the sheet, and no list is made.
    const RowsCase cases[] = {
        {0, 104, 7015, true, 0, 103},
        {1, 104, 7015, true, 104, 207},
        {67, 104, 7015, true, 6968, 7014},  // the last band is cut at the sheet's last row
        {68, 104, 7015, false, 0, 0},       // no band past the sheet
        {0, 208, 100, true, 0, 99},
    };
    for (const RowsCase& c : cases) {
        BandListSetup s = ListSetup(c.band);
        s.BandHeight = c.bandHeight;
        s.SheetRows = c.sheetRows;
        ListPtr list(NewBandDisplayList(&s));
        ASSERT_EQ(list != nullptr, c.made) << "band " << c.band;
        if (!list) continue;
        EXPECT_EQ(list->FirstRow, c.first) << "band " << c.band;
        EXPECT_EQ(list->LastRow, c.last) << "band " << c.band;
    }
}

TEST(DisplayList, SerialiseEndsTheOpcodeStreamEven)
{
    struct Case {
        int opcodes;  // bytes before Serialise
        Bytes tail;
    };
    // The end byte 0x14 comes last, and a 0x13 goes before it when the total would be odd: 7 bytes
    // become 8 with the end alone, 8 become 10 with both.
    const Case cases[] = {{7, {0x14}}, {8, {0x13, 0x14}}, {0, {0x13, 0x14}}, {1, {0x14}}};
    for (const Case& c : cases) {
        ListPtr list = NewList(ListSetup());
        for (int i = 0; i < c.opcodes; ++i) AppendOpcode(list.get(), 0x30);
        RenderWriteBlock block{};
        UINT size = SerialiseObject(&list->Common, &block);
        Bytes ops = StreamBytes(list->Opcodes);
        ASSERT_EQ(ops.size(), c.opcodes + c.tail.size());
        EXPECT_EQ(Bytes(ops.end() - c.tail.size(), ops.end()), c.tail) << c.opcodes << " opcode bytes";
        EXPECT_EQ(ops.size() % 2, 0u);
        // The data and operand streams are empty here, so the size is the 16-byte header plus the
        // opcodes.
        EXPECT_EQ(size, 16 + ops.size());
        // A second Serialise adds nothing more.
        EXPECT_EQ(SerialiseObject(&list->Common, &block), size);
    }
}

TEST(DisplayList, TheListHeaderIsBigEndian)
{
    BandListSetup s = ListSetup(2);
    // Band 2 begins at row 208 and would end at 311; a sheet of 250 rows makes its last row 249,
    // the 00 F9 in the header.
    s.SheetRows = 250;
    ListPtr list = NewList(s);
    list->Common.Ops->SetId(&list->Common, 0x0001, 0x0002);
    // The width of 300 does not fit a byte, so Y, X, height and width all go to the operands: 4
    // words, 8 bytes.
    EmitRect(list.get(), 208, 0, 210, 300);  // two operand pairs
    const BYTE words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in elements of four bytes, so 2 stands for all eight bytes of the array.
    AppendData(list.get(), words, 2);
    RenderWriteBlock block{};
    UINT size = SerialiseObject(&list->Common, &block);
    // Opcodes: SetY, SetX, Rect16 and EndList.
    const Bytes header = {0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0xD0, 0x00, 0xF9, 0x00, 0x02, 0x00, 0x04, 0x00, 0x04};
    EXPECT_EQ(Bytes(block.Entry[0].Data, block.Entry[0].Data + block.Entry[0].Length), header);
    EXPECT_EQ(block.Entry[1].Length, 8);
    EXPECT_EQ(block.Entry[2].Length, 8);
    EXPECT_EQ(block.Entry[3].Length, 4);
    EXPECT_EQ(size, 16u + 8 + 8 + 4);
    EXPECT_EQ(list->Common.Sent, 1);
}

TEST(DisplayList, ARenderObjectRecordOfAListCarriesBandSizeAndPieces)
{
    BandListSetup s = ListSetup();
    s.BandWidth = 0x1280;
    ListPtr list = NewList(s);
    SetRopAndPattern(list.get(), 0xCC, 0x8140);
    RenderWriteBlock block{};
    DWORD bytes = 0;
    BYTE* record = BuildRenderObjectRecord(&list->Common, &block, &bytes);
    ASSERT_NE(record, nullptr);
    // The object header keeps its big-endian form, while the sizes and lengths the record adds are
    // little-endian. The header has no length word of its own; each stream has one, even when it
    // is empty. The opcodes are the two of the raster operation plus the padding and the end.
    const Bytes expected = {
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x04, 0x00, 0x00, 0x00, 0x67, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04,  // header
        0x80, 0x12, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00,  // width 4736, height 104
        0x04, 0x00,                                      // four pieces with the header
        0x00, 0x00,                                      // data stream
        0x00, 0x00,                                      // operand stream
        0x04, 0x00, 0x15, 0xCC, 0x13, 0x14,              // opcode stream
    };
    EXPECT_EQ(Bytes(record, record + bytes), expected);

    RenderWriteEntry entries[8];
    DWORD width = 0, height = 0;
    ASSERT_EQ(RecordToWriteBlock(record, bytes, entries, 8, &width, &height), 4u);
    EXPECT_EQ(width, 0x1280u);
    EXPECT_EQ(height, 104u);
    EXPECT_EQ(entries[0].Length, 16);
    EXPECT_EQ(entries[3].Length, 4);
    EXPECT_EQ(Bytes(entries[3].Data, entries[3].Data + 4), (Bytes{0x15, 0xCC, 0x13, 0x14}));
    // The record belongs to the caller and is released with GlobalFree, after the last look at the
    // entries.
    GlobalFree(record);
}

TEST(DisplayList, PatternObjectsCopyTheRecordAfterItsHeader)
{
    BYTE record[134];
    // Each byte holds its own index, so a copied byte tells where it came from: rec[10] is 6, the
    // first byte after the source's 6-byte header, and rec[137] is 133, its last.
    for (int i = 0; i < 134; ++i) record[i] = static_cast<BYTE>(i);
    PatternObject* p = NewPatternObject(GetProcessHeap(), 3, 0x0105, record);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ObjectSize(&p->Common), 134u);
    EXPECT_EQ(p->Common.SheetNumber, 3);
    RenderWriteBlock block{};
    DWORD bytes = 0;
    BYTE* rec = BuildRenderObjectRecord(&p->Common, &block, &bytes);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(bytes, 6u + 2 + 2 + 128);
    EXPECT_EQ(Bytes(rec, rec + 10), (Bytes{0x00, 0x00, 0x01, 0x05, 0x00, 0x02, 0x02, 0x00, 0x80, 0x00}));
    EXPECT_EQ(rec[10], 6);
    EXPECT_EQ(rec[137], 133);
    GlobalFree(rec);
    FreeDisplayObject(&p->Common);

    // A pattern made without a record is a valid object with nothing to send: its size is 0 and no
    // render object record is built.
    PatternObject* empty = NewPatternObject(GetProcessHeap(), 3, 9, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(ObjectSize(&empty->Common), 0u);
    EXPECT_EQ(SerialiseObject(&empty->Common, &block), 0u);
    EXPECT_EQ(BuildRenderObjectRecord(&empty->Common, &block, &bytes), nullptr);
    FreeDisplayObject(&empty->Common);
}

TEST(DisplayList, BitmapObjectRowsArePaddedToWholeWords)
{
    struct Case {
        BYTE startBit;
        WORD width;
        WORD bytesPerRow;
    };
    // The start bit counts towards the row: 7 + 25 = 32 bits fill one word, 7 + 26 = 33 need two.
    // For the wide row 3 + 4736 = 4739 bits take 149 words, 596 bytes.
    const Case cases[] = {{0, 1, 4}, {0, 32, 4}, {0, 33, 8}, {7, 25, 4}, {7, 26, 8}, {3, 4736, 596}};
    for (const Case& c : cases) {
        BitmapObject* b = NewBitmapObject(GetProcessHeap(), c.startBit, c.width, 3, 0, 1, 100, FALSE, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->BytesPerRow, c.bytesPerRow) << int(c.startBit) << "+" << c.width;
        EXPECT_EQ(b->DataSize, 3 * c.bytesPerRow);
        // The 12 bytes on top of the rows are the bitmap's serialised header.
        EXPECT_EQ(ObjectSize(&b->Common), 3u * c.bytesPerRow + 12);
        FreeDisplayObject(&b->Common);
    }
}

TEST(DisplayList, ABitmapObjectIsCountedInItsBandsListAndSerialisesItsHeader)
{
    ListPtr list = NewList(ListSetup());
    BitmapObject* b = NewBitmapObject(GetProcessHeap(), 5, 40, 2, 0, 1, 0x0203, TRUE, list.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(list->ObjectsReferenced, 1u);
    // 5 + 40 = 45 bits take two words, so 2 rows of 8 bytes. The list counts the rows only, not
    // the 12-byte header.
    EXPECT_EQ(list->ObjectBytes, 16u);
    // A mark in the first data byte, to show that the data begins right after its length word in
    // the record.
    b->Data[0] = 0x5A;
    RenderWriteBlock block{};
    DWORD bytes = 0;
    BYTE* rec = BuildRenderObjectRecord(&b->Common, &block, &bytes);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(Bytes(rec, rec + 17),
              (Bytes{0x00, 0x00, 0x02, 0x03, 0x00, 0x03, 0xFF, 0x05, 0x00, 0x02, 0x00, 0x28, 0x02, 0x00, 0x10, 0x00,
                     0x5A}));
    EXPECT_EQ(bytes, 12u + 2 + 2 + 16);
    GlobalFree(rec);
    FreeDisplayObject(&b->Common);

    // A band's raster placeholder has no data and is never handed over.
    BitmapObject* placeholder = NewBitmapObject(GetProcessHeap(), 0, 4736, 104, 0, 1, 0, FALSE, nullptr);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(SerialiseObject(&placeholder->Common, &block), 0u);
    EXPECT_EQ(BuildRenderObjectRecord(&placeholder->Common, &block, &bytes), nullptr);
    FreeDisplayObject(&placeholder->Common);

    // A row of 4736 dots is 592 bytes. The 104 rows of the placeholder make 61568 bytes and fit;
    // 200 rows make 118400 and are refused.
    EXPECT_EQ(NewBitmapObject(GetProcessHeap(), 0, 4736, 200, 0, 1, 0, FALSE, nullptr), nullptr)
        << "more than 65535 bytes of rows";
}

TEST(DisplayList, MalformedRecordsGiveNoWriteBlock)
{
    ListPtr list = NewList(ListSetup());
    RenderWriteBlock block{};
    DWORD bytes = 0;
    BYTE* record = BuildRenderObjectRecord(&list->Common, &block, &bytes);
    ASSERT_NE(record, nullptr);
    Bytes good(record, record + bytes);
    GlobalFree(record);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // The offsets follow from the layout: 16 bytes of header and 8 of width and height put the
    // piece count at 24. The data and operand lengths at 26 and 28 are 0, so the opcode length is
    // at 30. Byte 5 is the low byte of the type.
    const Case cases[] = {
        {"cut short", [](Bytes& b) { b.pop_back(); }},
        {"a byte too many", [](Bytes& b) { b.push_back(0); }},
        {"no pieces", [](Bytes& b) { b[24] = 0; }},
        {"a piece longer than the record", [](Bytes& b) { b[30] = 0xFF; }},
        {"an unknown type", [](Bytes& b) { b[5] = 9; }},
        {"only the header", [](Bytes& b) { b.resize(10); }},
    };
    for (const Case& c : cases) {
        // Each row damages a copy, so the faults do not add up.
        Bytes b = good;
        c.damage(b);
        RenderWriteEntry entries[8];
        EXPECT_EQ(RecordToWriteBlock(b.data(), static_cast<DWORD>(b.size()), entries, 8, nullptr, nullptr), 0u)
            << c.name;
    }
    RenderWriteEntry entries[3];
    EXPECT_EQ(RecordToWriteBlock(good.data(), static_cast<DWORD>(good.size()), entries, 3, nullptr, nullptr), 0u)
        << "more pieces than entries";
}

TEST(DisplayList, StreamsGrowInStepsUpToTheListLimit)
{
    struct Case {
        WORD elementSize;
        DWORD ask;
        BOOL held;
        WORD capacity;
    };
    // The second value is the total capacity asked for, in elements. The limit of 0xFC00 is in
    // bytes, so streams of two and four-byte elements stop at 0x7E00 and 0x3F00. A request beyond
    // it fails but still leaves the stream grown to the limit.
    const Case cases[] = {
        {1, 101, TRUE, 4000},
        {1, 4000, TRUE, 8000},  // the next multiple above
        {1, 70000, FALSE, 0xFC00},
        {1, 0xFC00, TRUE, 0xFC00},
        {2, 0x7E00, TRUE, 0x7E00},
        {4, 20000, FALSE, 0x3F00},
        {1, 50, TRUE, 100},
    };
    for (const Case& c : cases) {
        GrowableStream s{};
        s.Step = STREAM_GROWTH_STEP;
        s.ElementSize = c.elementSize;
        s.Capacity = STREAM_START_CAPACITY;
        s.Heap = GetProcessHeap();
        s.Buffer = static_cast<BYTE*>(HeapAlloc(s.Heap, HEAP_ZERO_MEMORY, 100 * c.elementSize));
        // Growing may move the buffer, so a marked byte shows that the old contents come along.
        s.Buffer[0] = 0x77;
        s.Used = 1;
        s.BytePosition = c.elementSize;
        EXPECT_EQ(GrowStream(&s, c.ask), c.held) << c.ask << " of " << c.elementSize;
        EXPECT_EQ(s.Capacity, c.capacity) << c.ask << " of " << c.elementSize;
        EXPECT_EQ(s.Buffer[0], 0x77) << "contents kept";
        HeapFree(s.Heap, 0, s.Buffer);
    }
}

TEST(DisplayList, AListIsFullFiftyBytesBeforeTheLimit)
{
    // A missing list counts as full, so a caller that tests for room first does not draw on a null
    // list.
    EXPECT_TRUE(IsListFull(nullptr));
    EXPECT_TRUE(IsListFullFor(nullptr, 0));
    ListPtr list = NewList(ListSetup());
    EXPECT_FALSE(IsListFull(list.get()));
    // A new list is already 16 bytes, its header. 16 plus 0xFC00 - 16 - 50 lands exactly on the
    // threshold and still fits; one byte more makes the list full.
    EXPECT_FALSE(IsListFullFor(list.get(), 0xFC00 - 16 - 50));
    EXPECT_TRUE(IsListFullFor(list.get(), 0xFC00 - 16 - 49));
}

TEST(DisplayList, AnOpcodeStreamAtItsLimitDropsWholeCommands)
{
    ListPtr list = NewList(ListSetup());
    std::vector<BYTE> filler(0xFC00 - 3, 0x13);
    ASSERT_TRUE(AppendOpcodeBytes(list.get(), filler.data(), static_cast<DWORD>(filler.size())));
    // The command needs six opcode bytes: two for the position, then its code, the start bit and
    // two bytes of bits. Nothing may be written when they do not fit, not even the position words,
    // or the operands would no longer match the opcodes.
    EXPECT_FALSE(EmitBitColumn(list.get(), 0, 16, 5, 5, kColumnBits)) << "needs more than the three bytes left";
    EXPECT_EQ(list->Opcodes.Used, 0xFC00 - 3);
    EXPECT_EQ(list->Operands.Used, 0);
    // Exactly the three bytes left can still be used, and after that not even one.
    EXPECT_TRUE(AppendThreeBytes(list.get(), 0x13, 0x13, 0x13));
    EXPECT_FALSE(AppendOpcode(list.get(), 0x13));
}

}  // namespace
