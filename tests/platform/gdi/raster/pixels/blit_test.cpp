// Bit-block transfers: colour maps between depths, overlapping source and
// destination, masks with ROP4, clipping and sources smaller than the area.
#include <gtest/gtest.h>
#include "pixel_fixtures.h"

using namespace vnx2::raster;
using namespace vnx2::raster::testing;

namespace {

// The Blit keeps the addresses of the source and the map, so both must outlive it; the callers
// here use it before either goes out of scope. A null map means that the pixel values are copied
// without conversion.
Blit copy_blit(const Rect& dst_rect, const Surface& src, Point origin, const ColorMap* map = nullptr) {
    Blit b;
    b.dst_rect = dst_rect;
    b.src = &src;
    b.src_origin = origin;
    b.map = map;
    // The low byte is the ROP3 where the mask is 1, the high byte the one where it is 0. With
    // SRCCOPY (0xCC) in both, the blit is a plain copy.
    b.rop4 = 0xCCCC;
    return b;
}

TEST(BitBlt, ColourMapsBetweenDepths) {
    struct Case {
        const char* name;
        int32_t src_bpp;
        std::vector<uint32_t> src_palette;
        std::vector<uint32_t> src_pixels;
        // A Table is indexed by the source pixel value, and an index past its end gives 0, as 255
        // does with three entries. ToMono yields 1 only for an exact match, so 0xFFFFFE against
        // white gives 0. A default map leaves the values as they are.
        ColorMap map;
        int32_t dst_bpp;
        std::vector<uint32_t> dst_palette;
        // Direct 16 bpp values hold five bits per channel: 0x07F8FF becomes red 0, green 31, blue
        // 31, or 0x03FF. Going back, the high bits are repeated in the low ones: 0x4210 has 16 in
        // each channel, and 16 * 8 + 16 / 4 = 132, or 0x84.
        std::vector<uint32_t> want;
    } cases[] = {
        {"mono to colour: 0 the text colour, 1 the background", 1, {}, {0, 1, 1, 0, 1},
         {ColorMap::Kind::Table, {0x112233, 0xAABBCC}}, 32, {},
         {0x112233, 0xAABBCC, 0xAABBCC, 0x112233, 0xAABBCC}},
        {"mono to 24 bpp", 1, {}, {1, 0, 0, 1, 1}, {ColorMap::Kind::Table, {0x000000, 0xFFFFFF}}, 24, {},
         {0xFFFFFF, 0, 0, 0xFFFFFF, 0xFFFFFF}},
        {"colour to mono: the background colour is 1", 32, {}, {0xFFFFFF, 0x000000, 0xFFFFFE, 0xFFFFFF, 0x123456},
         {ColorMap::Kind::ToMono, {}, 0xFFFFFF}, 1, {}, {1, 0, 0, 1, 0}},
        {"24 bpp to mono matching a colour", 24, {}, {0x00FF00, 0x00FF00, 0xFF0000, 0, 0x00FF00},
         {ColorMap::Kind::ToMono, {}, 0x00FF00}, 1, {}, {1, 1, 0, 0, 1}},
        {"mono inverted by its table", 1, {}, {0, 1, 1, 0, 0}, {ColorMap::Kind::Table, {1, 0}}, 1, {}, {1, 0, 0, 1, 1}},
        {"mono table of one value", 1, {}, {0, 1, 1, 0, 0}, {ColorMap::Kind::Table, {1, 1}}, 1, {}, {1, 1, 1, 1, 1}},
        {"mono identity", 1, {}, {0, 1, 1, 0, 1}, {}, 1, {}, {0, 1, 1, 0, 1}},
        {"8 bpp through its palette to 24 bpp", 8, {}, {0, 2, 1, 255, 2},
         {ColorMap::Kind::Table, {0x000000, 0x808080, 0xFF0000}}, 24, {}, {0, 0xFF0000, 0x808080, 0, 0xFF0000}},
        {"4 bpp to 8 bpp indices", 4, {}, {15, 0, 7, 3, 9}, {ColorMap::Kind::Table, {0, 1, 2, 3, 4, 5, 6, 70, 8, 90, 10, 11, 12, 13, 14, 150}},
         8, {}, {150, 0, 70, 3, 90}},
        {"24 to 32 bpp by colour", 24, {}, {0x123456, 0xFFFFFF, 0, 0xABCDEF, 1}, {ColorMap::Kind::ToDirect}, 32, {},
         {0x123456, 0xFFFFFF, 0, 0xABCDEF, 1}},
        {"32 to 16 bpp keeps the high five bits", 32, {}, {0xFFFFFF, 0xF80000, 0x07F8FF, 0, 0x0000F8},
         {ColorMap::Kind::ToDirect}, 16, {}, {0x7FFF, 0x7C00, 0x03FF, 0, 0x001F}},
        {"16 to 24 bpp widens the channels", 16, {}, {0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x4210},
         {ColorMap::Kind::ToDirect}, 24, {}, {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x848484}},
        {"24 bpp to the nearest palette entry", 24, {}, {0xFE0101, 0x0000F0, 0x101010, 0xFFFFFF, 0x00A000},
         {ColorMap::Kind::ToDirect}, 8, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
         {1, 3, 0, 4, 2}},
        {"indexed source by its palette colours", 8, {0xFFFFFF, 0x000000}, {0, 1, 1, 0, 0},
         {ColorMap::Kind::ToDirect}, 32, {}, {0xFFFFFF, 0, 0, 0xFFFFFF, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        int32_t n = static_cast<int32_t>(c.src_pixels.size());
        // The row starts at x = 4 in the source and at x = 3 in the destination, so at 1 and 4 bpp
        // the pixels sit at different bit positions and cannot be moved as whole bytes.
        OwnedSurface src(n + 4, 2, c.src_bpp);
        src.surface().palette = c.src_palette;
        for (int32_t i = 0; i < n; ++i) src.surface().set_pixel(i + 4, 1, c.src_pixels[i]);
        OwnedSurface dst(n + 6, 3, c.dst_bpp);
        dst.surface().palette = c.dst_palette;
        bit_blt(dst.surface(), copy_blit({3, 2, 3 + n, 3}, src.surface(), {4, 1}, &c.map), Region(dst.surface().rect()));
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(dst.surface().pixel(3 + i, 2), c.want[i]) << c.name << " pixel " << i;
        // The pixels just before and after the row must keep their initial 0. At low depths they
        // share a byte with the row's ends, so a write that is not masked would change them.
        EXPECT_EQ(dst.surface().pixel(2, 2), 0u) << c.name;
        EXPECT_EQ(dst.surface().pixel(3 + n, 2), 0u) << c.name;
    }
}

TEST(BitBlt, OverlappingSourceAndDestinationCopyAsIfThroughACopy) {
    // With this clip the blit is drawn in several pieces, and one piece's destination can be
    // another's source. The gaps, such as columns 12 to 14 in rows 6 to 13, must keep their old
    // pixels.
    const Rect parts[] = {{0, 0, 30, 6}, {3, 6, 12, 14}, {15, 6, 40, 14}, {0, 14, 40, 20}};
    Region split = Region::from_rects(parts);
    for (int bpp : {1, 4, 8, 24, 32})
        for (int dy = -3; dy <= 3; dy += 3)
            for (int dx = -5; dx <= 5; dx += 5)
                for (const Region* clip : {static_cast<const Region*>(nullptr), static_cast<const Region*>(&split)}) {
                    OwnedSurface s = noise_surface(40, 20, bpp, static_cast<uint64_t>(bpp + dx * 7 + dy));
                    OwnedSurface before = s;
                    // The block is 26 by 10 and moves by at most 5 and 3, so source and
                    // destination overlap in each of the nine moves, and the target stays inside
                    // the 40 by 20 surface.
                    Rect to{6 + dx, 5 + dy, 32 + dx, 15 + dy};
                    Region all(s.surface().rect());
                    bit_blt(s.surface(), copy_blit(to, s.surface(), {6, 5}), clip ? *clip : all);
                    for (int32_t y = 0; y < 20; ++y)
                        for (int32_t x = 0; x < 40; ++x) {
                            bool in = x >= to.left && x < to.right && y >= to.top && y < to.bottom &&
                                      (!clip || clip->contains({x, y}));
                            // Expected values come from the pixels before the move. With dx = 5, x
                            // = 11 must get the old pixel 6, while the old pixel 11 is still
                            // needed at x = 16; copying left to right in place would have
                            // overwritten it by then.
                            uint32_t want = in ? before.surface().pixel(x - dx, y - dy) : before.surface().pixel(x, y);
                            ASSERT_EQ(s.surface().pixel(x, y), want)
                                << "bpp " << bpp << " move " << dx << "," << dy << (clip ? " split" : "") << " at " << x
                                << "," << y;
                        }
                }
}

TEST(BitBlt, MaskChoosesTheLowRopWhereOneAndTheHighRopWhereZero) {
    struct Case {
        const char* name;
        // fore applies where the mask is 1 and back where it is 0. 0xAA leaves the destination
        // alone, so the first two cases copy the source through opposite halves of the mask.
        uint8_t fore, back;
    } cases[] = {
        {"source through the mask", 0xCC, 0xAA},
        {"source outside the mask", 0xAA, 0xCC},
        {"pattern inside, source inverted outside", 0xF0, 0x66},
        {"and inside, black outside", 0x88, 0x00},
    };
    for (int bpp : {1, 8, 24, 32}) {
        OwnedSurface src = noise_surface(30, 8, bpp, 31);
        OwnedSurface pat = noise_surface(4, 4, bpp, 32);
        OwnedSurface mask = noise_surface(33, 9, 1, 33);
        Brush brush{0, &pat.surface(), {1, 1}};
        for (const Case& c : cases) {
            OwnedSurface dst = noise_surface(30, 8, bpp, 34);
            OwnedSurface before = dst;
            Blit b = copy_blit({2, 1, 27, 7}, src.surface(), {1, 0});
            b.mask = &mask.surface();
            b.mask_origin = {5, 2};
            b.brush = &brush;
            // The background ROP goes in the high byte: the first case becomes 0xAACC.
            b.rop4 = static_cast<uint32_t>(c.back) << 8 | c.fore;
            bit_blt(dst.surface(), b, Region(dst.surface().rect()));
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 30; ++x) {
                    uint32_t d = before.surface().pixel(x, y), want = d;
                    if (x >= 2 && x < 27 && y >= 1 && y < 7) {
                        // The mask moves with the destination rectangle: its corner (2,1) reads
                        // mask pixel (5,2). The source is offset separately, with the same corner
                        // reading source pixel (1,0), while the brush is looked up in destination
                        // coordinates.
                        bool ink = mask.surface().pixel(x - 2 + 5, y - 1 + 2);
                        want = apply_rop3(ink ? c.fore : c.back, d, src.surface().pixel(x - 1, y - 1), brush_at(brush, x, y)) &
                               value_mask(bpp);
                    }
                    ASSERT_EQ(dst.surface().pixel(x, y), want) << c.name << " bpp " << bpp << " at " << x << "," << y;
                }
        }
    }
}

// Both bytes of the ROP4 are 0xCC, so ones and zeros in the mask select the same operation and the
// result has to be a complete copy of the source.
TEST(BitBlt, EqualRopBytesIgnoreTheMask) {
    OwnedSurface src = noise_surface(16, 4, 8, 1), mask(16, 4, 1), dst(16, 4, 8);
    Blit b = copy_blit({0, 0, 16, 4}, src.surface(), {0, 0});
    b.mask = &mask.surface();
    bit_blt(dst.surface(), b, Region(dst.surface().rect()));
    EXPECT_EQ(pixels_of(dst.surface()), pixels_of(src.surface()));
}

TEST(BitBlt, DrawsOnlyInsideTheClipAndWhereTheSourceExists) {
    OwnedSurface src = noise_surface(6, 5, 32, 2);
    const Rect parts[] = {{0, 0, 4, 20}, {6, 3, 20, 9}};
    Region clip = Region::from_rects(parts);
    OwnedSurface dst = noise_surface(20, 20, 32, 3);
    OwnedSurface before = dst;
    bit_blt(dst.surface(), copy_blit({1, 1, 15, 15}, src.surface(), {-2, -1}), clip);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            // The origin (-2,-1) lies outside the source, so destination (1,1) has no source
            // pixel; the first one with a source is (3,2). The 6 by 5 source then reaches columns
            // 3 to 8 and rows 2 to 6, of which the clip removes columns 4 and 5 and part of row 2.
            int32_t sx = x - 1 - 2, sy = y - 1 - 1;
            bool in = x >= 1 && x < 15 && y >= 1 && y < 15 && clip.contains({x, y}) && sx >= 0 && sx < 6 && sy >= 0 && sy < 5;
            ASSERT_EQ(dst.surface().pixel(x, y), in ? src.surface().pixel(sx, sy) : before.surface().pixel(x, y))
                << x << "," << y;
        }
}

TEST(BitBlt, NothingHappensWithoutANeededSourceOrArea) {
    OwnedSurface dst = noise_surface(10, 10, 1, 5);
    OwnedSurface before = dst;
    Blit b;
    b.dst_rect = {0, 0, 10, 10};
    b.rop4 = 0xCCCC;
    // SRCCOPY needs a source and b.src is not set, so the blit is dropped rather than drawn with
    // made-up pixels.
    bit_blt(dst.surface(), b, Region(dst.surface().rect()));
    OwnedSurface src(4, 4, 1);
    // Here the source origin lies beyond the 4 by 4 source; the next call has an empty clip.
    bit_blt(dst.surface(), copy_blit({0, 0, 10, 10}, src.surface(), {100, 100}), Region(dst.surface().rect()));
    bit_blt(dst.surface(), copy_blit({0, 0, 10, 10}, src.surface(), {0, 0}), Region());
    // The width of this rectangle is 4294967295, which does not fit in an int32_t, and the source
    // position for column 0 is just as large. Clipping must cope with both and find nothing to
    // draw.
    bit_blt(dst.surface(), copy_blit({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, src.surface(), {INT32_MAX, 0}),
            Region(dst.surface().rect()));
    EXPECT_EQ(bytes_of(dst.surface()), bytes_of(before.surface()));
}

TEST(BitBlt, SurfacesOfUnknownDepthOrWithoutPixelsAreRefused) {
    OwnedSurface good = noise_surface(16, 4, 8, 1);
    OwnedSurface before = good;
    // The copied Surface still points at the pixels of good, so a write through the copy with the
    // odd depth would show in the final comparison.
    Surface odd = good.surface();
    odd.bpp = 2;
    Surface none = good.surface();
    none.scan0 = nullptr;
    Region all(good.surface().rect());
    for (const Surface* bad : {&odd, &none}) {
        Surface d = *bad;
        bit_blt(d, copy_blit({0, 0, 16, 4}, good.surface(), {0, 0}), all);
        bit_blt(good.surface(), copy_blit({0, 0, 16, 4}, *bad, {0, 0}), all);
        fill_rect(d, {0, 0, 16, 4}, Brush{1}, 0xF0);
        OwnedSurface pat(4, 4, 8, 9);
        Surface bad_pattern = pat.surface();
        // The pattern gets the same defect as the surface under test: depth 2 or no pixels.
        bad_pattern.bpp = bad->bpp == 2 ? 2 : 8;
        bad_pattern.scan0 = bad->scan0 ? pat.surface().scan0 : nullptr;
        fill_rect(good.surface(), {0, 0, 16, 4}, Brush{0, &bad_pattern, {0, 0}}, 0x5A);  // solid 0: no change
        Stretch st;
        st.dst_rect = {0, 0, 16, 4};
        st.src = bad;
        st.src_rect = {0, 0, 16, 4};
        stretch_blt(good.surface(), st, all);
        halftone_to_mono(*bad, good.surface(), {0, 0});
    }
    EXPECT_EQ(bytes_of(good.surface()), bytes_of(before.surface()));
}

TEST(BitBlt, PatBltWithoutSourceUsesTheBrush) {
    OwnedSurface dst = noise_surface(12, 3, 24, 5);
    OwnedSurface want = dst;
    Brush brush{0x00FF80};
    Blit b;
    b.dst_rect = {1, 0, 11, 3};
    b.brush = &brush;
    // 0x5A combines only pattern and destination, so a missing source is no obstacle here, unlike
    // with SRCCOPY. No mask is set either, hence the same ROP in both bytes.
    b.rop4 = 0x5A5A;
    bit_blt(dst.surface(), b, Region(dst.surface().rect()));
    model_rop(want.surface(), {1, 0, 11, 3}, &brush, 0x5A);
    EXPECT_EQ(bytes_of(dst.surface()), bytes_of(want.surface()));
}

}  // namespace
