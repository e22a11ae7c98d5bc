#include "surface.h"
#include <cstring>

namespace vnx2::raster {

uint32_t Surface::pixel(int32_t x, int32_t y) const {
    const uint8_t* r = row(y);
    switch (bpp) {
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
    case 8: return r[x];
    case 16: return r[2 * x] | (r[2 * x + 1] << 8);
    case 24: return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
    default: return (r[4 * x] | (r[4 * x + 1] << 8) | (r[4 * x + 2] << 16)) & 0xFFFFFF;
    }
}

void Surface::set_pixel(int32_t x, int32_t y, uint32_t v) {
    uint8_t* r = row(y);
    switch (bpp) {
    case 1: {
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        r[x >> 3] = (v & 1) ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit);
        break;
    }
    case 4:
        r[x >> 1] = (x & 1) ? ((r[x >> 1] & 0xF0) | (v & 0x0F)) : ((r[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8: r[x] = static_cast<uint8_t>(v); break;
    case 16: r[2 * x] = static_cast<uint8_t>(v); r[2 * x + 1] = static_cast<uint8_t>(v >> 8); break;
    case 24:
        r[3 * x] = static_cast<uint8_t>(v);
        r[3 * x + 1] = static_cast<uint8_t>(v >> 8);
        r[3 * x + 2] = static_cast<uint8_t>(v >> 16);
        break;
    default:
        r[4 * x] = static_cast<uint8_t>(v);
        r[4 * x + 1] = static_cast<uint8_t>(v >> 8);
        r[4 * x + 2] = static_cast<uint8_t>(v >> 16);
        r[4 * x + 3] = 0;
        break;
    }
}

OwnedSurface::OwnedSurface(int32_t width, int32_t height, int32_t bpp, uint32_t fill) {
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
