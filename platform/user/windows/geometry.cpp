// Window rectangles: the classic non-client frame, SetWindowPos with its
// messages and z-order, coordinate mapping and hit testing.
#include "user/windows/message_queue.h"
#include "user/windows/user_state.h"

#include <algorithm>

namespace vnx2::user {

// Flags Windows adds to WM_WINDOWPOSCHANGED when the client area kept its
// size or place; DefWindowProc sends WM_SIZE / WM_MOVE only otherwise.
constexpr UINT kNoClientSize = 0x0800;
// Both bits travel in WINDOWPOS::flags: SetWindowPos sets them and window_pos_changed reads them,
// so the two functions must agree on the values.
constexpr UINT kNoClientMove = 0x1000;

// Computes the thickness of the frame on each side, without scroll bars or menu. The frame styles
// exclude one another, the sizing frame first, while the client and static edges add to the
// result. With a 4-pixel sizing frame and a 20-pixel caption the insets are {4,24,4,4}. The
// horizontal metrics serve for top and bottom too.
RECT frame_insets(DWORD style, DWORD ex_style)
{
    int border = 0;
    if (style & WS_THICKFRAME)
        border = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME))
        border = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        border = GetSystemMetrics(SM_CXBORDER);
    if (ex_style & WS_EX_CLIENTEDGE)
        border += GetSystemMetrics(SM_CXEDGE);
    if (ex_style & WS_EX_STATICEDGE)
        border += GetSystemMetrics(SM_CXBORDER);
    RECT insets{border, border, border, border};
    // WS_DLGFRAME or WS_BORDER alone is a part of WS_CAPTION, so a plain nonzero test would give a
    // caption to windows that have just a border.
    if ((style & WS_CAPTION) == WS_CAPTION)
        insets.top += GetSystemMetrics((ex_style & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
    return insets;
}

// The result is relative to the window's top-left corner, not to the space the window rectangle is
// in. A 300 by 200 window with insets {4,24,4,4} and a 16-pixel vertical scroll bar gives
// {4,24,280,196}.
RECT client_for(const RECT& window, DWORD style, DWORD ex_style)
{
    RECT in = frame_insets(style, ex_style);
    LONG width = window.right - window.left;
    LONG height = window.bottom - window.top;
    RECT client{in.left, in.top, width - in.right, height - in.bottom};
    if (style & WS_VSCROLL)
        client.right -= GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL)
        client.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    // A window smaller than its frame would get an inverted rectangle. At width 6 with 4-pixel
    // borders, right is 2 and left is 4, so right is raised to 4 and the client width is zero.
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    return client;
}

namespace {

// With the lock held: moves a window within its siblings.
void reorder(Window& w, HWND after)
{
    auto& siblings = sibling_list(w);
    auto it = std::find(siblings.begin(), siblings.end(), w.handle);
    if (it == siblings.end())
        return;
    // The topmost bit is changed for top-level windows only; for others HWND_TOPMOST and
    // HWND_NOTOPMOST just mean the front. It must be settled before the position is computed,
    // because the search below reads it.
    const bool top_level = !w.parent && !w.message_only;
    if (after == HWND_TOPMOST && top_level)
        w.ex_style |= WS_EX_TOPMOST;
    else if (after == HWND_NOTOPMOST && top_level)
        w.ex_style &= ~WS_EX_TOPMOST;
    // Positions are counted in a copy without the window itself, and the real list is replaced at
    // the end. An early return therefore leaves the order untouched.
    std::vector<HWND> rest(siblings.begin(), siblings.end());
    rest.erase(rest.begin() + (it - siblings.begin()));
    size_t at;
    if (after == HWND_BOTTOM) {
        at = rest.size();
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        at = 0;
        // A window that isn't topmost stops behind the topmost ones: with T1, T2, A as the rest,
        // at ends at 2 and the order becomes T1, T2, w, A.
        if (top_level && !(w.ex_style & WS_EX_TOPMOST))
            while (at < rest.size() && find_window(rest[at]) && (find_window(rest[at])->ex_style & WS_EX_TOPMOST))
                ++at;
    } else {
        // An unknown sibling, or the window's own handle, isn't in the copy, and the request to
        // reorder is dropped.
        auto pos = std::find(rest.begin(), rest.end(), after);
        if (pos == rest.end())
            return;
        at = static_cast<size_t>(pos - rest.begin()) + 1;
    }
    rest.insert(rest.begin() + static_cast<long>(at), w.handle);
    siblings = std::move(rest);
}

// Children are kept front to back, so the first hit is the one on top. Their rectangles are in the
// parent's client coordinates, with the right and bottom edges outside. The lock must be held, as
// the list and the pointers are used directly.
HWND child_at(const Window& parent, POINT client_pt, bool skip_hidden_disabled)
{
    for (HWND h : parent.children) {
        Window* c = find_window(h);
        if (!c)
            continue;
        if (skip_hidden_disabled && (!(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)))
            continue;
        if (client_pt.x >= c->rect.left && client_pt.x < c->rect.right && client_pt.y >= c->rect.top &&
            client_pt.y < c->rect.bottom)
            return h;
    }
    return nullptr;
}

}  // namespace

}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" {

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWnd);
    if (!w)
        return FALSE;
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A child's rectangle is stored relative to its parent's client area, a top-level one in
    // screen coordinates. A child at left 10 whose parent's client origin is at 104 is reported at
    // 114.
    POINT base{0, 0};
    if (w->parent)
        if (Window* p = find_window(w->parent))
            base = client_origin(*p);
    *lpRect = {w->rect.left + base.x, w->rect.top + base.y, w->rect.right + base.x, w->rect.bottom + base.y};
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWnd);
    if (!w)
        return FALSE;
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpRect = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

// Works in stages, releasing the lock before each message because window procedures run arbitrary
// code and may destroy or move the window. That is why the window is looked up again after each
// stage, and no Window pointer may be carried across a SendMessageW.
BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags)
{
    WINDOWPOS pos{hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags};
    {
        auto lock = lock_user();
        Window* w = window_or_error(hWnd);
        if (!w)
            return FALSE;
        if (w == state().desktop.get()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Filling in the current place and size lets WM_WINDOWPOSCHANGING handlers see real
        // values, and the code below needs no special case for the parameters the caller left out.
        if (uFlags & SWP_NOMOVE) {
            pos.x = w->rect.left;
            pos.y = w->rect.top;
        }
        if (uFlags & SWP_NOSIZE) {
            pos.cx = w->rect.right - w->rect.left;
            pos.cy = w->rect.bottom - w->rect.top;
        }
    }
    if (!(uFlags & SWP_NOSENDCHANGING))
        SendMessageW(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // The handler of WM_WINDOWPOSCHANGING may have edited pos, so its values are used from here
    // on, with negative sizes raised to zero.
    pos.cx = std::max(pos.cx, 0);
    pos.cy = std::max(pos.cy, 0);
    RECT new_rect{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    RECT old_rect, old_client;
    bool resized;
    {
        auto lock = lock_user();
        Window* w = window_or_error(hWnd);
        if (!w)
            return FALSE;
        // The old geometry is read after that message, since its handler could itself have moved
        // the window.
        old_rect = w->rect;
        old_client = w->client;
        resized = (new_rect.right - new_rect.left != old_rect.right - old_rect.left) ||
                  (new_rect.bottom - new_rect.top != old_rect.bottom - old_rect.top);
    }
    // Goes in as the window rectangle and comes back as the client rectangle in the same space. A
    // pure move skips the message: the client area is stored relative to the window and stays
    // valid.
    RECT calc = new_rect;
    if (resized || (pos.flags & SWP_FRAMECHANGED))
        SendMessageW(hWnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
    bool shown = false;
    bool visible_change = false;
    {
        auto lock = lock_user();
        Window* w = window_or_error(hWnd);
        if (!w)
            return FALSE;
        w->rect = new_rect;
        if (resized || (pos.flags & SWP_FRAMECHANGED)) {
            // Converts back to window-relative form: a window at {100,100,400,300} with calc
            // {104,124,396,296} stores {4,24,296,196}. The clamps after it guard against a handler
            // that returns an inverted rectangle.
            w->client = {calc.left - new_rect.left, calc.top - new_rect.top, calc.right - new_rect.left,
                         calc.bottom - new_rect.top};
            w->client.right = std::max(w->client.right, w->client.left);
            w->client.bottom = std::max(w->client.bottom, w->client.top);
        }
        if (!(pos.flags & SWP_NOZORDER))
            reorder(*w, pos.hwndInsertAfter);
        if ((pos.flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
            w->style |= WS_VISIBLE;
            shown = visible_change = true;
        } else if ((pos.flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
            w->style &= ~WS_VISIBLE;
            visible_change = true;
        }
        const RECT& c = w->client;
        if (c.right - c.left == old_client.right - old_client.left &&
            c.bottom - c.top == old_client.bottom - old_client.top)
            pos.flags |= kNoClientSize;
        // Compares where the client area starts, not where the window starts. If left goes from
        // 100 to 96 while the frame grows from 4 to 8, both sums are 104 and no WM_MOVE follows.
        if (new_rect.left + c.left == old_rect.left + old_client.left &&
            new_rect.top + c.top == old_rect.top + old_client.top)
            pos.flags |= kNoClientMove;
        if (!(pos.flags & SWP_NOREDRAW) && (shown || (resized && visible_chain(*w))))
            invalidate_window(*w, nullptr, true, true);
        // Hiding a child uncovers part of its parent, so the parent repaints the area the child
        // had before; old_rect is already in the parent's client coordinates.
        if (visible_change && !shown && w->parent)
            if (Window* p = find_window(w->parent))
                invalidate_window(*p, &old_rect, true);
    }
    if (visible_change)
        sync_directory(hWnd);
    // Sent even when nothing changed; the two client flags are what spare the window needless
    // WM_SIZE and WM_MOVE.
    SendMessageW(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint)
{
    // The null insert-after handle equals HWND_TOP, but SWP_NOZORDER keeps it from being used.
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                        SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI BringWindowToTop(HWND hWnd)
{
    // The zeros are ignored because of the two flags. In reorder, HWND_TOP still leaves a
    // non-topmost window behind the topmost ones.
    return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWnd);
    if (!w || !lpPoint)
        return FALSE;
    POINT o = client_origin(*w);
    lpPoint->x += o.x;
    lpPoint->y += o.y;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWnd);
    if (!w || !lpPoint)
        return FALSE;
    POINT o = client_origin(*w);
    lpPoint->x -= o.x;
    lpPoint->y -= o.y;
    return TRUE;
}

int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints)
{
    auto lock = lock_user();
    // A null handle stands for the screen, whose origin is (0,0).
    POINT from{0, 0}, to{0, 0};
    if (hWndFrom) {
        Window* w = window_or_error(hWndFrom);
        if (!w)
            return 0;
        from = client_origin(*w);
    }
    if (hWndTo) {
        Window* w = window_or_error(hWndTo);
        if (!w)
            return 0;
        to = client_origin(*w);
    }
    // With origins (104,124) and (50,60), each point is shifted by (54,64).
    LONG dx = from.x - to.x, dy = from.y - to.y;
    if (lpPoints)
        for (UINT i = 0; i < cPoints; ++i) {
            lpPoints[i].x += dx;
            lpPoints[i].y += dy;
        }
    // The shift is packed as two 16-bit halves, to be read as signed values. Zero is ambiguous: it
    // is returned for an unknown window and also when both origins coincide.
    return MAKELONG(dx, dy);
}

// Takes the frontmost visible top-level window under the point, then descends through child_at
// until no child contains it. Hidden and disabled children are passed over, so a click on a
// disabled button finds its parent. A disabled top-level window can still be returned.
HWND WINAPI WindowFromPoint(POINT Point)
{
    auto lock = lock_user();
    for (HWND top : state().top_levels) {
        Window* w = find_window(top);
        if (!w || !(w->style & WS_VISIBLE))
            continue;
        if (Point.x < w->rect.left || Point.x >= w->rect.right || Point.y < w->rect.top || Point.y >= w->rect.bottom)
            continue;
        Window* at = w;
        for (;;) {
            POINT origin = client_origin(*at);
            HWND child = child_at(*at, {Point.x - origin.x, Point.y - origin.y}, true);
            if (!child)
                return at->handle;
            // Can't be null: child_at has just resolved this handle under the same lock.
            at = find_window(child);
        }
    }
    return state().desktop->handle;
}

// Looks at direct children only and, unlike WindowFromPoint, counts hidden and disabled ones. A
// point in the client area but on no child yields the parent itself.
HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWndParent);
    if (!w)
        return nullptr;
    if (HWND child = child_at(*w, Point, false))
        return child;
    LONG width = w->client.right - w->client.left, height = w->client.bottom - w->client.top;
    if (Point.x < 0 || Point.y < 0 || Point.x >= width || Point.y >= height)
        return nullptr;
    return hWndParent;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle)
{
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Grows a client rectangle by the same insets that client_for takes away: {0,0,292,172} with
    // {4,24,4,4} becomes {-4,-24,296,176}, which is 300 by 200. Scroll bars aren't counted, so
    // callers that use them must add their size.
    RECT in = frame_insets(dwStyle, dwExStyle);
    lpRect->left -= in.left;
    lpRect->top -= in.top + (bMenu ? GetSystemMetrics(SM_CYMENU) : 0);
    lpRect->right += in.right;
    lpRect->bottom += in.bottom;
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu)
{
    return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

BOOL WINAPI IsIconic(HWND hWnd)
{
    auto lock = lock_user();
    Window* w = find_window(hWnd);
    // The && reduces the masked style bit to plain TRUE or FALSE; an unknown handle gives FALSE.
    return w && (w->style & WS_MINIMIZE);
}

BOOL WINAPI IsZoomed(HWND hWnd)
{
    auto lock = lock_user();
    Window* w = find_window(hWnd);
    return w && (w->style & WS_MAXIMIZE);
}

}  // extern "C"

namespace vnx2::user {

// DefWindowProc's answer to WM_WINDOWPOSCHANGED.
void window_pos_changed(HWND hwnd, const WINDOWPOS& pos)
{
    RECT rect, client;
    DWORD style;
    {
        // Copies what is needed and releases the lock before the messages go out, as their
        // handlers may call back into this code.
        auto lock = lock_user();
        Window* w = find_window(hwnd);
        if (!w)
            return;
        rect = w->rect;
        client = w->client;
        style = w->style;
    }
    // Reports the client area's corner, not the window's: relative to the parent for a child, on
    // the screen for a top-level window.
    if (!(pos.flags & kNoClientMove))
        SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left + client.left, rect.top + client.top));
    if (!(pos.flags & kNoClientSize)) {
        // The minimized style is tested first, so it wins when the maximized bit is set as well.
        WPARAM kind = (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(client.right - client.left, client.bottom - client.top));
    }
}

}  // namespace vnx2::user
