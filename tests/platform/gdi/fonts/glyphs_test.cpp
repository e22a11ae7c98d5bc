// Glyphs of realised fonts: hinted advances, mono bitmaps, ink boxes,
// rotation by the escapement, outlines and the character map.
#include <gtest/gtest.h>
#include <cmath>
#include "font_test_support.h"
#include "sfnt_tables.h"

namespace vnx2::gdi::fonts {
namespace {

using testing::FontAsk;
using testing::ink_at;

// Checks the bitmaps, advances, bearings and outlines of realised fonts against geometry that
// follows from the letter shapes, the font file or an upright twin. A test typically realises a
// font, maps a character with glyph_index and hands the index to glyph or outline. Positions are
// relative to the glyph's origin on the baseline with y pointing down, so ink above the baseline
// has negative y. Bitmap boxes are in whole pixels, while advance vectors and outline points are
// in sixteenths of a pixel.
bool has_ink(const Glyph& g) {
    for (uint8_t b : g.bits)
        if (b) return true;
    return false;
}

TEST(Glyphs, AdvancesOfHelloSumToTheFaceWidths) {
    auto font = testing::realize(FontAsk{.height = -16});
    ASSERT_TRUE(font);
    // Reads the tables from the same file the font came from, which gives unhinted widths to
    // compare with.
    testing::SfntTables t(font->file());
    ASSERT_TRUE(t.ok());
    double linear = 0;
    int hinted = 0;
    for (char16_t c : std::u16string_view(u"Hello")) {
        const Glyph& g = font->glyph(font->glyph_index(c));
        EXPECT_GT(g.advance, 0);
        // abc_b is unsigned; without the cast a negative A or C would turn the sum into unsigned
        // arithmetic.
        EXPECT_EQ(g.abc_a + static_cast<int32_t>(g.abc_b) + g.abc_c, g.advance) << "A + B + C is the advance";
        // This 16 is the number of units in a pixel, not the font's height.
        EXPECT_EQ(g.advance_vector, (raster::FixPoint{g.advance * 16, 0}));
        // Here 16 is the em in pixels and must follow the height asked for above. In a 2048-unit
        // em, an advance of 1024 units gives 8 pixels.
        linear += t.advance(g.index) * 16.0 / t.units_per_em();
        hinted += g.advance;
    }
    EXPECT_EQ(hinted, testing::advance_of(*font, u"Hello"));
    EXPECT_NEAR(hinted, linear, 2.5) << "hinting moves each advance by under a pixel";
}

TEST(Glyphs, CyrillicLettersExistAndHaveInk) {
    auto font = testing::realize(FontAsk{.height = -16, .charset = RUSSIAN_CHARSET});
    ASSERT_TRUE(font);
    // U+0410 to U+044F are the 64 capital and small letters in one run. IO lies outside it and is
    // looked up separately below.
    for (char32_t c = 0x410; c <= 0x44F; ++c) {
        uint32_t index = font->glyph_index(c);
        // Checked before the ink, because the glyph for missing characters may have ink too and
        // would pass for a letter.
        ASSERT_NE(index, 0u) << std::hex << static_cast<uint32_t>(c);
        const Glyph& g = font->glyph(index);
        EXPECT_TRUE(has_ink(g)) << std::hex << static_cast<uint32_t>(c);
        EXPECT_GT(g.advance, 0);
    }
    EXPECT_NE(font->glyph_index(0x401), 0u) << "IO";
    EXPECT_NE(font->glyph_index(0x451), 0u) << "io";
}

struct MissingCase {
    const char* behaviour;
    char32_t ch;
};

class MissingCharacters : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingCharacters, MapToGlyphZero) {
    auto font = testing::realize(FontAsk{.height = -16});
    ASSERT_TRUE(font);
    EXPECT_EQ(font->glyph_index(GetParam().ch), 0u);
    // A missing character still yields a glyph that can be drawn, the one at index 0.
    const Glyph& notdef = font->glyph(0);
    EXPECT_EQ(notdef.index, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, MissingCharacters,
    ::testing::Values(MissingCase{"A CJK ideograph", 0x4E00}, MissingCase{"A private use character", 0xE123},
                      MissingCase{"A character beyond the BMP", 0x1F600},
                      MissingCase{"A value beyond Unicode", 0x7FFFFFFF}),
    [](const auto& info) { return testing::case_name(info.param.behaviour); });

TEST(Glyphs, GlyphIndexOutOfTheFaceGivesAnEmptyGlyph) {
    auto font = testing::realize(FontAsk{.height = -16});
    ASSERT_TRUE(font);
    // A TrueType face counts its glyphs in 16 bits, so this index is out of range for any such
    // face. The answer must be an empty glyph and an empty path, not a failure.
    const Glyph& g = font->glyph(0xFFFFFF);
    EXPECT_EQ(g.width, 0);
    EXPECT_TRUE(g.bits.empty());
    EXPECT_TRUE(font->outline(0xFFFFFF, {}).empty());
}

TEST(Glyphs, MonoBitmapOfCapitalIIsAVerticalBar) {
    auto font = testing::realize(FontAsk{.height = -32});
    ASSERT_TRUE(font);
    const Glyph& g = font->glyph(font->glyph_index(U'I'));
    ASSERT_GT(g.width, 0);
    // Each row takes whole bytes: a bar 3 pixels wide still uses one byte per row.
    EXPECT_EQ(g.bits.size(), static_cast<size_t>((g.width + 7) / 8 * g.height));
    EXPECT_GT(g.height, 3 * g.width);
    // The box fits the ink tightly, so a plain bar has to fill it to the corners.
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) EXPECT_TRUE(ink_at(g, x, y)) << x << "," << y;
    // It stands on the baseline and reaches the cap height.
    EXPECT_EQ(g.origin.y + g.height, 0);
    // origin.y is the top of the bitmap and negative above the baseline. 0.716 of a 32-pixel em is
    // 22.9, so heights of 22 to 24 pixels pass.
    EXPECT_NEAR(-g.origin.y, 0.716 * 32, 1.5);
    // The right and bottom edges are exclusive, which makes them the origin plus the size.
    EXPECT_EQ(g.ink, (raster::Rect{g.origin.x, g.origin.y, g.origin.x + g.width, g.origin.y + g.height}));
    // A is the distance from the origin to the ink and B the width of the ink.
    EXPECT_EQ(g.abc_a, g.origin.x);
    EXPECT_EQ(g.abc_b, static_cast<uint32_t>(g.width));
}

TEST(Glyphs, BlankGlyphsHaveAnAdvanceAndNoBits) {
    auto font = testing::realize(FontAsk{.height = -16});
    const Glyph& space = font->glyph(font->glyph_index(U' '));
    EXPECT_GT(space.advance, 0);
    EXPECT_EQ(space.width, 0);
    EXPECT_TRUE(space.bits.empty());
    EXPECT_TRUE(space.ink.empty());
    // With no ink to measure, the whole advance is carried by C.
    EXPECT_EQ(space.abc_c, space.advance);
}

struct BoldCase {
    const char* behaviour;
    std::u16string face;
};

class BoldGlyphs : public ::testing::TestWithParam<BoldCase> {};

TEST_P(BoldGlyphs, AreWiderThanRegular) {
    FontAsk regular{.face = GetParam().face, .height = -24};
    // A copy, so the two fonts differ in weight and nothing else.
    FontAsk bold = regular;
    bold.weight = FW_BOLD;
    auto r = testing::realize(regular);
    auto b = testing::realize(bold);
    ASSERT_TRUE(r && b);
    EXPECT_GT(testing::advance_of(*b, u"Hello"), testing::advance_of(*r, u"Hello"));
    const Glyph& rl = r->glyph(r->glyph_index(U'l'));
    const Glyph& bl = b->glyph(b->glyph_index(U'l'));
    EXPECT_GT(bl.width, rl.width) << "the stem is thicker";
}

// The rows cover the two ways to get bold: from a separate bold file, and by thickening a face
// that has only one style.
INSTANTIATE_TEST_SUITE_P(
    Faces, BoldGlyphs,
    ::testing::Values(BoldCase{"A face with a bold style", u"Arial"},
                      BoldCase{"A face made bold", u"DejaVu Math TeX Gyre"}),
    [](const auto& info) { return testing::case_name(info.param.behaviour); });

TEST(Glyphs, ItalicLeansTheGlyph) {
    // The top of an upright 'l' is over its foot; an italic one's is to the right.
    for (std::u16string face : {u"Arial", u"DejaVu Math TeX Gyre"}) {
        auto font = testing::realize(FontAsk{.face = face, .height = -48, .italic = true});
        ASSERT_TRUE(font);
        const Glyph& g = font->glyph(font->glyph_index(U'l'));
        // Column of the leftmost inked pixel in row y, or -1 if the row is blank.
        auto first_ink = [&](int y) {
            for (int x = 0; x < g.width; ++x)
                if (ink_at(g, x, y)) return x;
            return -1;
        };
        // Row 0 is the top of the bitmap. The margin of 3 pixels keeps rounding at the edges from
        // passing as a slant.
        EXPECT_GT(first_ink(0), first_ink(g.height - 1) + 3) << std::string(face.begin(), face.end());
    }
}

struct EscapementCase {
    const char* behaviour;
    LONG escapement;
    int dx, dy;        // direction of the advance on the device, y down
    bool tall;         // the ink box of 'W' is taller than wide
};

class Escapement : public ::testing::TestWithParam<EscapementCase> {};

TEST_P(Escapement, TurnsGlyphsAndAdvances) {
    const EscapementCase& c = GetParam();
    auto upright = testing::realize(FontAsk{.height = -32});
    auto turned = testing::realize(FontAsk{.height = -32, .escapement = c.escapement});
    ASSERT_TRUE(upright && turned);
    const Glyph& u = upright->glyph(upright->glyph_index(U'W'));
    const Glyph& g = turned->glyph(turned->glyph_index(U'W'));
    // The turned case relies on this: only a letter wider than tall upright shows a quarter turn
    // by its box becoming taller than wide.
    EXPECT_GT(u.ink.width(), u.ink.height());
    EXPECT_EQ(g.ink.height() > g.ink.width(), c.tall);
    EXPECT_EQ(g.advance, u.advance) << "the advance along the baseline does not change";
    // Length of the advance in sixteenths of a pixel, the unit of advance_vector; the tolerance of
    // 1 below is a sixteenth.
    const int len = u.advance * 16;
    EXPECT_NEAR(g.advance_vector.x, c.dx * len, 1);
    EXPECT_NEAR(g.advance_vector.y, c.dy * len, 1);
    // The remainder of a negative number is negative in C++, hence the added turn: -900 gives
    // 2700, and 4500 gives 900.
    EXPECT_EQ(turned->escapement(), ((c.escapement % 3600) + 3600) % 3600);
}

// Angles are in tenths of a degree, counter-clockwise. As y points down, 900 runs up with dy = -1.
INSTANTIATE_TEST_SUITE_P(
    Angles, Escapement,
    ::testing::Values(EscapementCase{"0 runs right", 0, 1, 0, false},
                      EscapementCase{"900 runs up", 900, 0, -1, true},
                      EscapementCase{"1800 runs left", 1800, -1, 0, false},
                      EscapementCase{"2700 runs down", 2700, 0, 1, true},
                      EscapementCase{"-900 is 2700", -900, 0, 1, true},
                      EscapementCase{"4500 is 900", 4500, 0, -1, true}),
    [](const auto& info) { return testing::case_name(info.param.behaviour); });

TEST(Escapement, Turn900PutsTheGlyphLeftOfTheBaseline) {
    // Turned a quarter counter-clockwise, a glyph's top points left and it
    // stands above its origin.
    auto font = testing::realize(FontAsk{.height = -32, .escapement = 900});
    const Glyph& g = font->glyph(font->glyph_index(U'W'));
    // One pixel of slack on the right and at the bottom allows for rounding of the turned edges.
    EXPECT_LE(g.ink.right, 1);
    EXPECT_LE(g.ink.bottom, 1);
    // The letter's width now runs upwards, so the ink must reach more than 20 pixels above the
    // origin.
    EXPECT_LT(g.ink.top, -20);
}

TEST(Escapement, ObliqueAngleHasAUnitLengthAdvance) {
    auto font = testing::realize(FontAsk{.height = -32, .escapement = 450});
    const Glyph& g = font->glyph(font->glyph_index(U'W'));
    double length = std::hypot(g.advance_vector.x, g.advance_vector.y);
    // x and y are rounded separately, so the length may be off by a little; 2 is an eighth of a
    // pixel.
    EXPECT_NEAR(length, g.advance * 16, 2);
    EXPECT_GT(g.advance_vector.x, 0);
    EXPECT_LT(g.advance_vector.y, 0);
}

struct OutlineCase {
    const char* behaviour;
    char32_t ch;
    size_t figures;
    bool curves;
};

class Outlines : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(Outlines, AreClosedFiguresAroundTheInk) {
    const OutlineCase& c = GetParam();
    auto font = testing::realize(FontAsk{.height = -64});
    ASSERT_TRUE(font);
    uint32_t index = font->glyph_index(c.ch);
    // A place away from zero, at pixel (100, 200), shows that the origin is added to the points.
    // The checks below take 100 and 200 off again.
    const raster::FixPoint origin{100 * 16, 200 * 16};
    raster::Path path = font->outline(index, origin);
    ASSERT_EQ(path.figures().size(), c.figures);
    for (const auto& figure : path.figures()) {
        EXPECT_TRUE(figure.closed);
        EXPECT_EQ(path.kinds()[figure.first], raster::Path::MoveTo);
        // Fewer than three points cannot enclose an area.
        EXPECT_GE(figure.count, 3u);
    }
    // A blank has no outline, so there are no bounds to compare.
    if (c.figures == 0) return;
    EXPECT_EQ(path.has_curves(), c.curves) << "conics come as cubics";
    // The outline's bounds match the bitmap's ink within a pixel.
    raster::Rect bounds = path.flattened().bounds();
    const Glyph& g = font->glyph(index);
    EXPECT_NEAR(bounds.left - 100, g.ink.left, 1);
    EXPECT_NEAR(bounds.right - 100, g.ink.right, 1);
    EXPECT_NEAR(bounds.top - 200, g.ink.top, 1);
    EXPECT_NEAR(bounds.bottom - 200, g.ink.bottom, 1);
}

// The figures are contours: 'O' has its rim and one hole, 'B' its rim and two holes. Pe consists
// of straight strokes, so it must come without curves.
INSTANTIATE_TEST_SUITE_P(
    Letters, Outlines,
    ::testing::Values(OutlineCase{"O has two figures", U'O', 2, true},
                      OutlineCase{"B has three figures", U'B', 3, true},
                      OutlineCase{"Cyrillic Pe has one figure of lines", 0x41F, 1, false},
                      OutlineCase{"A space has none", U' ', 0, false}),
    [](const auto& info) { return testing::case_name(info.param.behaviour); });

TEST(Outlines, TurnWithTheEscapement) {
    auto font = testing::realize(FontAsk{.height = -64, .escapement = 900});
    raster::Rect bounds = font->outline(font->glyph_index(U'W'), {}).bounds();
    EXPECT_GT(bounds.height(), bounds.width());
    EXPECT_LE(bounds.right, 1);
}

TEST(Outlines, NearTheFixedPointLimitsStayInRange) {
    auto font = testing::realize(FontAsk{.height = -64});
    // Half a pixel from the largest x and the smallest y. An 'O' extends right and up from its
    // origin, so plain addition would overflow on both axes.
    const raster::FixPoint corner{INT32_MAX - 8, INT32_MIN + 8};
    raster::Path path = font->outline(font->glyph_index(U'O'), corner);
    ASSERT_EQ(path.figures().size(), 2u);
    for (const raster::FixPoint& p : path.points()) {
        // A wrapped coordinate would land at the opposite end of the range. Staying within one em,
        // 64 pixels, of the corner rules that out.
        EXPECT_GE(p.x, corner.x - 64 * 16);
        EXPECT_LE(p.y, corner.y + 64 * 16);
    }
}

TEST(Glyphs, CachedGlyphIsTheSameObject) {
    auto font = testing::realize(FontAsk{.height = -16});
    uint32_t a = font->glyph_index(U'a');
    // Compares addresses: a second request must return the stored glyph, not an equal copy.
    EXPECT_EQ(&font->glyph(a), &font->glyph(a));
    // An index beyond the face is also answered with one lasting object.
    EXPECT_EQ(&font->glyph(70000), &font->glyph(70000));
}

}  // namespace
}  // namespace vnx2::gdi::fonts
