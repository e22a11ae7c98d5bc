// Path brackets and what is done with the path they record: stroking,
// filling, flattening, widening, regions, clipping and reading it back.
// The path is kept in device coordinates, as Windows keeps it.
#include <algorithm>
#include <windows.h>
#include "gdi/engine/render.h"
#include "dc_state.h"
#include "drawing_internal.h"

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

namespace {

BOOL cannot_complete() {
    SetLastError(drawing::kErrorCanNotComplete);
    return FALSE;
}

// The finished path of a context, or null with ERROR_CAN_NOT_COMPLETE while
// a bracket is open or when there is none.
PathRecording* finished_path(DeviceContext& dc) {
    PathRecording& rec = dc.state->path;
    // BeginPath sets open, EndPath trades it for complete, and discard clears both, so a path is
    // usable only between EndPath and the call that consumes it.
    if (rec.open || !rec.complete) {
        SetLastError(drawing::kErrorCanNotComplete);
        return nullptr;
    }
    return &rec;
}

// Works from any state. The fresh Path also gives a defined value to one that draw_path has just
// moved from.
void discard(PathRecording& rec) {
    rec.open = false;
    rec.complete = false;
    rec.path = raster::Path();
}

// What a path call needs: the context and its finished path.
struct PathCall {
    DeviceContext* dc = nullptr;
    PathRecording* rec = nullptr;
    explicit PathCall(HDC hdc) {
        dc = dc_from_handle(hdc);
        if (dc) rec = finished_path(*dc);
    }
    // Testing rec covers both failures: it stays null when the handle is bad, and whichever lookup
    // failed has set the last error.
    explicit operator bool() const { return rec != nullptr; }
};

enum class Use { Stroke, Fill, StrokeAndFill };

// Common body of the three drawing calls. It takes the path out of the context first, then decides
// from the pen and brush which halves are really drawn.
BOOL draw_path(HDC hdc, Use use) {
    PathCall call(hdc);
    if (!call) return FALSE;
    // The path is used up whatever the drawing does.
    const raster::Path path = std::move(call.rec->path);
    discard(*call.rec);
    DrawContext ctx;
    if (!begin_drawing(hdc, ctx)) return FALSE;
    // An empty bracket is a success with nothing to draw.
    if (path.empty()) return TRUE;
    const engine::PenDesc pen = drawing::device_pen(*ctx.dc);
    const engine::BrushDesc brush = selected_brush(*ctx.dc);
    // A null pen or brush drops its half: StrokeAndFill with a null pen becomes a plain fill, and
    // with both null nothing is drawn and the result is still TRUE.
    const bool stroke = use != Use::Fill && (pen.style & PS_STYLE_MASK) != PS_NULL;
    const bool fill = use != Use::Stroke && brush.style != engine::BrushDesc::Style::Null;
    const raster::FillRule rule = drawing::fill_rule(*ctx.dc);
    bool ok = true;
    // Every use but a plain Stroke works on closed figures. An open path through three points
    // shows two edges under StrokePath, but three under StrokeAndFillPath, even when a null brush
    // leaves only the stroke.
    if (fill && stroke)
        ok = engine::stroke_and_fill_path(*ctx.surface, path.closed(), rule, pen, brush, ctx.clip, ctx.state);
    else if (fill)
        ok = engine::fill_path(*ctx.surface, path.closed(), rule, ctx.clip, brush, ctx.state);
    else if (stroke)
        ok = engine::stroke_path(*ctx.surface, use == Use::Stroke ? path : path.closed(), pen, ctx.clip,
                                 ctx.state);
    return ok ? TRUE : FALSE;
}

// The region a path encloses under the context's fill mode.
raster::Region path_region(const DeviceContext& dc, const raster::Path& path) {
    // Figures are closed and curves flattened before filling. The region is in device coordinates,
    // like the path.
    return raster::fill_region(path.closed().flattened(), drawing::fill_rule(dc));
}


}  // namespace

extern "C" {

BOOL WINAPI BeginPath(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    // A new bracket drops whatever path was there.
    PathRecording& rec = dc->state->path;
    // Also restarts a bracket that is still open, losing what it had recorded.
    discard(rec);
    rec.open = true;
    return TRUE;
}

BOOL WINAPI EndPath(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    PathRecording& rec = dc->state->path;
    // Without an open bracket this fails and leaves an already finished path usable.
    if (!rec.open) return cannot_complete();
    rec.open = false;
    rec.complete = true;
    return TRUE;
}

BOOL WINAPI AbortPath(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    // Drops an open bracket or a finished path alike, and succeeds when there is neither.
    discard(dc->state->path);
    return TRUE;
}

BOOL WINAPI CloseFigure(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    PathRecording& rec = dc->state->path;
    // Figures can be closed only while recording; a finished path is not altered.
    if (!rec.open) return cannot_complete();
    rec.path.close_figure();
    return TRUE;
}

BOOL WINAPI StrokePath(HDC hdc) { return draw_path(hdc, Use::Stroke); }

BOOL WINAPI FillPath(HDC hdc) { return draw_path(hdc, Use::Fill); }

BOOL WINAPI StrokeAndFillPath(HDC hdc) { return draw_path(hdc, Use::StrokeAndFill); }

BOOL WINAPI FlattenPath(HDC hdc) {
    PathCall call(hdc);
    if (!call) return FALSE;
    // Replaces the path in place and leaves it finished, so it can still be stroked, filled or
    // read back.
    call.rec->path = call.rec->path.flattened();
    return TRUE;
}

BOOL WINAPI WidenPath(HDC hdc) {
    PathCall call(hdc);
    if (!call) return FALSE;
    const engine::PenDesc pen = drawing::device_pen(*call.dc);
    const bool geometric = (pen.style & PS_TYPE_MASK) == PS_GEOMETRIC;
    // A null pen has no outline to widen to, and a non-geometric pen must be wider than 1: width 1
    // fails, width 3 passes. The path survives this failure.
    if ((pen.style & PS_STYLE_MASK) == PS_NULL || (!geometric && pen.width <= 1)) return cannot_complete();
    // Curves are flattened first, and the outline then replaces the path, which stays finished for
    // the next call.
    call.rec->path = raster::widen(call.rec->path.flattened(), engine::render::geometric_pen(pen));
    return TRUE;
}

HRGN WINAPI PathToRegion(HDC hdc) {
    PathCall call(hdc);
    if (!call) return nullptr;
    raster::Region region = path_region(*call.dc, call.rec->path);
    // The path is consumed before the handle is made, so it is gone even if create_region fails.
    discard(*call.rec);
    return create_region(std::move(region));
}

int WINAPI GetPath(HDC hdc, LPPOINT apt, LPBYTE aj, int cpt) {
    PathCall call(hdc);
    if (!call) return -1;
    const raster::Path& path = call.rec->path;
    const size_t n = path.points().size();
    // Tested before the pointers, so a caller may ask for the count with null buffers. Reading
    // does not consume the path.
    if (cpt == 0) return static_cast<int>(n);
    if (cpt < 0 || !apt || !aj) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // All or nothing: a short buffer is left untouched.
    if (static_cast<size_t>(cpt) < n) {
        SetLastError(drawing::kErrorBufferOverflow);
        return -1;
    }
    const auto& pts = path.points();
    const auto& kinds = path.kinds();
    for (size_t i = 0; i < n; ++i) {
        // Points go back through the context's current mapping, which may differ from the one in
        // force when they were recorded.
        apt[i] = drawing::logical_of_fix(*call.dc, pts[i]);
        aj[i] = kinds[i] == raster::Path::MoveTo ? PT_MOVETO
                : kinds[i] == raster::Path::BezierTo ? PT_BEZIERTO
                                                     : PT_LINETO;
    }
    for (const raster::Path::Figure& f : path.figures())
        if (f.closed && f.count > 1) aj[f.first + f.count - 1] |= PT_CLOSEFIGURE;
    return static_cast<int>(n);
}

BOOL WINAPI SelectClipPath(HDC hdc, int mode) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    // The mode is checked before the path is touched, so a bad mode leaves the path available for
    // another try.
    if (mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PathCall call(hdc);
    if (!call) return FALSE;
    const raster::Region region = path_region(*dc, call.rec->path);
    // Used up before combining, so the path is gone whether or not the clip changes.
    discard(*call.rec);
    return combine_clip(*dc, region, mode) != ERROR;
}

}  // extern "C"
