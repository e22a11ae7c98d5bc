// Bit-block transfers and pixel and region painting: BitBlt, StretchBlt,
// MaskBlt, PatBlt, StretchDIBits, SetDIBitsToDevice, SetPixel/GetPixel and
// FillRgn/FrameRgn/PaintRgn/InvertRgn, all through the engine.
#include <algorithm>
#include "dc_state.h"
#include "dibs.h"
#include "gdi/raster/paint.h"
#include "objects.h"

namespace vnx2::gdi {

namespace {

// Carries out pixel transfers and region painting on a device context's surface. Each drawing call
// first fills a DrawContext through begin_drawing, then maps logical coordinates to device pixels,
// and hands the engine a surface, a clip region and a drawing state. The block transfers meet in
// transfer, which settles mirroring and picks a plain copy or a stretch; the region calls build a
// clipped device region and paint that. Raster operations travel as a ROP4, whose low byte applies
// where the mask is 1 and high byte where it is 0.
LONG add_clamped(LONG a, LONG b) {
    int64_t v = int64_t{a} + b;
    return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The ROP4 of a ternary raster operation: the same ROP3 for both mask states.
uint32_t rop4_of(DWORD rop) {
    // The ROP3 sits in bits 16 to 23; the rest of the code is ignored. SRCCOPY, 0x00CC0020, gives
    // 0xCC and so 0xCCCC.
    uint32_t rop3 = (rop >> 16) & 0xFF;
    return rop3 | (rop3 << 8);
}

// Either half may need the source, so both bytes are asked; the answer decides whether a source
// context is required at all.
bool rop4_uses_source(uint32_t rop4) {
    return raster::rop3_uses_source(static_cast<uint8_t>(rop4)) || raster::rop3_uses_source(static_cast<uint8_t>(rop4 >> 8));
}

bool rop4_uses_pattern(uint32_t rop4) {
    return raster::rop3_uses_pattern(static_cast<uint8_t>(rop4)) || raster::rop3_uses_pattern(static_cast<uint8_t>(rop4 >> 8));
}

// A device rectangle from two corners, kept in their order: a negative
// extent mirrors.
struct Extent {
    raster::Point a, b;
    int32_t width() const { return b.x - a.x; }
    int32_t height() const { return b.y - a.y; }
    raster::Rect rect() const { return {a.x, a.y, b.x, b.y}; }
};

// Maps both corners rather than scaling the size, so neighbouring blocks that share a logical edge
// share the device edge too. An axis flipped by the mapping shows up as a negative extent.
Extent device_extent(const DeviceContext& dc, int x, int y, int w, int h) {
    return {to_device(dc, x, y), to_device(dc, add_clamped(x, w), add_clamped(y, h))};
}

raster::Rect normalised(const Extent& e) {
    return {std::min(e.a.x, e.b.x), std::min(e.a.y, e.b.y), std::max(e.a.x, e.b.x), std::max(e.a.y, e.b.y)};
}

// The transfer every blit function comes to: `src` null for ROPs without a
// source, `src_dc` the context whose background colour a colour to mono
// conversion matches.
bool transfer(DrawContext& d, Extent dst, engine::Surface* src, const DeviceContext* src_dc, Extent from,
              engine::Surface* mask, raster::Point mask_origin, uint32_t rop4) {
    // Nothing to cover counts as success. It also guarantees a non-zero destination size for the
    // comparisons below.
    if (dst.width() == 0 || dst.height() == 0) return TRUE;
    engine::BrushDesc brush;
    bool pattern = rop4_uses_pattern(rop4);
    if (pattern) brush = selected_brush(*d.dc);
    // A copy, so the background colour set for a mono conversion does not reach the context's own
    // state.
    engine::DrawState state = d.state;
    // Applies only from a colour source to a 1-bit destination. The colour is resolved against the
    // source context; a caller without one keeps the destination's background.
    if (src && src_dc && src->bpp() != 1 && d.surface->bpp() == 1)
        state.bk_color = colorref_of(resolve_colour(src_dc, src_dc->state->bk_color));
    const engine::BrushDesc* brush_ptr = pattern ? &brush : nullptr;
    // Without a source there is nothing to mirror, so the corners are simply put in order.
    if (!src) {
        return engine::bit_blt(*d.surface, normalised(dst), nullptr, {}, mask, mask_origin, brush_ptr, rop4, d.clip,
                               state);
    }
    // Mirrored twice is not mirrored.
    if (dst.width() < 0 && from.width() < 0) {
        // Swapping both pairs keeps each source edge opposite the same destination edge: 10..0
        // from 20..10 becomes 0..10 from 10..20, which can then go as a plain copy.
        std::swap(dst.a.x, dst.b.x);
        std::swap(from.a.x, from.b.x);
    }
    if (dst.height() < 0 && from.height() < 0) {
        std::swap(dst.a.y, dst.b.y);
        std::swap(from.a.y, from.b.y);
    }
    // A plain copy needs equal sizes and a left-to-right, top-to-bottom destination. An extent
    // still negative on one side only must go to the stretch, which receives the corners in their
    // mirrored order.
    if (dst.width() == from.width() && dst.height() == from.height() && dst.width() > 0 && dst.height() > 0)
        return engine::bit_blt(*d.surface, dst.rect(), src, from.a, mask, mask_origin, brush_ptr, rop4, d.clip, state);
    if (from.width() == 0 || from.height() == 0) return TRUE;
    return engine::stretch_blt(*d.surface, dst.rect(), *src, from.rect(), mask, mask_origin, brush_ptr, rop4, d.clip,
                               state);
}

// Shared path of BitBlt, StretchBlt and MaskBlt. The destination is prepared first, and a ROP
// without a source returns before hdcSrc is looked up, so that handle may be null for something
// like PATCOPY.
BOOL blit(HDC hdcDest, int x, int y, int w, int h, HDC hdcSrc, int xs, int ys, int ws, int hs, HBITMAP mask_bitmap,
          int xm, int ym, uint32_t rop4) {
    DrawContext d;
    if (!begin_drawing(hdcDest, d)) return FALSE;
    Extent dst = device_extent(*d.dc, x, y, w, h);
    if (!rop4_uses_source(rop4))
        return transfer(d, dst, nullptr, nullptr, {}, nullptr, {}, rop4);
    DeviceContext* src_dc = dc_from_handle(hdcSrc);
    if (!src_dc) return FALSE;
    if (!src_dc->surface || !src_dc->surface->pixels()) {
        // A printer's device surface cannot be read back.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    engine::Surface* mask = nullptr;
    // Owns the bitmap while the raw `mask` pointer is in use, so it has to stay in scope until
    // transfer returns.
    std::shared_ptr<BitmapObject> mask_object;
    if (mask_bitmap) {
        mask_object = lookup_as<BitmapObject>(mask_bitmap, OBJ_BITMAP);
        if (!mask_object) return FALSE;
        // A mask selects between two ROP3s, so only one bit per pixel makes sense.
        if (!mask_object->surface || mask_object->surface->bpp() != 1) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        mask = mask_object->surface.get();
    }
    // The source corners go through the source context's own mapping. Equal logical sizes can
    // therefore differ in device pixels, and transfer then stretches.
    Extent from = device_extent(*src_dc, xs, ys, ws, hs);
    return transfer(d, dst, src_dc->surface.get(), src_dc, from, mask, {xm, ym}, rop4);
}

// `ok` tells a bad handle from a region that is merely empty after clipping: callers fail on the
// first and succeed without drawing on the second.
raster::Region clipped_device_region(const DrawContext& d, HRGN hrgn, bool& ok) {
    const raster::Region* region = region_of(hrgn);
    ok = region != nullptr;
    if (!region) return {};
    return region_to_device(*d.dc, *region).intersected(d.clip);
}

}  // namespace

}  // namespace vnx2::gdi

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

extern "C" {

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    return blit(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, nullptr, 0, 0, rop4_of(rop));
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop) {
    return blit(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, nullptr, 0, 0, rop4_of(rop));
}

BOOL WINAPI MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
                    HBITMAP hbmMask, int xMask, int yMask, DWORD rop) {
    // MAKEROP4: the foreground ROP3 where the mask is 1, the background one where it is 0.
    uint32_t fore = (rop >> 16) & 0xFF;
    // MAKEROP4(SRCCOPY, DSTINVERT) has 0xCC in bits 16 to 23 and 0x55 in bits 24 to 31, which
    // gives 0x55CC. With no mask the foreground operation is used for both halves.
    uint32_t back = (rop >> 24) & 0xFF;
    uint32_t rop4 = hbmMask ? (fore | (back << 8)) : (fore | (fore << 8));
    return blit(hdcDest, xDest, yDest, width, height, hdcSrc, xSrc, ySrc, width, height, hbmMask, xMask, yMask, rop4);
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    uint32_t rop4 = rop4_of(rop);
    // There is no source context to read from, so such a ROP is refused before drawing begins.
    if (rop4_uses_source(rop4)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DrawContext d;
    if (!begin_drawing(hdc, d)) return FALSE;
    // A null brush paints nothing and still succeeds, but only matters if the ROP uses the
    // pattern; BLACKNESS goes ahead.
    if (rop4_uses_pattern(rop4) && selected_brush(*d.dc).style == engine::BrushDesc::Style::Null) return TRUE;
    return transfer(d, device_extent(*d.dc, x, y, w, h), nullptr, nullptr, {}, nullptr, {}, rop4);
}

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                         DWORD rop) {
    DrawContext d;
    if (!begin_drawing(hdc, d)) return 0;
    DibFormat f;
    if (!parse_dib(lpbmi, iUsage, d.dc, f)) return 0;
    if (!lpBits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto source = wrap_dib(f, lpBits, f.height);
    if (!source) return 0;
    // Source rows count from the bottom of a bottom-up DIB.
    Extent from;
    from.a.x = xSrc;
    from.b.x = add_clamped(xSrc, SrcWidth);
    // Turns a count from the bottom into rows from the top. With a height of 100, ySrc 10 and
    // SrcHeight 20 select rows 70 to 90. A negative SrcHeight leaves a.y below b.y, which transfer
    // treats as mirrored.
    if (f.bottom_up) {
        from.a.y = add_clamped(f.height, -add_clamped(ySrc, SrcHeight));
        from.b.y = add_clamped(f.height, -ySrc);
    } else {
        from.a.y = ySrc;
        from.b.y = add_clamped(ySrc, SrcHeight);
    }
    Extent dst = device_extent(*d.dc, xDest, yDest, DestWidth, DestHeight);
    uint32_t rop4 = rop4_of(rop);
    // A DIB has no context of its own, hence the null src_dc.
    bool ok = rop4_uses_source(rop4) ? transfer(d, dst, source.get(), nullptr, from, nullptr, {}, rop4)
                                     : transfer(d, dst, nullptr, nullptr, {}, nullptr, {}, rop4);
    // Success reports the height of the whole DIB, not the number of rows taken from it.
    return ok ? f.height : 0;
}

int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                             UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse) {
    DrawContext d;
    if (!begin_drawing(hdc, d)) return 0;
    DibFormat f;
    if (!parse_dib(lpbmi, ColorUse, d.dc, f)) return 0;
    if (!lpvBits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (StartScan >= static_cast<UINT>(f.height) || cLines == 0) return 0;
    // The buffer holds only a band of the DIB, and the count is limited to the scans left after
    // StartScan: 100 rows from scan 90 allow 10 at most.
    int32_t lines = static_cast<int32_t>(std::min<UINT>(cLines, static_cast<UINT>(f.height) - StartScan));
    auto band = wrap_dib(f, lpvBits, lines);
    if (!band) return 0;
    int32_t start = static_cast<int32_t>(StartScan);
    // Sizes arrive unsigned; limiting them keeps the conversion to signed from turning negative.
    int32_t width = static_cast<int32_t>(std::min<DWORD>(w, 0x7FFFFFFF));
    int32_t height = static_cast<int32_t>(std::min<DWORD>(h, 0x7FFFFFFF));
    // Rows of the whole DIB, top row 0: the band's and the source rectangle's.
    int32_t band_top = f.bottom_up ? f.height - start - lines : start;
    // Held in 64 bits so that extreme values of ySrc and height do not overflow while the overlap
    // is worked out.
    int64_t src_top = f.bottom_up ? int64_t{f.height} - ySrc - height : ySrc;
    // Only rows present in both the band and the requested rectangle are drawn. For a bottom-up
    // DIB of 100 rows, scans 10 to 29 are rows 70 to 90 from the top; a full-height request then
    // draws just those.
    int64_t r0 = std::max<int64_t>(src_top, band_top);
    int64_t r1 = std::min<int64_t>(src_top + height, band_top + lines);
    // A band outside the rectangle is still a success, so a caller feeding the image in bands sees
    // its lines accepted.
    if (r0 >= r1 || width == 0) return lines;
    // Only the origin is mapped. Width and height stay in device pixels, so the image is never
    // scaled.
    raster::Point origin = to_device(*d.dc, xDest, yDest);
    // The offset from src_top places each band at its own height in the image; rows 70 to 90 land
    // 70 pixels below the origin.
    raster::Rect dst{origin.x, static_cast<int32_t>(origin.y + (r0 - src_top)), add_clamped(origin.x, width),
                     static_cast<int32_t>(origin.y + (r1 - src_top))};
    raster::Point from{xSrc, static_cast<int32_t>(r0 - band_top)};
    if (!engine::bit_blt(*d.surface, dst, band.get(), from, nullptr, {}, nullptr, 0xCCCC, d.clip, d.state)) return 0;
    return lines;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
    DrawContext d;
    if (!begin_drawing(hdc, d)) return CLR_INVALID;
    raster::Point p = to_device(*d.dc, x, y);
    if (!d.clip.contains(p)) return CLR_INVALID;
    uint32_t rgb = resolve_colour(d.dc, color);
    if (raster::Surface* pixels = d.surface->pixels()) {
        // The pixel is stored directly, without the context's ROP2. Reading the value back gives
        // the caller the colour the surface could really hold, which may differ from the one asked
        // for.
        uint32_t value = pixel_of_rgb(*pixels, rgb);
        pixels->set_pixel(p.x, p.y, value);
        return colorref_of(rgb_of_pixel(*pixels, value));
    }
    // A surface without readable pixels gets a one-pixel region painted instead. R2_COPYPEN keeps
    // the result the same as a direct store, and the resolved colour is returned since nothing can
    // be read back.
    engine::BrushDesc brush;
    brush.style = engine::BrushDesc::Style::Solid;
    brush.color = colorref_of(rgb);
    engine::DrawState state = d.state;
    state.rop2 = R2_COPYPEN;
    if (!engine::paint_region(*d.surface, raster::Region(raster::Rect{p.x, p.y, p.x + 1, p.y + 1}), brush, state))
        return CLR_INVALID;
    return colorref_of(rgb);
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
    DrawContext d;
    if (!begin_drawing(hdc, d)) return CLR_INVALID;
    raster::Surface* pixels = d.surface->pixels();
    raster::Point p = to_device(*d.dc, x, y);
    // Fails both for a surface that cannot be read and for a point outside the clip.
    if (!pixels || !d.clip.contains(p)) return CLR_INVALID;
    return colorref_of(rgb_of_pixel(*pixels, pixels->pixel(p.x, p.y)));
}

BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
    DrawContext d;
    if (!begin_drawing(hdc, d)) return FALSE;
    bool ok;
    raster::Region area = clipped_device_region(d, hrgn, ok);
    if (!ok) return FALSE;
    // The brush is checked before the empty-area test, so a bad handle fails even when nothing
    // would be drawn.
    auto brush = brush_of(hbr);
    if (!brush) return FALSE;
    if (area.empty()) return TRUE;
    brush->color = colorref_of(resolve_colour(d.dc, brush->color));
    return engine::paint_region(*d.surface, area, *brush, d.state);
}

BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn) {
    DrawContext d;
    if (!begin_drawing(hdc, d)) return FALSE;
    bool ok;
    raster::Region area = clipped_device_region(d, hrgn, ok);
    if (!ok) return FALSE;
    if (area.empty()) return TRUE;
    // Uses the selected brush and leaves the context's ROP2 in force, as FillRgn does.
    return engine::paint_region(*d.surface, area, selected_brush(*d.dc), d.state);
}

BOOL WINAPI InvertRgn(HDC hdc, HRGN hrgn) {
    DrawContext d;
    if (!begin_drawing(hdc, d)) return FALSE;
    bool ok;
    raster::Region area = clipped_device_region(d, hrgn, ok);
    if (!ok) return FALSE;
    if (area.empty()) return TRUE;
    // 0x5555 is DSTINVERT for both mask states. The rectangle is only the region's bounds; passing
    // the region as the clip confines the inversion to its shape.
    return engine::bit_blt(*d.surface, area.bounds(), nullptr, {}, nullptr, {}, nullptr, 0x5555, area, d.state);
}

BOOL WINAPI FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h) {
    DrawContext d;
    if (!begin_drawing(hdc, d)) return FALSE;
    const raster::Region* logical = region_of(hrgn);
    if (!logical) return FALSE;
    auto brush = brush_of(hbr);
    if (!brush) return FALSE;
    if (w <= 0 || h <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    raster::Region region = region_to_device(*d.dc, *logical);
    // At least one pixel, so that a thin frame does not vanish when the mapping scales down.
    int32_t fw = std::max(1, length_to_device_x(*d.dc, w));
    int32_t fh = std::max(1, length_to_device_y(*d.dc, h));
    // The frame: the pixels less than the width from the outside across,
    // less than the height from it up and down.
    raster::Region inner = region;
    // Keeps the pixels whose neighbours up to fw away on both sides are in the region. A row 0..10
    // with fw = 2 shrinks to 2..8. Every distance is tested, not just the last, so holes narrower
    // than the frame also get a border.
    for (int32_t i = 0; i < fw && !inner.empty(); ++i)
        inner = inner.intersected(region.offset(i + 1, 0)).intersected(region.offset(-(i + 1), 0));
    raster::Region across = inner;
    inner = region;
    for (int32_t i = 0; i < fh && !inner.empty(); ++i)
        inner = inner.intersected(region.offset(0, i + 1)).intersected(region.offset(0, -(i + 1)));
    // A pixel is interior only if it is so in both directions. The clip comes last; applied
    // earlier, its edges would be framed as if they belonged to the region.
    raster::Region frame = region.subtracted(across.intersected(inner)).intersected(d.clip);
    if (frame.empty()) return TRUE;
    brush->color = colorref_of(resolve_colour(d.dc, brush->color));
    return engine::paint_region(*d.surface, frame, *brush, d.state);
}

}  // extern "C"
