// DefWindowProcW: what a window does with the messages its procedure leaves.
#include "user/windows/user_state.h"

#include <algorithm>
#include <cstring>

namespace vnx2::user {

namespace {

// Replaces the window's text; null becomes the empty string, so WM_SETTEXT with a null lParam
// clears the title. The inner block ends before sync_directory so that the lock is released by
// then, and an unknown handle returns without syncing.
void store_text(HWND hwnd, LPCWSTR text)
{
    {
        auto lock = lock_user();
        Window* w = find_window(hwnd);
        if (!w)
            return;
        w->text = text ? text : u"";
    }
    // The directory's copy, for FindWindow in other processes (none yet
    // during creation: the registration carries the title).
    sync_directory(hwnd);
}

// Resource ordinals in a template's text field (0xFFFF, id) are no text.
bool is_text(LPCWSTR text)
{
    // The IS_INTRESOURCE test must come before text[0]: a small integer passed in place of a
    // pointer can't be dereferenced.
    return text && !IS_INTRESOURCE(text) && text[0] != 0xFFFF;
}

// Copies at most count - 1 units and adds the terminator, which the returned length leaves out.
// For the text "Window" and count 5, n is min(6, 4) = 4 and the buffer receives "Wind" plus a
// zero. The early test for count 0 keeps count - 1 from wrapping round to a huge value.
LRESULT get_text(HWND hwnd, WPARAM count, LPWSTR buffer)
{
    if (!buffer || count == 0)
        return 0;
    auto lock = lock_user();
    Window* w = find_window(hwnd);
    if (!w)
        return 0;
    size_t n = std::min(w->text.size(), static_cast<size_t>(count - 1));
    std::memcpy(buffer, w->text.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<LRESULT>(n);
}

// Yields null for windows that aren't children, which ends the upward forwarding of WM_HELP and
// WM_CONTEXTMENU. The lock is gone on return, so callers can send messages to the result.
HWND parent_of_child(HWND hwnd)
{
    auto lock = lock_user();
    Window* w = find_window(hwnd);
    return w && is_child(*w) ? w->parent : nullptr;
}

LRESULT hit_test(HWND hwnd, LPARAM lparam)
{
    // Screen coordinates can be negative on a multi-monitor desktop, so each half is
    // sign-extended: 0xFFF6 means -10, not 65526.
    POINT pt{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    RECT window;
    if (!GetWindowRect(hwnd, &window))
        return HTNOWHERE;
    if (pt.x < window.left || pt.x >= window.right || pt.y < window.top || pt.y >= window.bottom)
        return HTNOWHERE;
    auto lock = lock_user();
    Window* w = find_window(hwnd);
    if (!w)
        return HTNOWHERE;
    POINT origin = client_origin(*w);
    LONG cx = pt.x - origin.x, cy = pt.y - origin.y;
    // Client coordinates decide first. With the window at {100,100,400,300} and its client origin
    // at (104,124), the point (110,110) gives cy = -14 and falls through to the caption test.
    if (cx >= 0 && cy >= 0 && cx < w->client.right - w->client.left && cy < w->client.bottom - w->client.top)
        return HTCLIENT;
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be present. The whole strip
    // above the client area counts as caption, the top border included.
    if ((w->style & WS_CAPTION) == WS_CAPTION && pt.y < origin.y)
        return HTCAPTION;
    return HTBORDER;
}

// The text background colour and the returned brush come from the same system colour, so the cells
// behind the text blend with the control's fill.
LRESULT ctl_color(UINT msg, HDC hdc)
{
    const bool window_like = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
    int back = window_like ? COLOR_WINDOW : msg == WM_CTLCOLORSCROLLBAR ? COLOR_SCROLLBAR : COLOR_3DFACE;
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(hdc, GetSysColor(back));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(back));
}

}  // namespace

}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    // TRUE lets creation go on. A missing name or a resource ordinal leaves the stored text as it
    // was.
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (cs && is_text(cs->lpszName))
            store_text(hWnd, cs->lpszName);
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        if (!lParam)
            return 0;
        // With wParam set, lParam points to an NCCALCSIZE_PARAMS whose first rectangle is the
        // proposed window; otherwise it points to that rectangle directly. Either way it is
        // overwritten in place.
        RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        DWORD style, ex_style;
        {
            auto lock = lock_user();
            Window* w = find_window(hWnd);
            if (!w)
                return 0;
            style = w->style;
            ex_style = w->ex_style;
        }
        // client_for answers relative to the window's corner, so the corner is added back.
        // {100,100,400,300} with a client of {4,24,296,196} becomes {104,124,396,296}. The braced
        // list is evaluated in full before the assignment, so r->left is still the old value
        // throughout.
        RECT c = client_for(*r, style, ex_style);
        *r = {r->left + c.left, r->top + c.top, r->left + c.right, r->top + c.bottom};
        return 0;
    }
    case WM_SETTEXT:
        store_text(hWnd, reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    case WM_GETTEXT:
        return get_text(hWnd, wParam, reinterpret_cast<LPWSTR>(lParam));
    case WM_GETTEXTLENGTH: {
        auto lock = lock_user();
        Window* w = find_window(hWnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command for itself, so they are masked off
        // before the comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageW(hWnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 is set while Alt is held. Alt+F4 travels as WM_SYSCOMMAND, then WM_CLOSE, then
        // DestroyWindow, and the window procedure can step in at each message.
        if (wParam == VK_F4 && (lParam & (1 << 29)))
            SendMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The BeginPaint and EndPaint pair validates the update region; without it WM_PAINT would
        // keep coming back.
        if (BeginPaint(hWnd, &ps))
            EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hWnd, GCLP_HBRBACKGROUND));
        // Zero tells the sender that the background was not erased.
        if (!brush)
            return 0;
        RECT rc;
        GetClientRect(hWnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return ctl_color(Msg, reinterpret_cast<HDC>(wParam));
    case WM_HELP:
    case WM_CONTEXTMENU:
        if (HWND parent = parent_of_child(hWnd))
            return SendMessageW(parent, Msg, wParam, lParam);
        return 0;
    case WM_MOUSEACTIVATE:
        // A nonzero answer from the parent wins; zero, or having no parent, falls back to
        // MA_ACTIVATE.
        if (HWND parent = parent_of_child(hWnd))
            if (LRESULT r = SendMessageW(parent, Msg, wParam, lParam))
                return r;
        return MA_ACTIVATE;
    case WM_NOTIFYFORMAT:
        // A requery is turned into a fresh NF_QUERY to the window in wParam, and that window's
        // answer is passed back.
        if (lParam == NF_REQUERY)
            return SendMessageW(reinterpret_cast<HWND>(wParam), WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(hWnd),
                                NF_QUERY);
        return NFR_UNICODE;
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
    case WM_NCACTIVATE:
        return TRUE;
    case WM_ACTIVATE:
        // The high word is nonzero for a minimized window, which gets no focus on activation.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
            SetFocus(hWnd);
        return 0;
    case WM_NCHITTEST:
        return hit_test(hWnd, lParam);
    case WM_WINDOWPOSCHANGED:
        // WM_MOVE and WM_SIZE arise from here, so a procedure that keeps this message to itself
        // receives neither from SetWindowPos.
        if (lParam)
            window_pos_changed(hWnd, *reinterpret_cast<const WINDOWPOS*>(lParam));
        return 0;
    case WM_SETREDRAW: {
        // Windows keeps redrawing off by clearing WS_VISIBLE without hiding.
        auto lock = lock_user();
        if (Window* w = find_window(hWnd)) {
            // Just the style bit changes and nothing is invalidated, so whoever turns redrawing
            // back on has to ask for the repaint.
            if (wParam)
                w->style |= WS_VISIBLE;
            else
                w->style &= ~WS_VISIBLE;
        }
        return 0;
    }
    case WM_SETICON: {
        auto lock = lock_user();
        Window* w = find_window(hWnd);
        if (!w)
            return 0;
        // The slot refers into the Window, so the lock must cover the whole swap. The previous
        // icon goes back to the sender and isn't destroyed here.
        HICON& slot = wParam == ICON_BIG ? w->big_icon : w->small_icon;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
        auto lock = lock_user();
        Window* w = find_window(hWnd);
        if (!w)
            return 0;
        HICON icon = wParam == ICON_BIG ? w->big_icon : w->small_icon;
        // ICON_SMALL2 alone falls back to the big icon; ICON_SMALL reports null when no small icon
        // is set.
        if (!icon && wParam == ICON_SMALL2)
            icon = w->big_icon;
        return reinterpret_cast<LRESULT>(icon);
    }
    case WM_CANCELMODE:
        // Capture held by another window is left alone.
        if (GetCapture() == hWnd)
            ReleaseCapture();
        return 0;
    default:
        return 0;
    }
}
