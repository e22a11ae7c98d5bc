// A path in device space: figures of 28.4 fixed-point points joined by lines
// and cubic Béziers, each figure open or closed.
#pragma once
#include <cstdint>
#include <vector>
#include "geometry.h"
#include "region.h"

namespace vnx2::raster {

enum class FillRule { Alternate, Winding };

class Path {
public:
    enum PointKind : uint8_t { MoveTo = 1, LineTo = 2, BezierTo = 3 };
    struct Figure {
        size_t first = 0;    // index of its MoveTo point
        size_t count = 0;    // points, the MoveTo included
        bool closed = false;
    };

    void move_to(FixPoint p);
    void line_to(FixPoint p);
    // Three points: two control points and the end point.
    void bezier_to(FixPoint c1, FixPoint c2, FixPoint end);
    void close_figure();
    // move_to(pts[0]), line_to the others, close_figure(), in one go.
    void add_closed_figure(const FixPoint* pts, size_t count);

    bool empty() const { return points_.empty(); }
    const std::vector<FixPoint>& points() const { return points_; }
    const std::vector<PointKind>& kinds() const { return kinds_; }
    const std::vector<Figure>& figures() const { return figures_; }
    bool has_curves() const;
    // Bounds of the control polygon in whole pixels (exclusive).
    Rect bounds() const;

    // Béziers become lines within a quarter pixel of the curve.
    Path flattened() const;
    // Every figure closed (what a fill needs).
    Path closed() const;
    Path offset(FixPoint delta) const;

private:
    std::vector<FixPoint> points_;
    std::vector<PointKind> kinds_;
    std::vector<Figure> figures_;
};

// Scan conversion: the pixels whose centres lie inside the (flattened,
// implicitly closed) path under the fill rule, with the Windows top-left
// rule for centres exactly on an edge. Spans come top-down, left to right.
std::vector<Span> fill_spans(const Path& path, FillRule rule, const Rect& clip);
Region fill_region(const Path& path, FillRule rule);

// Cosmetic (one-pixel) lines with Windows' rules: the last pixel of each
// line is not drawn, a figure's pixels are drawn once. Styled lines carry
// the style state from line to line; `style` holds run lengths in style
// units of `style_step` pixels along the major axis, first run drawn.
struct CosmeticStyle {
    std::vector<uint32_t> runs;   // empty: solid
    uint32_t style_step = 1;      // pixels per style unit
    uint32_t state = 0;           // in and out: position in style units * style_step + pixels
    bool alternate = false;       // PS_ALTERNATE: every other pixel
};
std::vector<Span> stroke_cosmetic_spans(const Path& path, const Rect& clip, CosmeticStyle* style = nullptr);
// The pixels of one cosmetic line inside `clip`, in drawing order, each with
// its index along the major axis from the line's first pixel (what clip-line
// runs count); returns the pixels of the whole line.
struct LinePixel {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t index = 0;
};
uint64_t cosmetic_line_pixels(FixPoint a, FixPoint b, const Rect& clip, std::vector<LinePixel>& out);

// Geometric (wide) pens: the outline of the stroke as a path to fill with
// the winding rule.
enum class LineCap { Round, Square, Flat };
enum class LineJoin { Round, Bevel, Miter };
struct GeometricPen {
    int32_t width = 1;            // device pixels
    LineCap cap = LineCap::Round;
    LineJoin join = LineJoin::Round;
    float miter_limit = 10.0f;
    std::vector<uint32_t> dashes; // device pixels, on/off, empty: solid
};
Path widen(const Path& path, const GeometricPen& pen);

// Closed figures GDI draws, in device space, bounding box right/bottom
// exclusive as GDI takes them; arcs run counter-clockwise from the start
// radial to the end radial unless clockwise is set.
Path ellipse_path(const Rect& box);
Path round_rect_path(const Rect& box, int32_t corner_width, int32_t corner_height);
enum class ArcKind { Arc, Chord, Pie };
Path arc_path(const Rect& box, Point start, Point end, ArcKind kind, bool clockwise);

}  // namespace vnx2::raster
