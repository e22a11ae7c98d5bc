// RECDRV.DLL: a printer graphics driver that records every hook call with
// the content of its objects, for the engine's tests.
#include "recording_driver.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <winddi.h>

namespace {

// Replaced as a whole by RecDrvConfigure and read by the hooks at the moment they run, so a change
// reaches the next hook call. Values already handed over when the driver, the PDEV or the surface
// was enabled, such as the resolution or the hook flags, stay as they were.
RecDrvConfig config;
std::string log_text;
std::mutex log_lock;

// Callers build the full string before the lock is taken. This matters because building it can
// call back into the engine and so into another hook, which logs too, and std::mutex is not
// recursive. A nested hook's line therefore lands ahead of the line of the call that caused it.
void line(const std::string& s) {
    std::lock_guard guard(log_lock);
    log_text += s;
    log_text += '\n';
}

std::string hex(ULONG v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

std::string rect(const RECTL& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Bit n of refuse makes the hook with DDI index n fail: INDEX_DrvTextOut is 23, so 1 << 23 refuses
// text. The hooks log before they ask, so a refused call still shows up in the log.
bool refused(ULONG index) { return (config.refuse >> index) & 1; }

// Allocated in RecEnablePDEV and passed to the engine as the DHPDEV, then freed in RecDisablePDEV.
// The palette lives as long as the struct, the surface only from RecEnableSurface to
// RecDisableSurface.
struct Pdev {
    HDEV hdev = nullptr;
    HSURF surface = nullptr;
    HPALETTE palette = nullptr;
};

// The clip: complexity, bounds and the enumeration in 255-byte batches.
std::string clip(CLIPOBJ* pco) {
    if (!pco) return "clip=none";
    std::string s = "clip=" + std::to_string(pco->iDComplexity) + " bounds=" + rect(pco->rclBounds) +
                    " uniq=" + std::to_string(pco->iUniq);
    // For simpler clips the bounds already tell the whole shape, so only a complex one is
    // enumerated. The fixed right-down direction keeps the order of the rectangles repeatable.
    if (pco->iDComplexity == DC_COMPLEX) {
        CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
        // ULONG elements give the alignment ENUMRECTS needs. With 255 bytes allowed, a batch holds
        // at most 15 rectangles: 4 + 15 * 16 = 244, and a sixteenth would need 260.
        ULONG buffer[64];
        BOOL more;
        s += " rects=";
        do {
            // FALSE means that nothing follows this batch, not that the batch is empty, so it is
            // logged before the loop tests the result.
            more = CLIPOBJ_bEnum(pco, 255, buffer);
            auto* er = reinterpret_cast<ENUMRECTS*>(buffer);
            s += "[";
            for (ULONG i = 0; i < er->c; ++i) s += rect(er->arcl[i]);
            s += "]";
        } while (more);
    }
    return s;
}

std::string path(PATHOBJ* ppo) {
    if (!ppo) return "path=none";
    std::string s = "path=";
    // Rewinds the path, since the enumeration position is kept in the PATHOBJ itself.
    PATHOBJ_vEnumStart(ppo);
    PATHDATA pd;
    BOOL more;
    do {
        more = PATHOBJ_bEnum(ppo, &pd);
        s += "[";
        // Each bracket is one PATHDATA record: its flag letters, its point count, then its points.
        // A closed triangle delivered in one record starts with [BEC3.
        if (pd.flags & PD_BEGINSUBPATH) s += "B";
        if (pd.flags & PD_ENDSUBPATH) s += "E";
        if (pd.flags & PD_CLOSEFIGURE) s += "C";
        if (pd.flags & PD_BEZIERS) s += "Z";
        s += std::to_string(pd.count);
        // The count printed above is the full one, but only the first eight points follow.
        // Coordinates are 28.4 fixed point and the division drops the fraction towards zero, so 40
        // prints as 2 and -8 as 0.
        for (ULONG i = 0; i < pd.count && i < 8; ++i)
            s += " " + std::to_string(pd.pptfx[i].x / 16) + "," + std::to_string(pd.pptfx[i].y / 16);
        s += "]";
    } while (more);
    return s;
}

std::string brush(BRUSHOBJ* pbo) {
    if (!pbo) return "brush=none";
    std::string s = "brush=" + hex(pbo->iSolidColor);
    // This value marks a brush that is not a solid colour. Asking for its realization makes the
    // engine call DrvRealizeBrush if none exists yet; the number read back is the one
    // RecRealizeBrush stored, so hatch 2 prints rbrush=102. A failed realization prints as null.
    if (pbo->iSolidColor == 0xFFFFFFFF) {
        void* r = BRUSHOBJ_pvGetRbrush(pbo);
        s += r ? " rbrush=" + std::to_string(*static_cast<ULONG*>(r)) : " rbrush=null";
    }
    return s;
}

std::string xlate(XLATEOBJ* pxlo) {
    if (!pxlo) return "xlate=none";
    if (pxlo->flXlate & XO_TRIVIAL) return "xlate=trivial";
    std::string s = "xlate=table{";
    // pulXlate is read only when XO_TABLE is set; otherwise the braces stay empty. At most four
    // entries are printed, so a longer table is cut without a mark.
    for (ULONG i = 0; (pxlo->flXlate & XO_TABLE) && i < pxlo->cEntries && i < 4; ++i)
        s += (i ? "," : "") + hex(pxlo->pulXlate[i]);
    return s + "}";
}

// Prints kind, format and size, so an 8 x 8 monochrome bitmap passed as src becomes
// src=bitmap:1:8x8.
std::string surface(const char* name, SURFOBJ* so) {
    if (!so) return std::string(name) + "=none";
    return std::string(name) + "=" + (so->iType == STYPE_DEVICE ? "device" : "bitmap") + ":" +
           std::to_string(so->iBitmapFormat) + ":" + std::to_string(so->sizlBitmap.cx) + "x" +
           std::to_string(so->sizlBitmap.cy);
}

DHPDEV APIENTRY RecEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                              ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR name, HANDLE) {
    std::string n;
    for (LPWSTR p = name; p && *p; ++p) n += static_cast<char>(*p);
    // The structure sizes are logged as 1 or 0 for a match with this build's GDIINFO and DEVINFO,
    // which keeps the log text free of real sizes. Logging comes before the checks so that a
    // failed enable is recorded as well.
    line("DrvEnablePDEV name=" + n + " patterns=" + std::to_string(cPat) + " devmode=" +
         (pdm ? std::to_string(pdm->dmFields != 0) : std::string("none")) + " gdiinfo=" +
         std::to_string(cjCaps == sizeof(GDIINFO)) + " devinfo=" + std::to_string(cjDevInfo == sizeof(DEVINFO)));
    if (config.fail_enable_pdev || !pdevcaps || !pdi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (ULONG i = 0; phsurfPatterns && i < cPat; ++i) phsurfPatterns[i] = nullptr;
    GDIINFO gi{};
    gi.ulVersion = 0x400;
    gi.ulTechnology = DT_RASPRINTER;
    // A negative size tells GDI that the unit is micrometres instead of millimetres. A width of
    // 600 at 300 dpi gives 600 * 25400 / 300 = 50800, stored as -50800, or 50.8 mm. The dpi must
    // not be zero.
    gi.ulHorzSize = static_cast<ULONG>(-(config.width * 25400 / static_cast<LONG>(config.dpi)));
    gi.ulVertSize = static_cast<ULONG>(-(config.height * 25400 / static_cast<LONG>(config.dpi)));
    gi.ulHorzRes = static_cast<ULONG>(config.width);
    gi.ulVertRes = static_cast<ULONG>(config.height);
    gi.cBitsPixel = 1;
    gi.cPlanes = 1;
    gi.ulNumColors = 2;
    gi.ulLogPixelsX = gi.ulLogPixelsY = config.dpi;
    gi.ulAspectX = gi.ulAspectY = config.dpi;
    // With a step of 1 over style_step, a style unit of a cosmetic line spans style_step pixels: a
    // value of 3 makes each unit three pixels long.
    gi.xStyleStep = gi.yStyleStep = 1;
    gi.denStyleStep = config.style_step;
    // The paper is larger than the printable area by equal margins: 10 left and 10 right make the
    // 20, 15 above and 15 below the 30.
    gi.szlPhysSize = {config.width + 20, config.height + 30};
    gi.ptlPhysOffset = {10, 15};
    // Copying the smaller of the two sizes keeps a short caller buffer from being overrun; bytes
    // beyond GDIINFO in a longer one are left untouched.
    std::memcpy(pdevcaps, &gi, std::min<size_t>(cjCaps, sizeof gi));
    auto* pdev = new Pdev;
    pdev->hdev = hdev;
    // 0x7777 is none of the PAL_ modes and serves to bring about the failure branch below.
    pdev->palette = config.fail_palette ? EngCreatePalette(0x7777, 0, nullptr, 0, 0, 0)
                                        : EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    // A null return means the engine holds no DHPDEV to disable later, so the struct has to be
    // freed here.
    if (!pdev->palette) {
        delete pdev;
        return nullptr;
    }
    DEVINFO di{};
    di.flGraphicsCaps = config.graphics_caps;
    di.iDitherFormat = BMF_1BPP;
    // The engine gets the handle but the Pdev keeps ownership, and RecDisablePDEV deletes the
    // palette.
    di.hpalDefault = pdev->palette;
    std::memcpy(pdi, &di, std::min<size_t>(cjDevInfo, sizeof di));
    return reinterpret_cast<DHPDEV>(pdev);
}

// The engine's final HDEV arrives here. RecEnableSurface needs it for the association, so this
// call has to come first.
VOID APIENTRY RecCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    reinterpret_cast<Pdev*>(dhpdev)->hdev = hdev;
    line("DrvCompletePDEV");
}

HSURF APIENTRY RecEnableSurface(DHPDEV dhpdev) {
    auto* pdev = reinterpret_cast<Pdev*>(dhpdev);
    pdev->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), SIZEL{config.width, config.height},
                                           BMF_1BPP);
    // Association ties the surface to the device and names, through the hook flags, the drawing
    // calls the engine should send to this driver. It is tried only if the surface was created.
    BOOL associated = pdev->surface && EngAssociateSurface(pdev->surface, pdev->hdev, config.hooks);
    line("DrvEnableSurface associated=" + std::to_string(associated));
    return associated ? pdev->surface : nullptr;
}

// The deletion runs while the log text is being built, so its result becomes part of the line. It
// needs the Pdev, which RecDisablePDEV frees.
VOID APIENTRY RecDisableSurface(DHPDEV dhpdev) {
    auto* pdev = reinterpret_cast<Pdev*>(dhpdev);
    line("DrvDisableSurface deleted=" + std::to_string(EngDeleteSurface(pdev->surface)));
    pdev->surface = nullptr;
}

VOID APIENTRY RecDisablePDEV(DHPDEV dhpdev) {
    auto* pdev = reinterpret_cast<Pdev*>(dhpdev);
    line("DrvDisablePDEV palette=" + std::to_string(EngDeletePalette(pdev->palette)));
    delete pdev;
}

BOOL APIENTRY RecResetPDEV(DHPDEV, DHPDEV) {
    line("DrvResetPDEV");
    return !config.fail_reset_pdev;
}

VOID APIENTRY RecDisableDriver() { line("DrvDisableDriver"); }

BOOL APIENTRY RecStartDoc(SURFOBJ* pso, LPWSTR doc, DWORD job) {
    std::string n;
    for (LPWSTR p = doc; p && *p; ++p) n += static_cast<char>(*p);
    line("DrvStartDoc " + n + " job=" + std::to_string(job) + " " + surface("surface", pso));
    return !refused(INDEX_DrvStartDoc);
}
BOOL APIENTRY RecStartPage(SURFOBJ*) {
    line("DrvStartPage");
    return !refused(INDEX_DrvStartPage);
}
BOOL APIENTRY RecSendPage(SURFOBJ*) {
    line("DrvSendPage");
    return !refused(INDEX_DrvSendPage);
}
BOOL APIENTRY RecEndDoc(SURFOBJ*, FLONG fl) {
    line("DrvEndDoc flags=" + std::to_string(fl));
    return !refused(INDEX_DrvEndDoc);
}
// Every escape gets the same configured answer, support queries included, and neither buffer is
// read or written.
ULONG APIENTRY RecEscape(SURFOBJ*, ULONG iEsc, ULONG cjIn, PVOID, ULONG cjOut, PVOID) {
    line("DrvEscape " + std::to_string(iEsc) + " in=" + std::to_string(cjIn) + " out=" + std::to_string(cjOut));
    return config.escape_result;
}

BOOL APIENTRY RecRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* pxlo,
                              ULONG iHatch) {
    std::string s = "DrvRealizeBrush hatch=" + std::to_string(iHatch) + " " + surface("target", target) + " " +
                    surface("pattern", pattern) + " " + xlate(pxlo);
    // The first byte can be read only if the pattern has its bits in memory. pvScan0 is the top
    // row even in a bottom-up bitmap, so row0 shows the leftmost eight pixels of the top row.
    if (pattern && pattern->iBitmapFormat == BMF_1BPP && pattern->pvScan0) {
        s += " row0=" + hex(static_cast<BYTE*>(pattern->pvScan0)[0]);
    }
    line(s);
    if (refused(INDEX_DrvRealizeBrush)) return FALSE;
    // This memory belongs to the engine, which keeps it with the brush and releases it, so the
    // driver must not free it. Only the first ULONG is filled in, and brush() reads it back.
    auto* memory = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(pbo, 16));
    if (!memory) return FALSE;
    *memory = 100 + iHatch;
    return TRUE;
}

// Nothing is drawn: returning TRUE tells the engine that the work is done, so the log is the only
// result.
BOOL APIENTRY RecPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix) {
    line("DrvPaint " + clip(pco) + " " + brush(pbo) + " mix=" + hex(mix));
    return !refused(INDEX_DrvPaint);
}

BOOL APIENTRY RecFillPath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix, FLONG opts) {
    line("DrvFillPath " + clip(pco) + " " + path(ppo) + " " + brush(pbo) + " mix=" + hex(mix) +
         " options=" + std::to_string(opts));
    return !refused(INDEX_DrvFillPath);
}

std::string attrs(LINEATTRS* la) {
    if (!la) return "line=none";
    std::string s = "line=" + hex(la->fl) + " style=";
    // The style entries are a union: geometric lines hold floats, cosmetic ones integers. Floats
    // are cut to whole numbers, so a dash of 2.5 prints as 2.
    for (ULONG i = 0; i < la->cstyle && la->pstyle; ++i)
        s += (i ? "," : "") + std::to_string((la->fl & LA_GEOMETRIC) ? static_cast<LONG>(la->pstyle[i].e)
                                                                       : la->pstyle[i].l);
    return s;
}

BOOL APIENTRY RecStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL*,
                            LINEATTRS* la, MIX mix) {
    std::string s = "DrvStrokePath " + clip(pco) + " " + path(ppo) + " " + brush(pbo) + " " + attrs(la) +
                    " mix=" + hex(mix);
    // Under a complex clip the engine can also deliver the path as lines with their visible pixel
    // runs. This enumeration has its own start call, apart from the one made in path().
    if (pco && pco->iDComplexity == DC_COMPLEX) {
        PATHOBJ_vEnumStartClipLines(ppo, pco, pso, la);
        ULONG buffer[64];
        BOOL more;
        s += " cliplines=";
        do {
            // A CLIPLINE has a 24-byte head and 8 bytes for each run, so 255 bytes carry at most
            // 28 runs. Each call fills one record and gives one bracket.
            more = PATHOBJ_bEnumClipLines(ppo, 255, reinterpret_cast<CLIPLINE*>(buffer));
            auto* cl = reinterpret_cast<CLIPLINE*>(buffer);
            s += "[" + std::to_string(cl->ptfxA.x / 16) + "," + std::to_string(cl->ptfxA.y / 16) + ">" +
                 std::to_string(cl->ptfxB.x / 16) + "," + std::to_string(cl->ptfxB.y / 16) + " state=" +
                 hex(static_cast<ULONG>(cl->lStyleState));
            for (ULONG i = 0; i < cl->c; ++i)
                s += " " + std::to_string(cl->arun[i].iStart) + "-" + std::to_string(cl->arun[i].iStop);
            s += "]";
        } while (more);
    }
    line(s);
    return !refused(INDEX_DrvStrokePath);
}

BOOL APIENTRY RecStrokeAndFillPath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* stroke, LINEATTRS* la,
                                   BRUSHOBJ* fill, POINTL*, MIX mix, FLONG opts) {
    line("DrvStrokeAndFillPath " + clip(pco) + " " + path(ppo) + " stroke " + brush(stroke) + " fill " +
         brush(fill) + " " + attrs(la) + " mix=" + hex(mix) + " options=" + std::to_string(opts));
    return !refused(INDEX_DrvStrokeAndFillPath);
}

BOOL APIENTRY RecBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prcl,
                        POINTL* pptlSrc, POINTL*, BRUSHOBJ* pbo, POINTL*, ROP4 rop4) {
    line("DrvBitBlt " + surface("src", src) + " " + surface("mask", mask) + " " + clip(pco) + " " + xlate(pxlo) +
         " rect=" + (prcl ? rect(*prcl) : "none") + " srcpt=" +
         (pptlSrc ? std::to_string(pptlSrc->x) + "," + std::to_string(pptlSrc->y) : "none") + " " + brush(pbo) +
         " rop=" + hex(rop4));
    // In a ROP4 the low byte applies where the mask is set and the next byte where it is clear.
    // 0xCCCC has equal bytes and just returns TRUE; 0xAACC differs and goes to EngBitBlt.
    if (refused(INDEX_DrvBitBlt)) return FALSE;
    // Like a driver that cannot read its destination: mixed ROPs go back.
    if ((rop4 & 0xFF) != ((rop4 >> 8) & 0xFF))
        return EngBitBlt(trg, src, mask, pco, pxlo, prcl, pptlSrc, nullptr, pbo, nullptr, rop4);
    return TRUE;
}

BOOL APIENTRY RecCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prcl, POINTL* pptl) {
    std::string s = "DrvCopyBits " + surface("dst", dst) + " " + surface("src", src) + " " + clip(pco) + " " +
                    xlate(pxlo) + " rect=" + (prcl ? rect(*prcl) : "none") + " srcpt=" +
                    (pptl ? std::to_string(pptl->x) + "," + std::to_string(pptl->y) : "none");
    if (src && src->iBitmapFormat == BMF_1BPP && src->pvScan0 && src->sizlBitmap.cy > 0) {
        s += " row0=" + hex(static_cast<BYTE*>(src->pvScan0)[0]);
    }
    line(s);
    return !refused(INDEX_DrvCopyBits);
}

BOOL APIENTRY RecStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* org, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                            ULONG mode) {
    line("DrvStretchBlt " + surface("src", src) + " " + clip(pco) + " " + xlate(pxlo) + " dst=" + rect(*prclDst) +
         " srcrect=" + rect(*prclSrc) + " mode=" + std::to_string(mode));
    // The log shows the mode that was requested, while the engine is always called with HALFTONE.
    // Without stretch_through_engine the call succeeds with no pixels moved.
    if (refused(INDEX_DrvStretchBlt)) return FALSE;
    if (config.stretch_through_engine)
        return EngStretchBlt(dst, src, mask, pco, pxlo, pca, org, prclDst, prclSrc, pptlMask, HALFTONE);
    return TRUE;
}

BOOL APIENTRY RecStretchBltROP(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                               COLORADJUSTMENT* pca, POINTL* org, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                               ULONG mode, BRUSHOBJ* pbo, DWORD rop4) {
    line("DrvStretchBltROP " + surface("src", src) + " " + clip(pco) + " dst=" + rect(*prclDst) + " rop=" +
         hex(rop4) + " mode=" + std::to_string(mode));
    if (refused(INDEX_DrvStretchBltROP)) return FALSE;
    return EngStretchBltROP(dst, src, mask, pco, pxlo, pca, org, prclDst, prclSrc, pptlMask, HALFTONE, pbo, rop4);
}

BOOL APIENTRY RecTextOut(SURFOBJ*, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque,
                         BRUSHOBJ* fore, BRUSHOBJ* back, POINTL*, MIX mix) {
    std::string s = "DrvTextOut glyphs=" + std::to_string(pstro ? pstro->cGlyphs : 0) + " " + clip(pco) +
                    " bk=" + (pstro ? rect(pstro->rclBkGround) : "none") + " opaque=" + (opaque ? rect(*opaque) : "none") +
                    " fore " + brush(fore) + " back " + brush(back) + " mix=" + hex(mix) +
                    " type=" + hex(pfo ? pfo->flFontType : 0);
    (void)extra;
    // Only the first glyph is examined. One that is 3 x 2 with origin 0,-2 and a top row of
    // 10100000 adds bits=3x2 origin=0,-2 row0=0xA0.
    if (pstro && pfo && pstro->cGlyphs > 0) {
        ULONG count = 0;
        GLYPHPOS* gp = nullptr;
        STROBJ_vEnumStart(pstro);
        STROBJ_bEnum(pstro, &count, &gp);
        GLYPHDATA* gd = nullptr;
        // The return value is the number of glyphs delivered, so anything but 1 leaves gd unused.
        // The data stays the engine's and is not freed here.
        if (gp && FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &gp[0].hg, reinterpret_cast<PVOID*>(&gd)) == 1 && gd) {
            s += " first=" + std::to_string(gp[0].ptl.x) + "," + std::to_string(gp[0].ptl.y) + " bits=" +
                 std::to_string(gd->gdf.pgb->sizlBitmap.cx) + "x" + std::to_string(gd->gdf.pgb->sizlBitmap.cy) +
                 " origin=" + std::to_string(gd->gdf.pgb->ptlOrigin.x) + "," +
                 std::to_string(gd->gdf.pgb->ptlOrigin.y) + " row0=" + hex(gd->gdf.pgb->aj[0]);
        }
    }
    line(s);
    return !refused(INDEX_DrvTextOut);
}

// Asks for glyphs as bitmaps, the form RecTextOut fetches with FO_GLYPHBITS.
ULONG APIENTRY RecGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

}  // namespace

extern "C" {

BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    // Static because the engine gets a pointer to the table, which must outlive this call.
    static DRVFN table[] = {
        {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(RecEnablePDEV)},
        {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(RecCompletePDEV)},
        {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(RecDisablePDEV)},
        {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(RecEnableSurface)},
        {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(RecDisableSurface)},
        {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(RecResetPDEV)},
        {INDEX_DrvDisableDriver, reinterpret_cast<PFN>(RecDisableDriver)},
        {INDEX_DrvStartDoc, reinterpret_cast<PFN>(RecStartDoc)},
        {INDEX_DrvStartPage, reinterpret_cast<PFN>(RecStartPage)},
        {INDEX_DrvSendPage, reinterpret_cast<PFN>(RecSendPage)},
        {INDEX_DrvEndDoc, reinterpret_cast<PFN>(RecEndDoc)},
        {INDEX_DrvEscape, reinterpret_cast<PFN>(RecEscape)},
        {INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(RecRealizeBrush)},
        {INDEX_DrvPaint, reinterpret_cast<PFN>(RecPaint)},
        {INDEX_DrvFillPath, reinterpret_cast<PFN>(RecFillPath)},
        {INDEX_DrvStrokePath, reinterpret_cast<PFN>(RecStrokePath)},
        {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(RecStrokeAndFillPath)},
        {INDEX_DrvBitBlt, reinterpret_cast<PFN>(RecBitBlt)},
        {INDEX_DrvCopyBits, reinterpret_cast<PFN>(RecCopyBits)},
        {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(RecStretchBlt)},
        {INDEX_DrvStretchBltROP, reinterpret_cast<PFN>(RecStretchBltROP)},
        {INDEX_DrvTextOut, reinterpret_cast<PFN>(RecTextOut)},
        {INDEX_DrvGetGlyphMode, reinterpret_cast<PFN>(RecGetGlyphMode)},
    };
    line("DrvEnableDriver version=" + hex(iEngineVersion) + " size=" + std::to_string(cj == sizeof(DRVENABLEDATA)));
    if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || !pded || cj < sizeof(DRVENABLEDATA)) return FALSE;
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
    pded->c = sizeof table / sizeof table[0];
    pded->pdrvfn = table;
    // Drops one of the 23 entries, leaving 22, so that DrvDisableDriver can be found only as an
    // export of the DLL. The copy is static for the same reason as the table.
    if (config.disable_driver_exported_only) {
        static DRVFN without[sizeof table / sizeof table[0]];
        ULONG n = 0;
        for (const DRVFN& f : table)
            if (f.iFunc != INDEX_DrvDisableDriver) without[n++] = f;
        pded->c = n;
        pded->pdrvfn = without;
    }
    return TRUE;
}

// Writes the same line as the table entry, so the log does not tell which way the engine took.
VOID APIENTRY DrvDisableDriver() { RecDisableDriver(); }

// Null restores the defaults. The struct is copied, so the caller may discard its own afterwards.
void RecDrvConfigure(const RecDrvConfig* c) { config = c ? *c : RecDrvConfig{}; }

// Returns the full log length without the terminator, even if the buffer is null or too small.
// With a log of 10 characters and a size of 4, it copies 3, adds a zero and returns 10; a size of
// 11 holds it all.
ULONG RecDrvLog(char* buffer, ULONG size) {
    std::lock_guard guard(log_lock);
    if (buffer && size) {
        size_t n = std::min<size_t>(size - 1, log_text.size());
        std::memcpy(buffer, log_text.data(), n);
        buffer[n] = 0;
    }
    return static_cast<ULONG>(log_text.size());
}

void RecDrvClearLog() {
    std::lock_guard guard(log_lock);
    log_text.clear();
}

}  // extern "C"
