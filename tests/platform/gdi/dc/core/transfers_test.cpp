// Transfers and pixel painting: the named ROP3s of BitBlt on 32-bpp and
// 1-bpp memory contexts, mono and colour conversion, MaskBlt, StretchBlt
// mirroring, StretchDIBits and SetDIBitsToDevice results, SetPixel and
// GetPixel, and the region painting functions.
#include <windows.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"
#include "memory_dc.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

using vnx2::test::MemoryDc;

// One raster operation and its formula. The formula is purely bitwise, so the same one serves the
// 24 colour bits and the eight pixels of a monochrome byte.
struct RopCase {
    const char* behaviour;
    DWORD rop;
    // The inverting formulas also set bits above the pixel, so the callers mask the result to the
    // width they compare.
    std::function<uint32_t(uint32_t s, uint32_t d, uint32_t p)> result;
};
VNX2_BEHAVIOUR_ROW(RopCase)

const RopCase kRops[] = {
    {"SRCCOPY copies the source", SRCCOPY, [](uint32_t s, uint32_t, uint32_t) { return s; }},
    {"SRCPAINT ors source and destination", SRCPAINT, [](uint32_t s, uint32_t d, uint32_t) { return s | d; }},
    {"SRCAND ands source and destination", SRCAND, [](uint32_t s, uint32_t d, uint32_t) { return s & d; }},
    {"SRCINVERT xors source and destination", SRCINVERT, [](uint32_t s, uint32_t d, uint32_t) { return s ^ d; }},
    {"SRCERASE ands the source with the inverted destination", SRCERASE,
     [](uint32_t s, uint32_t d, uint32_t) { return s & ~d; }},
    {"NOTSRCCOPY copies the inverted source", NOTSRCCOPY, [](uint32_t s, uint32_t, uint32_t) { return ~s; }},
    {"NOTSRCERASE inverts the or of source and destination", NOTSRCERASE,
     [](uint32_t s, uint32_t d, uint32_t) { return ~(s | d); }},
    {"MERGECOPY ands source and pattern", MERGECOPY, [](uint32_t s, uint32_t, uint32_t p) { return s & p; }},
    {"MERGEPAINT ors the inverted source with the destination", MERGEPAINT,
     [](uint32_t s, uint32_t d, uint32_t) { return ~s | d; }},
    {"PATCOPY copies the pattern", PATCOPY, [](uint32_t, uint32_t, uint32_t p) { return p; }},
    {"PATPAINT ors pattern, inverted source and destination", PATPAINT,
     [](uint32_t s, uint32_t d, uint32_t p) { return p | ~s | d; }},
    {"PATINVERT xors pattern and destination", PATINVERT, [](uint32_t, uint32_t d, uint32_t p) { return p ^ d; }},
    {"DSTINVERT inverts the destination", DSTINVERT, [](uint32_t, uint32_t d, uint32_t) { return ~d; }},
    {"BLACKNESS clears", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
    {"WHITENESS sets every bit", WHITENESS, [](uint32_t, uint32_t, uint32_t) { return ~0u; }},
};

class Rops : public testing::TestWithParam<RopCase> {};

TEST_P(Rops, CombineColourPixels)
{
    // Between them the 24 bit positions hold all eight combinations of source, destination and
    // pattern bits, so a wrong entry in an operation's truth table shows up in at least one bit.
    const uint32_t src = 0xF0CC55, dst = 0xAA33C3, pat = 0x0FF00F;
    MemoryDc from(4, 2, 32), to(4, 2, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            std::memcpy(from.row(y) + 4 * x, &src, 4);
            std::memcpy(to.row(y) + 4 * x, &dst, 4);
        }
    // COLORREF is 0x00BBGGRR: the brush's colour is the pattern's pixel.
    HBRUSH brush = CreateSolidBrush(RGB((pat >> 16) & 0xFF, (pat >> 8) & 0xFF, pat & 0xFF));
    HGDIOBJ old = SelectObject(to.dc(), brush);
    // Paints columns 1 and 2 only, which leaves columns 0 and 3 to show that nothing spills over.
    // With SRCPAINT the painted pixels become 0xF0CC55 | 0xAA33C3 = 0xFAFFD7.
    ASSERT_TRUE(BitBlt(to.dc(), 1, 0, 2, 2, from.dc(), 0, 0, GetParam().rop));
    uint32_t expected = GetParam().result(src, dst, pat) & 0xFFFFFF;
    EXPECT_EQ(to.pixel(1, 0), expected);
    EXPECT_EQ(to.pixel(2, 1), expected);
    EXPECT_EQ(to.pixel(0, 0), dst) << "outside the rectangle";
    EXPECT_EQ(to.pixel(3, 1), dst) << "outside the rectangle";
    SelectObject(to.dc(), old);
    DeleteObject(brush);
}

TEST_P(Rops, CombineMonochromeBits)
{
    MemoryDc from(8, 8, 1), to(8, 8, 1);
    for (int y = 0; y < 8; ++y) {
        // At 1 bpp one byte is a whole row of eight pixels, with the leftmost in the highest bit.
        from.row(y)[0] = 0xCC;
        to.row(y)[0] = 0xAA;
    }
    // An 8x8 pattern of 0xF0 rows; a monochrome pattern paints 1 bits in the
    // background colour (white) and 0 bits in the text colour (black).
    WORD rows[8];
    // CreateBitmap takes rows padded to 16 bits, hence WORD. On a little-endian machine the low
    // byte comes first in memory and holds the eight pixels.
    for (auto& r : rows) r = 0xF0;
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(pattern);
    HGDIOBJ old = SelectObject(to.dc(), brush);
    ASSERT_TRUE(BitBlt(to.dc(), 0, 0, 8, 8, from.dc(), 0, 0, GetParam().rop));
    // These three bytes run through all eight bit combinations, so the result is the operation's
    // truth table, the byte in bits 16 to 23 of the ROP code. SRCERASE, for example, gives 0xCC &
    // ~0xAA = 0x44.
    uint32_t expected = GetParam().result(0xCC, 0xAA, 0xF0) & 0xFF;
    for (int y = 0; y < 8; ++y) EXPECT_EQ(to.row(y)[0], expected) << "row " << y;
    SelectObject(to.dc(), old);
    DeleteObject(brush);
    DeleteObject(pattern);
}

INSTANTIATE_TEST_SUITE_P(Table, Rops, testing::ValuesIn(kRops), vnx2::test::BehaviourName());

TEST(BitBlt, MonochromeSourceTakesTheDestinationsTextAndBackgroundColours)
{
    MemoryDc mono(8, 1, 1), colour(8, 1, 32);
    mono.row(0)[0] = 0x0F;   // 0 0 0 0 1 1 1 1
    // Both colours are set on the destination, since that is the context whose colours a
    // monochrome source is expanded with.
    SetTextColor(colour.dc(), RGB(255, 0, 0));
    SetBkColor(colour.dc(), RGB(0, 0, 255));
    ASSERT_TRUE(BitBlt(colour.dc(), 0, 0, 8, 1, mono.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(colour.pixel(0, 0), 0xFF0000u) << "0 bits take the text colour";
    EXPECT_EQ(colour.pixel(7, 0), 0x0000FFu) << "1 bits take the background colour";
}

TEST(BitBlt, ColourToMonochromeMatchesTheSourcesBackgroundColour)
{
    MemoryDc colour(4, 1, 32), mono(4, 1, 1);
    SetPixel(colour.dc(), 0, 0, RGB(0, 255, 0));
    SetPixel(colour.dc(), 1, 0, RGB(255, 0, 0));
    SetPixel(colour.dc(), 2, 0, RGB(255, 255, 255));
    SetPixel(colour.dc(), 3, 0, RGB(0, 255, 0));
    SetBkColor(colour.dc(), RGB(0, 255, 0));
    // A decoy: pixel 1 is red, and would turn into 1 if the destination's background colour were
    // the one compared.
    SetBkColor(mono.dc(), RGB(255, 0, 0));
    ASSERT_TRUE(BitBlt(mono.dc(), 0, 0, 4, 1, colour.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(mono.pixel(0, 0), 1u) << "the source's background colour becomes 1";
    EXPECT_EQ(mono.pixel(1, 0), 0u);
    EXPECT_EQ(mono.pixel(2, 0), 0u) << "even white, when it is not the background colour";
    EXPECT_EQ(mono.pixel(3, 0), 1u);
}

TEST(BitBlt, FollowsTheDestinationsMappingAndClip)
{
    MemoryDc from(2, 2, 32), to(8, 8, 32);
    from.fill(0xFF);
    SetMapMode(to.dc(), MM_ANISOTROPIC);
    SetViewportExtEx(to.dc(), 2, 2, nullptr);
    // The clip rectangle is logical, so it is set after the mapping. It becomes device columns
    // 0..8 and rows 0..2.
    IntersectClipRect(to.dc(), 0, 0, 4, 1);
    // The destination maps to x 2..6 and y 0..4, while the source context keeps one pixel a unit.
    // The 2x2 source is therefore stretched to 4x4 before the clip cuts it.
    ASSERT_TRUE(BitBlt(to.dc(), 1, 0, 2, 2, from.dc(), 0, 0, SRCCOPY));
    // Two logical units are four pixels; the clip keeps the top two rows.
    EXPECT_EQ(to.pixel(2, 0), 0xFFFFFFu);
    EXPECT_EQ(to.pixel(5, 1), 0xFFFFFFu);
    EXPECT_EQ(to.pixel(2, 2), 0u) << "clipped";
    EXPECT_EQ(to.pixel(1, 0), 0u) << "left of the rectangle";
    EXPECT_EQ(to.pixel(6, 0), 0u) << "right of the rectangle";
}

TEST(BitBlt, NeedsASourceOnlyWhenTheRopUsesOne)
{
    MemoryDc to(2, 2, 32);
    EXPECT_TRUE(BitBlt(to.dc(), 0, 0, 2, 2, nullptr, 0, 0, WHITENESS));
    EXPECT_EQ(to.pixel(1, 1), 0xFFFFFFu);
    // Reset so that the error code checked below can only come from the failing call.
    SetLastError(0);
    EXPECT_FALSE(BitBlt(to.dc(), 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
}

TEST(MaskBlt, UsesTheForegroundRopWhereTheMaskIsSet)
{
    MemoryDc from(8, 1, 32), to(8, 1, 32);
    from.fill(0xFF);
    // Each row is padded to 16 bits; the low byte comes first in memory and covers the eight mask
    // pixels.
    const WORD mask_row = 0x0F;   // 0 0 0 0 1 1 1 1
    HBITMAP mask = CreateBitmap(8, 1, 1, 1, &mask_row);
    // Foreground SRCCOPY, background the destination as it is.
    ASSERT_TRUE(MaskBlt(to.dc(), 0, 0, 8, 1, from.dc(), 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
    // Mask bits of 0 select the background operation, which keeps the black destination. Bits of 1
    // select the foreground operation, which brings in the white source.
    EXPECT_EQ(to.pixel(0, 0), 0u);
    EXPECT_EQ(to.pixel(3, 0), 0u);
    EXPECT_EQ(to.pixel(4, 0), 0xFFFFFFu);
    EXPECT_EQ(to.pixel(7, 0), 0xFFFFFFu);
    HBITMAP colour_mask = CreateBitmap(8, 1, 1, 32, nullptr);
    SetLastError(0);
    EXPECT_FALSE(MaskBlt(to.dc(), 0, 0, 8, 1, from.dc(), 0, 0, colour_mask, 0, 0, SRCCOPY));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER}) << "a mask must be monochrome";
    DeleteObject(mask);
    DeleteObject(colour_mask);
}

TEST(StretchBlt, MirrorsWithANegativeWidthAndScales)
{
    MemoryDc from(2, 1, 32), to(4, 1, 32);
    SetPixel(from.dc(), 0, 0, RGB(255, 0, 0));
    SetPixel(from.dc(), 1, 0, RGB(0, 0, 255));
    // This mode repeats or drops pixels without blending, so the exact source colours can be
    // expected.
    SetStretchBltMode(to.dc(), COLORONCOLOR);
    // Starts at x = 4 and runs left, covering columns 0 to 3. The first source pixel, red, lands
    // on the right, and each source pixel fills two columns.
    ASSERT_TRUE(StretchBlt(to.dc(), 4, 0, -4, 1, from.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(to.pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(to.pixel(1, 0), 0x0000FFu);
    EXPECT_EQ(to.pixel(2, 0), 0xFF0000u);
    EXPECT_EQ(to.pixel(3, 0), 0xFF0000u);
}

struct DibCase {
    const char* behaviour;
    // The sign gives the row order in memory: positive starts with the bottom row, negative with
    // the top row.
    LONG height;
};
VNX2_BEHAVIOUR_ROW(DibCase)

const DibCase kDibs[] = {
    {"A bottom-up DIB copies every scan line", 3},
    {"A top-down DIB copies every scan line", -3},
};

class StretchDIBitsCase : public testing::TestWithParam<DibCase> {};

TEST_P(StretchDIBitsCase, ReturnsTheScanLinesCopiedAndPlacesRowsTheRightWayUp)
{
    LONG height = GetParam().height;
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Two 24-bit pixels take 6 bytes, and DIB rows are padded to a multiple of 4, so each of the
    // three rows takes 8.
    std::vector<uint8_t> bits(8 * 3, 0);
    // The row first in memory: red (the bottom row of a bottom-up DIB).
    bits[2] = 0xFF;
    // Pixels are stored as blue, green, red, so bytes 2 and 5 are the red parts of the two pixels
    // in the row.
    bits[5] = 0xFF;
    MemoryDc to(4, 6, 32);
    SetStretchBltMode(to.dc(), COLORONCOLOR);
    // The result counts source scan lines, so it is 3 although six rows are painted. It is also 3,
    // not -3, for the top-down DIB.
    EXPECT_EQ(StretchDIBits(to.dc(), 0, 0, 4, 6, 0, 0, 2, 3, bits.data(), &bmi, DIB_RGB_COLORS, SRCCOPY), 3);
    // Each source row fills two rows of the destination, so the row first in memory covers rows 4
    // and 5 when bottom-up and rows 0 and 1 when top-down.
    int red_row = height > 0 ? 5 : 0, black_row = height > 0 ? 0 : 5;
    EXPECT_EQ(to.pixel(0, red_row), 0xFF0000u);
    EXPECT_EQ(to.pixel(3, red_row), 0xFF0000u);
    EXPECT_EQ(to.pixel(0, black_row), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, StretchDIBitsCase, testing::ValuesIn(kDibs), vnx2::test::BehaviourName());

TEST(StretchDIBits, CopiesAOneBitBandOneToOne)
{
    // A 600-dpi band as a printer driver sends it: 1 bpp, SRCAND.
    const int w = 64, h = 16;
    // BITMAPINFO has room for one palette entry only, while a 1-bpp DIB needs two. This layout
    // puts both directly after the header: index 0 black, index 1 white.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } info{{sizeof(BITMAPINFOHEADER), w, h, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    // 64 pixels are 8 bytes, already a multiple of 4, so the rows need no padding.
    std::vector<uint8_t> bits(static_cast<size_t>(w / 8) * h, 0xFF);
    bits[0] = 0x7F;   // bottom row, first pixel black
    MemoryDc to(w, h, 1);
    // SRCAND can only clear bits, so the destination starts all white; otherwise the source's
    // white pixels could not be told from its black one.
    to.fill(0xFF);
    EXPECT_EQ(StretchDIBits(to.dc(), 0, 0, w, h, 0, 0, w, h, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                            DIB_RGB_COLORS, SRCAND),
              h);
    EXPECT_EQ(to.pixel(0, h - 1), 0u);
    EXPECT_EQ(to.pixel(1, h - 1), 1u);
    EXPECT_EQ(to.pixel(0, 0), 1u);
}

TEST(StretchDIBits, RefusesABadHeader)
{
    MemoryDc to(2, 2, 32);
    BITMAPINFO bmi{};
    // 7 is not a bit depth a DIB can have; the other header fields are valid.
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 7, BI_RGB, 0, 0, 0, 0, 0};
    uint8_t bits[16]{};
    EXPECT_EQ(StretchDIBits(to.dc(), 0, 0, 2, 2, 0, 0, 2, 2, bits, &bmi, DIB_RGB_COLORS, SRCCOPY), 0);
    // Makes the header valid, so that the null bits pointer is the only reason left for the second
    // call to return 0.
    bmi.bmiHeader.biBitCount = 24;
    EXPECT_EQ(StretchDIBits(to.dc(), 0, 0, 2, 2, 0, 0, 2, 2, nullptr, &bmi, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(SetDIBitsToDevice, SetsABandOfScanLines)
{
    // Scans 1 and 2 of a bottom-up DIB 4 lines high: rows 2 and 1 from the top.
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint32_t band[2] = {0x00000011, 0x00000022};
    MemoryDc to(1, 4, 32);
    // The arguments after the source origin are the first scan line in the buffer, 1, and the
    // number of lines, 2. The height passed covers all four lines, yet only the two supplied are
    // set and counted.
    EXPECT_EQ(SetDIBitsToDevice(to.dc(), 0, 0, 1, 4, 0, 0, 1, 2, band, &bmi, DIB_RGB_COLORS), 2);
    // Scan 1 counted from the bottom of 4 lines is row 4 - 1 - 1 = 2 from the top, and scan 2 is
    // row 1.
    EXPECT_EQ(to.pixel(0, 2), 0x11u);
    EXPECT_EQ(to.pixel(0, 1), 0x22u);
    EXPECT_EQ(to.pixel(0, 0), 0u);
    EXPECT_EQ(to.pixel(0, 3), 0u);
}

// A colour to set and the colour that the bitmap's format can actually hold, which both SetPixel
// and GetPixel must return.
struct PixelCase {
    const char* behaviour;
    int bpp;
    COLORREF set;
    // At five bits a channel 0x80 is stored as 16 and widened by repeating its top bits: 16 * 8 +
    // 16 / 4 = 0x84. 0xFF and 0x08 come back unchanged.
    COLORREF result;
};
VNX2_BEHAVIOUR_ROW(PixelCase)

const PixelCase kPixels[] = {
    {"SetPixel on 32 bpp keeps the colour", 32, RGB(1, 2, 3), RGB(1, 2, 3)},
    {"SetPixel on 1 bpp takes the nearer of white", 1, RGB(200, 200, 200), RGB(255, 255, 255)},
    {"SetPixel on 1 bpp takes the nearer of black", 1, RGB(60, 60, 60), RGB(0, 0, 0)},
    {"SetPixel on 16 bpp keeps five bits a channel", 16, RGB(0xFF, 0x80, 0x08), RGB(0xFF, 0x84, 0x08)},
    {"SetPixel on 24 bpp keeps the colour", 24, RGB(9, 8, 7), RGB(9, 8, 7)},
};

class Pixels : public testing::TestWithParam<PixelCase> {};

TEST_P(Pixels, ReturnTheColourSetAndGetPixelReadsIt)
{
    MemoryDc mem(4, 4, GetParam().bpp);
    EXPECT_EQ(SetPixel(mem.dc(), 2, 1, GetParam().set), GetParam().result);
    EXPECT_EQ(GetPixel(mem.dc(), 2, 1), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Table, Pixels, testing::ValuesIn(kPixels), vnx2::test::BehaviourName());

TEST(SetPixel, FailsOutsideTheClipAndTheSurface)
{
    MemoryDc mem(4, 4, 32);
    // Valid columns are 0 to 3, so x = 4 is the first one past the edge.
    EXPECT_EQ(GetPixel(mem.dc(), 4, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(mem.dc(), -1, 0, 0), CLR_INVALID);
    ExcludeClipRect(mem.dc(), 0, 0, 2, 2);
    // The pixel lies on the surface but in the excluded corner, so it is the clip that makes the
    // call fail, and the pixel must stay black.
    EXPECT_EQ(SetPixel(mem.dc(), 1, 1, RGB(255, 255, 255)), CLR_INVALID);
    EXPECT_EQ(mem.pixel(1, 1), 0u);
}

TEST(PatBlt, PaintsWithTheBrushInsideTheClipOnly)
{
    MemoryDc mem(8, 8, 32);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ old = SelectObject(mem.dc(), brush);
    IntersectClipRect(mem.dc(), 0, 0, 4, 8);
    // The rectangle covers 2..6 on both axes and the clip ends at x = 4, so only columns 2 and 3
    // are painted. Pixel (4,4) is inside the rectangle but outside the clip.
    ASSERT_TRUE(PatBlt(mem.dc(), 6, 6, -4, -4, PATCOPY)) << "negative extents paint towards the origin";
    EXPECT_EQ(mem.pixel(2, 2), 0x0000FFu);
    EXPECT_EQ(mem.pixel(3, 5), 0x0000FFu);
    EXPECT_EQ(mem.pixel(4, 4), 0u) << "clipped";
    EXPECT_EQ(mem.pixel(1, 1), 0u) << "outside";
    SetLastError(0);
    EXPECT_FALSE(PatBlt(mem.dc(), 0, 0, 1, 1, SRCCOPY));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER}) << "PatBlt takes no source";
    SelectObject(mem.dc(), old);
    DeleteObject(brush);
}

TEST(FillRgn, PaintsALogicalRegionThroughTheMapping)
{
    MemoryDc mem(8, 8, 32);
    SetMapMode(mem.dc(), MM_ANISOTROPIC);
    SetViewportExtEx(mem.dc(), 2, 2, nullptr);
    // In logical units: under the doubled scale it covers device x 2..4 and y 2..6. Pixel (3,5) is
    // its last one, and (4,2) and (2,6) lie just past its edges.
    HRGN r = CreateRectRgn(1, 1, 2, 3);
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    // The brush is passed in and not selected, so it can be deleted later without restoring
    // another one first.
    ASSERT_TRUE(FillRgn(mem.dc(), r, brush));
    EXPECT_EQ(mem.pixel(2, 2), 0xFF0000u);
    EXPECT_EQ(mem.pixel(3, 5), 0xFF0000u);
    EXPECT_EQ(mem.pixel(4, 2), 0u);
    EXPECT_EQ(mem.pixel(2, 6), 0u);
    DeleteObject(brush);
    DeleteObject(r);
}

TEST(FrameRgn, PaintsTheInsideEdgeOfTheRegion)
{
    MemoryDc mem(10, 10, 32);
    HRGN r = CreateRectRgn(2, 2, 8, 8);
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
    // The frame is 2 pixels wide and 1 high, measured inwards from the edge. On the region 2..8
    // that is columns 2, 3, 6 and 7 and rows 2 and 7.
    ASSERT_TRUE(FrameRgn(mem.dc(), r, brush, 2, 1));
    EXPECT_EQ(mem.pixel(2, 4), 0xFFFFFFu);
    EXPECT_EQ(mem.pixel(3, 4), 0xFFFFFFu) << "two pixels wide at the sides";
    EXPECT_EQ(mem.pixel(4, 4), 0u) << "the inside is left";
    EXPECT_EQ(mem.pixel(4, 2), 0xFFFFFFu);
    EXPECT_EQ(mem.pixel(4, 3), 0u) << "one pixel high at the top";
    EXPECT_EQ(mem.pixel(1, 1), 0u) << "nothing outside";
    DeleteObject(brush);
    DeleteObject(r);
}

TEST(InvertRgn, InvertsThePixels)
{
    MemoryDc mem(4, 4, 32);
    HRGN r = CreateRectRgn(0, 0, 2, 2);
    // The surface starts black, so inverting turns the region white. PaintRgn must then replace
    // that white with the brush colour.
    ASSERT_TRUE(InvertRgn(mem.dc(), r));
    EXPECT_EQ(mem.pixel(1, 1), 0xFFFFFFu);
    EXPECT_EQ(mem.pixel(2, 2), 0u);
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    SelectObject(mem.dc(), brush);
    ASSERT_TRUE(PaintRgn(mem.dc(), r));
    EXPECT_EQ(mem.pixel(0, 0), 0x00FF00u) << "PaintRgn uses the selected brush";
    // Selecting a stock brush releases the green one, which could not be deleted while the context
    // still used it.
    SelectObject(mem.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    DeleteObject(r);
}

}  // namespace
