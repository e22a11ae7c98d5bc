// Update regions (kept as a bounding rectangle), WM_PAINT, and the device
// contexts of windows: each top-level window has a memory surface; a
// window's context draws into it at the window's offset, clipped to it.
#include "user/windows/message_queue.h"
#include "user/windows/user_state.h"

#include "gdi/dc/device_context.h"
#include "gdi/dc/objects.h"

#include <algorithm>
#include <unordered_map>

namespace vnx2::user {

namespace {

// Each window keeps one pending update rectangle. Invalidation clips and merges into it and wakes
// the owner's queue; BeginPaint takes it, clears it and clips the context to it. Contexts draw
// straight into the pixel buffer of the top-level window, through a surface that covers just the
// window's visible part of that buffer. The user lock guards windows and the context table, and
// update_now and BeginPaint leave their locked blocks before they send messages. A context from
// GetDC, GetWindowDC or BeginPaint stays in the table until ReleaseDC or EndPaint removes it.
struct WindowDc {
    HWND hwnd = nullptr;
    std::shared_ptr<PixelBuffer> pixels;  // kept while the context lives
};

// Contexts handed out by GetDC / GetWindowDC / BeginPaint; guarded by the user lock.
std::unordered_map<HDC, WindowDc>& window_dcs()
{
    // Allocated once and not freed, so contexts can still be released while static objects are
    // being destroyed at exit.
    static auto* dcs = new std::unordered_map<HDC, WindowDc>;
    return *dcs;
}

// Moves the client rectangle to origin 0,0, the coordinates update rectangles use: {4, 30, 204,
// 130} becomes {0, 0, 200, 100}.
RECT client_bounds(const Window& w)
{
    return {0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
}

void add_update(Window& w, const RECT& rect, bool erase)
{
    RECT clipped;
    RECT bounds = client_bounds(w);
    if (!IntersectRect(&clipped, &rect, &bounds))
        return;
    // The union is a bounding box: {0,0,10,10} and {20,20,30,30} give {0,0,30,30}, including area
    // nobody invalidated. A pending paint with an empty rectangle (RDW_INTERNALPAINT) simply takes
    // the new one.
    if (w.needs_paint && !IsRectEmpty(&w.update))
        UnionRect(&w.update, &w.update, &clipped);
    else
        w.update = clipped;
    w.erase_pending = w.erase_pending || erase;
    // The queue is touched only when the window goes from clean to pending; later invalidations
    // just grow the rectangle.
    if (!w.needs_paint) {
        w.needs_paint = true;
        if (w.queue)
            w.queue->touch(QS_PAINT);
    }
}

void validate(Window& w, const RECT* rect, bool children)
{
    if (!rect) {
        w.needs_paint = false;
        w.erase_pending = false;
        w.update = {};
    } else if (w.needs_paint) {
        RECT inter;
        // A rectangle cannot express a remainder, so validation counts only when it covers the
        // whole update. With {0,0,100,50} pending, validating {0,0,100,40} changes nothing, while
        // {0,0,200,200} clears it.
        if (IntersectRect(&inter, rect, &w.update) && EqualRect(&inter, &w.update)) {
            w.needs_paint = false;
            w.erase_pending = false;
            w.update = {};
        }
    }
    // Descendants are validated completely, even when rect names only a part of this window.
    if (children)
        for (HWND h : w.children)
            if (Window* c = find_window(h))
                validate(*c, nullptr, true);
}

Window* root_of(Window* w)
{
    while (w && w->parent)
        w = find_window(w->parent);
    return w;
}

// With the lock held: the top-level surface, made or remade to its window's size.
std::shared_ptr<PixelBuffer> surface_of(Window& root)
{
    LONG width = std::max<LONG>(1, root.rect.right - root.rect.left);
    LONG height = std::max<LONG>(1, root.rect.bottom - root.rect.top);
    // A size change starts a blank buffer; the old pixels are not carried over. Contexts already
    // handed out keep drawing into the old buffer, which their table entry holds.
    if (!root.surface || root.surface->width != width || root.surface->height != height) {
        auto buffer = std::make_shared<PixelBuffer>();
        buffer->width = width;
        buffer->height = height;
        buffer->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0x00FFFFFF);
        root.surface = std::move(buffer);
    }
    return root.surface;
}

HDC window_dc(HWND hwnd, bool whole_window)
{
    if (!hwnd) {
        HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
        if (screen) {
            auto lock = lock_user();
            // Recorded without window or pixels so that ReleaseDC recognises the handle and
            // deletes it.
            window_dcs()[screen] = {};
        }
        return screen;
    }
    auto lock = lock_user();
    Window* w = window_or_error(hwnd);
    if (!w)
        return nullptr;
    if (w == state().desktop.get()) {
        // Released first because the call for the screen takes the lock itself.
        lock.unlock();
        return window_dc(nullptr, false);
    }
    Window* root = root_of(w);
    auto pixels = surface_of(*root);
    // The area in the root window's coordinates.
    POINT origin;
    LONG width, height;
    if (whole_window) {
        RECT screen;
        GetWindowRect(hwnd, &screen);
        origin = {screen.left - root->rect.left, screen.top - root->rect.top};
        width = screen.right - screen.left;
        height = screen.bottom - screen.top;
    } else {
        POINT o = client_origin(*w);
        origin = {o.x - root->rect.left, o.y - root->rect.top};
        width = w->client.right - w->client.left;
        height = w->client.bottom - w->client.top;
    }
    // Limits the area to the buffer: origin 250 and width 100 in a 300 pixel wide root give x0 =
    // 250 and x1 = 300, so 50 columns remain.
    LONG x0 = std::clamp<LONG>(origin.x, 0, pixels->width), y0 = std::clamp<LONG>(origin.y, 0, pixels->height);
    LONG x1 = std::clamp<LONG>(origin.x + width, 0, pixels->width);
    LONG y1 = std::clamp<LONG>(origin.y + height, 0, pixels->height);
    std::shared_ptr<gdi::engine::Surface> surface;
    // The surface starts at the area's first pixel but steps by the root's full row. For a 300
    // pixel wide root with x0 = 250 and y0 = 10, it starts at pixel 3250 and each row is 1200
    // bytes on.
    if (x1 > x0 && y1 > y0)
        surface = gdi::engine::Surface::create_bitmap(
            x1 - x0, y1 - y0, 32, {}, pixels->pixels.data() + static_cast<size_t>(y0) * pixels->width + x0,
            static_cast<ptrdiff_t>(pixels->width) * 4);
    else
        surface = gdi::engine::Surface::create_bitmap(1, 1, 32);  // nothing of it shows
    HDC hdc = gdi::create_dc(gdi::DeviceContext::Kind::Window, surface, gdi::display_caps());
    if (hdc)
        window_dcs()[hdc] = {hwnd, pixels};
    return hdc;
}

void update_now(HWND hwnd, bool children)
{
    bool paint;
    std::vector<HWND> kids;
    {
        auto lock = lock_user();
        Window* w = find_window(hwnd);
        if (!w)
            return;
        paint = w->needs_paint && visible_chain(*w);
        // The handles are copied because window procedures run below without the lock and may
        // create or destroy windows; a child gone by then is not found and is skipped.
        if (children)
            kids = w == state().desktop.get() ? state().top_levels : w->children;
    }
    if (paint)
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    for (HWND kid : kids)
        update_now(kid, true);
}

}  // namespace

// Call with the user lock held. The desktop passes the request on to the whole of each top-level
// window, ignoring rect; a window that is not visible through its whole parent chain records
// nothing.
void invalidate_window(Window& w, const RECT* rect, bool erase, bool children)
{
    if (&w == state().desktop.get()) {
        for (HWND top : state().top_levels)
            if (Window* t = find_window(top))
                invalidate_window(*t, nullptr, erase, children);
        return;
    }
    if (!visible_chain(w))
        return;
    RECT area = rect ? *rect : client_bounds(w);
    add_update(w, area, erase);
    if (!children && (w.style & WS_CLIPCHILDREN))
        return;
    for (HWND h : w.children) {
        Window* c = find_window(h);
        if (!c)
            continue;
        RECT inter;
        // Child rectangles are in this window's client coordinates. With area.left = 50, a child
        // at 30 and its client area 2 further in, the child's update starts at 50 - 32 = 18.
        if (!IntersectRect(&inter, &area, &c->rect))
            continue;
        // Into the child's client coordinates.
        OffsetRect(&inter, -(c->rect.left + c->client.left), -(c->rect.top + c->client.top));
        invalidate_window(*c, children ? nullptr : &inter, erase, children);
    }
}

// The stale update rectangle may stay, since it is read only while needs_paint is set.
void purge_window_painting(Window& w)
{
    w.needs_paint = false;
    w.erase_pending = false;
    w.surface.reset();
}

}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" {

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase)
{
    auto lock = lock_user();
    Window* w = hWnd ? window_or_error(hWnd) : state().desktop.get();
    if (!w)
        return FALSE;
    invalidate_window(*w, lpRect, bErase != FALSE);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect)
{
    auto lock = lock_user();
    if (!hWnd) {
        for (HWND top : state().top_levels)
            if (Window* t = find_window(top))
                validate(*t, nullptr, true);
        return TRUE;
    }
    Window* w = window_or_error(hWnd);
    if (!w)
        return FALSE;
    validate(*w, lpRect, false);
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWnd);
    if (!w)
        return FALSE;
    // A pending internal paint returns TRUE with an empty rectangle.
    if (lpRect)
        *lpRect = w->needs_paint ? w->update : RECT{};
    return w->needs_paint;
}

BOOL WINAPI UpdateWindow(HWND hWnd)
{
    if (!is_local(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    update_now(hWnd, true);
    return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags)
{
    RECT box;
    const RECT* area = lprcUpdate;
    // A region is reduced to its bounding box and takes precedence over lprcUpdate, which is used
    // when the box cannot be read.
    if (hrgnUpdate && GetRgnBox(hrgnUpdate, &box) != 0)
        area = &box;
    const bool children = (flags & RDW_ALLCHILDREN) != 0;
    {
        auto lock = lock_user();
        Window* w = hWnd ? window_or_error(hWnd) : state().desktop.get();
        if (!w)
            return FALSE;
        if (flags & RDW_INVALIDATE) {
            invalidate_window(*w, area, (flags & RDW_ERASE) != 0, children);
        } else if (flags & RDW_VALIDATE) {
            validate(*w, area, children);
        }
        // Makes WM_PAINT due without any area to draw; an update that is already pending is kept.
        if ((flags & RDW_INTERNALPAINT) && w != state().desktop.get() && !w->needs_paint) {
            w->needs_paint = true;
            w->update = {};
            if (w->queue)
                w->queue->touch(QS_PAINT);
        }
    }
    // Runs after the locked block because it sends WM_PAINT. A null window means the desktop, and
    // so the top-level windows.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        update_now(hWnd ? hWnd : GetDesktopWindow(), !(flags & RDW_NOCHILDREN));
    return TRUE;
}

HDC WINAPI GetDC(HWND hWnd)
{
    return window_dc(hWnd, false);
}

HDC WINAPI GetWindowDC(HWND hWnd)
{
    return window_dc(hWnd, true);
}

int WINAPI ReleaseDC(HWND, HDC hDC)
{
    {
        auto lock = lock_user();
        auto& dcs = window_dcs();
        auto it = dcs.find(hDC);
        if (it == dcs.end())
            return 0;
        // Removing the entry under the lock lets one caller delete the context; a second release
        // of the same handle finds nothing and returns 0.
        dcs.erase(it);
    }
    DeleteDC(hDC);
    return 1;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    if (!lpPaint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT update;
    bool erase;
    {
        auto lock = lock_user();
        Window* w = window_or_error(hWnd);
        if (!w)
            return nullptr;
        update = w->needs_paint ? w->update : RECT{};
        erase = w->erase_pending;
        // Cleared before any drawing, so an invalidation made while the window paints schedules
        // another WM_PAINT instead of being lost.
        w->needs_paint = false;
        w->erase_pending = false;
        w->update = {};
    }
    HDC hdc = GetDC(hWnd);
    if (!hdc)
        return nullptr;
    IntersectClipRect(hdc, update.left, update.top, update.right, update.bottom);
    *lpPaint = {};
    lpPaint->hdc = hdc;
    lpPaint->rcPaint = update;
    // The background is erased through the context already clipped to the update. fErase stays
    // TRUE only when erasing was due and the window procedure returned 0, leaving it to the
    // painter.
    lpPaint->fErase = erase && !SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    return hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint)
{
    if (!lpPaint)
        return FALSE;
    // BeginPaint has already validated the window, so only the context is left to give back.
    ReleaseDC(hWnd, lpPaint->hdc);
    return TRUE;
}

}  // extern "C"
