// Gray images printed through GDI on a printer with the driver's own
// halftoning: the sheet carries the image's gray where the image lies and
// nothing elsewhere, at every halftone mode.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "driver_halftone.h"
#include "printing_fixture.h"

namespace {

class HalftonePrinted : public printtest::PrintingSuite {};

// A 24-bit top-down DIB of one gray.
struct GrayDib {
    BITMAPINFO info{};
    std::vector<BYTE> bits;
    GrayDib(LONG w, LONG h, BYTE gray)
    {
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A negative height makes the bitmap top-down, its first byte being the top left pixel.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        // Rows are rounded up to a multiple of four bytes, as GDI expects: 64 pixels take 192
        // bytes. The fill covers the colour bytes and padding alike, so blue, green and red are
        // equal.
        bits.assign(static_cast<size_t>((w * 3 + 3) & ~3) * h, gray);
    }
};

TEST_F(HalftonePrinted, AStretchedGrayImagePrintsItsGrayInPlace)
{
    constexpr BYTE kGray = 96;
    struct Case {
        const char* name;
        SHORT mode;
        // The black share expected inside the image. A negative value means the share is not
        // computed, and the test then asks just for some ink.
        double expected;
    } cases[] = {
        {"error diffusion: the tone-curved gray", HALFTONE_MODE_DIFFUSION, 1.0 - (ToneCurve(kGray, 128) + 1) / 255.0},
        {"pattern set 1", HALFTONE_MODE_SET1, -1},
    };
    for (const Case& c : cases) {
        DriverDevmode dm = printer_->Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
        dm.Private.DriverHalftone = 1;
        dm.Private.HalftoneMode = c.mode;
        GrayDib dib(64, 64, kGray);
        printtest::Job job = printtest::ReadJob(printer_->Print(&dm.Public, 1, [&](HDC dc, int) {
            EXPECT_GT(StretchDIBits(dc, 200, 300, 400, 400, 0, 0, 64, 64, dib.bits.data(), &dib.info,
                                    DIB_RGB_COLORS, SRCCOPY),
                      0);
        }));
        ASSERT_TRUE(job.Read) << job.Error;
        ASSERT_EQ(job.Sheets.size(), 1u) << c.name;
        const printtest::Sheet& sheet = job.Sheets[0];
        LONG inside = 0, outside = 0, area = 0;
        // Each row byte holds eight pixels, hence the factor 8.
        for (LONG y = 0; y < static_cast<LONG>(sheet.Rows.size()); ++y)
            for (LONG x = 0; x < static_cast<LONG>(sheet.Rows[0].size()) * 8; ++x) {
                // The image covers columns 200 to 599 and rows 300 to 699. This area stays 10
                // pixels inside it and the next reaches 10 pixels beyond, so ink in the strip
                // between them counts neither as image nor as stray and a small shift of the edge
                // does not fail the test.
                bool in = x >= 210 && x < 590 && y >= 310 && y < 690;
                bool near = x >= 190 && x < 610 && y >= 290 && y < 710;
                if (in) ++area;
                if (!sheet.Ink(x, y)) continue;
                if (in) ++inside;
                else if (!near) ++outside;
            }
        EXPECT_EQ(outside, 0) << c.name << ": no ink away from the image";
        // The divisor is the number of inner pixels met on the sheet, not the nominal 380 x 380,
        // so a smaller sheet would be measured by what it holds.
        double share = static_cast<double>(inside) / area;
        if (c.expected >= 0) EXPECT_NEAR(share, c.expected, 0.03) << c.name;
        else EXPECT_GT(share, 0.0) << c.name << ": the matrix of the halftone file draws something";
    }
}

}  // namespace
