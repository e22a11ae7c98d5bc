// Hatch and pattern brushes realised as 32 x 32 one-bit patterns: the hatch
// identifiers and records (turned with the page), the background rule of
// transparent hatches, pattern bitmaps of every format and size read by
// their own layout (exact-size buffers, so that the sanitizer sees any read
// past a short pattern), and what cannot be realised.
#include <gtest/gtest.h>

#include <windows.h>
#include <winddi.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "brushes.h"
#include "brushes_fixture.h"
#include "drawing_hooks.h"

namespace {

using brushtest::Bit;
using brushtest::BrushDevice;
using brushtest::HatchLine;
using brushtest::Options;

// The translation points into the caller's vector instead of copying it, so the vector must
// outlive the XLATEOBJ and must not be resized meanwhile. An empty vector gives zero entries and a
// null table.
XLATEOBJ Table(std::vector<ULONG>& colors)
{
    XLATEOBJ xlate{};
    xlate.flXlate = XO_TABLE;
    xlate.cEntries = static_cast<ULONG>(colors.size());
    xlate.pulXlate = colors.empty() ? nullptr : colors.data();
    return xlate;
}

// Carries no entries and no table, so there is nothing in it to look a colour up in. Direct-colour
// bitmaps use it.
XLATEOBJ Trivial()
{
    XLATEOBJ xlate{};
    xlate.flXlate = XO_TRIVIAL;
    return xlate;
}

// A pattern bitmap in a buffer of exactly its rows: a read past the last
// row or past a row's bytes is a heap overflow.
struct PatternBitmap {
    // Owns the memory that so.pvBits and so.pvScan0 point into, so it must keep its size while the
    // surface is in use.
    std::vector<BYTE> bits;
    SURFOBJ so{};
};

// Any format not listed counts as 32 bits, so a new format needs its own case here or its rows get
// the wrong length.
UINT BitsPerPixel(ULONG format)
{
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    default: return 32;
    }
}

// value(x, y): a palette index, or a colour 0x00BBGGRR for direct formats.
std::unique_ptr<PatternBitmap> MakeBitmap(ULONG format, LONG width, LONG height, bool topDown,
                                          const std::function<ULONG(UINT, UINT)>& value, bool sized = true)
{
    auto b = std::make_unique<PatternBitmap>();
    UINT bpp = BitsPerPixel(format);
    // Rows are padded to whole 32-bit words. A 1-bit row of 33 pixels takes (33 + 31) / 32 = 2
    // words, 8 bytes; a 24-bit row of 3 pixels has 72 bits and takes 12 bytes.
    size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
    // The 1-bit and 4-bit cases below only OR their pixels in, so the buffer has to start at zero.
    b->bits.assign(stride * height, 0);
    for (LONG y = 0; y < height; ++y) {
        // Bottom-up bitmaps store the top row last: with 7 rows, y = 0 is written to row 6 of the
        // buffer.
        BYTE* row = b->bits.data() + (topDown ? y : height - 1 - y) * stride;
        for (LONG x = 0; x < width; ++x) {
            ULONG v = value(x, y);
            switch (format) {
            case BMF_1BPP: row[x / 8] |= static_cast<BYTE>((v & 1) << (7 - x % 8)); break;
            // Even pixels take the high half of the byte, odd pixels the low half.
            case BMF_4BPP: row[x / 2] |= static_cast<BYTE>((v & 15) << ((x & 1) ? 0 : 4)); break;
            case BMF_8BPP: row[x] = static_cast<BYTE>(v); break;
            case BMF_16BPP: {
                // Red sits in the low byte of v but in the high five bits of the pixel, and each
                // component loses its low three bits. 0x848484 gives 16 for each of them, which
                // packs to 0x4210.
                WORD p = static_cast<WORD>((((v & 0xFF) >> 3) << 10) | ((((v >> 8) & 0xFF) >> 3) << 5) | ((v >> 16) & 0xFF) >> 3);
                row[2 * x] = static_cast<BYTE>(p);
                row[2 * x + 1] = static_cast<BYTE>(p >> 8);
                break;
            }
            default: {
                // The step is 3 or 4 bytes. The fourth byte of a 32-bit pixel stays zero.
                BYTE* p = row + x * (bpp / 8);
                p[0] = static_cast<BYTE>(v >> 16);  // blue, green, red
                p[1] = static_cast<BYTE>(v >> 8);
                p[2] = static_cast<BYTE>(v);
            }
            }
        }
    }
    SURFOBJ& so = b->so;
    so.iType = STYPE_BITMAP;
    so.iBitmapFormat = format;
    so.sizlBitmap = {width, height};
    so.pvBits = b->bits.data();
    // A zero here is how a case leaves the size of the bits unstated; the reader then has only the
    // height and the row step to go by.
    so.cjBits = sized ? static_cast<ULONG>(b->bits.size()) : 0;
    // The step is negative for bottom-up bitmaps, and pvScan0 then names the last row in memory
    // while pvBits stays at the start of the buffer. With four rows of 4 bytes, the top row is at
    // offset 12 and the step is -4.
    so.lDelta = topDown ? static_cast<LONG>(stride) : -static_cast<LONG>(stride);
    so.pvScan0 = topDown ? b->bits.data() : b->bits.data() + (height - 1) * stride;
    so.fjBitmap = topDown ? BMF_TOPDOWN : 0;
    return b;
}

// The gray level of a colour as the pattern brushes take it: the brightness
// offset on each component, the (30, 59, 11) weights, one more for full red.
LONG Level(ULONG c, LONG offset)
{
    // Clamping comes before the weighting, so one component that overflows cannot make up for
    // another.
    auto comp = [&](int shift) { return std::clamp<LONG>(static_cast<LONG>((c >> shift) & 0xFF) + offset, 0, 255); };
    LONG r = comp(0), g = comp(8), b = comp(16);
    // The extra one lets white reach 256, as 255 + 1. With an offset of 128, 0x404040 becomes 192
    // in each component and so level 192.
    return (30 * r + 59 * g + 11 * b) / 100 + (r == 255);
}

// Every cell of the 32 x 32 pattern against `ink`; names the first wrong one.
std::string Mismatch(const BYTE* pattern, const std::function<bool(UINT, UINT)>& ink)
{
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x)
            if (Bit(pattern, x, y) != ink(x, y))
                return "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") should be " +
                       (ink(x, y) ? "black" : "white");
    // An empty string means that the patterns agree, which is why callers compare the result with
    // "".
    return {};
}

// Runs the six hatches upright and turned. A turn swaps horizontal with vertical and one diagonal
// with the other, while the two crosses map to themselves.
TEST(HatchRealisation, IdentifiersAndLinesTurnWithThePage)
{
    const WORD plain[] = {0x8000, 0x8001, 0x8002, 0x8003, 0x8004, 0x8005};
    const WORD turnedIds[] = {0x8001, 0x8000, 0x8003, 0x8002, 0x8004, 0x8005};
    for (bool turned : {false, true}) {
        for (ULONG h = 0; h < 6; ++h) {
            // The fields are resolution, brightness, contrast, turned and document. Without a
            // document the fixture makes neither a page object table nor a test machine, and
            // building a realisation needs neither.
            BrushDevice b({600, 50, 50, turned, false});
            // Entry 0 colours the background and entry 1 the lines.
            std::vector<ULONG> colors = {0xFFFFFF, 0x000000};
            XLATEOBJ xlate = Table(colors);
            RealizedBrush r{};
            // A hatch index below HS_DDI_MAX selects hatch lines, so no pattern surface is passed.
            ASSERT_TRUE(BuildBrushRealisation(b.device, nullptr, &xlate, h, &r)) << h;
            WORD id = turned ? turnedIds[h] : plain[h];
            EXPECT_EQ(r.Id, id) << "hatch " << h << (turned ? " turned" : "");
            // Black lines on white: the lines of the identifier's record.
            int style = id - 0x8000;
            // White's record has no ink and black's is full, so with these two colours the result
            // is the bare lines.
            EXPECT_EQ(Mismatch(r.Pattern, [&](UINT x, UINT y) { return HatchLine(style, x, y); }), "")
                << "hatch " << h << (turned ? " turned" : "");
        }
    }
}

TEST(HatchRealisation, ColoursBecomeGrayPatternsAndATransparentBackgroundIsWhite)
{
    struct Case {
        const char* name;
        std::vector<ULONG> colors;
        bool table;
        WORD dpi;
        SHORT brightness;
        DWORD rop;
        // Levels after brightness, from 0 for black to 256 for white. Brightness 75 gives Bv 192
        // and an offset of 2 * 192 - 256 = 128, so 0x000000 becomes 128 and 0x404040 becomes 192.
        // Brightness 0 gives an offset of -256, which takes both colours to 0.
        LONG background, line;  // gray levels
    };
    // The high byte of the ROP belongs to the background. 0xAA there means that the destination is
    // kept, so the background is expected white whatever entry 0 says.
    const Case cases[] = {
        {"black on white", {0xFFFFFF, 0x000000}, true, 600, 50, 0xF0F0, 256, 0},
        {"black on gray", {0x808080, 0x000000}, true, 600, 50, 0xF0F0, 128, 0},
        {"black on gray at 300 dpi", {0x808080, 0x000000}, true, 300, 50, 0xF0F0, 128, 0},
        {"gray lines on white", {0xFFFFFF, 0x404040}, true, 600, 50, 0xCCF0, 256, 64},
        {"transparent background is white", {0x808080, 0x000000}, true, 600, 50, 0xAAF0, 256, 0},
        {"transparent at 300 dpi", {0x000000, 0x404040}, true, 300, 50, 0xAAF0, 256, 64},
        {"brightness 75 lightens both colours", {0x000000, 0x404040}, true, 600, 75, 0xF0F0, 128, 192},
        {"brightness 0 darkens both colours", {0xFFFFFF, 0xC0C0C0}, true, 600, 0, 0xF0F0, 0, 0},
        {"one entry: the lines are colour 0", {0x808080}, true, 600, 50, 0xF0F0, 128, 0},
        {"an empty table: both colours 0", {}, true, 600, 50, 0xF0F0, 0, 0},
        {"no table: both colours 0", {0xFFFFFF, 0xFFFFFF}, false, 600, 50, 0xF0F0, 0, 0},
    };
    for (const Case& c : cases) {
        BrushDevice b({c.dpi, c.brightness, 50, false, false});
        // The build reads the background mode from the device, so the ROP has to be in place
        // first.
        b.device->CurrentRop = c.rop;
        std::vector<ULONG> colors = c.colors;
        // In the case without a table the white entries are not used, and both colours count as 0.
        XLATEOBJ xlate = c.table ? Table(colors) : Trivial();
        RealizedBrush r{};
        ASSERT_TRUE(BuildBrushRealisation(b.device, nullptr, &xlate, HS_DIAGCROSS, &r)) << c.name;
        // The line decides which gray record a cell reads, and the record is read at the same x
        // and y, so the dots of both grays keep their own phase.
        EXPECT_EQ(Mismatch(r.Pattern,
                           [&](UINT x, UINT y) {
                               return HatchLine(HS_DIAGCROSS, x, y) ? b.GrayInk(c.line, x, y)
                                                                    : b.GrayInk(c.background, x, y);
                           }),
                  "")
            << c.name;
    }
}

TEST(HatchRealisation, WithoutItsPatternRecordAHatchIsNotRealised)
{
    BrushDevice b({600, 50, 50, false, false});
    // With no records counted, the hatch's record is out of range although its memory is still
    // there. The null translation is not what refuses the hatch: a vertical hatch is realised
    // without one in the foreground ROP test.
    b.device->HalftoneRecordCount = 0;
    RealizedBrush r{};
    EXPECT_FALSE(BuildBrushRealisation(b.device, nullptr, nullptr, HS_CROSS, &r));
}

// Gray steps of 4 over an 8 x 8 bitmap: 0x000000 .. 0xFCFCFC.
ULONG Ramp(UINT x, UINT y)
{
    // Equal components make the level equal to g, and the last pixel, (7, 7), gets 63 * 4 = 0xFC.
    ULONG g = (y * 8 + x) * 4;
    return g | (g << 8) | (g << 16);
}

TEST(PatternRealisation, A24BitEightByEightUnderATrivialTranslationIsThresholdedAtBv)
{
    for (SHORT brightness : {50, 75, 25}) {
        for (bool topDown : {true, false}) {
            BrushDevice b({600, brightness, 50, false, false});
            // Brightness 50 gives Bv 128 and offset 0, 75 gives 192 and 128, and 25 gives 64 and
            // -128.
            LONG bv = brightness * 256 / 100, offset = 2 * bv - 256;
            auto bitmap = MakeBitmap(BMF_24BPP, 8, 8, topDown, Ramp);
            XLATEOBJ xlate = Trivial();
            RealizedBrush r{};
            // HS_DDI_MAX is no hatch index, so the brush is read from its pattern bitmap.
            ASSERT_TRUE(BuildBrushRealisation(b.device, &bitmap->so, &xlate, HS_DDI_MAX, &r));
            EXPECT_EQ(r.Id, PATTERN_ID_REALISED);
            // Levels below Bv turn black. At brightness 50 these are the pixels with 4n < 128, the
            // first four rows; at 75 the first two rows, and at 25 the first six. The ink is
            // solid, with no gray record involved.
            EXPECT_EQ(Mismatch(r.Pattern, [&](UINT x, UINT y) { return Level(Ramp(x % 8, y % 8), offset) < bv; }), "")
                << "brightness " << brightness << (topDown ? " top-down" : " bottom-up");
        }
    }
}

TEST(PatternRealisation, ABrushNotThresholdedGoesThroughItsColoursToGrayPatterns)
{
    struct Case {
        const char* name;
        ULONG format;
        LONG width, height;
        bool table;
    };
    // Colours that 5-5-5 holds exactly.
    const std::vector<ULONG> palette = {0xFFFFFF, 0x000000, 0x848484, 0x424242};
    // Neighbouring rows are shifted by two, so a mixed-up row order shows, and even the 2 x 2
    // bitmap holds all four colours.
    auto index = [](UINT x, UINT y) -> ULONG { return (x + 2 * y) % 4; };
    const Case cases[] = {
        {"24-bit 8 x 8 under a table translation", BMF_24BPP, 8, 8, true},
        {"24-bit 2 x 2", BMF_24BPP, 2, 2, false},
        {"24-bit 16 x 16", BMF_24BPP, 16, 16, false},
        {"32-bit 8 x 8", BMF_32BPP, 8, 8, false},
        {"16-bit 4 x 4", BMF_16BPP, 4, 4, false},
        {"8-bit with its palette", BMF_8BPP, 8, 8, true},
        {"4-bit with its palette", BMF_4BPP, 4, 2, true},
    };
    for (const Case& c : cases) {
        BrushDevice b({600, 50, 50, false, false});
        // Indexed formats store the palette number and need the table. Direct formats store the
        // colour itself, which is expected unchanged even in the case that passes a table.
        bool indexed = c.format == BMF_8BPP || c.format == BMF_4BPP;
        auto bitmap = MakeBitmap(c.format, c.width, c.height, false,
                                 [&](UINT x, UINT y) { return indexed ? index(x, y) : palette[index(x, y)]; });
        std::vector<ULONG> colors = palette;
        XLATEOBJ xlate = c.table ? Table(colors) : Trivial();
        RealizedBrush r{};
        ASSERT_TRUE(BuildBrushRealisation(b.device, &bitmap->so, &xlate, HS_DDI_MAX, &r)) << c.name;
        EXPECT_EQ(Mismatch(r.Pattern,
                           [&](UINT x, UINT y) {
                               // The bitmap tiles by its own width and height, while the gray
                               // record is read at the untiled cell. Colour 0x848484 has level 132
                               // and therefore uses record 131.
                               ULONG color = palette[index(x % c.width, y % c.height)];
                               return b.GrayInk(Level(color, 0), x, y);
                           }),
                  "")
            << c.name;
    }
}

TEST(PatternRealisation, OneBitPatternsMixTheGraysOfTheirTwoColours)
{
    struct Case {
        const char* name;
        std::vector<ULONG> colors;
        SHORT brightness;
        // Brightness applies to the two colours, not to the bits: at 75, black becomes level 128
        // and 0x404040 becomes 192. A missing second entry counts as colour 0, so pixels of 1 come
        // out black.
        LONG zero, one;  // gray levels of pixels 0 and 1
    };
    const Case cases[] = {
        {"black and white", {0x000000, 0xFFFFFF}, 50, 0, 256},
        {"white and black", {0xFFFFFF, 0x000000}, 50, 256, 0},
        {"gray and white", {0x808080, 0xFFFFFF}, 50, 128, 256},
        {"brightness 75", {0x000000, 0x404040}, 75, 128, 192},
        {"one entry: pixels 1 are colour 0", {0xFFFFFF}, 50, 256, 0},
    };
    // An irregular mix, with pixel (0, 0) set and both (1, 0) and (0, 1) clear.
    auto bits = [](UINT x, UINT y) -> ULONG { return ((x * 5 + y * 3) % 7) < 3; };
    for (const Case& c : cases) {
        BrushDevice b({600, c.brightness, 50, false, false});
        auto bitmap = MakeBitmap(BMF_1BPP, 8, 8, false, bits);
        std::vector<ULONG> colors = c.colors;
        XLATEOBJ xlate = Table(colors);
        RealizedBrush r{};
        ASSERT_TRUE(BuildBrushRealisation(b.device, &bitmap->so, &xlate, HS_DDI_MAX, &r)) << c.name;
        // The pixel bit only picks one of two gray records; it is not copied into the pattern.
        EXPECT_EQ(Mismatch(r.Pattern,
                           [&](UINT x, UINT y) { return b.GrayInk(bits(x % 8, y % 8) ? c.one : c.zero, x, y); }),
                  "")
            << c.name;
    }
}

TEST(PatternRealisation, ShortAndOddPatternsAreReadWithinTheirRowsAndTiled)
{
    struct Case {
        const char* name;
        LONG width, height;
        bool sized;  // the engine says how many bytes the bits hold
    };
    const Case cases[] = {
        {"four rows", 8, 4, true},
        {"four rows, size unknown", 8, 4, false},
        {"one row", 8, 1, true},
        {"2 x 2", 2, 2, true},
        {"3 x 5", 3, 5, true},
        {"16 x 16", 16, 16, true},
        {"12 x 7, bottom-up", 12, 7, true},
        {"40 x 40: the top-left 32 x 32", 40, 40, true},
        {"33 x 2", 33, 2, false},
    };
    auto bits = [](UINT x, UINT y) -> ULONG { return ((x * 7 + y * 13 + x * y) % 5) < 2; };
    for (const Case& c : cases) {
        BrushDevice b({600, 50, 50, false, false});
        // The case's name decides the row order: one that contains "bottom" is built bottom-up.
        // Renaming a case can therefore change what it tests.
        auto bitmap = MakeBitmap(BMF_1BPP, c.width, c.height, std::string(c.name).find("bottom") == std::string::npos,
                                 bits, c.sized);
        std::vector<ULONG> colors = {0xFFFFFF, 0x000000};  // pixels 1 black
        XLATEOBJ xlate = Table(colors);
        RealizedBrush r{};
        ASSERT_TRUE(BuildBrushRealisation(b.device, &bitmap->so, &xlate, HS_DDI_MAX, &r)) << c.name;
        // Smaller bitmaps repeat at their own size and larger ones are cut at 32. In the 3 x 5
        // case cell (4, 6) shows pixel (1, 1); in the 33 x 2 case the last column is not used,
        // though it makes each row 8 bytes long.
        UINT w = static_cast<UINT>(std::min<LONG>(c.width, 32)), h = static_cast<UINT>(std::min<LONG>(c.height, 32));
        EXPECT_EQ(Mismatch(r.Pattern, [&](UINT x, UINT y) { return bits(x % w, y % h) != 0; }), "") << c.name;
    }
}

TEST(PatternRealisation, OnATurnedPagePixelXYGoesToYAndWidthLessOneLessX)
{
    struct Case {
        const char* name;
        ULONG format;
        LONG width, height;
    };
    const Case cases[] = {
        {"24-bit 8 x 8 thresholded", BMF_24BPP, 8, 8},
        {"1-bit 8 x 8", BMF_1BPP, 8, 8},
        {"1-bit 8 wide, 4 rows", BMF_1BPP, 8, 4},
        {"1-bit 2 wide, 8 rows", BMF_1BPP, 2, 8},
    };
    // Pixel (1, 0) is inked by its own term, since its sum is 1. It gives the turned pattern one
    // mark with a known place.
    auto ink = [](UINT x, UINT y) { return (x == 1 && y == 0) || (x + y) % 5 == 3; };
    for (const Case& c : cases) {
        BrushDevice b({600, 50, 50, true, false});
        // In a 1-bit bitmap a 1 picks table entry 1, black. In the 24-bit bitmap ink is the colour
        // black itself, so both routes expect the same picture.
        bool mono = c.format == BMF_1BPP;
        auto bitmap = MakeBitmap(c.format, c.width, c.height, true, [&](UINT x, UINT y) -> ULONG {
            return mono ? ULONG{ink(x, y)} : (ink(x, y) ? 0x000000 : 0xFFFFFF);
        });
        std::vector<ULONG> colors = {0xFFFFFF, 0x000000};
        XLATEOBJ xlate = mono ? Table(colors) : Trivial();
        RealizedBrush r{};
        ASSERT_TRUE(BuildBrushRealisation(b.device, &bitmap->so, &xlate, HS_DDI_MAX, &r)) << c.name;
        UINT w = static_cast<UINT>(c.width), h = static_cast<UINT>(c.height);
        // The turned bitmap is h wide and w high: cell (X, Y) shows pixel
        // (w - 1 - Y, X).
        EXPECT_EQ(Mismatch(r.Pattern, [&](UINT x, UINT y) { return ink(w - 1 - y % w, x % h); }), "") << c.name;
        if (c.width == 8 && c.height == 8) {
            // A literal cell checks the direction of the turn apart from the formula above: X = 0
            // and Y = 8 - 1 - 1 = 6.
            EXPECT_TRUE(Bit(r.Pattern, 0, 6)) << c.name << ": pixel (1, 0) at (0, 6)";
        }
    }
}

TEST(PatternRealisation, PatternsThatCannotBeReadAreNotRealised)
{
    struct Case {
        const char* name;
        // Changes the description of a bitmap that is otherwise valid, so each case has one reason
        // to fail. The buffer itself stays as it was made.
        std::function<void(SURFOBJ&)> spoil;
        bool none;
    };
    // The bitmap is 8 x 8 at 8 bits, so its rows are 8 bytes long. A width of 64 would need 64
    // bytes from each, and a size of 2 bytes does not hold even the first row.
    const Case cases[] = {
        {"no pattern surface", [](SURFOBJ&) {}, true},
        {"no bits", [](SURFOBJ& so) { so.pvBits = so.pvScan0 = nullptr; }, false},
        {"a compressed format", [](SURFOBJ& so) { so.iBitmapFormat = BMF_8RLE; }, false},
        {"no width", [](SURFOBJ& so) { so.sizlBitmap.cx = 0; }, false},
        {"negative height", [](SURFOBJ& so) { so.sizlBitmap.cy = -8; }, false},
        {"rows shorter than the width", [](SURFOBJ& so) { so.sizlBitmap.cx = 64; }, false},
        {"bits that hold no row", [](SURFOBJ& so) { so.cjBits = 2; }, false},
    };
    for (const Case& c : cases) {
        BrushDevice b({600, 50, 50, false, false});
        auto bitmap = MakeBitmap(BMF_8BPP, 8, 8, true, [](UINT, UINT) -> ULONG { return 0; });
        c.spoil(bitmap->so);
        std::vector<ULONG> colors = {0x000000};
        XLATEOBJ xlate = Table(colors);
        RealizedBrush r{};
        // Without a surface, HS_DDI_MAX leaves neither a hatch nor a pattern to build from.
        EXPECT_FALSE(BuildBrushRealisation(b.device, c.none ? nullptr : &bitmap->so, &xlate, HS_DDI_MAX, &r)) << c.name;
    }
}

TEST(DrvRealizeBrush, RefusesATargetWithoutADeviceStateAndABrushWithoutMemory)
{
    BrushDevice b({600, 50, 50, false, false});
    // The engine looks for its own record behind a BRUSHOBJ, so a bare one on the stack would have
    // it read unrelated memory.
    brushtest::StrangerBrush stray;
    BRUSHOBJ& brush = stray.bo;
    // This value marks a brush that is not solid, the kind that needs a realisation.
    brush.iSolidColor = 0xFFFFFFFF;
    SURFOBJ stranger{}, target{};
    // As large as a real state but all zeros, so that the driver can look for its state there
    // without leaving the buffer.
    std::vector<BYTE> notADevice(sizeof(DeviceState));
    stranger.dhpdev = reinterpret_cast<DHPDEV>(notADevice.data());
    target.dhpdev = reinterpret_cast<DHPDEV>(b.device);
    struct Case {
        const char* name;
        BRUSHOBJ* brush;
        SURFOBJ* target;
        DWORD error;  // 0: fails with whatever the engine set
    };
    const Case cases[] = {
        {"no target", &brush, nullptr, ERROR_INVALID_PARAMETER},
        {"a target of another driver", &brush, &stranger, ERROR_INVALID_PARAMETER},
        {"no brush", nullptr, &target, ERROR_INVALID_PARAMETER},
        {"a brush the engine keeps no memory for", &brush, &target, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that an error left by an earlier one cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(DrvRealizeBrush(c.brush, c.target, nullptr, nullptr, nullptr, HS_CROSS)) << c.name;
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
        // A refused brush must not be left with a realisation that a later fill would pick up.
        EXPECT_EQ(brush.pvRbrush, nullptr) << c.name;
    }
}

}  // namespace
