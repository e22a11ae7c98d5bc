// Brush fills: edges at every bit offset, pattern tiling from any origin,
// every pattern-destination ROP at every depth, regions and spans.
#include <gtest/gtest.h>
#include "pixel_fixtures.h"

using namespace vnx2::raster;
using namespace vnx2::raster::testing;

namespace {

// Starts 0 to 23 with ends up to 100 give runs inside one byte, across a byte boundary and over
// many whole bytes, with each combination of first and last bit. Only row 1 is filled, so the
// comparison of the whole buffer also catches writes to row 0 or past the run's ends.
TEST(Fill, MonoRunsEndAtEveryBitOffsetWithoutTouchingNeighbours) {
    OwnedSurface pat = noise_surface(8, 8, 1, 7);
    struct Case {
        const char* name;
        Brush brush;
        uint8_t rop3;
    } cases[] = {
        {"black PATCOPY", Brush{0}, 0xF0},       {"white PATCOPY", Brush{1}, 0xF0},
        {"pattern PATCOPY", Brush{0, &pat.surface(), {0, 0}}, 0xF0},
        {"pattern PATINVERT", Brush{0, &pat.surface(), {5, 3}}, 0x5A},
        {"DSTINVERT", Brush{0}, 0x55},           {"white DPa", Brush{1}, 0xA0},
        {"pattern DPo", Brush{0, &pat.surface(), {1, 0}}, 0xFA},
        {"pattern DPna", Brush{0, &pat.surface(), {-3, 0}}, 0x0A},
    };
    for (const Case& c : cases)
        for (int32_t x0 = 0; x0 < 24; ++x0)
            for (int32_t x1 = x0 + 1; x1 <= 100; ++x1) {
                OwnedSurface dst = noise_surface(100, 2, 1, static_cast<uint64_t>(x0 * 131 + x1));
                OwnedSurface want = dst;
                fill_rect(dst.surface(), {x0, 1, x1, 2}, c.brush, c.rop3);
                // model_rop applies the same brush and ROP to an identical copy and serves as the
                // reference result.
                model_rop(want.surface(), {x0, 1, x1, 2}, &c.brush, c.rop3);
                ASSERT_EQ(bytes_of(dst.surface()), bytes_of(want.surface())) << c.name << " [" << x0 << "," << x1 << ")";
            }
}

// C++'s % keeps the sign of the dividend, so -2 % 3 is -2. A pixel on the negative side of the
// origin therefore needs its offset brought back into 0 to width - 1 before it can index the
// pattern. Sizes such as 3, 13 and 40 also keep the tiles from lining up with bytes.
TEST(Fill, PatternTilesFromTheBrushOriginIncludingNegativeOrigins) {
    struct Case {
        int32_t bpp, pw, ph;
        Point origin;
    } cases[] = {
        {1, 8, 8, {0, 0}},      {1, 8, 8, {-3, -7}},    {1, 3, 5, {-1, -1}},  {1, 13, 2, {-100001, 7}},
        {1, 1, 1, {4, 4}},      {1, 40, 3, {17, -2}},   {4, 3, 3, {-5, 2}},   {8, 8, 8, {-9, -9}},
        {8, 5, 7, {3, 100}},    {16, 4, 4, {-1, 0}},    {24, 8, 8, {-2, -3}}, {24, 7, 3, {1, -1}},
        {32, 8, 8, {-12345, 678}}, {32, 3, 11, {0, -1}},
    };
    for (const Case& c : cases) {
        OwnedSurface pat = noise_surface(c.pw, c.ph, c.bpp, 11);
        Brush brush{0, &pat.surface(), c.origin};
        OwnedSurface dst(61, 23, c.bpp);
        fill_rect(dst.surface(), {2, 1, 59, 22}, brush, 0xF0);
        for (int32_t y = 0; y < 23; ++y)
            for (int32_t x = 0; x < 61; ++x) {
                bool in = x >= 2 && x < 59 && y >= 1 && y < 22;
                ASSERT_EQ(dst.surface().pixel(x, y), in ? brush_at(brush, x, y) : 0u)
                    << "bpp " << c.bpp << " pattern " << c.pw << "x" << c.ph << " origin " << c.origin.x << ","
                    << c.origin.y << " at " << x << "," << y;
            }
    }
}

TEST(Fill, EveryPatternDestinationRopAtEveryDepth) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        OwnedSurface pat = noise_surface(8, 8, bpp, 21);
        // A tiled pattern, a mixed colour and all ones. Colours are cut to the depth first: at 8
        // bpp 0x5A3C96 becomes 0x96.
        Brush brushes[] = {Brush{0, &pat.surface(), {-2, 3}}, Brush{0x5A3C96 & value_mask(bpp)}, Brush{value_mask(bpp)}};
        for (const Brush& brush : brushes)
            for (int rop = 0; rop < 256; ++rop) {
                uint8_t r = static_cast<uint8_t>(rop);
                // What remains are the 16 functions of pattern and destination alone; fill_rect
                // has no source to offer the others.
                if (rop3_uses_source(r)) continue;
                OwnedSurface dst = noise_surface(37, 6, bpp, 5);
                OwnedSurface want = dst;
                fill_rect(dst.surface(), {3, 1, 34, 5}, brush, r);
                model_rop(want.surface(), {3, 1, 34, 5}, &brush, r);
                ASSERT_EQ(bytes_of(dst.surface()), bytes_of(want.surface())) << "bpp " << bpp << " rop " << rop;
            }
    }
}

TEST(Fill, RegionsFillOnlyTheirRectangles) {
    // The fourth rectangle sticks out at the left and bottom of the 41 by 22 surface, the last one
    // at the right.
    const Rect parts[] = {{1, 1, 9, 4}, {12, 1, 30, 4}, {5, 4, 40, 9}, {-10, 20, 5, 25}, {38, 10, 100, 12}};
    Region area = Region::from_rects(parts);
    for (int bpp : {1, 8, 24, 32}) {
        OwnedSurface pat = noise_surface(5, 3, bpp, 9);
        Brush brush{0, &pat.surface(), {-1, -1}};
        OwnedSurface dst = noise_surface(41, 22, bpp, 3);
        OwnedSurface want = dst;
        // One brush origin serves the whole region, so the pattern must not restart at each
        // rectangle. As 0x5A is an XOR, a pixel drawn twice would return to its old value and fail
        // the comparison.
        fill_region(dst.surface(), area, brush, 0x5A);
        model_rop(want.surface(), {-10, 0, 100, 30}, &brush, 0x5A,
                  {}, [&](int32_t x, int32_t y) { return area.contains({x, y}); });
        ASSERT_EQ(bytes_of(dst.surface()), bytes_of(want.surface())) << "bpp " << bpp;
    }
}

TEST(Fill, SpansInAnyOrderAreClippedToTheSurface) {
    // A span is {y, x0, x1} with x1 excluded. Rows -1 and 9 miss the nine-row surface, {0, -5, 4}
    // and {5, 30, 60} are cut at its sides, and the empty {1, 7, 7} and reversed {2, 8, 3} draw
    // nothing.
    const Span spans[] = {{3, 10, 20}, {0, -5, 4}, {5, 30, 60}, {-1, 0, 10}, {9, 0, 10}, {1, 7, 7}, {2, 8, 3}, {4, 0, 40}};
    for (int bpp : {1, 32}) {
        OwnedSurface dst = noise_surface(40, 9, bpp, 4);
        OwnedSurface want = dst;
        Brush brush{value_mask(bpp)};
        fill_spans(dst.surface(), spans, brush, 0x5A);
        for (const Span& s : spans) model_rop(want.surface(), {s.x0, s.y, s.x1, s.y + 1}, &brush, 0x5A);
        ASSERT_EQ(bytes_of(dst.surface()), bytes_of(want.surface())) << "bpp " << bpp;
    }
}

TEST(Fill, DegenerateAreasChangeNothing) {
    OwnedSurface dst = noise_surface(16, 4, 8, 1);
    OwnedSurface want = dst;
    // In order: no width, both axes reversed, ending at the top left corner, starting at the right
    // edge, and coordinates at the limit of int32_t.
    const Rect rects[] = {{5, 1, 5, 3}, {8, 3, 2, 1}, {-10, -10, 0, 0}, {16, 0, 30, 4}, {INT32_MIN, INT32_MIN, INT32_MIN + 1, 0}};
    for (const Rect& r : rects) fill_rect(dst.surface(), r, Brush{0x77}, 0xF0);
    fill_region(dst.surface(), Region(), Brush{0x77}, 0xF0);
    // ROP 0xAA keeps the destination, so even a fill of the full surface changes nothing.
    fill_rect(dst.surface(), {0, 0, 16, 4}, Brush{0x77}, 0xAA);
    EXPECT_EQ(bytes_of(dst.surface()), bytes_of(want.surface()));
    // A surface of no size has no pixels to compare; the fill only has to return.
    OwnedSurface none(0, 0, 1);
    fill_rect(none.surface(), {0, 0, 10, 10}, Brush{1}, 0xF0);
}

}  // namespace
