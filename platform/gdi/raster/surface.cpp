/*
 * Reads and writes packed pixels through the row helpers, and gives the owning surface its storage
 * and copy rules. The pixels live in a byte vector and scan0 is a raw pointer into it, so the
 * constructor, both copies and both moves set scan0 from their own vector. A moved-from object is
 * left with a blank Surface instead of a pointer into storage it has lost.
 */
#include "surface.h"
#include "pixel_rows.h"
#include <cstring>

namespace vnx2::raster {

uint32_t Surface::pixel(int32_t x, int32_t y) const { return rows::get_px(row(y), bpp, x); }

void Surface::set_pixel(int32_t x, int32_t y, uint32_t v) { rows::put_px(row(y), bpp, x, v); }

OwnedSurface::OwnedSurface(int32_t width, int32_t height, int32_t bpp, uint32_t fill) {
    // A negative size becomes 0 before it reaches the stride and the byte count; 10 pixels at 1
    // bpp take 4 bytes.
    surface_.width = width > 0 ? width : 0;
    surface_.height = height > 0 ? height : 0;
    surface_.bpp = bpp;
    surface_.stride = dib_stride(surface_.width, bpp);
    bits_.assign(static_cast<size_t>(surface_.stride) * static_cast<size_t>(surface_.height), 0);
    surface_.scan0 = bits_.data();
    if (fill == 0 || surface_.height == 0) return;
    // One row pixel by pixel, the others copied from it.
    for (int32_t x = 0; x < surface_.width; ++x) surface_.set_pixel(x, 0, fill);
    for (int32_t y = 1; y < surface_.height; ++y)
        std::memcpy(surface_.row(y), surface_.row(0), static_cast<size_t>(surface_.stride));
}

OwnedSurface::OwnedSurface(const OwnedSurface& other) : bits_(other.bits_), surface_(other.surface_) {
    surface_.scan0 = bits_.data();
}

OwnedSurface::OwnedSurface(OwnedSurface&& other) noexcept
    : bits_(std::move(other.bits_)), surface_(std::move(other.surface_)) {
    surface_.scan0 = bits_.data();
    other.surface_ = Surface{};
}

OwnedSurface& OwnedSurface::operator=(const OwnedSurface& other) {
    if (this != &other) {
        bits_ = other.bits_;
        surface_ = other.surface_;
        surface_.scan0 = bits_.data();
    }
    return *this;
}

OwnedSurface& OwnedSurface::operator=(OwnedSurface&& other) noexcept {
    if (this != &other) {
        bits_ = std::move(other.bits_);
        surface_ = std::move(other.surface_);
        surface_.scan0 = bits_.data();
        other.surface_ = Surface{};
    }
    return *this;
}

}  // namespace vnx2::raster
