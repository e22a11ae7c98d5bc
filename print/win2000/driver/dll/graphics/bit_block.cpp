// Bit-block transfers: ROPs without a source as filled rectangles, black-
// and-white sources straight into the bands, anything else halftoned by the
// driver or by the engine, which hands the one-bit result back through
// DrvCopyBits.
#include "bitmaps_into_bands.h"
#include "brushes.h"
#include "drawing_hooks.h"
#include "driver_halftone.h"
#include "page_objects.h"
#include "path_drawing.h"
#include "raster_geometry.h"

namespace {

constexpr BYTE kCopyRop = 0xCC;
constexpr ROP4 kNoOpRop4 = 0xAAAA;

// ROP4 values whose operations leave the source out.
constexpr ROP4 kSolidRops[] = {0x0000, 0x0505, 0x0A0A, 0x0F0F, 0x5050, 0x5555, 0x5A5A, 0x5F5F,
                               0xA0A0, 0xA5A5, 0xAAF0, 0xAFAF, 0xF0F0, 0xF5F5, 0xFAFA, 0xFFFF};

bool IsSolidRop(ROP4 rop4)
{
    for (ROP4 r : kSolidRops)
        if (r == rop4) return true;
    return false;
}

BYTE Foreground(ROP4 rop4) { return static_cast<BYTE>(rop4 & 0xFF); }
BYTE Background(ROP4 rop4) { return static_cast<BYTE>((rop4 >> 8) & 0xFF); }

DeviceState* StateOf(SURFOBJ* surface)
{
    if (!surface) return nullptr;
    void* state = surface->dhpdev ? static_cast<void*>(surface->dhpdev) : static_cast<void*>(surface->dhsurf);
    return IsDeviceState(state) ? static_cast<DeviceState*>(state) : nullptr;
}

// The common prologue: the device state of the target, or the last error.
DeviceState* CheckedState(SURFOBJ* surface)
{
    DeviceState* device = StateOf(surface);
    if (!device) SetLastError(ERROR_INVALID_PARAMETER);
    return device;
}

bool CanDraw(const DeviceState* device)
{
    return device->SheetBands && device->PageObjects && !device->AbortFlag;
}

BitmapView ViewOf(const SURFOBJ* source)
{
    return {source->sizlBitmap.cx, source->sizlBitmap.cy, static_cast<const BYTE*>(source->pvScan0),
            source->lDelta};
}

// The pattern id of a call's brush: black without one or when it cannot
// be realised.
WORD BrushId(DeviceState* device, BRUSHOBJ* brush)
{
    if (!brush) return PATTERN_ID_BLACK;
    WORD id = RealizeBrushId(device, brush);
    return id == PATTERN_ID_UNREALISABLE ? PATTERN_ID_BLACK : id;
}

// Room for the whole bitmap first, then the brush: a restart of the
// numbering afterwards would free the brush's pattern again.
WORD BrushIdWithRoom(DeviceState* device, BRUSHOBJ* brush)
{
    WORD bands = device->SheetBands ? device->SheetBands->BandCount : 0;
    EnsureRoom(device->PageObjects, static_cast<WORD>(2 * bands + 3));
    return BrushId(device, brush);
}

// Fills the target with the brush for a ROP4 without a source; 0x0000 and
// 0xFFFF draw black and white without one. FALSE for a clip the fill cannot
// follow (the caller goes on as for a source operation).
BOOL FillSolid(DeviceState* device, CLIPOBJ* clip, const RECTL* target, BRUSHOBJ* brush, ROP4 rop4, BOOL* done)
{
    *done = TRUE;
    BRUSHOBJ substitute{};
    if (!brush && (rop4 == 0x0000 || rop4 == 0xFFFF)) {
        substitute.iSolidColor = rop4 == 0x0000 ? 0x000000 : 0xFFFFFF;
        brush = &substitute;
    }
    WORD rop = static_cast<WORD>(rop4);
    RECTL bounds{};
    switch (clip ? GetClipKind(clip, &bounds) : CLIP_KIND_TRIVIAL) {
    case CLIP_KIND_TRIVIAL: return FillAndFrameRectangle(device, target, nullptr, RECT_FILL, nullptr, brush, rop);
    case CLIP_KIND_RECT: return FillAndFrameRectangle(device, target, &bounds, RECT_FILL, nullptr, brush, rop);
    case CLIP_KIND_COMPLEX:
        return ForEachClipRect(clip, [&](const RECTL& r) {
            return FillAndFrameRectangle(device, target, &r, RECT_FILL, nullptr, brush, rop);
        });
    default: *done = FALSE; return FALSE;
    }
}

// The source rectangle of a copy from `point` with the target's size, cut
// at the bitmap's right and bottom edges; the target loses the same.
void LimitToSource(const SURFOBJ* source, const POINTL* point, RECTL* target, RECTL* sourceRect)
{
    POINTL p = point ? *point : POINTL{0, 0};
    *sourceRect = {p.x, p.y, p.x + (target->right - target->left), p.y + (target->bottom - target->top)};
    if (sourceRect->right > source->sizlBitmap.cx) {
        target->right -= sourceRect->right - source->sizlBitmap.cx;
        sourceRect->right = source->sizlBitmap.cx;
    }
    if (sourceRect->bottom > source->sizlBitmap.cy) {
        target->bottom -= sourceRect->bottom - source->sizlBitmap.cy;
        sourceRect->bottom = source->sizlBitmap.cy;
    }
}

// The engine halftones from inside a DrvBitBlt, DrvCopyBits or
// DrvStretchBlt and calls DrvCopyBits back with the result; a call-back
// that is not black and white would ask it again without end.
thread_local int t_halftoneDepth = 0;

// EngStretchBlt in HALFTONE mode; the devmode's colour adjustment and the
// origin (0, 0) stand in for missing ones.
BOOL HalftoneStretch(DeviceState* device, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                     XLATEOBJ* xlate, COLORADJUSTMENT* adjustment, POINTL* origin, RECTL* targetRect,
                     RECTL* sourceRect, POINTL* maskPoint)
{
    POINTL zero{0, 0};
    if (!adjustment) adjustment = &device->Devmode.Private.ColorAdjustment;
    if (!origin) origin = &zero;
    ++t_halftoneDepth;
    BOOL ok = EngStretchBlt(target, source, mask, clip, xlate, adjustment, origin, targetRect, sourceRect, maskPoint,
                            HALFTONE);
    --t_halftoneDepth;
    return ok;
}

// The engine's halftoning with the ROP and pattern handed over to the
// DrvCopyBits pieces it calls back with; idle again afterwards whether or
// not it called back.
BOOL HalftoneWithHandOver(DeviceState* device, SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                          POINTL* origin, RECTL* targetRect, RECTL* sourceRect, BYTE rop, WORD id)
{
    device->HandOverRop = rop;
    device->HandOverPattern = id;
    BOOL ok = HalftoneStretch(device, target, source, nullptr, clip, xlate, nullptr, origin, targetRect, sourceRect,
                              nullptr);
    device->HandOverRop = IDLE_HANDOVER_ROP;
    device->HandOverPattern = IDLE_HANDOVER_PATTERN;
    return ok;
}

bool SameSize(const RECTL* a, const RECTL* b)
{
    return a->right - a->left == b->right - b->left && a->bottom - a->top == b->bottom - b->top &&
           a->right > a->left && a->bottom > a->top;
}

}  // namespace

// Bit-block transfer onto the page: TRUE when drawn (or nothing to draw);
// FALSE with ERROR_INVALID_PARAMETER for a surface without a device state.
BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4)
{
    DeviceState* device = CheckedState(psoTrg);
    if (!device) return FALSE;
    if (!CanDraw(device) || !prclTrg) return FALSE;
    device->CurrentRop = rop4;
    rop4 &= 0xFFFF;
    if (rop4 == kNoOpRop4) return TRUE;
    if (IsSolidRop(rop4)) {
        BOOL done = FALSE;
        BOOL ok = FillSolid(device, pco, prclTrg, pbo, rop4, &done);
        if (done) return ok;
    }
    if (!psoSrc) return FALSE;
    if (Background(rop4) != Foreground(rop4))
        return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    WORD id = BrushIdWithRoom(device, pbo);
    BYTE rop = Foreground(rop4);
    if (IsMonoSource(psoSrc, pxlo)) {
        BitmapView view = ViewOf(psoSrc);
        return ClipBitmapIntoBands(device, &view, pco, pxlo, prclTrg, pptlSrc, id, rop, TRUE);
    }
    RECTL target = *prclTrg, sourceRect{};
    LimitToSource(psoSrc, pptlSrc, &target, &sourceRect);
    if (device->DriverHalftone) return DriverHalftoneBlt(device, psoSrc, pco, pxlo, &target, &sourceRect, id, rop);
    return HalftoneWithHandOver(device, psoTrg, psoSrc, pco, pxlo, pptlBrush, &target, &sourceRect, rop, id);
}

// Copy onto the page (also the engine's call-back with halftoned bits,
// drawn with the ROP and pattern handed over); a copy from the page gives
// white. FALSE with ERROR_INVALID_PARAMETER for a bad surface.
BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          POINTL* pptlSrc)
{
    if (!psoDest || !psoSrc || !prclDest) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The driver keeps no raster to read back.
    if (psoSrc->iType != STYPE_BITMAP) return EngEraseSurface(psoDest, prclDest, 0xFFFFFFFF);
    if (psoDest->iType != STYPE_DEVICE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DeviceState* device = CheckedState(psoDest);
    if (!device) return FALSE;
    if (IsMonoSource(psoSrc, pxlo)) {
        BitmapView view = ViewOf(psoSrc);
        return ClipBitmapIntoBands(device, &view, pco, pxlo, prclDest, pptlSrc, device->HandOverPattern,
                                   device->HandOverRop, TRUE);
    }
    if (t_halftoneDepth > 0) return FALSE;
    RECTL target = *prclDest, sourceRect{};
    LimitToSource(psoSrc, pptlSrc, &target, &sourceRect);
    if (device->DriverHalftone)
        return DriverHalftoneBlt(device, psoSrc, pco, pxlo, &target, &sourceRect, PATTERN_ID_BLACK, kCopyRop);
    return HalftoneStretch(device, psoDest, psoSrc, nullptr, pco, pxlo, nullptr, nullptr, &target, &sourceRect,
                           nullptr);
}

// Stretched copy onto the page: a black-and-white source of the target's
// size goes straight in, anything else is halftoned. FALSE with
// ERROR_INVALID_PARAMETER for a surface without a device state.
BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                            POINTL* pptlMask, ULONG iMode)
{
    (void)iMode;
    DeviceState* device = CheckedState(psoDest);
    if (!device) return FALSE;
    if (!psoSrc || !prclDest || !prclSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (IsMonoSource(psoSrc, pxlo) && SameSize(prclDest, prclSrc)) {
        BitmapView view = ViewOf(psoSrc);
        POINTL from{prclSrc->left, prclSrc->top};
        return ClipBitmapIntoBands(device, &view, pco, pxlo, prclDest, &from, PATTERN_ID_BLACK, kCopyRop, TRUE);
    }
    if (device->DriverHalftone)
        return DriverHalftoneBlt(device, psoSrc, pco, pxlo, prclDest, prclSrc, PATTERN_ID_BLACK, kCopyRop);
    return HalftoneStretch(device, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask);
}

// Stretched transfer with a brush and ROP4: solid ROPs as filled
// rectangles, differing ROP bytes and halftoning by the engine. FALSE with
// ERROR_INVALID_PARAMETER for a surface without a device state.
BOOL APIENTRY DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                               XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                               RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4)
{
    DeviceState* device = CheckedState(psoDest);
    if (!device) return FALSE;
    if (!prclDest) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ROP4 rop = rop4 & 0xFFFF;
    device->CurrentRop = rop;
    if (rop == kNoOpRop4) return TRUE;
    if (IsSolidRop(rop)) {
        if (!CanDraw(device)) return FALSE;
        BOOL done = FALSE;
        BOOL ok = FillSolid(device, pco, prclDest, pbo, rop, &done);
        if (done) return ok;
    }
    if (!psoSrc || !prclSrc) return FALSE;
    if (Background(rop) != Foreground(rop))
        return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                                iMode, pbo, rop4);
    WORD id = CanDraw(device) ? BrushIdWithRoom(device, pbo) : PATTERN_ID_BLACK;
    if (IsMonoSource(psoSrc, pxlo) && SameSize(prclDest, prclSrc)) {
        BitmapView view = ViewOf(psoSrc);
        POINTL from{prclSrc->left, prclSrc->top};
        return ClipBitmapIntoBands(device, &view, pco, pxlo, prclDest, &from, id, Foreground(rop), TRUE);
    }
    if (device->DriverHalftone)
        return DriverHalftoneBlt(device, psoSrc, pco, pxlo, prclDest, prclSrc, id, Foreground(rop));
    return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                            HALFTONE, pbo, rop4);
}
