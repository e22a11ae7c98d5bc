// The drawing calls of the device-context layer: engine bitmaps are drawn by
// the engine itself, device surfaces go to the driver (device_drawing.cpp).
#include <windows.h>
#include "brushes.h"
#include "colors.h"
#include "device_drawing.h"
#include "render.h"
#include "surfaces.h"

namespace vnx2::gdi::engine {

namespace {

// Sends each drawing call one of two ways, chosen by the target's pixels(). With pixels, the brush
// or pen is realised for that bitmap's format and the render functions draw at once. Without them,
// the target must prove to be an EngineSurface and the call goes on to its namesake in ddi; this
// cast gives null for other surfaces, and the call then returns false. Path and region drawing
// take their raster operation from state.rop2, while blits bring a ROP4 of their own.
EngineSurface* engine_surface(Surface& s) { return dynamic_cast<EngineSurface*>(&s); }

// Turns the pen mode into the ROP3 the render calls take; R2_COPYPEN, for one, becomes 0xF0, which
// writes the brush alone.
uint8_t pen_rop3(const DrawState& state) { return raster::rop2_to_rop3(state.rop2); }

// Filling, widening and cosmetic stroking below are given line segments, so curves are flattened
// first. The result is a copy either way and the caller's path stays as it was.
raster::Path flat(const raster::Path& path) { return path.has_curves() ? path.flattened() : path; }

render::BlitSetup blit_setup(const DrawState& state) {
    return {state.text_color, state.bk_color};
}

// Filling needs closed figures, so open ones are closed on the flattened copy. A brush that cannot
// be realised fails the call before anything is drawn.
bool fill_on_bitmap(raster::Surface& px, const raster::Path& path, raster::FillRule rule,
                    const raster::Region& clip, const BrushDesc& brush, const DrawState& state) {
    RealizedBrush b;
    if (!realize_brush(brush, px, brush_colors(state), b)) return false;
    return render::fill_path(px, flat(path).closed(), rule, clip, b, pen_rop3(state));
}

// Cosmetic pens are drawn as thin lines straight from the path. Geometric pens are widened to an
// outline and then filled, so they can use any brush that realize_brush accepts. A null pen or
// null pen brush succeeds without drawing.
bool stroke_on_bitmap(raster::Surface& px, const raster::Path& path, const PenDesc& pen,
                      const raster::Region& clip, const DrawState& state, uint32_t style_step) {
    DWORD type = pen.style & PS_STYLE_MASK;
    if (type == PS_NULL) return true;
    uint8_t rop3 = pen_rop3(state);
    raster::Path lines = flat(path);
    if (render::is_cosmetic(pen)) {
        RealizedBrush color = solid_brush(px, rgb_of(pen.color, state.palette));
        raster::CosmeticStyle style;
        style.runs = render::cosmetic_runs(pen);
        style.alternate = type == PS_ALTERNATE;
        style.style_step = style_step;
        // An alternate pen counts as styled even when it has no runs, so both conditions are
        // tested; a plain pen passes no style at all.
        bool styled = !style.runs.empty() || style.alternate;
        RealizedBrush gap;
        // Gaps between dashes are painted only in OPAQUE mode. Otherwise gap stays a null brush, a
        // null pointer is passed below and the destination shows through.
        if (styled && state.bk_mode == OPAQUE) gap = solid_brush(px, rgb_of(state.bk_color, state.palette));
        return render::stroke_cosmetic(px, lines, clip, color, styled ? &style : nullptr,
                                       gap.null ? nullptr : &gap, rop3);
    }
    RealizedBrush b;
    if (pen.brush.style == BrushDesc::Style::Null) return true;
    // A solid geometric pen takes its colour from pen.color, not from the brush inside the pen.
    if (pen.brush.style == BrushDesc::Style::Solid) {
        b = solid_brush(px, rgb_of(pen.color, state.palette));
    } else if (!realize_brush(pen.brush, px, brush_colors(state), b)) {
        return false;
    }
    // The outline of a wide line can overlap itself where segments meet. Winding keeps such
    // overlaps filled, where the alternate rule could leave holes.
    raster::Path outline = raster::widen(lines, render::geometric_pen(pen));
    return render::fill_path(px, outline, raster::FillRule::Winding, clip, b, rop3);
}

// User styles advance one pixel per style unit on bitmaps, the other styles three: a run of 2
// units covers 2 pixels or 6.
uint32_t bitmap_style_step(const PenDesc& pen) { return (pen.style & PS_STYLE_MASK) == PS_USERSTYLE ? 1 : 3; }

}  // namespace

bool fill_path(Surface& dst, const raster::Path& path, raster::FillRule rule, const raster::Region& clip,
               const BrushDesc& brush, const DrawState& state) {
    if (auto* px = dst.pixels()) return fill_on_bitmap(*px, path, rule, clip, brush, state);
    auto* s = engine_surface(dst);
    return s && ddi::fill_path(*s, path, rule, clip, brush, state);
}

bool stroke_path(Surface& dst, const raster::Path& path, const PenDesc& pen, const raster::Region& clip,
                 const DrawState& state) {
    if (auto* px = dst.pixels()) return stroke_on_bitmap(*px, path, pen, clip, state, bitmap_style_step(pen));
    auto* s = engine_surface(dst);
    return s && ddi::stroke_path(*s, path, pen, clip, state);
}

// The fill goes first so that the pen's inner half stays on top of it. The stroke gets a closed
// copy of the path, so the closing edge is drawn too. It also runs when the fill has failed, and
// the result is true only if both succeed.
bool stroke_and_fill_path(Surface& dst, const raster::Path& path, raster::FillRule rule, const PenDesc& pen,
                          const BrushDesc& brush, const raster::Region& clip, const DrawState& state) {
    if (auto* px = dst.pixels()) {
        bool filled = fill_on_bitmap(*px, path, rule, clip, brush, state);
        raster::Path closed = flat(path).closed();
        return stroke_on_bitmap(*px, closed, pen, clip, state, bitmap_style_step(pen)) && filled;
    }
    auto* s = engine_surface(dst);
    return s && ddi::stroke_and_fill_path(*s, path, rule, pen, brush, clip, state);
}

bool paint_region(Surface& dst, const raster::Region& area, const BrushDesc& brush, const DrawState& state) {
    if (auto* px = dst.pixels()) {
        RealizedBrush b;
        if (!realize_brush(brush, *px, brush_colors(state), b)) return false;
        // The area is cut to the bitmap before painting, so the caller may pass a region that
        // reaches beyond the edges.
        paint_area(*px, area.intersected(px->rect()), b, pen_rop3(state));
        return true;
    }
    auto* s = engine_surface(dst);
    return s && ddi::paint_region(*s, area, brush, state);
}

bool bit_blt(Surface& dst, const raster::Rect& dst_rect, Surface* src, raster::Point src_origin, Surface* mask,
             raster::Point mask_origin, const BrushDesc* brush, uint32_t rop4, const raster::Region& clip,
             const DrawState& state) {
    // Done before the branch so that the bitmap and device paths see the same form of rop4.
    rop4 = render::normalize_rop4(rop4);
    if (auto* px = dst.pixels()) {
        raster::Surface* src_px = nullptr;
        if (src) {
            src_px = src->pixels();
            // The engine can read a source only through its pixels. A source without them is
            // refused when the target is a bitmap; for a device target it is passed on unchecked.
            if (!src_px) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
        }
        RealizedBrush b;
        if (brush) {
            // Blits paint hatches with their background whatever the mode.
            BrushColors colors = brush_colors(state);
            colors.transparent = false;
            if (!realize_brush(*brush, *px, colors, b)) return false;
        }
        // A mask without pixels is treated like no mask at all.
        raster::Surface* mask_px = mask ? mask->pixels() : nullptr;
        return render::bit_blt(*px, dst_rect, src_px, src_origin, mask_px, mask_origin, brush ? &b : nullptr,
                               rop4, clip.intersected(px->rect()), blit_setup(state));
    }
    auto* s = engine_surface(dst);
    return s && ddi::bit_blt(*s, dst_rect, src, src_origin, mask, mask_origin, brush, rop4, clip, state);
}

// Works like bit_blt, but the source is required and state supplies the stretch mode and the brush
// origin. The destination rectangle is passed on uncut, because cutting it would change the scale;
// only the clip is limited to the bitmap.
bool stretch_blt(Surface& dst, const raster::Rect& dst_rect, Surface& src, const raster::Rect& src_rect,
                 Surface* mask, raster::Point mask_origin, const BrushDesc* brush, uint32_t rop4,
                 const raster::Region& clip, const DrawState& state) {
    rop4 = render::normalize_rop4(rop4);
    if (auto* px = dst.pixels()) {
        raster::Surface* src_px = src.pixels();
        if (!src_px) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        (void)mask;
        (void)mask_origin;
        RealizedBrush b;
        if (brush) {
            BrushColors colors = brush_colors(state);
            colors.transparent = false;
            if (!realize_brush(*brush, *px, colors, b)) return false;
        }
        return render::stretch_blt(*px, dst_rect, *src_px, src_rect, brush ? &b : nullptr, rop4,
                                   render::stretch_mode_of(state.stretch_mode), state.brush_origin,
                                   clip.intersected(px->rect()), blit_setup(state));
    }
    auto* s = engine_surface(dst);
    return s && ddi::stretch_blt(*s, dst_rect, src, src_rect, mask, mask_origin, brush, rop4, clip, state);
}

// On bitmaps the background rectangle is painted first, then glyph masks and extras in the text
// colour. All of them use 0xF0, so state.rop2 has no effect here, and text_bounds matters only to
// the device path.
bool text_out(Surface& dst, fonts::RealizedFont& font, std::span<const GlyphPosition> glyphs,
              const raster::Rect& text_bounds, const raster::Rect* opaque, const raster::Region& clip,
              const DrawState& state, std::span<const raster::Rect> extras) {
    if (auto* px = dst.pixels()) {
        raster::Region area = clip.intersected(px->rect());
        if (opaque)
            paint_area(*px, area.intersected(*opaque), solid_brush(*px, rgb_of(state.bk_color, state.palette)),
                       0xF0);
        RealizedBrush ink = solid_brush(*px, rgb_of(state.text_color, state.palette));
        for (const auto& g : glyphs) {
            const fonts::Glyph& glyph = font.glyph(g.index);
            // Glyphs without ink, such as a blank, have nothing to draw and are skipped.
            if (glyph.width <= 0 || glyph.height <= 0 || glyph.bits.empty()) continue;
            // Mask rows are padded to whole bytes: a glyph 10 pixels wide has a stride of (10 + 7)
            // / 8 = 2.
            raster::Mask m{glyph.bits.data(), (glyph.width + 7) / 8, glyph.width, glyph.height};
            raster::draw_mask(*px, {g.origin.x + glyph.origin.x, g.origin.y + glyph.origin.y}, m, ink.brush, 0xF0,
                              area);
        }
        for (const raster::Rect& r : extras) paint_area(*px, area.intersected(r), ink, 0xF0);
        return true;
    }
    auto* s = engine_surface(dst);
    return s && ddi::text_out(*s, font, glyphs, text_bounds, opaque, clip, state, extras);
}

}  // namespace vnx2::gdi::engine
