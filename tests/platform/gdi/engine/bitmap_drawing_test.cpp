// Drawing on engine bitmaps: colours on each format, brushes (solid, hatch,
// pattern), pens (cosmetic styles, wide), raster operations, transfers and
// glyphs, checked pixel by pixel.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "gdi/engine/engine.h"
#include "one_glyph_font.h"

namespace vnx2::gdi::engine {
namespace {

using raster::FixPoint;
using raster::Path;
using raster::Rect;
using raster::Region;

// Coordinates are whole pixels converted to the fixed-point units of Path. Filled, the figure
// covers l up to but not including r, and t up to but not including b, so rect_path(0, 0, 4, 4)
// inks pixels 0 to 3 both ways.
Path rect_path(int l, int t, int r, int b) {
    Path p;
    p.move_to(raster::to_fix({l, t}));
    p.line_to(raster::to_fix({r, t}));
    p.line_to(raster::to_fix({r, b}));
    p.line_to(raster::to_fix({l, b}));
    p.close_figure();
    return p;
}

// The figure stays open, with a single segment. A cosmetic stroke along it leaves out the end
// pixel, so the expected rows stop one pixel before x1.
Path line_path(int x0, int y0, int x1, int y1) {
    Path p;
    p.move_to(raster::to_fix({x0, y0}));
    p.line_to(raster::to_fix({x1, y1}));
    return p;
}

// The fill argument is a raw pixel value in the format of the surface (an index, a 5-5-5 word or
// 0xRRGGBB), not a COLORREF. It is written pixel by pixel, so that the starting contents don't
// depend on the drawing code under test.
std::shared_ptr<Surface> make(int w, int h, int bpp, std::vector<uint32_t> palette = {}, uint32_t fill = 0) {
    auto s = Surface::create_bitmap(w, h, bpp, std::move(palette));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s->pixels()->set_pixel(x, y, fill);
    return s;
}

// Returns the raw stored value, so expectations for indexed formats are palette indices. The
// surface must have pixel storage.
uint32_t px(Surface& s, int x, int y) { return s.pixels()->pixel(x, y); }

// A row of a surface as characters: '#' for `ink`, '.' for anything else.
std::string row_text(Surface& s, int y, uint32_t ink) {
    std::string out;
    for (int x = 0; x < s.width(); ++x) out += px(s, x, y) == ink ? '#' : '.';
    return out;
}

// A COLORREF keeps red in its low byte, while 24 and 32 bpp pixels read back as 0xRRGGBB. RGB(255,
// 0, 0) is therefore 0x0000FF here and 0xFF0000 in the expectations.
BrushDesc solid(COLORREF c) {
    BrushDesc b;
    b.style = BrushDesc::Style::Solid;
    b.color = c;
    return b;
}

// The palette entries are written as 0xRRGGBB, the colour is a COLORREF, and the pixel is the raw
// value expected after the fill. An empty palette leaves the colour table to create_bitmap.
struct ColorCase {
    const char* behaviour;
    int bpp;
    std::vector<uint32_t> palette;
    COLORREF color;
    uint32_t pixel;
};

class SolidColors : public ::testing::TestWithParam<ColorCase> {};

TEST_P(SolidColors, FillTakesThePixelValueOfTheFormat) {
    const auto& c = GetParam();
    // Flipping the lowest bit gives a starting value that always differs from the expected one and
    // still fits the format: 1 becomes 0 on mono, index 2 becomes 3, and 0x7C01 becomes 0x7C00. A
    // fill that did nothing would therefore be noticed.
    uint32_t before = c.pixel ^ 1;
    auto s = make(8, 8, c.bpp, c.palette, before);
    DrawState st;
    ASSERT_TRUE(fill_path(*s, rect_path(0, 0, 4, 4), raster::FillRule::Alternate, Region(s->pixels()->rect()),
                          solid(c.color), st));
    // Opposite corners of the filled square are checked first, then the nearest pixels just
    // outside it, which must still hold the starting value.
    EXPECT_EQ(px(*s, 0, 0), c.pixel);
    EXPECT_EQ(px(*s, 3, 3), c.pixel);
    EXPECT_EQ(px(*s, 4, 3), before) << "right edge is exclusive";
    EXPECT_EQ(px(*s, 3, 4), before) << "bottom edge is exclusive";
}

// In the 5-5-5 case red 255 becomes 31 in bits 10 to 14 (0x7C00) and blue 8 becomes 1, giving
// 0x7C01. In the 4 bpp case (120, 130, 140) is 8, 2 and 12 away from the gray 0x808080, so entry 1
// wins. The inverted mono table shows that white is looked up in the table and not assumed to be
// index 1.
INSTANTIATE_TEST_SUITE_P(
    Engine, SolidColors,
    ::testing::Values(
        ColorCase{"white on mono is 1", 1, {}, RGB(255, 255, 255), 1},
        ColorCase{"light gray on mono is the nearer white", 1, {}, RGB(200, 200, 200), 1},
        ColorCase{"dark gray on mono is the nearer black", 1, {}, RGB(60, 60, 60), 0},
        ColorCase{"mono with an inverted table: white is index 0", 1, {0xFFFFFF, 0x000000}, RGB(255, 255, 255), 0},
        ColorCase{"24 bpp stores red as 0xFF0000", 24, {}, RGB(255, 0, 0), 0xFF0000},
        ColorCase{"32 bpp stores blue as 0x0000FF", 32, {}, RGB(0, 0, 255), 0x0000FF},
        ColorCase{"16 bpp stores 5-5-5", 16, {}, RGB(255, 0, 8), 0x7C01},
        ColorCase{"8 bpp takes the nearest palette entry", 8, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
                  RGB(10, 240, 5), 2},
        ColorCase{"4 bpp takes the nearest palette entry", 4, {0x000000, 0x808080, 0xFFFFFF}, RGB(120, 130, 140),
                  1}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, and these
        // descriptions hold spaces and punctuation. The names must also stay distinct after the
        // replacement.
        std::string n = info.param.behaviour;
        // The cast matters because isalnum is undefined for negative char values.
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The rows describe an 8 by 4 surface, one string per row. That is the full width of the 8-pixel
// hatch cell and its upper half.
struct HatchCase {
    const char* behaviour;
    int hatch;
    int bk_mode;
    raster::Point origin;
    std::vector<std::string> rows;   // '#' line colour, 'o' background colour, '.' untouched
};

class Hatches : public ::testing::TestWithParam<HatchCase> {};

TEST_P(Hatches, PaintLinesInTheBrushColourOnTheBackground) {
    const auto& c = GetParam();
    // The starting value differs from both the hatch colour and the background colour, so a pixel
    // left alone can be told from one painted with the background.
    auto s = make(8, 4, 24, {}, 0x123456);
    DrawState st;
    st.bk_mode = c.bk_mode;
    st.bk_color = RGB(0, 0, 255);
    // The origin shifts the hatch cell over the surface: with {3, 0} the vertical line that would
    // fall on column 0 falls on column 3.
    st.brush_origin = c.origin;
    BrushDesc b;
    b.style = BrushDesc::Style::Hatch;
    b.hatch = c.hatch;
    b.color = RGB(255, 0, 0);
    ASSERT_TRUE(paint_region(*s, Region(Rect{0, 0, 8, 4}), b, st));
    for (int y = 0; y < 4; ++y) {
        std::string got;
        for (int x = 0; x < 8; ++x) {
            uint32_t v = px(*s, x, y);
            // A value that is none of the three known colours becomes '?', which matches no
            // expected row, so a wrong colour can't pass as an untouched pixel.
            got += v == 0xFF0000 ? '#' : v == 0x0000FF ? 'o' : v == 0x123456 ? '.' : '?';
        }
        EXPECT_EQ(got, c.rows[y]) << "row " << y;
    }
}

// With the origin at {0, 2} the cross puts its horizontal line on row 2, while its vertical line
// stays on column 0. The two diagonals start at opposite ends of row 0 and move one column per
// row, so a mix-up between them shows at once.
INSTANTIATE_TEST_SUITE_P(
    Engine, Hatches,
    ::testing::Values(
        HatchCase{"horizontal_opaque", HS_HORIZONTAL, OPAQUE, {0, 0},
                  {"########", "oooooooo", "oooooooo", "oooooooo"}},
        HatchCase{"horizontal_transparent_keeps_the_background", HS_HORIZONTAL, TRANSPARENT, {0, 0},
                  {"########", "........", "........", "........"}},
        HatchCase{"vertical_follows_the_brush_origin", HS_VERTICAL, OPAQUE, {3, 0},
                  {"ooo#oooo", "ooo#oooo", "ooo#oooo", "ooo#oooo"}},
        HatchCase{"forward_diagonal_runs_down_to_the_right", HS_FDIAGONAL, TRANSPARENT, {0, 0},
                  {"#.......", ".#......", "..#.....", "...#...."}},
        HatchCase{"backward_diagonal_runs_up_to_the_right", HS_BDIAGONAL, TRANSPARENT, {0, 0},
                  {".......#", "......#.", ".....#..", "....#..."}},
        HatchCase{"cross_with_origin_moved_down", HS_CROSS, TRANSPARENT, {0, 2},
                  {"#.......", "#.......", "########", "#......."}}),
    [](const auto& info) { return std::string(info.param.behaviour); });

// A mono pattern has no colours of its own here: its bits choose between the two colours of the
// DrawState. The pattern is 2 pixels wide and the target 4, so pixels 2 and 3 also check that it
// repeats.
TEST(EngineBrushes, MonoPatternTakesTextColourForZeroAndBackgroundForOne) {
    auto pattern = Surface::create_bitmap(2, 1, 1);
    pattern->pixels()->set_pixel(0, 0, 0);
    pattern->pixels()->set_pixel(1, 0, 1);
    auto s = make(4, 1, 24);
    DrawState st;
    st.text_color = RGB(255, 0, 0);
    st.bk_color = RGB(0, 255, 0);
    BrushDesc b;
    b.style = BrushDesc::Style::Pattern;
    b.pattern = pattern;
    ASSERT_TRUE(paint_region(*s, Region(Rect{0, 0, 4, 1}), b, st));
    EXPECT_EQ(px(*s, 0, 0), 0xFF0000u);
    EXPECT_EQ(px(*s, 1, 0), 0x00FF00u);
    EXPECT_EQ(px(*s, 2, 0), 0xFF0000u);
    EXPECT_EQ(px(*s, 3, 0), 0x00FF00u);
}

// The target is mono, so the pattern's 24 bpp values have to be matched to black or white:
// 0xFFFFFF becomes 1 and 0x101010 becomes 0. Repeated over four pixels this reads "#.#.".
TEST(EngineBrushes, ColourPatternIsTranslatedToTheDestinationPalette) {
    auto pattern = Surface::create_bitmap(2, 1, 24);
    pattern->pixels()->set_pixel(0, 0, 0xFFFFFF);
    pattern->pixels()->set_pixel(1, 0, 0x101010);
    auto s = make(4, 1, 1);
    // The braces fill BrushDesc by position, with the pattern in fourth place, so reordering its
    // fields would change what this passes.
    ASSERT_TRUE(paint_region(*s, Region(Rect{0, 0, 4, 1}),
                             BrushDesc{BrushDesc::Style::Pattern, 0, 0, pattern, 0}, DrawState{}));
    EXPECT_EQ(row_text(*s, 0, 1), "#.#.");
}

// The style asks for a pattern but none is assigned. The call has to report failure through its
// result.
TEST(EngineBrushes, PatternBrushWithoutPixelsFails) {
    auto s = make(4, 1, 24);
    BrushDesc b;
    b.style = BrushDesc::Style::Pattern;
    EXPECT_FALSE(paint_region(*s, Region(Rect{0, 0, 4, 1}), b, DrawState{}));
}

// The before and after values are pixels as 0xRRGGBB, whereas pen is a COLORREF. The pen field
// supplies the colour of a solid brush here, since the same mixes apply to fills.
struct Rop2Case {
    const char* behaviour;
    int rop2;
    uint32_t before, pen, after;
};

class Rop2 : public ::testing::TestWithParam<Rop2Case> {};

TEST_P(Rop2, FillCombinesBrushAndDestination) {
    const auto& c = GetParam();
    auto s = make(2, 1, 24, {}, c.before);
    DrawState st;
    st.rop2 = c.rop2;
    // The region covers the first of the two pixels, and the second one shows that the mix stays
    // inside it.
    ASSERT_TRUE(paint_region(*s, Region(Rect{0, 0, 1, 1}), solid(c.pen), st));
    EXPECT_EQ(px(*s, 0, 0), c.after);
    EXPECT_EQ(px(*s, 1, 0), c.before);
}

// The colours are chosen so that the operations give distinct results. For xor the brush is the
// pixel value 0xFFFF00, and 0xFFFF00 ^ 0x00FFFF is 0xFF00FF. For mask, 0x0FFF00 & 0xF0F0F0 is
// 0x00F000. R2_NOT, R2_NOP and R2_WHITE don't depend on the brush, so its colour is left 0.
INSTANTIATE_TEST_SUITE_P(Engine, Rop2,
                         ::testing::Values(Rop2Case{"copy", R2_COPYPEN, 0x112233, RGB(0xAA, 0xBB, 0xCC), 0xAABBCC},
                                           Rop2Case{"xor", R2_XORPEN, 0x00FFFF, RGB(0xFF, 0xFF, 0), 0xFF00FF},
                                           Rop2Case{"not", R2_NOT, 0x00FF00, 0, 0xFF00FF},
                                           Rop2Case{"mask", R2_MASKPEN, 0xF0F0F0, RGB(0x0F, 0xFF, 0x00), 0x00F000},
                                           Rop2Case{"nop", R2_NOP, 0x123456, 0, 0x123456},
                                           Rop2Case{"white", R2_WHITE, 0, 0, 0xFFFFFF}),
                         [](const auto& info) { return std::string(info.param.behaviour); });

// The row string holds 42 characters, the full width of the surface: 40 for the line and two for
// the pixels past its end.
struct PenCase {
    const char* behaviour;
    DWORD style;
    int bk_mode;
    std::string row;   // '#' pen, 'o' background colour, '.' untouched; 40 pixels
};

class CosmeticPens : public ::testing::TestWithParam<PenCase> {};

// The pen keeps its default width. The line runs from 0 to 40 and covers pixels 0 to 39, which
// makes pixels 40 and 41 a check against drawing too far.
TEST_P(CosmeticPens, DrawTheStyleRunsOfWindows) {
    const auto& c = GetParam();
    auto s = make(42, 1, 24, {}, 0x777777);
    DrawState st;
    st.bk_mode = c.bk_mode;
    st.bk_color = RGB(0, 0, 255);
    PenDesc pen;
    pen.style = c.style;
    pen.color = RGB(255, 0, 0);
    // The call must succeed for the null pen too, even though nothing is drawn.
    ASSERT_TRUE(stroke_path(*s, line_path(0, 0, 40, 0), pen, Region(s->pixels()->rect()), st));
    std::string got;
    for (int x = 0; x < 42; ++x) {
        uint32_t v = px(*s, x, 0);
        got += v == 0xFF0000 ? '#' : v == 0x0000FF ? 'o' : v == 0x777777 ? '.' : '?';
    }
    EXPECT_EQ(got, c.row);
}

// The runs repeat along the line from its start. A dash period is 18 + 6 = 24 pixels, so the
// second dash starts at 24 and is cut to 16 by the end of the line. Dash-dot also has a period of
// 24 (9 + 6 + 3 + 6), which leaves one pixel of its second dot at pixel 39. Gaps are painted in
// bk_color when the mode is OPAQUE and skipped when it is TRANSPARENT.
INSTANTIATE_TEST_SUITE_P(
    Engine, CosmeticPens,
    ::testing::Values(
        PenCase{"solid_stops_before_the_last_pixel", PS_SOLID, OPAQUE, std::string(40, '#') + ".."},
        PenCase{"dash_is_18_on_6_off", PS_DASH, TRANSPARENT,
                std::string(18, '#') + std::string(6, '.') + std::string(16, '#') + ".."},
        PenCase{"dash_gaps_take_the_background_when_opaque", PS_DASH, OPAQUE,
                std::string(18, '#') + std::string(6, 'o') + std::string(16, '#') + ".."},
        PenCase{"dot_is_3_on_3_off", PS_DOT, TRANSPARENT,
                "###...###...###...###...###...###...###..."},
        PenCase{"dashdot_is_9_6_3_6", PS_DASHDOT, TRANSPARENT,
                "#########......###......#########......#.."},
        PenCase{"null_pen_draws_nothing", PS_NULL, OPAQUE, std::string(42, '.')}),
    [](const auto& info) { return std::string(info.param.behaviour); });

// A width of 5 is centred on the line at y = 5, so it inks rows 3 to 7, two on either side. Column
// 10 is far from both ends, where the caps play no part.
TEST(EnginePens, WidePenCoversItsWidthAcrossTheLine) {
    auto s = make(20, 11, 1);
    PenDesc pen;
    pen.style = PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT;
    pen.width = 5;
    pen.color = RGB(255, 255, 255);
    ASSERT_TRUE(stroke_path(*s, line_path(2, 5, 18, 5), pen, Region(s->pixels()->rect()), DrawState{}));
    for (int y = 0; y < 11; ++y) {
        bool inside = y >= 3 && y <= 7;
        EXPECT_EQ(px(*s, 10, y), inside ? 1u : 0u) << "row " << y;
    }
    // The line runs from x = 2 to 18. A cap that projected by half the width, 2.5, would reach
    // from -0.5 to 20.5 and ink both of these pixels.
    EXPECT_EQ(px(*s, 0, 5), 0u) << "flat caps end at the end points";
    EXPECT_EQ(px(*s, 19, 5), 0u);
}

// The path covers the whole surface, so the gaps at columns 2 to 4 and 7 can come from the clip
// alone.
TEST(EngineClipping, FillStaysInsideAComplexClip) {
    auto s = make(8, 2, 1);
    std::vector<Rect> parts{{0, 0, 2, 2}, {5, 0, 7, 2}};
    Region clip = Region::from_rects(parts);
    ASSERT_TRUE(fill_path(*s, rect_path(0, 0, 8, 2), raster::FillRule::Winding, clip, solid(RGB(255, 255, 255)),
                          DrawState{}));
    EXPECT_EQ(row_text(*s, 0, 1), "##...##.");
    EXPECT_EQ(row_text(*s, 1, 1), "##...##.");
}

// The same rule for a cosmetic line, which is cut into two visible runs by the clip: pixels 1 and
// 2, then 6 and 7.
TEST(EngineClipping, StrokeStaysInsideAComplexClip) {
    auto s = make(10, 1, 1);
    std::vector<Rect> parts{{1, 0, 3, 1}, {6, 0, 8, 1}};
    PenDesc pen;
    pen.color = RGB(255, 255, 255);
    ASSERT_TRUE(stroke_path(*s, line_path(0, 0, 10, 0), pen, Region::from_rects(parts), DrawState{}));
    EXPECT_EQ(row_text(*s, 0, 1), ".##...##..");
}

// Source and expected values are raw pixels of their own formats. The target has no palette field
// because it takes the table create_bitmap supplies.
struct BlitCase {
    const char* behaviour;
    int src_bpp, dst_bpp;
    std::vector<uint32_t> src_palette;
    uint32_t src_pixel;
    uint32_t expected;
};

class BlitColours : public ::testing::TestWithParam<BlitCase> {};

TEST_P(BlitColours, SourceCopyTranslatesColoursAsWindows) {
    const auto& c = GetParam();
    auto src = make(2, 1, c.src_bpp, c.src_palette);
    src->pixels()->set_pixel(0, 0, c.src_pixel);
    auto dst = make(2, 1, c.dst_bpp);
    DrawState st;
    // Text and background colours differ from black and white, so a conversion that ignored the
    // DrawState would give another result.
    st.text_color = RGB(255, 0, 0);
    st.bk_color = RGB(0, 0, 255);
    // The operation 0xCCCC holds source copy in both bytes, the low one for mask bits of 1 and the
    // high one for 0, so with no mask the choice between them doesn't matter.
    ASSERT_TRUE(bit_blt(*dst, Rect{0, 0, 1, 1}, src.get(), {0, 0}, nullptr, {}, nullptr, 0xCCCC,
                        Region(dst->pixels()->rect()), st));
    EXPECT_EQ(px(*dst, 0, 0), c.expected);
}

// From mono to colour, 0 takes the text colour and 1 the background colour. From colour to mono
// the test is equality with the background colour, not nearness: white becomes 0 because the
// background here is blue. An indexed source is looked up in its palette before that comparison.
INSTANTIATE_TEST_SUITE_P(
    Engine, BlitColours,
    ::testing::Values(BlitCase{"mono_0_becomes_the_text_colour", 1, 24, {}, 0, 0xFF0000},
                      BlitCase{"mono_1_becomes_the_background_colour", 1, 24, {}, 1, 0x0000FF},
                      BlitCase{"background_colour_becomes_mono_1", 24, 1, {}, 0x0000FF, 1},
                      BlitCase{"other_colours_become_mono_0", 24, 1, {}, 0xFFFFFF, 0},
                      BlitCase{"indexed_source_through_its_palette", 8, 24, {0, 0x00FF00}, 1, 0x00FF00},
                      BlitCase{"indexed_background_entry_becomes_mono_1", 8, 1, {0, 0x0000FF}, 1, 1},
                      BlitCase{"24_to_32_keeps_the_colour", 24, 32, {}, 0xABCDEF, 0xABCDEF},
                      BlitCase{"24_to_8_takes_the_nearest_entry", 24, 8, {}, 0xFFFFFF, 255}),
    [](const auto& info) { return std::string(info.param.behaviour); });

// The full 32-bit PATCOPY code is passed here, where other tests pass a two-byte pair, so bit_blt
// has to accept both forms. No source is needed for it. Columns 0 and 3 lie outside the rectangle
// and keep 0.
TEST(EngineBlits, PatternCopyFillsTheRectangleWithTheBrush) {
    auto dst = make(4, 2, 24);
    BrushDesc b = solid(RGB(1, 2, 3));
    ASSERT_TRUE(bit_blt(*dst, Rect{1, 0, 3, 2}, nullptr, {}, nullptr, {}, &b, 0x00F00021,
                        Region(dst->pixels()->rect()), DrawState{}));
    EXPECT_EQ(px(*dst, 0, 0), 0u);
    EXPECT_EQ(px(*dst, 1, 0), 0x010203u);
    EXPECT_EQ(px(*dst, 2, 1), 0x010203u);
    EXPECT_EQ(px(*dst, 3, 1), 0u);
}

// In 0xAACC the low byte 0xCC applies where the mask is 1 and the high byte 0xAA where it is 0.
// The mask alternates 0, 1, 0, 1, so swapped bytes would invert the result.
TEST(EngineBlits, MaskSelectsForegroundAndBackgroundOperations) {
    auto dst = make(4, 1, 24, {}, 0x111111);
    auto src = make(4, 1, 24, {}, 0x222222);
    auto mask = make(4, 1, 1);
    mask->pixels()->set_pixel(1, 0, 1);
    mask->pixels()->set_pixel(3, 0, 1);
    // Source copy where the mask is 1, destination kept where it is 0.
    ASSERT_TRUE(bit_blt(*dst, Rect{0, 0, 4, 1}, src.get(), {0, 0}, mask.get(), {0, 0}, nullptr, 0xAACC,
                        Region(dst->pixels()->rect()), DrawState{}));
    EXPECT_EQ(px(*dst, 0, 0), 0x111111u);
    EXPECT_EQ(px(*dst, 1, 0), 0x222222u);
    EXPECT_EQ(px(*dst, 2, 0), 0x111111u);
    EXPECT_EQ(px(*dst, 3, 0), 0x222222u);
}

// The pixels 1, 2, 3, 4 are copied one column to the right over themselves. Copying in place from
// left to right would read values already overwritten and give 1, 1, 1, 1. The expected 1, 1, 2, 3
// needs the source read before it is changed.
TEST(EngineBlits, OverlappingCopyWithinOneSurfaceReadsTheOriginal) {
    auto s = make(4, 1, 8, {});
    for (int x = 0; x < 4; ++x) s->pixels()->set_pixel(x, 0, static_cast<uint32_t>(x + 1));
    ASSERT_TRUE(bit_blt(*s, Rect{1, 0, 4, 1}, s.get(), {0, 0}, nullptr, {}, nullptr, 0xCCCC,
                        Region(s->pixels()->rect()), DrawState{}));
    EXPECT_EQ(px(*s, 0, 0), 1u);
    EXPECT_EQ(px(*s, 1, 0), 1u);
    EXPECT_EQ(px(*s, 2, 0), 2u);
    EXPECT_EQ(px(*s, 3, 0), 3u);
}

// Source copy reads a source, so a null one must make the call return false.
TEST(EngineBlits, SourceRopWithoutSourceFails) {
    auto dst = make(2, 1, 24);
    EXPECT_FALSE(bit_blt(*dst, Rect{0, 0, 1, 1}, nullptr, {}, nullptr, {}, nullptr, 0xCCCC,
                         Region(dst->pixels()->rect()), DrawState{}));
}

// The source is one set and one clear pixel. Doubled both ways, the set pixel covers columns 0 and
// 1 of both rows.
TEST(EngineBlits, StretchDoublesEachSourcePixel) {
    auto src = make(2, 1, 1);
    src->pixels()->set_pixel(0, 0, 1);
    auto dst = make(4, 2, 1);
    DrawState st;
    st.stretch_mode = COLORONCOLOR;
    ASSERT_TRUE(stretch_blt(*dst, Rect{0, 0, 4, 2}, *src, Rect{0, 0, 2, 1}, nullptr, {}, nullptr, 0xCCCC,
                            Region(dst->pixels()->rect()), st));
    EXPECT_EQ(row_text(*dst, 0, 1), "##..");
    EXPECT_EQ(row_text(*dst, 1, 1), "##..");
}

// The target rectangle has its left at 2 and its right at 0, which is a width of -2. That order
// carries the mirroring and must not be normalised away before the source is mapped: source pixel
// 0 then lands on column 1.
TEST(EngineBlits, StretchWithNegativeDestinationWidthMirrors) {
    auto src = make(2, 1, 1);
    src->pixels()->set_pixel(0, 0, 1);
    auto dst = make(2, 1, 1);
    DrawState st;
    st.stretch_mode = COLORONCOLOR;
    ASSERT_TRUE(stretch_blt(*dst, Rect{2, 0, 0, 1}, *src, Rect{0, 0, 2, 1}, nullptr, {}, nullptr, 0xCCCC,
                            Region(dst->pixels()->rect()), st));
    EXPECT_EQ(row_text(*dst, 0, 1), ".#");
}

// The glyph is 3 by 2 pixels, "#.#" above ".#.", and stands on its position, so with y = 2 it inks
// rows 0 and 1. The opaque rectangle covers columns 0 to 3, under the first glyph and not the
// second, which shows that glyph gaps leave the target untouched where no rectangle was painted.
TEST(EngineText, GlyphsInkInTheTextColourOverTheOpaqueRectangle) {
    auto s = make(8, 3, 24);
    OneGlyphFont font;
    DrawState st;
    st.text_color = RGB(255, 0, 0);
    st.bk_color = RGB(0, 0, 255);
    GlyphPosition g[] = {{1, {1, 2}}, {1, {5, 2}}};
    Rect opaque{0, 0, 4, 3};
    ASSERT_TRUE(text_out(*s, font, g, Rect{0, 0, 8, 3}, &opaque, Region(s->pixels()->rect()), st));
    auto cell = [&](int x, int y) {
        uint32_t v = px(*s, x, y);
        return v == 0xFF0000 ? '#' : v == 0x0000FF ? 'o' : '.';
    };
    std::string rows[3];
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) rows[y] += cell(x, y);
    EXPECT_EQ(rows[0], "o#o#.#.#");
    EXPECT_EQ(rows[1], "oo#o..#.");
    EXPECT_EQ(rows[2], "oooo....");
}

// The pointer is the lowest address of the buffer, even with a negative stride. Rows are 4 bytes
// apart, so row 0 of the two starts at offset 4 and row 1 at offset 0. Painting eight white pixels
// on row 0 sets the single byte 0xFF there.
TEST(EngineSurfaces, BitmapsOverCallerMemoryDrawIntoIt) {
    std::vector<uint8_t> bits(4 * 2, 0);
    auto s = Surface::create_bitmap(8, 2, 1, {}, bits.data(), -4);   // bottom-up rows
    ASSERT_TRUE(s);
    ASSERT_TRUE(paint_region(*s, Region(Rect{0, 0, 8, 1}), solid(RGB(255, 255, 255)), DrawState{}));
    EXPECT_EQ(bits[4], 0xFF) << "row 0 of a bottom-up bitmap is the last in memory";
    EXPECT_EQ(bits[0], 0x00);
}

// An unsupported depth and a negative width give a null surface. A size of zero is accepted, and
// painting on such a surface succeeds without having a pixel to write.
TEST(EngineSurfaces, BadFormatsAreRefused) {
    EXPECT_EQ(Surface::create_bitmap(4, 4, 3), nullptr);
    EXPECT_EQ(Surface::create_bitmap(-1, 4, 1), nullptr);
    auto empty = Surface::create_bitmap(0, 0, 24);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(paint_region(*empty, Region(Rect{0, 0, 4, 4}), solid(0), DrawState{}));
}

}  // namespace
}  // namespace vnx2::gdi::engine
