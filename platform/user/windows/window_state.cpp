// Visibility, enabled state, keyboard focus, activation and capture. Focus,
// active window and capture belong to the thread, as each thread has its own
// input state when threads are not attached.
#include "user/windows/message_queue.h"
#include "user/windows/remote.h"
#include "user/windows/user_state.h"

namespace vnx2::user {

namespace {

// A valid window of the calling thread's state, or null.
HWND live(HWND hwnd)
{
    auto lock = lock_user();
    return find_window(hwnd) ? hwnd : nullptr;
}

// Supplies the minimised flag in the high word of WM_ACTIVATE's wParam; false for a window that is
// gone.
bool is_minimized(HWND hwnd)
{
    auto lock = lock_user();
    Window* w = find_window(hwnd);
    return w && (w->style & WS_MINIMIZE);
}

// Moves the calling thread's activation and returns the window that had it; null only deactivates.
// ts.active changes before any message goes out, so a handler that calls GetActiveWindow sees the
// new window, and one that activates it again returns at once instead of recursing.
HWND activate(HWND hwnd)
{
    ThreadState& ts = thread_state();
    HWND old = live(ts.active);
    if (old == hwnd)
        return old;
    ts.active = hwnd;
    if (old) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, is_minimized(old)), reinterpret_cast<LPARAM>(hwnd));
    }
    if (hwnd) {
        {
            // The foreground window is shared by all threads of the process, so unlike ts.active
            // it is written under the lock, which ends before the messages.
            auto lock = lock_user();
            state().foreground = hwnd;
        }
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, is_minimized(hwnd)), reinterpret_cast<LPARAM>(old));
    }
    return old;
}

// With the lock held: the window's top-level ancestor.
Window* root_of(Window* w)
{
    while (w && w->parent)
        w = find_window(w->parent);
    return w;
}

// The top-level ancestor of a window of the calling thread: focus and
// activation never reach into another thread's input state.
HWND own_root(HWND hwnd)
{
    auto lock = lock_user();
    Window* w = window_or_error(hwnd);
    if (!w)
        return nullptr;
    if (w->thread_id != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return root_of(w)->handle;
}

// True for root itself as well as its descendants.
bool in_subtree(HWND hwnd, HWND root)
{
    auto lock = lock_user();
    for (Window* w = find_window(hwnd); w; w = w->parent ? find_window(w->parent) : nullptr)
        if (w->handle == root)
            return true;
    return false;
}

}  // namespace

// Clears the calling thread's references to hwnd, so it has to run on the window's own thread. No
// focus or capture message is sent. ts.active is cleared before the owner is activated, so hwnd
// gets no deactivation messages. The owner takes over only when it is alive, visible and of this
// thread; otherwise the thread is left with no active window.
void forget_window_state(HWND hwnd)
{
    ThreadState& ts = thread_state();
    if (ts.focus == hwnd)
        ts.focus = nullptr;
    if (ts.capture == hwnd)
        ts.capture = nullptr;
    if (ts.active == hwnd) {
        ts.active = nullptr;
        HWND owner;
        {
            auto lock = lock_user();
            Window* w = find_window(hwnd);
            owner = w ? w->owner : nullptr;
            Window* o = find_window(owner);
            if (!o || o->life != Life::Alive || o->thread_id != GetCurrentThreadId() || !(o->style & WS_VISIBLE))
                owner = nullptr;
        }
        if (owner)
            activate(owner);
    }
}

}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" {

BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    {
        auto lock = lock_user();
        if (Window* w = find_window(hWnd))
            return visible_chain(*w);
    }
    // Another process's window, up its chain of parents.
    for (auto info = remote::query(hWnd); info; info = remote::query(info->parent)) {
        // Every ancestor has to be visible too: a visible child in a hidden parent gives FALSE, as
        // does a parent the directory no longer knows.
        if (!(info->style & WS_VISIBLE))
            return FALSE;
        if (!(info->style & WS_CHILD) || !info->parent)
            return TRUE;
    }
    return FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd)
{
    {
        auto lock = lock_user();
        if (Window* w = find_window(hWnd))
            return !(w->style & WS_DISABLED);
    }
    auto info = remote::query(hWnd);
    return info && !(info->style & WS_DISABLED);
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    if (nCmdShow < 0 || nCmdShow > SW_MAX) {
        SetLastError(ERROR_INVALID_SHOWWIN_COMMAND);
        return FALSE;
    }
    bool was_visible, top_level, mine;
    {
        auto lock = lock_user();
        Window* w = window_or_error(hWnd);
        if (!w)
            return FALSE;
        if (w == state().desktop.get())
            return TRUE;
        was_visible = (w->style & WS_VISIBLE) != 0;
        top_level = !w->parent;
        mine = w->thread_id == GetCurrentThreadId();
        // Only the minimised and maximised bits change here, and setting one clears the other.
        // SW_SHOW, SW_HIDE and the rest under default leave both alone.
        switch (nCmdShow) {
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE:
            w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
            break;
        case SW_MAXIMIZE:
            w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            break;
        default:
            break;
        }
    }
    const bool show = nCmdShow != SW_HIDE;
    // Messages go out only on a real change: SW_SHOW for a visible window skips this block but can
    // still activate the window below.
    if (show != was_visible) {
        SendMessageW(hWnd, WM_SHOWWINDOW, show, 0);
        SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                     (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                         SWP_NOACTIVATE);
    }
    // SW_SHOWMINIMIZED does activate the window, while SW_MINIMIZE does not.
    const bool activating = nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
                            nCmdShow != SW_SHOWMINNOACTIVE && nCmdShow != SW_MINIMIZE &&
                            nCmdShow != SW_FORCEMINIMIZE;
    // The messages above may have destroyed the window, hence the new lookup.
    if (show && top_level && mine && activating && is_local(hWnd))
        activate(hWnd);
    if (!show && mine && thread_state().active == hWnd)
        activate(nullptr);
    return was_visible;
}

// Returns whether the window was disabled before the call, not whether the call succeeded. When
// disabling, WM_CANCELMODE goes out while the window is still enabled, then the bit is set, the
// focus leaves and WM_ENABLE comes last. A call that changes nothing sends nothing.
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable)
{
    bool was_disabled;
    {
        auto lock = lock_user();
        Window* w = window_or_error(hWnd);
        if (!w)
            return FALSE;
        was_disabled = (w->style & WS_DISABLED) != 0;
        if (bEnable && was_disabled)
            w->style &= ~WS_DISABLED;
    }
    if (bEnable && was_disabled) {
        sync_directory(hWnd);
        SendMessageW(hWnd, WM_ENABLE, TRUE, 0);
    } else if (!bEnable && !was_disabled) {
        SendMessageW(hWnd, WM_CANCELMODE, 0, 0);
        {
            auto lock = lock_user();
            if (Window* w = find_window(hWnd))
                w->style |= WS_DISABLED;
        }
        sync_directory(hWnd);
        // Focus in a descendant counts too: a focused button in a disabled dialog would otherwise
        // keep the keyboard.
        HWND focus = thread_state().focus;
        if (focus && in_subtree(focus, hWnd))
            SetFocus(nullptr);
        SendMessageW(hWnd, WM_ENABLE, FALSE, 0);
    }
    return was_disabled;
}

// The caller gets back previous, the focus at entry. It is read a second time into old after
// activate, as handlers of the activation messages may move the focus themselves; if they already
// gave it to hWnd, no further focus messages are sent.
HWND WINAPI SetFocus(HWND hWnd)
{
    ThreadState& ts = thread_state();
    HWND previous = live(ts.focus);
    if (!hWnd) {
        ts.focus = nullptr;
        if (previous)
            SendMessageW(previous, WM_KILLFOCUS, 0, 0);
        return previous;
    }
    HWND root = own_root(hWnd);
    if (!root)
        return nullptr;
    if (hWnd == previous)
        return previous;
    if (root != live(ts.active))
        activate(root);
    HWND old = live(ts.focus);
    if (old == hWnd)
        return previous;
    ts.focus = hWnd;
    if (old)
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus on or destroyed hWnd; WM_SETFOCUS would
    // then be out of date.
    if (ts.focus == hWnd && is_local(hWnd))
        SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return previous;
}

HWND WINAPI GetFocus(void)
{
    return live(thread_state().focus);
}

HWND WINAPI GetActiveWindow(void)
{
    return live(thread_state().active);
}

HWND WINAPI SetActiveWindow(HWND hWnd)
{
    if (hWnd) {
        // A child stands for its top-level ancestor, and a window of another thread is refused.
        hWnd = own_root(hWnd);
        if (!hWnd)
            return nullptr;
    }
    return activate(hWnd);
}

HWND WINAPI GetForegroundWindow(void)
{
    auto lock = lock_user();
    return find_window(state().foreground) ? state().foreground : nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    bool mine;
    {
        auto lock = lock_user();
        Window* w = window_or_error(hWnd);
        if (!w)
            return FALSE;
        w = root_of(w);
        hWnd = w->handle;
        mine = w->thread_id == GetCurrentThreadId();
        // Recorded for any thread's window, while activation is per thread and so follows only for
        // the caller's own.
        state().foreground = hWnd;
    }
    if (mine)
        activate(hWnd);
    return TRUE;
}

HWND WINAPI GetCapture(void)
{
    return live(thread_state().capture);
}

HWND WINAPI SetCapture(HWND hWnd)
{
    ThreadState& ts = thread_state();
    HWND previous = live(ts.capture);
    // A null or dead handle leaves the capture as it is; ReleaseCapture is the way to give it up.
    if (!live(hWnd))
        return previous;
    ts.capture = hWnd;
    if (previous && previous != hWnd)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return previous;
}

BOOL WINAPI ReleaseCapture(void)
{
    ThreadState& ts = thread_state();
    HWND previous = live(ts.capture);
    // Cleared before the message, so a handler that calls ReleaseCapture again finds nothing to
    // release and does not recurse.
    ts.capture = nullptr;
    if (previous)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

}  // extern "C"
