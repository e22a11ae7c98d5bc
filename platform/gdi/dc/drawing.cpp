// Lines, curves and closed figures: each call builds a device path from the
// logical points and records it in the open path bracket or draws it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <windows.h>
#include "dc_state.h"
#include "drawing_internal.h"

namespace vnx2::gdi::drawing {

using raster::FixPoint;
using raster::Path;

// Turns GDI calls for lines, curves and shapes into paths in device space, with 16 units to a
// pixel. Each call resolves its context, checks its arguments, maps its logical points and hands
// the path to output, which appends it to an open path bracket or paints it with the selected pen
// and brush. The calls that continue from the current position start their path there and move the
// position only once output has succeeded. Shapes given by a box go through box_of first.
// Position, arc direction, fill mode and the recorded path are all kept in the context's state.
DeviceContext* context_of(HDC hdc) { return dc_from_handle(hdc); }

// Maps a length of 65536 units, so that the fraction of the scale survives in the integer result:
// a scale of 1.5 gives 98304 / 65536. The sign is dropped, as a mirrored axis has the same scale.
double scale_x(const DeviceContext& dc) {
    return std::abs(static_cast<double>(length_to_device_x(dc, 1 << 16))) / 65536.0;
}

double scale_y(const DeviceContext& dc) {
    return std::abs(static_cast<double>(length_to_device_y(dc, 1 << 16))) / 65536.0;
}

namespace {

// Clamps before rounding, because the result has to fit a 32-bit LONG. Halves round away from
// zero, so 2.5 becomes 3.
LONG round_length(double v) {
    v = std::clamp(v, -2147483647.0, 2147483647.0);
    return static_cast<LONG>(std::lround(v));
}

}  // namespace

// The way back from device to logical length: at a scale of 1.5, 12 pixels are 8 units. A scale of
// zero returns the device length unchanged, which avoids dividing by it.
LONG logical_length_x(const DeviceContext& dc, double device) {
    const double s = scale_x(dc);
    return round_length(s > 0 ? device / s : device);
}

LONG logical_length_y(const DeviceContext& dc, double device) {
    const double s = scale_y(dc);
    return round_length(s > 0 ? device / s : device);
}

// Compares the mapped x and y axes through the sign of their cross product. The identity gives a
// positive value and flipping one axis a negative one, while flipping both is just a half turn and
// stays positive. The axes are 1024 units long so that small scales do not round away to nothing.
bool mirrored(const DeviceContext& dc) {
    const FixPoint o = to_device_fix(dc, 0, 0);
    const FixPoint a = to_device_fix(dc, 1 << 10, 0);
    const FixPoint b = to_device_fix(dc, 0, 1 << 10);
    const int64_t cross = int64_t(a.x - o.x) * (b.y - o.y) - int64_t(a.y - o.y) * (b.x - o.x);
    return cross < 0;
}

// The position is stored in logical units and mapped at each use, so a change of the transform
// moves it on the device.
raster::FixPoint current_fix(const DeviceContext& dc) {
    return to_device_fix(dc, dc.state->current_position.x, dc.state->current_position.y);
}

POINT logical_of_fix(const DeviceContext& dc, raster::FixPoint p) {
    // Half a pixel rounds away from zero, as the device grid does.
    auto whole = [](int32_t v) {
        // In sixteenths of a pixel, 8 becomes 1 and -8 becomes -1, while 7 becomes 0. The negative
        // branch is separate because adding 8 to a negative value would round its halves towards
        // zero.
        return static_cast<int32_t>(v >= 0 ? (v + 8) / 16 : -((-v + 8) / 16));
    };
    return to_logical(dc, raster::Point{whole(p.x), whole(p.y)});
}

// Copies figure by figure. With `join`, the first figure may continue the last one of `to`, which
// makes successive LineTo calls in a bracket one connected figure instead of many short ones.
void append_path(Path& to, const Path& from, bool join) {
    const auto& pts = from.points();
    const auto& kinds = from.kinds();
    bool first = true;
    for (const Path::Figure& f : from.figures()) {
        size_t i = f.first;
        const size_t end = f.first + f.count;
        // Joining needs an open last figure that ends exactly on the new starting point.
        // Otherwise, and for every later figure, a move starts a new one.
        const bool joins = first && join && !to.empty() && !to.figures().back().closed &&
                           to.points().back() == pts[i];
        first = false;
        if (!joins) to.move_to(pts[i]);
        ++i;
        while (i < end) {
            // A curve takes three points in a row, two controls and the end, so the index advances
            // by three.
            if (kinds[i] == Path::BezierTo && i + 2 < end) {
                to.bezier_to(pts[i], pts[i + 1], pts[i + 2]);
                i += 3;
            } else {
                to.line_to(pts[i]);
                ++i;
            }
        }
        if (f.closed) to.close_figure();
    }
}

engine::PenDesc device_pen(const DeviceContext& dc) { return selected_pen(dc); }

// Any mode other than WINDING counts as alternate.
raster::FillRule fill_rule(const DeviceContext& dc) {
    return dc.state->poly_fill_mode == WINDING ? raster::FillRule::Winding : raster::FillRule::Alternate;
}

engine::BrushDesc solid_brush(COLORREF color) {
    engine::BrushDesc b;
    b.style = engine::BrushDesc::Style::Solid;
    b.color = color;
    return b;
}

// `join` matters only while recording. The return value becomes the result of the GDI call, so
// having nothing to paint is a success.
bool output(HDC hdc, DeviceContext& dc, const Path& path, Paint paint, bool join) {
    PathRecording& rec = dc.state->path;
    // Inside a bracket nothing is drawn, and neither the pen nor the brush is looked at.
    if (rec.open) {
        append_path(rec.path, path, join);
        return true;
    }
    DrawContext ctx;
    // Comes before the test for an empty path, so a context that cannot be drawn on reports
    // failure even when the shape is empty.
    if (!begin_drawing(hdc, ctx)) return false;
    if (path.empty()) return true;
    const engine::PenDesc pen = device_pen(*ctx.dc);
    const bool stroke = (pen.style & PS_STYLE_MASK) != PS_NULL;
    if (paint == Paint::Stroke) {
        // A null pen draws nothing and still succeeds.
        return !stroke || engine::stroke_path(*ctx.surface, path, pen, ctx.clip, ctx.state);
    }
    const engine::BrushDesc brush = selected_brush(*ctx.dc);
    const bool fill = brush.style != engine::BrushDesc::Style::Null;
    const raster::FillRule rule = fill_rule(*ctx.dc);
    // Fill and outline go to the engine in one call when both are wanted; the cases below handle a
    // null pen or a null brush.
    if (fill && stroke)
        return engine::stroke_and_fill_path(*ctx.surface, path.closed(), rule, pen, brush, ctx.clip, ctx.state);
    if (fill) return engine::fill_path(*ctx.surface, path.closed(), rule, ctx.clip, brush, ctx.state);
    if (stroke) return engine::stroke_path(*ctx.surface, path.closed(), pen, ctx.clip, ctx.state);
    return true;
}

}  // namespace vnx2::gdi::drawing

using namespace vnx2::gdi;
namespace raster = vnx2::raster;
using drawing::Paint;
using raster::FixPoint;
using raster::Path;

namespace {

bool bad_parameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

FixPoint fix_of(const DeviceContext& dc, const POINT& p) { return to_device_fix(dc, p.x, p.y); }

void set_current(DeviceContext& dc, LONG x, LONG y) { dc.state->current_position = POINT{x, y}; }

// Lines from the current position through the points (LineTo, PolylineTo).
Path lines_from_current(const DeviceContext& dc, const POINT* pts, size_t count) {
    Path path;
    // The path opens at the current position, so a single point is enough to make a line.
    path.move_to(drawing::current_fix(dc));
    for (size_t i = 0; i < count; ++i) path.line_to(fix_of(dc, pts[i]));
    return path;
}

// Every figure needs at least two points; the total must not run past what
// a path can reasonably hold.
constexpr size_t kMaxPoints = size_t(1) << 26;

// A rectangle in device pixels, or the transformed corners when a world
// transform turns it.
struct Box {
    raster::Rect rect;
    bool turned = false;
    // In logical order: left top, right top, right bottom, left bottom.
    FixPoint corners[4];
};

// Fills in both forms of the box, the pixel rectangle and the four mapped corners, and lets
// `turned` say whether the sides still run along the device axes.
Box box_of(const DeviceContext& dc, int left, int top, int right, int bottom) {
    Box box;
    const FixPoint a = to_device_fix(dc, left, top), b = to_device_fix(dc, right, top);
    const FixPoint c = to_device_fix(dc, right, bottom), d = to_device_fix(dc, left, bottom);
    // There are two ways to stay upright: the top edge is horizontal and the left one vertical, or
    // the reverse after a quarter turn. A box 10 by 5 turned by 90 degrees has its top edge at
    // constant x, so it is not counted as turned.
    box.turned = !((a.y == b.y && a.x == d.x) || (a.x == b.x && a.y == d.y));
    box.corners[0] = a;
    box.corners[1] = b;
    box.corners[2] = c;
    box.corners[3] = d;
    RECT r{left, top, right, bottom};
    box.rect = to_device_rect(dc, r);
    return box;
}

// Gives the direction in device space. Mirroring reverses how a turn looks there, so it inverts
// the selected arc direction; the two cancel when the direction is counterclockwise and the
// mapping is mirrored.
bool clockwise(const DeviceContext& dc) {
    return (dc.state->arc_direction == AD_CLOCKWISE) != drawing::mirrored(dc);
}

// A width of 0 counts as one pixel.
int32_t pen_width(const DeviceContext& dc) { return std::max<int32_t>(drawing::device_pen(dc).width, 1); }

// Pens of one pixel are left out, as they need no inset.
bool inside_frame(const DeviceContext& dc) {
    const engine::PenDesc pen = drawing::device_pen(dc);
    return (pen.style & PS_STYLE_MASK) == PS_INSIDEFRAME && pen.width > 1;
}

// Shrinks a box so that a wide PS_INSIDEFRAME pen stays inside it.
raster::Rect frame_box(const DeviceContext& dc, raster::Rect r) {
    if (!inside_frame(dc)) return r;
    const int32_t w = pen_width(dc);
    // The inset is half the pen, but no more than half the box, so the edges cannot cross. A pen
    // of 5 moves each side in by 2; in a box 3 pixels wide it is 1, which leaves a width of 1.
    const int32_t inset_x = std::min(w / 2, r.width() / 2), inset_y = std::min(w / 2, r.height() / 2);
    return {r.left + inset_x, r.top + inset_y, r.right - inset_x, r.bottom - inset_y};
}

// The outline of Rectangle: through the centres of the edge pixels, so that
// the frame lies on the inside pixels and the fill (with a null pen) leaves
// out the right and bottom rows, as Windows draws it.
Path rectangle_path(const DeviceContext& dc, const Box& box) {
    Path path;
    if (box.turned) {
        const bool cw = clockwise(dc);
        path.move_to(box.corners[0]);
        // Both directions start at the first corner and visit 1, 2, 3 or 3, 2, 1.
        for (int n = 1; n < 4; ++n) path.line_to(box.corners[cw ? n : 4 - n]);
        path.close_figure();
        return path;
    }
    const raster::Rect& r = box.rect;
    if (r.empty()) return path;
    // Whole multiples of 16 are pixel centres, and the right and bottom edges are exclusive. A box
    // from 10 to 20 runs from 160 to 304, the centre of pixel 19.
    int32_t x0 = r.left * 16, x1 = (r.right - 1) * 16, y0 = r.top * 16, y1 = (r.bottom - 1) * 16;
    if (inside_frame(dc)) {
        // Half the pen width in sixteenths: width * 16 / 2.
        const int32_t half = pen_width(dc) * 8;
        // The outer edge of a pixel lies 8 units before its centre. With left 10 and a pen of 4,
        // x0 is 160 - 8 + 32 = 184, and the stroke reaches back to 152, just the outer edge of
        // pixel 10.
        x0 = r.left * 16 - 8 + half;
        x1 = r.right * 16 - 8 - half;
        y0 = r.top * 16 - 8 + half;
        y1 = r.bottom * 16 - 8 - half;
        // A pen wider than the box would make the sides cross, so they meet in the middle. For a
        // box from 10 to 12 and a pen of 4, 184 and 152 both become 168.
        if (x0 > x1) x0 = x1 = (x0 + x1) / 2;
        if (y0 > y1) y0 = y1 = (y0 + y1) / 2;
    }
    if (clockwise(dc)) {
        path.move_to({x0, y0});
        path.line_to({x1, y0});
        path.line_to({x1, y1});
        path.line_to({x0, y1});
    } else {
        // The counterclockwise outline starts at the right top corner, the clockwise one at the
        // left top.
        path.move_to({x1, y0});
        path.line_to({x0, y0});
        path.line_to({x0, y1});
        path.line_to({x1, y1});
    }
    path.close_figure();
    return path;
}

raster::Point device_point(const DeviceContext& dc, int x, int y) { return to_device(dc, x, y); }

// Arc, Chord, Pie and ArcTo share the box and radials.
Path arc_figure(const DeviceContext& dc, int left, int top, int right, int bottom, int xs, int ys, int xe,
                int ye, raster::ArcKind kind) {
    const Box box = box_of(dc, left, top, right, bottom);
    // Pie and Chord are moved inwards for a wide PS_INSIDEFRAME pen, while an open arc runs along
    // the box itself.
    const raster::Rect r = kind == raster::ArcKind::Arc ? box.rect : frame_box(dc, box.rect);
    // An empty box gives an empty path, which output takes as nothing to draw and ArcTo tests for.
    if (r.empty()) return {};
    return raster::arc_path(r, device_point(dc, xs, ys), device_point(dc, xe, ye), kind, clockwise(dc));
}

}  // namespace

extern "C" {

// The old position is stored before the new one replaces it, and lppt may be null.
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    if (lppt) *lppt = dc->state->current_position;
    set_current(*dc, x, y);
    // In a bracket a move ends the figure; a lone move is replaced by the next.
    if (dc->state->path.open) dc->state->path.path.move_to(to_device_fix(*dc, x, y));
    return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    const POINT p{x, y};
    // Joining lets this line continue the figure that the previous call left open in a bracket.
    const bool ok = drawing::output(hdc, *dc, lines_from_current(*dc, &p, 1), Paint::Stroke, true);
    if (ok) set_current(*dc, x, y);
    return ok;
}

// Neither reads nor moves the current position, unlike PolylineTo.
BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    if (!apt || cpt < 2 || size_t(cpt) > kMaxPoints) return bad_parameter();
    Path path;
    path.move_to(fix_of(*dc, apt[0]));
    for (int i = 1; i < cpt; ++i) path.line_to(fix_of(*dc, apt[i]));
    return drawing::output(hdc, *dc, path, Paint::Stroke);
}

BOOL WINAPI PolylineTo(HDC hdc, const POINT* apt, DWORD cpt) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    // No points is a success that changes nothing, and apt may then be null.
    if (cpt == 0) return TRUE;
    if (!apt || cpt > kMaxPoints) return bad_parameter();
    const bool ok = drawing::output(hdc, *dc, lines_from_current(*dc, apt, cpt), Paint::Stroke, true);
    // The last point as the caller gave it, in logical units, so no rounding from the device gets
    // into the position.
    if (ok) set_current(*dc, apt[cpt - 1].x, apt[cpt - 1].y);
    return ok;
}

BOOL WINAPI PolyPolyline(HDC hdc, const POINT* apt, const DWORD* asz, DWORD csz) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    if (!apt || !asz || csz == 0 || csz > kMaxPoints) return bad_parameter();
    size_t total = 0;
    // All counts are checked before the first point is read. The sum is tested after each
    // addition, so the loop stops as soon as it passes the limit.
    for (DWORD i = 0; i < csz; ++i) {
        if (asz[i] < 2) return bad_parameter();
        total += asz[i];
        if (total > kMaxPoints) return bad_parameter();
    }
    Path path;
    const POINT* p = apt;
    for (DWORD i = 0; i < csz; ++i) {
        path.move_to(fix_of(*dc, p[0]));
        for (DWORD k = 1; k < asz[i]; ++k) path.line_to(fix_of(*dc, p[k]));
        p += asz[i];
    }
    return drawing::output(hdc, *dc, path, Paint::Stroke);
}

BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    // One starting point and three for each curve, so 4, 7 and 10 are valid counts and 5 or 6 are
    // not.
    if (!apt || cpt < 4 || (cpt - 1) % 3 != 0 || cpt > kMaxPoints) return bad_parameter();
    Path path;
    path.move_to(fix_of(*dc, apt[0]));
    for (DWORD i = 1; i + 2 < cpt; i += 3)
        path.bezier_to(fix_of(*dc, apt[i]), fix_of(*dc, apt[i + 1]), fix_of(*dc, apt[i + 2]));
    return drawing::output(hdc, *dc, path, Paint::Stroke);
}

BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* apt, DWORD cpt) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    if (cpt == 0) return TRUE;
    // The current position serves as the starting point here, so the count must be a plain
    // multiple of three.
    if (!apt || cpt % 3 != 0 || cpt > kMaxPoints) return bad_parameter();
    Path path;
    path.move_to(drawing::current_fix(*dc));
    for (DWORD i = 0; i + 2 < cpt; i += 3)
        path.bezier_to(fix_of(*dc, apt[i]), fix_of(*dc, apt[i + 1]), fix_of(*dc, apt[i + 2]));
    const bool ok = drawing::output(hdc, *dc, path, Paint::Stroke, true);
    if (ok) set_current(*dc, apt[cpt - 1].x, apt[cpt - 1].y);
    return ok;
}

// Two points are enough. The edge from the last point back to the first comes from closing the
// figure, so the caller need not repeat the first point.
BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    if (!apt || cpt < 2 || size_t(cpt) > kMaxPoints) return bad_parameter();
    Path path;
    path.move_to(fix_of(*dc, apt[0]));
    for (int i = 1; i < cpt; ++i) path.line_to(fix_of(*dc, apt[i]));
    path.close_figure();
    return drawing::output(hdc, *dc, path, Paint::FillAndStroke);
}

BOOL WINAPI PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    if (!apt || !asz || csz <= 0 || size_t(csz) > kMaxPoints) return bad_parameter();
    size_t total = 0;
    for (int i = 0; i < csz; ++i) {
        // The counts are signed here, and this test refuses negative ones before they are
        // converted to size_t.
        if (asz[i] < 2) return bad_parameter();
        total += size_t(asz[i]);
        if (total > kMaxPoints) return bad_parameter();
    }
    Path path;
    const POINT* p = apt;
    for (int i = 0; i < csz; ++i) {
        path.move_to(fix_of(*dc, p[0]));
        for (int k = 1; k < asz[i]; ++k) path.line_to(fix_of(*dc, p[k]));
        // Each polygon is closed by itself, but all stay in one path, so the fill rule works
        // across them: in alternate mode a polygon inside another leaves a hole.
        path.close_figure();
        p += asz[i];
    }
    return drawing::output(hdc, *dc, path, Paint::FillAndStroke);
}

// The inset for a PS_INSIDEFRAME pen is made within rectangle_path in sixteenths of a pixel, so
// frame_box is not applied as it is for the rounded shapes.
BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    const Box box = box_of(*dc, left, top, right, bottom);
    return drawing::output(hdc, *dc, rectangle_path(*dc, box), Paint::FillAndStroke);
}

BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    const Box box = box_of(*dc, left, top, right, bottom);
    const raster::Rect r = frame_box(*dc, box.rect);
    Path path;
    // The corner sizes are lengths and go in as absolute values, since a mirrored mapping can make
    // them negative.
    if (!r.empty())
        path = raster::round_rect_path(r, std::abs(length_to_device_x(*dc, width)),
                                       std::abs(length_to_device_y(*dc, height)));
    return drawing::output(hdc, *dc, path, Paint::FillAndStroke);
}

BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    const Box box = box_of(*dc, left, top, right, bottom);
    const raster::Rect r = frame_box(*dc, box.rect);
    Path path;
    // With an empty box the path stays empty, and the call succeeds without painting if the
    // context can be drawn on.
    if (!r.empty()) path = raster::ellipse_path(r);
    return drawing::output(hdc, *dc, path, Paint::FillAndStroke);
}

BOOL WINAPI Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    return drawing::output(hdc, *dc, arc_figure(*dc, x1, y1, x2, y2, x3, y3, x4, y4, raster::ArcKind::Arc),
                           Paint::Stroke);
}

BOOL WINAPI ArcTo(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    const Path arc = arc_figure(*dc, left, top, right, bottom, xr1, yr1, xr2, yr2, raster::ArcKind::Arc);
    // Nothing to draw: the call succeeds and the current position stays where it was.
    if (arc.empty()) return TRUE;
    // A line from the current position to the arc's start, then the arc.
    Path joined;
    joined.move_to(drawing::current_fix(*dc));
    joined.line_to(arc.points().front());
    // The line just added ends on the arc's first point, so append_path leaves out the arc's own
    // move and line and arc form a single figure.
    drawing::append_path(joined, arc, true);
    const bool ok = drawing::output(hdc, *dc, joined, Paint::Stroke, true);
    // The end of the arc is known in device units only, so it is rounded to a whole pixel and
    // mapped back. The stored position can therefore differ slightly from the true end.
    if (ok) dc->state->current_position = drawing::logical_of_fix(*dc, arc.points().back());
    return ok;
}

// The radials pick the two ends of the arc, and the figure is filled with the brush as well as
// outlined. The current position is not involved.
BOOL WINAPI Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    return drawing::output(hdc, *dc,
                           arc_figure(*dc, left, top, right, bottom, xr1, yr1, xr2, yr2, raster::ArcKind::Pie),
                           Paint::FillAndStroke);
}

BOOL WINAPI Chord(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    DeviceContext* dc = drawing::context_of(hdc);
    if (!dc) return FALSE;
    return drawing::output(hdc, *dc, arc_figure(*dc, x1, y1, x2, y2, x3, y3, x4, y4, raster::ArcKind::Chord),
                           Paint::FillAndStroke);
}

}  // extern "C"
