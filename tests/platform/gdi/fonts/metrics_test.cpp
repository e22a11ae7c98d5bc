// GetTextMetrics' figures for TrueType faces as Windows derives them from
// the face's tables: line spacing from the OS/2 "win" ascent and descent.
#include <gtest/gtest.h>
#include <cmath>
#include "font_test_support.h"
#include "sfnt_tables.h"

namespace vnx2::gdi::fonts {
namespace {

using testing::FontAsk;
using testing::SfntTables;

// Recomputes a font's text metrics from the tables of its own file and compares them with what the
// realised font reports. scaled converts design units to pixels at a given em, and
// weighted_average_width builds the average width in design units. Scaled figures may differ by a
// pixel from rounding, while relations such as height = ascent + descent must hold exactly.
// Further tests cover the sign of lfHeight, the resolution, a requested width, the size limit and
// simulated bold.
int scaled(double units, double em, double upem) { return static_cast<int>(std::lround(units * em / upem)); }

// The average width Windows' own faces record: lower-case letters and the
// space weighted by their frequency in text (per thousand).
double weighted_average_width(RealizedFont& font, const SfntTables& t) {
    // Entries 0 to 25 are the letters a to z and entry 26 is the space. They add up to 1000, which
    // is why the sum is divided by that; a changed weight must keep the total.
    static const int weights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6,  35, 20, 56,
                                    56, 17, 4,  49, 56, 71,  31, 10, 18, 3,  18, 2,  166};
    double sum = 0;
    for (int i = 0; i < 27; ++i) sum += weights[i] * t.advance(font.glyph_index(i < 26 ? U'a' + i : U' '));
    return sum / 1000;
}

struct MetricsCase {
    const char* behaviour;
    FontAsk ask;
    bool fixed_pitch;
    BYTE family;
};

class TextMetrics : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(TextMetrics, FollowTheFaceTables) {
    const MetricsCase& c = GetParam();
    auto font = testing::realize(c.ask);
    ASSERT_TRUE(font);
    SfntTables t(font->file());
    ASSERT_TRUE(t.ok()) << font->file();
    const TEXTMETRICW& tm = font->metrics();
    const double upem = t.units_per_em();
    const double cell = t.win_ascent() + t.win_descent();
    // A negative height is the em itself, while a positive one is the whole cell and has to be
    // converted. With a 2000-unit em and a 2500-unit cell, height 40 gives an em of 32.
    const double em = c.ask.height < 0 ? -c.ask.height : std::lround(c.ask.height * upem / cell);

    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_NEAR(tm.tmAscent, scaled(t.win_ascent(), em, upem), 1);
    EXPECT_NEAR(tm.tmDescent, scaled(t.win_descent(), em, upem), 1);
    if (c.ask.height < 0) {
        // Internal leading is the part of the cell beyond the em, so taking it off must return
        // exactly the height asked for.
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.ask.height) << "character height";
    } else {
        EXPECT_NEAR(tm.tmHeight, c.ask.height, 1) << "cell height";
    }
    EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, em, 1);
    // The win cell may already contain part of the line gap, and only the rest is external
    // leading. A gap of 70 with a cell of 2300 against an ascender-to-descender span of 2280
    // leaves 50 units. The descender is negative, so subtracting it adds its depth.
    double gap = t.line_gap() - (cell - (t.ascender() - t.descender()));
    // A cell that takes up more than the gap would give a negative figure, which is reported as 0.
    EXPECT_NEAR(tm.tmExternalLeading, std::max(0, scaled(gap, em, upem)), 1);
    EXPECT_NEAR(tm.tmAveCharWidth, scaled(weighted_average_width(*font, t), em, upem), 1);
    EXPECT_NEAR(tm.tmMaxCharWidth, scaled(t.advance_width_max(), em, upem), 1);
    // The weight comes from the file that was chosen, not from the request.
    EXPECT_EQ(tm.tmWeight, t.weight_class());
    EXPECT_EQ(tm.tmItalic != 0, c.ask.italic);
    EXPECT_EQ(tm.tmUnderlined != 0, c.ask.underline);
    EXPECT_EQ(tm.tmStruckOut != 0, c.ask.strike_out);
    EXPECT_EQ(tm.tmBreakChar, 0x20);
    EXPECT_LT(tm.tmFirstChar, 0x20);
    EXPECT_GE(tm.tmDefaultChar, tm.tmFirstChar);
    EXPECT_GE(tm.tmLastChar, 0x44F) << "Cyrillic is in the face";
    EXPECT_EQ(tm.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR), TMPF_TRUETYPE | TMPF_VECTOR);
    EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0, !c.fixed_pitch) << "the bit means variable pitch";
    // The high four bits hold the family and the low four the pitch and technology flags tested
    // above.
    EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, c.family);
    EXPECT_EQ(tm.tmCharSet, c.ask.charset == RUSSIAN_CHARSET ? RUSSIAN_CHARSET : ANSI_CHARSET);
    EXPECT_EQ(tm.tmDigitizedAspectX, 96);
    EXPECT_EQ(tm.tmDigitizedAspectY, 96);
    EXPECT_EQ(tm.tmOverhang, 0);

    TextLine under = font->underline();
    // A thickness that scales to 0 pixels is raised to 1, so the line does not vanish at small
    // sizes.
    EXPECT_NEAR(under.thickness, std::max(1, scaled(t.underline_thickness(), em, upem)), 1);
    // The tables measure upwards from the baseline and TextLine downwards, hence the minus sign
    // here and for the strikeout.
    EXPECT_NEAR(under.offset, scaled(-t.underline_position(), em, upem), 1);
    EXPECT_GT(under.offset, 0) << "below the baseline";
    EXPECT_LE(under.offset + under.thickness, tm.tmDescent) << "inside the cell";
    TextLine strike = font->strikeout();
    EXPECT_NEAR(strike.thickness, std::max(1, scaled(t.strikeout_size(), em, upem)), 1);
    EXPECT_NEAR(strike.offset, scaled(-t.strikeout_position(), em, upem), 1);
    EXPECT_LT(strike.offset, 0) << "above the baseline";
}

// Both signs of the height occur for each of the three faces, so both ways of finding the em are
// exercised. The 83 is 10 points at 600 dpi: 10 * 600 / 72, rounded.
INSTANTIATE_TEST_SUITE_P(
    TrueTypeFaces, TextMetrics,
    ::testing::Values(
        MetricsCase{"Arial character height 16", FontAsk{.height = -16}, false, FF_SWISS},
        MetricsCase{"Arial cell height 16", FontAsk{.height = 16}, false, FF_SWISS},
        MetricsCase{"Arial bold character height 16", FontAsk{.height = -16, .weight = FW_BOLD}, false, FF_SWISS},
        MetricsCase{"Arial italic underlined struck out", FontAsk{.height = -13, .italic = true, .underline = true, .strike_out = true}, false, FF_SWISS},
        MetricsCase{"Arial Cyrillic charset", FontAsk{.height = -16, .charset = RUSSIAN_CHARSET}, false, FF_SWISS},
        MetricsCase{"Arial 10 points at 600 dpi", FontAsk{.height = -83}, false, FF_SWISS},
        MetricsCase{"Times New Roman character height 24", FontAsk{.face = u"Times New Roman", .height = -24}, false, FF_ROMAN},
        MetricsCase{"Times New Roman cell height 40", FontAsk{.face = u"Times New Roman", .height = 40}, false, FF_ROMAN},
        MetricsCase{"Courier New character height 20", FontAsk{.face = u"Courier New", .height = -20}, true, FF_MODERN},
        MetricsCase{"Courier New cell height 13", FontAsk{.face = u"Courier New", .height = 13}, true, FF_MODERN}),
    [](const auto& info) { return testing::case_name(info.param.behaviour); });

TEST(TextMetrics, PositiveHeightIsTheCellNegativeTheCharacter) {
    auto character = testing::realize(FontAsk{.height = -16});
    auto cell = testing::realize(FontAsk{.height = 16});
    ASSERT_TRUE(character && cell);
    EXPECT_EQ(character->metrics().tmHeight - character->metrics().tmInternalLeading, 16);
    EXPECT_NEAR(cell->metrics().tmHeight, 16, 1);
    // The same number gives a taller line as a character height, because the internal leading is
    // added on top of it.
    EXPECT_GT(character->metrics().tmHeight, cell->metrics().tmHeight);
    EXPECT_GT(character->metrics().tmInternalLeading, 0);
}

struct SizeCase {
    const char* behaviour;
    FontAsk ask;
    int32_t dpi;
    LONG em;            // character height expected
    LONG average;       // 0: not checked
};

class FontSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FontSizes, HeightAndWidthAsAsked) {
    const SizeCase& c = GetParam();
    // Calls RealizedFont directly, because testing::realize has no way to pass a resolution.
    auto font = RealizedFont::realize(testing::make_logfont(c.ask), c.dpi);
    ASSERT_TRUE(font);
    const TEXTMETRICW& tm = font->metrics();
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, c.em);
    if (c.average) {
        EXPECT_NEAR(tm.tmAveCharWidth, c.average, 1);
    }
    EXPECT_EQ(tm.tmDigitizedAspectX, c.dpi);
    EXPECT_EQ(tm.tmDigitizedAspectY, c.dpi);
}

// Height 0 stands for 12 points: 12 * 96 / 72 is 16 pixels and 12 * 600 / 72 is 100. The last
// height is the smallest LONG, whose negation does not fit a LONG; it must come out as the limit
// of 16384.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FontSizes,
    ::testing::Values(
        SizeCase{"Height 0 is 12 points at 96 dpi", FontAsk{.height = 0}, 96, 16, 0},
        SizeCase{"Height 0 is 12 points at 600 dpi", FontAsk{.height = 0}, 600, 100, 0},
        SizeCase{"lfWidth sets the average width", FontAsk{.height = -16, .width = 20}, 96, 16, 20},
        SizeCase{"A negative lfWidth counts as its size", FontAsk{.height = -16, .width = -4}, 96, 16, 4},
        SizeCase{"A huge height is limited, not refused", FontAsk{.height = -2147483647 - 1}, 96, 16384, 0}),
    [](const auto& info) { return testing::case_name(info.param.behaviour); });

TEST(TextMetrics, SimulatedBoldWidensAFaceWithoutABoldStyle) {
    // This face comes in one style only, so bold is made from it.
    FontAsk regular{.face = u"DejaVu Math TeX Gyre", .height = -32};
    FontAsk bold = regular;
    bold.weight = FW_BOLD;
    auto r = testing::realize(regular);
    auto b = testing::realize(bold);
    ASSERT_TRUE(r && b);
    // The same file for both weights shows that no separate bold font was picked.
    EXPECT_EQ(r->file(), b->file());
    // The simulated weight is reported, although the file itself is the regular one.
    EXPECT_EQ(b->metrics().tmWeight, FW_BOLD);
    EXPECT_GT(b->metrics().tmAveCharWidth, r->metrics().tmAveCharWidth);
    // Thickening may widen the letters but must leave the line spacing as it was.
    EXPECT_EQ(b->metrics().tmHeight, r->metrics().tmHeight);
}

}  // namespace
}  // namespace vnx2::gdi::fonts
