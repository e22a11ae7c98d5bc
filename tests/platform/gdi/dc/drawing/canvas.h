// A memory device context over a top-down DIB section that the tests read
// directly: 1 bpp (index 0 black, 1 white) or 32 bpp, cleared to white.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace vnx2::test {

// Gives a test a bitmap to draw on through GDI and then read back from memory. The constructor
// makes the context and the DIB section, selects one into the other and paints it white; ready()
// must hold before a pixel is read. The pixel readers decode through color(), and ink() turns its
// result into a test against white. A second type keeps a font selected on a context for its own
// lifetime.
class Canvas {
public:
    Canvas(int width, int height, int bpp) : width_(width), height_(height), bpp_(bpp) {
        dc_ = CreateCompatibleDC(nullptr);
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colors[2];
        } info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = width;
        // The negative height puts row 0 of the memory at the top of the picture, so color() needs
        // no flip.
        info.header.biHeight = -height;
        info.header.biPlanes = 1;
        info.header.biBitCount = static_cast<WORD>(bpp);
        info.header.biCompression = BI_RGB;
        info.colors[1] = RGBQUAD{255, 255, 255, 0};
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint8_t*>(bits);
        // DIB rows are padded to whole 32-bit words: 34 pixels at 1 bpp give (34 + 31) / 32 = 2
        // words, so 8 bytes a row.
        stride_ = ((width * bpp + 31) / 32) * 4;
        if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
        clear();
    }
    ~Canvas() {
        // The old bitmap goes back first, since a selected bitmap cannot be deleted. The memory
        // behind bits_ belongs to the section and goes with it.
        if (dc_ && old_) SelectObject(dc_, old_);
        if (bitmap_) DeleteObject(bitmap_);
        if (dc_) DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool ready() const { return dc_ && bitmap_ && bits_; }
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }

    void clear() {
        // Setting all bits gives index 1 at 1 bpp and full blue, green and red at 32 bpp, so one
        // fill is white at both depths.
        if (bits_) std::memset(bits_, 0xFF, static_cast<size_t>(stride_) * height_);
    }
    std::vector<uint8_t> snapshot() const {
        return bits_ ? std::vector<uint8_t>(bits_, bits_ + static_cast<size_t>(stride_) * height_)
                     : std::vector<uint8_t>();
    }

    // The colour of a pixel as a COLORREF.
    COLORREF color(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
        const uint8_t* row = bits_ + static_cast<size_t>(stride_) * y;
        // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted right by
        // 7 - 2 = 5.
        if (bpp_ == 1) return (row[x / 8] >> (7 - x % 8)) & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0);
        const uint8_t* p = row + x * 4;
        return RGB(p[2], p[1], p[0]);
    }
    // A point outside the canvas counts as ink, because CLR_INVALID differs from white.
    bool ink(int x, int y) const { return color(x, y) != RGB(255, 255, 255); }

    // Every pixel that is not white.
    std::set<std::pair<int, int>> inked() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (ink(x, y)) out.insert({x, y});
        return out;
    }

    // The bounding box of the ink (right and bottom exclusive); empty when none.
    RECT ink_box() const {
        // Starts inside out so that the first ink pixel sets all four sides. After that right is
        // at least 1, so 0 means no ink.
        RECT r{width_, height_, 0, 0};
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (ink(x, y)) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        if (r.right == 0) r = RECT{0, 0, 0, 0};
        return r;
    }

    // Rows of the picture: one character a pixel from `legend` by colour,
    // '?' for any other colour.
    std::vector<std::string> picture(const RECT& area, const std::vector<std::pair<COLORREF, char>>& legend) const {
        std::vector<std::string> rows;
        for (int y = area.top; y < area.bottom; ++y) {
            std::string row;
            for (int x = area.left; x < area.right; ++x) {
                char c = '?';
                for (const auto& [col, ch] : legend)
                    if (color(x, y) == col) c = ch;
                row.push_back(c);
            }
            rows.push_back(row);
        }
        return rows;
    }

private:
    int width_, height_, bpp_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint8_t* bits_ = nullptr;
    int stride_ = 0;
};

// A font of the platform selected for the life of the object.
class SelectedFont {
public:
    SelectedFont(HDC dc, LONG height, const char16_t* face = u"Arial", LONG escapement = 0, bool underline = false)
        : dc_(dc) {
        LOGFONTW lf{};
        lf.lfHeight = height;
        lf.lfEscapement = escapement;
        lf.lfOrientation = escapement;
        lf.lfWeight = FW_NORMAL;
        lf.lfUnderline = underline ? 1 : 0;
        lf.lfQuality = NONANTIALIASED_QUALITY;
        // Stops one short of LF_FACESIZE; the zeroed structure supplies the terminator.
        for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
        font_ = CreateFontIndirectW(&lf);
        old_ = SelectObject(dc_, font_);
    }
    ~SelectedFont() {
        // The context must still exist here. The font is deselected before it is deleted.
        SelectObject(dc_, old_);
        DeleteObject(font_);
    }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

private:
    HDC dc_;
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

}  // namespace vnx2::test
