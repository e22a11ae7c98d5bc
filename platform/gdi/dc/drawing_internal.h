// What the drawing, path and text functions share: the mapping helpers they
// need beyond dc_state.h, and one place where a figure is either recorded in
// the open path bracket or drawn.
#pragma once
#include <windows.h>
#include "dc_state.h"

namespace vnx2::gdi::drawing {

// Path calls out of order (no bracket, an open bracket, no path).
constexpr DWORD kErrorCanNotComplete = 1003;
constexpr DWORD kErrorBufferOverflow = 111;

// The context of a handle (null with ERROR_INVALID_HANDLE).
DeviceContext* context_of(HDC hdc);

// Device units a logical unit, along each axis (always positive).
double scale_x(const DeviceContext& dc);
double scale_y(const DeviceContext& dc);
// Device lengths back to logical ones, rounded half away from zero.
LONG logical_length_x(const DeviceContext& dc, double device);
LONG logical_length_y(const DeviceContext& dc, double device);
// True when the mapping flips one axis: arcs then turn the other way on the device.
bool mirrored(const DeviceContext& dc);
// The current position in 28.4 device coordinates.
raster::FixPoint current_fix(const DeviceContext& dc);
// A device point (28.4) back to logical coordinates.
POINT logical_of_fix(const DeviceContext& dc, raster::FixPoint p);

// Appends the figures of `from`. `join`: when the path's last figure is open
// and ends where `from` starts, its first figure continues that figure (the
// calls that draw from the current position).
void append_path(raster::Path& to, const raster::Path& from, bool join);

// How a figure is drawn outside a bracket.
enum class Paint {
    Stroke,          // lines and arcs: the pen only
    FillAndStroke,   // closed shapes: the brush, then the pen
};
// Inside an open path bracket adds the figure to the path; otherwise draws
// it with the selected pen and brush. False with a last error when the
// context cannot draw.
bool output(HDC hdc, DeviceContext& dc, const raster::Path& path, Paint paint, bool join = false);

// The pen with its width in device pixels.
engine::PenDesc device_pen(const DeviceContext& dc);

raster::FillRule fill_rule(const DeviceContext& dc);

// A solid brush of one colour (text backgrounds, underlines, focus frames).
engine::BrushDesc solid_brush(COLORREF color);

// The colours of the user interface elements (COLOR_* indices), until the
// window layer keeps them; false for an unknown index.
bool sys_color(int index, COLORREF* color);

}  // namespace vnx2::gdi::drawing
