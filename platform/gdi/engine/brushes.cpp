/*
 * Turns a brush description into pixel values or a repeating tile for one destination surface,
 * then paints spans or regions with the result. realize_brush resolves the colours up front, so
 * the two paint functions only have to choose between the rasteriser's ordinary fill and, for a
 * transparent hatch, a mask drawn in the line colour. Both return at once while the brush's null
 * flag is set. A realised brush holds pixel values of the surface it was made for, so a surface of
 * another depth or palette needs its own realisation.
 */
#include "brushes.h"
#include <algorithm>
#include "colors.h"

namespace vnx2::gdi::engine {

namespace {

constexpr uint8_t kHatches[6][8] = {
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL (\)
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL (/)
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

// For a positive m the result stays in 0..m-1 even when a is negative. The % operator keeps the
// sign of the dividend, so -3 % 8 gives -3 and adding m makes it 5. Without this, pixels left of
// or above the brush origin would index outside the hatch row.
int32_t floor_mod(int64_t a, int32_t m) {
    int64_t r = a % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

}  // namespace

// Hatch numbers outside 0..5 take the nearest end of the table, so the returned pointer has 8
// readable bytes for any input.
const uint8_t* hatch_bits(int hatch) { return kHatches[std::clamp(hatch, 0, 5)]; }

raster::OwnedSurface hatch_surface(int hatch) {
    raster::OwnedSurface s(8, 8, 1);
    const uint8_t* bits = hatch_bits(hatch);
    // Eight pixels at 1 bpp fill exactly one byte, so a table row is stored unchanged.
    for (int y = 0; y < 8; ++y) s.surface().row(y)[0] = bits[y];
    s.surface().palette = {0x000000, 0xFFFFFF};
    return s;
}

BrushColors brush_colors(const DrawState& state) {
    BrushColors c;
    c.text_color = state.text_color;
    c.bk_color = state.bk_color;
    c.transparent = state.bk_mode == TRANSPARENT;
    c.origin = state.brush_origin;
    // Only the pointer is taken, so the palette must outlive the returned colours.
    c.palette = state.palette;
    return c;
}

RealizedBrush solid_brush(const raster::Surface& dst, uint32_t rgb) {
    RealizedBrush b;
    b.null = false;
    b.brush.solid = pixel_of_rgb(dst, rgb);
    return b;
}

bool realize_brush(const BrushDesc& desc, const raster::Surface& dst, const BrushColors& colors,
                   RealizedBrush& out) {
    // Starting from a fresh object drops any earlier tile and leaves null set. The Null style and
    // a pattern without pixels therefore both end as a brush that paints nothing, though only the
    // latter returns false.
    out = RealizedBrush{};
    out.brush.origin = colors.origin;
    switch (desc.style) {
    case BrushDesc::Style::Null: return true;
    case BrushDesc::Style::Solid:
        out.null = false;
        out.brush.solid = pixel_of_rgb(dst, rgb_of(desc.color, colors.palette));
        return true;
    case BrushDesc::Style::Hatch: {
        out.null = false;
        out.hatch = std::clamp(desc.hatch, 0, 5);
        uint32_t line = pixel_of_rgb(dst, rgb_of(desc.color, colors.palette));
        // No tile is built for a transparent hatch: the hatch number and line colour are enough
        // for paint_lines_only to make its mask at paint time.
        if (colors.transparent) {
            out.lines_only = true;
            out.brush.solid = line;
            return true;
        }
        uint32_t back = pixel_of_rgb(dst, rgb_of(colors.bk_color, colors.palette));
        out.pattern = std::make_unique<raster::OwnedSurface>(8, 8, dst.bpp);
        raster::Surface& p = out.pattern->surface();
        const uint8_t* bits = hatch_bits(out.hatch);
        // Bit 7 is the leftmost pixel. In row 2 of HS_FDIAGONAL, 0x20, only x = 2 gets the line
        // colour.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) p.set_pixel(x, y, (bits[y] >> (7 - x)) & 1 ? line : back);
        // This raw pointer refers to the surface owned by out.pattern, so the tile must live as
        // long as the brush is painted with.
        out.brush.pattern = &p;
        return true;
    }
    case BrushDesc::Style::Pattern: {
        raster::Surface* src = desc.pattern ? desc.pattern->pixels() : nullptr;
        if (!src || src->width <= 0 || src->height <= 0) return false;
        out.null = false;
        out.pattern = std::make_unique<raster::OwnedSurface>(src->width, src->height, dst.bpp);
        raster::Surface& p = out.pattern->surface();
        // Mono patterns: 0 bits in the text colour, 1 bits in the background colour.
        uint32_t mono[2] = {pixel_of_rgb(dst, rgb_of(colors.text_color, colors.palette)),
                            pixel_of_rgb(dst, rgb_of(colors.bk_color, colors.palette))};
        // Stored values can be copied only if they mean the same colour on both surfaces: equal
        // depth and, for indexed formats, equal palettes. Mono is left out because its bits select
        // the text and background colours whatever the destination is.
        bool same = src->bpp == dst.bpp && (src->bpp > 8 || src->palette == dst.palette) && src->bpp != 1;
        uint32_t last_in = 0xFFFFFFFF, last_out = 0;
        for (int32_t y = 0; y < src->height; ++y)
            for (int32_t x = 0; x < src->width; ++x) {
                uint32_t v = src->pixel(x, y);
                uint32_t o;
                if (src->bpp == 1)
                    o = mono[v & 1];
                else if (same)
                    o = v;
                else {
                    if (v != last_in) {
                        last_in = v;
                        last_out = pixel_of_rgb(dst, rgb_of_pixel(*src, v));
                    }
                    o = last_out;
                }
                p.set_pixel(x, y, o);
            }
        out.brush.pattern = &p;
        return true;
    }
    }
    return false;
}

namespace {

// A 1-bpp mask of the hatch lines over `box`, aligned to the brush origin.
std::vector<uint8_t> hatch_mask(const raster::Rect& box, int hatch, raster::Point origin, ptrdiff_t& stride) {
    stride = (box.width() + 7) / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(box.height()), 0);
    const uint8_t* h = hatch_bits(hatch);
    for (int32_t y = 0; y < box.height(); ++y) {
        uint8_t row = h[floor_mod(int64_t{box.top} + y - origin.y, 8)];
        // Rotate the 8-bit row so that bit 7 is pixel box.left.
        int shift = floor_mod(int64_t{box.left} - origin.x, 8);
        // With the vertical hatch row 0x80 and box.left 3 pixels right of the origin, the result
        // is 0x04. That puts the line at box pixel 5, which is 8 pixels from the origin.
        uint8_t aligned = static_cast<uint8_t>((row << shift) | (row >> ((8 - shift) & 7)));
        if (shift == 0) aligned = row;
        // The pattern repeats every 8 pixels, so one aligned byte serves the whole row. Surplus
        // bits in the last byte lie beyond the width given to the mask.
        std::fill_n(bits.data() + y * stride, stride, aligned);
    }
    return bits;
}

void paint_lines_only(raster::Surface& dst, const raster::Region& area, const RealizedBrush& brush,
                      uint8_t rop3) {
    if (area.empty()) return;
    const raster::Rect& box = area.bounds();
    ptrdiff_t stride = 0;
    auto bits = hatch_mask(box, brush.hatch, brush.brush.origin, stride);
    raster::Mask mask{bits.data(), stride, box.width(), box.height()};
    raster::Brush solid;
    solid.solid = brush.brush.solid;
    raster::draw_mask(dst, {box.left, box.top}, mask, solid, rop3, area);
}

}  // namespace

void paint_spans(raster::Surface& dst, std::span<const raster::Span> spans, const RealizedBrush& brush,
                 uint8_t rop3) {
    if (brush.null || spans.empty()) return;
    if (brush.lines_only) {
        paint_lines_only(dst, raster::Region::from_spans(spans), brush, rop3);
        return;
    }
    raster::fill_spans(dst, spans, brush.brush, rop3);
}

void paint_area(raster::Surface& dst, const raster::Region& area, const RealizedBrush& brush, uint8_t rop3) {
    if (brush.null || area.empty()) return;
    if (brush.lines_only) {
        paint_lines_only(dst, area, brush, rop3);
        return;
    }
    raster::fill_region(dst, area, brush.brush, rop3);
}

}  // namespace vnx2::gdi::engine
