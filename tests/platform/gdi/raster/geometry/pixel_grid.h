// Test helpers: pixel sets drawn as text pictures, and a seeded generator.
#pragma once
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gdi/raster/geometry.h"
#include "gdi/raster/path.h"

namespace vnx2::raster::testing {

// How many times each pixel is painted.
using Coverage = std::map<std::pair<int32_t, int32_t>, int>;  // (y, x)

inline Coverage coverage_of(const std::vector<Span>& spans) {
    Coverage c;
    for (const Span& s : spans)
        for (int32_t x = s.x0; x < s.x1; ++x) ++c[{s.y, x}];
    return c;
}

// Rows of the area: '#' painted once, '.' not, '2'.. painted more often.
inline std::vector<std::string> picture(const std::vector<Span>& spans, const Rect& area) {
    const Coverage c = coverage_of(spans);
    std::vector<std::string> rows;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        std::string row;
        for (int32_t x = area.left; x < area.right; ++x) {
            auto it = c.find({y, x});
            row += it == c.end() ? '.' : it->second == 1 ? '#' : char('0' + std::min(it->second, 9));
        }
        rows.push_back(row);
    }
    return rows;
}

inline FixPoint px(double x, double y) {
    return {static_cast<int32_t>(x * 16), static_cast<int32_t>(y * 16)};
}

// A polygon or polyline of pixel coordinates.
inline Path polygon(std::initializer_list<std::pair<double, double>> pts, bool close = true) {
    Path p;
    bool first = true;
    for (auto [x, y] : pts) {
        if (first) p.move_to(px(x, y));
        else p.line_to(px(x, y));
        first = false;
    }
    if (close) p.close_figure();
    return p;
}

inline Path polygon_fix(const std::vector<FixPoint>& pts, bool close = true) {
    Path p;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (i == 0) p.move_to(pts[i]);
        else p.line_to(pts[i]);
    }
    if (close) p.close_figure();
    return p;
}

// Inside test straight from the rule: an edge counts when the centre's row
// line crosses it in [top, bottom) and the crossing is at or left of the centre.
inline bool centre_inside(const std::vector<std::vector<FixPoint>>& figures, FillRule rule, int32_t x, int32_t y) {
    const __int128 X = int64_t{x} * 16, Y = int64_t{y} * 16;
    int winding = 0, crossings = 0;
    for (const auto& f : figures) {
        for (size_t i = 0; i < f.size(); ++i) {
            FixPoint a = f[i], b = f[(i + 1) % f.size()];
            if (a.y == b.y) continue;
            int dir = 1;
            if (a.y > b.y) {
                std::swap(a, b);
                dir = -1;
            }
            if (Y < a.y || Y >= b.y) continue;
            const __int128 dy = int64_t{b.y} - a.y, dx = int64_t{b.x} - a.x;
            if (__int128(a.x) * dy + (Y - a.y) * dx <= X * dy) {
                winding += dir;
                ++crossings;
            }
        }
    }
    return rule == FillRule::Winding ? winding != 0 : (crossings % 2) == 1;
}

}  // namespace vnx2::raster::testing
