// Brushes realised for one destination format: a solid pixel value, or a
// pattern in the destination's format repeated from the brush origin.
// Hatches are 8 x 8 patterns of lines in the brush colour on the background
// colour, or the lines alone over a transparent background.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include "gdi/engine/engine.h"
#include "gdi/raster/paint.h"

namespace vnx2::gdi::engine {

// Rows of the 8 x 8 hatch patterns, most significant bit leftmost, 1 = line.
const uint8_t* hatch_bits(int hatch);

struct RealizedBrush {
    bool null = true;
    raster::Brush brush;
    std::unique_ptr<raster::OwnedSurface> pattern;
    // Transparent hatch: only the line pixels are painted.
    bool lines_only = false;
    int hatch = 0;
};

struct BrushColors {
    COLORREF text_color = 0;
    COLORREF bk_color = 0xFFFFFF;
    bool transparent = false;     // TRANSPARENT background mode
    raster::Point origin;
    const std::vector<uint32_t>* palette = nullptr;
};
BrushColors brush_colors(const DrawState& state);

// False for a brush that cannot be realised (a pattern without pixels).
bool realize_brush(const BrushDesc& desc, const raster::Surface& dst, const BrushColors& colors,
                   RealizedBrush& out);
RealizedBrush solid_brush(const raster::Surface& dst, uint32_t rgb);

// Painting through a realised brush, spans and areas already clipped.
void paint_spans(raster::Surface& dst, std::span<const raster::Span> spans, const RealizedBrush& brush,
                 uint8_t rop3);
void paint_area(raster::Surface& dst, const raster::Region& area, const RealizedBrush& brush, uint8_t rop3);

// The pattern of a brush desc as a 1-bpp 8x8 or any-format surface, for
// DrvRealizeBrush (hatches: 1 = line).
raster::OwnedSurface hatch_surface(int hatch);

}  // namespace vnx2::gdi::engine
