/*
 * Renders fills, cosmetic strokes and block transfers straight into pixel surfaces, and turns GDI
 * pens, ROP codes and stretch modes into the rasteriser's own terms. Fills and strokes become
 * horizontal spans, are cut to the clip region and are then painted with a realized brush.
 * Transfers first put the source into a form the destination can take, then hand one descriptor to
 * the rasteriser. Drawing that comes to nothing, such as an empty clip, counts as success; the one
 * failure reported is a ROP that needs a source when none was given.
 */
#include "render.h"
#include <algorithm>
#include "colors.h"

namespace vnx2::gdi::engine::render {

// Packs a ROP as background in the high byte and foreground in the low byte. Values up to 0xFFFF
// pass as already packed, so a second pass changes nothing. For example, 0x00CC0020 gives 0xCCCC
// and 0xAACC0020 gives 0xAACC.
uint32_t normalize_rop4(uint32_t rop4) {
    if (rop4 <= 0xFFFF) return rop4;
    // A ROP3 code (0x00CC0020) or MAKEROP4(fore, back).
    uint32_t fore = (rop4 >> 16) & 0xFF;
    uint32_t back = (rop4 >> 24) & 0xFF;
    // A zero top byte means a plain ROP3, which applies to both halves.
    if (back == 0 && (rop4 & 0xFF000000) == 0) back = fore;
    return back << 8 | fore;
}
uint8_t fore_rop3(uint32_t rop4) { return static_cast<uint8_t>(normalize_rop4(rop4) & 0xFF); }
uint8_t back_rop3(uint32_t rop4) { return static_cast<uint8_t>((normalize_rop4(rop4) >> 8) & 0xFF); }

// Keeps the input order. With a complex region one span may yield several pieces or none, so the
// reserved size is only a starting guess.
std::vector<raster::Span> clip_spans(std::span<const raster::Span> spans, const raster::Region& clip) {
    std::vector<raster::Span> out;
    if (clip.empty()) return out;
    const auto& rects = clip.rects();
    const raster::Rect& b = clip.bounds();
    out.reserve(spans.size());
    if (clip.is_rect()) {
        for (const auto& s : spans) {
            if (s.y < b.top || s.y >= b.bottom) continue;
            int32_t x0 = std::max(s.x0, b.left), x1 = std::min(s.x1, b.right);
            if (x0 < x1) out.push_back({s.y, x0, x1});
        }
        return out;
    }
    // Relies on the region's rectangles being sorted in bands, top to bottom and left to right
    // within a band. Edges are half-open: with bottoms 10, 10 and 20, a span at y = 10 starts its
    // search at the third rectangle. The left-to-right order is what lets the loop stop at the
    // first rectangle past the span.
    for (const auto& s : spans) {
        if (s.y < b.top || s.y >= b.bottom || s.x0 >= s.x1) continue;
        // Bands are sorted: the first rectangle whose bottom lies below y.
        auto it = std::partition_point(rects.begin(), rects.end(),
                                       [&](const raster::Rect& r) { return r.bottom <= s.y; });
        for (; it != rects.end() && it->top <= s.y; ++it) {
            if (it->right <= s.x0) continue;
            if (it->left >= s.x1) break;
            out.push_back({s.y, std::max(s.x0, it->left), std::min(s.x1, it->right)});
        }
    }
    return out;
}

// Width alone decides; the geometric type bit in the style is not consulted.
bool is_cosmetic(const PenDesc& pen) {
    return pen.width <= 1;
}

// Alternating drawn and skipped run lengths; an empty result means an unbroken line. A user style
// whose runs are all zero also comes back empty, since it has no length to step through.
std::vector<uint32_t> cosmetic_runs(const PenDesc& pen) {
    switch (pen.style & PS_STYLE_MASK) {
    case PS_DASH: return {6, 2};
    case PS_DOT: return {1, 1};
    case PS_DASHDOT: return {3, 2, 1, 2};
    case PS_DASHDOTDOT: return {3, 1, 1, 1, 1, 1};
    case PS_USERSTYLE: {
        std::vector<uint32_t> runs;
        for (uint32_t r : pen.user_style) runs.push_back(r);
        bool any = std::any_of(runs.begin(), runs.end(), [](uint32_t r) { return r != 0; });
        return any ? runs : std::vector<uint32_t>{};
    }
    default: return {};
    }
}

// Stock dash patterns scale with the pen width: PS_DASH at width 4 gives runs of 12 and 4. User
// style runs are taken as they stand, and all-zero ones leave the line solid. Round caps and joins
// are the defaults because their style bits are zero.
raster::GeometricPen geometric_pen(const PenDesc& pen) {
    raster::GeometricPen g;
    g.width = std::max(pen.width, 1);
    switch (pen.style & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE: g.cap = raster::LineCap::Square; break;
    case PS_ENDCAP_FLAT: g.cap = raster::LineCap::Flat; break;
    default: g.cap = raster::LineCap::Round; break;
    }
    switch (pen.style & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL: g.join = raster::LineJoin::Bevel; break;
    case PS_JOIN_MITER: g.join = raster::LineJoin::Miter; break;
    default: g.join = raster::LineJoin::Round; break;
    }
    g.miter_limit = pen.miter_limit;
    uint32_t w = static_cast<uint32_t>(g.width);
    switch (pen.style & PS_STYLE_MASK) {
    case PS_DASH: g.dashes = {3 * w, w}; break;
    case PS_DOT: g.dashes = {w, w}; break;
    case PS_DASHDOT: g.dashes = {3 * w, w, w, w}; break;
    case PS_DASHDOTDOT: g.dashes = {3 * w, w, w, w, w, w}; break;
    case PS_USERSTYLE:
        if (std::any_of(pen.user_style.begin(), pen.user_style.end(), [](uint32_t r) { return r != 0; }))
            g.dashes = pen.user_style;
        break;
    default: break;
    }
    return g;
}

bool fill_path(raster::Surface& dst, const raster::Path& path, raster::FillRule rule, const raster::Region& clip,
               const RealizedBrush& brush, uint8_t rop3) {
    if (brush.null || path.empty() || clip.empty()) return true;
    if (!brush.lines_only) {
        // Straight from the scan to the pixels.
        raster::fill_path(dst, path, rule, clip, brush.brush, rop3);
        return true;
    }
    // The spans are cut only to the clip's bounding box here, so a region that isn't a single
    // rectangle needs the second pass. The whole realized brush goes on to paint_spans, because
    // the direct route above passes only its inner brush.
    auto spans = raster::fill_spans(path, rule, clip.bounds());
    if (!clip.is_rect()) spans = clip_spans(spans, clip);
    paint_spans(dst, spans, brush, rop3);
    return true;
}

// Draws the dashes with `pen` and, when `gap` is a usable brush, the skipped parts of the same
// line with `gap`.
bool stroke_cosmetic(raster::Surface& dst, const raster::Path& path, const raster::Region& clip,
                     const RealizedBrush& pen, raster::CosmeticStyle* style, const RealizedBrush* gap,
                     uint8_t rop3) {
    if (path.empty() || clip.empty()) return true;
    auto spans = raster::stroke_cosmetic_spans(path, clip.bounds(), style);
    if (!clip.is_rect()) spans = clip_spans(spans, clip);
    bool styled = style && (!style->runs.empty() || style->alternate);
    if (styled && gap && !gap->null) {
        // Tracing again without a style yields the full line, and taking the dashes away leaves
        // the gaps. The subtraction keeps a dash pixel from being painted by both brushes, which
        // would show under a ROP that reads the destination.
        auto solid = raster::stroke_cosmetic_spans(path, clip.bounds(), nullptr);
        raster::Region gaps = raster::Region::from_spans(solid)
                                  .intersected(clip)
                                  .subtracted(raster::Region::from_spans(spans));
        paint_area(dst, gaps, *gap, rop3);
    }
    paint_spans(dst, spans, pen, rop3);
    return true;
}

raster::StretchMode stretch_mode_of(int mode) {
    switch (mode) {
    case WHITEONBLACK: return raster::StretchMode::Or;
    case COLORONCOLOR: return raster::StretchMode::Delete;
    case HALFTONE: return raster::StretchMode::Halftone;
    default: return raster::StretchMode::And;
    }
}

namespace {

// A source in a form the rasteriser can translate, and the map for it.
struct PreparedSource {
    // Points at the caller's source, `copy` or `converted`. The last two are owned here, so this
    // struct must outlive the transfer that reads it.
    const raster::Surface* surface = nullptr;
    raster::ColorMap map;
    std::unique_ptr<raster::OwnedSurface> converted;
    std::unique_ptr<raster::OwnedSurface> copy;
};

// Chooses the surface to read in three steps: copy if it shares the destination's memory, then use
// the caller's map if given, else build a map or convert the pixels. A caller's map bypasses the
// text and background colours.
bool prepare_source(const raster::Surface* src, raster::Surface& dst, const BlitSetup& colors,
                    const raster::ColorMap* map_override, PreparedSource& out) {
    out.surface = src;
    if (!src) return true;
    if (src->scan0 == dst.scan0) {
        // Overlapping transfers within one surface read a copy.
        out.copy = std::make_unique<raster::OwnedSurface>(src->width, src->height, src->bpp);
        raster::Surface& c = out.copy->surface();
        c.palette = src->palette;
        // Either stride may differ in padding and the source's may be negative for bottom-up rows,
        // so the smaller magnitude bounds each row copy. The full surface is copied, which keeps
        // source coordinates valid.
        size_t bytes = static_cast<size_t>(std::min(c.stride, src->stride < 0 ? -src->stride : src->stride));
        for (int32_t y = 0; y < src->height; ++y) std::copy_n(src->row(y), bytes, c.row(y));
        out.surface = &c;
    }
    if (map_override) {
        out.map = *map_override;
        return true;
    }
    BlitColors bc{colors.text_color, colors.bk_color};
    // When no map can express the translation, the pixels themselves are converted for the
    // destination. The map is then reset so that the colours aren't translated twice.
    if (!blit_map(*out.surface, dst, bc, out.map)) {
        out.converted = convert_source(*out.surface, dst, bc);
        out.surface = &out.converted->surface();
        out.map = {};
    }
    return true;
}

}  // namespace

bool bit_blt(raster::Surface& dst, const raster::Rect& dst_rect, const raster::Surface* src,
             raster::Point src_origin, const raster::Surface* mask, raster::Point mask_origin,
             const RealizedBrush* brush, uint32_t rop4, const raster::Region& clip, const BlitSetup& colors,
             const raster::ColorMap* map_override) {
    rop4 = normalize_rop4(rop4);
    uint8_t fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
    if (!mask) {
        // Without a mask the foreground operation applies everywhere.
        back = fore;
        // For example, 0xAACC without a mask becomes 0xCCCC, so the background ROP can't ask for a
        // source or pattern that is never used.
        rop4 = uint32_t{fore} << 8 | fore;
    }
    bool needs_source = raster::rop3_uses_source(fore) || raster::rop3_uses_source(back);
    if (needs_source && !src) return false;
    if (dst_rect.empty() || clip.empty()) return true;
    bool needs_pattern = raster::rop3_uses_pattern(fore) || raster::rop3_uses_pattern(back);
    if (needs_pattern && (!brush || brush->null)) {
        // A null brush paints nothing where the pattern would matter.
        if (!needs_source && !mask) return true;
    }
    PreparedSource source;
    if (needs_source && !prepare_source(src, dst, colors, map_override, source)) return false;
    raster::Brush pattern;
    if (brush && !brush->null) pattern = brush->brush;
    // The descriptor holds plain pointers to `source` and `pattern`, so both locals must stay
    // alive until the rasteriser returns.
    raster::Blit blit;
    blit.dst_rect = dst_rect;
    blit.src = needs_source ? source.surface : nullptr;
    blit.src_origin = src_origin;
    blit.map = needs_source ? &source.map : nullptr;
    // With equal halves the mask would choose between identical operations, so it is dropped.
    blit.mask = fore != back ? mask : nullptr;
    blit.mask_origin = mask_origin;
    blit.brush = needs_pattern ? &pattern : nullptr;
    blit.rop4 = rop4;
    raster::bit_blt(dst, blit, clip);
    return true;
}

bool stretch_blt(raster::Surface& dst, const raster::Rect& dst_rect, const raster::Surface& src,
                 const raster::Rect& src_rect, const RealizedBrush* brush, uint32_t rop4,
                 raster::StretchMode mode, raster::Point halftone_origin, const raster::Region& clip,
                 const BlitSetup& colors, const raster::ColorMap* map_override) {
    rop4 = normalize_rop4(rop4);
    // Only a zero extent counts as empty. A reversed rectangle, such as left 100 and right 0, asks
    // for mirroring and must get through.
    if (dst_rect.left == dst_rect.right || dst_rect.top == dst_rect.bottom) return true;
    if (src_rect.left == src_rect.right || src_rect.top == src_rect.bottom) return true;
    if (clip.empty()) return true;
    PreparedSource source;
    if (!prepare_source(&src, dst, colors, map_override, source)) return false;
    raster::Brush pattern;
    if (brush && !brush->null) pattern = brush->brush;
    raster::Stretch s;
    s.dst_rect = dst_rect;
    s.src = source.surface;
    s.src_rect = src_rect;
    s.map = &source.map;
    s.mode = mode;
    s.brush = brush && !brush->null ? &pattern : nullptr;
    // There is no mask here, so the foreground ROP fills both halves: 0xAACC becomes 0xCCCC.
    s.rop4 = rop4 & 0xFF;
    s.rop4 |= s.rop4 << 8;
    s.halftone_origin = halftone_origin;
    raster::stretch_blt(dst, s, clip);
    return true;
}

}  // namespace vnx2::gdi::engine::render
