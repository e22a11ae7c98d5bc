// Colours, pens and brushes into pattern identifiers: the gray formula with
// brightness and contrast at both resolutions, the rounding helper, pens
// printed as their gray, and fill brushes as the page objects band lists
// carry.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>

#include <cstring>

#include "brushes.h"
#include "brushes_fixture.h"

namespace {

using brushtest::BrushDevice;
using brushtest::Options;

// MulDivRound gives a * b / c, and the product may well exceed 16 bits before the division: 300 *
// 300 = 90000 is held to 0x7FFF in the result.
TEST(MulDivRound, RoundsHalfAwayFromZeroAndSaturatesAt16Bits)
{
    struct Case {
        const char* name;
        SHORT a, b, c, result;
    };
    // Rounding works on the size of the quotient and the sign follows: 7.5 becomes 8 and -7.5
    // becomes -8. Saturation stops at -0x7FFF, yet an exact -32768 passes. A zero divisor gives
    // the limit with the sign of the product.
    const Case cases[] = {
        {"exact", 50, 50, 50, 50},
        {"half rounds up", 5, 3, 2, 8},
        {"below half rounds down", 1, 1, 3, 0},
        {"above half rounds up", 2, 1, 3, 1},
        {"negative half rounds away from zero", -5, 3, 2, -8},
        {"negative divisor", 5, 3, -2, -8},
        {"both negative", -5, -3, 2, 8},
        {"the largest gain", 50, 50, 1, 2500},
        {"the 16-bit edge fits", 32767, 1, 1, 32767},
        {"the negative edge fits", -32768, 1, 1, -32768},
        {"quotient past 16 bits", 300, 300, 1, 0x7FFF},
        {"negative quotient past 16 bits", -300, 300, 1, -0x7FFF},
        {"division by zero", 50, 50, 0, 0x7FFF},
        {"division by zero of a negative product", -1, 50, 0, -0x7FFF},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.result) << c.name;
}

// Components count from 1 for the low byte, red, to 3 for blue, and other numbers give 0. White
// gives 0 too, with or without the top byte set, but 0x00FFFFFE is an ordinary colour and keeps
// its 0xFE.
TEST(ColorComponent, GivesRedGreenBlueAndNothingForWhite)
{
    struct Case {
        ULONG color;
        int which;
        BYTE result;
    };
    const Case cases[] = {
        {0x00332211, 1, 0x11}, {0x00332211, 2, 0x22}, {0x00332211, 3, 0x33}, {0x00FFFFFF, 1, 0},
        {0xFFFFFFFF, 2, 0},    {0x00FFFFFE, 1, 0xFE}, {0x00332211, 0, 0},    {0x00332211, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorComponent(c.color, c.which), c.result) << std::hex << c.color << " component " << c.which;
}

TEST(GrayHelpers, ContrastGainAndContrastFollowTheCallersGain)
{
    struct GainCase {
        LONG contrast, gain;
    };
    // Up to 50 the gain is the contrast itself; above that it is 50 * 50 / (100 - contrast),
    // rounded. 51 gives 2500 / 49, still 51, while 75 gives 100 and 99 gives 2500.
    const GainCase gains[] = {{0, 0}, {1, 1}, {25, 25}, {50, 50}, {51, 51}, {75, 100}, {99, 2500}};
    for (const GainCase& g : gains) EXPECT_EQ(ContrastGain(g.contrast), g.gain) << "contrast " << g.contrast;

    struct Case {
        const char* name;
        // The gain is measured in fiftieths, so 50 leaves v alone and 100 doubles its distance
        // from the pivot: 96 lies 32 below 128 and goes to 64.
        LONG v, bv, contrast, gain, result;
    };
    // The pivot is not simply Bv. At Bv 192, doubling around 192 would take 200 to 208, but 145 is
    // expected, which is 255 - 2 * 55. At contrast 100 the gain is not used and the result is 0 or
    // 255; white stays white even at Bv 256, where 255 is not above Bv - 1.
    const Case cases[] = {
        {"contrast 50 leaves the gray", 77, 128, 50, 50, 77},
        {"below the pivot, pulled down", 96, 128, 75, 100, 64},
        {"above the pivot, pushed up", 160, 128, 75, 100, 192},
        {"held to white", 250, 128, 99, 2500, 255},
        {"held to black", 10, 128, 99, 2500, 0},
        {"a palette gain below 50", 0, 128, 25, MulDivRound(50, 50, 75), 44},
        {"the pivot moves with brightness", 200, 192, 75, 100, 145},
        {"100 splits at Bv - 1: at it", 127, 128, 100, 0, 0},
        {"100 splits at Bv - 1: above it", 128, 128, 100, 0, 255},
        {"100 with Bv 0: everything above 0 is white", 1, 0, 100, 0, 255},
        {"100 with Bv 256 keeps white", 255, 256, 100, 0, 255},
        {"100 with Bv 256 blackens the rest", 254, 256, 100, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ApplyContrast(c.v, c.bv, c.contrast, c.gain), c.result) << c.name;
}

TEST(GrayHelpers, ColorGrayLevelAddsTheOffsetPerComponentAndOneForFullRed)
{
    struct Case {
        ULONG color;
        LONG offset, level;
    };
    // Full red alone is 30 * 255 / 100 = 76, plus one. 0x7F7F7F with offset 128 reaches 255 in
    // each component and so gets 256, while an offset of -200 stops at 0.
    const Case cases[] = {
        {0xFFFFFF, 0, 256}, {0x000000, 0, 0},     {0x808080, 0, 128}, {0x0000FF, 0, 77},
        {0x000000, 128, 128}, {0x808080, -200, 0}, {0x7F7F7F, 128, 256}, {0xFF0000, 0, 28},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorGrayLevel(c.color, c.offset), c.level) << std::hex << c.color << std::dec << " offset " << c.offset;
}

TEST(SolidGrayId, ColoursBecomeGrayIdsWithBrightnessAndContrast)
{
    struct Case {
        const char* name;
        ULONG color;
        SHORT brightness, contrast;
        // Darkness runs the other way from the gray level: 0 is white, and black is 256 at 600 dpi
        // or 64 at 300.
        WORD darkness600, darkness300;
    };
    // Brightness 60 gives Bv 153 and offset 50, so 0x808080 has level 178: darkness 256 - 178 =
    // 78, or 64 - 178 / 4 = 20 at 300 dpi. White keeps darkness 0 whatever the settings, and a
    // level held at 255 counts as white as well. Full red uses its plain 76, giving 180.
    const Case cases[] = {
        {"white at the default", 0xFFFFFF, 50, 50, 0, 0},
        {"white with no brightness", 0xFFFFFF, 0, 50, 0, 0},
        {"white at full contrast and brightness 0", 0xFFFFFF, 0, 100, 0, 0},
        {"black at the default", 0x000000, 50, 50, 256, 64},
        {"mid gray at the default", 0x808080, 50, 50, 128, 32},
        {"full red counts without the white step", 0x0000FF, 50, 50, 180, 45},
        {"brightness 0 darkens mid gray to black", 0x808080, 0, 50, 256, 64},
        {"brightness 60", 0x808080, 60, 50, 78, 20},
        {"brightness 75 lightens mid gray to white", 0x808080, 75, 50, 0, 0},
        {"brightness 100 makes black white", 0x000000, 100, 50, 0, 0},
        {"contrast 100: Bv - 1 is black", 0x7F7F7F, 50, 100, 256, 64},
        {"contrast 100: Bv is white", 0x808080, 50, 100, 0, 0},
        {"contrast 100 at brightness 100 keeps white", 0x000000, 100, 100, 0, 0},
        {"contrast 99 pushes one step to 50", 0x818181, 50, 99, 78, 20},
        {"contrast 99 pulls one step to 50", 0x7F7F7F, 50, 99, 178, 45},
        {"contrast 75 doubles", 0x606060, 50, 75, 192, 48},
        {"contrast 1 nearly flattens black", 0x000000, 50, 1, 131, 33},
        {"contrast 1 nearly flattens dark gray", 0x404040, 50, 1, 129, 33},
        {"contrast 0 flattens to the pivot", 0x202020, 50, 0, 128, 32},
    };
    for (const Case& c : cases) {
        for (WORD dpi : {600, 300}) {
            BrushDevice b({dpi, c.brightness, c.contrast, false, false});
            SolidGray gray{};
            ASSERT_TRUE(SolidGrayId(b.device, c.color, &gray)) << c.name;
            WORD darkness = dpi == 600 ? c.darkness600 : c.darkness300;
            EXPECT_EQ(gray.Darkness, darkness) << c.name << " at " << dpi;
            // The identifier is a base for the resolution plus the darkness: middle gray is 0x8380
            // at 600 dpi and 0x8120 at 300.
            EXPECT_EQ(gray.Id, (dpi == 600 ? 0x8300 : 0x8100) + darkness) << c.name << " at " << dpi;
        }
    }
}

TEST(SolidGrayId, FailsWithoutADeviceOrRecord)
{
    BrushDevice b({600, 50, 50, false, false});
    SolidGray gray{};
    // A missing device or result record is reported through the return value, so callers have to
    // check it before they use the gray.
    EXPECT_FALSE(SolidGrayId(nullptr, 0x808080, &gray));
    EXPECT_FALSE(SolidGrayId(b.device, 0x808080, nullptr));
}

// A solid brush or pen object as the engine hands it.
BRUSHOBJ Solid(ULONG color)
{
    // The realisation pointer stays null. Colour 0xFFFFFFFF is the engine's mark for a brush that
    // is not solid, and the tests below use it for patterns and hatches.
    BRUSHOBJ brush{};
    brush.iSolidColor = color;
    return brush;
}

TEST(PenBrushId, GrayPensPrintAsTheirGrayWithoutBrightnessOrContrast)
{
    struct Case {
        const char* name;
        ULONG color;
        WORD dpi;
        // Pens skip the white step as well: full red is level 76, not the 77 that ColorGrayLevel
        // gives.
        LONG level;  // the gray record the pen draws with, -1 for an engine id
        WORD id;     // the engine id, when level is -1
    };
    const Case cases[] = {
        {"white pen at 600 dpi", 0xFFFFFF, 600, -1, PATTERN_ID_WHITE},
        {"white pen at 300 dpi", 0xFFFFFF, 300, -1, PATTERN_ID_WHITE},
        {"black pen at 600 dpi", 0x000000, 600, -1, PATTERN_ID_BLACK},
        {"black pen at 300 dpi", 0x000000, 300, -1, PATTERN_ID_BLACK},
        {"mid gray pen at 600 dpi", 0x808080, 600, 128, 0},
        {"mid gray pen at 300 dpi", 0x808080, 300, 128, 0},
        {"full red has no white step", 0x0000FF, 600, 76, 0},
        {"a nearly black pen is still gray", 0x010101, 600, 1, 0},
    };
    for (const Case& c : cases) {
        // Brightness and contrast that would change any fill.
        BrushDevice b({c.dpi, 100, 100, false, true});
        BRUSHOBJ pen = Solid(c.color);
        WORD id = PenBrushId(b.device, &pen);
        // White and black have fixed identifiers and no pattern to compare. 0x010101 is level 1
        // and must not be taken for black.
        if (c.level < 0) {
            EXPECT_EQ(id, c.id) << c.name;
            continue;
        }
        const BYTE* pattern = b.ObjectPattern(id);
        // ObjectPattern gives null for a number outside the table, an empty slot or an object of
        // another type, so this also shows that the pen got a pattern object.
        ASSERT_NE(pattern, nullptr) << c.name << ": id " << std::hex << id;
        // The fixture gives each gray record between the ends its own bytes, so equal bytes mean
        // that the right record was used.
        EXPECT_EQ(std::memcmp(pattern, b.Record(b.GrayRecord(c.level)), PATTERN_BYTES), 0) << c.name;
        EXPECT_EQ(PenBrushId(b.device, &pen), id) << c.name << ": the same gray reuses its object";
    }
}

TEST(PenBrushId, PensThatAreNotSolidOrMissingDrawBlack)
{
    BrushDevice b;
    BRUSHOBJ styled = Solid(0xFFFFFFFF);
    BRUSHOBJ gray = Solid(0x808080);
    // Black is the fallback for whatever a pen cannot be resolved to, so a line is still drawn
    // when its colour is lost.
    EXPECT_EQ(PenBrushId(b.device, &styled), PATTERN_ID_BLACK);
    EXPECT_EQ(PenBrushId(b.device, nullptr), PATTERN_ID_BLACK);
    EXPECT_EQ(PenBrushId(nullptr, &gray), PATTERN_ID_BLACK);
    // Set last, because it stays on the device and would spoil the checks above.
    b.device->AbortFlag = 1;  // no object can be made any more
    EXPECT_EQ(PenBrushId(b.device, &gray), PATTERN_ID_BLACK);
}

TEST(RealizeBrushId, SolidFillsBecomeTheirGrayAsBandListsCarryIt)
{
    struct Case {
        const char* name;
        ULONG color;
        WORD dpi;
        SHORT brightness;
        // The gray record expected after brightness. Unlike pens, fills follow it: at brightness
        // 60, level 128 becomes 178 and the pattern is record 263 - 178 = 85.
        LONG level;  // -1: the engine id below
        WORD id;
    };
    const Case cases[] = {
        {"white", 0xFFFFFF, 600, 50, -1, PATTERN_ID_WHITE},
        {"black", 0x000000, 600, 50, -1, PATTERN_ID_BLACK},
        {"black at 300 dpi", 0x000000, 300, 50, -1, PATTERN_ID_BLACK},
        {"mid gray", 0x808080, 600, 50, 128, 0},
        {"mid gray at 300 dpi", 0x808080, 300, 50, 128, 0},
        {"brightness 60 lightens", 0x808080, 600, 60, 178, 0},
    };
    for (const Case& c : cases) {
        BrushDevice b({c.dpi, c.brightness, 50, false, true});
        BRUSHOBJ brush = Solid(c.color);
        WORD id = RealizeBrushId(b.device, &brush);
        if (c.level < 0) {
            EXPECT_EQ(id, c.id) << c.name;
            continue;
        }
        const BYTE* pattern = b.ObjectPattern(id);
        ASSERT_NE(pattern, nullptr) << c.name;
        EXPECT_EQ(std::memcmp(pattern, b.Record(b.GrayRecord(c.level)), PATTERN_BYTES), 0) << c.name;
    }
}

// Two outcomes that callers must keep apart: a missing device or brush still draws, in black,
// while a brush that cannot be realised returns an identifier of its own.
TEST(RealizeBrushId, MissingDeviceOrBrushDrawsBlackAndAnUnrealisableBrushFails)
{
    BrushDevice b;
    BRUSHOBJ brush = Solid(0x808080);
    EXPECT_EQ(RealizeBrushId(nullptr, &brush), PATTERN_ID_BLACK);
    EXPECT_EQ(RealizeBrushId(b.device, nullptr), PATTERN_ID_BLACK);
    // It is not solid, its realisation pointer is null, and the zeros behind it tell the engine
    // that the brush is not one of its own.
    brushtest::StrangerBrush unrealised;  // a pattern brush with no realisation to be had
    unrealised.bo.iSolidColor = 0xFFFFFFFF;
    EXPECT_EQ(RealizeBrushId(b.device, &unrealised.bo), PATTERN_ID_UNREALISABLE);
}

TEST(RealizeBrushId, AHatchBecomesOnePatternObjectWhileTheTableHoldsIt)
{
    BrushDevice b;
    RealizedBrush realised{};
    ULONG colors[] = {0xFFFFFF, 0x000000};
    XLATEOBJ xlate{};
    xlate.flXlate = XO_TABLE;
    xlate.cEntries = 2;
    xlate.pulXlate = colors;
    ASSERT_TRUE(BuildBrushRealisation(b.device, nullptr, &xlate, HS_CROSS, &realised));
    BRUSHOBJ brush = Solid(0xFFFFFFFF);
    // Puts in place by hand what the engine would keep after a realisation. The structure must
    // outlive the brush, which only points to it.
    brush.pvRbrush = &realised;

    WORD first = RealizeBrushId(b.device, &brush);
    const BYTE* pattern = b.ObjectPattern(first);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(std::memcmp(pattern, realised.Pattern, PATTERN_BYTES), 0);
    // Repeated fills must not use up the table, whose slots are limited.
    EXPECT_EQ(RealizeBrushId(b.device, &brush), first) << "a second fill reuses the object";

    b.device->PageCount = 2;  // next sheet: the object is stamped for it
    EXPECT_EQ(RealizeBrushId(b.device, &brush), first);
    // The object keeps its number on the new sheet, but its stamp has to follow the sheet that
    // uses it.
    EXPECT_EQ(b.device->PageObjects->Items[first]->SheetNumber, 2);

    FreeObjectsOutsideWindow(b.device->PageObjects);  // a restart freed it
    // The realisation is still there while its object is gone, so the object must be made again.
    // Its number may differ from the first, so only the pattern is compared.
    WORD again = RealizeBrushId(b.device, &brush);
    ASSERT_NE(b.ObjectPattern(again), nullptr);
    EXPECT_EQ(std::memcmp(b.ObjectPattern(again), realised.Pattern, PATTERN_BYTES), 0);
}

// One realisation serves all three fills; between them only the device's ROP changes. The last
// case returns to opaque to show that the transparent fill left no trace in it.
TEST(RealizeBrushId, AHatchTakesTheBackgroundOfEachUseNotOfItsRealisation)
{
    BrushDevice b;
    ULONG colors[] = {0x808080, 0x000000};  // gray background, black lines
    XLATEOBJ xlate{};
    xlate.flXlate = XO_TABLE;
    xlate.cEntries = 2;
    xlate.pulXlate = colors;
    RealizedBrush realised{};
    b.device->CurrentRop = 0xF0F0;  // realised while opaque
    ASSERT_TRUE(BuildBrushRealisation(b.device, nullptr, &xlate, HS_HORIZONTAL, &realised));
    BRUSHOBJ brush = Solid(0xFFFFFFFF);
    brush.pvRbrush = &realised;

    struct Case {
        const char* name;
        DWORD rop;
        bool grayBackground;
    };
    const Case cases[] = {
        {"opaque", 0xF0F0, true},
        {"transparent", 0xAAF0, false},
        {"opaque again", 0xF0F0, true},
    };
    for (const Case& c : cases) {
        b.device->CurrentRop = c.rop;
        // The ROP has to be set before this call, which settles the background for the fill at
        // hand.
        const BYTE* pattern = b.ObjectPattern(RealizeBrushId(b.device, &brush));
        ASSERT_NE(pattern, nullptr) << c.name;
        bool right = true;
        for (UINT y = 0; y < 32; ++y)
            for (UINT x = 0; x < 32; ++x) {
                // Lines are black in both modes. Between them an opaque fill shows the gray of
                // level 128, and a transparent one has no ink.
                bool expected = brushtest::HatchLine(HS_HORIZONTAL, x, y) || (c.grayBackground && b.GrayInk(128, x, y));
                right = right && brushtest::Bit(pattern, x, y) == expected;
            }
        EXPECT_TRUE(right) << c.name;
    }
}

TEST(BrushForegroundRop, TransparentHatchesKeepWhatLiesUnderTheirBackground)
{
    BrushDevice b;
    RealizedBrush hatch{}, pattern{};
    // Without a translation both colours are 0, so the lines are black.
    ASSERT_TRUE(BuildBrushRealisation(b.device, nullptr, nullptr, HS_VERTICAL, &hatch));
    // The identifier alone marks this as a pattern brush; its bits are left empty because no fill
    // is made here.
    pattern.Id = PATTERN_ID_REALISED;
    BRUSHOBJ hatched = Solid(0xFFFFFFFF), patterned = Solid(0xFFFFFFFF), solid = Solid(0x808080);
    hatched.pvRbrush = &hatch;
    patterned.pvRbrush = &pattern;

    struct Case {
        const char* name;
        BRUSHOBJ* brush;
        DWORD rop;
        BYTE result;
    };
    // The low half of a ROP byte holds its results where the pattern is black, the high half where
    // it is white. A transparent hatch keeps the low half and takes the destination's 0xA for the
    // high one: 0xF0 and 0x00 both become 0xA0, and 0x5A becomes 0xAA.
    const Case cases[] = {
        {"transparent hatch copy: pattern AND destination", &hatched, 0xAAF0, 0xA0},
        {"transparent hatch blackness: black lines", &hatched, 0xAA00, 0xA0},
        {"transparent hatch xor: black lines change nothing", &hatched, 0xAA5A, 0xAA},
        {"opaque hatch keeps its ROP", &hatched, 0xF0F0, 0xF0},
        {"a pattern brush ignores the background mode", &patterned, 0xAAF0, 0xF0},
        {"a solid brush ignores the background mode", &solid, 0xAAF0, 0xF0},
        {"no brush", nullptr, 0xAAF0, 0xF0},
    };
    // In the other cases the low byte of the ROP comes back unchanged, and a null brush is
    // accepted.
    for (const Case& c : cases) EXPECT_EQ(BrushForegroundRop(c.brush, c.rop), c.result) << c.name;
}

}  // namespace
