// Raster operations: the ROP3 truth table, the binary pen operations, the
// named ROPs through real transfers on 1- and 32-bpp surfaces.
#include <gtest/gtest.h>
#include <windows.h>
#include "pixel_fixtures.h"

using namespace vnx2::raster;
using namespace vnx2::raster::testing;

namespace {

// Checks ROP bytes as truth tables, first on the bare functions and then through bit_blt. The
// index of a result bit is p * 4 + s * 2 + d: for 0xCC with p = 0, s = 1, d = 0 it is bit 2, which
// is set. The operand words 0xF0, 0xCC and 0xAA spell out p, s and d for the indices 0 to 7, so
// combining them must give back the ROP byte itself. Transfers put the ROP in both low bytes of
// rop4.
bool truth(uint8_t rop3, int p, int s, int d) { return (rop3 >> (p * 4 + s * 2 + d)) & 1; }

// apply_rop3 takes destination, source and pattern in that order. Bit 6 of 0xAA, 0xCC and 0xF0 is
// 0, 1 and 1, so bit 6 of the result is entry 6 of the table.
TEST(Rop3, ByteIsTheTruthTableOfPatternSourceDestination) {
    for (int rop = 0; rop < 256; ++rop) {
        uint8_t r = static_cast<uint8_t>(rop);
        EXPECT_EQ(apply_rop3(r, 0xAA, 0xCC, 0xF0) & 0xFF, r) << "rop " << rop;
        // The multiplication repeats the byte four times, 0x5A becoming 0x5A5A5A5A, to show that
        // all 32 bits are combined alike.
        EXPECT_EQ(apply_rop3(r, 0xAAAAAAAA, 0xCCCCCCCC, 0xF0F0F0F0), r * 0x01010101u) << "rop " << rop;
    }
}

// An operand matters if flipping it alone changes the result for some setting of the other two.
// For 0xF0 only flipping p does so, for 0xAA only flipping d.
TEST(Rop3, UsesOperandExactlyWhenTheResultDependsOnIt) {
    for (int rop = 0; rop < 256; ++rop) {
        uint8_t r = static_cast<uint8_t>(rop);
        bool s = false, p = false, d = false;
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) {
                // The loop variables stand for a different pair of operands on each of the three
                // lines, namely the two that are held still.
                s |= truth(r, a, 0, b) != truth(r, a, 1, b);
                p |= truth(r, 0, a, b) != truth(r, 1, a, b);
                d |= truth(r, a, b, 0) != truth(r, a, b, 1);
            }
        EXPECT_EQ(rop3_uses_source(r), s) << "rop " << rop;
        EXPECT_EQ(rop3_uses_pattern(r), p) << "rop " << rop;
        EXPECT_EQ(rop3_uses_destination(r), d) << "rop " << rop;
    }
}

// A pen ROP has no source, so in its ROP3 byte the entries for s = 0 and s = 1 agree. Each hex
// digit is then a two-bit pair written twice: in 0x5A the digits are 01 01 and 10 10.
TEST(Rop2, PenOperationsAreThePatternDestinationRop3s) {
    struct Row {
        const char* name;
        int rop2;
        uint8_t rop3;
    } rows[] = {
        {"R2_BLACK", R2_BLACK, 0x00},         {"R2_NOTMERGEPEN", R2_NOTMERGEPEN, 0x05},
        {"R2_MASKNOTPEN", R2_MASKNOTPEN, 0x0A}, {"R2_NOTCOPYPEN", R2_NOTCOPYPEN, 0x0F},
        {"R2_MASKPENNOT", R2_MASKPENNOT, 0x50}, {"R2_NOT", R2_NOT, 0x55},
        {"R2_XORPEN", R2_XORPEN, 0x5A},         {"R2_NOTMASKPEN", R2_NOTMASKPEN, 0x5F},
        {"R2_MASKPEN", R2_MASKPEN, 0xA0},       {"R2_NOTXORPEN", R2_NOTXORPEN, 0xA5},
        {"R2_NOP", R2_NOP, 0xAA},               {"R2_MERGENOTPEN", R2_MERGENOTPEN, 0xAF},
        {"R2_COPYPEN", R2_COPYPEN, 0xF0},       {"R2_MERGEPENNOT", R2_MERGEPENNOT, 0xF5},
        {"R2_MERGEPEN", R2_MERGEPEN, 0xFA},     {"R2_WHITE", R2_WHITE, 0xFF},
    };
    for (const Row& r : rows) EXPECT_EQ(rop2_to_rop3(r.rop2), r.rop3) << r.name;
    // The valid codes run from 1 to 16, so 0 and 17 are the nearest values outside. Both give
    // 0xAA, the ROP that keeps the destination.
    EXPECT_EQ(rop2_to_rop3(0), 0xAA) << "out of range leaves the destination";
    EXPECT_EQ(rop2_to_rop3(17), 0xAA) << "out of range leaves the destination";
}

// Eight pixels whose pattern, source and destination run through the eight
// input combinations: the result pixels spell the ROP byte, at every depth.
TEST(Rop3, TransfersApplyTheTruthTableAtEveryDepth) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        uint32_t ones = value_mask(bpp);
        // Pixel i takes bit i of the byte, as all ones or all zeros at the current depth, so each
        // bit of a pixel meets the same input combination.
        auto surface_of = [&](uint8_t bits) {
            OwnedSurface s(8, 1, bpp);
            for (int i = 0; i < 8; ++i) s.surface().set_pixel(i, 0, ((bits >> i) & 1) ? ones : 0);
            return s;
        };
        OwnedSurface src = surface_of(0xCC), pat = surface_of(0xF0);
        Brush brush{0, &pat.surface(), {0, 0}};
        for (int rop = 0; rop < 256; ++rop) {
            // The destination is an operand and is overwritten, so each ROP needs a fresh one.
            OwnedSurface dst = surface_of(0xAA);
            Blit b;
            b.dst_rect = {0, 0, 8, 1};
            b.src = &src.surface();
            b.brush = &brush;
            b.rop4 = static_cast<uint32_t>(rop * 0x101);
            bit_blt(dst.surface(), b, Region(dst.surface().rect()));
            // Pixel 3 has p = 0, s = 1 and d = 1. For ROP 0x88 bit 3 is set, so that pixel must be
            // all ones.
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(dst.surface().pixel(i, 0), ((rop >> i) & 1) ? ones : 0u)
                    << "bpp " << bpp << " rop " << rop << " pixel " << i;
        }
    }
}

struct NamedRop {
    const char* name;
    uint8_t rop3;
    // The order is p, s, d, the reverse of apply_rop3. Results are not cut to the pixel depth: ~s
    // sets the high bits too, so the caller has to mask.
    uint32_t (*fn)(uint32_t p, uint32_t s, uint32_t d);
};

// The formulas are written out by hand, independently of the ROP byte, so a wrong reading of the
// byte cannot hide in both. The lambdas capture nothing, which lets them convert to the plain
// function pointer.
const NamedRop kNamed[] = {
    {"SRCCOPY", 0xCC, [](uint32_t, uint32_t s, uint32_t) { return s; }},
    {"SRCPAINT", 0xEE, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
    {"SRCAND", 0x88, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
    {"SRCINVERT", 0x66, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
    {"SRCERASE", 0x44, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
    {"NOTSRCCOPY", 0x33, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
    {"NOTSRCERASE", 0x11, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
    {"MERGECOPY", 0xC0, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
    {"MERGEPAINT", 0xBB, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
    {"PATCOPY", 0xF0, [](uint32_t p, uint32_t, uint32_t) { return p; }},
    {"PATPAINT", 0xFB, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
    {"PATINVERT", 0x5A, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
    {"DSTINVERT", 0x55, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
    {"BLACKNESS", 0x00, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
    {"WHITENESS", 0xFF, [](uint32_t, uint32_t, uint32_t) { return ~0u; }},
    {"source picks destination or pattern (0xB8)", 0xB8, [](uint32_t p, uint32_t s, uint32_t d) { return (s & d) | (~s & p); }},
    {"source picks pattern or destination (0xE2)", 0xE2, [](uint32_t p, uint32_t s, uint32_t d) { return (s & p) | (~s & d); }},
};

TEST(Rop3, NamedRopsOnNoiseWithPatternAndOffsets) {
    for (int bpp : {1, 24, 32}) {
        OwnedSurface src = noise_surface(41, 9, bpp, 1);
        OwnedSurface pat = noise_surface(8, 8, bpp, 2);
        // The origin shifts the tiling: destination pixel (3, 1) takes pattern pixel (0, 3), as 3
        // - 3 = 0 and 1 + 2 = 3.
        Brush brush{0, &pat.surface(), {3, -2}};
        for (const NamedRop& r : kNamed) {
            OwnedSurface dst = noise_surface(45, 7, bpp, 3);
            OwnedSurface before = dst;
            Blit b;
            // The rectangle leaves columns 0 to 2 and 44 and rows 0 and 6 uncovered, which must
            // keep their old values.
            b.dst_rect = {3, 1, 44, 6};
            b.src = &src.surface();
            b.src_origin = {0, 2};
            b.brush = &brush;
            b.rop4 = r.rop3 * 0x101u;
            bit_blt(dst.surface(), b, Region(dst.surface().rect()));
            uint32_t mask = value_mask(bpp);
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 45; ++x) {
                    uint32_t d = before.surface().pixel(x, y);
                    bool in = x >= 3 && x < 44 && y >= 1 && y < 6;
                    // Destination (3, 1) reads source (0, 2), which gives the offsets x - 3 and y
                    // + 1. The last pixel, (43, 5), reads (40, 6), still inside the 41 by 9
                    // source. The old destination comes from the copy, since dst has already been
                    // changed.
                    uint32_t want = in ? r.fn(brush_at(brush, x, y), src.surface().pixel(x - 3, y + 1), d) & mask : d;
                    ASSERT_EQ(dst.surface().pixel(x, y), want) << r.name << " bpp " << bpp << " at " << x << "," << y;
                }
        }
    }
}

TEST(Rop3, ThirtyTwoBppKeepsTheUnusedByteZero) {
    // These ROPs turn zero inputs into all ones: constant white, then the inverted destination,
    // source and pattern. They would fill the fourth byte if the result were stored unmasked.
    for (uint8_t rop : {uint8_t{0xFF}, uint8_t{0x55}, uint8_t{0x33}, uint8_t{0x0F}}) {
        OwnedSurface dst(5, 2, 32), src(5, 2, 32);
        Blit b;
        b.dst_rect = {0, 0, 5, 2};
        b.src = &src.surface();
        b.rop4 = rop * 0x101u;
        bit_blt(dst.surface(), b, Region(dst.surface().rect()));
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(dst.surface().row(y)[4 * x + 3], 0) << "rop " << int(rop);
    }
}

}  // namespace
