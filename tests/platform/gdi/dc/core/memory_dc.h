// Memory contexts with DIB sections of a given depth, whose pixels the
// tests read straight from the bits.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vnx2::test {

// A top-down DIB section selected into a new memory context; 1 to 8 bpp
// get the palette given (default: black, white, then greys).
class MemoryDc {
public:
    MemoryDc(int width, int height, int bpp, std::vector<RGBQUAD> palette = {})
        : width_(width), height_(height), bpp_(bpp)
    {
        dc_ = CreateCompatibleDC(nullptr);
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
        bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi->bmiHeader.biWidth = width;
        bmi->bmiHeader.biHeight = -height;
        bmi->bmiHeader.biPlanes = 1;
        bmi->bmiHeader.biBitCount = static_cast<WORD>(bpp);
        bmi->bmiHeader.biCompression = BI_RGB;
        if (bpp <= 8) {
            if (palette.empty()) {
                palette.push_back({0, 0, 0, 0});
                palette.push_back({255, 255, 255, 0});
            }
            std::memcpy(bmi->bmiColors, palette.data(), palette.size() * sizeof(RGBQUAD));
            bmi->bmiHeader.biClrUsed = static_cast<DWORD>(palette.size());
        }
        bitmap_ = CreateDIBSection(dc_, bmi, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~MemoryDc()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    int stride() const { return ((width_ * bpp_ + 31) / 32) * 4; }
    uint8_t* row(int y) const { return static_cast<uint8_t*>(bits_) + y * stride(); }

    // The stored value of a pixel: an index up to 8 bpp, 0x00RRGGBB above.
    uint32_t pixel(int x, int y) const
    {
        const uint8_t* r = row(y);
        switch (bpp_) {
        case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
        case 4: return (x & 1) ? (r[x / 2] & 0xF) : (r[x / 2] >> 4);
        case 8: return r[x];
        case 16: return r[2 * x] | (r[2 * x + 1] << 8);
        case 24: return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
        default: return (r[4 * x] | (r[4 * x + 1] << 8) | (r[4 * x + 2] << 16));
        }
    }
    void fill(uint8_t byte) { std::memset(bits_, byte, static_cast<size_t>(stride()) * height_); }

private:
    int width_, height_, bpp_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

}  // namespace vnx2::test
