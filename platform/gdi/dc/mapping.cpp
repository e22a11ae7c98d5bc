// Coordinate mapping: the world transform, then the window to the viewport;
// the mapping modes and their extents; LPtoDP/DPtoLP and the device
// coordinates drawing works in. Everything is done in double so that no
// intermediate overflows.
#include <algorithm>
#include <cmath>
#include <limits>
#include "dc_state.h"
#include "objects.h"

namespace vnx2::gdi {

namespace {

// Folds a context's origins, extents and world matrix into one affine map, which transform_of
// rebuilds for each conversion, so a setter takes effect at the next one with no cache to refresh.
// Forward conversions apply the map and round once at the end. The way back inverts it; without an
// inverse DPtoLP fails, while to_logical hands its input back. The setters reach the state through
// member pointers, and the extent setters end in fix_isotropic, which may shrink the viewport
// extent. Window extents must stay nonzero because transform_of divides by them.
struct Affine {
    // device.x = x*a + y*c + e; device.y = x*b + y*d + f
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The world offset is in page units, so it is scaled by sx and sy before the window-to-viewport
// shift is added. With window origin 10, viewport origin 5 and extents 100 to 200, sx is 2 and tx
// is 5 - 20 = -15, so logical 10 lands on device 5.
Affine transform_of(const DeviceContext& dc) {
    const auto& st = *dc.state;
    double sx = static_cast<double>(st.viewport_ext.cx) / st.window_ext.cx;
    double sy = static_cast<double>(st.viewport_ext.cy) / st.window_ext.cy;
    double tx = st.viewport_org.x - st.window_org.x * sx;
    double ty = st.viewport_org.y - st.window_org.y * sy;
    const XFORM& w = st.world;
    Affine t;
    t.a = w.eM11 * sx;
    t.b = w.eM12 * sy;
    t.c = w.eM21 * sx;
    t.d = w.eM22 * sy;
    t.e = w.eDx * sx + tx;
    t.f = w.eDy * sy + ty;
    return t;
}

// Divides the adjugate by the determinant. On failure out is left as it was, so callers must test
// the result before using it.
bool invert(const Affine& t, Affine& out) {
    double det = t.a * t.d - t.b * t.c;
    if (det == 0 || !std::isfinite(det)) return false;
    out.a = t.d / det;
    out.b = -t.b / det;
    out.c = -t.c / det;
    out.d = t.a / det;
    out.e = (t.c * t.f - t.d * t.e) / det;
    out.f = (t.b * t.e - t.a * t.f) / det;
    return true;
}

// Round half away from zero, clamped to what 32 bits hold.
int32_t round_clamped(double v) {
    // The comparisons are negated so that NaN, which fails every comparison, ends here as the
    // minimum instead of reaching lround. Both bounds are tested before the conversion because
    // lround has no defined result out of range.
    if (!(v > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    if (!(v < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::lround(v));
}

// Extents of the fixed mapping modes: logical units a millimetre times the
// device's size, over the device's pixels (y up).
void set_metric_extents(DeviceContext& dc, int64_t per_mm_num, int64_t per_mm_den) {
    auto& st = *dc.state;
    // Adding half the denominator rounds to the nearest unit: 320 mm in MM_LOENGLISH gives (320000
    // + 127) / 254 = 1260. A result of 0 becomes 1 below, so the extent can be divided by.
    int64_t wx = (int64_t{dc.caps.horz_size_mm} * per_mm_num + per_mm_den / 2) / per_mm_den;
    int64_t wy = (int64_t{dc.caps.vert_size_mm} * per_mm_num + per_mm_den / 2) / per_mm_den;
    st.window_ext = {static_cast<LONG>(wx > 0 ? wx : 1), static_cast<LONG>(wy > 0 ? wy : 1)};
    st.viewport_ext = {dc.caps.horz_res > 0 ? dc.caps.horz_res : 1,
                       -(dc.caps.vert_res > 0 ? dc.caps.vert_res : 1)};
}

// MM_ISOTROPIC: shrink the viewport extent of the axis whose logical unit
// is larger on the device, so that a unit is as long on both axes.
void fix_isotropic(DeviceContext& dc) {
    auto& st = *dc.state;
    if (st.map_mode != MM_ISOTROPIC) return;
    const auto& c = dc.caps;
    if (c.horz_res <= 0 || c.vert_res <= 0 || c.horz_size_mm <= 0 || c.vert_size_mm <= 0) return;
    // xdim and ydim are the millimetres one logical unit covers on each axis. With pixels of 0.25
    // mm, a window of 100 by 100 and a viewport of 400 by 200 they are 1 and 0.5, so the viewport
    // width shrinks to 200.
    double xdim = std::fabs(static_cast<double>(st.viewport_ext.cx)) * c.horz_size_mm / c.horz_res /
                  std::fabs(static_cast<double>(st.window_ext.cx));
    double ydim = std::fabs(static_cast<double>(st.viewport_ext.cy)) * c.vert_size_mm / c.vert_res /
                  std::fabs(static_cast<double>(st.window_ext.cy));
    // Works on the magnitude and puts the sign back, so a flipped axis stays flipped. The minimum
    // of 1 keeps a strong shrink from leaving a zero extent.
    auto shrink = [](LONG& ext, double factor) {
        double v = std::fabs(static_cast<double>(ext)) * factor;
        LONG m = std::max<LONG>(1, round_clamped(v));
        ext = ext < 0 ? -m : m;
    };
    // The reduced value replaces the requested one, so a later call starts from the shrunken
    // viewport. Setting the window extent first and the viewport extent second fits the full
    // requested viewport.
    if (xdim > ydim)
        shrink(st.viewport_ext.cx, ydim / xdim);
    else if (ydim > xdim)
        shrink(st.viewport_ext.cy, xdim / ydim);
}

bool scalable(const DeviceContext& dc) {
    return dc.state->map_mode == MM_ISOTROPIC || dc.state->map_mode == MM_ANISOTROPIC;
}

}  // namespace

// Scales by kFixOne before rounding, so the fraction of a pixel survives; rounding first would
// snap figures to whole pixels. The clamp therefore applies to the scaled value.
raster::FixPoint to_device_fix(const DeviceContext& dc, LONG x, LONG y) {
    Affine t = transform_of(dc);
    double dx = x * t.a + y * t.c + t.e;
    double dy = x * t.b + y * t.d + t.f;
    return {round_clamped(dx * raster::kFixOne), round_clamped(dy * raster::kFixOne)};
}

raster::Point to_device(const DeviceContext& dc, LONG x, LONG y) {
    Affine t = transform_of(dc);
    return {round_clamped(x * t.a + y * t.c + t.e), round_clamped(x * t.b + y * t.d + t.f)};
}

// Takes the bounds of four mapped corners, since a rotation or flip can make any of them the
// extreme one. With y negated, the rectangle 0, 0, 10, 20 becomes 0, -20, 10, 0, still ordered.
raster::Rect to_device_rect(const DeviceContext& dc, const RECT& r) {
    raster::Point p[4] = {to_device(dc, r.left, r.top), to_device(dc, r.right, r.bottom),
                          to_device(dc, r.left, r.bottom), to_device(dc, r.right, r.top)};
    raster::Rect out{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const auto& q : p) {
        out.left = std::min(out.left, q.x);
        out.top = std::min(out.top, q.y);
        out.right = std::max(out.right, q.x);
        out.bottom = std::max(out.bottom, q.y);
    }
    return out;
}

// Measures the image of the x unit vector, so a rotation does not shorten a length: turned by 90
// degrees, a is 0 and b is 1, and 10 stays 10. The sign of the length is dropped.
int32_t length_to_device_x(const DeviceContext& dc, LONG length) {
    Affine t = transform_of(dc);
    return round_clamped(std::fabs(static_cast<double>(length)) * std::hypot(t.a, t.b));
}

int32_t length_to_device_y(const DeviceContext& dc, LONG length) {
    Affine t = transform_of(dc);
    return round_clamped(std::fabs(static_cast<double>(length)) * std::hypot(t.c, t.d));
}

POINT to_logical(const DeviceContext& dc, raster::Point device) {
    Affine inv;
    // A map without an inverse returns the device point unchanged and reports no error.
    if (!invert(transform_of(dc), inv)) return {device.x, device.y};
    return {round_clamped(device.x * inv.a + device.y * inv.c + inv.e),
            round_clamped(device.x * inv.b + device.y * inv.d + inv.f)};
}

raster::Region region_to_device(const DeviceContext& dc, const raster::Region& logical) {
    Affine t = transform_of(dc);
    // A shift by whole pixels keeps the region's shape exactly, so it is moved without rebuilding
    // its rectangles.
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.e == std::floor(t.e) && t.f == std::floor(t.f))
        return logical.offset(static_cast<int32_t>(t.e), static_cast<int32_t>(t.f));
    std::vector<raster::Rect> rects;
    rects.reserve(logical.rects().size());
    for (const auto& r : logical.rects()) {
        // Each rectangle becomes the bounding box of its image, so under a rotation the result
        // covers more than the turned region. Rounding can also empty one: at half scale, x from 1
        // to 2 maps to 1 and 1, and it is dropped.
        raster::Rect d = to_device_rect(dc, RECT{r.left, r.top, r.right, r.bottom});
        if (!d.empty()) rects.push_back(d);
    }
    return raster::Region::from_rects(rects);
}

}  // namespace vnx2::gdi

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

namespace {

using Field = POINT DeviceContext::State::*;
using Extent = SIZE DeviceContext::State::*;

// Shared by the set and offset calls for both origins. The old origin is copied out before the
// write, and x and y are 64-bit so that adding the current origin cannot overflow.
BOOL set_origin(HDC hdc, Field field, int64_t x, int64_t y, bool relative, LPPOINT old) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    POINT& org = dc->state.get()->*field;
    if (old) *old = org;
    if (relative) {
        x += org.x;
        y += org.y;
    }
    org = {static_cast<LONG>(x), static_cast<LONG>(y)};
    return TRUE;
}

BOOL set_extent(HDC hdc, Extent field, int x, int y, LPSIZE old) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    SIZE& ext = dc->state.get()->*field;
    if (old) *old = ext;
    // Only the scalable modes take extents; the others keep theirs.
    if (!scalable(*dc)) return TRUE;
    // A zero window extent would be a division by zero in transform_of, and a zero viewport extent
    // would leave no inverse. The old extent has been handed out by now, even if the call fails
    // here.
    if (x == 0 || y == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ext = {x, y};
    fix_isotropic(*dc);
    return TRUE;
}

}  // namespace

extern "C" {

int WINAPI SetMapMode(HDC hdc, int iMode) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    if (iMode < MM_TEXT || iMode > MM_ANISOTROPIC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& st = *dc->state;
    int old = st.map_mode;
    // Stored before the switch because fix_isotropic reads the mode and does nothing unless it is
    // already MM_ISOTROPIC. Origins and the world transform are kept.
    st.map_mode = iMode;
    switch (iMode) {
    case MM_TEXT:
        st.window_ext = {1, 1};
        st.viewport_ext = {1, 1};
        break;
    case MM_LOMETRIC: set_metric_extents(*dc, 10, 1); break;
    case MM_HIMETRIC: set_metric_extents(*dc, 100, 1); break;
    // An inch is 25.4 mm, so hundredths of an inch give 100 / 25.4 units a millimetre, written
    // 1000 / 254 to stay in integers. Twips, 1440 to the inch, give 14400 / 254 the same way.
    case MM_LOENGLISH: set_metric_extents(*dc, 1000, 254); break;
    case MM_HIENGLISH: set_metric_extents(*dc, 10000, 254); break;
    case MM_TWIPS: set_metric_extents(*dc, 14400, 254); break;
    case MM_ISOTROPIC:
        // Starts from the extents of MM_LOMETRIC.
        set_metric_extents(*dc, 10, 1);
        fix_isotropic(*dc);
        break;
    case MM_ANISOTROPIC:
        // Keeps the extents of the mode before.
        break;
    }
    return old;
}

int WINAPI GetMapMode(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    return dc ? dc->state->map_mode : 0;
}


BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return set_origin(hdc, &DeviceContext::State::window_org, x, y, false, lppt);
}

BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT lppoint) {
    return get_state_field(hdc, &DeviceContext::State::window_org, lppoint);
}

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return set_origin(hdc, &DeviceContext::State::viewport_org, x, y, false, lppt);
}

BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppoint) {
    return get_state_field(hdc, &DeviceContext::State::viewport_org, lppoint);
}

BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, LPSIZE lpsz) {
    return set_extent(hdc, &DeviceContext::State::window_ext, x, y, lpsz);
}

BOOL WINAPI GetWindowExtEx(HDC hdc, LPSIZE lpsize) {
    return get_state_field(hdc, &DeviceContext::State::window_ext, lpsize);
}

BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, LPSIZE lpsz) {
    return set_extent(hdc, &DeviceContext::State::viewport_ext, x, y, lpsz);
}

// In MM_ISOTROPIC this field can hold less than the caller set, because fix_isotropic writes its
// result there.
BOOL WINAPI GetViewportExtEx(HDC hdc, LPSIZE lpsize) {
    return get_state_field(hdc, &DeviceContext::State::viewport_ext, lpsize);
}

BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return set_origin(hdc, &DeviceContext::State::window_org, x, y, true, lppt);
}

BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return set_origin(hdc, &DeviceContext::State::viewport_org, x, y, true, lppt);
}

static BOOL scale_extent(HDC hdc, SIZE DeviceContext::State::*field, int xn, int xd, int yn, int yd, LPSIZE lpsz) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    SIZE& ext = dc->state.get()->*field;
    if (lpsz) *lpsz = ext;
    if (!scalable(*dc)) return TRUE;
    if (xd == 0 || yd == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Multiplies before dividing, in 64 bits, so the product fits and only the final quotient is
    // truncated: 100 scaled by 1/3 gives 33.
    int64_t x = int64_t{ext.cx} * xn / xd;
    int64_t y = int64_t{ext.cy} * yn / yd;
    // A quotient that truncates to 0, such as 1 scaled by 1/2, or that does not fit a LONG is
    // refused before the extent is touched.
    if (x == 0 || y == 0 || x != static_cast<LONG>(x) || y != static_cast<LONG>(y)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ext = {static_cast<LONG>(x), static_cast<LONG>(y)};
    fix_isotropic(*dc);
    return TRUE;
}

BOOL WINAPI ScaleWindowExtEx(HDC hdc, int xn, int dx, int yn, int yd, LPSIZE lpsz) {
    return scale_extent(hdc, &DeviceContext::State::window_ext, xn, dx, yn, yd, lpsz);
}

BOOL WINAPI ScaleViewportExtEx(HDC hdc, int xn, int dx, int yn, int yd, LPSIZE lpsz) {
    return scale_extent(hdc, &DeviceContext::State::viewport_ext, xn, dx, yn, yd, lpsz);
}

BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* lpxf) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    if (!lpxf || dc->state->graphics_mode != GM_ADVANCED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An infinite or NaN matrix element makes the determinant non-finite, so one test covers all
    // four. The offsets do not enter it and are tested on their own.
    double det = static_cast<double>(lpxf->eM11) * lpxf->eM22 - static_cast<double>(lpxf->eM12) * lpxf->eM21;
    if (det == 0 || !std::isfinite(det) || !std::isfinite(lpxf->eDx) || !std::isfinite(lpxf->eDy)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->state->world = *lpxf;
    return TRUE;
}

BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM lpxf) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    if (!lpxf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpxf = dc->state->world;
    return TRUE;
}

BOOL WINAPI LPtoDP(HDC hdc, LPPOINT lppt, int c) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    // A count of 0 succeeds even with a null array. Points are converted in place.
    if (c < 0 || (c > 0 && !lppt)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (int i = 0; i < c; ++i) {
        raster::Point p = to_device(*dc, lppt[i].x, lppt[i].y);
        lppt[i] = {p.x, p.y};
    }
    return TRUE;
}

BOOL WINAPI DPtoLP(HDC hdc, LPPOINT lppt, int c) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    if (c < 0 || (c > 0 && !lppt)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Affine inv;
    // The inverse is worked out once, before the loop, so a failure leaves the caller's points
    // unchanged.
    if (!invert(transform_of(*dc), inv)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (int i = 0; i < c; ++i) {
        double x = lppt[i].x, y = lppt[i].y;
        lppt[i] = {round_clamped(x * inv.a + y * inv.c + inv.e), round_clamped(x * inv.b + y * inv.d + inv.f)};
    }
    return TRUE;
}

}  // extern "C"
