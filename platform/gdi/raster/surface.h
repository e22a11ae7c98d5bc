// A pixel surface the rasteriser draws on: 1, 4, 8, 16, 24 or 32 bits a
// pixel, rows from scan0 at a signed stride (negative for bottom-up DIBs).
// Pixel values are stored values: palette indices up to 8 bpp, 5-5-5 at
// 16 bpp, 0x00RRGGBB (bytes B, G, R) at 24 and 32 bpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include "geometry.h"

namespace vnx2::raster {

struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 1;
    uint8_t* scan0 = nullptr;
    ptrdiff_t stride = 0;
    // Colours of the indices for 1 to 8 bpp, each 0x00RRGGBB.
    std::vector<uint32_t> palette;

    uint8_t* row(int32_t y) const { return scan0 + y * stride; }
    Rect rect() const { return {0, 0, width, height}; }
    uint32_t pixel(int32_t x, int32_t y) const;
    void set_pixel(int32_t x, int32_t y, uint32_t value);
};

// Bytes of one row: DIB rows are padded to 32 bits.
inline ptrdiff_t dib_stride(int32_t width, int32_t bpp) {
    return ((static_cast<int64_t>(width) * bpp + 31) / 32) * 4;
}

// A surface that owns its pixels (top-down, DIB-padded rows).
class OwnedSurface {
public:
    OwnedSurface(int32_t width, int32_t height, int32_t bpp, uint32_t fill = 0);
    // Copies get their own pixels; the surface always points at this object's.
    OwnedSurface(const OwnedSurface& other);
    OwnedSurface(OwnedSurface&& other) noexcept;
    OwnedSurface& operator=(const OwnedSurface& other);
    OwnedSurface& operator=(OwnedSurface&& other) noexcept;
    Surface& surface() { return surface_; }
    const Surface& surface() const { return surface_; }

private:
    std::vector<uint8_t> bits_;
    Surface surface_;
};

}  // namespace vnx2::raster
