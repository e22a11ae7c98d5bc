// Stretching transfers: exact small enlargements, reductions and mirrors
// per stretch mode, extreme factors, halftoning to one bit.
#include <gtest/gtest.h>
#include "pixel_fixtures.h"

using namespace vnx2::raster;
using namespace vnx2::raster::testing;

namespace {

// Runs stretch_blt and halftone_to_mono on small surfaces and compares the result with grids
// written by hand, with ratios of ink, or with a second rendering. Grids become surfaces through
// surface_of, and a Stretch then carries the rectangles, the mode, and optionally a colour map,
// ROP and screen origin. Exact cases fix which source pixels are picked or combined. The halftone
// tests check proportions and shifts instead, so they do not depend on the particular dot pattern.
// Ink means a stored 0 in a 1 bpp result.
struct Grid {
    int32_t w, h;
    std::vector<uint32_t> v;   // row by row
};

// The grid must hold at least w * h values; pixel (x, y) is v[y * w + x].
OwnedSurface surface_of(const Grid& g, int32_t bpp) {
    OwnedSurface s(g.w, g.h, bpp);
    for (int32_t y = 0; y < g.h; ++y)
        for (int32_t x = 0; x < g.w; ++x) s.surface().set_pixel(x, y, g.v[static_cast<size_t>(y * g.w + x)]);
    return s;
}

TEST(StretchBlt, SmallExactCases) {
    using M = StretchMode;
    struct Case {
        const char* name;
        int32_t bpp;
        Grid src;
        // Edges may be given in reverse, which mirrors: 1 2 3 stretched onto {6, 0, 0, 1} reads 3
        // 3 2 2 1 1. Reversing both rectangles cancels out.
        Rect src_rect, dst_rect;
        // Delete takes the source pixel under the centre of the destination pixel. From three to
        // two, the centres are 0.5 * 1.5 = 0.75 and 1.5 * 1.5 = 2.25, so columns 0 and 2 are kept.
        // And and Or combine all the pixels that fall together: the pairs 10 11 00 11 give 0 1 0 1
        // with And and 1 1 0 1 with Or.
        M mode;
        Grid want;   // the destination from (0, 0)
    } cases[] = {
        {"doubles each column", 8, {3, 1, {1, 2, 3}}, {0, 0, 3, 1}, {0, 0, 6, 1}, M::Delete, {6, 1, {1, 1, 2, 2, 3, 3}}},
        {"triples each row", 8, {1, 2, {4, 5}}, {0, 0, 1, 2}, {0, 0, 1, 6}, M::Delete, {1, 6, {4, 4, 4, 5, 5, 5}}},
        {"reversed destination mirrors", 8, {3, 1, {1, 2, 3}}, {0, 0, 3, 1}, {6, 0, 0, 1}, M::Delete,
         {6, 1, {3, 3, 2, 2, 1, 1}}},
        {"reversed source mirrors", 8, {3, 1, {1, 2, 3}}, {3, 0, 0, 1}, {0, 0, 3, 1}, M::Delete, {3, 1, {3, 2, 1}}},
        {"both reversed do not mirror", 8, {3, 1, {1, 2, 3}}, {3, 0, 0, 1}, {3, 0, 0, 1}, M::Delete, {3, 1, {1, 2, 3}}},
        {"mirrors vertically", 8, {1, 3, {1, 2, 3}}, {0, 0, 1, 3}, {0, 3, 1, 0}, M::Delete, {1, 3, {3, 2, 1}}},
        {"delete keeps the centre pixel of each pair", 8, {4, 1, {1, 2, 3, 4}}, {0, 0, 4, 1}, {0, 0, 2, 1}, M::Delete,
         {2, 1, {2, 4}}},
        {"three to two by centres", 8, {3, 1, {7, 8, 9}}, {0, 0, 3, 1}, {0, 0, 2, 1}, M::Delete, {2, 1, {7, 9}}},
        {"sub-rectangle of the source", 8, {4, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, 1, 3, 2}, {0, 0, 4, 1}, M::Delete,
         {4, 1, {6, 6, 7, 7}}},
        {"AND keeps black of dropped columns", 1, {8, 1, {1, 0, 1, 1, 0, 0, 1, 1}}, {0, 0, 8, 1}, {0, 0, 4, 1}, M::And,
         {4, 1, {0, 1, 0, 1}}},
        {"OR keeps white of dropped columns", 1, {8, 1, {1, 0, 1, 1, 0, 0, 1, 1}}, {0, 0, 8, 1}, {0, 0, 4, 1}, M::Or,
         {4, 1, {1, 1, 0, 1}}},
        {"AND of dropped rows", 1, {4, 2, {1, 1, 0, 0, 1, 0, 1, 0}}, {0, 0, 4, 2}, {0, 0, 4, 1}, M::And,
         {4, 1, {1, 0, 0, 0}}},
        {"OR of dropped rows", 1, {4, 2, {1, 1, 0, 0, 1, 0, 1, 0}}, {0, 0, 4, 2}, {0, 0, 4, 1}, M::Or,
         {4, 1, {1, 1, 1, 0}}},
        {"AND of a whole block", 1, {3, 3, {1, 1, 1, 1, 0, 1, 1, 1, 1}}, {0, 0, 3, 3}, {0, 0, 1, 1}, M::And, {1, 1, {0}}},
        {"AND of colour values", 24, {2, 1, {0xF0F0F0, 0x3C3C3C}}, {0, 0, 2, 1}, {0, 0, 1, 1}, M::And, {1, 1, {0x303030}}},
        {"OR of colour values", 32, {2, 1, {0xF00000, 0x00000F}}, {0, 0, 2, 1}, {0, 0, 1, 1}, M::Or, {1, 1, {0xF0000F}}},
        {"AND enlarging is plain copying", 1, {2, 1, {0, 1}}, {0, 0, 2, 1}, {0, 0, 4, 1}, M::And, {4, 1, {0, 0, 1, 1}}},
        {"mirrored AND reduction", 1, {8, 1, {1, 0, 1, 1, 0, 0, 1, 1}}, {0, 0, 8, 1}, {4, 0, 0, 1}, M::And,
         {4, 1, {1, 0, 1, 0}}},
        {"1 bpp enlarging across byte edges", 1, {3, 1, {1, 0, 1}}, {0, 0, 3, 1}, {0, 0, 12, 1}, M::Delete,
         {12, 1, {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}}},
    };
    for (const Case& c : cases) {
        OwnedSurface src = surface_of(c.src, c.bpp);
        // Two spare columns and a spare row stay 0 unless the stretch writes past its rectangle;
        // the loops below include them.
        OwnedSurface dst(c.want.w + 2, c.want.h + 1, c.bpp);
        Stretch st;
        st.dst_rect = c.dst_rect;
        st.src = &src.surface();
        st.src_rect = c.src_rect;
        st.mode = c.mode;
        stretch_blt(dst.surface(), st, Region(dst.surface().rect()));
        for (int32_t y = 0; y < c.want.h + 1; ++y)
            for (int32_t x = 0; x < c.want.w + 2; ++x) {
                uint32_t want = (x < c.want.w && y < c.want.h) ? c.want.v[static_cast<size_t>(y * c.want.w + x)] : 0;
                EXPECT_EQ(dst.surface().pixel(x, y), want) << c.name << " at " << x << "," << y;
            }
    }
}

// The map has to be applied before the ROP. Each index covers two columns: index 0 becomes
// 0x0000FF, which ANDed with the green destination gives 0, and index 1 becomes white, which
// leaves 0x00FF00.
TEST(StretchBlt, GoesThroughTheColourMapAndRop) {
    OwnedSurface src = surface_of({2, 1, {0, 1}}, 1);
    OwnedSurface dst(4, 1, 32, 0x00FF00);
    ColorMap map{ColorMap::Kind::Table, {0x0000FF, 0xFFFFFF}};
    Stretch st;
    st.dst_rect = {0, 0, 4, 1};
    st.src = &src.surface();
    st.src_rect = {0, 0, 2, 1};
    st.map = &map;
    st.rop4 = 0x8888;   // SRCAND
    stretch_blt(dst.surface(), st, Region(dst.surface().rect()));
    EXPECT_EQ(pixels_of(dst.surface()), (std::vector<uint32_t>{0, 0, 0x00FF00, 0x00FF00}));
}

// Clipping must not alter the scale. Five pixels over twenty is a factor of 4, so destination (11,
// 5) shows source (2, 1) although its clip part starts at column 10.
TEST(StretchBlt, ClipLimitsTheDestination) {
    OwnedSurface src = noise_surface(5, 5, 8, 3);
    OwnedSurface dst(20, 20, 8);
    const Rect parts[] = {{2, 2, 6, 6}, {10, 2, 12, 6}, {0, 15, 20, 16}};
    Region clip = Region::from_rects(parts);
    Stretch st;
    st.dst_rect = {0, 0, 20, 20};
    st.src = &src.surface();
    st.src_rect = {0, 0, 5, 5};
    stretch_blt(dst.surface(), st, clip);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(dst.surface().pixel(x, y), clip.contains({x, y}) ? src.surface().pixel(x / 4, y / 4) : 0u)
                << x << "," << y;
}

TEST(StretchBlt, ExtremeFactorsNeitherOverflowNorCrawl) {
    struct Case {
        const char* name;
        Grid src;
        // The first destination is 2000000000 wide, which still fits int32_t. The second spans
        // 4294967295, so its width has to be computed in 64 bits. Only 64 by 64 pixels are
        // visible, and the work should follow that, not the size of the rectangle.
        Rect src_rect, dst_rect;
        StretchMode mode;
        uint32_t want;   // every destination pixel
    } cases[] = {
        {"one pixel over two billion", {1, 1, {1}}, {0, 0, 1, 1}, {-1000000000, -1000000000, 1000000000, 1000000000},
         StretchMode::Delete, 1},
        {"one pixel mirrored over the whole range", {1, 1, {1}}, {0, 0, 1, 1}, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
         StretchMode::Delete, 1},
    };
    for (const Case& c : cases) {
        OwnedSurface src = surface_of(c.src, 1);
        OwnedSurface dst(64, 64, 1);
        Stretch st;
        st.dst_rect = c.dst_rect;
        st.src = &src.surface();
        st.src_rect = c.src_rect;
        st.mode = c.mode;
        stretch_blt(dst.surface(), st, Region(dst.surface().rect()));
        for (uint32_t v : pixels_of(dst.surface())) ASSERT_EQ(v, c.want) << c.name;
    }
    // Twenty thousand columns and rows onto one pixel, per mode.
    OwnedSurface wide(20000, 3, 1, 1), tall(3, 20000, 1, 1);
    // A single 0 among 60000 ones, far from either end. And must find it and give 0, while Or
    // gives 1 from the remaining pixels.
    wide.surface().set_pixel(12345, 1, 0);
    tall.surface().set_pixel(1, 17777, 0);
    for (const OwnedSurface* s : {&wide, &tall})
        for (auto [mode, want] : {std::pair{StretchMode::And, 0u}, std::pair{StretchMode::Or, 1u}}) {
            OwnedSurface dst(1, 1, 1);
            Stretch st;
            st.dst_rect = {0, 0, 1, 1};
            st.src = &s->surface();
            st.src_rect = s->surface().rect();
            st.mode = mode;
            stretch_blt(dst.surface(), st, Region(dst.surface().rect()));
            EXPECT_EQ(dst.surface().pixel(0, 0), want);
        }
}

TEST(StretchBlt, SourceRectanglesBeyondTheSourceReadItsEdges) {
    OwnedSurface src = surface_of({2, 1, {5, 9}}, 8);
    OwnedSurface dst(6, 1, 8);
    Stretch st;
    st.dst_rect = {0, 0, 6, 1};
    st.src = &src.surface();
    // Six source columns map one to one onto six pixels, reading columns -2 to 3. Those below 0
    // are held at column 0 and those above 1 at column 1, which gives three 5s and three 9s.
    st.src_rect = {-2, 0, 4, 1};
    stretch_blt(dst.surface(), st, Region(dst.surface().rect()));
    EXPECT_EQ(pixels_of(dst.surface()), (std::vector<uint32_t>{5, 5, 5, 9, 9, 9}));
}

// Counts stored zeros without consulting the palette, so it fits destinations where index 0 is
// black. The surface must not be empty, because its area is the divisor.
double ink_fraction(const Surface& s) {
    size_t ink = 0;
    for (uint32_t v : pixels_of(s)) ink += v == 0;
    return static_cast<double>(ink) / (static_cast<double>(s.width) * s.height);
}

TEST(Halftone, InkFollowsBrightness) {
    struct Case {
        const char* name;
        int32_t bpp;
        std::vector<uint32_t> palette;
        uint32_t value;
        // The bounds follow 1 minus brightness: 0x404040 is 64 / 255, about 0.25, so about 0.75 is
        // ink. Pure green must stay below 0.45, which rules out a plain average of the channels,
        // as that would give about 0.67.
        double lo, hi;   // ink fraction
    } cases[] = {
        {"black is all ink", 32, {}, 0x000000, 1.0, 1.0},
        {"white has no ink", 32, {}, 0xFFFFFF, 0.0, 0.0},
        {"mid grey is about half ink", 32, {}, 0x808080, 0.45, 0.55},
        {"dark grey is about three quarters ink", 24, {}, 0x404040, 0.70, 0.80},
        {"pure green is bright", 24, {}, 0x00FF00, 0.35, 0.45},
        {"palette index of mid grey", 8, {0x000000, 0x808080, 0xFFFFFF}, 1, 0.45, 0.55},
        {"mono index 0 of a white-first palette", 1, {0xFFFFFF, 0x000000}, 0, 0.0, 0.0},
        {"16 bpp black", 16, {}, 0x0000, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        // One flat value fills the source, so the share of ink depends only on how that value is
        // turned into brightness and screened.
        OwnedSurface src(64, 64, c.bpp, c.value);
        src.surface().palette = c.palette;
        OwnedSurface whole(64, 64, 1);
        halftone_to_mono(src.surface(), whole.surface(), {3, 5});
        double f = ink_fraction(whole.surface());
        EXPECT_GE(f, c.lo) << c.name << " halftone_to_mono";
        EXPECT_LE(f, c.hi) << c.name << " halftone_to_mono";

        // Reducing 64 to 40 pixels leaves a flat colour unchanged, so the same bounds apply. They
        // are widened by 0.02, or 32 of the 1600 pixels.
        OwnedSurface dst(40, 40, 1);
        Stretch st;
        st.dst_rect = {0, 0, 40, 40};
        st.src = &src.surface();
        st.src_rect = {0, 0, 64, 64};
        st.mode = StretchMode::Halftone;
        stretch_blt(dst.surface(), st, Region(dst.surface().rect()));
        f = ink_fraction(dst.surface());
        EXPECT_GE(f, c.lo - 0.02) << c.name << " stretched";
        EXPECT_LE(f, c.hi + 0.02) << c.name << " stretched";
    }
}

TEST(Halftone, ReductionAveragesFineDetail) {
    // A one-pixel checkerboard reduced by four looks mid grey, not black or white.
    OwnedSurface src(256, 256, 1);
    // A 4 by 4 block holds eight pixels of each colour and averages to half. Picking one pixel per
    // block by its centre would read (4x + 2, 4y + 2), where the sum is even, and turn the whole
    // picture black.
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) src.surface().set_pixel(x, y, (x + y) & 1);
    OwnedSurface dst(64, 64, 1);
    Stretch st;
    st.dst_rect = {0, 0, 64, 64};
    st.src = &src.surface();
    st.src_rect = {0, 0, 256, 256};
    st.mode = StretchMode::Halftone;
    stretch_blt(dst.surface(), st, Region(dst.surface().rect()));
    EXPECT_NEAR(ink_fraction(dst.surface()), 0.5, 0.05);
}

TEST(Halftone, ScreenIsAnchoredAtTheHalftoneOrigin) {
    // With a flat grey source and no scaling, differences between two renderings can come only
    // from the position of the screen.
    OwnedSurface src(48, 48, 32, 0x707070);
    auto render = [&](Point origin) {
        OwnedSurface dst(48, 48, 1);
        Stretch st;
        st.dst_rect = {0, 0, 48, 48};
        st.src = &src.surface();
        st.src_rect = {0, 0, 48, 48};
        st.mode = StretchMode::Halftone;
        st.halftone_origin = origin;
        stretch_blt(dst.surface(), st, Region(dst.surface().rect()));
        return dst;
    };
    OwnedSurface a = render({0, 0}), b = render({3, 2});
    bool differs = false;
    // Stops at 40 so that x + 3 and y + 2 stay inside the 48-pixel surface.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            ASSERT_EQ(a.surface().pixel(x, y), b.surface().pixel(x + 3, y + 2)) << x << "," << y;
            // Without this a rendering that ignored the screen, such as one solid colour, would
            // satisfy the shifted comparison as well.
            differs |= a.surface().pixel(x, y) != b.surface().pixel(x, y);
        }
    EXPECT_TRUE(differs);
    // halftone_to_mono uses the same screen.
    OwnedSurface c(48, 48, 1);
    // The origin must match the one used for b, as the whole surfaces are compared byte by byte.
    halftone_to_mono(src.surface(), c.surface(), {3, 2});
    EXPECT_EQ(bytes_of(c.surface()), bytes_of(b.surface()));
}

TEST(Halftone, FollowsAWhiteFirstDestinationPalette) {
    OwnedSurface src(16, 16, 32, 0xFFFFFF);
    OwnedSurface dst(16, 16, 1);
    // White is index 0 here, so the white source has to end up as stored zeros. The halftone
    // result is thus a colour to be looked up in the palette, not a fixed bit.
    dst.surface().palette = {0xFFFFFF, 0x000000};
    Stretch st;
    st.dst_rect = {0, 0, 16, 16};
    st.src = &src.surface();
    st.src_rect = {0, 0, 16, 16};
    st.mode = StretchMode::Halftone;
    st.rop4 = 0xCCCC;
    stretch_blt(dst.surface(), st, Region(dst.surface().rect()));
    for (uint32_t v : pixels_of(dst.surface())) ASSERT_EQ(v, 0u);
}

// Screening serves one-bit results, so at 24 bpp the mode must pick the same pixels as Delete.
// Going from 9 by 7 to 20 by 5 enlarges across and reduces down, which covers both directions in
// one pass.
TEST(Halftone, ColourDestinationsStretchAsDelete) {
    OwnedSurface src = noise_surface(9, 7, 24, 4);
    auto render = [&](StretchMode mode) {
        OwnedSurface dst(20, 5, 24);
        Stretch st;
        st.dst_rect = {0, 0, 20, 5};
        st.src = &src.surface();
        st.src_rect = {0, 0, 9, 7};
        st.mode = mode;
        stretch_blt(dst.surface(), st, Region(dst.surface().rect()));
        return pixels_of(dst.surface());
    };
    EXPECT_EQ(render(StretchMode::Halftone), render(StretchMode::Delete));
}

}  // namespace
