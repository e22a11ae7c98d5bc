// Bitmaps and DIBs: creation and its limits, raw bits padded to 16 bits,
// DIB round trips at every depth, GetDIBits queries and conversions, DIB
// sections (bottom-up bits, their own colour table) and CreateDIBitmap.
#include <windows.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"
#include "memory_dc.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

// A BITMAPINFO with room for a full colour table.
struct Info {
    // The table follows the 40-byte header with no gap, which is the layout of a BITMAPINFO. That
    // type declares only one colour, so the 256 entries here are what gives an 8-bpp table room.
    BITMAPINFOHEADER header{};
    RGBQUAD colours[256]{};
    // The cast holds only while the header stays the first member and the colours come right after
    // it.
    BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// Builds an uncompressed DIB description. A positive height means bottom-up rows and a negative
// one top-down. Table entries are 0x00RRGGBB, and there may be at most 256 of them, since the copy
// loop has no bound of its own.
Info info_of(int width, int height, int bpp, std::vector<uint32_t> table = {})
{
    Info i;
    i.header = {sizeof(BITMAPINFOHEADER), width, height, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
    for (size_t n = 0; n < table.size(); ++n)
        i.colours[n] = {static_cast<BYTE>(table[n]), static_cast<BYTE>(table[n] >> 8), static_cast<BYTE>(table[n] >> 16), 0};
    // With no table this is 0, which in a DIB header stands for the full table of the depth, not
    // for an empty one.
    i.header.biClrUsed = static_cast<DWORD>(table.size());
    return i;
}

// DIB rows are rounded up to whole 32-bit units. Five pixels at 24 bpp are 120 bits, and (120 +
// 31) / 32 = 4 units, so 16 bytes.
int stride_of(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

// Reads one stored value, where y counts rows in memory order: in a bottom-up DIB, y 0 is the
// bottom row of the picture. Multi-byte values are put together low byte first.
uint32_t value_at(const std::vector<uint8_t>& bits, int stride, int bpp, int x, int y)
{
    const uint8_t* r = bits.data() + y * stride;
    switch (bpp) {
    // The leftmost pixel is the highest bit, so x = 2 is found by shifting right by 5.
    case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? (r[x / 2] & 0xF) : (r[x / 2] >> 4);
    case 8: return r[x];
    case 16: return r[2 * x] | (r[2 * x + 1] << 8);
    case 24: return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
    // The fourth byte of a 32-bpp pixel is left out, so whatever it holds cannot upset a
    // comparison.
    default: return r[4 * x] | (r[4 * x + 1] << 8) | (r[4 * x + 2] << 16);
    }
}

// The inverse of value_at. At 1 and 4 bpp it ORs into bytes shared by several pixels, so the
// buffer must start zeroed and each pixel may be written only once.
void put_value(std::vector<uint8_t>& bits, int stride, int bpp, int x, int y, uint32_t v)
{
    uint8_t* r = bits.data() + y * stride;
    switch (bpp) {
    case 1: if (v) r[x / 8] |= 0x80 >> (x % 8); break;
    // The even pixel takes the high half of the byte: x = 2 goes to the top four bits of byte 1
    // and x = 3 to the bottom four.
    case 4: r[x / 2] |= (x & 1) ? v : v << 4; break;
    case 8: r[x] = static_cast<uint8_t>(v); break;
    case 16: r[2 * x] = static_cast<uint8_t>(v); r[2 * x + 1] = static_cast<uint8_t>(v >> 8); break;
    case 24: r[3 * x] = static_cast<uint8_t>(v); r[3 * x + 1] = static_cast<uint8_t>(v >> 8); r[3 * x + 2] = static_cast<uint8_t>(v >> 16); break;
    default: std::memcpy(r + 4 * x, &v, 4); break;
    }
}

// The colour (0x00RRGGBB) of a stored value through a DIB's table.
uint32_t colour_of(const Info& info, int bpp, uint32_t v)
{
    // Up to 8 bpp the value is an index and must be below 256. A slot the table never filled reads
    // as black.
    if (bpp <= 8) {
        const RGBQUAD& q = info.colours[v];
        return uint32_t{q.rgbRed} << 16 | uint32_t{q.rgbGreen} << 8 | q.rgbBlue;
    }
    if (bpp == 16) {
        // Each 5-bit channel moves to the top of its byte and the low three bits stay 0. 0x1234
        // splits into 4, 17 and 20, which gives 0x2088A0; even 0x7FFF gives 0xF8F8F8, not pure
        // white.
        uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return (r << 19) | (g << 11) | (b << 3);
    }
    return v & 0xFFFFFF;
}

struct DepthCase {
    const char* behaviour;
    int bpp;
    std::vector<uint32_t> table;   // colours the bitmap's own palette holds
    // Up to 8 bpp these are indices and must stay below the table's size; above that they are the
    // pixel values themselves.
    std::vector<uint32_t> values;  // stored values to write
};
VNX2_BEHAVIOUR_ROW(DepthCase)

const DepthCase kDepths[] = {
    {"1-bpp bitmaps keep black and white", 1, {0x000000, 0xFFFFFF}, {0, 1, 1, 0, 1}},
    {"4-bpp bitmaps keep the sixteen colours", 4, {0x000000, 0x800000, 0x008000, 0xFF0000, 0xFFFFFF},
     {0, 1, 2, 3, 4}},
    {"8-bpp bitmaps keep the static colours", 8, {0x000000, 0x808080, 0x0000FF, 0xFFFF00, 0xFFFFFF},
     {4, 3, 2, 1, 0}},
    {"16-bpp bitmaps keep 5-5-5 colours", 16, {}, {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x1234}},
    {"24-bpp bitmaps keep every colour", 24, {}, {0x123456, 0xFFFFFF, 0x000001, 0xABCDEF, 0x808080}},
    {"32-bpp bitmaps keep every colour", 32, {}, {0x123456, 0xFFFFFF, 0x000001, 0xABCDEF, 0x808080}},
};

class Depths : public testing::TestWithParam<DepthCase> {};

// Writes a pattern through SetDIBits, reads it back at the same depth, then puts the same bits in
// a DIB section and reads that at 32 bpp. Pixels are compared as colours, not as raw values.
TEST_P(Depths, RoundTripThroughSetDIBitsAndGetDIBits)
{
    const auto& c = GetParam();
    const int w = 5, h = 3;
    Info in = info_of(w, h, c.bpp, c.table);
    int stride = stride_of(w, c.bpp);
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * h);
    // The pattern moves one step along on each row: values 0, 1, 2, 3, 4, then 1, 2, 3, 4, 0. A
    // flipped or shifted row therefore shows up as wrong pixels.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put_value(bits, stride, c.bpp, x, y, c.values[(x + y) % c.values.size()]);

    HDC dc = CreateCompatibleDC(nullptr);
    // The bitmap is never selected into a context, as SetDIBits and GetDIBits require of the
    // bitmap they are given.
    HBITMAP bm = CreateBitmap(w, h, 1, static_cast<UINT>(c.bpp), nullptr);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(SetDIBits(dc, bm, 0, h, bits.data(), in.get(), DIB_RGB_COLORS), h);

    // No colours are given here: up to 8 bpp GetDIBits fills the table in. The indices read back
    // need not equal the ones written, so each side is looked up through its own table.
    Info out = info_of(w, h, c.bpp);
    // The filler is not zero, so pixels the call failed to write do not pass for index 0 or black.
    std::vector<uint8_t> back(bits.size(), 0xEE);
    EXPECT_EQ(GetDIBits(dc, bm, 0, h, back.data(), out.get(), DIB_RGB_COLORS), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(colour_of(out, c.bpp, value_at(back, stride, c.bpp, x, y)),
                      colour_of(in, c.bpp, value_at(bits, stride, c.bpp, x, y)))
                << "pixel " << x << "," << y;

    // A DIB section of the depth holds the bits the same way.
    void* dib_bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, in.get(), DIB_RGB_COLORS, &dib_bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    // A plain copy is enough because the section was made from the same header: same stride, same
    // bottom-up order and same colour table.
    std::memcpy(dib_bits, bits.data(), bits.size());
    Info wide = info_of(w, h, 32);
    std::vector<uint8_t> direct(static_cast<size_t>(stride_of(w, 32)) * h);
    EXPECT_EQ(GetDIBits(dc, dib, 0, h, direct.data(), wide.get(), DIB_RGB_COLORS), h);
    // Only the top five bits of each channel are compared, because a 5-bit channel can be widened
    // in more than one way. Green 17 may become 0x88 or 0x8C, and both give 0x88 under the mask.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(value_at(direct, stride_of(w, 32), 32, x, y) & 0xF8F8F8,
                      colour_of(in, c.bpp, value_at(bits, stride, c.bpp, x, y)) & 0xF8F8F8)
                << "pixel " << x << "," << y << " at 32 bpp";
    DeleteObject(dib);
    DeleteObject(bm);
    DeleteDC(dc);
}

INSTANTIATE_TEST_SUITE_P(Table, Depths, testing::ValuesIn(kDepths), vnx2::test::BehaviourName());

TEST(GetDIBits, WithoutBitsFillsTheHeader)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateBitmap(7, 5, 1, 24, nullptr);
    // The bit count stays 0, which together with the null bits pointer asks GetDIBits to describe
    // the bitmap instead of copying pixels. Only biSize has to be set beforehand.
    Info query{};
    query.header.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(dc, bm, 0, 5, nullptr, query.get(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(query.header.biWidth, 7);
    EXPECT_EQ(query.header.biHeight, 5);
    EXPECT_EQ(query.header.biBitCount, 24);
    EXPECT_EQ(query.header.biPlanes, 1);
    // The size is that of DIB rows padded to 32 bits: 7 pixels at 24 bpp are 21 bytes, padded to
    // 24, and five rows make 120.
    EXPECT_EQ(query.header.biSizeImage, DWORD(stride_of(7, 24) * 5));
    DeleteObject(bm);
    DeleteDC(dc);
}

TEST(GetDIBits, ConvertsToTheRequestedDepthAndCountsTheLinesCopied)
{
    // Each row is painted in a single grey, so after conversion its four pixels must all give the
    // same bit.
    vnx2::test::MemoryDc mem(4, 4, 32);
    for (int x = 0; x < 4; ++x) {
        SetPixel(mem.dc(), x, 0, RGB(255, 255, 255));
        SetPixel(mem.dc(), x, 1, RGB(224, 224, 224));
        SetPixel(mem.dc(), x, 2, RGB(32, 32, 32));
        SetPixel(mem.dc(), x, 3, RGB(0, 0, 0));
    }
    Info mono = info_of(4, -4, 1);
    // Four pixels at 1 bpp still take a 4-byte row, so four rows need 16 bytes.
    std::vector<uint8_t> bits(16, 0);
    EXPECT_EQ(GetDIBits(mem.dc(), mem.bitmap(), 1, 10, bits.data(), mono.get(), DIB_RGB_COLORS), 3)
        << "lines from 1 to the bottom";
    // The call writes the colour table too. With black at index 0 and white at index 1, a set bit
    // in the checks below means white.
    EXPECT_EQ(mono.colours[0].rgbRed, 0);
    EXPECT_EQ(mono.colours[1].rgbRed, 255);
    // Top-down scans from line 1: light grey, dark grey, black.
    EXPECT_EQ(bits[0] & 0xF0, 0xF0) << "light grey is nearest to white";
    // The second row starts at byte 4 because of the padding. Only the top four bits hold pixels,
    // hence the mask.
    EXPECT_EQ(bits[4] & 0xF0, 0x00) << "dark grey is nearest to black";
    EXPECT_EQ(bits[8] & 0xF0, 0x00);
    EXPECT_EQ(GetDIBits(mem.dc(), mem.bitmap(), 4, 1, bits.data(), mono.get(), DIB_RGB_COLORS), 0)
        << "no line past the bottom";
}

TEST(BitmapBits, AreRowsPaddedTo16Bits)
{
    // Ten pixels fill one byte and the top two bits of the next, so a row takes 2 bytes and three
    // rows take 6. A DIB would use 4 bytes a row.
    const uint8_t rows[6] = {0xF0, 0x40, 0x0F, 0x80, 0xAA, 0xC0};
    HBITMAP bm = CreateBitmap(10, 3, 1, 1, rows);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(GetBitmapBits(bm, 0, nullptr), 6) << "the size";
    uint8_t back[6]{};
    EXPECT_EQ(GetBitmapBits(bm, sizeof back, back), 6);
    // The lower six bits of every second byte are padding whose value is not promised, so they are
    // masked off.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i] & (i % 2 ? 0xC0 : 0xFF), rows[i]) << "byte " << i;
    // Two bytes are exactly the first row. The second row must keep its 0x0F, which is what
    // back[2] checks afterwards.
    const uint8_t next[2] = {0x01, 0x00};
    EXPECT_EQ(SetBitmapBits(bm, 2, next), 2) << "only the bytes given";
    EXPECT_EQ(GetBitmapBits(bm, 4, back), 4);
    EXPECT_EQ(back[0], 0x01);
    EXPECT_EQ(back[2], 0x0F);
    DeleteObject(bm);
}

struct CreateCase {
    const char* behaviour;
    // Run inside the test body rather than when the table is built, so the error code it leaves
    // can be checked right after the call.
    std::function<HBITMAP()> make;
    int width, bpp;   // 0: creation fails with ERROR_INVALID_PARAMETER
};
VNX2_BEHAVIOUR_ROW(CreateCase)

const CreateCase kCreate[] = {
    {"CreateBitmap of 2 bpp makes 4 bpp", [] { return CreateBitmap(3, 3, 1, 2, nullptr); }, 3, 4},
    {"CreateBitmap of 0 by 0 gives the 1x1 monochrome bitmap", [] { return CreateBitmap(0, 0, 1, 32, nullptr); }, 1,
     1},
    {"CreateBitmap refuses 33 bpp", [] { return CreateBitmap(3, 3, 1, 33, nullptr); }, 0, 0},
    {"CreateBitmap refuses two planes", [] { return CreateBitmap(3, 3, 2, 8, nullptr); }, 0, 0},
    {"CreateBitmap refuses a negative width", [] { return CreateBitmap(-3, 3, 1, 8, nullptr); }, 0, 0},
    {"CreateDIBSection refuses 3 bpp",
     [] { Info i = info_of(2, 2, 3); return CreateDIBSection(nullptr, i.get(), DIB_RGB_COLORS, nullptr, nullptr, 0); },
     0, 0},
    {"CreateDIBSection refuses two planes",
     [] {
         Info i = info_of(2, 2, 8);
         // info_of sets one plane, so the bad count has to be written over it.
         i.header.biPlanes = 2;
         return CreateDIBSection(nullptr, i.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
     },
     0, 0},
    {"CreateDIBSection refuses a zero width",
     [] { Info i = info_of(0, 2, 8); return CreateDIBSection(nullptr, i.get(), DIB_RGB_COLORS, nullptr, nullptr, 0); },
     0, 0},
    {"CreateDIBSection refuses odd bit fields",
     [] {
         Info i = info_of(2, 2, 16);
         i.header.biCompression = BI_BITFIELDS;
         DWORD masks[3] = {0x000F, 0x00F0, 0x0F00};
         // With BI_BITFIELDS the red, green and blue masks stand where the colour table would
         // begin, three DWORDs in that order.
         std::memcpy(i.colours, masks, sizeof masks);
         return CreateDIBSection(nullptr, i.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
     },
     0, 0},
    {"CreateDIBSection takes 5-5-5 bit fields",
     [] {
         Info i = info_of(2, 2, 16);
         i.header.biCompression = BI_BITFIELDS;
         // These masks describe the same layout that plain BI_RGB uses at 16 bpp, so the section
         // is expected to be made and to report 16.
         DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
         std::memcpy(i.colours, masks, sizeof masks);
         return CreateDIBSection(nullptr, i.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
     },
     2, 16},
};

class Creation : public testing::TestWithParam<CreateCase> {};

TEST_P(Creation, MakesTheFormatOrFails)
{
    const auto& c = GetParam();
    // Cleared first, so an error code left by an earlier call cannot satisfy the check below.
    SetLastError(0);
    HBITMAP bm = c.make();
    // Width 0 marks a row that must fail; its bpp is then not looked at.
    if (c.width == 0) {
        EXPECT_EQ(bm, nullptr);
        EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
        return;
    }
    ASSERT_NE(bm, nullptr);
    BITMAP b{};
    ASSERT_EQ(GetObjectW(bm, sizeof b, &b), static_cast<int>(sizeof b));
    EXPECT_EQ(b.bmWidth, c.width);
    EXPECT_EQ(b.bmBitsPixel, c.bpp);
    DeleteObject(bm);
}

INSTANTIATE_TEST_SUITE_P(Table, Creation, testing::ValuesIn(kCreate), vnx2::test::BehaviourName());

TEST(CreateDIBSection, KeepsBottomUpRowsWithTheBottomRowFirst)
{
    HDC dc = CreateCompatibleDC(nullptr);
    Info i = info_of(2, 3, 32);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, i.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    EXPECT_EQ(SetPixel(dc, 1, 0, RGB(0x12, 0x34, 0x56)), RGB(0x12, 0x34, 0x56));
    // At 32 bpp a row of two pixels is 8 bytes and needs no padding, so row r starts at index 2 *
    // r. Device pixel (1, 0) is in the last row in memory, at index 2 * 2 + 1 = 5.
    auto* rows = static_cast<uint32_t*>(bits);
    EXPECT_EQ(rows[2 * 2 + 1] & 0xFFFFFF, 0x123456u) << "the top row is last in memory";
    // The first DWORD is the bottom left pixel, device point (0, 2). Memory holds 0x00RRGGBB while
    // RGB() puts red in the low byte, so the two notations differ on purpose.
    rows[0] = 0x00ABCDEF;
    EXPECT_EQ(GetPixel(dc, 0, 2), RGB(0xAB, 0xCD, 0xEF)) << "the caller's writes show";
    // The section has to leave the context first, since a selected bitmap cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
}

TEST(CreateDIBSection, OfOneBitKeepsItsColourTable)
{
    const uint32_t red = 0xFF0000, blue = 0x0000FF;
    // Index 0 is red and index 1 is blue, so a set bit means blue.
    Info i = info_of(8, 1, 1, {red, blue});
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, i.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    RGBQUAD table[2]{};
    ASSERT_EQ(GetDIBColorTable(dc, 0, 2, table), 2u);
    EXPECT_EQ(table[0].rgbRed, 255);
    EXPECT_EQ(table[1].rgbBlue, 255);
    // The exact colour is not in the table. Blue at index 1 is nearest, and SetPixel returns the
    // colour really stored.
    EXPECT_EQ(SetPixel(dc, 0, 0, RGB(0, 0, 250)), RGB(0, 0, 255)) << "nearest of the table's colours";
    EXPECT_EQ(static_cast<uint8_t*>(bits)[0] & 0x80, 0x80);
    // Pixel 1 was never written. It reads as red because the bits of a new section start at 0, the
    // index of red.
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 0, 0));

    // An RGBQUAD lists blue, green, red, so the 255 in second place is green.
    RGBQUAD green{0, 255, 0, 0};
    // Replaces one entry, starting at index 1. The pixel's bit stays 1, yet its colour changes
    // from blue to green.
    EXPECT_EQ(SetDIBColorTable(dc, 1, 1, &green), 1u);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0)) << "the bits now show the new colour";
    SelectObject(dc, old);
    // The context now holds its default bitmap again, which has no DIB colour table to report.
    EXPECT_EQ(GetDIBColorTable(dc, 0, 2, table), 0u) << "no DIB section selected";
    DeleteObject(dib);
    DeleteDC(dc);
}

TEST(CreateDIBitmap, InitialisesACompatibleBitmap)
{
    vnx2::test::MemoryDc mem(2, 2, 32);
    Info i = info_of(2, 2, 24);
    // Bottom-up: the first row in memory is the bottom one.
    std::vector<uint8_t> bits(static_cast<size_t>(stride_of(2, 24)) * 2, 0);
    // Stored as blue, green, red, this is RGB(0x10, 0x20, 0x30) in the first pixel of the bottom
    // row.
    bits[0] = 0x30, bits[1] = 0x20, bits[2] = 0x10;
    // The header gives the new bitmap's size, while the BITMAPINFO describes the 24-bpp bits. The
    // result takes its depth from the context, so the pixels are converted to 32 bpp.
    HBITMAP bm = CreateDIBitmap(mem.dc(), &i.header, CBM_INIT, bits.data(), i.get(), DIB_RGB_COLORS);
    ASSERT_NE(bm, nullptr);
    BITMAP b{};
    GetObjectW(bm, sizeof b, &b);
    EXPECT_EQ(b.bmBitsPixel, 32) << "the format of the context's bitmap";
    // GetPixel needs the bitmap selected in a context. A second one is used so that the first
    // keeps its own section.
    HDC other = CreateCompatibleDC(mem.dc());
    HGDIOBJ old = SelectObject(other, bm);
    EXPECT_EQ(GetPixel(other, 0, 1), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(GetPixel(other, 0, 0), RGB(0, 0, 0));
    SelectObject(other, old);
    DeleteDC(other);
    DeleteObject(bm);
}

}  // namespace
