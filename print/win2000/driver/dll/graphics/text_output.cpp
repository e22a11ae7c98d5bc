// Text output: glyph bitmaps appended to the band lists like any other
// one-bit bitmap, between the opaque background and the extra rectangles.
#include "text_output.h"

#include <cstring>
#include <utility>

#include "brushes.h"
#include "drawing_hooks.h"
#include "page_objects.h"
#include "path_drawing.h"
#include "raster_geometry.h"

namespace {

constexpr WORD OPAQUE_ROP = 0xF0F0;  // the background is a plain pattern copy

LONG GlyphRowBytes(LONG width) { return (width + 7) / 8; }
LONG ViewRowBytes(LONG width) { return 4 * ((width + 31) / 32); }

BOOL GlyphPixel(const GLYPHBITS* glyph, LONG rowBytes, LONG x, LONG y)
{
    return (glyph->aj[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

// Where glyph `i` of a run stands. A fixed-pitch string only carries the
// first glyph's position; the others follow at the character increment.
POINTL GlyphOrigin(const STROBJ* string, const GLYPHPOS* glyphs, ULONG i)
{
    POINTL p = glyphs[i].ptl;
    if (!string || i == 0 || string->ulCharInc == 0) return p;
    FLONG accel = string->flAccel;
    if (!(accel & (SO_HORIZONTAL | SO_VERTICAL))) return p;
    LONG step = static_cast<LONG>(string->ulCharInc) * static_cast<LONG>(i);
    if (accel & SO_REVERSED) step = -step;
    p = glyphs[0].ptl;
    if (accel & SO_VERTICAL)
        p.y += step;
    else
        p.x += step;
    return p;
}

// The sheet raster in the band lists' orientation: every glyph ends up
// inside it.
RECTL SheetPageRect(const DeviceState* device)
{
    return RECTL{0, 0, static_cast<LONG>(device->TurnWidth) + 1, static_cast<LONG>(device->TurnLength)};
}

// A rectangle filled with `brush` under `rop`, cut by the clip object the
// way the engine would: its bounds, or each of its rectangles.
BOOL FillClipped(DeviceState* device, const RECTL* rect, CLIPOBJ* clip, BRUSHOBJ* brush, WORD rop)
{
    if (!clip || clip->iDComplexity == DC_TRIVIAL)
        return FillAndFrameRectangle(device, rect, nullptr, RECT_FILL, nullptr, brush, rop);
    if (clip->iDComplexity == DC_RECT)
        return FillAndFrameRectangle(device, rect, &clip->rclBounds, RECT_FILL, nullptr, brush, rop);
    return ForEachClipRect(clip, [&](const RECTL& piece) {
        return FillAndFrameRectangle(device, rect, &piece, RECT_FILL, nullptr, brush, rop);
    });
}

// The ordered form of a rectangle the engine may hand with swapped corners.
RECTL Ordered(const RECTL& r)
{
    RECTL o = r;
    if (o.left > o.right) std::swap(o.left, o.right);
    if (o.top > o.bottom) std::swap(o.top, o.bottom);
    return o;
}

// Bands a sheet rectangle touches (at least one).
WORD BandsSpanned(const DeviceState* device, const RECTL& rect)
{
    if (!device->BandHeight || rect.bottom <= rect.top) return 1;
    LONG first = rect.top / device->BandHeight, last = (rect.bottom - 1) / device->BandHeight;
    LONG n = last - first + 1;
    return static_cast<WORD>(n < 1 ? 1 : (n > 0x7FFF ? 0x7FFF : n));
}

WORD ForegroundId(DeviceState* device, BRUSHOBJ* fore)
{
    WORD id = RealizeBrushId(device, fore);
    return id == PATTERN_ID_UNREALISABLE ? PATTERN_ID_BLACK : id;
}

// A glyph's bitmap at page position `at` (the glyph origin plus the
// bitmap's offset), turned when the page is, clipped to the sheet.
BOOL GlyphBitsIntoBands(DeviceState* device, const GLYPHBITS* glyph, POINTL at, CLIPOBJ* clip, BRUSHOBJ* fore,
                        WORD* id, BYTE rop)
{
    BitmapView view{};
    BYTE* bits = nullptr;
    if (!device->Turned) {
        // The glyph's own rows: the band writer keeps only the bits of the
        // width, so what lies past it does not matter here.
        if (glyph->sizlBitmap.cx <= 0 || glyph->sizlBitmap.cy <= 0) return FALSE;
        view.Width = glyph->sizlBitmap.cx;
        view.Height = glyph->sizlBitmap.cy;
        view.Scan0 = glyph->aj;
        view.Stride = GlyphRowBytes(glyph->sizlBitmap.cx);
    } else {
        bits = GlyphBitsForBands(device, glyph, &view);
        if (!bits) return FALSE;
    }
    RECTL target;
    if (device->Turned) {
        // Glyph column x lands on sheet row E - 1 - x; its top row on sheet x.
        LONG e = device->TurnLength;
        target.left = at.y;
        target.top = e - (at.x + glyph->sizlBitmap.cx);
    } else {
        target.left = at.x;
        target.top = at.y;
    }
    target.right = target.left + view.Width;
    target.bottom = target.top + view.Height;
    RECTL page = SheetPageRect(device), visible;
    BOOL ok = TRUE;
    if (IntersectRects(&visible, &target, &page)) {
        if (device->PageObjects && EnsureRoom(device->PageObjects, static_cast<WORD>(BandsSpanned(device, visible) + 2)))
            *id = ForegroundId(device, fore);
        POINTL source{visible.left - target.left, visible.top - target.top};
        ok = ClipBitmapIntoBands(device, &view, clip, nullptr, &visible, &source, *id, rop, FALSE);
    }
    if (bits) HeapFree(device->Heap, 0, bits);
    return ok;
}

// A glyph that only has an outline: its path (relative to the glyph
// origin) moved to the origin and filled under the alternate rule.
BOOL GlyphPathIntoBands(DeviceState* device, PATHOBJ* path, POINTL origin, CLIPOBJ* clip, BRUSHOBJ* fore, WORD rop)
{
    LONG points = 0, subpaths = 0;
    PATHDATA data;
    BOOL more;
    PATHOBJ_vEnumStart(path);
    do {
        more = PATHOBJ_bEnum(path, &data);
        points += static_cast<LONG>(data.count);
        if (data.flags & PD_BEGINSUBPATH) ++subpaths;
    } while (more);
    if (points == 0) return TRUE;
    if (subpaths == 0) subpaths = 1;
    PolylineSet set{};
    if (!AllocPolylineSet(device, &set, points, subpaths)) return FALSE;
    PATHOBJ_vEnumStart(path);
    do {
        more = PATHOBJ_bEnum(path, &data);
        if ((data.flags & PD_BEGINSUBPATH) || set.SubpathCount == 0) {
            if (set.SubpathCount == subpaths) break;
            set.SubpathPointCounts[set.SubpathCount++] = 0;
        }
        for (ULONG i = 0; i < data.count && set.PointCount < points; ++i) {
            set.Points[set.PointCount++] = POINTL{origin.x + ((data.pptfx[i].x + 8) >> 4),
                                                  origin.y + ((data.pptfx[i].y + 8) >> 4)};
            ++set.SubpathPointCounts[set.SubpathCount - 1];
        }
    } while (more);
    set.Turned = device->Turned;
    BOOL ok;
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        ok = FillPolygonIntoBands(device, &set, nullptr, fore, rop, FP_ALTERNATEMODE);
    } else if (clip->iDComplexity == DC_RECT) {
        ok = FillPolygonIntoBands(device, &set, &clip->rclBounds, fore, rop, FP_ALTERNATEMODE);
    } else {
        ok = ForEachClipRect(clip, [&](const RECTL& piece) {
            return FillPolygonIntoBands(device, &set, &piece, fore, rop, FP_ALTERNATEMODE);
        });
    }
    FreePolylineSet(device, &set);
    return ok;
}

}  // namespace

BYTE GlyphRopByte(ULONG solidColor)
{
    if (solidColor == 0x000000) return GLYPH_ROP_BLACK;
    if (solidColor == 0xFFFFFF) return GLYPH_ROP_WHITE;
    return GLYPH_ROP_PATTERN;
}

BYTE* GlyphBitsForBands(DeviceState* device, const GLYPHBITS* glyph, BitmapView* view)
{
    if (!device || !glyph || !view) return nullptr;
    LONG w = glyph->sizlBitmap.cx, h = glyph->sizlBitmap.cy;
    if (w <= 0 || h <= 0) return nullptr;
    LONG viewWidth = device->Turned ? h : w, viewHeight = device->Turned ? w : h;
    LONG stride = ViewRowBytes(viewWidth);
    auto* bits = static_cast<BYTE*>(
        AllocDeviceMemory(device->Heap, static_cast<SIZE_T>(stride) * static_cast<SIZE_T>(viewHeight), device));
    if (!bits) return nullptr;
    LONG rowBytes = GlyphRowBytes(w);
    if (!device->Turned) {
        // Bits past the width may hold anything; the view has none.
        BYTE lastMask = static_cast<BYTE>(0xFF00 >> (((w - 1) & 7) + 1));
        for (LONG y = 0; y < h; ++y) {
            BYTE* row = bits + y * stride;
            std::memcpy(row, glyph->aj + y * rowBytes, static_cast<size_t>(rowBytes));
            row[rowBytes - 1] &= lastMask;
        }
    } else {
        for (LONG i = 0; i < w; ++i) {
            LONG column = w - 1 - i;
            BYTE* row = bits + i * stride;
            for (LONG y = 0; y < h; ++y)
                if (GlyphPixel(glyph, rowBytes, column, y)) row[y / 8] |= static_cast<BYTE>(0x80 >> (y % 8));
        }
    }
    view->Width = viewWidth;
    view->Height = viewHeight;
    view->Scan0 = bits;
    view->Stride = stride;
    return bits;
}

BOOL GlyphRunIntoBands(DeviceState* device, SURFOBJ* surface, ULONG count, BRUSHOBJ* fore, GLYPHPOS* glyphs,
                       FONTOBJ* font, CLIPOBJ* clip, STROBJ* string, MIX mix)
{
    (void)surface;
    if (!device || !font || (count && !glyphs)) return FALSE;
    WORD id = ForegroundId(device, fore);
    BYTE rop = GlyphRopByte(fore ? fore->iSolidColor : 0);
    // SO_MAXEXT_EQUAL_BM_SIDE says every bitmap has the same height and top;
    // it says nothing of the advance, so every glyph goes where the engine
    // put it.
    for (ULONG i = 0; i < count; ++i) {
        POINTL origin = GlyphOrigin(string, glyphs, i);
        HGLYPH hg = glyphs[i].hg;
        GLYPHDATA* data = nullptr;
        if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&data)) == 1 && data &&
            data->gdf.pgb) {
            const GLYPHBITS* bits = data->gdf.pgb;
            POINTL at{origin.x + bits->ptlOrigin.x, origin.y + bits->ptlOrigin.y};
            if (!GlyphBitsIntoBands(device, bits, at, clip, fore, &id, rop)) return FALSE;
            continue;
        }
        data = nullptr;
        if (FONTOBJ_cGetGlyphs(font, FO_PATHS, 1, &hg, reinterpret_cast<PVOID*>(&data)) != 1 || !data ||
            !data->gdf.ppo)
            return FALSE;
        if (!GlyphPathIntoBands(device, data->gdf.ppo, origin, clip, fore, MixToRop(mix))) return FALSE;
    }
    return TRUE;
}

// Fills the opaque rectangle, draws the glyphs and fills the extra
// rectangles; FALSE with ERROR_INVALID_PARAMETER for bad arguments.
BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix)
{
    (void)pptlOrg;
    DeviceState* device = pso ? reinterpret_cast<DeviceState*>(pso->dhpdev) : nullptr;
    if (!pso || !pstro || !pfo || !IsDeviceState(device)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!device->SheetBands || !device->PageObjects || device->AbortFlag) return FALSE;
    WORD rop = MixToRop(mix);
    device->CurrentRop = rop;
    if ((device->CompatFlags & COMPAT_BLACK_TEXT) && pboFore) pboFore->iSolidColor = 0;

    if (prclOpaque && pboOpaque) {
        RECTL opaque = Ordered(*prclOpaque);
        FillClipped(device, &opaque, pco, pboOpaque, OPAQUE_ROP);
    }

    if (pstro->pgp) {
        if (!GlyphRunIntoBands(device, pso, pstro->cGlyphs, pboFore, pstro->pgp, pfo, pco, pstro, mix))
            return FALSE;
    } else {
        STROBJ_vEnumStart(pstro);
        BOOL more;
        do {
            ULONG count = 0;
            GLYPHPOS* run = nullptr;
            more = STROBJ_bEnum(pstro, &count, &run);
            if (count && run && !GlyphRunIntoBands(device, pso, count, pboFore, run, pfo, pco, pstro, mix))
                return FALSE;
        } while (more);
    }

    for (RECTL* extra = prclExtra; extra && (extra->left | extra->top | extra->right | extra->bottom) != 0;
         ++extra) {
        RECTL line = Ordered(*extra);
        FillClipped(device, &line, pco, pboFore, rop);
    }
    return TRUE;
}

// Bitmaps for every glyph, except TrueType paths for applications flagged
// for them; a record that is not a device state gets bitmaps.
ULONG APIENTRY DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo)
{
    auto* device = reinterpret_cast<DeviceState*>(dhpdev);
    if (pfo && (pfo->flFontType & FO_TYPE_TRUETYPE) && IsDeviceState(device) &&
        (device->CompatFlags & COMPAT_TRUETYPE_AS_PATHS))
        return FO_PATHS;
    return FO_GLYPHBITS;
}
