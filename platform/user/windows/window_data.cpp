// What a window holds for its users: window longs and extra bytes, its text
// (through WM_SETTEXT / WM_GETTEXT) and its properties.
#include "user/windows/atoms.h"
#include "user/windows/remote.h"
#include "user/windows/user_state.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vnx2::user {

namespace {

// Reads and writes per-window data for the Win32 entry points below. The long, pointer and word
// forms all go through get_long and set_long, which take the width of the access: the listed
// negative indices pick fields of Window, and others are byte offsets into its extra bytes,
// checked here. An empty optional means failure with the last error set, and the entry points turn
// it into 0. Style changes and local text go through messages, so the user lock is released before
// they are sent. Windows of other processes are answered from remote::query, for reading only.
bool extra_range(const Window& w, int index, size_t size)
{
    if (index < 0 || static_cast<size_t>(index) + size > w.extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    return true;
}

// Pointers do not fit the 32-bit form, as on 64-bit Windows.
bool pointer_fits(size_t size)
{
    if (size < sizeof(LONG_PTR)) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    return true;
}

// A WORD, LONG or LONG_PTR of the extra bytes (range checked), widened.
LONG_PTR read_extra(const Window& w, int index, size_t size)
{
    const BYTE* at = w.extra.data() + index;
    if (size == sizeof(LONG_PTR)) {
        LONG_PTR v;
        // Copied bytewise, as an offset such as 2 need not be aligned for the type.
        std::memcpy(&v, at, sizeof(v));
        return v;
    }
    if (size == sizeof(LONG)) {
        LONG v;
        std::memcpy(&v, at, sizeof(v));
        return v;
    }
    // A WORD is zero-extended, unlike the LONG above: 0xFFFF reads as 65535, while a LONG of
    // 0xFFFFFFFF reads as -1.
    WORD v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}

// What another process's window shows of itself: its style, id and parent.
std::optional<LONG_PTR> remote_long(HWND hwnd, int index)
{
    auto info = remote::query(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    switch (index) {
    // The cast to LONG makes the top bit a sign: a style of 0x80000000 comes back as
    // 0xFFFFFFFF80000000 in the 64-bit form. get_long does the same for local windows.
    case GWL_STYLE: return static_cast<LONG>(info->style);
    case GWLP_ID: return info->id;
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>((info->style & WS_CHILD) && info->parent ? info->parent : info->owner);
    default:
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
}

std::optional<LONG_PTR> get_long(HWND hwnd, int index, size_t size)
{
    auto lock = lock_user();
    Window* w = find_window(hwnd);
    if (!w) {
        // The query may wait for an answer, and the user lock must not be held across a wait.
        lock.unlock();
        return remote_long(hwnd, index);
    }
    switch (index) {
    case GWLP_WNDPROC:
    case GWLP_HINSTANCE:
        if (!pointer_fits(size))
            return std::nullopt;
        return index == GWLP_WNDPROC ? reinterpret_cast<LONG_PTR>(w->proc) : reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(is_child(*w) ? w->parent : w->owner);
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    case GWLP_ID: return w->id;
    default: break;
    }
    if (!extra_range(*w, index, size))
        return std::nullopt;
    return read_extra(*w, index, size);
}

// The lock is held only to read the old style and to store the new one, not while the two messages
// run. The window is looked up afresh for the store because WM_STYLECHANGING may destroy it; the
// result is then empty and nothing is stored.
std::optional<LONG_PTR> set_style(HWND hwnd, int index, DWORD value)
{
    STYLESTRUCT ss{};
    {
        auto lock = lock_user();
        Window* w = window_or_error(hwnd);
        if (!w)
            return std::nullopt;
        ss.styleOld = index == GWL_STYLE ? w->style : w->ex_style;
    }
    ss.styleNew = value;
    // The procedure gets a pointer to ss and may change styleNew, so the value stored below is the
    // one it leaves there, not necessarily the caller's.
    SendMessageW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
        auto lock = lock_user();
        Window* w = window_or_error(hwnd);
        if (!w)
            return std::nullopt;
        (index == GWL_STYLE ? w->style : w->ex_style) = ss.styleNew;
    }
    // The directory keeps the style, not the extended style.
    if (index == GWL_STYLE)
        sync_directory(hwnd);
    SendMessageW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    return static_cast<LONG>(ss.styleOld);
}

// Returns the previous value. An entry point's 0 can therefore mean failure or an old value of 0,
// and the last error is not cleared on success, so a caller who must know clears it first.
std::optional<LONG_PTR> set_long(HWND hwnd, int index, LONG_PTR value, size_t size)
{
    // Branches off before the lock is taken, since set_style sends messages. The mutex is
    // recursive, so a lock held here would stay held through them.
    if (index == GWL_STYLE || index == GWL_EXSTYLE)
        return set_style(hwnd, index, static_cast<DWORD>(value));
    auto lock = lock_user();
    Window* w = window_or_error(hwnd);
    if (!w)
        return std::nullopt;
    if (w == state().desktop.get()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
    case GWLP_HINSTANCE:
        if (!pointer_fits(size))
            return std::nullopt;
        if (index == GWLP_WNDPROC) {
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
        } else {
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
        }
        return old;
    case GWLP_HWNDPARENT:
        if (is_child(*w))
            return reinterpret_cast<LONG_PTR>(w->parent);
        old = reinterpret_cast<LONG_PTR>(w->owner);
        w->owner = reinterpret_cast<HWND>(value);
        return old;
    case GWLP_USERDATA:
        old = w->user_data;
        // The 32-bit form replaces the whole field, sign-extended: 0xFFFFFFFF stores -1, and the
        // upper half of an earlier 64-bit value is lost.
        w->user_data = size == sizeof(LONG) ? static_cast<LONG>(value) : value;
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = size == sizeof(LONG) ? static_cast<LONG>(value) : value;
        return old;
    default: break;
    }
    if (!extra_range(*w, index, size))
        return std::nullopt;
    old = read_extra(*w, index, size);
    // Takes the low bytes of value, which come first on a little-endian machine: 0x1234 written as
    // a WORD at offset 4 puts 0x34 in byte 4 and 0x12 in byte 5, and leaves byte 6 onwards alone.
    std::memcpy(w->extra.data() + index, &value, size);
    return old;
}

// Property keys: integer atoms as "#n", strings folded, so names match in any case.
std::u16string prop_key(LPCWSTR name)
{
    AtomName key = atom_name(name);
    return key.atom ? integer_atom_name(key.atom) : key.folded;
}

}  // namespace

}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" {

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex)
{
    return static_cast<LONG>(get_long(hWnd, nIndex, sizeof(LONG)).value_or(0));
}

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong)
{
    return static_cast<LONG>(set_long(hWnd, nIndex, dwNewLong, sizeof(LONG)).value_or(0));
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex)
{
    return get_long(hWnd, nIndex, sizeof(LONG_PTR)).value_or(0);
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    return set_long(hWnd, nIndex, dwNewLong, sizeof(LONG_PTR)).value_or(0);
}

WORD WINAPI GetWindowWord(HWND hWnd, int nIndex)
{
    // Negative indices name whole fields, so they stop here and get_long sees the WORD size only
    // with offsets into the extra bytes.
    if (nIndex < 0) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return static_cast<WORD>(get_long(hWnd, nIndex, sizeof(WORD)).value_or(0));
}

WORD WINAPI SetWindowWord(HWND hWnd, int nIndex, WORD wNewWord)
{
    if (nIndex < 0) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return static_cast<WORD>(set_long(hWnd, nIndex, wNewWord, sizeof(WORD)).value_or(0));
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount)
{
    if (!is_local(hWnd)) {
        // Another process's window: its title as the directory keeps it, as
        // Windows reads it without sending.
        auto info = remote::query(hWnd);
        if (!info) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (!lpString || nMaxCount <= 0)
            return 0;
        // nMaxCount includes the terminator: a title of 10 characters with nMaxCount 5 copies 4,
        // puts the zero at index 4 and returns 4.
        size_t n = std::min(info->title.size(), static_cast<size_t>(nMaxCount - 1));
        std::memcpy(lpString, info->title.data(), n * sizeof(WCHAR));
        lpString[n] = 0;
        return static_cast<int>(n);
    }
    if (!lpString || nMaxCount <= 0)
        return 0;
    // Leaves an empty string should the procedure not write to the buffer.
    lpString[0] = 0;
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                         reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd)
{
    if (!is_local(hWnd)) {
        auto info = remote::query(hWnd);
        if (!info)
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return info ? static_cast<int>(info->title.size()) : 0;
    }
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString)
{
    if (!is_local(hWnd)) {
        // The title of another process's window can be read but not set. The query only chooses
        // the error: access denied for a window that exists, invalid handle otherwise.
        SetLastError(remote::query(hWnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0;
}

BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWnd);
    if (!w)
        return FALSE;
    if (!lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An existing key gets the new handle. The map holds just the handle value; replacing or
    // removing it does not free what it refers to.
    w->props[prop_key(lpString)] = hData;
    return TRUE;
}

HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWnd);
    // A null name gives null without setting an error, while an unknown window does set one.
    if (!w || !lpString)
        return nullptr;
    auto it = w->props.find(prop_key(lpString));
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString)
{
    auto lock = lock_user();
    Window* w = window_or_error(hWnd);
    if (!w || !lpString)
        return nullptr;
    auto it = w->props.find(prop_key(lpString));
    if (it == w->props.end())
        return nullptr;
    // Copied before the erase, which ends the entry, and handed back so the caller can release
    // what it refers to.
    HANDLE data = it->second;
    w->props.erase(it);
    return data;
}

}  // extern "C"
