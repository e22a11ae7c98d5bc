// The Eng callbacks drivers call: surfaces, palettes, and the fall-backs
// that draw on engine bitmaps with the rasteriser or, on device surfaces,
// hand the drivers' own hooks what they can draw.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <winddi.h>
#include "brushes.h"
#include "colors.h"
#include "ddi_objects.h"
#include "device_impl.h"
#include "hook_calls.h"
#include "render.h"
#include "surfaces.h"

namespace vnx2::gdi::engine {

namespace {

// Implements the engine side of the driver interface. Drivers create surfaces and palettes here
// and get handles, and EngAssociateSurface ties a surface to its device and the hooks it wants.
// Drawing calls on a surface with pixels are rasterised directly; on a device surface they are
// reduced to simpler operations until a driver hook can take them: strokes and text become
// regions, paths become clips, and paints become blits. Drivers may call back into these functions
// from inside a hook, so HookScope records the running hooks per thread and may_call refuses to
// enter one twice for the same surface.
struct PaletteTable {
    // Guards both the map and next; take it for every access to either.
    std::mutex lock;
    std::unordered_map<uintptr_t, EnginePalette> palettes;
    // Value of the next palette handle. It starts above zero, so no handle looks null, and grows
    // by 4: 0x5000, 0x5004 and so on. A deleted handle is not given out again.
    uintptr_t next = 0x5000;
};
PaletteTable& palettes() {
    static PaletteTable t;
    return t;
}

EngineSurface* surface_of(SURFOBJ* so) { return EngineSurface::from_surfobj(so); }

raster::Rect surface_rect(const EngineSurface& s) { return {0, 0, s.width(), s.height()}; }

// Drivers may pass rectangles with swapped edges: left 10, right 2 becomes left 2, right 10. Use
// it where only the area matters, because it loses the mirroring.
raster::Rect ordered(const RECTL& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

// The R2 codes run from 1 to 16, so a zero is read as R2_WHITE before the conversion.
uint8_t rop3_of_r2(ULONG r2) { return raster::rop2_to_rop3(r2 == 0 ? R2_WHITE : static_cast<int>(r2)); }

// A driver's brush object realised for a pixel surface.
bool bitmap_brush(BRUSHOBJ* pbo, POINTL* org, raster::Surface& dst, RealizedBrush& out) {
    // The output is reset first, so a null pbo succeeds with a null brush rather than leaving old
    // contents behind.
    out = RealizedBrush{};
    if (!pbo) return true;
    if (BrushObject* b = BrushObject::from(pbo)) {
        BrushColors colors = b->colors;
        // The origin passed with the call wins over the one stored when the brush object was made.
        if (org) colors.origin = {org->x, org->y};
        // An iSolidColor of 0xFFFFFFFF marks a brush that is not solid; such brushes are realised
        // from their description below.
        if (b->desc.style == BrushDesc::Style::Solid && pbo->iSolidColor != 0xFFFFFFFF) {
            out.null = false;
            out.brush.solid = pbo->iSolidColor;   // the driver may have changed it
            // The colour is an index of the device the brush was made for, while dst may have
            // another format. It is therefore turned into an RGB colour through the device and
            // then into a pixel of dst. Without a device the value is used as it is.
            if (b->target && b->target->device_impl())
                out.brush.solid = pixel_of_rgb(dst, rgb_of(color_of_device_index(b->target->device_impl(),
                                                                                 pbo->iSolidColor)));
            return true;
        }
        return realize_brush(b->desc, dst, colors, out);
    }
    // A brush object the engine did not make has no description to realise, so only its solid
    // colour can be used and patterns fail.
    if (pbo->iSolidColor == 0xFFFFFFFF) return false;
    out.null = false;
    out.brush.solid = pbo->iSolidColor;
    return true;
}

// A translation of a driver's XLATEOBJ into a rasteriser map.
bool map_of(XLATEOBJ* pxlo, const raster::Surface& src, const raster::Surface& dst, raster::ColorMap& out) {
    out = {};
    // Only sources of up to 8 bits per pixel can use a table, since it holds one entry for each
    // possible pixel value: 16 entries at 4 bits per pixel.
    if (pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && src.bpp <= 8) {
        out.kind = raster::ColorMap::Kind::Table;
        size_t n = size_t{1} << src.bpp;
        // The table is filled to its full size even when the driver gave fewer entries, so that
        // every source pixel has one; the missing entries map to 0.
        for (size_t i = 0; i < n; ++i) out.table.push_back(i < pxlo->cEntries ? pxlo->pulXlate[i] : 0);
        return true;
    }
    return blit_map(src, dst, BlitColors{}, out);
}

// Returns a copy, so callers can flatten or close it without changing the driver's path. A path
// object that is not recognised gives an empty path.
raster::Path path_of(PATHOBJ* ppo) {
    PathObject* p = PathObject::from(ppo);
    return p ? p->path : raster::Path{};
}

// Collects the set mask pixels as horizontal spans in target coordinates; mask_origin is the mask
// pixel that falls on the target's top left corner. Places outside the mask count as 0. With
// target.left 10 and a mask row of 0 1 1 0, the run opens at x = 11 and closes at x = 13, giving
// the span 11 to 13 with its right end excluded.
raster::Region region_of_mask(const raster::Surface& mask, const raster::Rect& target, raster::Point mask_origin) {
    std::vector<raster::Span> spans;
    for (int32_t y = target.top; y < target.bottom; ++y) {
        int32_t my = mask_origin.y + (y - target.top);
        if (my < 0 || my >= mask.height) continue;
        int32_t start = -1;
        // x runs one step past the last pixel, where on is forced to false, so that a run touching
        // the right edge is closed as well.
        for (int32_t x = target.left; x <= target.right; ++x) {
            int32_t mx = mask_origin.x + (x - target.left);
            bool on = x < target.right && mx >= 0 && mx < mask.width && mask.pixel(mx, my) != 0;
            if (on && start < 0) start = x;
            if (!on && start >= 0) {
                spans.push_back({y, start, x});
                start = -1;
            }
        }
    }
    return raster::Region::from_spans(spans);
}

// Two passes with one ROP3 each: the foreground where the mask is 1, the
// background where it is 0 (skipped when it leaves the destination).
BOOL masked_passes(EngineSurface& target, SURFOBJ* src, const raster::Surface* mask, raster::Point mask_origin,
                   CLIPOBJ* pco, XLATEOBJ* pxlo, const raster::Rect& rect, POINTL* src_point, BRUSHOBJ* pbo,
                   POINTL* org, ROP4 rop4) {
    // The low byte of a ROP4 applies where the mask is 1, the next byte where it is 0. For 0xAACC
    // the first pass copies the source and the second is skipped, since 0xAA keeps the
    // destination.
    uint8_t fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
    raster::Region clip = clip_region_of(pco, surface_rect(target)).intersected(rect);
    // Without a mask the whole rectangle counts as 1, which leaves the second pass an empty area.
    raster::Region on = mask ? region_of_mask(*mask, rect, mask_origin) : raster::Region(rect);
    BOOL ok = TRUE;
    RECTL r = to_rectl(rect);
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t rop3 = pass == 0 ? fore : back;
        raster::Region area = pass == 0 ? clip.intersected(on) : clip.subtracted(on);
        if (rop3 == 0xAA || area.empty()) continue;
        ClipObject c;
        c.set_complex(area, pco ? pco->iUniq : 0);
        // The same ROP3 goes into both bytes, so the driver needs no mask: the clip already
        // selects the pixels. A pass with 0xCC becomes 0xCCCC, which also lets DrvCopyBits take
        // it. The call stands before ok, so a failed first pass does not stop the second.
        ok = blt_on_device(target, src, &c.co, pxlo, &r, src_point, pbo, org, ROP4{rop3} << 8 | rop3) && ok;
    }
    return ok;
}

// The surface and hook index pairs now running on this thread. Being thread-local, it needs no
// lock, and a hook running on another thread does not block this one.
thread_local std::vector<std::pair<const EngineSurface*, ULONG>> active_hooks;

}  // namespace

// The pointer refers to the entry in the table, not to a copy. An unordered_map keeps its elements
// in place when others are added, so it holds until EngDeletePalette removes this palette; the
// lock is already released on return.
const EnginePalette* find_palette(HPALETTE palette) {
    auto& t = palettes();
    std::lock_guard guard(t.lock);
    auto it = t.palettes.find(reinterpret_cast<uintptr_t>(palette));
    return it == t.palettes.end() ? nullptr : &it->second;
}

// Must be alive around the driver call it stands for. Construct it after may_call, because
// may_call answers false for this pair from then on.
HookScope::HookScope(const EngineSurface* surface, ULONG index) : surface_(surface), index_(index) {
    active_hooks.emplace_back(surface, index);
}
// Removes the newest matching entry by searching from the back, so other entries keep their order.
// A reverse iterator's base() points one element further on, hence the std::next before the
// conversion.
HookScope::~HookScope() {
    auto it = std::find(active_hooks.rbegin(), active_hooks.rend(), std::make_pair(surface_, index_));
    if (it != active_hooks.rend()) active_hooks.erase(std::next(it).base());
}
bool HookScope::active(const EngineSurface* surface, ULONG index) {
    return std::find(active_hooks.begin(), active_hooks.end(), std::make_pair(surface, index)) !=
           active_hooks.end();
}

// Three conditions must hold: the surface was associated with this hook flag, the driver supplies
// the function, and the hook is not already running for this surface on this thread. Without the
// last one, a DrvFillPath that calls EngFillPath for help would be called again without end. The
// flag is tested first because the device pointer is used without a check of its own.
bool may_call(const EngineSurface& surface, FLONG hook, ULONG index) {
    return surface.hooked(hook) && surface.device_impl()->driver().hook(index) &&
           !HookScope::active(&surface, index);
}

// Packs a foreground mix into the low byte and a background mix into the next. R2_COPYPEN (0x0D)
// gives 0x0D0D when opaque, and 0x0B0D when transparent, where R2_NOP leaves the background alone.
MIX mix_of(int rop2, bool transparent) {
    MIX fg = static_cast<MIX>(rop2 & 0xFF);
    return fg | (transparent ? MIX{R2_NOP} : fg) << 8;
}

// Converts each half of the mix by itself and keeps its place: 0x0D0D becomes 0xF0F0, and 0x0B0D
// becomes 0xAAF0.
ROP4 rop4_of_mix(MIX mix) {
    return ROP4{rop3_of_r2((mix >> 8) & 0xFF)} << 8 | rop3_of_r2(mix & 0xFF);
}

void record_unrendered(EngineSurface& target, const char* what) {
    if (DeviceImpl* d = target.device_impl()) d->note_unrendered(what);
}

// The last step for fills, strokes and text on device surfaces. DrvPaint is tried first; if it
// cannot be called or returns FALSE, the same paint is put to DrvBitBlt as a transfer without a
// source. Callers make sure the target belongs to a device.
BOOL paint_on_device(EngineSurface& target, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
    SURFOBJ* so = target.surfobj();
    if (may_call(target, HOOK_PAINT, INDEX_DrvPaint)) {
        HookScope scope(&target, INDEX_DrvPaint);
        if (target.device_impl()->driver().fn<PFN_DrvPaint>(INDEX_DrvPaint)(so, pco, pbo, org, mix)) return TRUE;
    }
    if (may_call(target, HOOK_BITBLT, INDEX_DrvBitBlt)) {
        // A paint carries no rectangle, but DrvBitBlt needs one: the clip's bounds serve, or the
        // whole surface when there is no clip.
        RECTL r = pco ? pco->rclBounds : RECTL{0, 0, target.width(), target.height()};
        HookScope scope(&target, INDEX_DrvBitBlt);
        return target.device_impl()->driver().fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(
            so, nullptr, nullptr, pco, nullptr, &r, nullptr, nullptr, pbo, org, rop4_of_mix(mix));
    }
    record_unrendered(target, "paint");
    return TRUE;
}

// Offers the path to DrvFillPath and falls back to painting when the hook is refused, missing or
// already running. try_hook lets a caller go straight to the fall-back.
BOOL fill_on_device(EngineSurface& target, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix,
                    FLONG options, bool try_hook) {
    if (try_hook && may_call(target, HOOK_FILLPATH, INDEX_DrvFillPath)) {
        HookScope scope(&target, INDEX_DrvFillPath);
        if (target.device_impl()->driver().fn<PFN_DrvFillPath>(INDEX_DrvFillPath)(target.surfobj(), ppo, pco, pbo,
                                                                                  org, mix, options))
            return TRUE;
    }
    // Refused: the path becomes a region painted through a complex clip.
    raster::Path path = path_of(ppo);
    // Curves are flattened before the figures are closed, and the result is cut to the clip here,
    // because the region replaces the caller's clip in the paint below.
    raster::Region area = raster::fill_region(path.has_curves() ? path.flattened().closed() : path.closed(),
                                              options == FP_WINDINGMODE ? raster::FillRule::Winding
                                                                        : raster::FillRule::Alternate)
                              .intersected(clip_region_of(pco, surface_rect(target)));
    // Nothing visible is a success, and the driver is not called with an empty clip.
    if (area.empty()) return TRUE;
    ClipObject c;
    c.set_complex(area, pco ? pco->iUniq : 0);
    return paint_on_device(target, &c.co, pbo, org, mix);
}

// Expects a ROP4 whose two bytes are equal, as no mask is handed on; different bytes go through
// masked_passes first. Plain copies prefer DrvCopyBits, everything else goes to DrvBitBlt. The
// hook's result is returned as it is, so a FALSE from DrvCopyBits does not lead to a try with
// DrvBitBlt.
BOOL blt_on_device(EngineSurface& target, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rect,
                   POINTL* src_point, BRUSHOBJ* pbo, POINTL* org, ROP4 rop4) {
    if ((rop4 & 0xFF) == 0xAA) return TRUE;
    const DriverLibrary& drv = target.device_impl()->driver();
    // When DrvCopyBits itself asks the engine for help, its running scope makes may_call false,
    // and the copy moves on to DrvBitBlt.
    if ((rop4 & 0xFFFF) == 0xCCCC && src && may_call(target, HOOK_COPYBITS, INDEX_DrvCopyBits)) {
        HookScope scope(&target, INDEX_DrvCopyBits);
        return drv.fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(target.surfobj(), src, pco, pxlo, rect, src_point);
    }
    if (may_call(target, HOOK_BITBLT, INDEX_DrvBitBlt)) {
        HookScope scope(&target, INDEX_DrvBitBlt);
        return drv.fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(target.surfobj(), src, nullptr, pco, pxlo, rect, src_point,
                                                     nullptr, pbo, org, rop4);
    }
    record_unrendered(target, "bit-block transfer");
    return TRUE;
}

}  // namespace vnx2::gdi::engine

using namespace vnx2::gdi::engine;
namespace raster = vnx2::raster;

namespace {

// Stretches (and halftones) a source into a 1-bpp bitmap of the visible
// target and hands it to the driver in one transfer.
BOOL stretch_to_device(EngineSurface& target, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
                       BRUSHOBJ* pbo, ROP4 rop4) {
    EngineSurface* src = surface_of(psoSrc);
    if (!src || !src->pixels() || !prclDest || !prclSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    raster::Rect dest = ordered(*prclDest);
    // Only the part that can be seen gets a bitmap, which bounds the memory when a large picture
    // is mostly clipped away.
    raster::Rect visible = raster::intersect(
        raster::intersect(dest, surface_rect(target)), clip_region_of(pco, surface_rect(target)).bounds());
    if (visible.empty()) return TRUE;
    auto temp = EngineSurface::bitmap(visible.width(), visible.height(), 1, {0x000000, 0xFFFFFF}, nullptr, 0);
    if (!temp) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    raster::Surface& t = *temp->pixels();
    // The destination moves into the bitmap's coordinates but is not cut, so the scale stays
    // right: a target from 100 to 500 whose visible part starts at 150 becomes -50 to 350. The
    // edges keep the driver's order, so a mirrored target stays mirrored.
    raster::Rect d{prclDest->left - visible.left, prclDest->top - visible.top, prclDest->right - visible.left,
                   prclDest->bottom - visible.top};
    raster::Rect s = to_rect(*prclSrc);
    raster::Surface& sp = *src->pixels();
    raster::ColorMap map;
    raster::StretchMode mode = raster::StretchMode::Halftone;
    if (sp.bpp == 1) {
        // Black-and-white sources keep their bits.
        mode = iMode == HALFTONE ? raster::StretchMode::Delete : render::stretch_mode_of(static_cast<int>(iMode));
        map.kind = raster::ColorMap::Kind::Table;
        // Each of the two source values is turned into a colour, through the driver's table if it
        // has an entry and else through the source's own palette, and then into black or white of
        // the bitmap.
        for (uint32_t i = 0; i < 2; ++i) {
            COLORREF c = pxlo && (pxlo->flXlate & XO_TABLE) && i < pxlo->cEntries
                             ? color_of_device_index(target.device_impl(), pxlo->pulXlate[i])
                             : colorref_of_rgb(rgb_of_pixel(sp, i));
            map.table.push_back(pixel_of_rgb(t, rgb_of(c)));
        }
    } else {
        blit_map(sp, t, BlitColors{}, map);
    }
    // Shifting the halftone origin by the visible corner keeps the pattern fixed to the surface.
    // Bands drawn by separate calls with different clips then join without a visible seam.
    raster::Point ht_origin = pptlHTOrg ? raster::Point{pptlHTOrg->x - visible.left, pptlHTOrg->y - visible.top}
                                        : raster::Point{-visible.left, -visible.top};
    render::stretch_blt(t, d, sp, s, nullptr, 0xCCCC, mode, ht_origin, raster::Region(t.rect()), {}, &map);

    XlateObject bw;
    // The bitmap's palette is black at 0 and white at 1. This table gives the device's own values
    // for them in the same order, so the two must change together.
    bw.set_table({device_color(target.device_impl(), 0x000000), device_color(target.device_impl(), 0xFFFFFF)});
    RECTL vr = to_rectl(visible);
    POINTL zero{0, 0};
    uint8_t fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
    if (fore != back) {
        // The mask follows the source's stretch.
        std::shared_ptr<EngineSurface> mask_temp;
        if (EngineSurface* m = surface_of(psoMask); m && m->pixels()) {
            mask_temp = EngineSurface::bitmap(visible.width(), visible.height(), 1, {0, 0xFFFFFF}, nullptr, 0);
            // The mask part starts at pptlMask and has the source's size: at (8, 0) with a 64 by
            // 32 source it spans 8 to 72 and 0 to 32. Stretching it to the same d keeps each mask
            // pixel over its source pixel.
            raster::Rect ms{pptlMask ? pptlMask->x : 0, pptlMask ? pptlMask->y : 0, 0, 0};
            ms.right = ms.left + s.width();
            ms.bottom = ms.top + s.height();
            render::stretch_blt(*mask_temp->pixels(), d, *m->pixels(), ms, nullptr, 0xCCCC,
                                raster::StretchMode::Delete, {}, raster::Region(t.rect()), {});
        }
        ClipObject whole;
        // Bitmap and mask both begin at the visible corner, so their origins are zero, and the
        // clip is limited to the visible part.
        whole.set(clip_region_of(pco, surface_rect(target)), visible, pco ? pco->iUniq : 0);
        return masked_passes(target, temp->surfobj(), mask_temp ? mask_temp->pixels() : nullptr,
                             {0, 0}, &whole.co, &bw.xo, visible, &zero, pbo, nullptr, rop4);
    }
    // Equal bytes need no mask, so one transfer does it. The source point is zero because the
    // bitmap's first pixel is the visible corner.
    return blt_on_device(target, temp->surfobj(), pco, &bw.xo, &vr, &zero, pbo, nullptr, rop4);
}

}  // namespace

extern "C" {

// A format for which bpp_of_format gives 0 is unknown and refused, as are negative sizes. Zero
// width or height is let through.
HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
    if (sizl.cx < 0 || sizl.cy < 0 || bpp_of_format(iFormatCompat) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = EngineSurface::device_surface(dhsurf, sizl, iFormatCompat);
    return s ? s->handle() : nullptr;
}

// With pvBits the driver supplies the memory and lWidth must be its positive row length in bytes;
// without it lWidth is ignored.
HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
    int32_t bpp = bpp_of_format(iFormat);
    if (bpp == 0 || sizl.cx < 0 || sizl.cy < 0 || (pvBits && lWidth <= 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The sign carries the row order: a row length of 16 gives 16 for a top-down bitmap and -16
    // for a bottom-up one. Zero goes with a null pvBits.
    ptrdiff_t stride = pvBits ? ((fl & BMF_TOPDOWN) ? lWidth : -lWidth) : 0;
    auto s = EngineSurface::bitmap(sizl.cx, sizl.cy, bpp, {}, pvBits, stride, !(fl & BMF_NOZEROINIT));
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The driver keeps only a handle, so the surface is entered in the table before this
    // function's own pointer to it goes away.
    SurfaceTable::instance().hold(s);
    return reinterpret_cast<HBITMAP>(s->handle());
}

// Until this call a surface has no device or hooks from here. Both are set together, which
// may_call relies on when it reads the device after testing a hook flag.
BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
    auto s = SurfaceTable::instance().find(hsurf);
    DeviceImpl* d = DeviceImpl::from_hdev(hdev);
    if (!s || !d) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Bits outside HOOK_FLAGS are dropped, so only real hook flags are stored.
    s->associate(d, flHooks & HOOK_FLAGS);
    return TRUE;
}

BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
    if (!SurfaceTable::instance().remove(hsurf)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Looks the handle up and returns the surface's own object. No lock is counted, which is why
// EngUnlockSurface has nothing to undo; the pointer is good only while the surface exists.
SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf) {
    auto s = SurfaceTable::instance().find(hsurf);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return s->surfobj();
}

VOID APIENTRY EngUnlockSurface(SURFOBJ* pso) { (void)pso; }

BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
    EngineSurface* s = surface_of(pso);
    if (!s || !prcl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (raster::Surface* px = s->pixels()) {
        raster::Brush b;
        // The colour is cut to the bits of a pixel: 1 bit at 1 bit per pixel, 24 bits at 24.
        // Depths of 32 take a separate branch, since shifting a 32-bit one by 32 places is
        // undefined; there the top byte is cleared.
        b.solid = px->bpp >= 32 ? iColor & 0xFFFFFF : iColor & ((1u << px->bpp) - 1);
        raster::fill_rect(*px, raster::intersect(ordered(*prcl), px->rect()), b, 0xF0);
    }
    return TRUE;
}

// What has to be supplied depends on the mode: an indexed palette needs 1 to 65536 colours, which
// are copied, and bit fields need three masks that are not zero. The RGB, BGR and CMYK modes store
// the mode alone. Everything is checked before a handle is used up.
HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                   FLONG flBlue) {
    EnginePalette p;
    p.mode = iMode;
    switch (iMode) {
    case PAL_INDEXED:
        if (cColors == 0 || cColors > 65536 || !pulColors) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        p.colors.assign(pulColors, pulColors + cColors);
        break;
    case PAL_BITFIELDS:
        if (!flRed || !flGreen || !flBlue) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        p.red = flRed;
        p.green = flGreen;
        p.blue = flBlue;
        break;
    case PAL_RGB:
    case PAL_BGR:
    case PAL_CMYK: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    auto& t = palettes();
    std::lock_guard guard(t.lock);
    uintptr_t h = t.next;
    t.next += 4;
    t.palettes.emplace(h, std::move(p));
    return reinterpret_cast<HPALETTE>(h);
}

// erase returns the number of entries removed, so a zero means the handle was unknown or already
// deleted.
BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
    auto& t = palettes();
    std::lock_guard guard(t.lock);
    if (t.palettes.erase(reinterpret_cast<uintptr_t>(hpal)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Bitmaps are drawn by the rasteriser in one go with mask and both operations. Device surfaces get
// the transfer as one call when the two bytes of rop4 agree, and as masked passes when they
// differ.
BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4) {
    EngineSurface* target = surface_of(psoTrg);
    if (!target || !prclTrg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    rop4 &= 0xFFFF;
    uint8_t fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
    // PATCOPY (0xF0) needs no source and SRCCOPY (0xCC) does. A bitmap target therefore accepts a
    // missing source as long as neither operation reads it.
    bool uses_source = raster::rop3_uses_source(fore) || raster::rop3_uses_source(back);
    EngineSurface* src = surface_of(psoSrc);
    EngineSurface* mask = surface_of(psoMask);
    raster::Rect rect = ordered(*prclTrg);
    if (raster::Surface* px = target->pixels()) {
        if (uses_source && (!src || !src->pixels())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        RealizedBrush brush;
        if (!bitmap_brush(pbo, pptlBrush, *px, brush)) return FALSE;
        raster::ColorMap map;
        // The map is built only when a source is read, because src may be null otherwise.
        if (uses_source) map_of(pxlo, *src->pixels(), *px, map);
        raster::Point sp = pptlSrc ? raster::Point{pptlSrc->x, pptlSrc->y} : raster::Point{};
        raster::Point mp = pptlMask ? raster::Point{pptlMask->x, pptlMask->y} : raster::Point{};
        return render::bit_blt(*px, rect, uses_source ? src->pixels() : nullptr, sp,
                               mask ? mask->pixels() : nullptr, mp, &brush, rop4,
                               clip_region_of(pco, px->rect()), {}, uses_source ? &map : nullptr);
    }
    if (!target->device_impl()) return FALSE;
    if (fore != back) {
        // The driver cannot read its destination: one pass per ROP3.
        raster::Point mp = pptlMask ? raster::Point{pptlMask->x, pptlMask->y} : raster::Point{};
        const raster::Surface* mpx = mask ? mask->pixels() : nullptr;
        if (!mpx && src && src->pixels() && src->bpp() == 1) {
            // Without a mask the source's bits select the operations.
            mpx = src->pixels();
            mp = pptlSrc ? raster::Point{pptlSrc->x, pptlSrc->y} : raster::Point{};
        }
        return masked_passes(*target, psoSrc, mpx, mp, pco, pxlo, rect, pptlSrc, pbo, pptlBrush, rop4);
    }
    RECTL r = to_rectl(rect);
    return blt_on_device(*target, psoSrc, pco, pxlo, &r, pptlSrc, pbo, pptlBrush, rop4);
}

// A copy is a transfer with 0xCC in both bytes, so neither mask nor brush is needed. The source
// must have pixels, even when the target is a device surface.
BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          POINTL* pptlSrc) {
    EngineSurface* src = surface_of(psoSrc);
    if (!src || !src->pixels()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

// A bitmap target is stretched in place. For a device surface the picture is first made in a
// bitmap by stretch_to_device and then transferred.
BOOL APIENTRY EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                               COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                               POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
    (void)pca;
    EngineSurface* target = surface_of(psoDest);
    EngineSurface* src = surface_of(psoSrc);
    if (!target || !src || !src->pixels() || !prclDest || !prclSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    rop4 &= 0xFFFF;
    if (raster::Surface* px = target->pixels()) {
        RealizedBrush brush;
        if (!bitmap_brush(pbo, nullptr, *px, brush)) return FALSE;
        raster::ColorMap map;
        map_of(pxlo, *src->pixels(), *px, map);
        raster::Point org = pptlHTOrg ? raster::Point{pptlHTOrg->x, pptlHTOrg->y} : raster::Point{};
        // The rectangles are converted without ordering their edges, so a mirrored stretch keeps
        // its direction.
        return render::stretch_blt(*px, to_rect(*prclDest), *src->pixels(), to_rect(*prclSrc), &brush, rop4,
                                   render::stretch_mode_of(static_cast<int>(iMode)), org,
                                   clip_region_of(pco, px->rect()), {}, &map);
    }
    if (!target->device_impl()) return FALSE;
    return stretch_to_device(*target, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                             pbo, rop4);
}

// The plain form has no raster operation of its own; 0xCCCC copies the source and makes the null
// brush harmless.
BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                            POINTL* pptlMask, ULONG iMode) {
    return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                            nullptr, 0xCCCC);
}

// On a bitmap only the low byte of mix, the foreground, is used. On a device surface both bytes
// travel on to the driver.
BOOL APIENTRY EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    EngineSurface* target = surface_of(pso);
    if (!target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (raster::Surface* px = target->pixels()) {
        RealizedBrush brush;
        if (!bitmap_brush(pbo, pptlBrushOrg, *px, brush)) return FALSE;
        paint_area(*px, clip_region_of(pco, px->rect()), brush, rop3_of_r2(mix & 0xFF));
        return TRUE;
    }
    if (!target->device_impl()) return FALSE;
    // Called by the driver's own DrvPaint: the hook is not called again.
    return paint_on_device(*target, pco, pbo, pptlBrushOrg, mix);
}

// A path object the engine did not make is refused, since its points could not be read for the
// fall-back.
BOOL APIENTRY EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
    EngineSurface* target = surface_of(pso);
    if (!target || !PathObject::from(ppo)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the exact value FP_WINDINGMODE selects winding; every other value gives the alternate
    // rule.
    raster::FillRule rule = flOptions == FP_WINDINGMODE ? raster::FillRule::Winding : raster::FillRule::Alternate;
    if (raster::Surface* px = target->pixels()) {
        RealizedBrush brush;
        if (!bitmap_brush(pbo, pptlBrushOrg, *px, brush)) return FALSE;
        raster::Path path = path_of(ppo);
        return render::fill_path(*px, path.has_curves() ? path.flattened().closed() : path.closed(), rule,
                                 clip_region_of(pco, px->rect()), brush, rop3_of_r2(mix & 0xFF));
    }
    if (!target->device_impl()) return FALSE;
    return fill_on_device(*target, ppo, pco, pbo, pptlBrushOrg, mix, flOptions, true);
}

// Geometric lines are widened and continue as a path fill, cosmetic lines become pixel spans. On a
// device surface this leads to DrvFillPath or to a paint through a clip, so the driver needs no
// line hook of its own.
BOOL APIENTRY EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
    (void)pxo;
    EngineSurface* target = surface_of(pso);
    if (!target || !PathObject::from(ppo) || !plineattrs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    raster::Path path = path_of(ppo);
    if (path.has_curves()) path = path.flattened();
    bool geometric = (plineattrs->fl & LA_GEOMETRIC) != 0;
    if (geometric) {
        raster::GeometricPen pen;
        // The width is rounded to whole units and is at least 1: 2.6 becomes 3, and 0.3 rounds to
        // 0 and is raised to 1, so a thin line does not vanish.
        pen.width = std::max(1, static_cast<int32_t>(plineattrs->elWidth.e + 0.5f));
        pen.cap = plineattrs->iEndCap == ENDCAP_SQUARE ? raster::LineCap::Square
                  : plineattrs->iEndCap == ENDCAP_BUTT ? raster::LineCap::Flat
                                                       : raster::LineCap::Round;
        pen.join = plineattrs->iJoin == JOIN_BEVEL  ? raster::LineJoin::Bevel
                   : plineattrs->iJoin == JOIN_MITER ? raster::LineJoin::Miter
                                                     : raster::LineJoin::Round;
        pen.miter_limit = plineattrs->eMiterLimit;
        // Dash lengths of geometric lines are floats, read from the member e. Negative ones count
        // as 0, the others are rounded: 4.5 becomes 5.
        if ((plineattrs->fl & LA_STYLED) && plineattrs->pstyle)
            for (ULONG i = 0; i < plineattrs->cstyle; ++i)
                pen.dashes.push_back(static_cast<uint32_t>(std::max(0.0f, plineattrs->pstyle[i].e) + 0.5f));
        PathObject wide;
        // The outline is wrapped in a path object because DrvFillPath takes one. It is filled by
        // the winding rule, so that overlaps at the joins stay solid.
        wide.set(raster::widen(path, pen), false, true);
        if (raster::Surface* px = target->pixels()) {
            RealizedBrush brush;
            if (!bitmap_brush(pbo, pptlBrushOrg, *px, brush)) return FALSE;
            return render::fill_path(*px, wide.path, raster::FillRule::Winding, clip_region_of(pco, px->rect()),
                                     brush, rop3_of_r2(mix & 0xFF));
        }
        if (!target->device_impl()) return FALSE;
        return fill_on_device(*target, &wide.po, pco, pbo, pptlBrushOrg, mix, FP_WINDINGMODE, true);
    }
    raster::CosmeticStyle style;
    // A device surface uses the device's own step; a bitmap with no device uses 3 pixels per style
    // unit.
    uint32_t step = target->device_impl() ? target->device_impl()->style_step() : 3;
    // The style array is a union: cosmetic runs are whole numbers in the member l, not floats as
    // above. Reading the wrong member would give senseless lengths.
    if ((plineattrs->fl & LA_STYLED) && plineattrs->pstyle)
        for (ULONG i = 0; i < plineattrs->cstyle; ++i)
            style.runs.push_back(static_cast<uint32_t>(std::max<LONG>(plineattrs->pstyle[i].l, 0)));
    style.alternate = (plineattrs->fl & LA_ALTERNATE) != 0;
    style.style_step = step;
    bool styled = !style.runs.empty() || style.alternate;
    raster::Rect whole = surface_rect(*target);
    raster::Region clip = clip_region_of(pco, whole);
    if (raster::Surface* px = target->pixels()) {
        RealizedBrush brush;
        if (!bitmap_brush(pbo, pptlBrushOrg, *px, brush)) return FALSE;
        return render::stroke_cosmetic(*px, path, clip, brush, styled ? &style : nullptr, nullptr,
                                       rop3_of_r2(mix & 0xFF));
    }
    if (!target->device_impl()) return FALSE;
    // The clip's bounds limit the spans while they are made, then clip_spans cuts them to the
    // exact shape. Working this way avoids producing spans for parts of a long line far off the
    // surface.
    auto spans = render::clip_spans(raster::stroke_cosmetic_spans(path, clip.bounds(), styled ? &style : nullptr),
                                    clip);
    raster::Region area = raster::Region::from_spans(spans);
    if (area.empty()) return TRUE;
    // The line's pixels become the clip, and painting the brush through it draws the line. The
    // caller's iUniq is carried over to the new clip.
    ClipObject c;
    c.set_complex(area, pco ? pco->iUniq : 0);
    return paint_on_device(*target, &c.co, pbo, pptlBrushOrg, mix);
}

// The fill comes first so that the stroke lies over it, and the stroke is tried even if the fill
// failed. A part without its brush, or a stroke without line attributes, is skipped and counts as
// done.
BOOL APIENTRY EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                   LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                   FLONG flOptions) {
    BOOL filled = pboFill ? EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions) : TRUE;
    BOOL stroked = pboStroke && plineattrs
                       ? EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill)
                       : TRUE;
    return filled && stroked;
}

// Gathers the ink of the whole string into one region and paints it once with the foreground
// brush, together with the extra rectangles. Where an extra rectangle crosses a glyph the pixels
// are painted only once, which matters for mixes such as XOR.
BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    EngineSurface* target = surface_of(pso);
    if (!target || !pstro || !pfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    raster::Rect whole = surface_rect(*target);
    raster::Region clip = clip_region_of(pco, whole);
    // Ink of every glyph as spans.
    std::vector<raster::Span> ink;
    STROBJ_vEnumStart(pstro);
    ULONG count = 0;
    GLYPHPOS* gp = nullptr;
    auto add_glyphs = [&](ULONG n, GLYPHPOS* pos) {
        for (ULONG i = 0; i < n; ++i) {
            GLYPHDATA* gd = nullptr;
            HGLYPH hg = pos[i].hg;
            // Glyphs are fetched one at a time. One that has no bitmap is left out and the rest of
            // the string is still drawn.
            if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 || !gd ||
                !gd->gdf.pgb)
                continue;
            const GLYPHBITS* gb = gd->gdf.pgb;
            // Rows of a glyph bitmap are padded to whole bytes, so 10 pixels take 2 bytes.
            int32_t row_bytes = (gb->sizlBitmap.cx + 7) / 8;
            for (int32_t y = 0; y < gb->sizlBitmap.cy; ++y) {
                const BYTE* row = gb->aj + y * row_bytes;
                int32_t start = -1;
                for (int32_t x = 0; x <= gb->sizlBitmap.cx; ++x) {
                    // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1. At x
                    // equal to the width the first test fails, so no byte past the row is read,
                    // and a run that reaches the edge is closed.
                    bool on = x < gb->sizlBitmap.cx && (row[x >> 3] >> (7 - (x & 7))) & 1;
                    if (on && start < 0) start = x;
                    if (!on && start >= 0) {
                        // ptlOrigin is the offset from the glyph's position to the corner of its
                        // bitmap, so the sum places the bitmap on the surface.
                        int32_t ox = pos[i].ptl.x + gb->ptlOrigin.x, oy = pos[i].ptl.y + gb->ptlOrigin.y;
                        ink.push_back({oy + y, ox + start, ox + x});
                        start = -1;
                    }
                }
            }
        }
    };
    // When pgp is set, all glyph positions are already in that array. Otherwise they come in
    // batches, and the last batch arrives together with the FALSE that ends the loop, so it is
    // drawn before the test.
    if (pstro->pgp) {
        add_glyphs(pstro->cGlyphs, pstro->pgp);
    } else {
        BOOL more;
        do {
            more = STROBJ_bEnum(pstro, &count, &gp);
            if (gp) add_glyphs(count, gp);
        } while (more);
    }
    raster::Region glyphs = raster::Region::from_spans(render::clip_spans(ink, clip));
    std::vector<raster::Rect> extras;
    // The list of extra rectangles has no count; a rectangle whose four members are all zero ends
    // it.
    for (RECTL* r = prclExtra; r && (r->left | r->top | r->right | r->bottom) != 0; ++r) extras.push_back(ordered(*r));
    raster::Region extra = raster::Region::from_rects(extras).intersected(clip);
    if (raster::Surface* px = target->pixels()) {
        // The background must be painted before the ink, or it would cover the text. It needs both
        // a rectangle and a brush.
        if (prclOpaque && pboOpaque) {
            RealizedBrush ob;
            if (bitmap_brush(pboOpaque, pptlOrg, *px, ob))
                paint_area(*px, clip.intersected(ordered(*prclOpaque)), ob, 0xF0);
        }
        RealizedBrush fb;
        if (!bitmap_brush(pboFore, pptlOrg, *px, fb)) return FALSE;
        paint_area(*px, glyphs.united(extra), fb, rop3_of_r2(mix & 0xFF));
        return TRUE;
    }
    if (!target->device_impl()) return FALSE;
    BOOL ok = TRUE;
    if (prclOpaque && pboOpaque) {
        raster::Region area = clip.intersected(ordered(*prclOpaque));
        if (!area.empty()) {
            ClipObject c;
            c.set_complex(area, pco ? pco->iUniq : 0);
            // 0x0D0D is R2_COPYPEN in both halves, so the background replaces what was there,
            // whatever mix the text uses.
            ok = paint_on_device(*target, &c.co, pboOpaque, pptlOrg, 0x0D0D) && ok;
        }
    }
    raster::Region fore = glyphs.united(extra);
    // A string with no visible ink, such as blanks or text outside the clip, needs no call to the
    // driver and succeeds.
    if (!fore.empty()) {
        ClipObject c;
        c.set_complex(fore, pco ? pco->iUniq : 0);
        ok = paint_on_device(*target, &c.co, pboFore, pptlOrg, mix) && ok;
    }
    return ok;
}

}  // extern "C"
