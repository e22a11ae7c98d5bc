// The engine's own rendering on pixel surfaces, shared by the drawing calls
// on engine bitmaps and by the Eng fall-backs drivers call.
#pragma once
#include <cstdint>
#include <span>
#include <vector>
#include "brushes.h"
#include "gdi/engine/engine.h"
#include "gdi/raster/paint.h"
#include "gdi/raster/path.h"

namespace vnx2::gdi::engine::render {

// ROP4 in the 16-bit form (background byte high, foreground low); the
// 32-bit ROP3 codes and MAKEROP4 values are accepted too.
uint32_t normalize_rop4(uint32_t rop4);
uint8_t fore_rop3(uint32_t rop4);
uint8_t back_rop3(uint32_t rop4);

// Spans cut to a region.
std::vector<raster::Span> clip_spans(std::span<const raster::Span> spans, const raster::Region& clip);

// Cosmetic style runs of a pen in style units (empty: solid): a unit is
// three pixels on a 96-dpi bitmap and the device's style step on a printer;
// user styles count pixels on bitmaps.
std::vector<uint32_t> cosmetic_runs(const PenDesc& pen);
bool is_cosmetic(const PenDesc& pen);
raster::GeometricPen geometric_pen(const PenDesc& pen);

bool fill_path(raster::Surface& dst, const raster::Path& path, raster::FillRule rule, const raster::Region& clip,
               const RealizedBrush& brush, uint8_t rop3);
// One-pixel lines; `gap` given: the style's gaps in that brush (an opaque
// background).
bool stroke_cosmetic(raster::Surface& dst, const raster::Path& path, const raster::Region& clip,
                     const RealizedBrush& pen, raster::CosmeticStyle* style, const RealizedBrush* gap,
                     uint8_t rop3);

// The colours a blit takes for mono sources and mono destinations.
struct BlitSetup {
    COLORREF text_color = 0;
    COLORREF bk_color = 0xFFFFFF;
};
bool bit_blt(raster::Surface& dst, const raster::Rect& dst_rect, const raster::Surface* src,
             raster::Point src_origin, const raster::Surface* mask, raster::Point mask_origin,
             const RealizedBrush* brush, uint32_t rop4, const raster::Region& clip, const BlitSetup& colors,
             const raster::ColorMap* map_override = nullptr);
bool stretch_blt(raster::Surface& dst, const raster::Rect& dst_rect, const raster::Surface& src,
                 const raster::Rect& src_rect, const RealizedBrush* brush, uint32_t rop4,
                 raster::StretchMode mode, raster::Point halftone_origin, const raster::Region& clip,
                 const BlitSetup& colors, const raster::ColorMap* map_override = nullptr);
raster::StretchMode stretch_mode_of(int mode);

}  // namespace vnx2::gdi::engine::render
