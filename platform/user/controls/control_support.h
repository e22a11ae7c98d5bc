// Pieces every standard control uses: its state object in the window's
// extra bytes, notifications to the parent, style bits.
#pragma once

#include <windows.h>

#include <algorithm>
#include <new>
#include <string>

namespace vnx2::user::controls {

// Extra bytes of every control class: a pointer to its state.
constexpr int kControlExtra = sizeof(LONG_PTR);

inline DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

template <class State>
State* state_of(HWND hwnd)
{
    return reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, 0));
}

// Makes the state on WM_NCCREATE and deletes it on WM_NCDESTROY; the
// control's procedure starts with this. Returns false when creation must fail.
template <class State>
bool manage_state(HWND hwnd, UINT message)
{
    if (message == WM_NCCREATE) {
        auto* state = new (std::nothrow) State();
        if (!state) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
    } else if (message == WM_NCDESTROY) {
        delete state_of<State>(hwnd);
        SetWindowLongPtrW(hwnd, 0, 0);
    }
    return true;
}

// A control's window procedure: the state lives from WM_NCCREATE to
// WM_NCDESTROY, and `Handle` gets every message while it exists.
template <class State, LRESULT (*Handle)(HWND, State&, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!manage_state<State>(hwnd, message))
        return FALSE;
    State* state = state_of<State>(hwnd);
    return state ? Handle(hwnd, *state, message, wparam, lparam) : DefWindowProcW(hwnd, message, wparam, lparam);
}

// WM_COMMAND with the control's id and the notification code, to the parent.
inline void notify_parent(HWND control, WORD code)
{
    HWND parent = GetParent(control);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                     reinterpret_cast<LPARAM>(control));
}

// WM_DELETEITEM for an item with item data leaving a list or combo box.
inline void notify_deleted(HWND control, UINT type, int index, ULONG_PTR data)
{
    HWND parent = GetParent(control);
    if (!parent || !data)
        return;
    DELETEITEMSTRUCT item{type, static_cast<UINT>(GetDlgCtrlID(control)), static_cast<UINT>(index), control, data};
    SendMessageW(parent, WM_DELETEITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

// WM_MEASUREITEM for a fixed owner-drawn list: the parent may change the height.
inline int measure_items(HWND control, UINT type, int height)
{
    HWND parent = GetParent(control);
    if (!parent)
        return height;
    MEASUREITEMSTRUCT item{type, static_cast<UINT>(GetDlgCtrlID(control)), 0, 0, static_cast<UINT>(height), 0};
    SendMessageW(parent, WM_MEASUREITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    return item.itemHeight ? static_cast<int>(item.itemHeight) : height;
}

// WM_SETFONT / WM_GETFONT of a control that keeps its font in its state;
// WM_SETFONT redraws when lParam's low word asks for it.
inline LRESULT font_message(HWND hwnd, HFONT& font, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_GETFONT)
        return reinterpret_cast<LRESULT>(font);
    font = reinterpret_cast<HFONT>(wparam);
    if (LOWORD(lparam))
        InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

inline std::u16string text_param(LPARAM lparam)
{
    auto* text = reinterpret_cast<LPCWSTR>(lparam);
    return text ? std::u16string(text) : std::u16string();
}

// WM_GETTEXT's copy: at most size - 1 characters and a terminator.
inline LRESULT copy_text(const std::u16string& text, WPARAM size, LPARAM buffer)
{
    auto* out = reinterpret_cast<LPWSTR>(buffer);
    if (!out || size == 0)
        return 0;
    size_t count = std::min<size_t>(text.size(), size - 1);
    text.copy(out, count);
    out[count] = 0;
    return static_cast<LRESULT>(count);
}

// Registers one standard control class with the system classes.
void register_control_class(LPCWSTR name, WNDPROC procedure, UINT style);

// The item list behind list boxes and combo boxes.
class ItemList;

}  // namespace vnx2::user::controls
