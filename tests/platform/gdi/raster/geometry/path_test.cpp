// Paths: figures, bounds, moves and the flattening of Béziers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>

#include "pixel_grid.h"

namespace vnx2::raster {
namespace {

using namespace vnx2::raster::testing;

// Checks how Path records figures, derives bounds and moved copies, and turns Bézier curves into
// lines. Table cases build a path through a callback and compare its figure list, while the
// flattening tests sample random curves and measure their distance to the resulting lines. Extreme
// coordinates check that offsets clamp and that flattening ends with a bounded number of points.
TEST(Path, FiguresFollowMovesAndCloses) {
    struct Case {
        const char* behaviour;
        std::function<void(Path&)> build;
        // Each figure gives the index of its first point, its point count and whether it is
        // closed.
        std::vector<Path::Figure> figures;
        size_t points;
    };
    const Case cases[] = {
        {"a move starts a figure", [](Path& p) { p.move_to(px(0, 0)); p.line_to(px(1, 0)); }, {{0, 2, false}}, 2},
        {"a line without a move starts at its own point", [](Path& p) { p.line_to(px(1, 1)); }, {{0, 1, false}}, 1},
        {"a second move after a lone move replaces it",
         [](Path& p) { p.move_to(px(0, 0)); p.move_to(px(2, 2)); p.line_to(px(3, 3)); }, {{0, 2, false}}, 2},
        {"a line after a close starts a new figure at the closed figure's start",
         [](Path& p) {
             // The closed figure's start (1, 1) is stored again as the new figure's first point,
             // so that figure begins at index 2 with two points and the path holds four.
             p.move_to(px(1, 1)); p.line_to(px(4, 1)); p.close_figure(); p.line_to(px(4, 4));
         },
         {{0, 2, true}, {2, 2, false}}, 4},
        {"a Bézier adds three points",
         [](Path& p) { p.move_to(px(0, 0)); p.bezier_to(px(1, 0), px(2, 1), px(2, 2)); }, {{0, 4, false}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        Path p;
        c.build(p);
        // Stops the test on a count mismatch, since the loop below indexes both lists.
        ASSERT_EQ(p.figures().size(), c.figures.size());
        for (size_t i = 0; i < c.figures.size(); ++i) {
            EXPECT_EQ(p.figures()[i].first, c.figures[i].first);
            EXPECT_EQ(p.figures()[i].count, c.figures[i].count);
            EXPECT_EQ(p.figures()[i].closed, c.figures[i].closed);
        }
        EXPECT_EQ(p.points().size(), c.points);
        EXPECT_EQ(p.kinds().size(), c.points);
    }
}

TEST(Path, BoundsClosedAndOffset) {
    Path p = polygon({{1.5, 2}, {4, 2}, {4, 6.25}}, false);
    p.move_to(px(-1, 0));
    p.line_to(px(0, 0));
    // Right and bottom are the largest coordinate rounded up, plus one: x = 4 gives 5, and y =
    // 6.25 gives 7 + 1 = 8. The lone segment supplies the left and top, so bounds cover all
    // figures.
    EXPECT_EQ(p.bounds(), (Rect{-1, 0, 5, 8}));
    const Path c = p.closed();
    for (const auto& f : c.figures()) EXPECT_TRUE(f.closed);
    EXPECT_EQ(c.points(), p.points());
    // The offset is in sixteenths of a pixel: {16, -32} moves one pixel right and two up, taking
    // (1.5, 2) to (2.5, 0).
    const Path o = p.offset({16, -32});
    EXPECT_EQ(o.points()[0], px(2.5, 0));
    EXPECT_EQ(o.bounds(), (Rect{0, -2, 6, 6}));
    EXPECT_EQ(Path{}.bounds(), Rect{});
    // Moving past the 28.4 range clamps instead of wrapping.
    EXPECT_EQ(p.offset({INT32_MAX, 0}).points()[1].x, INT32_MAX);
}

double distance_to_segment(double px_, double py_, FixPoint a, FixPoint b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // Projects the point onto the line through a and b. A segment of zero length keeps t at 0,
    // which gives the distance to a and avoids dividing by zero; the clamp below keeps the nearest
    // point between the ends.
    double t = len2 > 0 ? ((px_ - a.x) * dx + (py_ - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px_ - (a.x + t * dx), py_ - (a.y + t * dy));
}

TEST(Path, FlatteningStaysWithinAQuarterPixel) {
    std::mt19937 rng(17);
    for (int trial = 0; trial < 200; ++trial) {
        // The first 150 curves stay within 200 pixels of the origin, the other 50 within 20,000,
        // where a fixed number of segments would be too coarse.
        const int range = trial < 150 ? 16 * 200 : 16 * 20000;
        std::uniform_int_distribution<int> coord(-range, range);
        FixPoint q[4];
        for (FixPoint& f : q) f = {coord(rng), coord(rng)};
        Path p;
        p.move_to(q[0]);
        p.bezier_to(q[1], q[2], q[3]);
        const Path flat = p.flattened();
        ASSERT_FALSE(flat.has_curves());
        const auto& pts = flat.points();
        ASSERT_EQ(pts.front(), q[0]);
        ASSERT_EQ(pts.back(), q[3]);
        // Every point of the curve lies within 4 units (a quarter pixel) of the lines.
        for (int i = 0; i <= 400; ++i) {
            const double t = i / 400.0, s = 1 - t;
            const double x = s * s * s * q[0].x + 3 * s * s * t * q[1].x + 3 * s * t * t * q[2].x + t * t * t * q[3].x;
            const double y = s * s * s * q[0].y + 3 * s * s * t * q[1].y + 3 * s * t * t * q[2].y + t * t * t * q[3].y;
            double best = 1e300;
            // Tries all segments, since the flattened path does not tell which one belongs to this
            // t.
            for (size_t k = 0; k + 1 < pts.size(); ++k) best = std::min(best, distance_to_segment(x, y, pts[k], pts[k + 1]));
            ASSERT_LE(best, 4.0) << "trial " << trial << " t " << t;
        }
    }
}

TEST(Path, FlatteningHugeCurvesEnds) {
    Path p;
    p.move_to({INT32_MIN, INT32_MIN});
    p.bezier_to({INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MAX});
    p.bezier_to({0, 0}, {0, 0}, {0, 0});  // a curve of one point
    const auto t0 = std::chrono::steady_clock::now();
    const Path flat = p.flattened();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // Caps the output of both curves together at under 524,288 points, so huge control points
    // cannot make the subdivision run away.
    EXPECT_LT(flat.points().size(), size_t(1) << 19);
    EXPECT_EQ(flat.points().back(), (FixPoint{0, 0}));
    // The second curve continues from the end of the first, so flattening must not split the
    // figure.
    EXPECT_EQ(flat.figures().size(), 1u);
}

}  // namespace
}  // namespace vnx2::raster
