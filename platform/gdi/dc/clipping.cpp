// Clipping: the clip region of a context in device coordinates, combined
// with regions and logical rectangles; the counter that tells the engine
// the effective clip changed.
#include <algorithm>
#include <atomic>
#include "dc_state.h"
#include "objects.h"

namespace vnx2::gdi {

// Stamps the context with a number drawn from one process-wide counter, so contexts do not share
// values until it wraps. It has to follow each change of the clip or of the surface, since both
// shape the effective clip.
void bump_clip(DeviceContext& dc) {
    static std::atomic<uint32_t> counter{0};
    uint32_t value = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    // After 0xFFFFFFFF the sum wraps to 0, the value of a state never stamped, so another number
    // is drawn.
    if (value == 0) value = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    dc.state->clip_unique = value;
}

// The stored clip may reach beyond the surface; it is cut to the surface here, on each call. A
// context without a surface gets an empty region.
raster::Region effective_clip(const DeviceContext& dc) {
    raster::Rect bounds = surface_rect(dc);
    if (bounds.empty()) return {};
    if (!dc.state->clip) return raster::Region(bounds);
    return dc.state->clip->intersected(bounds);
}

int combine_clip(DeviceContext& dc, const raster::Region& device_region, int mode) {
    auto& st = *dc.state;
    // With no clip set, the whole surface is the starting point: on a 100 x 100 surface, RGN_DIFF
    // with (0,0)-(50,100) leaves (50,0)-(100,100).
    raster::Region base = st.clip ? *st.clip : raster::Region(surface_rect(dc));
    raster::Region result;
    switch (mode) {
    case RGN_AND: result = base.intersected(device_region); break;
    case RGN_OR: result = base.united(device_region); break;
    case RGN_XOR: result = base.xored(device_region); break;
    case RGN_DIFF: result = base.subtracted(device_region); break;
    case RGN_COPY: result = device_region; break;
    default:
        // An unknown mode leaves before the state is touched, so the old clip and its number stay.
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    // The result is stored uncut while the returned type describes its visible part: copying a
    // region wholly off the surface stores it and returns NULLREGION.
    st.clip = std::move(result);
    bump_clip(dc);
    return region_type(effective_clip(dc));
}

namespace {

raster::Region logical_rect_region(const DeviceContext& dc, int left, int top, int right, int bottom) {
    raster::Rect r = to_device_rect(dc, RECT{left, top, right, bottom});
    // An empty rectangle becomes an empty region, which empties the clip under RGN_AND and leaves
    // its area unchanged under RGN_DIFF.
    return r.empty() ? raster::Region() : raster::Region(r);
}

}  // namespace

}  // namespace vnx2::gdi

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

extern "C" {

int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return ERROR;
    if (!hrgn) {
        // No region: only RGN_COPY, which removes the clip.
        if (mode != RGN_COPY) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        // No clip differs from an empty one: without a clip the whole surface is drawable, with an
        // empty one nothing is.
        dc->state->clip.reset();
        bump_clip(*dc);
        return region_type(effective_clip(*dc));
    }
    const raster::Region* region = region_of(hrgn);
    if (!region) return ERROR;
    raster::Region copy = *region;
    return combine_clip(*dc, copy, mode);
}

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

// Gives the stored clip in device coordinates, not cut to the surface. With no clip set it returns
// 0 and leaves hrgn as it was.
int WINAPI GetClipRgn(HDC hdc, HRGN hrgn) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return -1;
    if (!region_of(hrgn)) return -1;
    if (!dc->state->clip) return 0;
    set_region(hrgn, *dc->state->clip);
    return 1;
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return ERROR;
    if (!lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    raster::Region clip = effective_clip(*dc);
    if (clip.empty()) {
        *lprect = {0, 0, 0, 0};
        return NULLREGION;
    }
    const raster::Rect& b = clip.bounds();
    // The mapping can flip an axis, so the two corners are mapped separately and put back in order
    // with min and max.
    POINT a = to_logical(*dc, {b.left, b.top});
    POINT z = to_logical(*dc, {b.right, b.bottom});
    *lprect = {std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x), std::max(a.y, z.y)};
    return region_type(clip);
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return ERROR;
    return combine_clip(*dc, logical_rect_region(*dc, left, top, right, bottom), RGN_AND);
}

int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return ERROR;
    return combine_clip(*dc, logical_rect_region(*dc, left, top, right, bottom), RGN_DIFF);
}

int WINAPI OffsetClipRgn(HDC hdc, int x, int y) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return ERROR;
    if (dc->state->clip) {
        // Subtracting the mapped origin removes the window and viewport offsets: in MM_TEXT with a
        // viewport origin of 30, moving by 5 gives 35 - 30 = 5. Without a clip nothing moves, as
        // the surface bounds are fixed.
        raster::Point a = to_device(*dc, 0, 0);
        raster::Point b = to_device(*dc, x, y);
        dc->state->clip = dc->state->clip->offset(b.x - a.x, b.y - a.y);
        bump_clip(*dc);
    }
    return region_type(effective_clip(*dc));
}

BOOL WINAPI PtVisible(HDC hdc, int x, int y) {
    DeviceContext* dc = dc_from_handle(hdc);
    // A bad handle gives -1, which is also nonzero; a visible point gives 1.
    if (!dc) return -1;
    return effective_clip(*dc).contains(to_device(*dc, x, y));
}

BOOL WINAPI RectVisible(HDC hdc, const RECT* lprect) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    if (!lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    raster::Rect r = to_device_rect(*dc, *lprect);
    // An empty rectangle is not visible even when it lies inside the clip.
    return !r.empty() && effective_clip(*dc).intersects(r);
}

}  // extern "C"
