// Bitmaps printed through GDI on a printer with the driver and decoded back
// from the job stream: black-and-white images bit for bit where the page
// puts them (in place, turned onto the sheet, in a page slot of several
// pages per sheet), cut at the page's edges; and colour images halftoned
// by the engine with the transfer's ROP on every piece it hands back.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "printing_fixture.h"

namespace {

using printtest::Job;
using printtest::Sheet;

class PrintedBitmaps : public printtest::PrintingSuite {};

// A black frame around a speckle that shows any shift, mirror or turn.
bool Art(LONG x, LONG y, LONG w, LONG h)
{
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return true;
    return ((x * 7 + y * 3) % 5 == 0) || (x % 11 == 3 && y % 2 == 0);
}

// A top-down DIB of one bit a pixel, colour 0 black and 1 white.
struct MonoDib {
    LONG width, height, stride;
    std::vector<BYTE> bits;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } info{};
    // `inverted`: colour 0 white and 1 black, the same picture.
    MonoDib(LONG w, LONG h, bool inverted = false) : width(w), height(h), stride(((w + 31) / 32) * 4)
    {
        bits.assign(static_cast<size_t>(stride) * h, 0xFF);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                if (Art(x, y, w, h) != inverted) bits[y * stride + x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = w;
        info.header.biHeight = -h;
        info.header.biPlanes = 1;
        info.header.biBitCount = 1;
        info.header.biCompression = BI_RGB;
        info.colours[inverted ? 0 : 1] = RGBQUAD{255, 255, 255, 0};
    }
    void Draw(HDC dc, LONG x, LONG y, DWORD rop = SRCCOPY) const
    {
        StretchDIBits(dc, x, y, width, height, 0, 0, width, height, bits.data(),
                      reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, rop);
    }
};

// A 24-bit DIB of one gray.
struct GrayDib {
    LONG width, height;
    std::vector<BYTE> bits;
    BITMAPINFOHEADER header{};
    GrayDib(LONG w, LONG h, BYTE gray) : width(w), height(h)
    {
        LONG stride = ((w * 3 + 3) / 4) * 4;
        bits.assign(static_cast<size_t>(stride) * h, gray);
        header.biSize = sizeof header;
        header.biWidth = w;
        header.biHeight = -h;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biCompression = BI_RGB;
    }
    void Draw(HDC dc, LONG x, LONG y, DWORD rop) const
    {
        StretchDIBits(dc, x, y, width, height, 0, 0, width, height, bits.data(),
                      reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, rop);
    }
};

// The ink's bounding box on a sheet; false without ink.
bool InkBox(const Sheet& sheet, RECT* box)
{
    *box = {0x7FFFFFFF, 0x7FFFFFFF, -1, -1};
    for (LONG y = 0; y < static_cast<LONG>(sheet.Rows.size()); ++y)
        for (LONG x = 0; x < static_cast<LONG>(sheet.Rows[0].size() * 8); ++x)
            if (sheet.Ink(x, y)) {
                box->left = std::min(box->left, x);
                box->top = std::min(box->top, y);
                box->right = std::max(box->right, x + 1);
                box->bottom = std::max(box->bottom, y + 1);
            }
    return box->right > 0;
}

TEST_F(PrintedBitmaps, BlackAndWhiteImagesComeBackBitForBit)
{
    struct Case {
        const char* name;
        SHORT orientation;
        SHORT nup;  // pages per sheet mode; the slot is found by the ink
        SHORT quality;
        LONG width, height, x, y;
        bool inverted = false;  // a palette of white and black: halftoned
    };
    const Case cases[] = {
        {"narrow, inline rows", DMORIENT_PORTRAIT, 0, 600, 29, 400, 300, 150},
        {"wide, bitmap objects across bands", DMORIENT_PORTRAIT, 0, 600, 333, 250, 517, 95},
        {"one row", DMORIENT_PORTRAIT, 0, 600, 700, 1, 123, 411},
        {"partly off the page's left and top", DMORIENT_PORTRAIT, 0, 600, 120, 130, -37, -45},
        {"300 dpi", DMORIENT_PORTRAIT, 0, 300, 150, 300, 77, 205},
        {"turned onto the sheet (landscape)", DMORIENT_LANDSCAPE, 0, 600, 333, 250, 517, 95},
        {"turned, one row", DMORIENT_LANDSCAPE, 0, 600, 700, 1, 123, 411},
        {"turned, from the page's left edge", DMORIENT_LANDSCAPE, 0, 600, 90, 40, -10, 300},
        {"four pages a sheet, a slot of its own", DMORIENT_PORTRAIT, 2, 600, 200, 180, 400, 300},
        {"two pages a sheet, turned into its slot", DMORIENT_PORTRAIT, 1, 600, 200, 180, 400, 300},
        {"a white-and-black palette, halftoned", DMORIENT_PORTRAIT, 0, 600, 333, 250, 517, 95, true},
        {"a white-and-black palette on a turned page", DMORIENT_LANDSCAPE, 0, 600, 333, 250, 517, 95, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverDevmode dm = printer_->Devmode(DMPAPER_A4, c.orientation, c.quality);
        dm.Private.NupMode = c.nup;
        MonoDib dib(c.width, c.height, c.inverted);
        Job job = printtest::ReadJob(printer_->Print(&dm.Public, 1, [&](HDC dc, int) { dib.Draw(dc, c.x, c.y); }));
        ASSERT_TRUE(job.Read) << job.Error;
        ASSERT_EQ(job.Sheets.size(), 1u);
        const Sheet& sheet = job.Sheets[0];
        ASSERT_GT(sheet.Rows.size(), 3u);
        const LONG e = static_cast<LONG>(sheet.Rows.size()) - 3;
        // The visible part of the image on the page.
        const LONG left = std::max<LONG>(c.x, 0), top = std::max<LONG>(c.y, 0);
        const LONG w = c.x + c.width - left, h = c.y + c.height - top;
        const bool turned = c.nup == 1 ? c.orientation == DMORIENT_PORTRAIT : c.orientation == DMORIENT_LANDSCAPE;
        // Where page pixel (left, top) lies on the sheet: known for one page
        // a sheet, found from the ink's box in a slot.
        LONG originX = left, originY = top;
        if (turned) {
            originX = top;
            originY = e - 1 - left;
        }
        RECT box;
        ASSERT_TRUE(InkBox(sheet, &box));
        if (c.nup) {
            originX = box.left;
            originY = turned ? box.bottom - 1 : box.top;
        }
        auto pageInk = [&](LONG px, LONG py) {
            LONG sx, sy;  // sheet pixel of visible image pixel (px, py)
            if (turned) {
                sx = originX + py;
                sy = originY - px;
            } else {
                sx = originX + px;
                sy = originY + py;
            }
            return sheet.Ink(sx, sy);
        };
        // Bit for bit, except that the engine's halftoning may drop a few
        // dots of black (never add ink).
        int wrong = 0, lost = 0;
        size_t ink = 0;
        for (LONG py = 0; py < h; ++py)
            for (LONG px = 0; px < w; ++px) {
                bool expected = Art(px + left - c.x, py + top - c.y, c.width, c.height);
                ink += expected;
                bool printed = pageInk(px, py);
                if (printed == expected) continue;
                if (c.inverted && expected) {
                    ++lost;
                    continue;
                }
                if (++wrong <= 4)
                    ADD_FAILURE() << "image pixel (" << px << ", " << py << ") should be "
                                  << (expected ? "ink" : "paper");
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_LE(lost, static_cast<int>(ink / 100)) << "dots lost by the halftoning";
        EXPECT_EQ(sheet.InkCount(), ink - lost) << "no ink outside the image";
    }
}

TEST_F(PrintedBitmaps, HalftonedImagesKeepTheirRopAndLeaveNoneBehind)
{
    // A gray image ANDed over a black bar keeps the bar black; copied over
    // it, the bar gets the image's white dots. A black-and-white copy after
    // it is opaque again.
    struct Case {
        const char* name;
        DWORD rop;
        bool barStaysBlack;
    };
    const Case cases[] = {
        {"SRCAND keeps what lies beneath", SRCAND, true},
        {"SRCCOPY replaces it", SRCCOPY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverDevmode dm = printer_->Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
        GrayDib gray(400, 300, 128);
        MonoDib after(64, 64);
        const RECT bar{200, 200, 400, 500}, image{200, 200, 600, 500}, copy{700, 200, 764, 264};
        Job job = printtest::ReadJob(printer_->Print(&dm.Public, 1, [&](HDC dc, int) {
            PatBlt(dc, bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top, BLACKNESS);
            PatBlt(dc, copy.left, copy.top, copy.right - copy.left, copy.bottom - copy.top, BLACKNESS);
            gray.Draw(dc, image.left, image.top, c.rop);
            after.Draw(dc, copy.left, copy.top);
        }));
        ASSERT_TRUE(job.Read) << job.Error;
        ASSERT_EQ(job.Sheets.size(), 1u);
        const Sheet& sheet = job.Sheets[0];
        auto fraction = [&](const RECT& r) {
            size_t ink = 0;
            for (LONG y = r.top; y < r.bottom; ++y)
                for (LONG x = r.left; x < r.right; ++x) ink += sheet.Ink(x, y);
            return static_cast<double>(ink) / static_cast<double>((r.right - r.left) * (r.bottom - r.top));
        };
        double underBar = fraction(bar), beside = fraction({400, 200, 600, 500});
        EXPECT_GT(beside, 0.2) << "the gray is halftoned";
        EXPECT_LT(beside, 0.8) << "the gray is halftoned";
        if (c.barStaysBlack) {
            EXPECT_EQ(underBar, 1.0);
        } else {
            EXPECT_LT(underBar, 0.8);
        }
        int wrong = 0;
        for (LONG y = 0; y < 64; ++y)
            for (LONG x = 0; x < 64; ++x)
                if (sheet.Ink(copy.left + x, copy.top + y) != Art(x, y, 64, 64) && ++wrong <= 4)
                    ADD_FAILURE() << "copied pixel (" << x << ", " << y << ")";
        EXPECT_EQ(wrong, 0) << "the plain copy after the halftoned image is opaque";
    }
}

TEST_F(PrintedBitmaps, AMaskedTransferOfTwoRopsGoesToTheEngineAndBackInPasses)
{
    // Foreground SRCCOPY where the mask is set, the page kept elsewhere: the
    // engine splits it into one transfer per ROP.
    DriverDevmode dm = printer_->Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
    MonoDib dib(128, 96);
    HDC memory = CreateCompatibleDC(nullptr);
    ASSERT_NE(memory, nullptr);
    void* bits = nullptr;
    HBITMAP image = CreateDIBSection(memory, reinterpret_cast<const BITMAPINFO*>(&dib.info), DIB_RGB_COLORS, &bits,
                                     nullptr, 0);
    ASSERT_NE(image, nullptr);
    std::memcpy(bits, dib.bits.data(), dib.bits.size());
    HGDIOBJ old = SelectObject(memory, image);
    std::vector<BYTE> maskBits(16 * 96, 0);
    for (LONG y = 0; y < 96; ++y) std::memset(&maskBits[y * 16], 0xFF, 8);  // the left half
    HBITMAP mask = CreateBitmap(128, 96, 1, 1, maskBits.data());
    ASSERT_NE(mask, nullptr);
    const LONG x0 = 300, y0 = 300;
    Job job = printtest::ReadJob(printer_->Print(&dm.Public, 1, [&](HDC dc, int) {
        PatBlt(dc, x0, y0, 128, 96, BLACKNESS);
        MaskBlt(dc, x0, y0, 128, 96, memory, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029));
    }));
    SelectObject(memory, old);
    DeleteObject(image);
    DeleteObject(mask);
    DeleteDC(memory);
    ASSERT_TRUE(job.Read) << job.Error;
    ASSERT_EQ(job.Sheets.size(), 1u);
    const Sheet& sheet = job.Sheets[0];
    int wrong = 0;
    for (LONG y = 0; y < 96; ++y)
        for (LONG x = 0; x < 128; ++x) {
            bool expected = x >= 64 || Art(x, y, 128, 96);
            if (sheet.Ink(x0 + x, y0 + y) != expected && ++wrong <= 4)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") should be " << (expected ? "ink" : "paper");
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
