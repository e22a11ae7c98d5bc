// The graphics engine as the device-context layer sees it: surfaces
// (engine bitmaps and drivers' device surfaces), printer devices with their
// driver, and drawing calls in device coordinates. Each call builds the
// driver-interface objects and goes to the driver's hook when the surface
// hooks it, otherwise to the engine's own rendering, with the fall-backs
// Windows takes when a hook refuses.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include <windows.h>
#include "gdi/fonts/font.h"
#include "gdi/raster/path.h"
#include "gdi/raster/region.h"
#include "gdi/raster/surface.h"

struct _SURFOBJ;

namespace vnx2::gdi::engine {

class Device;

// A surface object: an engine-managed bitmap with pixels, or the device
// surface a driver created (no pixels the engine can reach).
class Surface {
public:
    virtual ~Surface() = default;
    // An engine bitmap; `bits` given: the caller's memory (a DIB section),
    // rows of `stride` bytes (negative: bottom-up), else owned and zeroed.
    static std::shared_ptr<Surface> create_bitmap(int32_t width, int32_t height, int32_t bpp,
                                                  std::vector<uint32_t> palette = {},
                                                  void* bits = nullptr, ptrdiff_t stride = 0);
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual int32_t bpp() const = 0;
    virtual raster::Surface* pixels() = 0;          // null for a device surface
    virtual _SURFOBJ* surfobj() = 0;
    virtual Device* device() = 0;                   // the printer device, or null
    virtual uint64_t unique() const = 0;
};

// What GetDeviceCaps reports, from the driver's GDIINFO or the bitmap.
struct DeviceCaps {
    int technology = 1;              // DT_RASDISPLAY, DT_RASPRINTER
    int horz_size_mm = 0, vert_size_mm = 0;
    int horz_res = 0, vert_res = 0;
    int bits_pixel = 32, planes = 1, num_colors = -1;
    int logpixels_x = 96, logpixels_y = 96;
    int aspect_x = 36, aspect_y = 36, aspect_xy = 51;
    int physical_width = 0, physical_height = 0;
    int physical_offset_x = 0, physical_offset_y = 0;
    int text_caps = 0, raster_caps = 0;
    int curve_caps = 0, line_caps = 0, polygonal_caps = 0, clip_caps = 1;
    int size_palette = 0;
    int driver_version = 0x400;
};

// A drawing object as one drawing call sees it.
struct BrushDesc {
    enum class Style { Null, Solid, Hatch, Pattern } style = Style::Solid;
    COLORREF color = 0;              // solid colour, or the hatch lines
    int hatch = 0;                   // HS_*
    std::shared_ptr<Surface> pattern;  // pattern bitmap of any format
    uint64_t unique = 0;             // the GDI brush it comes from
};

struct PenDesc {
    DWORD style = PS_SOLID;          // PS_* type, style, end cap and join bits
    int32_t width = 0;               // device pixels; 0 or 1 cosmetic
    COLORREF color = 0;
    std::vector<uint32_t> user_style;  // PS_USERSTYLE runs
    float miter_limit = 10.0f;
    BrushDesc brush;                 // geometric pens paint with it
};

// The state of the device context that drawing depends on.
struct DrawState {
    COLORREF text_color = 0;
    COLORREF bk_color = 0xFFFFFF;
    int bk_mode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretch_mode = BLACKONWHITE;
    raster::Point brush_origin;
    uint32_t clip_unique = 0;        // changes whenever the clip region changes
    const std::vector<uint32_t>* palette = nullptr;  // selected palette, if any
};

bool fill_path(Surface& dst, const raster::Path& path, raster::FillRule rule, const raster::Region& clip,
               const BrushDesc& brush, const DrawState& state);
bool stroke_path(Surface& dst, const raster::Path& path, const PenDesc& pen, const raster::Region& clip,
                 const DrawState& state);
bool stroke_and_fill_path(Surface& dst, const raster::Path& path, raster::FillRule rule,
                          const PenDesc& pen, const BrushDesc& brush, const raster::Region& clip,
                          const DrawState& state);
// Paints an area with a brush and the state's ROP2 (FillRgn, PaintRgn).
bool paint_region(Surface& dst, const raster::Region& area, const BrushDesc& brush, const DrawState& state);
// ROP4 transfers (PatBlt, BitBlt, MaskBlt); src null when the ROP needs none.
bool bit_blt(Surface& dst, const raster::Rect& dst_rect, Surface* src, raster::Point src_origin,
             Surface* mask, raster::Point mask_origin, const BrushDesc* brush, uint32_t rop4,
             const raster::Region& clip, const DrawState& state);
// Stretching transfers with the state's stretch mode; a negative extent
// in either rectangle mirrors.
bool stretch_blt(Surface& dst, const raster::Rect& dst_rect, Surface& src, const raster::Rect& src_rect,
                 Surface* mask, raster::Point mask_origin, const BrushDesc* brush, uint32_t rop4,
                 const raster::Region& clip, const DrawState& state);

struct GlyphPosition {
    uint32_t index = 0;              // glyph index of the font
    raster::Point origin;            // device pixels, on the baseline
};
// Glyphs in the text colour; `opaque` filled with the background colour
// first when given (ETO_OPAQUE or an opaque background); `extras` (the
// underline and strike-out) filled in the text colour after the glyphs.
bool text_out(Surface& dst, fonts::RealizedFont& font, std::span<const GlyphPosition> glyphs,
              const raster::Rect& text_bounds, const raster::Rect* opaque, const raster::Region& clip,
              const DrawState& state, std::span<const raster::Rect> extras = {});

// A printer device: the driver library, its enabled driver and one PDEV
// with its surface, in the order Windows calls them.
class Device {
public:
    virtual ~Device() = default;
    // Loads the driver at `driver_path` (a machine path), DrvEnableDriver,
    // DrvEnablePDEV, DrvCompletePDEV, DrvEnableSurface. Null and a last
    // error on failure.
    static std::unique_ptr<Device> open(const std::u16string& driver_path, const DEVMODEW* devmode,
                                        const std::u16string& device_name, HANDLE printer);
    virtual const DeviceCaps& caps() const = 0;
    virtual std::shared_ptr<Surface> surface() = 0;
    virtual bool start_doc(const std::u16string& doc_name, DWORD job_id) = 0;
    virtual bool start_page() = 0;
    virtual bool send_page() = 0;
    virtual bool end_doc(DWORD flags) = 0;   // ED_ABORTDOC for AbortDoc
    virtual ULONG escape(ULONG escape, ULONG in_size, const void* in, ULONG out_size, void* out) = 0;
    // DrvEnablePDEV for the new devmode, DrvResetPDEV(old, new), then the
    // old PDEV disabled; null and a last error when the driver refuses.
    virtual std::unique_ptr<Device> reset(const DEVMODEW* devmode) = 0;
};

}  // namespace vnx2::gdi::engine
