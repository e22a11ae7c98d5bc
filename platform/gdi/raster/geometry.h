// Plain geometry shared by the rasteriser: integer points and rectangles
// (right and bottom exclusive) and 28.4 fixed-point points.
#pragma once
#include <cstdint>
#include <algorithm>

namespace vnx2::raster {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// 28.4 fixed point: 16 units a pixel; a pixel's centre is at its integer
// coordinate (pixel (x, y) covers [x - 0.5, x + 0.5)).
struct FixPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const FixPoint&, const FixPoint&) = default;
};
constexpr int32_t kFixOne = 16;
constexpr FixPoint to_fix(Point p) { return {p.x * kFixOne, p.y * kFixOne}; }

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

// One row run of pixels [x0, x1) on row y.
struct Span {
    int32_t y = 0;
    int32_t x0 = 0;
    int32_t x1 = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

}  // namespace vnx2::raster
