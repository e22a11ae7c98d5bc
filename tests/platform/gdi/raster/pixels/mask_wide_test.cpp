// Glyph masks wider than a machine word: every bit offset, the surface's
// right edge, clip rectangles cutting the mask, padding bits that must not
// draw, the mask's last row.
#include <gtest/gtest.h>
#include "pixel_fixtures.h"

using namespace vnx2::raster;
using namespace vnx2::raster::testing;

namespace {

// Random ink; every padding bit and a spare byte a row are set.
struct WideMask {
    int32_t w, h;
    ptrdiff_t stride;
    std::vector<uint8_t> bits;

    WideMask(int32_t width, int32_t height, uint64_t seed) : w(width), h(height), stride((width + 7) / 8 + 1) {
        Noise n(seed);
        bits.assign(static_cast<size_t>(stride * h), 0xFF);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (!(n.next() & 1)) bits[static_cast<size_t>(y * stride + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    bool ink(int32_t x, int32_t y) const { return (bits[static_cast<size_t>(y * stride + x / 8)] >> (7 - (x & 7))) & 1; }
};

TEST(DrawMask, WideMasksInkExactlyTheirBits) {
    const Rect parts[] = {{0, 0, 300, 3}, {0, 3, 37, 6}, {45, 3, 120, 6}, {130, 3, 300, 6}, {0, 6, 300, 9}};
    struct Case {
        const char* name;
        Region clip;
    } clips[] = {
        {"the whole surface", Region(Rect{0, 0, 300, 9})},
        {"clip rectangles across the mask", Region::from_rects(parts)},
    };
    struct Paint {
        const char* name;
        Brush brush;
        uint8_t rop3;
    } paints[] = {{"black text", Brush{0}, 0xF0}, {"white text", Brush{1}, 0xF0}, {"inverting text", Brush{0}, 0x55}};
    for (int32_t width : {63, 64, 65, 71, 72, 130, 200})
        for (int32_t x : {0, 1, 3, 7, 8, 13, 299 - width, 300 - width, 290 - width + 7})
            for (const Case& c : clips)
                for (const Paint& p : paints) {
                    // The mask's last row is the surface's: reads stop at the mask's end.
                    WideMask m(width, 5, static_cast<uint64_t>(width * 31 + x));
                    OwnedSurface dst = noise_surface(300, 9, 1, static_cast<uint64_t>(x));
                    OwnedSurface want = dst;
                    const Point at{x, 4};
                    draw_mask(dst.surface(), at, Mask{m.bits.data(), m.stride, m.w, m.h}, p.brush, p.rop3, c.clip);
                    model_rop(want.surface(), {at.x, at.y, at.x + m.w, at.y + m.h}, &p.brush, p.rop3, {},
                              [&](int32_t px, int32_t py) {
                                  return c.clip.contains({px, py}) && m.ink(px - at.x, py - at.y);
                              });
                    ASSERT_EQ(bytes_of(dst.surface()), bytes_of(want.surface()))
                        << p.name << ", width " << width << " at x " << x << ", " << c.name;
                }
}

}  // namespace
