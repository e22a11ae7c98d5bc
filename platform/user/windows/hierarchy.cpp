// Parents, owners, the z-order of siblings, enumeration and FindWindow.
#include "user/windows/atoms.h"
#include "user/windows/remote.h"
#include "user/windows/user_state.h"

#include "common/case_fold.h"

#include <algorithm>
#include <functional>

namespace vnx2::user {

namespace {

// With the lock held: a window's children (the desktop's are the top-level
// windows).
const std::vector<HWND>& child_list(Window& w)
{
    // Returns a reference into live state, so it may be used only while the lock is held. The
    // desktop's own children member isn't consulted.
    return &w == state().desktop.get() ? state().top_levels : w.children;
}

// Appends each window before its descendants, siblings front to back: A with children A1 and A2,
// followed by B, gives A, A1, A2, B. A handle that no longer resolves is skipped with everything
// below it.
void collect_descendants(const Window& w, std::vector<HWND>& out)
{
    const auto& list = &w == state().desktop.get() ? state().top_levels : w.children;
    for (HWND h : list) {
        Window* c = find_window(h);
        if (!c)
            continue;
        out.push_back(h);
        collect_descendants(*c, out);
    }
}

// Enumerates a snapshot, skipping windows of this process that died
// meanwhile (the first `local` ones are this process's); false when the
// callback stopped it.
bool enumerate(const std::vector<HWND>& list, WNDENUMPROC proc, LPARAM lparam, size_t local = SIZE_MAX)
{
    for (size_t i = 0; i < list.size(); ++i) {
        HWND h = list[i];
        // Checked just before each call, because an earlier callback may have destroyed this
        // window. Entries from `local` on belong to other processes and would fail is_local, so
        // they are passed through unchecked.
        if (i < local && !is_local(h))
            continue;
        if (!proc(h, lparam))
            return false;
    }
    return true;
}

// A nonzero atom in the key decides by atom; otherwise the folded names are compared. A window
// without a class doesn't match.
bool class_matches(const Window& w, const AtomName& key)
{
    if (!w.cls)
        return false;
    return key.atom ? w.cls->atom == key.atom : w.cls->folded == key.folded;
}

// Returns the first match behind `after`, or from the front when it is null. A null class or title
// matches anything, whereas an empty title matches only windows without text. The lock must be
// held, as the Window pointers are used directly.
HWND find_among(const std::vector<HWND>& list, HWND after, LPCWSTR class_name, LPCWSTR title)
{
    AtomName key;
    if (class_name)
        key = atom_name(class_name);
    std::u16string folded_title = title ? fold_name(title) : std::u16string();
    auto it = list.begin();
    if (after) {
        it = std::find(list.begin(), list.end(), after);
        // A starting window that isn't in the list ends the search instead of restarting it at the
        // front.
        if (it == list.end())
            return nullptr;
        ++it;
    }
    for (; it != list.end(); ++it) {
        Window* w = find_window(*it);
        if (!w)
            continue;
        if (class_name && !class_matches(*w, key))
            continue;
        if (title && fold_name(w->text) != folded_title)
            continue;
        return *it;
    }
    return nullptr;
}

// FindWindowEx among the children of another process's window.
HWND find_remote_child(HWND parent, HWND after, LPCWSTR class_name, LPCWSTR title)
{
    if (!remote::query(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::u16string want_class;
    // An atom belongs to this process, so it is turned into a name before it is compared with
    // another process's class.
    if (class_name)
        want_class = IS_INTRESOURCE(class_name) ? integer_atom_name(atom_name(class_name).atom) : std::u16string(class_name);
    // Children are skipped up to and including `after`; if it never turns up, nothing is found.
    bool passed = !after;
    for (HWND child : remote::children(parent)) {
        if (!passed) {
            passed = child == after;
            continue;
        }
        // The child may have gone between the listing and this query.
        auto info = remote::query(child);
        if (!info)
            continue;
        if (class_name && fold_name(info->class_name) != fold_name(want_class))
            continue;
        if (title && fold_name(info->title) != fold_name(title))
            continue;
        return child;
    }
    return nullptr;
}

}  // namespace

}  // namespace vnx2::user

using namespace vnx2::user;
using vnx2::fold_name;

extern "C" {

HWND WINAPI GetParent(HWND hWnd)
{
    auto lock = lock_user();
    Window* w = find_window(hWnd);
    if (!w) {
        // The lock isn't needed for another process's window and is released before the directory
        // is asked.
        lock.unlock();
        auto info = remote::query(hWnd);
        if (!info) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if ((info->style & WS_CHILD) && info->parent)
            return info->parent;
        return (info->style & WS_POPUP) ? info->owner : nullptr;
    }
    // The child case comes before the popup one, so a window with both styles reports its parent.
    // An overlapped window yields null even if it has an owner; GetWindow with GW_OWNER reports
    // that one.
    if (is_child(*w))
        return w->parent;
    if (w->style & WS_POPUP)
        return w->owner;
    return nullptr;
}

// Moves a window to the front of another parent's list, or of the top-level list when the new
// parent is null or the desktop. The style bits are left as they are, so callers that need
// WS_CHILD or WS_POPUP changed must do it themselves.
HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWndChild);
    if (!w)
        return nullptr;
    auto& s = state();
    Window* parent = hWndNewParent ? window_or_error(hWndNewParent) : s.desktop.get();
    if (!parent || w == s.desktop.get())
        return nullptr;
    // Walks up from the new parent and refuses if it meets the window itself. Putting A under its
    // own grandchild would close a loop, and every climb along the parents there would run
    // forever.
    for (Window* at = parent; at; at = at->parent ? find_window(at->parent) : nullptr)
        if (at == w) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    HWND old = w->parent ? w->parent : s.desktop->handle;
    // The list is chosen from the window's present state, so the removal has to happen before
    // message_only and parent are changed.
    auto& siblings = sibling_list(*w);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), hWndChild), siblings.end());
    w->message_only = false;
    if (parent == s.desktop.get()) {
        w->parent = nullptr;
        s.top_levels.insert(s.top_levels.begin(), hWndChild);
    } else {
        w->parent = parent->handle;
        // A window placed under a real parent loses its owner; one that becomes top-level keeps
        // what it had.
        w->owner = nullptr;
        parent->children.insert(parent->children.begin(), hWndChild);
    }
    return old;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags)
{
    auto lock = lock_user();
    Window* w = window_or_error(hwnd);
    if (!w)
        return nullptr;
    auto& s = state();
    if (w == s.desktop.get())
        return nullptr;
    switch (gaFlags) {
    case GA_PARENT:
        // A top-level window's parent is the desktop here, where GetParent would give null or the
        // owner. Message-only windows have none.
        return w->parent ? w->parent : w->message_only ? nullptr : s.desktop->handle;
    case GA_ROOT:
    case GA_ROOTOWNER: {
        Window* at = w;
        while (at->parent)
            at = find_window(at->parent);
        // GA_ROOT stops at the top-level window, while GA_ROOTOWNER goes on along the owners as
        // long as they exist. For a button in a dialog owned by a main window, the first gives the
        // dialog and the second the main window.
        if (gaFlags == GA_ROOTOWNER)
            while (at->owner && find_window(at->owner))
                at = find_window(at->owner);
        return at->handle;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWnd);
    if (!w)
        return nullptr;
    auto& s = state();
    switch (uCmd) {
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
        if (w == s.desktop.get())
            return nullptr;
        // Siblings run front to back, so FIRST is the topmost window and NEXT goes down in the
        // z-order. Both ends yield null instead of wrapping round.
        const auto& siblings = sibling_list(*w);
        if (siblings.empty())
            return nullptr;
        if (uCmd == GW_HWNDFIRST)
            return siblings.front();
        if (uCmd == GW_HWNDLAST)
            return siblings.back();
        auto it = std::find(siblings.begin(), siblings.end(), hWnd);
        if (it == siblings.end())
            return nullptr;
        if (uCmd == GW_HWNDNEXT)
            return ++it == siblings.end() ? nullptr : *it;
        return it == siblings.begin() ? nullptr : *--it;
    }
    case GW_OWNER:
        return w->owner;
    case GW_CHILD: {
        const auto& list = child_list(*w);
        return list.empty() ? nullptr : list.front();
    }
    case GW_ENABLEDPOPUP:
        // The frontmost visible and enabled window owned by hWnd wins; without one the answer is
        // hWnd itself, not null.
        for (HWND top : s.top_levels) {
            Window* t = find_window(top);
            if (t && t->owner == hWnd && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED))
                return top;
        }
        return hWnd;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND WINAPI GetTopWindow(HWND hWnd)
{
    // A null handle means the desktop, whose child list is the top-level windows, so the frontmost
    // of them is returned.
    return GetWindow(hWnd ? hWnd : GetDesktopWindow(), GW_CHILD);
}

HWND WINAPI GetDesktopWindow(void)
{
    return state().desktop->handle;
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd)
{
    auto lock = lock_user();
    Window* w = find_window(hWnd);
    // Climbs through parents while the window is a child, so any depth counts. A window isn't its
    // own child, and owned windows don't count as children.
    while (w && is_child(*w)) {
        if (w->parent == hWndParent)
            return TRUE;
        w = find_window(w->parent);
    }
    return FALSE;
}

BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam)
{
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The callbacks work on a copy made under the lock and run after it is released, so they may
    // create, destroy or reorder windows freely.
    std::vector<HWND> list;
    {
        auto lock = lock_user();
        list = state().top_levels;
    }
    // Marks where this process's windows end, before the others are appended; enumerate checks for
    // survival only below this index.
    size_t local = list.size();
    for (const auto& w : remote::windows(false))
        list.push_back(w.hwnd);
    return enumerate(list, lpEnumFunc, lParam, local);
}

BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam)
{
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> list;
    {
        auto lock = lock_user();
        Window* w = hWndParent ? find_window(hWndParent) : state().desktop.get();
        if (w)
            collect_descendants(*w, list);
    }
    // An empty list can also mean a local window without children, hence the is_local test before
    // the directory is asked.
    if (hWndParent && list.empty() && !is_local(hWndParent)) {
        // Another process's window: its descendants from the directory.
        if (!remote::query(hWndParent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // A std::function is used because the lambda has to call itself for each child; the order
        // is again parent before descendants.
        std::function<void(HWND)> add = [&](HWND parent) {
            for (HWND child : remote::children(parent)) {
                list.push_back(child);
                add(child);
            }
        };
        add(hWndParent);
        // With 0 as the local count no entry is tested with is_local, which would reject all of
        // these windows.
        return enumerate(list, lpEnumFunc, lParam, 0);
    }
    return enumerate(list, lpEnumFunc, lParam);
}

BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam)
{
    if (!lpfn) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> list;
    {
        auto lock = lock_user();
        for (HWND top : state().top_levels) {
            Window* w = find_window(top);
            if (w && w->thread_id == dwThreadId)
                list.push_back(top);
        }
    }
    // FALSE thus means either that the thread has no top-level windows in this process or that the
    // callback stopped the enumeration.
    if (list.empty())
        return FALSE;
    return enumerate(list, lpfn, lParam);
}

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName)
{
    // The null parent stands for the desktop, so this process's top-level windows are searched
    // first and then those of other processes.
    return FindWindowExW(nullptr, nullptr, lpClassName, lpWindowName);
}

// Searches this process under the lock, then the directory without it. Callers step through
// matches by passing the last result as hWndChildAfter. With A, B local and X, Y elsewhere, all
// matching, B leads to X and X leads to Y.
HWND WINAPI FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow)
{
    const bool message_only = hWndParent == HWND_MESSAGE;
    AtomName key;
    std::u16string class_text;
    {
        auto lock = lock_user();
        auto& s = state();
        Window* parent = message_only ? nullptr : hWndParent ? find_window(hWndParent) : s.desktop.get();
        // A parent that isn't known here may belong to another process, whose children are
        // searched through the directory alone.
        if (!message_only && !parent) {
            lock.unlock();
            return find_remote_child(hWndParent, hWndChildAfter, lpszClass, lpszWindow);
        }
        const auto& list = message_only ? s.message_windows : child_list(*parent);
        // A starting window missing from the local list may be one of another process. The local
        // windows are then skipped, as they come earlier in the order.
        bool after_is_local = !hWndChildAfter || std::find(list.begin(), list.end(), hWndChildAfter) != list.end();
        if (after_is_local)
            if (HWND found = find_among(list, hWndChildAfter, lpszClass, lpszWindow))
                return found;
        // Under an ordinary local parent the search ends here; only the desktop and message-only
        // searches go on to other processes.
        if (parent != s.desktop.get() && !message_only)
            return nullptr;
        // A local starting point has done its work; left in place, it would make the loop below
        // wait for a handle that isn't in the directory's list.
        if (after_is_local)
            hWndChildAfter = nullptr;
        // Other processes' windows come after this process's; a class given
        // as an atom of this process is matched by its name.
        if (lpszClass) {
            key = atom_name(lpszClass);
            if (key.atom) {
                // The name is taken from some window whose class has this atom; if there is none,
                // integer_atom_name supplies the text.
                for (const auto& [value, w] : s.windows)
                    if (w->cls && w->cls->atom == key.atom) {
                        class_text = fold_name(w->cls->name);
                        break;
                    }
                if (class_text.empty())
                    class_text = fold_name(integer_atom_name(key.atom));
            } else {
                class_text = key.folded;
            }
        }
    }
    bool passed = !hWndChildAfter;
    std::u16string title = lpszWindow ? fold_name(lpszWindow) : std::u16string();
    for (const auto& w : remote::windows(message_only)) {
        if (!passed) {
            passed = w.hwnd == hWndChildAfter;
            continue;
        }
        if (lpszClass && fold_name(w.class_name) != class_text)
            continue;
        if (lpszWindow && fold_name(w.title) != title)
            continue;
        return w.hwnd;
    }
    return nullptr;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    {
        // The inner block releases the lock before the directory is asked about a window of
        // another process.
        auto lock = lock_user();
        if (Window* w = find_window(hWnd)) {
            if (lpdwProcessId)
                *lpdwProcessId = GetCurrentProcessId();
            return w->thread_id;
        }
    }
    auto info = remote::query(hWnd);
    // On failure *lpdwProcessId isn't written, so callers must check for the zero result before
    // they use it.
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (lpdwProcessId)
        *lpdwProcessId = info->pid;
    return info->tid;
}

}  // extern "C"
