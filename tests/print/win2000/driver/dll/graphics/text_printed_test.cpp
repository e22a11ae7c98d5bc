// Text printed through GDI on a printer with the driver lands where GDI's own
// rendering puts it: each drawing is printed, the sheet decoded from the job
// stream, and the same drawing rendered into a one-bit memory bitmap of the
// page's size (as vnx2 render draws); the ink must agree within a pixel.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "printing_fixture.h"

namespace {

using printtest::Job;
using printtest::Sheet;

// Runs a table of text drawings, each held as a callback that takes a device context, and replays
// the same callback on the printer and on a MemoryPage. The page size in pixels is picked up
// inside the print callback and then sizes the memory bitmap, so printing has to come first. The
// decoded sheet and the bitmap are both read in page coordinates, which hides the quarter turn of
// landscape sheets. The comparison counts differing pixels, searches the neighbours of each one,
// and checks that the sheet holds no ink beyond the compared area.
class PrintedText : public printtest::PrintingSuite {};

// The page of a memory bitmap: 1 bpp, top-down, bit 0 = black.
class MemoryPage {
public:
    // If the context or the bitmap can't be created, the later steps are skipped and dc() returns
    // null, which the test asserts on before it draws.
    MemoryPage(int width, int height) : width_(width), height_(height)
    {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[2];
        } info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = width;
        // A negative height makes the bitmap top-down, so row 0 in memory is the top of the page
        // and Ink can index by y directly.
        info.header.biHeight = -height;
        info.header.biPlanes = 1;
        info.header.biBitCount = 1;
        info.header.biCompression = BI_RGB;
        // Entry 0 stays zeroed, which is black, so a clear bit means ink and a set bit means
        // paper.
        info.colours[1] = RGBQUAD{255, 255, 255, 0};
        dc_ = CreateCompatibleDC(nullptr);
        if (dc_)
            bitmap_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits_, nullptr, 0);
        if (bitmap_) {
            old_ = SelectObject(dc_, bitmap_);
            PatBlt(dc_, 0, 0, width, height, WHITENESS);
        }
        // DIB rows are padded to four bytes: 33 pixels need (64 / 32) * 4 = 8 bytes.
        stride_ = ((width + 31) / 32) * 4;
    }
    ~MemoryPage()
    {
        // The bitmap has to leave the context before it is deleted, since GDI does not delete a
        // bitmap that is still selected.
        if (old_) SelectObject(dc_, old_);
        if (bitmap_) DeleteObject(bitmap_);
        if (dc_) DeleteDC(dc_);
    }
    HDC dc() const { return bitmap_ ? dc_ : nullptr; }
    bool Ink(LONG x, LONG y) const
    {
        // Pixels outside the page count as paper, so the neighbour search may ask for x or y of -1
        // at an edge.
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
        const BYTE* row = static_cast<const BYTE*>(bits_) + static_cast<size_t>(y) * stride_;
        // The leftmost pixel is the high bit: x = 10 reads byte 1 with mask 0x20.
        return (row[x / 8] & (0x80 >> (x % 8))) == 0;
    }

private:
    int width_, height_, stride_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

HFONT Font(int height, const char16_t* face, bool underline = false, bool strike = false)
{
    // The minus sign makes the height that of the characters without internal leading; 83 pixels
    // at 600 dpi is about 10 points.
    return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, underline, strike, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

// Draws `text` with a font of `height` pixels, then restores the context.
void WithFont(HDC dc, HFONT font, const std::function<void()>& draw)
{
    // Takes ownership of the font: it is deselected and then deleted, so callers pass a freshly
    // created one.
    HGDIOBJ old = SelectObject(dc, font);
    draw();
    SelectObject(dc, old);
    DeleteObject(font);
}

const std::u16string kLine = u"Printed text lands where GDI puts it: 0123456789 (+-*/) АБВ";

TEST_F(PrintedText, TheSheetsInkMatchesTheMemoryRenderingWithinAPixel)
{
    struct Case {
        const char* name;
        SHORT orientation;
        SHORT quality;
        // Glyphs and their backgrounds match pixel for pixel; lines the
        // engine fills as paths only within a pixel.
        bool exact;
        // Called twice per case, first on the printer and then in memory, so it must itself set
        // each mode or colour that differs from a new context's defaults.
        std::function<void(HDC)> draw;
    };
    const Case cases[] = {
        {"Courier New in black", DMORIENT_PORTRAIT, 600, true,
         [](HDC dc) {
             SetBkMode(dc, TRANSPARENT);
             WithFont(dc, Font(83, u"Courier New"),
                      [&] { TextOutW(dc, 300, 200, kLine.c_str(), static_cast<int>(kLine.size())); });
         }},
        {"Arial white on an opaque black background", DMORIENT_PORTRAIT, 600, true,
         [](HDC dc) {
             // Here the ink is the background box, and the glyphs are paper-coloured holes in it.
             SetBkMode(dc, OPAQUE);
             SetBkColor(dc, RGB(0, 0, 0));
             SetTextColor(dc, RGB(255, 255, 255));
             WithFont(dc, Font(100, u"Arial"),
                      [&] { TextOutW(dc, 250, 300, kLine.c_str(), static_cast<int>(kLine.size())); });
         }},
        {"clipped, with spacing of the application's own", DMORIENT_PORTRAIT, 600, true,
         [](HDC dc) {
             SetBkMode(dc, TRANSPARENT);
             RECT clip{420, 230, 1500, 300};
             // ExtTextOutW reads one advance per character. With 61 pixels the characters start at
             // 300, 361, 422 and so on, so the clip's left edge at 420 falls after the first two
             // origins.
             std::vector<INT> dx(kLine.size(), 61);
             WithFont(dc, Font(90, u"Times New Roman"), [&] {
                 ExtTextOutW(dc, 300, 200, ETO_CLIPPED, &clip, kLine.c_str(), static_cast<UINT>(kLine.size()),
                             dx.data());
             });
         }},
        {"partly off the page's left and top", DMORIENT_PORTRAIT, 600, true,
         [](HDC dc) {
             SetBkMode(dc, TRANSPARENT);
             WithFont(dc, Font(120, u"Arial"),
                      [&] { TextOutW(dc, -37, -45, kLine.c_str(), static_cast<int>(kLine.size())); });
         }},
        {"underlined and struck out: whole-pixel rectangles with the glyphs", DMORIENT_PORTRAIT, 600, true,
         [](HDC dc) {
             SetBkMode(dc, TRANSPARENT);
             WithFont(dc, Font(83, u"Times New Roman", true, true),
                      [&] { TextOutW(dc, 300, 400, kLine.c_str(), static_cast<int>(kLine.size())); });
         }},
        {"underlined on a landscape page", DMORIENT_LANDSCAPE, 600, true,
         [](HDC dc) {
             SetBkMode(dc, TRANSPARENT);
             WithFont(dc, Font(83, u"Arial", true, false),
                      [&] { TextOutW(dc, 300, 400, kLine.c_str(), static_cast<int>(kLine.size())); });
         }},
        {"a landscape page turned onto the sheet", DMORIENT_LANDSCAPE, 600, true,
         [](HDC dc) {
             SetBkMode(dc, OPAQUE);
             SetBkColor(dc, RGB(0, 0, 0));
             SetTextColor(dc, RGB(255, 255, 255));
             WithFont(dc, Font(83, u"Courier New"),
                      [&] { TextOutW(dc, 300, 200, kLine.c_str(), static_cast<int>(kLine.size())); });
             // Without this reset the second line would be white on a black box like the first,
             // because both drawings share one context.
             SetBkMode(dc, TRANSPARENT);
             SetTextColor(dc, RGB(0, 0, 0));
             WithFont(dc, Font(100, u"Arial"),
                      [&] { TextOutW(dc, -20, 400, kLine.c_str(), static_cast<int>(kLine.size())); });
         }},
        {"300 dpi", DMORIENT_PORTRAIT, 300, true,
         [](HDC dc) {
             SetBkMode(dc, TRANSPARENT);
             WithFont(dc, Font(42, u"Arial"),
                      [&] { TextOutW(dc, 150, 100, kLine.c_str(), static_cast<int>(kLine.size())); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverDevmode dm = printer_->Devmode(DMPAPER_A4, c.orientation, c.quality);
        int width = 0, height = 0;
        Job job = printtest::ReadJob(printer_->Print(&dm.Public, 1, [&](HDC dc, int) {
            width = GetDeviceCaps(dc, HORZRES);
            height = GetDeviceCaps(dc, VERTRES);
            c.draw(dc);
        }));
        // A failed ASSERT leaves the whole test, so the cases after it don't run; the EXPECT
        // checks below let the loop go on.
        ASSERT_TRUE(job.Read) << job.Error;
        ASSERT_EQ(job.Sheets.size(), 1u);
        const Sheet& sheet = job.Sheets[0];
        // Keeps e, computed below as the row count less 3, at 1 or more.
        ASSERT_GT(sheet.Rows.size(), 3u);
        MemoryPage memory(width, height);
        ASSERT_NE(memory.dc(), nullptr);
        c.draw(memory.dc());

        // Page pixel (x, y) on the sheet: in place, or turned a quarter turn.
        const bool turned = c.orientation == DMORIENT_LANDSCAPE;
        const LONG e = static_cast<LONG>(sheet.Rows.size()) - 3;
        // On a turned page, page x runs up the sheet and page y runs across it. With 103 rows e is
        // 100, so page pixel (0, 5) is read from column 5, row 99.
        auto sheetInk = [&](LONG x, LONG y) { return turned ? sheet.Ink(y, e - 1 - x) : sheet.Ink(x, y); };
        auto near = [](auto ink, LONG x, LONG y) {
            for (LONG dy = -1; dy <= 1; ++dy)
                for (LONG dx = -1; dx <= 1; ++dx)
                    if (ink(x + dx, y + dy)) return true;
            return false;
        };
        auto memoryInk = [&](LONG x, LONG y) { return memory.Ink(x, y); };
        // The drawings stay in the page's top left.
        const LONG right = std::min(width, 4000), bottom = std::min(height, 700);
        size_t equal = 0, total = 0, inkSheet = 0, inkMemory = 0;
        int far = 0;
        for (LONG y = 0; y < bottom; ++y)
            for (LONG x = 0; x < right; ++x) {
                bool a = sheetInk(x, y), b = memory.Ink(x, y);
                ++total;
                equal += a == b;
                inkSheet += a;
                inkMemory += b;
                // The side that lacks ink is searched: memory when the sheet has ink, the sheet
                // otherwise. The counter sits last in the condition, so it rises just for pixels
                // with no match nearby, and the first four are reported in detail.
                if (a != b && !(a ? near(memoryInk, x, y) : near(sheetInk, x, y)) && ++far <= 4)
                    ADD_FAILURE() << "page pixel (" << x << ", " << y << "): " << (a ? "ink" : "paper")
                                  << " on the sheet, none within a pixel in memory";
            }
        EXPECT_EQ(far, 0);
        // Two blank pages would agree perfectly, so a minimum of ink is required.
        EXPECT_GT(inkMemory, 2000u) << "the drawing has ink";
        // An exact case fails on a single differing pixel, even one the neighbour search has
        // accepted.
        if (c.exact)
            EXPECT_EQ(total - equal, 0u);
        else
            EXPECT_GE(static_cast<double>(equal), 0.99 * static_cast<double>(total));
        EXPECT_EQ(sheet.InkCount(), inkSheet) << "no ink outside the drawing";
    }
}

}  // namespace
