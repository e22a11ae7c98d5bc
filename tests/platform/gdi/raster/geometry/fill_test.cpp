// Polygon fills: pixel centres inside, the top-left rule, both fill rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "pixel_grid.h"

namespace vnx2::raster {
namespace {

using namespace vnx2::raster::testing;
using Picture = std::vector<std::string>;

// The tests build paths in 28.4 fixed point, 16 units to a pixel with pixel centres on whole
// coordinates, fill them and compare the pixels that come out. Small shapes are checked against
// drawn pictures, random ones against centre_inside, and meshes and clips against properties a
// fill must have. Spans are half-open, from x0 up to but not including x1, and a Coverage counts
// how often a pixel was painted under the key {y, x}. The random tests use fixed seeds, so a
// failing trial number can be reproduced as long as the order of the draws is unchanged.
struct FillCase {
    const char* behaviour;
    Path path;
    FillRule rule;
    // Serves both as the clip of the fill and as the frame of the picture, so `expected` has one
    // string per row of it and one character per column.
    Rect area;
    Picture expected;
};

// Two 4 x 4 squares that share the pixels from 2 to 4 both ways. With the same direction the
// overlap winds 1 + 1 = 2 times, which Winding fills and Alternate leaves out. With opposite
// directions it winds 1 - 1 = 0 times, and both rules leave it out.
Path two_squares(bool same_direction) {
    Path p = polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    if (same_direction) {
        p.move_to(px(2, 2)); p.line_to(px(6, 2)); p.line_to(px(6, 6)); p.line_to(px(2, 6));
    } else {
        p.move_to(px(2, 2)); p.line_to(px(2, 6)); p.line_to(px(6, 6)); p.line_to(px(6, 2));
    }
    p.close_figure();
    return p;
}

// The two triangles show the edge rule on one shared slope, x + y = 8. In row 1 the slope passes
// through the centre at x = 7: the first triangle has it on its right and paints 0 to 6, the
// second has it on its left and paints 7. Together they fill the 8 x 8 square once.
TEST(FillSpans, ExactSmallShapes) {
    const Rect area{0, 0, 8, 8};
    const FillCase cases[] = {
        {"a square covers centres on its left and top edges, not its right and bottom",
         polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), FillRule::Alternate, {0, 0, 6, 6},
         {"####..", "####..", "####..", "####..", "......", "......"}},
        {"the same square under the winding rule",
         polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), FillRule::Winding, {0, 0, 6, 6},
         {"####..", "####..", "####..", "####..", "......", "......"}},
        {"a half-pixel square covers the centres inside it",
         polygon({{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}}), FillRule::Alternate, {0, 0, 4, 4},
         {"....", ".##.", ".##.", "...."}},
        {"a triangle leaves out centres on its right slope",
         polygon({{0, 0}, {8, 0}, {0, 8}}), FillRule::Alternate, area,
         {"########", "#######.", "######..", "#####...", "####....", "###.....", "##......", "#......."}},
        {"the other half takes the centres on its left slope",
         polygon({{8, 0}, {8, 8}, {0, 8}}), FillRule::Winding, area,
         {"........", ".......#", "......##", ".....###", "....####", "...#####", "..######", ".#######"}},
        {"overlapping figures of one direction: alternate leaves the overlap out", two_squares(true),
         FillRule::Alternate, {0, 0, 7, 7},
         {"####...", "####...", "##..##.", "##..##.", "..####.", "..####.", "......."}},
        {"overlapping figures of one direction: winding fills the overlap", two_squares(true), FillRule::Winding,
         {0, 0, 7, 7}, {"####...", "####...", "######.", "######.", "..####.", "..####.", "......."}},
        {"overlapping figures of opposite directions: winding leaves the overlap out", two_squares(false),
         FillRule::Winding, {0, 0, 7, 7},
         {"####...", "####...", "##..##.", "##..##.", "..####.", "..####.", "......."}},
        {"an open figure is filled as if closed", polygon({{0, 0}, {3, 0}, {3, 2}, {0, 2}}, false),
         FillRule::Alternate, {0, 0, 4, 3}, {"###.", "###.", "...."}},
        {"a zero-area polygon paints nothing", polygon({{0, 0}, {3, 3}, {6, 6}}), FillRule::Winding, {0, 0, 7, 7},
         {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(picture(fill_spans(c.path, c.rule, c.area), c.area), c.expected);
    }
}

TEST(FillSpans, StarIsHollowUnderAlternateAndFullUnderWinding) {
    std::vector<FixPoint> star;
    for (int i = 0; i < 5; ++i) {
        // Each step turns by 4/5 of pi, 144 degrees, so an edge skips a vertex and the five edges
        // cross. The path goes round the centre twice, which is what sets the two rules apart
        // there.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back(px(20 + 18 * std::cos(a), 20 + 18 * std::sin(a)));
    }
    const Path p = polygon_fix(star);
    const Rect area{0, 0, 40, 40};
    const Coverage alt = coverage_of(fill_spans(p, FillRule::Alternate, area));
    const Coverage win = coverage_of(fill_spans(p, FillRule::Winding, area));
    EXPECT_FALSE(alt.count({20, 20})) << "the centre pentagon is crossed twice";
    EXPECT_TRUE(win.count({20, 20})) << "the centre pentagon winds twice";
    // The key is {y, x}: row 5, column 20, just below the top vertex at y = 2.
    EXPECT_TRUE(alt.count({5, 20}) && win.count({5, 20})) << "a point of the star";
    // A centre with an odd number of crossings cannot have winding number 0, so what Alternate
    // paints must be a subset of what Winding paints.
    for (const auto& [pixel, n] : alt) EXPECT_TRUE(win.count(pixel));
}

// Random polygons whose vertices often fall on pixel centres and half
// pixels, so that centres on edges and vertices are common.
std::vector<FixPoint> random_polygon(std::mt19937& rng, int size) {
    const int n = std::uniform_int_distribution<int>(3, 8)(rng);
    std::vector<FixPoint> pts;
    // Coordinates are in sixteenths of a pixel. Clearing the low four bits gives whole pixels and
    // clearing three gives halves: 45 becomes 32, pixel 2, or 40, pixel 2.5.
    std::uniform_int_distribution<int> coord(0, size * 16);
    for (int i = 0; i < n; ++i) {
        int x = coord(rng), y = coord(rng);
        switch (rng() % 3) {
        case 0: x &= ~15, y &= ~15; break;  // pixel centres
        case 1: x &= ~7, y &= ~7; break;    // half pixels
        default: break;
        }
        pts.push_back({x, y});
    }
    return pts;
}

TEST(FillSpans, CoversExactlyTheCentresInside) {
    std::mt19937 rng(7);
    // Reaches past the polygons, which lie within 0 to 20, so paint just outside them would be
    // noticed too.
    const Rect area{-1, -1, 22, 22};
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<std::vector<FixPoint>> figures{random_polygon(rng, 20)};
        // Every fourth trial puts a second figure into the same path, so that the rules also have
        // to combine separate outlines.
        if (trial % 4 == 0) figures.push_back(random_polygon(rng, 20));
        Path p;
        for (const auto& f : figures) {
            for (size_t i = 0; i < f.size(); ++i) i == 0 ? p.move_to(f[i]) : p.line_to(f[i]);
            p.close_figure();
        }
        for (FillRule rule : {FillRule::Alternate, FillRule::Winding}) {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << (rule == FillRule::Winding ? " winding" : " alternate"));
            const auto spans = fill_spans(p, rule, area);
            const Coverage c = coverage_of(spans);
            // A pixel in two spans would count 2. That matters to callers whose drawing is not the
            // same when done twice, such as an inverting one.
            for (const auto& [pixel, n] : c) ASSERT_EQ(n, 1);
            // Checks both directions over the whole area: a centre inside must be painted, and one
            // outside must not be.
            for (int y = area.top; y < area.bottom; ++y)
                for (int x = area.left; x < area.right; ++x)
                    ASSERT_EQ(c.count({y, x}) == 1, centre_inside(figures, rule, x, y)) << x << "," << y;
            // Spans come top-down, left to right, not touching.
            for (size_t i = 1; i < spans.size(); ++i)
                ASSERT_TRUE(spans[i - 1].y < spans[i].y ||
                            (spans[i - 1].y == spans[i].y && spans[i - 1].x1 < spans[i].x0));
            // The region holds the same pixels as the spans.
            EXPECT_EQ(fill_region(p, rule).intersected(area), Region::from_spans(spans));
        }
    }
}

TEST(FillSpans, TrianglesSharingEdgesTileWithoutGapOrOverlap) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 60; ++trial) {
        // A jittered mesh of 4 x 4 cells, each split into two triangles of random direction.
        constexpr int M = 5;
        FixPoint grid[M][M];
        for (int j = 0; j < M; ++j)
            for (int i = 0; i < M; ++i) {
                const bool border = i == 0 || j == 0 || i == M - 1 || j == M - 1;
                // The grid points are 80 units, 5 pixels, apart, and inner ones move by up to 24
                // units, 1.5 pixels, each way. Border points stay put, so the outline remains the
                // exact square of 4 * 5 = 20 pixels. Half of the draws are then snapped to half
                // pixels to put more centres on edges.
                int jx = border ? 0 : int(rng() % 49) - 24, jy = border ? 0 : int(rng() % 49) - 24;
                if (rng() % 2) jx &= ~7, jy &= ~7;
                grid[j][i] = {i * 80 + jx, j * 80 + jy};
            }
        Coverage total;
        const Rect area{-2, -2, 24, 24};
        for (int j = 0; j + 1 < M; ++j)
            for (int i = 0; i + 1 < M; ++i) {
                const FixPoint a = grid[j][i], b = grid[j][i + 1], c = grid[j + 1][i + 1], d = grid[j + 1][i];
                std::vector<std::vector<FixPoint>> tris{{a, b, c}, {a, c, d}};
                for (auto& t : tris) {
                    // Neither the direction nor the rule may matter for a single triangle, so both
                    // are drawn at random, and neighbours meet in mixed combinations.
                    if (rng() % 2) std::reverse(t.begin(), t.end());
                    for (const Span& s : fill_spans(polygon_fix(t), rng() % 2 ? FillRule::Winding : FillRule::Alternate, area))
                        for (int x = s.x0; x < s.x1; ++x) ++total[{s.y, x}];
                }
            }
        // The whole mesh is the square [0, 20) x [0, 20).
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                // The sum over all triangles must be exactly 1 inside: a gap along a shared edge
                // would give 0, and an edge pixel claimed by both sides 2.
                const int expected = x >= 0 && y >= 0 && x < 20 && y < 20 ? 1 : 0;
                auto it = total.find({y, x});
                ASSERT_EQ(it == total.end() ? 0 : it->second, expected) << "trial " << trial << " at " << x << "," << y;
            }
    }
}

TEST(FillSpans, ClippingKeepsThePixelsInsideTheClip) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 200; ++trial) {
        const Path p = polygon_fix(random_polygon(rng, 30));
        // The left and top edges range from -2 to 17, the right and bottom ones from 10 to 29.
        // Some clips are therefore empty or inverted, and both ways of clipping have to agree on
        // those as well.
        const Rect clip{int(rng() % 20) - 2, int(rng() % 20) - 2, int(rng() % 20) + 10, int(rng() % 20) + 10};
        // The reference is filled with a clip far larger than the polygon, which lies within 0 to
        // 30, and cut down afterwards.
        const Region whole = Region::from_spans(fill_spans(p, FillRule::Winding, {-100, -100, 100, 100}));
        EXPECT_EQ(Region::from_spans(fill_spans(p, FillRule::Winding, clip)), whole.intersected(clip));
    }
}

TEST(FillSpans, HugeCoordinatesClippedToASmallAreaAreQuick) {
    struct Case {
        const char* behaviour;
        std::vector<FixPoint> pts;
    };
    // A multiple of 16, so the vertices lie on pixel centres. The distance from -big to big does
    // not fit in 32 bits, so edge arithmetic needs wider integers.
    const int32_t big = INT32_MAX - 15;  // 2^27 pixels less a pixel
    const Case cases[] = {
        {"a triangle reaching the 28.4 limits", {{-big, -big}, {big, -big + 5}, {3, big}}},
        {"a thin sliver across the whole range", {{INT32_MIN, 0}, {INT32_MAX, 7}, {INT32_MAX, 9}}},
        {"a square at the extreme corners", {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX},
                                            {INT32_MIN, INT32_MAX}}},
    };
    const Rect clip{-50, -50, 50, 50};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const auto t0 = std::chrono::steady_clock::now();
        const auto spans = fill_spans(polygon_fix(c.pts), FillRule::Alternate, clip);
        // The shapes span up to 2^28 rows while the clip has 100. The limit is there to catch a
        // fill that walks the rows outside the clip.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        const Coverage cov = coverage_of(spans);
        // A step of 7 samples 15 x 15 = 225 points of the clip, which keeps the per-point
        // reference check short.
        for (int y = clip.top; y < clip.bottom; y += 7)
            for (int x = clip.left; x < clip.right; x += 7)
                ASSERT_EQ(cov.count({y, x}) == 1, centre_inside({c.pts}, FillRule::Alternate, x, y)) << x << "," << y;
    }
    // A huge rectangle as a region: its rows are not visited one by one.
    const Region r = fill_region(polygon_fix(cases[2].pts), FillRule::Winding);
    // Uses the third case, the square, so its place in the table matters. A rectangle must stay a
    // single one however tall it is.
    EXPECT_EQ(r.rects().size(), 1u);
}

TEST(FillSpans, DegenerateInputPaintsNothing) {
    const Rect clip{-10, -10, 10, 10};
    Path single;
    single.move_to(px(1, 1));
    Path line = polygon({{0, 0}, {5, 5}});
    // The null entry stands for an empty path, which the loop supplies itself. The others are a
    // lone starting point and a closed line without area.
    const Path* paths[] = {nullptr, &single, &line};
    for (const Path* p : paths) {
        const Path empty;
        EXPECT_TRUE(fill_spans(p ? *p : empty, FillRule::Winding, clip).empty());
        EXPECT_TRUE(fill_region(p ? *p : empty, FillRule::Alternate).empty());
    }
    // Here the path is an ordinary triangle and the clip is the degenerate part: its right and
    // bottom edges, 2, lie before its left and top edges, 5.
    EXPECT_TRUE(fill_spans(polygon({{0, 0}, {4, 0}, {4, 4}}), FillRule::Winding, Rect{5, 5, 2, 2}).empty());
}

TEST(FillSpans, CurvesAreFlattenedBeforeFilling) {
    Path p;
    p.move_to(px(0, 0));
    // The control points coincide with the end points, so the curve is the straight top edge from
    // (0, 0) to (10, 0), and the result must be exactly the 10 x 10 square.
    p.bezier_to(px(0, 0), px(10, 0), px(10, 0));  // a straight curve
    p.line_to(px(10, 10));
    p.line_to(px(0, 10));
    p.close_figure();
    EXPECT_EQ(Region::from_spans(fill_spans(p, FillRule::Winding, {0, 0, 20, 20})), Region(Rect{0, 0, 10, 10}));
}

}  // namespace
}  // namespace vnx2::raster
