// Small surfaces, deterministic noise and a pixel-by-pixel model of the ROP
// engine for the pixel tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "gdi/raster/paint.h"

namespace vnx2::raster::testing {

// Deterministic noise: the same surfaces on every run.
class Noise {
public:
    explicit Noise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<uint32_t>(state_ >> 16);
    }

private:
    uint64_t state_;
};

inline uint32_t value_mask(int bpp) { return bpp >= 24 ? 0xFFFFFFu : ((1u << bpp) - 1u); }

inline OwnedSurface noise_surface(int32_t w, int32_t h, int32_t bpp, uint64_t seed) {
    OwnedSurface s(w, h, bpp);
    Noise n(seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) s.surface().set_pixel(x, y, n.next() & value_mask(bpp));
    return s;
}

inline std::vector<uint32_t> pixels_of(const Surface& s) {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) v.push_back(s.pixel(x, y));
    return v;
}

// Every byte of every row, padding included: catches writes past a run.
inline std::vector<uint8_t> bytes_of(const Surface& s) {
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < s.height; ++y) v.insert(v.end(), s.row(y), s.row(y) + s.stride);
    return v;
}

// The brush's pattern value at a destination pixel, tiled from its origin.
inline uint32_t brush_at(const Brush& b, int32_t x, int32_t y) {
    if (!b.pattern) return b.solid;
    auto mod = [](int64_t a, int64_t m) { return static_cast<int32_t>(((a % m) + m) % m); };
    return b.pattern->pixel(mod(int64_t{x} - b.origin.x, b.pattern->width), mod(int64_t{y} - b.origin.y, b.pattern->height));
}

// A per-pixel model: result = rop(pattern, source, destination) on the
// stored values, inside `area` only.
inline void model_rop(Surface& dst, const Rect& area, const Brush* brush, uint8_t rop3,
                      const std::function<uint32_t(int32_t, int32_t)>& source = {},
                      const std::function<bool(int32_t, int32_t)>& inside = {}) {
    uint32_t mask = value_mask(dst.bpp);
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
            if (x < 0 || y < 0 || x >= dst.width || y >= dst.height) continue;
            if (inside && !inside(x, y)) continue;
            uint32_t p = brush ? brush_at(*brush, x, y) : 0;
            uint32_t s = source ? source(x, y) : 0;
            dst.set_pixel(x, y, apply_rop3(rop3, dst.pixel(x, y), s, p) & mask);
        }
}

}  // namespace vnx2::raster::testing
