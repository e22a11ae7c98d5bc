// Glyph masks: ink painted with the brush and ROP3 at every bit offset,
// clipped, off the surface's edges, padding bits ignored.
#include <gtest/gtest.h>
#include "pixel_fixtures.h"

using namespace vnx2::raster;
using namespace vnx2::raster::testing;

namespace {

// A mask of random ink whose padding bits are all set, which must not draw.
struct InkMask {
    int32_t w, h;
    ptrdiff_t stride;
    std::vector<uint8_t> bits;

    // Each row has one spare byte beyond the rounded-up width: 9 pixels need 2 bytes and get a
    // stride of 3. All bits start set and the noise clears some only at x < w, so the rest of the
    // last byte and the spare byte stay set.
    InkMask(int32_t width, int32_t height, uint64_t seed) : w(width), h(height), stride((width + 7) / 8 + 1) {
        Noise n(seed);
        bits.assign(static_cast<size_t>(stride * h), 0xFF);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (!(n.next() & 1)) bits[static_cast<size_t>(y * stride + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down by 5.
    bool ink(int32_t x, int32_t y) const { return (bits[static_cast<size_t>(y * stride + x / 8)] >> (7 - (x & 7))) & 1; }
    // The Mask points into bits, so it is valid only while this InkMask lives.
    Mask mask() const { return {bits.data(), stride, w, h}; }
};

// The reference treats a mask as a rectangle fill limited to pixels that are both in the clip and
// inked. The brush stays anchored to the surface and does not move with the mask.
void model_mask(Surface& dst, Point at, const InkMask& m, const Brush& brush, uint8_t rop3, const Region& clip) {
    model_rop(dst, {at.x, at.y, at.x + m.w, at.y + m.h}, &brush, rop3, {}, [&](int32_t x, int32_t y) {
        return clip.contains({x, y}) && m.ink(x - at.x, y - at.y);
    });
}

TEST(DrawMask, InkAtEveryBitOffsetAndWidth) {
    for (int bpp : {1, 8, 24, 32}) {
        OwnedSurface pat = noise_surface(8, 8, bpp, 3);
        struct Case {
            const char* name;
            Brush brush;
            uint8_t rop3;
        } cases[] = {
            {"black text", Brush{0}, 0xF0},
            {"white text", Brush{value_mask(bpp)}, 0xF0},
            {"inverting text", Brush{0}, 0x55},
            {"pattern XOR", Brush{0, &pat.surface(), {-3, 1}}, 0x5A},
            {"pattern AND", Brush{0, &pat.surface(), {2, 2}}, 0xA0},
            {"solid colour", Brush{0x3366CC & value_mask(bpp)}, 0xF0},
        };
        // The widths lie below, at and just above one byte and run up to several bytes. With x
        // from 0 to 15, each meets all eight bit offsets twice, which matters most at 1 bpp, where
        // mask bits must be shifted to line up.
        for (const Case& c : cases)
            for (int32_t width : {1, 5, 8, 9, 17, 30})
                for (int32_t x = 0; x < 16; ++x) {
                    InkMask m(width, 4, static_cast<uint64_t>(width * 100 + x));
                    OwnedSurface dst = noise_surface(60, 8, bpp, static_cast<uint64_t>(x + bpp));
                    OwnedSurface want = dst;
                    Region all(dst.surface().rect());
                    draw_mask(dst.surface(), {x, 2}, m.mask(), c.brush, c.rop3, all);
                    model_mask(want.surface(), {x, 2}, m, c.brush, c.rop3, all);
                    ASSERT_EQ(bytes_of(dst.surface()), bytes_of(want.surface()))
                        << c.name << " bpp " << bpp << " width " << width << " at x " << x;
                }
    }
}

TEST(DrawMask, ClippedToTheRegionAndTheSurface) {
    // The first case covers columns 3 to 35 and rows 1 to 10 and so meets all four rectangles. The
    // last rectangle reaches past the 45 pixel wide surface, so the clip alone does not keep
    // drawing inside it.
    const Rect parts[] = {{0, 0, 13, 5}, {20, 0, 50, 5}, {4, 5, 9, 30}, {30, 8, 70, 12}};
    Region clip = Region::from_rects(parts);
    struct Case {
        const char* name;
        Point at;
    } cases[] = {
        {"across several clip rectangles", {3, 1}},
        {"off the left and top edges", {-11, -3}},
        {"off the right and bottom edges", {38, 9}},
        {"wholly outside", {100, 100}},
        {"far negative", {INT32_MIN + 5, INT32_MIN + 5}},
    };
    for (int bpp : {1, 32})
        for (const Case& c : cases) {
            InkMask m(33, 10, 7);
            OwnedSurface dst = noise_surface(45, 16, bpp, 2);
            OwnedSurface want = dst;
            draw_mask(dst.surface(), c.at, m.mask(), Brush{0}, 0xF0, clip);
            // The far negative case skips the reference, which leaves want as it was: nothing may
            // be drawn there.
            if (c.at.x > -1000) model_mask(want.surface(), c.at, m, Brush{0}, 0xF0, clip);
            ASSERT_EQ(bytes_of(dst.surface()), bytes_of(want.surface())) << c.name << " bpp " << bpp;
        }
}

TEST(DrawMask, EmptyMasksDrawNothing) {
    OwnedSurface dst = noise_surface(16, 4, 1, 1);
    OwnedSurface want = dst;
    // Every bit is ink, so a call that drew anything would blacken destination pixels. The calls
    // below have, in turn, no bits, no width, no height and an empty clip.
    uint8_t bits[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Region all(dst.surface().rect());
    draw_mask(dst.surface(), {0, 0}, Mask{nullptr, 1, 8, 4}, Brush{0}, 0xF0, all);
    draw_mask(dst.surface(), {0, 0}, Mask{bits, 1, 0, 4}, Brush{0}, 0xF0, all);
    draw_mask(dst.surface(), {0, 0}, Mask{bits, 1, 8, 0}, Brush{0}, 0xF0, all);
    draw_mask(dst.surface(), {0, 0}, Mask{bits, 1, 8, 4}, Brush{0}, 0xF0, Region());
    EXPECT_EQ(bytes_of(dst.surface()), bytes_of(want.surface()));
}

}  // namespace
