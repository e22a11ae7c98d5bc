// Building paths, their bounds and moves, and flattening Béziers into lines.
#include "path.h"

#include <algorithm>
#include <cmath>
#include "geometry_internal.h"

namespace vnx2::raster {

using detail::clamp32;
using detail::floor_div;
using detail::ceil_div;

namespace {

// Chord error allowed for the curve itself; rounding the end points to
// 28.4 adds at most half a unit per axis, which keeps the total within a
// quarter pixel (4 units).
constexpr double kFlatness = 3.0;
// Subdivision depth bound: 2^18 lines a curve at most, whatever its size.
constexpr int kMaxDepth = 18;

struct DPoint {
    double x, y;
};

DPoint mid(DPoint a, DPoint b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// A cubic is within `kFlatness` of its chord when 3/4 of its largest second
// difference is (the bound of the uniform subdivision of degree three).
bool flat_enough(const DPoint p[4]) {
    const double ax = p[0].x - 2 * p[1].x + p[2].x, ay = p[0].y - 2 * p[1].y + p[2].y;
    const double bx = p[1].x - 2 * p[2].x + p[3].x, by = p[1].y - 2 * p[2].y + p[3].y;
    const double m2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
    return 0.75 * 0.75 * m2 <= kFlatness * kFlatness;
}

}  // namespace

namespace detail {

// Appends the lines of a cubic from p0 (not emitted) to p3 (emitted last).
void flatten_bezier(FixPoint p0, FixPoint c1, FixPoint c2, FixPoint p3, std::vector<FixPoint>& out) {
    struct Piece {
        DPoint p[4];
        int depth;
    };
    Piece stack[kMaxDepth + 2];
    int top = 0;
    stack[top++] = {{{double(p0.x), double(p0.y)}, {double(c1.x), double(c1.y)},
                     {double(c2.x), double(c2.y)}, {double(p3.x), double(p3.y)}}, 0};
    while (top > 0) {
        Piece piece = stack[--top];
        if (piece.depth >= kMaxDepth || flat_enough(piece.p)) {
            const FixPoint end = fix(piece.p[3].x, piece.p[3].y);
            if (out.empty() || !(out.back() == end)) out.push_back(end);
            continue;
        }
        // de Casteljau halves; the first half is taken next.
        const DPoint* p = piece.p;
        const DPoint p01 = mid(p[0], p[1]), p12 = mid(p[1], p[2]), p23 = mid(p[2], p[3]);
        const DPoint a = mid(p01, p12), b = mid(p12, p23), m = mid(a, b);
        stack[top++] = {{m, b, p23, p[3]}, piece.depth + 1};
        stack[top++] = {{p[0], p01, a, m}, piece.depth + 1};
    }
    // The exact end point, whatever rounding did.
    if (!out.empty()) out.back() = p3;
}

}  // namespace detail

void Path::move_to(FixPoint p) {
    // A figure of a lone MoveTo followed by another MoveTo is replaced.
    if (!figures_.empty() && figures_.back().count == 1 && !figures_.back().closed) {
        points_.back() = p;
        return;
    }
    figures_.push_back({points_.size(), 1, false});
    points_.push_back(p);
    kinds_.push_back(MoveTo);
}

void Path::line_to(FixPoint p) {
    if (figures_.empty()) {
        move_to(p);
        return;
    }
    if (figures_.back().closed) move_to(points_[figures_.back().first]);
    points_.push_back(p);
    kinds_.push_back(LineTo);
    ++figures_.back().count;
}

void Path::bezier_to(FixPoint c1, FixPoint c2, FixPoint end) {
    if (figures_.empty()) move_to(c1);
    else if (figures_.back().closed) move_to(points_[figures_.back().first]);
    for (FixPoint p : {c1, c2, end}) {
        points_.push_back(p);
        kinds_.push_back(BezierTo);
    }
    figures_.back().count += 3;
}

void Path::close_figure() {
    if (!figures_.empty()) figures_.back().closed = true;
}

void Path::add_closed_figure(const FixPoint* pts, size_t count) {
    if (count > 0) {
        move_to(pts[0]);
        points_.insert(points_.end(), pts + 1, pts + count);
        kinds_.insert(kinds_.end(), count - 1, LineTo);
        figures_.back().count += count - 1;
    }
    close_figure();
}

bool Path::has_curves() const {
    return std::find(kinds_.begin(), kinds_.end(), BezierTo) != kinds_.end();
}

Rect Path::bounds() const {
    if (points_.empty()) return {};
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const FixPoint& p : points_) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // Every pixel a fill or a line through these points may touch.
    return {clamp32(floor_div(x0, kFixOne)), clamp32(floor_div(y0, kFixOne)),
            clamp32(ceil_div(x1, kFixOne) + 1), clamp32(ceil_div(y1, kFixOne) + 1)};
}

Path Path::flattened() const {
    if (!has_curves()) return *this;
    Path out;
    out.points_.reserve(points_.size() * 4);
    out.kinds_.reserve(points_.size() * 4);
    std::vector<FixPoint> lines;
    for (const Figure& f : figures_) {
        out.figures_.push_back({out.points_.size(), 0, f.closed});
        size_t i = f.first;
        const size_t end = f.first + f.count;
        out.points_.push_back(points_[i]);
        out.kinds_.push_back(MoveTo);
        ++i;
        while (i < end) {
            if (kinds_[i] == BezierTo && i + 2 < end) {
                lines.clear();
                detail::flatten_bezier(points_[i - 1], points_[i], points_[i + 1], points_[i + 2], lines);
                for (FixPoint p : lines) {
                    out.points_.push_back(p);
                    out.kinds_.push_back(LineTo);
                }
                i += 3;
            } else {
                out.points_.push_back(points_[i]);
                out.kinds_.push_back(LineTo);
                ++i;
            }
        }
        out.figures_.back().count = out.points_.size() - out.figures_.back().first;
    }
    return out;
}

Path Path::closed() const {
    Path out = *this;
    for (Figure& f : out.figures_) f.closed = true;
    return out;
}

Path Path::offset(FixPoint delta) const {
    Path out = *this;
    for (FixPoint& p : out.points_) p = {clamp32(int64_t{p.x} + delta.x), clamp32(int64_t{p.y} + delta.y)};
    return out;
}

}  // namespace vnx2::raster
