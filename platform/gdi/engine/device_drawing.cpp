/*
 * Carries drawing calls on a device surface to the printer driver's hooks, with the engine's own
 * Eng functions as the fall-back. The drawing functions follow one path: take the device lock, cut
 * the clip to the surface, build the DDI objects as locals, then make the call. They return false
 * for a surface without a device and true when there is nothing visible to draw. The objects live
 * only for the call, so pointers given to the driver end with it. Brush realisation also lives
 * here: it turns a brush into a pattern surface and a colour table for DrvRealizeBrush.
 */
#include "device_drawing.h"
#include <algorithm>
#include <mutex>
#include "colors.h"
#include "ddi_objects.h"
#include "device_impl.h"
#include "hook_calls.h"
#include "render.h"

namespace vnx2::gdi::engine {

// Describes the brush to DrvRealizeBrush as a pattern surface, a colour translation and a hatch
// number. Returns false when the target has no device, the driver lacks the hook, the style has no
// pattern to show, or the driver refuses.
bool realize_brush_with_driver(BrushObject& b) {
    DeviceImpl* dev = b.target ? b.target->device_impl() : nullptr;
    auto realize = dev ? dev->driver().fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush) : nullptr;
    if (!realize) return false;
    XlateObject xlate;
    // Holds the pattern surface until the driver returns; `pattern` is only a plain pointer into
    // it.
    std::shared_ptr<EngineSurface> own;
    SURFOBJ* pattern = nullptr;
    // HS_DDI_MAX tells the driver that the brush is not a hatch; only the Hatch case replaces it
    // with a smaller number.
    ULONG hatch = HS_DDI_MAX;
    switch (b.desc.style) {
    case BrushDesc::Style::Hatch: {
        // Keeps the index within the hatch tables: with six hatches, 9 becomes 5 and -1 becomes 0.
        hatch = static_cast<ULONG>(std::clamp(b.desc.hatch, 0, HS_DDI_MAX - 1));
        // The driver's own pattern for this hatch comes first, as supplied when the PDEV was
        // enabled.
        std::shared_ptr<EngineSurface> drivers = SurfaceTable::instance().find(dev->hatch_surface(int(hatch)));
        if (drivers) {
            own = drivers;
        } else {
            // Without one, an 8 by 8 monochrome tile is built, where a row of eight pixels is
            // exactly one byte.
            own = EngineSurface::bitmap(8, 8, 1, {0x000000, 0xFFFFFF}, nullptr, 0);
            const uint8_t* bits = hatch_bits(static_cast<int>(hatch));
            for (int y = 0; y < 8; ++y) own->pixels()->row(y)[0] = bits[y];
        }
        // Entry 0 the background, entry 1 the hatch lines.
        xlate.set_table({device_color(dev, colorref_of_rgb(rgb_of(b.colors.bk_color, b.colors.palette))),
                         device_color(dev, colorref_of_rgb(rgb_of(b.desc.color, b.colors.palette)))});
        break;
    }
    case BrushDesc::Style::Pattern: {
        auto* src = b.desc.pattern ? dynamic_cast<EngineSurface*>(b.desc.pattern.get()) : nullptr;
        if (!src || !src->pixels()) return false;
        // Shares ownership with the brush's pattern, so the surface lasts through the driver call.
        own = std::static_pointer_cast<EngineSurface>(src->shared_from_this());
        raster::Surface& px = *src->pixels();
        if (px.bpp == 1) {
            // The reverse of the hatch table: in a monochrome pattern 0 bits take the text colour
            // and 1 bits the background.
            xlate.set_table({device_color(dev, colorref_of_rgb(rgb_of(b.colors.text_color, b.colors.palette))),
                             device_color(dev, colorref_of_rgb(rgb_of(b.colors.bk_color, b.colors.palette)))});
        } else if (px.bpp <= 8) {
            // Keeps the palette's order, so pixel value 3 is translated by table entry 3. Deeper
            // patterns hold colours instead of indexes and get no table.
            std::vector<ULONG> table;
            for (uint32_t rgb : px.palette) table.push_back(device_color(dev, colorref_of_rgb(rgb)));
            xlate.set_table(std::move(table));
        }
        break;
    }
    case BrushDesc::Style::Solid: {
        // A solid brush is shown to the driver as an 8 by 8 tile of one colour, filled with the
        // plain pattern copy (0xF0).
        own = EngineSurface::bitmap(8, 8, 24, {}, nullptr, 0);
        raster::Brush fill;
        fill.solid = rgb_of(b.desc.color, b.colors.palette);
        raster::fill_rect(*own->pixels(), own->pixels()->rect(), fill, 0xF0);
        break;
    }
    default: return false;
    }
    if (!own) return false;
    pattern = own->surfobj();
    HookScope scope(b.target, INDEX_DrvRealizeBrush);
    return realize(&b.bo, b.target->surfobj(), pattern, nullptr, &xlate.xo, hatch) != FALSE;
}

namespace ddi {

namespace {

raster::Rect whole(const EngineSurface& s) { return {0, 0, s.width(), s.height()}; }

// The clip object of one call: its complexity judged on the part of the
// drawing that lies on the surface.
bool set_clip(ClipObject& co, const raster::Region& clip, const raster::Rect& drawing, const EngineSurface& dst,
              uint32_t unique) {
    // A drawing from x 90 to 120 on a surface 100 wide is judged on 90 to 100, so a clip covering
    // the surface still holds all of it. False means nothing is visible, which callers report as
    // success.
    raster::Rect on_surface = raster::intersect(drawing, whole(dst));
    return !on_surface.empty() && co.set(clip.intersected(whole(dst)), on_surface, unique);
}

// How far a stroke may reach beyond its path: half the width plus two pixels, so a width of 10
// gives 7. Cosmetic pens add nothing.
int32_t pen_margin(const PenDesc& pen) { return render::is_cosmetic(pen) ? 0 : pen.width / 2 + 2; }

// An empty rectangle is ignored instead of merged. Otherwise {0,0,0,0} joined with {50,50,60,60}
// would stretch the bounds back to the origin.
raster::Rect union_rect(const raster::Rect& a, const raster::Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Path bounds in whole pixels, widened by a margin for pens.
raster::Rect bounds_of(const raster::Path& path, int32_t margin) {
    raster::Rect r = path.bounds();
    return {r.left - margin, r.top - margin, r.right + margin, r.bottom + margin};
}

FLONG fill_options(raster::FillRule rule) { return rule == raster::FillRule::Winding ? FP_WINDINGMODE : FP_ALTERNATEMODE; }

// Drivers without GCAPS_BEZIERS get their paths as lines only. The surface must have a device,
// which callers check first.
bool keeps_curves(const EngineSurface& s) { return (s.device_impl()->graphics_caps() & GCAPS_BEZIERS) != 0; }

// Line attributes of a pen: cosmetic styles in style units.
struct LineAttributes {
    // la.pstyle points into `style`, so the two must stay together, and the vector must not change
    // once the pointer is set.
    LINEATTRS la{};
    std::vector<FLOAT_LONG> style;
};
// Fills `out` afresh from the pen. LA_GEOMETRIC decides which member of the FLOAT_LONG unions is
// meant: floating point for geometric pens, integers for cosmetic ones.
void line_attributes(const PenDesc& pen, LineAttributes& out) {
    out.la = {};
    out.style.clear();
    LINEATTRS& la = out.la;
    bool cosmetic = render::is_cosmetic(pen);
    switch (pen.style & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL: la.iJoin = JOIN_BEVEL; break;
    case PS_JOIN_MITER: la.iJoin = JOIN_MITER; break;
    default: la.iJoin = JOIN_ROUND; break;
    }
    switch (pen.style & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE: la.iEndCap = ENDCAP_SQUARE; break;
    case PS_ENDCAP_FLAT: la.iEndCap = ENDCAP_BUTT; break;
    default: la.iEndCap = ENDCAP_ROUND; break;
    }
    la.eMiterLimit = pen.miter_limit;
    if (cosmetic) {
        // Cosmetic lines are one pixel wide, given as an integer.
        la.elWidth.l = 1;
        for (uint32_t r : render::cosmetic_runs(pen)) out.style.push_back(FLOAT_LONG{.l = static_cast<LONG>(r)});
        if ((pen.style & PS_STYLE_MASK) == PS_ALTERNATE) la.fl |= LA_ALTERNATE;
    } else {
        la.fl |= LA_GEOMETRIC;
        la.elWidth.e = static_cast<FLOATL>(pen.width);
        // Dash lengths go in as floating point here, matching elWidth.e.
        for (uint32_t r : render::geometric_pen(pen).dashes)
            out.style.push_back(FLOAT_LONG{.e = static_cast<FLOATL>(r)});
    }
    // The pointer is taken only after the last push_back, since growing the vector moves its
    // storage. A pen without dashes keeps cstyle 0 and a null pstyle.
    if (!out.style.empty()) {
        la.fl |= LA_STYLED;
        la.cstyle = static_cast<ULONG>(out.style.size());
        la.pstyle = out.style.data();
    }
}

// Cosmetic and solid pens are painted in the pen's own colour, whatever colour its brush holds.
// The brush's unique number is kept because the realisation cache is keyed on it. Other geometric
// pens use their brush as it is, which may be the null style.
BrushDesc pen_brush(const PenDesc& pen) {
    if (render::is_cosmetic(pen) || pen.brush.style == BrushDesc::Style::Solid) {
        BrushDesc b;
        b.style = BrushDesc::Style::Solid;
        b.color = pen.color;
        b.unique = pen.brush.unique;
        return b;
    }
    return pen.brush;
}

// Needs a surface with a device; callers return before this when there is none.
const DriverLibrary& drv(EngineSurface& s) { return s.device_impl()->driver(); }

}  // namespace

// Fills the path's interior through fill_on_device. A null brush or an empty path is success with
// nothing drawn.
bool fill_path(EngineSurface& dst, const raster::Path& path, raster::FillRule rule, const raster::Region& clip,
               const BrushDesc& brush, const DrawState& state) {
    DeviceImpl* dev = dst.device_impl();
    if (!dev) return false;
    if (brush.style == BrushDesc::Style::Null || path.empty()) return true;
    // Held until the driver is done. stroke_and_fill_path calls in with the lock already taken, so
    // it must be recursive.
    std::lock_guard guard(dev->lock());
    PathObject po;
    // Figures are closed here because a fill needs complete outlines. The clip below is judged on
    // the converted path, the one the driver sees.
    po.set(path, keeps_curves(dst), true);
    ClipObject co;
    if (!set_clip(co, clip, bounds_of(po.path, 0), dst, state.clip_unique)) return true;
    BrushObject bo;
    setup_brush(bo, brush, brush_colors(state), dst);
    POINTL org{state.brush_origin.x, state.brush_origin.y};
    MIX mix = mix_of(state.rop2, state.bk_mode == TRANSPARENT);
    return fill_on_device(dst, &po.po, &co.co, &bo.bo, &org, mix, fill_options(rule), true);
}

// Offers the stroke to DrvStrokePath and, if it is not offered or is refused, hands the same
// objects to EngStrokePath.
bool stroke_path(EngineSurface& dst, const raster::Path& path, const PenDesc& pen, const raster::Region& clip,
                 const DrawState& state) {
    DeviceImpl* dev = dst.device_impl();
    if (!dev) return false;
    if ((pen.style & PS_STYLE_MASK) == PS_NULL || path.empty()) return true;
    std::lock_guard guard(dev->lock());
    BrushDesc desc = pen_brush(pen);
    // Only a geometric pen can get here with a null brush; it leaves no mark.
    if (desc.style == BrushDesc::Style::Null) return true;
    PathObject po;
    // Open figures stay open, so their ends get end caps. A caller that wants closed outlines must
    // close the path beforehand.
    po.set(path, keeps_curves(dst), false);
    ClipObject co;
    // The bounds include the pen's reach, so a line just outside the clip whose thickness enters
    // it is still drawn.
    if (!set_clip(co, clip, bounds_of(po.path, pen_margin(pen)), dst, state.clip_unique)) return true;
    BrushObject bo;
    setup_brush(bo, desc, brush_colors(state), dst);
    LineAttributes la;
    line_attributes(pen, la);
    POINTL org{state.brush_origin.x, state.brush_origin.y};
    MIX mix = mix_of(state.rop2, state.bk_mode == TRANSPARENT);
    bool wide = !render::is_cosmetic(pen);
    // A geometric pen goes to the driver only if it reports GCAPS_GEOMETRICWIDE; cosmetic pens
    // need no such capability.
    bool driver_can = !wide || (dev->graphics_caps() & GCAPS_GEOMETRICWIDE);
    if (driver_can && may_call(dst, HOOK_STROKEPATH, INDEX_DrvStrokePath)) {
        HookScope scope(&dst, INDEX_DrvStrokePath);
        if (drv(dst).fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(dst.surfobj(), &po.po, &co.co, nullptr, &bo.bo,
                                                                &org, &la.la, mix))
            return true;
    }
    return EngStrokePath(dst.surfobj(), &po.po, &co.co, nullptr, &bo.bo, &org, &la.la, mix) != FALSE;
}

// Tries one combined driver call, then falls back on a separate fill and stroke. The combined call
// needs both a visible pen and a visible brush. The device lock covers both halves, so another
// thread's drawing cannot come between them.
bool stroke_and_fill_path(EngineSurface& dst, const raster::Path& path, raster::FillRule rule, const PenDesc& pen,
                          const BrushDesc& brush, const raster::Region& clip, const DrawState& state) {
    DeviceImpl* dev = dst.device_impl();
    if (!dev) return false;
    if (path.empty()) return true;
    std::lock_guard guard(dev->lock());
    bool no_pen = (pen.style & PS_STYLE_MASK) == PS_NULL;
    // True only for a geometric pen that the driver cannot draw itself; such a pen rules out the
    // combined call.
    bool wide = !render::is_cosmetic(pen) && !(dev->graphics_caps() & GCAPS_GEOMETRICWIDE);
    if (!no_pen && !wide && brush.style != BrushDesc::Style::Null &&
        may_call(dst, HOOK_STROKEANDFILLPATH, INDEX_DrvStrokeAndFillPath)) {
        PathObject po;
        po.set(path, keeps_curves(dst), true);
        ClipObject co;
        // One clip serves both parts, so its bounds take the pen's margin, the wider of the two.
        if (!set_clip(co, clip, bounds_of(po.path, pen_margin(pen)), dst, state.clip_unique)) return true;
        BrushObject stroke, fill;
        setup_brush(stroke, pen_brush(pen), brush_colors(state), dst);
        setup_brush(fill, brush, brush_colors(state), dst);
        LineAttributes la;
        line_attributes(pen, la);
        POINTL org{state.brush_origin.x, state.brush_origin.y};
        MIX mix = mix_of(state.rop2, state.bk_mode == TRANSPARENT);
        HookScope scope(&dst, INDEX_DrvStrokeAndFillPath);
        if (drv(dst).fn<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath)(
                dst.surfobj(), &po.po, &co.co, nullptr, &stroke.bo, &la.la, &fill.bo, &org, mix, fill_options(rule)))
            return true;
    }
    // Refused or not hooked: the fill, then the stroke of the closed figures.
    bool filled = fill_path(dst, path, rule, clip, brush, state);
    // stroke_path leaves figures open, so the path is closed here to match the outline of the
    // combined call. The stroke is tried even when the fill failed, and both must succeed for a
    // true result.
    bool stroked = no_pen || stroke_path(dst, path.closed(), pen, clip, state);
    return filled && stroked;
}

// Paints a region that is already in device pixels, with the region itself serving as the clip.
bool paint_region(EngineSurface& dst, const raster::Region& area, const BrushDesc& brush, const DrawState& state) {
    DeviceImpl* dev = dst.device_impl();
    if (!dev) return false;
    if (brush.style == BrushDesc::Style::Null) return true;
    std::lock_guard guard(dev->lock());
    raster::Region visible = area.intersected(whole(dst));
    ClipObject co;
    if (visible.empty()) return true;
    co.set_complex(visible, state.clip_unique);
    // set_complex describes the area in general terms; a single rectangle is then marked DC_RECT
    // so that the driver can work from rclBounds alone.
    if (visible.is_rect()) co.co.iDComplexity = DC_RECT;
    BrushObject bo;
    setup_brush(bo, brush, brush_colors(state), dst);
    POINTL org{state.brush_origin.x, state.brush_origin.y};
    return paint_on_device(dst, &co.co, &bo.bo, &org, mix_of(state.rop2, state.bk_mode == TRANSPARENT)) != FALSE;
}

namespace {

// The translation of a bitmap source onto the device.
void source_xlate(EngineSurface& dst, Surface& src, const DrawState& state, XlateObject& out) {
    // Works out how source pixel values become device colours. Sources deeper than 8 bits, or
    // without pixels at hand, get the trivial translation because there is no palette to look up.
    raster::Surface* px = src.pixels();
    DeviceImpl* dev = dst.device_impl();
    if (!px || px->bpp > 8) {
        out.trivial();
        return;
    }
    std::vector<ULONG> table;
    // A monochrome source on a colour device ignores its palette: 0 bits become the text colour
    // and 1 bits the background colour. Between two monochrome surfaces the palette is used as for
    // other indexed sources.
    if (px->bpp == 1 && dst.bpp() != 1) {
        table = {device_color(dev, colorref_of_rgb(rgb_of(state.text_color))),
                 device_color(dev, colorref_of_rgb(rgb_of(state.bk_color)))};
    } else {
        for (uint32_t rgb : px->palette) table.push_back(device_color(dev, colorref_of_rgb(rgb)));
    }
    out.set_table(std::move(table));
}

}  // namespace

// Copies without scaling. A rop4 has two raster operations: the low byte applies where the mask is
// set, the next byte where it is clear.
bool bit_blt(EngineSurface& dst, const raster::Rect& dst_rect, Surface* src, raster::Point src_origin,
             Surface* mask, raster::Point mask_origin, const BrushDesc* brush, uint32_t rop4,
             const raster::Region& clip, const DrawState& state) {
    DeviceImpl* dev = dst.device_impl();
    if (!dev) return false;
    rop4 = render::normalize_rop4(rop4);
    // Without a mask the foreground operation applies everywhere, so it is copied over the
    // background one: 0xAACC becomes 0xCCCC. The later test for a plain copy relies on this.
    if (!mask) rop4 = (rop4 & 0xFF) | (rop4 & 0xFF) << 8;
    uint8_t fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
    bool uses_source = raster::rop3_uses_source(fore) || raster::rop3_uses_source(back);
    // A source is demanded only when one of the operations reads it; pattern and constant fills
    // may pass null.
    if (uses_source && !src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard guard(dev->lock());
    // Puts the edges in order, so a rectangle from 50 to 10 covers 10 to 50. Nothing is mirrored
    // here.
    raster::Rect rect{std::min(dst_rect.left, dst_rect.right), std::min(dst_rect.top, dst_rect.bottom),
                      std::max(dst_rect.left, dst_rect.right), std::max(dst_rect.top, dst_rect.bottom)};
    ClipObject co;
    if (!set_clip(co, clip, rect, dst, state.clip_unique)) return true;
    XlateObject xo;
    if (uses_source) source_xlate(dst, *src, state, xo);
    BrushObject bo;
    bool uses_pattern = raster::rop3_uses_pattern(fore) || raster::rop3_uses_pattern(back);
    if (uses_pattern && brush) {
        BrushColors colors = brush_colors(state);
        // Cleared whatever the background mode is, since in a blt only rop4 decides how the brush
        // meets the destination.
        colors.transparent = false;
        setup_brush(bo, *brush, colors, dst);
    }
    // Null unless an operation reads the pattern and a brush was given, so `bo` is never passed
    // without being set up.
    BRUSHOBJ* pbo = uses_pattern && brush ? &bo.bo : nullptr;
    RECTL r = to_rectl(rect);
    POINTL sp{src_origin.x, src_origin.y}, mp{mask_origin.x, mask_origin.y};
    POINTL org{state.brush_origin.x, state.brush_origin.y};
    SURFOBJ* so_src = uses_source ? src->surfobj() : nullptr;
    // With equal operations the mask makes no difference to the result, so the driver is spared
    // it.
    SURFOBJ* so_mask = mask && fore != back ? mask->surfobj() : nullptr;
    // A plain copy prefers DrvCopyBits, which takes no mask, brush or operation. If that hook
    // cannot be called, the copy is offered to DrvBitBlt; a refusal from either goes straight to
    // EngBitBlt.
    if (rop4 == 0xCCCC && may_call(dst, HOOK_COPYBITS, INDEX_DrvCopyBits)) {
        HookScope scope(&dst, INDEX_DrvCopyBits);
        if (drv(dst).fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(dst.surfobj(), so_src, &co.co, &xo.xo, &r, &sp))
            return true;
    } else if (may_call(dst, HOOK_BITBLT, INDEX_DrvBitBlt)) {
        HookScope scope(&dst, INDEX_DrvBitBlt);
        if (drv(dst).fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(dst.surfobj(), so_src, so_mask, &co.co,
                                                       uses_source ? &xo.xo : nullptr, &r, &sp, &mp, pbo, &org,
                                                       rop4))
            return true;
    }
    return EngBitBlt(dst.surfobj(), so_src, so_mask, &co.co, uses_source ? &xo.xo : nullptr, &r, &sp, &mp, pbo,
                     &org, rop4) != FALSE;
}

// Copies with scaling or mirroring. Work that needs neither is passed on to bit_blt.
bool stretch_blt(EngineSurface& dst, const raster::Rect& dst_rect, Surface& src, const raster::Rect& src_rect,
                 Surface* mask, raster::Point mask_origin, const BrushDesc* brush, uint32_t rop4,
                 const raster::Region& clip, const DrawState& state) {
    DeviceImpl* dev = dst.device_impl();
    if (!dev) return false;
    rop4 = render::normalize_rop4(rop4);
    if (!mask) rop4 = (rop4 & 0xFF) | (rop4 & 0xFF) << 8;
    // Both sizes must be positive as well as equal: two rectangles mirrored alike have equal
    // negative widths and stay on the stretching path.
    bool same_size = dst_rect.width() == src_rect.width() && dst_rect.height() == src_rect.height() &&
                     dst_rect.width() > 0 && dst_rect.height() > 0;
    if (same_size)
        return bit_blt(dst, dst_rect, &src, {src_rect.left, src_rect.top}, mask, mask_origin, brush, rop4, clip,
                       state);
    if (!src.pixels()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard guard(dev->lock());
    // Ordered edges are used only to judge the clip.
    raster::Rect rect{std::min(dst_rect.left, dst_rect.right), std::min(dst_rect.top, dst_rect.bottom),
                      std::max(dst_rect.left, dst_rect.right), std::max(dst_rect.top, dst_rect.bottom)};
    ClipObject co;
    if (!set_clip(co, clip, rect, dst, state.clip_unique)) return true;
    XlateObject xo;
    source_xlate(dst, src, state, xo);
    BrushObject bo;
    BRUSHOBJ* pbo = nullptr;
    if (brush) {
        BrushColors colors = brush_colors(state);
        colors.transparent = false;
        setup_brush(bo, *brush, colors, dst);
        pbo = &bo.bo;
    }
    // The rectangles go to the driver with their edges as given, because reversed edges are what
    // express mirroring.
    RECTL rd = to_rectl(dst_rect), rs = to_rectl(src_rect);
    POINTL mp{mask_origin.x, mask_origin.y}, ht{0, 0};
    ULONG mode = static_cast<ULONG>(state.stretch_mode);
    SURFOBJ* so_mask = mask ? mask->surfobj() : nullptr;
    // DrvStretchBlt has no parameter for a raster operation, so it is used only for a plain copy.
    // Other operations, or a copy when that hook cannot be called, are offered to
    // DrvStretchBltROP.
    if (rop4 == 0xCCCC && may_call(dst, HOOK_STRETCHBLT, INDEX_DrvStretchBlt)) {
        HookScope scope(&dst, INDEX_DrvStretchBlt);
        if (drv(dst).fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(dst.surfobj(), src.surfobj(), so_mask, &co.co,
                                                               &xo.xo, nullptr, &ht, &rd, &rs, &mp, mode))
            return true;
    } else if (may_call(dst, HOOK_STRETCHBLTROP, INDEX_DrvStretchBltROP)) {
        HookScope scope(&dst, INDEX_DrvStretchBltROP);
        if (drv(dst).fn<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP)(dst.surfobj(), src.surfobj(), so_mask, &co.co,
                                                                     &xo.xo, nullptr, &ht, &rd, &rs, &mp, mode, pbo,
                                                                     rop4))
            return true;
    }
    return EngStretchBltROP(dst.surfobj(), src.surfobj(), so_mask, &co.co, &xo.xo, nullptr, &ht, &rd, &rs, &mp, mode,
                            pbo, rop4) != FALSE;
}

// Draws a run of glyphs with its optional opaque background and extra rectangles in one driver
// call. EngTextOut takes over with the same objects when the hook is absent or refuses.
bool text_out(EngineSurface& dst, fonts::RealizedFont& font, std::span<const GlyphPosition> glyphs,
              const raster::Rect& text_bounds, const raster::Rect* opaque, const raster::Region& clip,
              const DrawState& state, std::span<const raster::Rect> extras) {
    DeviceImpl* dev = dst.device_impl();
    if (!dev) return false;
    std::lock_guard guard(dev->lock());
    // The clip must be judged on everything the call paints, so the opaque rectangle and, below,
    // the extras widen the bounds of the text.
    raster::Rect bounds = opaque ? union_rect(text_bounds, *opaque) : text_bounds;
    // The driver takes the extra rectangles as a list ended by an empty one.
    std::vector<RECTL> extra_list;
    for (const raster::Rect& r : extras) {
        // An empty rectangle ends the list, so one in the middle would cut off those after it.
        if (r.empty()) continue;
        bounds = union_rect(bounds, r);
        extra_list.push_back(to_rectl(r));
    }
    RECTL* prcl_extra = nullptr;
    if (!extra_list.empty()) {
        extra_list.push_back(RECTL{0, 0, 0, 0});
        // Taken after the terminator is added, since adding it may move the vector's storage. With
        // no extras the pointer stays null.
        prcl_extra = extra_list.data();
    }
    ClipObject co;
    if (!set_clip(co, clip, bounds, dst, state.clip_unique)) return true;
    FontObject fo;
    // The font object carries the device's horizontal resolution.
    fo.set(font, static_cast<int>(dev->caps().logpixels_x));
    if (auto mode = drv(dst).fn<PFN_DrvGetGlyphMode>(INDEX_DrvGetGlyphMode)) mode(dev->dhpdev(), &fo.fo);
    StrObject so;
    so.set(fo, glyphs, text_bounds);
    BrushObject fore, back;
    BrushDesc text;
    text.color = state.text_color;
    BrushDesc bk;
    bk.color = state.bk_color;
    setup_brush(fore, text, brush_colors(state), dst);
    setup_brush(back, bk, brush_colors(state), dst);
    RECTL ro = opaque ? to_rectl(*opaque) : RECTL{};
    POINTL org{0, 0};
    // Foreground and background mix are both R2_COPYPEN, giving 0x0D0D. Text ignores the drawing
    // state's rop2.
    MIX mix = R2_COPYPEN | R2_COPYPEN << 8;
    if (may_call(dst, HOOK_TEXTOUT, INDEX_DrvTextOut)) {
        HookScope scope(&dst, INDEX_DrvTextOut);
        if (drv(dst).fn<PFN_DrvTextOut>(INDEX_DrvTextOut)(dst.surfobj(), &so.so, &fo.fo, &co.co, prcl_extra,
                                                         opaque ? &ro : nullptr, &fore.bo, &back.bo, &org, mix))
            return true;
    }
    return EngTextOut(dst.surfobj(), &so.so, &fo.fo, &co.co, prcl_extra, opaque ? &ro : nullptr, &fore.bo,
                      &back.bo, &org, mix) != FALSE;
}

}  // namespace ddi
}  // namespace vnx2::gdi::engine
