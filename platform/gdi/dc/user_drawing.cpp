// The user drawing helpers over GDI: filled, framed, inverted and focus
// rectangles, text in a rectangle, and the rectangle arithmetic.
#include <algorithm>
#include <array>
#include <cstdint>
#include <windows.h>
#include "dc_state.h"
#include "drawing_internal.h"
#include "text_internal.h"
#include "text_layout.h"

namespace vnx2::gdi::drawing {

// The classic scheme, by COLOR_* index.
bool sys_color(int index, COLORREF* color) {
    // The position in the table is the index, so entries must keep their order. fill_brush accepts
    // values up to 31 and has to change along with the table's size.
    static constexpr std::array<COLORREF, 31> kColors = {
        RGB(212, 208, 200),  // scroll bar
        RGB(58, 110, 165),   // background
        RGB(10, 36, 106),    // active caption
        RGB(128, 128, 128),  // inactive caption
        RGB(212, 208, 200),  // menu
        RGB(255, 255, 255),  // window
        RGB(0, 0, 0),        // window frame
        RGB(0, 0, 0),        // menu text
        RGB(0, 0, 0),        // window text
        RGB(255, 255, 255),  // caption text
        RGB(212, 208, 200),  // active border
        RGB(212, 208, 200),  // inactive border
        RGB(128, 128, 128),  // application workspace
        RGB(10, 36, 106),    // highlight
        RGB(255, 255, 255),  // highlight text
        RGB(212, 208, 200),  // button face
        RGB(128, 128, 128),  // button shadow
        RGB(128, 128, 128),  // grey text
        RGB(0, 0, 0),        // button text
        RGB(212, 208, 200),  // inactive caption text
        RGB(255, 255, 255),  // button highlight
        RGB(64, 64, 64),     // 3-D dark shadow
        RGB(212, 208, 200),  // 3-D light
        RGB(0, 0, 0),        // tooltip text
        RGB(255, 255, 225),  // tooltip background
        RGB(181, 181, 181),  // (unused)
        RGB(0, 0, 128),      // hot-tracked item
        RGB(166, 202, 240),  // active caption gradient
        RGB(192, 192, 192),  // inactive caption gradient
        RGB(10, 36, 106),    // menu highlight
        RGB(212, 208, 200),  // menu bar
    };
    // An index outside the table leaves *color untouched, so callers must look at the result
    // before using it.
    if (index < 0 || index >= static_cast<int>(kColors.size())) return false;
    *color = kColors[static_cast<size_t>(index)];
    return true;
}

}  // namespace vnx2::gdi::drawing

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

namespace {

// FALSE is also the 0 that the int-returning functions report as failure, so they can return this
// directly.
BOOL invalid_parameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// A brush handle, or a system colour index + 1 as FillRect takes it.
std::optional<engine::BrushDesc> fill_brush(HBRUSH hbr) {
    // Values 1 to 31 cannot be told from a handle, so they are taken as colours first:
    // COLOR_WINDOW + 1 is 6, which reads entry 5, white. Zero is not in that range and goes to
    // brush_of like a handle.
    const uintptr_t value = reinterpret_cast<uintptr_t>(hbr);
    COLORREF color;
    if (value >= 1 && value <= 31 && drawing::sys_color(static_cast<int>(value) - 1, &color))
        return drawing::solid_brush(color);
    return brush_of(hbr);
}

// Paints device pixels with a brush and ROP2, clipped to the context.
BOOL paint(HDC hdc, const raster::Region& area, const engine::BrushDesc& brush, int rop2) {
    // Takes pixels already in device coordinates. An area clipped away entirely is a success, and
    // the ROP2 is replaced in a copy, so the context's own setting survives the call.
    DrawContext ctx;
    if (!begin_drawing(hdc, ctx)) return FALSE;
    const raster::Region clipped = area.intersected(ctx.clip);
    if (clipped.empty()) return TRUE;
    engine::DrawState state = ctx.state;
    state.rop2 = rop2;
    return engine::paint_region(*ctx.surface, clipped, brush, state) ? TRUE : FALSE;
}

// An unknown context gives an empty rectangle, which callers would take for success; they check
// the handle beforehand.
raster::Rect device_rect(HDC hdc, const RECT& r) {
    DeviceContext* dc = dc_from_handle(hdc);
    return dc ? to_device_rect(*dc, r) : raster::Rect{};
}

}  // namespace

extern "C" {

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    DeviceContext* dc = dc_from_handle(hDC);
    if (!dc) return 0;
    if (!lprc) return invalid_parameter();
    const std::optional<engine::BrushDesc> brush = fill_brush(hbr);
    if (!brush) return 0;
    const raster::Rect r = to_device_rect(*dc, *lprc);
    if (r.empty()) return TRUE;
    // R2_COPYPEN makes the fill opaque whatever ROP2 the context has selected.
    return paint(hDC, raster::Region(r), *brush, R2_COPYPEN);
}

int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    DeviceContext* dc = dc_from_handle(hDC);
    if (!dc) return 0;
    if (!lprc) return invalid_parameter();
    const std::optional<engine::BrushDesc> brush = fill_brush(hbr);
    if (!brush) return 0;
    // Tested on the logical rectangle, so a reversed one draws nothing.
    if (lprc->right <= lprc->left || lprc->bottom <= lprc->top) return TRUE;
    // The border is one logical unit wide on each side.
    const raster::Rect r = to_device_rect(*dc, *lprc);
    // The absolute value covers axes that the mapping flips. The lower bound keeps the border
    // visible when scaled down, and the upper one stops it from passing the opposite side of a
    // tiny rectangle.
    const int32_t wx = std::clamp<int32_t>(std::abs(length_to_device_x(*dc, 1)), 1, std::max(r.width(), 1));
    const int32_t wy = std::clamp<int32_t>(std::abs(length_to_device_y(*dc, 1)), 1, std::max(r.height(), 1));
    // The strips overlap at the corners. Joined in one region, those pixels are painted once.
    const raster::Rect sides[4] = {{r.left, r.top, r.right, r.top + wy},
                                   {r.left, r.bottom - wy, r.right, r.bottom},
                                   {r.left, r.top, r.left + wx, r.bottom},
                                   {r.right - wx, r.top, r.right, r.bottom}};
    return paint(hDC, raster::Region::from_rects(sides), *brush, R2_COPYPEN);
}

BOOL WINAPI InvertRect(HDC hDC, const RECT* lprc) {
    if (!dc_from_handle(hDC)) return FALSE;
    if (!lprc) return invalid_parameter();
    const raster::Rect r = device_rect(hDC, *lprc);
    if (r.empty()) return TRUE;
    // R2_NOT inverts the destination and ignores the brush colour, so a second call with the same
    // rectangle restores the pixels.
    return paint(hDC, raster::Region(r), drawing::solid_brush(0), R2_NOT);
}

BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc) {
    if (!dc_from_handle(hDC)) return FALSE;
    if (!lprc) return invalid_parameter();
    const raster::Rect r = device_rect(hDC, *lprc);
    if (r.empty()) return TRUE;
    // Every other pixel of the one-pixel frame, inverted: drawn twice it is gone.
    std::vector<raster::Span> dots;
    // The pattern follows absolute device coordinates, so it runs on evenly round the corners. A 4
    // by 3 rectangle at (0, 0) gets x = 0 and 2 in the top and bottom rows, and only (3, 1)
    // between them.
    auto dot = [&](int32_t x, int32_t y) {
        if (((x + y) & 1) == 0) dots.push_back({y, x, x + 1});
    };
    for (int32_t x = r.left; x < r.right; ++x) {
        dot(x, r.top);
        // A rectangle one row high has the same top and bottom edge, which is visited once; the
        // test on the columns below does the same for a width of one.
        if (r.bottom - 1 != r.top) dot(x, r.bottom - 1);
    }
    // Starts and ends one row in, because the corners belong to the horizontal edges.
    for (int32_t y = r.top + 1; y < r.bottom - 1; ++y) {
        dot(r.left, y);
        if (r.right - 1 != r.left) dot(r.right - 1, y);
    }
    return paint(hDC, raster::Region::from_spans(dots), drawing::solid_brush(0), R2_NOT);
}

int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    // Null text is accepted only with a count of exactly zero.
    if (!lprc || (!lpchText && cchText != 0)) return invalid_parameter();
    size_t length = 0;
    // Any negative count means null-terminated text, with the search limited to 2^24 characters.
    if (cchText < 0) {
        while (lpchText[length] && length < (size_t(1) << 24)) ++length;
    } else {
        length = static_cast<size_t>(cchText);
    }
    const std::u16string_view text(lpchText ? lpchText : u"", length);
    // DT_TABSTOP keeps the tab size where these flags would be.
    const UINT flags = format & DT_TABSTOP
                           ? format & ~UINT(DT_NOCLIP | DT_EXTERNALLEADING | DT_CALCRECT | DT_NOPREFIX | DT_INTERNAL)
                           : format;

    text::Measure measure(*dc);
    const TEXTMETRICW& tm = measure.metrics();
    text_layout::FontWidths widths;
    // The callback refers to `measure`, so that object must live for as long as the layout is
    // being computed.
    widths.width = [&](char16_t c) { return measure.width(c); };
    widths.average_width = tm.tmAveCharWidth;
    const int line_height = tm.tmHeight + ((flags & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    const int max_width = lprc->right - lprc->left;
    const bool calc = flags & DT_CALCRECT;
    // When only measuring, long words stay whole, so the returned rectangle can grow wide enough
    // for them.
    const text_layout::Layout layout = text_layout::layout(text, flags, max_width, widths, calc);
    // Every line counts, blank ones included. Empty text has no lines and a height of 0.
    const int height = static_cast<int>(layout.lines.size()) * line_height;

    if (calc) {
        // Only right and bottom change, and the width may shrink as well as grow. Nothing is drawn
        // on this path.
        lprc->right = lprc->left + layout.width;
        lprc->bottom = lprc->top + height;
        return height;
    }

    int top = lprc->top;
    // Vertical placement applies to single lines only. In a rectangle 100 high, a line of 16
    // starts 42 below the top when centred; a line taller than the rectangle starts above it.
    if (flags & DT_SINGLELINE) {
        if (flags & DT_VCENTER) top = lprc->top + (lprc->bottom - lprc->top - line_height) / 2;
        else if (flags & DT_BOTTOM) top = lprc->bottom - line_height;
    }

    // Lines go out from their top-left corner whatever the context's alignment.
    const UINT saved_align = dc->state->text_align;
    dc->state->text_align = TA_LEFT | TA_TOP | TA_NOUPDATECP;
    const UINT options = (flags & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    bool ok = true;
    int y = top;
    for (const text_layout::Line& line : layout.lines) {
        int x = lprc->left;
        // A line wider than the rectangle gives a negative offset and sticks out equally on both
        // sides.
        if (flags & DT_CENTER) x = lprc->left + (max_width - line.width) / 2;
        else if (flags & DT_RIGHT) x = lprc->right - line.width;
        if (!line.text.empty()) {
            // The call stands before `&& ok`, so later lines are still drawn after one fails, and
            // the failure is remembered.
            ok = ExtTextOutW(hdc, x, y, options, lprc, line.text.data(), static_cast<UINT>(line.text.size()),
                             line.dx.data()) && ok;
        }
        if (line.underline >= 0) {
            // The advances in front of the marked character give its start. At 10 units each,
            // index 2 is underlined from x + 20 to x + 30.
            int ux = x;
            for (int i = 0; i < line.underline; ++i) ux += line.dx[static_cast<size_t>(i)];
            ok = text::draw_underline(hdc, ux, ux + line.dx[static_cast<size_t>(line.underline)], y) && ok;
        }
        y += line_height;
    }
    // Put back even when drawing failed, which is why `ok` is only examined afterwards.
    dc->state->text_align = saved_align;

    if ((flags & DT_MODIFYSTRING) && layout.shortened && layout.lines.size() == 1 && lpchText) {
        // The caller's buffer holds the text and four more characters.
        const std::u16string& shown = layout.lines.front().text;
        // Together with the terminator this writes at most length + 4 characters: a text of 10 can
        // become 13 plus the null. What is written is the displayed text, with its prefixes
        // already resolved.
        const size_t n = std::min(shown.size(), length + 3);
        WCHAR* out = const_cast<WCHAR*>(lpchText);
        std::copy_n(shown.data(), n, out);
        out[n] = 0;
    }
    if (!ok) return 0;
    // For centred or bottom-aligned single lines the result runs from the rectangle's top to the
    // bottom of the text: an offset of 42 and a height of 16 give 58.
    return (flags & DT_SINGLELINE) && (flags & (DT_VCENTER | DT_BOTTOM)) ? top - lprc->top + height : height;
}

// Stores the edges as given; reversed ones are not swapped and count as empty in IsRectEmpty.
BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
    if (!lprc) return FALSE;
    *lprc = RECT{xLeft, yTop, xRight, yBottom};
    return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT lprc) {
    if (!lprc) return FALSE;
    *lprc = RECT{0, 0, 0, 0};
    return TRUE;
}

BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
    if (!lprcDst || !lprcSrc) return FALSE;
    *lprcDst = *lprcSrc;
    return TRUE;
}

// Each side moves, so the width changes by 2 * dx. Negative values shrink, and too large a shrink
// leaves the edges reversed: 0..10 with dx = -6 becomes 6..4.
BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy) {
    if (!lprc) return FALSE;
    lprc->left -= dx;
    lprc->top -= dy;
    lprc->right += dx;
    lprc->bottom += dy;
    return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
    if (!lprc) return FALSE;
    lprc->left += dx;
    lprc->top += dy;
    lprc->right += dx;
    lprc->bottom += dy;
    return TRUE;
}

// Null counts as empty, which lets UnionRect pass its sources here unchecked. Zero or negative
// extent in either direction is enough.
BOOL WINAPI IsRectEmpty(const RECT* lprc) {
    return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top;
}

// Left and top are inside, right and bottom are not, so a point on an edge shared by two adjacent
// rectangles belongs to just one of them.
BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) {
    return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}

BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2) {
    if (!lprcDst) return FALSE;
    if (!lprcSrc1 || !lprcSrc2 || IsRectEmpty(lprcSrc1) || IsRectEmpty(lprcSrc2)) {
        SetRectEmpty(lprcDst);
        return FALSE;
    }
    // Built in a local first, so the destination may be one of the sources.
    const RECT r{std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
                 std::min(lprcSrc1->right, lprcSrc2->right), std::min(lprcSrc1->bottom, lprcSrc2->bottom)};
    // Rectangles that only touch do not intersect: 0..10 and 10..20 give left 10 and right 10.
    if (IsRectEmpty(&r)) {
        SetRectEmpty(lprcDst);
        return FALSE;
    }
    *lprcDst = r;
    return TRUE;
}

BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2) {
    if (!lprcDst) return FALSE;
    // An empty source is left out altogether, so its coordinates cannot stretch the result. Beyond
    // the two copies below, both pointers are known to be non-null.
    const bool empty1 = IsRectEmpty(lprcSrc1), empty2 = IsRectEmpty(lprcSrc2);
    if (empty1 && empty2) {
        SetRectEmpty(lprcDst);
        return FALSE;
    }
    if (empty1) {
        *lprcDst = *lprcSrc2;
        return TRUE;
    }
    if (empty2) {
        *lprcDst = *lprcSrc1;
        return TRUE;
    }
    *lprcDst = RECT{std::min(lprcSrc1->left, lprcSrc2->left), std::min(lprcSrc1->top, lprcSrc2->top),
                    std::max(lprcSrc1->right, lprcSrc2->right), std::max(lprcSrc1->bottom, lprcSrc2->bottom)};
    return TRUE;
}

// Compares coordinates alone: two empty rectangles at different places are unequal, and a null on
// either side is never equal.
BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2) {
    if (!lprc1 || !lprc2) return FALSE;
    return lprc1->left == lprc2->left && lprc1->top == lprc2->top && lprc1->right == lprc2->right &&
           lprc1->bottom == lprc2->bottom;
}

}  // extern "C"
