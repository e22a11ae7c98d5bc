// Scroll bars: the scroll bar control (SB_CTL) and the scroll information
// of windows' own bars (SB_HORZ, SB_VERT), with the SetScrollInfo family.
#include "user/controls/control_paint.h"
#include "user/controls/control_support.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace vnx2::user::controls {
namespace {

// Holds the scroll model behind two kinds of bar and turns changes to it into painting or
// messages. A scroll bar control has its own ScrollData, which handle_message changes through SBM_
// messages and paint draws; a window's own bars keep theirs in the shared WindowBars table. The
// exported functions first run check_bar, then send a message for SB_CTL or use the table for
// SB_HORZ and SB_VERT. Keys do not move the position: the parent is asked through WM_HSCROLL or
// WM_VSCROLL and has to set it. Both paths end in apply and fill, so the clamping rules are the
// same for both.
struct ScrollData {
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    int track = 0;
    UINT disabled_arrows = ESB_ENABLE_BOTH;

    // The highest position: the range less one page.
    int highest() const { return std::max(min, max - std::max(0, static_cast<int>(page) - 1)); }
    // std::clamp needs its lower bound not to exceed the upper, which highest() ensures by never
    // going below min. With min 0, max 100 and page 10 the highest position is 100 - 9 = 91, so 95
    // becomes 91; with page 0 it is 100.
    void clamp() { pos = std::clamp(pos, min, highest()); }

    // Applies the masked members; returns the new position.
    int apply(const SCROLLINFO& info)
    {
        // The range is set first because the page limit below and the final clamp both depend on
        // it. A maximum under the minimum collapses the range to one position.
        if (info.fMask & SIF_RANGE) {
            min = info.nMin;
            max = std::max(info.nMin, info.nMax);
        }
        // A page can't exceed the number of positions, 101 for 0 to 100. The cap also runs on a
        // page kept from before: page 20 with a new range of 0 to 9 becomes 10, which leaves 0 as
        // the one possible position.
        if (info.fMask & SIF_PAGE)
            page = std::min<UINT>(info.nPage, static_cast<UINT>(max - min + 1));
        else
            page = std::min<UINT>(page, static_cast<UINT>(max - min + 1));
        if (info.fMask & SIF_POS)
            pos = info.nPos;
        // Needed even without SIF_POS, since a smaller range or larger page can push the old
        // position out of bounds.
        clamp();
        return pos;
    }

    // Copies out just the members the caller's mask asks for and leaves the others as they were. A
    // mask with none of the SIF_ALL bits fails and writes nothing.
    bool fill(SCROLLINFO& info) const
    {
        if (!(info.fMask & SIF_ALL))
            return false;
        if (info.fMask & SIF_RANGE) {
            info.nMin = min;
            info.nMax = max;
        }
        if (info.fMask & SIF_PAGE)
            info.nPage = page;
        if (info.fMask & SIF_POS)
            info.nPos = pos;
        if (info.fMask & SIF_TRACKPOS)
            info.nTrackPos = track;
        return true;
    }
};

// Accepts the structure with or without its last int, nTrackPos, and refuses null. Callers run it
// before apply or fill, which dereference without a check.
bool valid_info(const SCROLLINFO* info)
{
    return info && (info->cbSize == sizeof(SCROLLINFO) || info->cbSize == sizeof(SCROLLINFO) - sizeof(int));
}

// The bars of windows that are no scroll bar controls, by window; entries
// of destroyed windows go when the table grows.
class WindowBars {
public:
    // Made on first use, which the language makes thread-safe for a local static, and never
    // deleted, so it still exists while other static objects are torn down.
    static WindowBars& instance()
    {
        static WindowBars* bars = new WindowBars();
        return *bars;
    }

    // Runs the action on one bar's data with the mutex held and returns its result by value. The
    // action must not call with() again, directly or through SetScrollInfo, because std::mutex is
    // not recursive.
    template <class Action>
    auto with(HWND hwnd, int bar, Action action)
    {
        std::lock_guard lock(mutex_);
        // Above 256 entries, a call first drops those whose window is gone. Entries of living
        // windows stay, so the table may remain larger than that.
        if (bars_.size() > 256)
            for (auto it = bars_.begin(); it != bars_.end();)
                it = IsWindow(it->first.first) ? std::next(it) : bars_.erase(it);
        // Indexing creates a missing entry, so a bar never set before starts with range 0 to 100,
        // page 0 and position 0.
        return action(bars_[{hwnd, bar}]);
    }

private:
    std::mutex mutex_;
    // The bar is part of the key, so a window's horizontal and vertical bars scroll independently.
    std::map<std::pair<HWND, int>, ScrollData> bars_;
};

// Scroll requests go to the parent as WM_HSCROLL / WM_VSCROLL with the bar.
void request(HWND hwnd, WORD code, WORD position = 0)
{
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    // The direction comes from the control's own style. The control's handle in lParam lets the
    // parent tell it from its own bars, for which lParam is null.
    UINT message = (style_of(hwnd) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageW(parent, message, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(hwnd));
}

// Translates a key into a scroll code without touching the position. Left and up share a code, as
// do right and down, so the same keys work for both directions.
void key_down(HWND hwnd, ScrollData& data, WPARAM key)
{
    WORD code;
    switch (key) {
    case VK_LEFT:
    case VK_UP: code = SB_LINEUP; break;
    case VK_RIGHT:
    case VK_DOWN: code = SB_LINEDOWN; break;
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_END: code = SB_BOTTOM; break;
    // Other keys return before any request, so the parent gets no SB_ENDSCROLL without a scroll
    // before it.
    default: return;
    }
    (void)data;
    request(hwnd, code);
    // Closes the request, as parents may wait for SB_ENDSCROLL to finish their update.
    request(hwnd, SB_ENDSCROLL);
}

// Two arrow buttons and the thumb between them, where the position puts it.
void paint(HWND hwnd, const ScrollData& data, HDC dc, RECT client)
{
    const bool vertical = style_of(hwnd) & SBS_VERT;
    FillRect(dc, &client, control_brush(hwnd, dc, WM_CTLCOLORSCROLLBAR));
    const int length = vertical ? client.bottom - client.top : client.right - client.left;
    const int breadth = vertical ? client.right - client.left : client.bottom - client.top;
    // Arrow buttons are square unless the bar is too short for two: length 20 and breadth 16 give
    // two arrows of 10 and no track.
    const int arrow = std::min(breadth, length / 2);
    RECT first = client, second = client;
    if (vertical) {
        first.bottom = first.top + arrow;
        second.top = second.bottom - arrow;
    } else {
        first.right = first.left + arrow;
        second.left = second.right - arrow;
    }
    for (RECT button : {first, second}) {
        draw_edge(dc, button, false);
        FillRect(dc, &button, GetSysColorBrush(COLOR_3DFACE));
    }
    const int track = length - 2 * arrow;
    const int range = data.max - data.min + 1;
    // The smallest thumb is 8 pixels, so a track no longer than that gets none. A disabled bar
    // shows its arrows alone.
    if (track <= 8 || range <= 0 || !IsWindowEnabled(hwnd))
        return;
    // The thumb's share of the track is the page's share of the range; without a page it is as
    // long as the bar is broad. For length 200, breadth 16, range 0 to 100 and page 10 the track
    // is 168 and the thumb 168 * 10 / 101 = 16. The product is taken in 64 bits so that a large
    // page can't overflow it.
    int thumb = data.page ? std::max(8, static_cast<int>(static_cast<long long>(track) * data.page / range)) : breadth;
    thumb = std::min(thumb, track);
    const int span = data.highest() - data.min;
    // Position is scaled over the free track, so the highest position puts the thumb against the
    // second arrow. Continuing the example, position 50 gives 152 * 50 / 91 = 83 and position 91
    // gives 152. A span of 0 would divide by zero and keeps the thumb at the start.
    const int offset = span > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * (data.pos - data.min) / span) : 0;
    RECT box = client;
    if (vertical) {
        box.top = client.top + arrow + offset;
        box.bottom = box.top + thumb;
    } else {
        box.left = client.left + arrow + offset;
        box.right = box.left + thumb;
    }
    draw_edge(dc, box, false);
    FillRect(dc, &box, GetSysColorBrush(COLOR_3DFACE));
}

LRESULT handle_message(HWND hwnd, ScrollData& data, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        // A new scroll bar control's range is 0 to 0.
        data.max = 0;
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog manager to leave the arrow keys to the control; otherwise they would
        // move the focus and not reach key_down.
        return DLGC_WANTARROWS;
    case SBM_SETPOS: {
        int previous = data.pos;
        data.pos = static_cast<int>(wparam);
        data.clamp();
        // For SBM_SETPOS lParam is the redraw flag. The reply is the old position, unlike
        // SBM_SETSCROLLINFO, which replies with the new one.
        if (lparam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case SBM_GETPOS:
        return data.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        int previous = data.pos;
        SCROLLINFO info{sizeof(info), SIF_RANGE, static_cast<int>(wparam), static_cast<int>(lparam), 0, 0, 0};
        data.apply(info);
        InvalidateRect(hwnd, nullptr, TRUE);
        // Reports the old position only when the new range forced it to move, so 0 can also mean
        // that nothing changed.
        return previous != data.pos ? previous : 0;
    }
    case SBM_GETRANGE:
        // Either pointer may be null, and then just the other bound is written.
        if (auto* low = reinterpret_cast<LPINT>(wparam))
            *low = data.min;
        if (auto* high = reinterpret_cast<LPINT>(lparam))
            *high = data.max;
        return 0;
    case SBM_SETSCROLLINFO: {
        auto* info = reinterpret_cast<const SCROLLINFO*>(lparam);
        if (!valid_info(info))
            return 0;
        int pos = data.apply(*info);
        if (wparam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return pos;
    }
    case SBM_GETSCROLLINFO: {
        auto* info = reinterpret_cast<SCROLLINFO*>(lparam);
        return valid_info(info) && data.fill(*info);
    }
    case SBM_ENABLE_ARROWS:
        data.disabled_arrows = static_cast<UINT>(wparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case WM_KEYDOWN:
        key_down(hwnd, data, wparam);
        return 0;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return paint_message(hwnd, data, message, wparam, paint);
    // Claims the erase as done, because paint fills the whole client area itself.
    case WM_ERASEBKGND:
        return TRUE;
    case WM_LBUTTONDOWN:
        // A click takes the focus only if the bar is a tab stop.
        if (GetFocus() != hwnd && (style_of(hwnd) & WS_TABSTOP))
            SetFocus(hwnd);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

LRESULT CALLBACK scroll_bar_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return control_proc<ScrollData, handle_message>(hwnd, message, wparam, lparam);
}

namespace {

bool check_bar(HWND hwnd, int bar)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (bar != SB_HORZ && bar != SB_VERT && bar != SB_CTL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // SBM_ messages mean something to scroll bar controls alone, so the class is checked before
    // one is sent. The comparison ignores case, and a longer class name is cut to 15 characters,
    // which still can't match.
    if (bar == SB_CTL) {
        char16_t name[16] = {};
        GetClassNameW(hwnd, name, 16);
        if (lstrcmpiW(name, WC_SCROLLBARW) != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace vnx2::user::controls

using namespace vnx2::user::controls;

extern "C" {

// Returns the position after clamping, not the one asked for. A return of 0 may be a real
// position, so failures are told by the last error.
int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw)
{
    if (!check_bar(hwnd, nBar))
        return 0;
    if (!valid_info(lpsi)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (nBar == SB_CTL)
        return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(lpsi)));
    return WindowBars::instance().with(hwnd, nBar, [&](ScrollData& data) { return data.apply(*lpsi); });
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi)
{
    if (!check_bar(hwnd, nBar))
        return FALSE;
    if (!valid_info(lpsi)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (nBar == SB_CTL)
        return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpsi)));
    return WindowBars::instance().with(hwnd, nBar, [&](ScrollData& data) { return data.fill(*lpsi); });
}

// Reads the old position first because SetScrollInfo returns the new one. Only SIF_POS is in the
// mask, so range and page keep their values, while the new position is still clamped to them.
int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw)
{
    SCROLLINFO info{sizeof(info), SIF_POS, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hWnd, nBar, &info))
        return 0;
    int previous = info.nPos;
    info.fMask = SIF_POS;
    info.nPos = nPos;
    SetScrollInfo(hWnd, nBar, &info, bRedraw);
    return previous;
}

int WINAPI GetScrollPos(HWND hWnd, int nBar)
{
    SCROLLINFO info{sizeof(info), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hWnd, nBar, &info) ? info.nPos : 0;
}

BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw)
{
    // Subtracted in 64 bits, since the difference of two ints can overflow: -1 to 0x7FFFFFFF spans
    // 0x80000000 and is refused.
    if (static_cast<long long>(nMaxPos) - nMinPos > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SCROLLINFO info{sizeof(info), SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
    // Checked here as well because SetScrollInfo's result can't tell failure from position 0.
    if (!check_bar(hWnd, nBar))
        return FALSE;
    SetScrollInfo(hWnd, nBar, &info, bRedraw);
    return TRUE;
}

// Both outputs are required, and neither is written unless the lookup succeeds.
BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos)
{
    if (!lpMinPos || !lpMaxPos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SCROLLINFO info{sizeof(info), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hWnd, nBar, &info))
        return FALSE;
    *lpMinPos = info.nMin;
    *lpMaxPos = info.nMax;
    return TRUE;
}

BOOL WINAPI ShowScrollBar(HWND hWnd, int wBar, BOOL bShow)
{
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (wBar == SB_CTL)
        return ShowWindow(hWnd, bShow ? SW_SHOW : SW_HIDE), TRUE;
    DWORD style = static_cast<DWORD>(GetWindowLongW(hWnd, GWL_STYLE));
    // A value other than SB_HORZ or SB_VERT selects both style bits; SB_CTL has already returned.
    DWORD bits = wBar == SB_HORZ ? WS_HSCROLL : wBar == SB_VERT ? WS_VSCROLL : (WS_HSCROLL | WS_VSCROLL);
    SetWindowLongW(hWnd, GWL_STYLE, static_cast<LONG>(bShow ? (style | bits) : (style & ~bits)));
    return TRUE;
}

BOOL WINAPI EnableScrollBar(HWND hWnd, UINT wSBflags, UINT wArrows)
{
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (wSBflags == SB_CTL)
        return static_cast<BOOL>(SendMessageW(hWnd, SBM_ENABLE_ARROWS, wArrows, 0));
    // Stores the flags as given, replacing the old ones, so ESB_ENABLE_BOTH, which is 0, turns
    // both arrows on again. SB_BOTH goes through the table twice, once for each bar.
    auto set = [&](int bar) {
        WindowBars::instance().with(hWnd, bar, [&](ScrollData& data) { return data.disabled_arrows = wArrows; });
    };
    if (wSBflags == SB_HORZ || wSBflags == SB_BOTH)
        set(SB_HORZ);
    if (wSBflags == SB_VERT || wSBflags == SB_BOTH)
        set(SB_VERT);
    return TRUE;
}

}  // extern "C"
