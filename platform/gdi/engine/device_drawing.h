// Drawing on a driver's device surface: the driver-interface objects of one
// call, the hook when the surface takes it, the engine's fall-back else.
#pragma once
#include <span>
#include "gdi/engine/engine.h"
#include "surfaces.h"

namespace vnx2::gdi::engine::ddi {

// These calls draw on surfaces that have no pixels of their own: drawing.cpp tests pixels() first
// and comes here with the EngineSurface it found otherwise. Pens and brushes arrive as
// descriptions, not yet realised for the device. A false result goes straight back to the caller
// of the drawing layer.
bool fill_path(EngineSurface& dst, const raster::Path& path, raster::FillRule rule, const raster::Region& clip,
               const BrushDesc& brush, const DrawState& state);
bool stroke_path(EngineSurface& dst, const raster::Path& path, const PenDesc& pen, const raster::Region& clip,
                 const DrawState& state);
bool stroke_and_fill_path(EngineSurface& dst, const raster::Path& path, raster::FillRule rule,
                          const PenDesc& pen, const BrushDesc& brush, const raster::Region& clip,
                          const DrawState& state);
bool paint_region(EngineSurface& dst, const raster::Region& area, const BrushDesc& brush, const DrawState& state);
// The caller has already run rop4 through normalize_rop4. src, mask and brush may each be null.
bool bit_blt(EngineSurface& dst, const raster::Rect& dst_rect, Surface* src, raster::Point src_origin,
             Surface* mask, raster::Point mask_origin, const BrushDesc* brush, uint32_t rop4,
             const raster::Region& clip, const DrawState& state);
bool stretch_blt(EngineSurface& dst, const raster::Rect& dst_rect, Surface& src, const raster::Rect& src_rect,
                 Surface* mask, raster::Point mask_origin, const BrushDesc* brush, uint32_t rop4,
                 const raster::Region& clip, const DrawState& state);
// A null opaque means that no background rectangle is wanted; extras are further rectangles passed
// along with the glyphs.
bool text_out(EngineSurface& dst, fonts::RealizedFont& font, std::span<const GlyphPosition> glyphs,
              const raster::Rect& text_bounds, const raster::Rect* opaque, const raster::Region& clip,
              const DrawState& state,
              std::span<const raster::Rect> extras);

}  // namespace vnx2::gdi::engine::ddi
