// Wide pens and the shapes GDI draws: what their fills cover.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "pixel_grid.h"

namespace vnx2::raster {
namespace {

using namespace vnx2::raster::testing;

// Winding keeps pixels painted where pieces of the widened outline overlap; the alternate rule
// could turn such overlaps into holes. Ink more than 100 pixels from the origin is clipped away
// and escapes the checks.
Coverage wide(const Path& p, const GeometricPen& pen) {
    return coverage_of(fill_spans(widen(p, pen), FillRule::Winding, {-100, -100, 100, 100}));
}

GeometricPen pen(int32_t width, LineCap cap, LineJoin join, std::vector<uint32_t> dashes = {}, float limit = 10) {
    GeometricPen p;
    p.width = width;
    p.cap = cap;
    p.join = join;
    p.miter_limit = limit;
    p.dashes = std::move(dashes);
    return p;
}

// The two lists are samples, not the complete coverage: a pixel in neither list may be painted or
// not without failing the case.
struct WideCase {
    const char* behaviour;
    Path path;
    GeometricPen pen;
    std::vector<std::pair<int, int>> inside, outside;  // (x, y)
};

// Coordinates are pixels, y grows downwards and edges are half-open. The flat 4 pixel pen along y
// = 0 from x = 0 to 10 spans y -2 to 2, so it paints columns 0 to 9 and rows -2 to 1: (9,1) is
// inside, (10,0) and (5,2) are outside.
TEST(Widen, CapsJoinsAndDashes) {
    const Path h = polygon({{0, 0}, {10, 0}}, false);
    // The turn at (10,0) leaves a 2 by 2 square, columns 10 and 11 in rows -2 and -1, that neither
    // segment covers. Pixel (11,-2) tells a miter from the other joins, and (11,-1) tells round
    // from bevel.
    const Path corner = polygon({{0, 0}, {10, 0}, {10, 10}}, false);
    // The segments meet at about 11.3 degrees, so the miter is 1 / sin(5.65 degrees), about 10.15
    // pen widths long: just over a limit of 10, well under 30. When allowed, its tip lies some 20
    // pixels beyond (10,0).
    const Path sharp = polygon({{0, 0}, {10, 0}, {0, 2}}, false);
    // Dash lengths add up along the whole figure. {4, 2} over 20 pixels paints 0-4, 6-10, 12-16
    // and 18-20. With {6, 3} round the corner at (5,0), the first dash ends one pixel down the
    // second segment, the gap covers y 1 to 4 and the next dash runs to the end.
    const WideCase cases[] = {
        {"flat caps end at the end points", h, pen(4, LineCap::Flat, LineJoin::Round),
         {{0, -2}, {9, 1}, {5, 0}}, {{-1, 0}, {10, 0}, {5, 2}, {5, -3}}},
        {"square caps reach half the width beyond", h, pen(4, LineCap::Square, LineJoin::Round),
         {{-2, -2}, {11, 1}}, {{-3, 0}, {12, 0}}},
        {"round caps are round", h, pen(4, LineCap::Round, LineJoin::Round),
         {{-1, 0}, {11, 0}, {-1, -1}}, {{-2, -2}, {12, -2}, {-3, 0}, {13, 0}}},
        {"a miter join fills the outer corner", corner, pen(4, LineCap::Flat, LineJoin::Miter),
         {{11, -2}, {11, 9}, {0, 1}}, {{12, 0}, {10, 10}}},
        {"a bevel join cuts the outer corner", corner, pen(4, LineCap::Flat, LineJoin::Bevel),
         {{10, -1}, {11, 0}}, {{11, -1}, {11, -2}}},
        {"a round join rounds the outer corner", corner, pen(4, LineCap::Flat, LineJoin::Round),
         {{10, -1}, {11, -1}}, {{11, -2}}},
        {"a miter longer than the limit becomes a bevel", sharp, pen(4, LineCap::Flat, LineJoin::Miter, {}, 10),
         {{10, 0}}, {{13, 0}, {16, 0}}},
        {"a miter within the limit reaches far out", sharp, pen(4, LineCap::Flat, LineJoin::Miter, {}, 30),
         {{13, 0}, {16, 0}}, {}},
        {"dashes alternate on and off along the line", polygon({{0, 0}, {20, 0}}, false),
         pen(2, LineCap::Flat, LineJoin::Round, {4, 2}), {{0, 0}, {3, 0}, {6, 0}, {12, 0}, {19, -1}},
         {{4, 0}, {5, 0}, {10, 0}, {17, 0}}},
        {"dashes continue round a corner", polygon({{0, 0}, {5, 0}, {5, 10}}, false),
         pen(2, LineCap::Flat, LineJoin::Miter, {6, 3}), {{0, 0}, {5, 0}, {5, 5}, {5, 8}}, {{5, 2}, {5, 3}}},
        {"a self-crossing stroke has no hole where it crosses", polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false),
         pen(3, LineCap::Flat, LineJoin::Miter), {{5, 5}, {2, 2}, {8, 2}}, {{5, 1}}},
        {"a closed figure is joined at its start", polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
         pen(4, LineCap::Flat, LineJoin::Miter), {{-2, -2}, {11, 11}, {-2, 11}}, {{5, 5}}},
        {"a single point with round caps is a dot", polygon({{3, 3}}, false), pen(4, LineCap::Round, LineJoin::Round),
         {{3, 3}, {2, 3}, {4, 3}}, {{6, 3}}},
        {"a single point with flat caps is nothing", polygon({{3, 3}}, false), pen(4, LineCap::Flat, LineJoin::Round),
         {}, {{3, 3}}},
        {"repeated points do not break the join", polygon({{0, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 5}}, false),
         pen(4, LineCap::Flat, LineJoin::Miter), {{6, -2}, {3, 0}, {5, 3}}, {}},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const Coverage cov = wide(c.path, c.pen);
        for (auto [x, y] : c.inside) EXPECT_TRUE(cov.count({y, x})) << x << "," << y << " should be painted";
        for (auto [x, y] : c.outside) EXPECT_FALSE(cov.count({y, x})) << x << "," << y << " should not be painted";
    }
}

TEST(Widen, DegenerateAndHugeInputEnds) {
    std::mt19937 rng(23);
    const LineCap caps[] = {LineCap::Round, LineCap::Square, LineCap::Flat};
    const LineJoin joins[] = {LineJoin::Round, LineJoin::Bevel, LineJoin::Miter};
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<FixPoint> pts;
        const int n = 1 + int(rng() % 5);
        for (int i = 0; i < n; ++i) {
            if (i > 0 && rng() % 3 == 0) pts.push_back(pts.back());  // zero-length segments
            else if (trial % 10 == 9) pts.push_back({int32_t(rng()), int32_t(rng())});
            else pts.push_back({int(rng() % 400), int(rng() % 400)});
        }
        // The cap changes with each trial and the join after every three, so nine trials in a row
        // cover all pairs. Width 0 can occur.
        GeometricPen p = pen(int(rng() % 6), caps[trial % 3], joins[(trial / 3) % 3]);
        // Both lengths can be 0, a pattern that makes no progress along the line; widening has to
        // finish on it too.
        if (trial % 2) p.dashes = {uint32_t(rng() % 3), uint32_t(rng() % 3)};
        const auto t0 = std::chrono::steady_clock::now();
        const Path out = widen(polygon_fix(pts, trial % 4 == 0), p);
        const auto spans = fill_spans(out, FillRule::Winding, {-50, -50, 50, 50});
        // The limit covers widening and filling together; the spans are computed only to be timed.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "trial " << trial;
        for (const auto& f : out.figures()) EXPECT_TRUE(f.closed);
    }
    EXPECT_TRUE(widen(Path{}, pen(3, LineCap::Round, LineJoin::Round)).empty());
}

TEST(Shapes, BoxesAreRightAndBottomExclusive) {
    struct Case {
        const char* behaviour;
        Path path;
        Rect outline;  // pixels a cosmetic pen touches
        Rect fill;     // bounds of the fill
    };
    // The right and bottom edges are excluded, so the path of a 10 by 10 box runs from 0 to 9: the
    // cosmetic pen touches pixels 0 to 9, while the fill stops before 9. Likewise {2, 3, 8, 6}
    // fills only {2, 3, 7, 5}.
    const Case cases[] = {
        {"an ellipse touches the box's first and last pixels", ellipse_path({0, 0, 10, 10}), {0, 0, 10, 10},
         {1, 1, 9, 9}},
        {"a box given backwards is the same ellipse", ellipse_path({10, 10, 0, 0}), {0, 0, 10, 10}, {1, 1, 9, 9}},
        {"a round rectangle without corners is the rectangle", round_rect_path({2, 3, 8, 6}, 0, 0), {2, 3, 8, 6},
         {2, 3, 7, 5}},
        {"a round rectangle with box-sized corners is the ellipse", round_rect_path({0, 0, 10, 10}, 10, 10),
         {0, 0, 10, 10}, {1, 1, 9, 9}},
        {"a round rectangle with small corners", round_rect_path({0, 0, 12, 8}, 4, 4), {0, 0, 12, 8}, {0, 0, 11, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(Region::from_spans(stroke_cosmetic_spans(c.path, {-50, -50, 50, 50})).bounds(), c.outline);
        EXPECT_EQ(fill_region(c.path, FillRule::Alternate).bounds(), c.fill);
        for (const auto& f : c.path.figures()) EXPECT_TRUE(f.closed);
    }
    EXPECT_TRUE(ellipse_path({3, 3, 3, 9}).empty());
}

TEST(Shapes, ArcsRunFromTheStartRadialToTheEndRadial) {
    const Rect box{0, 0, 21, 21};  // centre (10, 10), radius 10
    struct Case {
        const char* behaviour;
        Point start, end;
        bool clockwise;
        ArcKind kind;
        // A clockwise arc's range is still written counter-clockwise: going clockwise from the
        // right to the top passes 270 and 180 and ends at 90, which gives 90 to 360.
        double from_deg, to_deg;  // the angles covered, counter-clockwise as seen
        bool closed;
    };
    const Case cases[] = {
        {"counter-clockwise from the right to the top is a quarter", {20, 10}, {10, 0}, false, ArcKind::Arc, 0, 90,
         false},
        {"clockwise from the right to the top is three quarters", {20, 10}, {10, 0}, true, ArcKind::Arc, 90, 360,
         false},
        {"radials far outside the ellipse only give directions", {100, 10}, {10, 1000}, false, ArcKind::Arc, 0, 270,
         false},
        {"the same radial twice is the whole ellipse", {20, 10}, {30, 10}, false, ArcKind::Arc, 0, 360, false},
        {"a chord is closed", {10, 0}, {0, 10}, false, ArcKind::Chord, 90, 180, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const Path p = arc_path(box, c.start, c.end, c.kind, c.clockwise).flattened();
        ASSERT_EQ(p.figures().size(), 1u);
        EXPECT_EQ(p.figures()[0].closed, c.closed);
        for (const FixPoint& q : p.points()) {
            // Points are in sixteenths of a pixel, and y is flipped so that angles grow
            // counter-clockwise as seen.
            const double dx = q.x / 16.0 - 10, dy = 10 - q.y / 16.0;
            EXPECT_NEAR(std::hypot(dx, dy), 10, 0.3);
            double a = std::atan2(dy, dx) * 180 / M_PI;
            // atan2 returns -180 to 180, so a point straight down gives -90 and becomes 270 when
            // the range starts at 0. The degree of slack keeps a point at -0.5 from jumping to
            // 359.5.
            if (a < c.from_deg - 1) a += 360;
            EXPECT_GE(a, c.from_deg - 1);
            EXPECT_LE(a, c.to_deg + 1);
        }
        // The first point proves the direction: a clockwise arc must begin at to_deg, a
        // counter-clockwise one at from_deg, with 360 wrapped to 0.
        const double a0 = std::atan2(10 - p.points().front().y / 16.0, p.points().front().x / 16.0 - 10) * 180 / M_PI;
        EXPECT_NEAR(std::fmod(a0 + 360, 360), c.clockwise ? std::fmod(c.to_deg, 360) : c.from_deg, 1);
    }
    // A pie is closed through the centre.
    const Path pie = arc_path(box, {20, 10}, {10, 0}, ArcKind::Pie, false);
    EXPECT_EQ(pie.points().front(), px(10, 10));
    EXPECT_TRUE(pie.figures()[0].closed);
    const Coverage cov = coverage_of(fill_spans(pie, FillRule::Winding, {0, 0, 21, 21}));
    EXPECT_TRUE(cov.count({5, 15}));
    EXPECT_FALSE(cov.count({15, 5}));
}

}  // namespace
}  // namespace vnx2::raster
