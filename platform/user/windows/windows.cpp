// Windows: the handle table, creation and destruction with their message
// sequences, and IsWindow.
#include "user/automation/automation.h"
#include "user/windows/message_queue.h"
#include "user/windows/remote.h"
#include "user/windows/user_state.h"

#include <algorithm>
#include <optional>

namespace vnx2::user {

namespace {

// The desktop's handle is fixed; windows get even values above it (so never
// HWND_BROADCAST's 0xFFFF), not reused while the process lives.
constexpr uint32_t kDesktopHandle = 0x00010010;
// Where a process counts on its own, its windows get 0x00010020, 0x00010022 and so on.
constexpr uint32_t kFirstHandle = 0x00010020;

constexpr POINT kDefaultPosition{32, 32};
constexpr SIZE kDefaultSize{768, 576};

// Must not call state(), directly or through a helper: it runs while the static in state() is
// being initialised, and re-entering that is undefined. The desktop is not put in the windows map;
// find_window recognises it by its handle.
std::shared_ptr<Window> make_desktop()
{
    auto cls = std::make_shared<WindowClass>();
    cls->name = u"#32769";
    cls->atom = 0x8001;
    cls->scope = ClassScope::System;
    cls->background = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BACKGROUND + 1));
    auto desktop = std::make_shared<Window>();
    desktop->handle = handle_of(kDesktopHandle);
    desktop->cls = cls;
    desktop->life = Life::Alive;
    desktop->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    desktop->rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    desktop->client = desktop->rect;
    return desktop;
}

bool is_desktop(HWND hwnd) { return handle_value(hwnd) == kDesktopHandle; }

// Walks up from the created or destroyed window and tells each parent about that original window,
// not about the one just below. It ends at the first window on the way that is no child or has
// WS_EX_NOPARENTNOTIFY. The lock is taken anew for each step, as a notified parent may destroy
// windows.
void send_parent_notify(HWND hwnd, UINT event)
{
    HWND child = hwnd;
    for (;;) {
        HWND parent;
        LONG_PTR id;
        {
            auto lock = lock_user();
            Window* w = find_window(child);
            if (!w || !is_child(*w) || (w->ex_style & WS_EX_NOPARENTNOTIFY))
                return;
            parent = w->parent;
            Window* origin = find_window(hwnd);
            id = origin ? origin->id : 0;
        }
        // The event goes in the low word and the original window's id in the high word: WM_CREATE
        // for id 5 gives 0x00050001.
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(event, id), reinterpret_cast<LPARAM>(hwnd));
        child = parent;
    }
}

// The window and its descendants, parents before children.
void collect_tree(HWND hwnd, std::vector<HWND>& out)
{
    Window* w = find_window(hwnd);
    if (!w)
        return;
    out.push_back(hwnd);
    for (HWND child : w->children)
        collect_tree(child, out);
}

// The queue's mutex is taken inside the user lock, so code that holds a queue mutex must not wait
// for the user lock, or the two could deadlock.
void purge_posted(Window& w)
{
    if (!w.queue)
        return;
    std::lock_guard lock(w.queue->mutex);
    auto& posted = w.queue->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == w.handle; }),
                 posted.end());
}

// With the lock held: takes a window out of every list.
void unlink(Window& w)
{
    auto& siblings = sibling_list(w);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), w.handle), siblings.end());
    if (state().foreground == w.handle)
        state().foreground = nullptr;
    purge_posted(w);
    purge_window_painting(w);
    if (w.cls)
        class_window_released(*w.cls);
    w.life = Life::Dead;
    // Comes last because the map may own the final reference: w can be gone after this line.
    state().windows.erase(handle_value(w.handle));
}

// A copy of the children: the procedures called next may change the list.
std::vector<HWND> children_now(HWND hwnd)
{
    auto lock = lock_user();
    Window* w = find_window(hwnd);
    return w ? w->children : std::vector<HWND>{};
}

// A parent hears WM_DESTROY before its children and so can still reach them; send_nc_destroy goes
// the other way.
void send_destroy(HWND hwnd)
{
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : children_now(hwnd))
        send_destroy(child);
}

// Children go first, so the parent is the last to leave the table. Each window is unlinked only
// after its own WM_NCDESTROY, since call_window finds no procedure for a handle that is no longer
// in the table.
void send_nc_destroy(HWND hwnd)
{
    for (HWND child : children_now(hwnd))
        send_nc_destroy(child);
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    drop_window_timers(hwnd);
    bool registered = false;
    {
        auto lock = lock_user();
        if (Window* w = find_window(hwnd)) {
            // Read before unlink, which may free the window; the directory is told once the lock
            // is released.
            registered = w->registered;
            unlink(*w);
        }
    }
    if (registered)
        remote::window_destroyed(hwnd);
}

// The parent is told and the window hidden while everything is still intact; owned windows go
// next, then the tree itself. The whole tree is marked Destroying before the first WM_DESTROY, so
// a handler that calls DestroyWindow on any part of it does not start a second teardown.
void destroy_tree(HWND hwnd)
{
    send_parent_notify(hwnd, WM_DESTROY);
    if (IsWindowVisible(hwnd))
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::vector<HWND> owned;
    {
        auto lock = lock_user();
        DWORD me = GetCurrentThreadId();
        // Owned windows are only collected here, as DestroyWindow changes top_levels and sends
        // messages, which needs the lock released. A window of another thread cannot be destroyed
        // from this one, so it just loses its owner.
        for (HWND top : state().top_levels) {
            Window* w = find_window(top);
            if (w && w->owner == hwnd && w->life == Life::Alive && w->thread_id == me)
                owned.push_back(top);
            else if (w && w->owner == hwnd)
                w->owner = nullptr;
        }
    }
    for (HWND w : owned)
        DestroyWindow(w);
    std::vector<HWND> tree;
    {
        auto lock = lock_user();
        collect_tree(hwnd, tree);
        for (HWND h : tree)
            if (Window* w = find_window(h))
                w->life = Life::Destroying;
    }
    for (HWND h : tree)
        forget_window_state(h);
    send_destroy(hwnd);
    send_nc_destroy(hwnd);
}

// A refused WM_NCCREATE gets only WM_NCDESTROY and the unlinking, while a failed WM_CREATE goes
// through the full destruction. The short way has no directory entry to withdraw, because
// registration comes after WM_CREATE. The null result is for the caller to return directly.
HWND create_failed(HWND hwnd, bool after_nccreate)
{
    if (after_nccreate) {
        destroy_tree(hwnd);
    } else {
        SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
        auto lock = lock_user();
        if (Window* w = find_window(hwnd))
            unlink(*w);
    }
    return nullptr;
}

}  // namespace

UserState& state()
{
    static UserState* s = [] {
        auto* created = new UserState;
        created->desktop = make_desktop();
        return created;
    }();
    return *s;
}

HWND allocate_handle()
{
    // Blocks from the machine server keep handles unique machine-wide; a
    // process without a machine counts on its own.
    if (uint32_t value = remote::next_handle())
        return handle_of(value);
    // The counter has no lock of its own: CreateWindowExW calls this with the user lock held, and
    // that is what guards it.
    static uint32_t next = kFirstHandle;
    uint32_t value = next;
    next += 2;
    return handle_of(value);
}

// The pointer is borrowed from the table. Once the lock is released, another thread or a message
// sent by this one may free the window, so code keeps the handle and looks it up again.
Window* find_window(HWND hwnd)
{
    auto& s = state();
    uint32_t value = handle_value(hwnd);
    if (value == kDesktopHandle)
        return s.desktop.get();
    auto it = s.windows.find(value);
    if (it == s.windows.end() || it->second->life == Life::Dead)
        return nullptr;
    return it->second.get();
}

bool is_local(HWND hwnd)
{
    auto lock = lock_user();
    return find_window(hwnd) != nullptr;
}

Window* window_or_error(HWND hwnd)
{
    Window* w = find_window(hwnd);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

std::vector<HWND>& sibling_list(const Window& w)
{
    auto& s = state();
    if (w.parent) {
        if (Window* p = find_window(w.parent))
            return p->children;
    }
    return w.message_only ? s.message_windows : s.top_levels;
}

bool visible_chain(const Window& w)
{
    const Window* at = &w;
    while (at) {
        if (!(at->style & WS_VISIBLE))
            return false;
        if (!at->parent)
            return true;
        at = find_window(at->parent);
    }
    return true;
}

// Each level adds its window position and its client offset. A top-level window at (32, 32) with
// client offset (4, 23) gives (36, 55); a frameless child at (10, 10) inside it gives (46, 65).
POINT client_origin(const Window& w)
{
    POINT origin{w.rect.left + w.client.left, w.rect.top + w.client.top};
    if (w.parent)
        if (Window* p = find_window(w.parent)) {
            POINT base = client_origin(*p);
            origin.x += base.x;
            origin.y += base.y;
        }
    return origin;
}

LRESULT call_window(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // What the vnx2 tool asks of a window is done by the window manager, not
    // by the window's procedure.
    if (msg == WM_COPYDATA && lparam) {
        const auto& request = *reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (request.dwData == kAutomationTag && is_local(hwnd))
            return perform_automation(hwnd, request);
    }
    WNDPROC proc;
    {
        auto lock = lock_user();
        Window* w = find_window(hwnd);
        if (!w || is_desktop(hwnd))
            return 0;
        // Copied under the lock and called after its release: the procedure may replace itself,
        // destroy the window or wait for another thread.
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wparam, lparam) : DefWindowProcW(hwnd, msg, wparam, lparam);
}

void sync_directory(HWND hwnd)
{
    HWND owner;
    DWORD style;
    std::u16string title;
    {
        auto lock = lock_user();
        Window* w = find_window(hwnd);
        // A window not yet registered needs no update, since CreateWindowExW sends its complete
        // entry later.
        if (!w || !w->registered)
            return;
        owner = w->owner;
        style = w->style;
        title = w->text;
    }
    remote::window_changed(hwnd, owner, style, title);
}

void drop_thread_windows(DWORD thread_id)
{
    auto lock = lock_user();
    std::vector<HWND> tree;
    // Collected first, as unlink erases from the map being walked. A child can be listed twice, by
    // itself and through its parent; find_window below returns null for the second entry.
    // Descendants that belong to other threads go too.
    for (const auto& [value, w] : state().windows)
        if (w->thread_id == thread_id && w->life != Life::Dead)
            collect_tree(w->handle, tree);
    for (HWND h : tree)
        if (Window* w = find_window(h)) {
            if (w->registered)
                remote::unregister_later(h);
            unlink(*w);
        }
}

}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" {

// Enters the window in the table under the lock, then sends the creation messages without it. A
// handler may destroy the window at any of them, so the handle is looked up again before the
// window is used further, and null is returned if it has gone. The directory learns of the window
// only after these messages, and showing comes last.
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam)
{
    auto cls = lpClassName ? find_class_for(lpClassName, hInstance) : nullptr;
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const bool message_only = hWndParent == HWND_MESSAGE;
    auto queue = current_queue();
    HWND hwnd;
    bool show;
    {
        auto lock = lock_user();
        auto& s = state();
        HWND parent = nullptr;
        HWND owner = nullptr;
        if (hWndParent && !message_only) {
            Window* p = window_or_error(hWndParent);
            if (!p)
                return nullptr;
            if (p == s.desktop.get()) {
                // The desktop's children are the top-level windows.
            } else if (dwStyle & WS_CHILD) {
                parent = hWndParent;
            } else {
                // A child passed as the owner is replaced by its top-level ancestor, so the owner
                // recorded here is always a top-level window.
                while (p->parent)
                    p = find_window(p->parent);
                owner = p->handle;
            }
        } else if ((dwStyle & WS_CHILD) && !message_only) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        const bool overlapped = !(dwStyle & (WS_CHILD | WS_POPUP));
        if (overlapped && !message_only)
            dwStyle |= WS_CAPTION | WS_CLIPSIBLINGS;
        if (dwStyle & WS_POPUP)
            dwStyle |= WS_CLIPSIBLINGS;
        if ((dwExStyle & WS_EX_DLGMODALFRAME) || (dwStyle & (WS_DLGFRAME | WS_THICKFRAME)))
            dwExStyle |= WS_EX_WINDOWEDGE;
        // The default in X or nWidth decides for its partner as well: Y or nHeight is overwritten
        // whatever the caller gave. An overlapped window gets 32, 32 and 768 by 576; a pop-up or
        // child gets zeros.
        if (X == CW_USEDEFAULT) {
            X = overlapped ? kDefaultPosition.x : 0;
            Y = overlapped ? kDefaultPosition.y : 0;
        }
        if (nWidth == CW_USEDEFAULT) {
            nWidth = overlapped ? kDefaultSize.cx : 0;
            nHeight = overlapped ? kDefaultSize.cy : 0;
        }
        nWidth = std::max(nWidth, 0);
        nHeight = std::max(nHeight, 0);

        auto w = std::make_shared<Window>();
        hwnd = allocate_handle();
        w->handle = hwnd;
        w->cls = cls;
        // Given back by unlink, so a failure after this point has to go through create_failed
        // rather than simply return.
        ++cls->windows;
        w->thread_id = GetCurrentThreadId();
        w->queue = queue;
        w->parent = parent;
        w->owner = owner;
        w->message_only = message_only;
        show = (dwStyle & WS_VISIBLE) != 0;
        // The window stays hidden during the creation messages; show keeps the caller's wish for
        // ShowWindow at the end.
        w->style = dwStyle & ~WS_VISIBLE;
        w->ex_style = dwExStyle;
        // For a child, hMenu carries the control id rather than a menu.
        w->id = parent ? reinterpret_cast<LONG_PTR>(hMenu) : 0;
        w->proc = cls->proc;
        w->instance = hInstance;
        w->extra.assign(static_cast<size_t>(cls->wnd_extra), 0);
        w->rect = {X, Y, X + nWidth, Y + nHeight};
        w->client = client_for(w->rect, w->style, w->ex_style);
        s.windows.emplace(handle_value(hwnd), w);
        auto& siblings = sibling_list(*w);
        if (parent || message_only) {
            siblings.push_back(hwnd);
        } else {
            // Above every other window, below the topmost ones unless it is one.
            auto at = siblings.begin();
            if (!(dwExStyle & WS_EX_TOPMOST))
                while (at != siblings.end() && find_window(*at) && (find_window(*at)->ex_style & WS_EX_TOPMOST))
                    ++at;
            siblings.insert(at, hwnd);
        }
    }

    CREATESTRUCTW cs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X,
                     static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)))
        return create_failed(hwnd, false);
    if (!is_local(hwnd))
        return nullptr;

    RECT calc;
    {
        auto lock = lock_user();
        calc = find_window(hwnd)->rect;
    }
    SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
    {
        auto lock = lock_user();
        Window* w = find_window(hwnd);
        if (!w)
            return nullptr;
        // Turns the answer from parent coordinates into offsets from the window's corner: a window
        // {32, 32, 800, 608} answered with {36, 55, 796, 604} gets the client {4, 23, 764, 572}.
        w->client = {calc.left - w->rect.left, calc.top - w->rect.top, calc.right - w->rect.left,
                     calc.bottom - w->rect.top};
        // A frame larger than the window would give a negative size; the client area becomes empty
        // instead.
        if (w->client.right < w->client.left)
            w->client.right = w->client.left;
        if (w->client.bottom < w->client.top)
            w->client.bottom = w->client.top;
    }

    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)
        return create_failed(hwnd, true);
    RECT rect, client;
    {
        auto lock = lock_user();
        Window* w = find_window(hwnd);
        if (!w)
            return nullptr;
        // From here on the window can be destroyed along with its owner or take over activation,
        // as both look for Life::Alive.
        w->life = Life::Alive;
        rect = w->rect;
        client = w->client;
    }
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(client.right - client.left, client.bottom - client.top));
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left + client.left, rect.top + client.top));
    send_parent_notify(hwnd, WM_CREATE);
    std::optional<remote::WindowInfo> entry;
    {
        auto lock = lock_user();
        Window* w = find_window(hwnd);
        if (!w)
            return nullptr;
        w->registered = true;
        // Copied under the lock and sent after it. The style already includes WS_VISIBLE when the
        // window is about to be shown, although w->style still lacks it.
        entry = remote::WindowInfo{hwnd,
                                   0,
                                   w->thread_id,
                                   w->parent,
                                   w->owner,
                                   w->id,
                                   static_cast<DWORD>(w->style | (show ? WS_VISIBLE : 0u)),
                                   w->message_only,
                                   w->cls->name,
                                   w->text};
    }
    remote::window_created(hwnd, entry->tid, entry->parent, entry->owner, entry->id, entry->style,
                           entry->message_only, entry->class_name, entry->title);
    if (show)
        ShowWindow(hwnd, SW_SHOW);
    return is_local(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    {
        auto lock = lock_user();
        Window* w = window_or_error(hWnd);
        if (!w)
            return FALSE;
        if (w == state().desktop.get() || w->thread_id != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Reached when a handler destroys a window whose teardown is already running, for example
        // from its own WM_DESTROY; the outer call finishes the work.
        if (w->life == Life::Destroying)
            return TRUE;
    }
    destroy_tree(hWnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    {
        auto lock = lock_user();
        if (find_window(hWnd))
            return TRUE;
    }
    // A window of another process counts as well.
    return remote::query(hWnd).has_value();
}

BOOL WINAPI IsWindowUnicode(HWND hWnd)
{
    auto lock = lock_user();
    // Every local window counts as Unicode; only an unknown handle gives FALSE, with the error
    // set.
    return window_or_error(hWnd) != nullptr;
}

}  // extern "C"
