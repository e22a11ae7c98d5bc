// The attributes of a device context: colours, modes, text settings, the
// brush origin, the miter limit, the current position and the bounds.
#include "dc_state.h"
#include "objects.h"

namespace vnx2::gdi {

namespace {

// SetBoundsRect/GetBoundsRect flags.
constexpr UINT kBoundsReset = 0x0001;
constexpr UINT kBoundsAccumulate = 0x0002;
constexpr UINT kBoundsEnable = 0x0004;
constexpr UINT kBoundsDisable = 0x0008;
// Both bits together report that the bounds are not empty.
constexpr UINT kBoundsSet = kBoundsReset | kBoundsAccumulate;

// A mode setter: the previous value, or 0 with ERROR_INVALID_PARAMETER for
// a value outside [low, high].
int set_mode(HDC hdc, int DeviceContext::State::*field, int value, int low, int high) {
    // A bad handle also gives 0. Every caller's range starts at 1, so 0 can't be mistaken for a
    // mode set here. A range check is enough because the values of each mode are consecutive.
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    if (value < low || value > high) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The raw pointer is needed because standard smart pointers don't offer the ->* operator.
    int old = dc->state.get()->*field;
    dc->state.get()->*field = value;
    return old;
}

int get_mode(HDC hdc, int DeviceContext::State::*field) {
    DeviceContext* dc = dc_from_handle(hdc);
    return dc ? dc->state.get()->*field : 0;
}

// The failure value is CLR_INVALID because 0 is a valid colour, black. The new value is stored
// without a check.
COLORREF set_colour(HDC hdc, COLORREF DeviceContext::State::*field, COLORREF value) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->state.get()->*field;
    dc->state.get()->*field = value;
    return old;
}

COLORREF get_colour(HDC hdc, COLORREF DeviceContext::State::*field) {
    DeviceContext* dc = dc_from_handle(hdc);
    return dc ? dc->state.get()->*field : CLR_INVALID;
}

}  // namespace

}  // namespace vnx2::gdi

using namespace vnx2::gdi;
namespace raster = vnx2::raster;
using State = DeviceContext::State;

extern "C" {

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) { return set_colour(hdc, &State::text_color, color); }
COLORREF WINAPI GetTextColor(HDC hdc) { return get_colour(hdc, &State::text_color); }
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) { return set_colour(hdc, &State::bk_color, color); }
COLORREF WINAPI GetBkColor(HDC hdc) { return get_colour(hdc, &State::bk_color); }

int WINAPI SetBkMode(HDC hdc, int mode) { return set_mode(hdc, &State::bk_mode, mode, TRANSPARENT, OPAQUE); }
int WINAPI GetBkMode(HDC hdc) { return get_mode(hdc, &State::bk_mode); }
int WINAPI SetROP2(HDC hdc, int rop2) { return set_mode(hdc, &State::rop2, rop2, R2_BLACK, R2_WHITE); }
int WINAPI GetROP2(HDC hdc) { return get_mode(hdc, &State::rop2); }
int WINAPI SetPolyFillMode(HDC hdc, int mode) {
    return set_mode(hdc, &State::poly_fill_mode, mode, ALTERNATE, WINDING);
}
int WINAPI GetPolyFillMode(HDC hdc) { return get_mode(hdc, &State::poly_fill_mode); }
int WINAPI SetStretchBltMode(HDC hdc, int mode) {
    return set_mode(hdc, &State::stretch_mode, mode, BLACKONWHITE, HALFTONE);
}
int WINAPI GetStretchBltMode(HDC hdc) { return get_mode(hdc, &State::stretch_mode); }
int WINAPI SetArcDirection(HDC hdc, int dir) {
    return set_mode(hdc, &State::arc_direction, dir, AD_COUNTERCLOCKWISE, AD_CLOCKWISE);
}
int WINAPI GetArcDirection(HDC hdc) { return get_mode(hdc, &State::arc_direction); }

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return GDI_ERROR;
    UINT old = dc->state->text_align;
    // Bits outside the alignment flags are dropped, so GetTextAlign may return less than was
    // passed in.
    dc->state->text_align = align & TA_MASK;
    return old;
}

UINT WINAPI GetTextAlign(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    return dc ? dc->state->text_align : GDI_ERROR;
}

int WINAPI SetTextCharacterExtra(HDC hdc, int extra) {
    DeviceContext* dc = dc_from_handle(hdc);
    // Zero and small negative spacings are valid, so failure is reported as the lowest int.
    if (!dc) return static_cast<int>(0x80000000);
    int old = dc->state->char_extra;
    dc->state->char_extra = extra;
    return old;
}

int WINAPI GetTextCharacterExtra(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    return dc ? dc->state->char_extra : static_cast<int>(0x80000000);
}

BOOL WINAPI SetTextJustification(HDC hdc, int extra, int count) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    // A count of zero or less turns justification off. Both fields are cleared together, so no
    // extra width remains without break characters to share it.
    dc->state->justify_extra = count > 0 ? extra : 0;
    dc->state->justify_count = count > 0 ? count : 0;
    return TRUE;
}

BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    // Read before the new origin is stored; a null pointer skips it.
    if (lppt) *lppt = dc->state->brush_origin;
    dc->state->brush_origin = {x, y};
    return TRUE;
}

BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT lppt) {
    return get_state_field(hdc, &DeviceContext::State::brush_origin, lppt);
}

BOOL WINAPI SetMiterLimit(HDC hdc, FLOAT limit, PFLOAT old) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    // Written as a negation so that NaN is refused too; limit < 1 would be false for it and let it
    // through. A refused call leaves both old and the stored limit alone.
    if (!(limit >= 1.0f)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (old) *old = dc->state->miter_limit;
    dc->state->miter_limit = limit;
    return TRUE;
}

BOOL WINAPI GetMiterLimit(HDC hdc, PFLOAT plimit) {
    return get_state_field(hdc, &DeviceContext::State::miter_limit, plimit);
}

BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
    return get_state_field(hdc, &DeviceContext::State::current_position, lppt);
}

// Returns the state from before the call, then applies the flags in a fixed order: reset,
// accumulate, enable, disable. Reset with accumulate therefore replaces the bounds by the given
// rectangle.
UINT WINAPI SetBoundsRect(HDC hdc, const RECT* lprect, UINT flags) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    auto& st = *dc->state;
    bool empty = st.bounds.left >= st.bounds.right || st.bounds.top >= st.bounds.bottom;
    // Empty bounds with accumulation off give 0x0001 | 0x0008 = 0x0009.
    UINT previous = (empty ? kBoundsReset : kBoundsSet) | (st.bounds_flags & kBoundsEnable ? kBoundsEnable : kBoundsDisable);
    if (flags & kBoundsReset) st.bounds = {0, 0, 0, 0};
    if ((flags & kBoundsAccumulate) && lprect) {
        // The caller's rectangle is const and may have its corners swapped, so an ordered copy is
        // used.
        RECT r = *lprect;
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        // Tested again because the reset above may just have emptied the bounds. A union with the
        // empty {0, 0, 0, 0} would stretch {10, 10, 20, 20} to the origin.
        if (st.bounds.left >= st.bounds.right || st.bounds.top >= st.bounds.bottom) {
            st.bounds = r;
        } else {
            st.bounds.left = std::min(st.bounds.left, r.left);
            st.bounds.top = std::min(st.bounds.top, r.top);
            st.bounds.right = std::max(st.bounds.right, r.right);
            st.bounds.bottom = std::max(st.bounds.bottom, r.bottom);
        }
    }
    if (flags & kBoundsEnable) st.bounds_flags |= kBoundsEnable;
    // Runs after the enable step, so disable wins if both flags are given.
    if (flags & kBoundsDisable) st.bounds_flags &= ~kBoundsEnable;
    return previous;
}

UINT WINAPI GetBoundsRect(HDC hdc, LPRECT lprect, UINT flags) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    if (!lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& st = *dc->state;
    bool empty = st.bounds.left >= st.bounds.right || st.bounds.top >= st.bounds.bottom;
    *lprect = empty ? RECT{0, 0, 0, 0} : st.bounds;
    // Taken before the reset below, so the result and the rectangle both describe the bounds as
    // they were.
    UINT result = (empty ? kBoundsReset : kBoundsSet) | (st.bounds_flags & kBoundsEnable ? kBoundsEnable : kBoundsDisable);
    if (flags & kBoundsReset) st.bounds = {0, 0, 0, 0};
    return result;
}

int WINAPI SetGraphicsMode(HDC hdc, int iMode) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    if (iMode != GM_COMPATIBLE && iMode != GM_ADVANCED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& st = *dc->state;
    // Back to compatible mode only with the identity world transform.
    const XFORM& w = st.world;
    // The comparison is exact: a shift of 5 in eDx alone is enough to refuse. The mode then stays
    // as it was, and 0 is returned without setting an error here.
    if (iMode == GM_COMPATIBLE &&
        !(w.eM11 == 1 && w.eM12 == 0 && w.eM21 == 0 && w.eM22 == 1 && w.eDx == 0 && w.eDy == 0))
        return 0;
    int old = st.graphics_mode;
    st.graphics_mode = iMode;
    return old;
}

int WINAPI GetGraphicsMode(HDC hdc) { return get_mode(hdc, &State::graphics_mode); }

}  // extern "C"
