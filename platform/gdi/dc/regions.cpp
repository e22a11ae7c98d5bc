// Regions: the region objects over the rasteriser's banded regions, their
// creation from rectangles, ellipses and polygons, combination and data.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "dc_state.h"
#include "objects.h"

namespace vnx2::gdi {

// The shared pointer from the lookup is dropped on return, so the result is only borrowed: use it
// before the handle is deleted and do not store it. It is null when the lookup finds no region,
// which PtInRegion, RectInRegion and GetRegionData test first.
const raster::Region* region_of(HRGN region) {
    auto object = lookup_as<RegionObject>(region, OBJ_REGION);
    // The object lives in the table while its handle does.
    return object ? &object->region : nullptr;
}

// The creation functions end here, so an empty region is still an object with a handle of its own,
// not a null result.
HRGN create_region(raster::Region region) {
    auto object = std::make_shared<RegionObject>();
    object->region = std::move(region);
    return static_cast<HRGN>(insert_object(object));
}

// Replaces the contents in place, so the handle stays the same and the next lookup sees the new
// area. False means that no region was found and nothing changed.
bool set_region(HRGN region, raster::Region value) {
    auto object = lookup_as<RegionObject>(region, OBJ_REGION);
    if (!object) return false;
    object->region = std::move(value);
    return true;
}

namespace {

// Corners may come in either order: (10, 8, 2, 3) becomes left 2, top 3, right 10, bottom 8.
raster::Rect ordered(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// A rectangle without width or height becomes the default region, so a region is not built from an
// empty rectangle.
raster::Region rect_region(const raster::Rect& r) { return r.empty() ? raster::Region() : raster::Region(r); }

}  // namespace

}  // namespace vnx2::gdi

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

extern "C" {

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) { return create_region(rect_region(ordered(x1, y1, x2, y2))); }

HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect) {
    if (!lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

HRGN WINAPI CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h) {
    raster::Rect box = ordered(x1, y1, x2, y2);
    if (box.empty()) return create_region({});
    // The corner ellipse may not exceed the box: in a box 10 wide, a w of 30 or -30 is cut to 10.
    w = std::min(std::abs(w), box.width());
    h = std::min(std::abs(h), box.height());
    // With one diameter at zero there is no corner to round, and the plain box needs no path.
    if (w == 0 || h == 0) return create_region(raster::Region(box));
    return create_region(raster::fill_region(raster::round_rect_path(box, w, h), raster::FillRule::Alternate));
}

HRGN WINAPI CreateEllipticRgn(int x1, int y1, int x2, int y2) {
    raster::Rect box = ordered(x1, y1, x2, y2);
    if (box.empty()) return create_region({});
    return create_region(raster::fill_region(raster::ellipse_path(box), raster::FillRule::Alternate));
}

HRGN WINAPI CreateEllipticRgnIndirect(const RECT* lprect) {
    if (!lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateEllipticRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

// The polygons share one path and are filled together, so the mode decides what overlaps do: a
// square inside another is a hole with ALTERNATE, but stays filled with WINDING if both run the
// same way round.
HRGN WINAPI CreatePolyPolygonRgn(const POINT* pptl, const INT* pc, int cPoly, int iMode) {
    if (!pptl || !pc || cPoly <= 0 || (iMode != ALTERNATE && iMode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    raster::Path path;
    // Runs on through the shared point array and is not reset per polygon: with counts {3, 4} the
    // second polygon reads points 3 to 6.
    size_t at = 0;
    for (int i = 0; i < cPoly; ++i) {
        // A count of zero adds no figure, while a negative one fails the whole call before a
        // region object exists.
        if (pc[i] < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        for (int j = 0; j < pc[i]; ++j, ++at) {
            raster::FixPoint p = raster::to_fix({pptl[at].x, pptl[at].y});
            if (j == 0)
                path.move_to(p);
            else
                path.line_to(p);
        }
        if (pc[i] > 0) path.close_figure();
    }
    raster::FillRule rule = iMode == WINDING ? raster::FillRule::Winding : raster::FillRule::Alternate;
    return create_region(path.empty() ? raster::Region() : raster::fill_region(path, rule));
}

HRGN WINAPI CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode) {
    if (cPoint < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The local serves as a count array of one. The callee also checks pptl and iMode, so a null
    // pptl fails even with zero points.
    INT count = cPoint;
    return CreatePolyPolygonRgn(pptl, &count, 1, iMode);
}

HRGN WINAPI ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData) {
    // The order matters: nCount must cover the header before its fields are read. The sum is taken
    // in 64 bits because a large rectangle count times sizeof(RECT) would wrap in 32 bits and
    // pass.
    if (!lpData || nCount < sizeof(RGNDATAHEADER) || lpData->rdh.dwSize < sizeof(RGNDATAHEADER) ||
        lpData->rdh.iType != RDH_RECTANGLES ||
        static_cast<uint64_t>(lpData->rdh.dwSize) + uint64_t{lpData->rdh.nCount} * sizeof(RECT) > nCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Scaling and offsets only: a region is a set of upright rectangles.
    double sx = 1, sy = 1, dx = 0, dy = 0;
    if (lpx) {
        // A shear or turn would give slanted shapes, and a zero scale would flatten every
        // rectangle.
        if (lpx->eM12 != 0 || lpx->eM21 != 0 || lpx->eM11 == 0 || lpx->eM22 == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        sx = lpx->eM11, sy = lpx->eM22, dx = lpx->eDx, dy = lpx->eDy;
    }
    // The rectangles follow dwSize bytes, which may be more than sizeof(RGNDATAHEADER).
    const char* data = reinterpret_cast<const char*>(lpData) + lpData->rdh.dwSize;
    std::vector<raster::Rect> rects;
    rects.reserve(lpData->rdh.nCount);
    for (DWORD i = 0; i < lpData->rdh.nCount; ++i) {
        RECT r;
        // Copied out because an arbitrary dwSize need not leave the rectangles aligned.
        std::memcpy(&r, data + i * sizeof(RECT), sizeof r);
        auto map = [](double v, double s, double d) { return static_cast<int32_t>(std::lround(v * s + d)); };
        // A negative scale swaps the edges, hence the sorting after the mapping: with eM11 = -1,
        // left 10 and right 20 give -10 and -20, stored as -20 to -10.
        raster::Rect m = ordered(map(r.left, sx, dx), map(r.top, sy, dy), map(r.right, sx, dx), map(r.bottom, sy, dy));
        if (!m.empty()) rects.push_back(m);
    }
    return create_region(raster::Region::from_rects(rects));
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
    if (iMode < RGN_AND || iMode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    auto dst = lookup_as<RegionObject>(hrgnDst, OBJ_REGION);
    auto a = lookup_as<RegionObject>(hrgnSrc1, OBJ_REGION);
    if (!dst || !a) return ERROR;
    // Built apart from dst, so dst may also be one of the sources, and a failed lookup of the
    // second source leaves it untouched.
    raster::Region result;
    // A copy does not look at hrgnSrc2, which may therefore be null.
    if (iMode == RGN_COPY) {
        result = a->region;
    } else {
        auto b = lookup_as<RegionObject>(hrgnSrc2, OBJ_REGION);
        if (!b) return ERROR;
        switch (iMode) {
        case RGN_AND: result = a->region.intersected(b->region); break;
        case RGN_OR: result = a->region.united(b->region); break;
        case RGN_XOR: result = a->region.xored(b->region); break;
        // After the range check only RGN_DIFF arrives here: the first source minus the second, so
        // their order matters.
        default: result = a->region.subtracted(b->region); break;
        }
    }
    dst->region = std::move(result);
    return region_type(dst->region);
}

BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2) {
    auto a = lookup_as<RegionObject>(hrgn1, OBJ_REGION);
    auto b = lookup_as<RegionObject>(hrgn2, OBJ_REGION);
    if (!a || !b) return ERROR;
    return a->region == b->region;
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
    auto r = lookup_as<RegionObject>(hrgn, OBJ_REGION);
    if (!r) return ERROR;
    r->region = r->region.offset(x, y);
    return region_type(r->region);
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
    auto r = lookup_as<RegionObject>(hrgn, OBJ_REGION);
    if (!r) return ERROR;
    if (!lprc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    // An empty region is a success with a zero rectangle; ERROR is kept for a bad handle or a null
    // lprc.
    if (r->region.empty()) {
        *lprc = {0, 0, 0, 0};
    } else {
        const raster::Rect& b = r->region.bounds();
        *lprc = {b.left, b.top, b.right, b.bottom};
    }
    return region_type(r->region);
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
    return set_region(hrgn, rect_region(ordered(left, top, right, bottom)));
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
    const raster::Region* r = region_of(hrgn);
    return r && r->contains({x, y});
}

BOOL WINAPI RectInRegion(HRGN hrgn, const RECT* lprect) {
    const raster::Region* r = region_of(hrgn);
    if (!r) return FALSE;
    if (!lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    raster::Rect q = ordered(lprect->left, lprect->top, lprect->right, lprect->bottom);
    return !q.empty() && r->intersects(q);
}

DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData) {
    const raster::Region* r = region_of(hrgn);
    if (!r) return 0;
    const auto& rects = r->rects();
    // Two rectangles need 32 + 2 * 16 = 64 bytes. A null buffer asks for this size, so that the
    // caller can allocate it and call again.
    DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    if (!lpRgnData) return needed;
    if (nCount < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    RGNDATAHEADER& h = lpRgnData->rdh;
    h.dwSize = sizeof(RGNDATAHEADER);
    h.iType = RDH_RECTANGLES;
    h.nCount = static_cast<DWORD>(rects.size());
    h.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    if (r->empty())
        h.rcBound = {0, 0, 0, 0};
    else
        h.rcBound = {r->bounds().left, r->bounds().top, r->bounds().right, r->bounds().bottom};
    char* out = reinterpret_cast<char*>(lpRgnData) + sizeof(RGNDATAHEADER);
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT q{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
        std::memcpy(out + i * sizeof(RECT), &q, sizeof q);
    }
    // Success returns the buffer size the caller gave, which may be more than the bytes written.
    return nCount;
}

}  // extern "C"
