// Ellipses, rounded rectangles and arcs as Béziers. A GDI box is right and
// bottom exclusive: its figure runs through the pixel centres left..right-1
// and top..bottom-1. Angles are measured counter-clockwise as seen on the
// page (y grows downwards), so a point at angle t is (cx + rx cos t, cy - ry sin t).
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "geometry_internal.h"
#include "path.h"

namespace vnx2::raster {

namespace {

constexpr double kPi = std::numbers::pi;

struct Ellipse {
    double cx = 0, cy = 0, rx = 0, ry = 0;
    double px(double t) const { return cx + rx * std::cos(t); }
    double py(double t) const { return cy - ry * std::sin(t); }
};

bool box_ellipse(Rect box, Ellipse& e) {
    if (box.left > box.right) std::swap(box.left, box.right);
    if (box.top > box.bottom) std::swap(box.top, box.bottom);
    if (box.empty()) return false;
    const double l = 16.0 * box.left, r = 16.0 * (int64_t{box.right} - 1);
    const double t = 16.0 * box.top, b = 16.0 * (int64_t{box.bottom} - 1);
    e = {(l + r) / 2, (t + b) / 2, (r - l) / 2, (b - t) / 2};
    return true;
}

// Béziers from angle t0 through `sweep` (negative: clockwise), at most a
// quarter turn each; the path is at the arc's start already.
void append_arc(Path& path, const Ellipse& e, double t0, double sweep) {
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (kPi / 2) - 1e-9)));
    const double h = sweep / n;
    const double k = 4.0 / 3.0 * std::tan(h / 4);
    for (int i = 0; i < n; ++i) {
        const double a = t0 + h * i, b = t0 + h * (i + 1);
        // Derivative of the point with respect to t: (-rx sin t, -ry cos t).
        const FixPoint c1 = detail::fix(e.px(a) - k * e.rx * std::sin(a), e.py(a) - k * e.ry * std::cos(a));
        const FixPoint c2 = detail::fix(e.px(b) + k * e.rx * std::sin(b), e.py(b) + k * e.ry * std::cos(b));
        path.bezier_to(c1, c2, detail::fix(e.px(b), e.py(b)));
    }
}

// Angle of the ellipse point on the radial from the centre through p.
double radial_angle(const Ellipse& e, Point p) {
    const double dx = 16.0 * p.x - e.cx, dy = e.cy - 16.0 * p.y;
    if (dx == 0 && dy == 0) return 0;
    return std::atan2(dy * e.rx, dx * e.ry);
}

}  // namespace

Path ellipse_path(const Rect& box) {
    Path path;
    Ellipse e;
    if (!box_ellipse(box, e)) return path;
    path.move_to(detail::fix(e.px(0), e.py(0)));
    append_arc(path, e, 0, 2 * kPi);
    path.close_figure();
    return path;
}

Path round_rect_path(const Rect& box, int32_t corner_width, int32_t corner_height) {
    Path path;
    Ellipse whole;
    if (!box_ellipse(box, whole)) return path;
    // A corner is the quarter of an ellipse whose GDI box is corner_width x corner_height.
    const double rx = std::clamp(16.0 * (std::abs(double(corner_width)) - 1) / 2, 0.0, whole.rx);
    const double ry = std::clamp(16.0 * (std::abs(double(corner_height)) - 1) / 2, 0.0, whole.ry);
    const double l = whole.cx - whole.rx, r = whole.cx + whole.rx;
    const double t = whole.cy - whole.ry, b = whole.cy + whole.ry;
    if (rx <= 0 || ry <= 0) {
        path.move_to(detail::fix(r, t));
        path.line_to(detail::fix(l, t));
        path.line_to(detail::fix(l, b));
        path.line_to(detail::fix(r, b));
        path.close_figure();
        return path;
    }
    path.move_to(detail::fix(r, t + ry));
    append_arc(path, {r - rx, t + ry, rx, ry}, 0, kPi / 2);
    path.line_to(detail::fix(l + rx, t));
    append_arc(path, {l + rx, t + ry, rx, ry}, kPi / 2, kPi / 2);
    path.line_to(detail::fix(l, b - ry));
    append_arc(path, {l + rx, b - ry, rx, ry}, kPi, kPi / 2);
    path.line_to(detail::fix(r - rx, b));
    append_arc(path, {r - rx, b - ry, rx, ry}, 3 * kPi / 2, kPi / 2);
    path.close_figure();
    return path;
}

Path arc_path(const Rect& box, Point start, Point end, ArcKind kind, bool clockwise) {
    Path path;
    Ellipse e;
    if (!box_ellipse(box, e)) return path;
    const double t0 = radial_angle(e, start), t1 = radial_angle(e, end);
    // The same radial twice draws the whole ellipse.
    double sweep = std::fmod(t1 - t0, 2 * kPi);
    if (clockwise) {
        if (sweep >= 0) sweep -= 2 * kPi;
        if (sweep > -1e-12) sweep = -2 * kPi;
    } else {
        if (sweep <= 0) sweep += 2 * kPi;
        if (sweep < 1e-12) sweep = 2 * kPi;
    }
    const FixPoint first = detail::fix(e.px(t0), e.py(t0));
    if (kind == ArcKind::Pie) {
        path.move_to(detail::fix(e.cx, e.cy));
        path.line_to(first);
    } else {
        path.move_to(first);
    }
    append_arc(path, e, t0, sweep);
    if (kind != ArcKind::Arc) path.close_figure();
    return path;
}

}  // namespace vnx2::raster
