// The state of a device context and what drawing asks of it. The dc core
// (objects, contexts, attributes, mapping, clipping, bitmaps) keeps it; the
// drawing, path and text functions read it through these declarations.
#pragma once
#include <memory>
#include <optional>
#include <vector>
#include <windows.h>
#include "device_context.h"
#include "gdi/engine/engine.h"
#include "gdi/fonts/font.h"
#include "gdi/raster/path.h"
#include "gdi/raster/region.h"

namespace vnx2::gdi {

// A path bracket (BeginPath .. EndPath) in device coordinates.
struct PathRecording {
    bool open = false;       // between BeginPath and EndPath
    bool complete = false;   // EndPath done, the path can be stroked or filled
    raster::Path path;
};

struct DeviceContext::State {
    // Selected objects (handles; stock objects by default).
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    HPALETTE palette = nullptr;
    COLORREF dc_brush_color = 0xFFFFFF;
    COLORREF dc_pen_color = 0;

    // Attributes.
    COLORREF text_color = 0;
    COLORREF bk_color = 0xFFFFFF;
    int bk_mode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int poly_fill_mode = ALTERNATE;
    int stretch_mode = BLACKONWHITE;
    UINT text_align = TA_LEFT | TA_TOP | TA_NOUPDATECP;
    int char_extra = 0;
    int justify_extra = 0, justify_count = 0;
    int arc_direction = AD_COUNTERCLOCKWISE;
    int graphics_mode = GM_COMPATIBLE;
    POINT brush_origin{0, 0};
    FLOAT miter_limit = 10.0f;
    POINT current_position{0, 0};   // logical
    RECT bounds{0, 0, 0, 0};
    UINT bounds_flags = 0;

    // Mapping: logical -> device is world, then window/viewport.
    int map_mode = MM_TEXT;
    POINT window_org{0, 0}, viewport_org{0, 0};
    SIZE window_ext{1, 1}, viewport_ext{1, 1};
    XFORM world{1, 0, 0, 1, 0, 0};

    // Clipping, in device coordinates; none = the whole surface.
    std::optional<raster::Region> clip;
    uint32_t clip_unique = 0;

    PathRecording path;
    int save_level = 0;
};

// A field of the context's state copied out, for the Get...Ex functions;
// FALSE with a last error for a bad handle or a missing buffer.
template <class T>
BOOL get_state_field(HDC hdc, T DeviceContext::State::*field, T* out)
{
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc)
        return FALSE;
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = dc->state.get()->*field;
    return TRUE;
}

// The context's effective clip (its clip region and the surface), its
// surface and the drawing state, for one drawing call. False with a last
// error for a bad handle or a context that cannot draw (an information
// context).
struct DrawContext {
    DeviceContext* dc = nullptr;
    engine::Surface* surface = nullptr;
    raster::Region clip;
    engine::DrawState state;
};
bool begin_drawing(HDC hdc, DrawContext& out);

// Logical to device: points in 28.4 device fixed point and whole device
// pixels, and lengths (pen widths, font heights) along each axis.
raster::FixPoint to_device_fix(const DeviceContext& dc, LONG x, LONG y);
raster::Point to_device(const DeviceContext& dc, LONG x, LONG y);
raster::Rect to_device_rect(const DeviceContext& dc, const RECT& logical);   // ordered, exclusive
int32_t length_to_device_x(const DeviceContext& dc, LONG length);
int32_t length_to_device_y(const DeviceContext& dc, LONG length);
POINT to_logical(const DeviceContext& dc, raster::Point device);

// The selected objects as a drawing call sees them.
engine::BrushDesc selected_brush(const DeviceContext& dc);
engine::PenDesc selected_pen(const DeviceContext& dc);
fonts::RealizedFont& selected_font(DeviceContext& dc);

// Combines a device-space region into the context's clip with RGN_*
// (SelectClipPath, ExtSelectClipRgn); the region type or ERROR.
int combine_clip(DeviceContext& dc, const raster::Region& device_region, int mode);

// Objects by handle, for the functions that take one (FillRgn, FillRect).
std::optional<engine::BrushDesc> brush_of(HBRUSH brush);
const raster::Region* region_of(HRGN region);
HRGN create_region(raster::Region region);
bool set_region(HRGN region, raster::Region value);

}  // namespace vnx2::gdi
