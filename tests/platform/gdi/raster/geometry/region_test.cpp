// Regions: banded form, set operations, construction, hit tests.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "gdi/raster/region.h"

namespace vnx2::raster {
namespace {

// The banded form every region keeps.
::testing::AssertionResult banded(const Region& r) {
    // Walks the rectangles twice. The first pass checks each neighbouring pair for order, gaps and
    // band heights and gathers the bounds; the second compares whole bands. The form is unique for
    // a set of pixels, so other tests can compare rectangle lists directly.
    const auto& v = r.rects();
    Rect b{};
    for (size_t i = 0; i < v.size(); ++i) {
        const Rect& q = v[i];
        if (q.empty()) return ::testing::AssertionFailure() << "empty rect " << i;
        if (i > 0) {
            const Rect& p = v[i - 1];
            // An equal top means the same band, so the bottoms must agree and a gap of at least
            // one column must remain; touching rectangles should have become one. This also forces
            // left-to-right order.
            if (p.top == q.top) {
                if (p.bottom != q.bottom) return ::testing::AssertionFailure() << "band bottoms differ at " << i;
                if (p.right >= q.left) return ::testing::AssertionFailure() << "rects touch or overlap at " << i;
            } else if (q.top < p.bottom) {
                return ::testing::AssertionFailure() << "bands overlap at " << i;
            }
        }
        // The first rectangle seeds the bounds. Joining it to the zero rectangle instead would
        // wrongly stretch them to the origin. An empty region keeps Rect{} as its expected bounds.
        b = i == 0 ? q : Rect{std::min(b.left, q.left), std::min(b.top, q.top), std::max(b.right, q.right),
                              std::max(b.bottom, q.bottom)};
    }
    // Touching bands with the same runs must have been merged.
    size_t prev = 0;
    // Each turn handles one band: i is its first rectangle, j ends one past its last, and prev is
    // the first rectangle of the band above.
    for (size_t i = 0; i < v.size();) {
        size_t j = i;
        while (j < v.size() && v[j].top == v[i].top) ++j;
        // Only bands that touch vertically and hold equally many rectangles can be duplicates; i -
        // prev is the count in the band above. A vertical gap between equal bands is allowed.
        if (i > 0 && v[prev].bottom == v[i].top && j - i == i - prev) {
            bool same = true;
            for (size_t k = 0; k < j - i; ++k)
                same = same && v[prev + k].left == v[i + k].left && v[prev + k].right == v[i + k].right;
            if (same) return ::testing::AssertionFailure() << "bands not coalesced at " << i;
        }
        prev = i;
        i = j;
    }
    if (!(r.bounds() == b)) return ::testing::AssertionFailure() << "bounds wrong";
    return ::testing::AssertionSuccess();
}

using Rects = std::vector<Rect>;

Region of(const Rects& rects) { return Region::from_rects(rects); }

struct OpCase {
    const char* behaviour;
    Rects a, b;
    std::function<Region(const Region&, const Region&)> op;
    // Compared in order: bands from top to bottom, rectangles from left to right within a band.
    Rects expected;
};

TEST(Region, SetOperationsGiveTheBandedRectangles) {
    auto uni = [](const Region& a, const Region& b) { return a.united(b); };
    auto inter = [](const Region& a, const Region& b) { return a.intersected(b); };
    auto sub = [](const Region& a, const Region& b) { return a.subtracted(b); };
    auto xr = [](const Region& a, const Region& b) { return a.xored(b); };
    const Rects a{{0, 0, 4, 4}}, b{{2, 2, 6, 6}};
    // In the union case rows 0-2 hold only the first square, rows 2-4 both, joined to 0..6, and
    // rows 4-6 only the second. That gives three bands, because the runs differ from each band to
    // the next.
    const OpCase cases[] = {
        {"union of overlapping squares has three bands", a, b, uni, {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
        {"intersection of overlapping squares is their overlap", a, b, inter, {{2, 2, 4, 4}}},
        {"subtraction leaves an L", a, b, sub, {{0, 0, 4, 2}, {0, 2, 2, 4}}},
        {"xor leaves two Ls", a, b, xr, {{0, 0, 4, 2}, {0, 2, 2, 4}, {4, 2, 6, 4}, {2, 4, 6, 6}}},
        {"side by side rectangles merge", {{0, 0, 2, 2}}, {{2, 0, 4, 2}}, uni, {{0, 0, 4, 2}}},
        {"stacked rectangles of equal width merge", {{0, 0, 4, 2}}, {{0, 2, 4, 5}}, uni, {{0, 0, 4, 5}}},
        {"stacked rectangles of different width stay two bands", {{0, 0, 4, 2}}, {{0, 2, 3, 5}}, uni,
         {{0, 0, 4, 2}, {0, 2, 3, 5}}},
        {"disjoint rectangles do not intersect", {{0, 0, 2, 2}}, {{5, 5, 6, 6}}, inter, {}},
        {"touching rectangles do not intersect", {{0, 0, 2, 2}}, {{2, 0, 4, 2}}, inter, {}},
        {"subtracting a hole leaves a frame", {{0, 0, 5, 5}}, {{1, 1, 4, 4}}, sub,
         {{0, 0, 5, 1}, {0, 1, 1, 4}, {4, 1, 5, 4}, {0, 4, 5, 5}}},
        {"subtracting everything leaves nothing", {{1, 1, 3, 3}}, {{0, 0, 5, 5}}, sub, {}},
        {"xor with itself is empty", {{0, 0, 3, 3}, {5, 0, 7, 3}}, {{0, 0, 3, 3}, {5, 0, 7, 3}}, xr, {}},
        {"union with empty is unchanged", {{1, 2, 3, 4}}, {}, uni, {{1, 2, 3, 4}}},
        {"union closing a gap merges bands", {{0, 0, 2, 3}, {4, 0, 6, 3}}, {{2, 1, 4, 2}}, uni,
         {{0, 0, 2, 1}, {4, 0, 6, 1}, {0, 1, 6, 2}, {0, 2, 2, 3}, {4, 2, 6, 3}}},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const Region r = c.op(of(c.a), of(c.b));
        EXPECT_TRUE(banded(r));
        EXPECT_EQ(r.rects(), c.expected);
    }
}

TEST(Region, ConstructionNormalises) {
    struct Case {
        const char* behaviour;
        Region region;
        Rects expected;
    };
    // Spans are {y, x0, x1} with x1 excluded. Row 0 joins 0..3 and 2..5, row 1 joins 0..3 and
    // 3..5, and row 2 holds only the empty 7..7. Both filled rows become 0..5 and merge into one
    // rectangle, {0, 0, 5, 2}.
    const Span spans[] = {{1, 0, 3}, {0, 0, 3}, {0, 2, 5}, {2, 7, 7}, {1, 3, 5}};
    const Case cases[] = {
        {"an empty rectangle makes an empty region", Region(Rect{3, 3, 3, 9}), {}},
        {"overlapping rectangles in any order", of({{2, 2, 6, 6}, {0, 0, 4, 4}}),
         {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
        {"spans in any order, overlapping and touching, empty ones dropped", Region::from_spans(spans),
         {{0, 0, 5, 2}}},
        {"a rectangle inside another disappears", of({{0, 0, 9, 9}, {2, 2, 3, 3}}), {{0, 0, 9, 9}}},
        {"offset moves every rectangle", of({{0, 0, 2, 2}, {3, 0, 4, 1}}).offset(10, -5),
         {{10, -5, 12, -4}, {13, -5, 14, -4}, {10, -4, 12, -3}}},
        {"offset past the coordinate limit clamps",
         Region(Rect{0, 0, 4, 4}).offset(INT32_MAX - 2, 0), {{INT32_MAX - 2, 0, INT32_MAX, 4}}},
        {"intersecting with a rectangle clips and re-merges",
         of({{0, 0, 2, 2}, {4, 0, 6, 2}, {0, 2, 6, 4}}).intersected(Rect{0, 0, 2, 9}), {{0, 0, 2, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_TRUE(banded(c.region));
        EXPECT_EQ(c.region.rects(), c.expected);
    }
}

// Every operation against the per-pixel set operation on small grids.
TEST(Region, OperationsAgreeWithPixelSets) {
    constexpr int N = 16;
    using Grid = std::array<std::array<bool, N>, N>;
    std::mt19937 rng(20240601);
    // Builds the same random shape twice, as a region and as a grid of pixels, so the grid can
    // serve as the reference. The caller's grid is cleared first, since it arrives uninitialised.
    auto random_region = [&](Grid& g) {
        for (auto& row : g) row.fill(false);
        Rects rects;
        // Zero rectangles are possible, so empty operands are tested too.
        const int n = std::uniform_int_distribution<int>(0, 7)(rng);
        std::uniform_int_distribution<int> coord(0, N);
        for (int i = 0; i < n; ++i) {
            // Coordinates run from 0 to N inclusive because right and bottom edges are excluded.
            // Equal pairs make empty rectangles, which paint no grid cell and must vanish from the
            // region as well.
            int x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
            if (x0 > x1) std::swap(x0, x1);
            if (y0 > y1) std::swap(y0, y1);
            rects.push_back({x0, y0, x1, y1});
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) g[y][x] = true;
        }
        if (rng() % 2) return Region::from_rects(rects);
        std::vector<Span> spans;
        for (const Rect& r : rects)
            for (int y = r.top; y < r.bottom; ++y) spans.push_back({y, r.left, r.right});
        // from_spans has to accept rows in any order, so the spans are shuffled before the call.
        std::shuffle(spans.begin(), spans.end(), rng);
        return Region::from_spans(spans);
    };
    struct Op {
        const char* name;
        std::function<Region(const Region&, const Region&)> region;
        std::function<bool(bool, bool)> pixel;
    };
    const Op ops[] = {
        {"union", [](const Region& a, const Region& b) { return a.united(b); }, [](bool a, bool b) { return a || b; }},
        {"intersection", [](const Region& a, const Region& b) { return a.intersected(b); },
         [](bool a, bool b) { return a && b; }},
        {"subtraction", [](const Region& a, const Region& b) { return a.subtracted(b); },
         [](bool a, bool b) { return a && !b; }},
        {"xor", [](const Region& a, const Region& b) { return a.xored(b); }, [](bool a, bool b) { return a != b; }},
    };
    for (int trial = 0; trial < 300; ++trial) {
        Grid ga, gb;
        const Region a = random_region(ga), b = random_region(gb);
        ASSERT_TRUE(banded(a));
        for (const Op& op : ops) {
            SCOPED_TRACE(::testing::Message() << op.name << " trial " << trial);
            const Region r = op.region(a, b);
            ASSERT_TRUE(banded(r));
            // Goes one pixel beyond the grid on each side, so a result that spills over the edge
            // is caught.
            for (int y = -1; y <= N; ++y)
                for (int x = -1; x <= N; ++x) {
                    // The range tests come first so that the grids are never indexed outside
                    // 0..N-1; beyond the grid the expected answer is false.
                    const bool in = x >= 0 && y >= 0 && x < N && y < N && op.pixel(ga[y][x], gb[y][x]);
                    ASSERT_EQ(r.contains({x, y}), in) << x << "," << y;
                }
        }
        // Hit tests of rectangles against the pixels.
        const int x0 = int(rng() % N), y0 = int(rng() % N);
        // The probe is 1 to 4 pixels wide and high and may reach past the grid, up to 19. The
        // loops below stop at N, as nothing is painted beyond it.
        const Rect probe{x0, y0, x0 + 1 + int(rng() % 4), y0 + 1 + int(rng() % 4)};
        bool any = false;
        for (int y = probe.top; y < std::min(probe.bottom, N); ++y)
            for (int x = probe.left; x < std::min(probe.right, N); ++x) any = any || ga[y][x];
        EXPECT_EQ(a.intersects(probe), any);
        // The overload taking a rectangle must give the same result as the one taking a region.
        EXPECT_EQ(a.intersected(probe), a.intersected(Region(probe)));
    }
}

TEST(Region, ThousandsOfRectanglesCombineInOneSweep) {
    // A checkerboard of 100 x 100 cells against its shifted self.
    Rects cells;
    // Odd rows start one cell later, giving 50 cells a row and 5,000 in all.
    for (int y = 0; y < 100; ++y)
        for (int x = (y % 2); x < 100; x += 2) cells.push_back({x * 4, y * 4, x * 4 + 4, y * 4 + 4});
    const Region board = Region::from_rects(cells);
    // Cells meet only at their corners, so nothing may merge and the count stays the same.
    ASSERT_EQ(board.rects().size(), cells.size());
    // A shift of one cell width fills exactly the gaps, so the two boards share no pixel. That is
    // why the intersection is empty and why union and xor must agree.
    const Region shifted = board.offset(4, 0);
    const Region all = board.united(shifted);
    EXPECT_TRUE(banded(all));
    EXPECT_EQ(board.intersected(shifted).empty(), true);
    EXPECT_EQ(all.subtracted(board), shifted.subtracted(board));
    EXPECT_EQ(board.xored(shifted), all);
    // In row 2 the union runs from 0 to 400: x = 2 comes from the board, x = 6 from its shifted
    // copy, and 401 lies past the end.
    EXPECT_TRUE(all.contains({2, 2}) && all.contains({6, 2}) && !all.contains({401, 2}));
}

}  // namespace
}  // namespace vnx2::raster
