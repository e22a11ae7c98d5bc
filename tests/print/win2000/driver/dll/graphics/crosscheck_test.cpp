// Every sample document printed through the driver matches the same document
// drawn by GDI into a 600-dpi one-bit memory bitmap of the printer's page
// (its printable area, from the same origin): line art pixel for pixel within
// a pixel, halftoned areas by their darkness over the dither cell. With
// VNX2_CROSSCHECK_OUT naming a folder, each page's sheet, memory rendering
// and their difference are written there as PNG files.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crosscheck_raster.h"
#include "documents.h"
#include "gdi/raster/png.h"
#include "printing_fixture.h"

namespace {

using crosscheck::Comparison;
using crosscheck::InkPlane;
using crosscheck::Tiles;
using printtest::Job;
using printtest::Sheet;
using vnx2::tool::Document;
using vnx2::tool::PageGeometry;

class CrossCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { printer_ = new printtest::PrintingMachine; }
    static void TearDownTestSuite()
    {
        delete printer_;
        printer_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(printer_->Installed()); }
    static printtest::PrintingMachine* printer_;
};
printtest::PrintingMachine* CrossCheck::printer_ = nullptr;

// A memory bitmap of the printer's page, white, 1 or 24 bits a pixel.
class MemoryPage {
public:
    MemoryPage(int width, int height, int bpp) : width_(width), height_(height)
    {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[2];
        } info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = width;
        info.header.biHeight = -height;
        info.header.biPlanes = 1;
        info.header.biBitCount = static_cast<WORD>(bpp);
        info.header.biCompression = BI_RGB;
        info.colours[1] = RGBQUAD{255, 255, 255, 0};
        dc_ = CreateCompatibleDC(nullptr);
        if (dc_)
            bitmap_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits_, nullptr, 0);
        if (bitmap_) {
            old_ = SelectObject(dc_, bitmap_);
            PatBlt(dc_, 0, 0, width, height, WHITENESS);
        }
        stride_ = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
    }
    ~MemoryPage()
    {
        if (old_) SelectObject(dc_, old_);
        if (bitmap_) DeleteObject(bitmap_);
        if (dc_) DeleteDC(dc_);
    }
    MemoryPage(const MemoryPage&) = delete;
    MemoryPage& operator=(const MemoryPage&) = delete;

    HDC dc() const { return bitmap_ ? dc_ : nullptr; }
    const BYTE* Row(int y) const { return static_cast<const BYTE*>(bits_) + static_cast<size_t>(y) * stride_; }
    // One bit a pixel: colour 0 is black.
    InkPlane Ink() const
    {
        InkPlane plane(width_, height_);
        for (int y = 0; y < height_; ++y) {
            const BYTE* row = Row(y);
            uint8_t* out = plane.Row(y);
            for (int x = 0; x < width_; ++x) out[x] = (row[x / 8] & (0x80 >> (x % 8))) == 0;
        }
        return plane;
    }
    // 24 bits a pixel: the gray of (x, y), 0 black, 255 white.
    int Gray(int x, int y) const
    {
        const BYTE* p = Row(y) + static_cast<size_t>(x) * 3;
        return (p[2] * 30 + p[1] * 59 + p[0] * 11) / 100;
    }
    bool PureBlackOrWhite(int x, int y) const
    {
        const BYTE* p = Row(y) + static_cast<size_t>(x) * 3;
        return (p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255);
    }

private:
    int width_, height_;
    size_t stride_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

std::string SamplePath(const char* name) { return std::string(VNX2_SAMPLES_DIR) + "/" + name; }

// The page of a printer context: its printable area from its origin.
struct PrinterPage {
    PageGeometry geometry;
    int offsetX = 0, offsetY = 0, pages = 0;
};

PrinterPage PageOfPrinter(const DEVMODEW* devmode, Document& doc)
{
    PrinterPage page;
    HDC dc = CreateDCW(nullptr, printtest::kPrinter, nullptr, devmode);
    if (!dc) return page;
    page.geometry = PageGeometry::of_device(dc);
    page.offsetX = GetDeviceCaps(dc, PHYSICALOFFSETX);
    page.offsetY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    page.pages = doc.page_count(dc, page.geometry);
    DeleteDC(dc);
    return page;
}

// Writes the two renderings over each other: black where both have ink,
// red where only the sheet has, blue where only memory has; halftoned
// tiles tinted.
void WriteDifference(const InkPlane& sheet, const InkPlane& memory, const Tiles& halftoned, const std::string& path)
{
    vnx2::raster::OwnedSurface image(sheet.Width(), sheet.Height(), 24, 0xFFFFFF);
    vnx2::raster::Surface& s = image.surface();
    for (int y = 0; y < sheet.Height(); ++y)
        for (int x = 0; x < sheet.Width(); ++x) {
            bool a = sheet.At(x, y), b = memory.At(x, y), h = halftoned.marked[halftoned.Of(x, y)] != 0;
            uint32_t colour = a && b ? 0x000000 : a ? 0xFF0000 : b ? 0x0000FF : h ? 0xFFF0C0 : 0xFFFFFF;
            if (h && a != b) colour = a ? 0x804040 : 0x404080;
            s.set_pixel(x, y, colour);
        }
    vnx2::raster::write_png(s, path + "-difference.png");
    for (int side = 0; side < 2; ++side) {
        const InkPlane& plane = side ? memory : sheet;
        vnx2::raster::OwnedSurface bits(plane.Width(), plane.Height(), 1, 1);
        bits.surface().palette = {0x000000, 0xFFFFFF};
        for (int y = 0; y < plane.Height(); ++y)
            for (int x = 0; x < plane.Width(); ++x)
                if (plane.At(x, y)) bits.surface().set_pixel(x, y, 0);
        vnx2::raster::write_png(bits.surface(), path + (side ? "-memory.png" : "-sheet.png"));
    }
}

// A sample and what its print may differ by where the driver's pixel rules
// differ from GDI's on purpose: the driver takes path points to the pixel
// below (28.4 shifted right by 4) and scan-converts with its own stepper,
// so outlines of curves and wide pens, which the engine flattens and widens
// into fractional points, may lie up to two pixels off.
struct Sample {
    const char* file;
    size_t twoPixelInk;  // ink allowed between one and two pixels from the other side's
};

// The line art's figures and the halftoned tiles' darkness.
constexpr double kEqualShare = 0.99;
constexpr double kMeanDarknessOff = 0.03;
constexpr double kTileDarknessOff = 0.25;

TEST_F(CrossCheck, EverySamplePrintsAsGdiDrawsItInMemory)
{
    const Sample samples[] = {
        {"letter.txt", 0}, {"mixed-text.wmf", 0}, {"drawing.wmf", 200}, {"photo.bmp", 0}, {"poster.wmf", 0},
    };
    const char* out = std::getenv("VNX2_CROSSCHECK_OUT");
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.file);
        std::string error;
        std::unique_ptr<Document> doc = Document::from_file(SamplePath(sample.file), error);
        ASSERT_TRUE(doc) << error;
        DriverDevmode dm = printer_->Devmode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
        PrinterPage page = PageOfPrinter(&dm.Public, *doc);
        ASSERT_GT(page.pages, 0);
        const int width = page.geometry.width, height = page.geometry.height;
        Job job = printtest::ReadJob(printer_->Print(&dm.Public, page.pages, [&](HDC dc, int number) {
            std::string drawError;
            EXPECT_TRUE(doc->draw_page(dc, PageGeometry::of_device(dc), number + 1, drawError)) << drawError;
        }));
        EXPECT_TRUE(job.Read) << job.Error;
        if (!job.Read) continue;
        ASSERT_EQ(job.Sheets.size(), static_cast<size_t>(page.pages));
        for (int number = 0; number < page.pages; ++number) {
            SCOPED_TRACE("page " + std::to_string(number + 1));
            const Sheet& sheet = job.Sheets[static_cast<size_t>(number)];
            // The sheet's raster is the printable area, from its origin.
            ASSERT_GE(sheet.Rows.size(), static_cast<size_t>(height));
            ASSERT_GE(sheet.Setup.BytesPerLine * 8u, static_cast<unsigned>(width));
            InkPlane printed(width, height);
            size_t outside = sheet.InkCount();
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    printed.Set(x, y, sheet.Ink(x, y));
                    outside -= printed.At(x, y);
                }

            MemoryPage mono(width, height, 1), colour(width, height, 24);
            ASSERT_NE(mono.dc(), nullptr);
            ASSERT_NE(colour.dc(), nullptr);
            EXPECT_TRUE(doc->draw_page(mono.dc(), page.geometry, number + 1, error)) << error;
            EXPECT_TRUE(doc->draw_page(colour.dc(), page.geometry, number + 1, error)) << error;
            InkPlane memory = mono.Ink();

            // What the colour rendering draws neither black nor white is
            // halftoned on the sheet: judged by its darkness over the dither
            // cell against the colours' tone (the one-bit memory rendering
            // maps solid colours to black or white).
            constexpr int kCell = 16;
            Tiles halftoned(width, height, kCell);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    size_t t = halftoned.Of(x, y);
                    if (!colour.PureBlackOrWhite(x, y)) halftoned.marked[t] = 1;
                    halftoned.tone[t] += 255 - colour.Gray(x, y);
                }
            for (size_t t = 0; t < halftoned.tone.size(); ++t) {
                int tx = static_cast<int>(t % halftoned.columns) * kCell;
                int ty = static_cast<int>(t / halftoned.columns) * kCell;
                halftoned.tone[t] /= 255.0 * std::min(kCell, width - tx) * std::min(kCell, height - ty);
            }
            halftoned.Grow();
            Comparison c = crosscheck::Compare(printed, memory, halftoned, kTileDarknessOff);
            std::printf("%s page %d (%d x %d from %d, %d): line art %.4f %% of %zu px equal (ink %zu printed, %zu "
                        "in memory); ink beyond a pixel %zu printed, %zu in memory, beyond two %zu, %zu; halftoned "
                        "%zu tiles: darkness %.3f printed, %.3f asked, %.3f in memory, mean difference %.3f (%.3f "
                        "from memory), largest %.3f\n",
                        sample.file, number + 1, width, height, page.offsetX, page.offsetY, 100 * c.EqualShare(),
                        c.pixels, c.sheetInk, c.memoryInk, c.farOnSheet, c.farInMemory, c.fartherOnSheet,
                        c.fartherInMemory, c.halftoneTiles, c.halftoneSheetDarkness, c.halftoneTone,
                        c.halftoneMemoryDarkness, c.halftoneMeanDifference, c.halftoneMemoryMeanDifference,
                        c.halftoneMaxDifference);
            for (size_t i = 0; i < c.farSpots.size() && i < 8; ++i)
                std::printf("    ink beyond a pixel: %s\n", c.farSpots[i].Text().c_str());
            if (out)
                WriteDifference(printed, memory, halftoned,
                                std::string(out) + "/" + sample.file + "-" + std::to_string(number + 1));

            EXPECT_GT(c.sheetInk + c.halftoneTiles, 0u) << "the page has something on it";
            EXPECT_EQ(outside, 0u) << "ink outside the printable area";
            EXPECT_GE(c.EqualShare(), kEqualShare);
            EXPECT_LE(c.farOnSheet + c.farInMemory, sample.twoPixelInk);
            EXPECT_EQ(c.fartherOnSheet, 0u) << "printed ink two pixels from any in memory";
            EXPECT_EQ(c.fartherInMemory, 0u) << "ink in memory two pixels from any printed";
            EXPECT_LE(c.halftoneMeanDifference, kMeanDarknessOff);
            EXPECT_EQ(c.halftoneTilesOff, 0u) << "halftoned tiles off by more than " << kTileDarknessOff;
        }
    }
}

}  // namespace
