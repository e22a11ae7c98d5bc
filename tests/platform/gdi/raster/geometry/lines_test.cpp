// Cosmetic lines: which pixels, the last-pixel rule, styles, clipping.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "pixel_grid.h"

namespace vnx2::raster {
namespace {

using namespace vnx2::raster::testing;
using Picture = std::vector<std::string>;

// Checks which pixels stroke_cosmetic_spans and cosmetic_line_pixels choose for cosmetic lines.
// Small tables compare text pictures from picture() with hand-drawn ones; seeded random tests then
// check broader rules: clipping only removes pixels, a path draws the same as its separate lines,
// and a line paints one pixel per step. A CosmeticStyle passed by pointer carries its state from
// one stroke to the next, so the tests compare the state left behind as well as the pixels.
// Coordinates are fixed point, sixteen units to a pixel.
struct LineCase {
    const char* behaviour;
    Path path;
    Picture expected;  // over (0, 0, 6, 5)
};

TEST(CosmeticLines, PixelsChosen) {
    const Rect area{0, 0, 6, 5};
    // Worked example for the shallow case: from (0, 0) to (5, 2) the ideal rows at x = 0..4 are 0,
    // 0.4, 0.8, 1.2 and 1.6, which round to 0, 0, 1, 1, 2. From (0, 0) to (4, 2) the rows 0.5 and
    // 1.5 are ties and go up to 0 and 1, in either drawing direction.
    const LineCase cases[] = {
        {"horizontal: the last pixel is not drawn", polygon({{0, 0}, {4, 0}}, false),
         {"####..", "......", "......", "......", "......"}},
        {"vertical: the last pixel is not drawn", polygon({{0, 0}, {0, 3}}, false),
         {"#.....", "#.....", "#.....", "......", "......"}},
        {"diagonal: one pixel a column", polygon({{0, 0}, {3, 3}}, false),
         {"#.....", ".#....", "..#...", "......", "......"}},
        {"shallow: the nearest row in each column", polygon({{0, 0}, {5, 2}}, false),
         {"##....", "..##..", "....#.", "......", "......"}},
        {"shallow tie halfway between rows goes to the upper pixel", polygon({{0, 0}, {4, 2}}, false),
         {"##....", "..##..", "......", "......", "......"}},
        {"the same line drawn backwards picks the same middle pixels", polygon({{4, 2}, {0, 0}}, false),
         {".#....", "..##..", "....#.", "......", "......"}},
        {"steep: the nearest column in each row, ties to the left", polygon({{0, 0}, {1, 4}}, false),
         {"#.....", "#.....", "#.....", ".#....", "......"}},
        {"steep drawn upwards, ties to the left", polygon({{1, 4}, {0, 0}}, false),
         {"......", "#.....", "#.....", ".#....", ".#....", }},
        {"a polyline draws its corner once", polygon({{0, 0}, {3, 0}, {3, 3}}, false),
         {"####..", "...#..", "...#..", "......", "......"}},
        {"a closed figure draws every pixel of its outline once", polygon({{0, 0}, {3, 0}, {3, 2}, {0, 2}}),
         {"####..", "#..#..", "####..", "......", "......"}},
        {"a line of zero length draws nothing", polygon({{2, 2}, {2, 2}}, false),
         {"......", "......", "......", "......", "......"}},
        {"an end point in the middle of a pixel still leaves it out", polygon({{0, 1}, {3.25, 1}}, false),
         {"......", "###...", "......", "......", "......"}},
        {"a start past the pixel's diamond leaves it out", polygon({{0.75, 1}, {4, 1}}, false),
         {"......", ".###..", "......", "......", "......"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // The clip is wider than the drawn area, so it cuts nothing here. A pixel painted twice
        // shows as '2' and fails the comparison, which is how the corner and outline cases prove
        // "once".
        EXPECT_EQ(picture(stroke_cosmetic_spans(c.path, {-10, -10, 20, 20}), area), c.expected);
    }
}

struct StyleCase {
    const char* behaviour;
    Path path;
    CosmeticStyle style;
    Picture expected;  // over (0, 0, 9, 4)
    // With a step of 1 this is the start state plus the pixels drawn, modulo the pattern's full
    // period: runs {3, 1} over 5 + 4 pixels leave 9 mod 4 = 1. An odd run count doubles the
    // period, so {2} repeats after 4 pixels and 9 pixels also leave 1.
    uint32_t state_after;
};

TEST(CosmeticLines, StylesCarryAcrossLines) {
    const StyleCase cases[] = {
        {"runs continue round a corner", polygon({{0, 0}, {5, 0}, {5, 4}}, false), {{3, 1}, 1, 0, false},
         {"###.##...", ".....#...", ".........", ".....#..."}, 1},
        {"the start state skips into the pattern", polygon({{0, 0}, {5, 0}}, false), {{3, 1}, 1, 1, false},
         {"##.##....", ".........", ".........", "........."}, 2},
        {"each style unit is style_step pixels", polygon({{0, 0}, {8, 0}}, false), {{1, 1}, 2, 0, false},
         {"##..##...", ".........", ".........", "........."}, 0},
        {"an odd count of runs repeats with on and off exchanged", polygon({{0, 0}, {9, 0}}, false),
         {{2}, 1, 0, false}, {"##..##..#", ".........", ".........", "........."}, 1},
        {"alternate draws every other pixel across lines", polygon({{0, 0}, {3, 0}, {3, 3}}, false),
         {{}, 1, 0, true}, {"#.#......", "...#.....", ".........", "........."}, 0},
        {"the style moves along the major axis of a steep line", polygon({{0, 0}, {1, 4}}, false),
         {{1, 1}, 1, 0, false}, {"#........", ".........", "#........", "........."}, 0},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // The stroke advances the state through the pointer, so it needs a copy of the const table
        // entry.
        CosmeticStyle style = c.style;
        EXPECT_EQ(picture(stroke_cosmetic_spans(c.path, {-10, -10, 20, 20}, &style), {0, 0, 9, 4}), c.expected);
        EXPECT_EQ(style.state, c.state_after);
    }
}

TEST(CosmeticLines, ClippingDoesNotMoveThePixels) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> coord(-40 * 16, 40 * 16);
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<FixPoint> pts;
        for (int i = 0; i < 4; ++i) {
            FixPoint p{coord(rng), coord(rng)};
            // Odd trials clear the four fraction bits, which rounds down to whole pixels for
            // negative values too; even trials keep fractional end points.
            if (trial % 2) p = {p.x & ~15, p.y & ~15};
            pts.push_back(p);
        }
        const Path p = polygon_fix(pts, trial % 3 == 0);
        CosmeticStyle style{{3, 2, 1, 2}, 2, uint32_t(trial % 7), false};
        CosmeticStyle style_clipped = style;
        // Left and top fall in -20..9, right and bottom in 0..29, so some clips are empty or
        // inverted, and many cut lines in the middle.
        const Rect clip{int(rng() % 30) - 20, int(rng() % 30) - 20, int(rng() % 30), int(rng() % 30)};
        // The points stay within 40 pixels of the origin, so this clip keeps the whole stroke as
        // the reference.
        const auto whole = stroke_cosmetic_spans(p, {-100, -100, 100, 100}, &style);
        const auto clipped = stroke_cosmetic_spans(p, clip, &style_clipped);
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        // Comparing regions ignores span order and repeated painting; only the set of pixels has
        // to match.
        EXPECT_EQ(Region::from_spans(clipped), Region::from_spans(whole).intersected(clip));
        // Pixels removed by the clip must still advance the style, or the next line's dashes would
        // shift with the clip.
        EXPECT_EQ(style.state, style_clipped.state);
    }
}

TEST(CosmeticLines, APathSplitIntoLinesDrawsWhatTheWholeDraws) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> coord(-30, 30);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<FixPoint> pts;
        for (int i = 0; i < 5; ++i) pts.push_back({coord(rng) * 16, coord(rng) * 16});
        CosmeticStyle whole_style{{2, 3}, 1, 0, trial % 5 == 0};
        const Coverage whole = coverage_of(stroke_cosmetic_spans(polygon_fix(pts, false), {-50, -50, 50, 50}, &whole_style));
        Coverage parts;
        CosmeticStyle style{{2, 3}, 1, 0, trial % 5 == 0};
        // One style object runs through all the pieces, so each starts in the state the one before
        // it left. Because a line omits its last pixel, the next piece paints the shared corner,
        // and the summed counts match even where the path crosses itself.
        for (size_t i = 0; i + 1 < pts.size(); ++i)
            for (const auto& [pixel, n] : coverage_of(stroke_cosmetic_spans(polygon_fix({pts[i], pts[i + 1]}, false),
                                                                            {-50, -50, 50, 50}, &style)))
                parts[pixel] += n;
        EXPECT_EQ(whole, parts) << "trial " << trial;
        EXPECT_EQ(whole_style.state, style.state);
    }
}

TEST(CosmeticLines, EveryPixelOfASimpleLineIsDrawnOnce) {
    // Lines with integer end points: one pixel per major-axis step, first in, last out.
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> coord(-20, 20);
    for (int trial = 0; trial < 400; ++trial) {
        const int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        const auto spans = stroke_cosmetic_spans(polygon({{double(x0), double(y0)}, {double(x1), double(y1)}}, false),
                                                 {-30, -30, 30, 30});
        const Coverage c = coverage_of(spans);
        // The longer axis sets the number of steps: (0, 0) to (5, 2) gives max(5, 2) = 5 pixels.
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        size_t total = 0;
        for (const auto& [pixel, n] : c) total += n;
        EXPECT_EQ(total, size_t(steps));
        // A line of zero length paints nothing, and its first and last pixel would be the same
        // one. Coverage keys are (y, x), row first.
        if (steps > 0) {
            EXPECT_TRUE(c.count({y0, x0})) << "first pixel";
            EXPECT_FALSE(c.count({y1, x1})) << "last pixel";
        }
    }
}

TEST(CosmeticLines, LinePixelsCountFromTheFirstPixel) {
    std::vector<LinePixel> pixels;
    // The return value counts the whole line, 5 pixels, while the vector receives only those
    // inside the clip. The clip starts at x = 2, so indices 0 and 1 are missing and the first
    // entry has index 2.
    EXPECT_EQ(cosmetic_line_pixels(px(0, 0), px(5, 2), {2, 0, 10, 10}, pixels), 5u);
    ASSERT_EQ(pixels.size(), 3u);
    const LinePixel expected[] = {{2, 1, 2}, {3, 1, 3}, {4, 2, 4}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pixels[i].x, expected[i].x);
        EXPECT_EQ(pixels[i].y, expected[i].y);
        EXPECT_EQ(pixels[i].index, expected[i].index);
    }
    // Drawn backwards the index still counts from the line's own first pixel.
    EXPECT_EQ(cosmetic_line_pixels(px(5, 2), px(0, 0), {0, 0, 2, 10}, pixels), 5u);
    // The vector still held three entries from the first call, so a size of one also shows that
    // the call replaces its contents.
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0].x, 1);
    EXPECT_EQ(pixels[0].index, 4u);
}

TEST(CosmeticLines, HugeLinesClippedToASmallAreaAreQuick) {
    const int32_t big = INT32_MAX - 15;  // 2^27 pixels less a pixel
    const auto t0 = std::chrono::steady_clock::now();
    const auto spans = stroke_cosmetic_spans(polygon_fix({{-big, -big + 3}, {big, big - 7}, {INT32_MIN, INT32_MAX}}, true),
                                             {-20, -20, 20, 20});
    // The first edge alone spans about 268 million pixels, so the time limit rules out walking
    // along it pixel by pixel to reach the clip.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    const Coverage c = coverage_of(spans);
    // At x = 0 the first edge passes at y = (3 - 7) / 2 = -2 units, an eighth of a pixel above row
    // 0. The check accepts the neighbouring rows as well.
    EXPECT_TRUE(c.count({0, 0}) || c.count({1, 0}) || c.count({-1, 0})) << "the diagonal through the clip";
    EXPECT_TRUE(stroke_cosmetic_spans(Path{}, {0, 0, 9, 9}).empty());
}

}  // namespace
}  // namespace vnx2::raster
