// What every common control shares: its state object in the window's extra
// bytes, created at WM_NCCREATE and freed after WM_NCDESTROY, and the way it
// tells its parent about things.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>

namespace vnx2::user::common_controls {

// Extra bytes of every control class: the state pointer.
constexpr int kStateBytes = sizeof(void*);

// The base of a control's state: its window and the window it notifies.
class Control {
public:
    Control(HWND window, const CREATESTRUCTW& create)
        : window_(window), parent_(create.hwndParent) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HWND window() const { return window_; }
    HWND parent() const { return parent_; }
    void set_parent(HWND parent) { parent_ = parent; }
    UINT_PTR id() const { return static_cast<UINT_PTR>(GetWindowLongPtrW(window_, GWLP_ID)); }
    DWORD style() const { return static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)); }
    RECT client_rect() const
    {
        RECT client{};
        GetClientRect(window_, &client);
        return client;
    }

    // WM_NOTIFY to the parent with the header filled in; the parent's answer.
    LRESULT notify(UINT code, NMHDR& header) const
    {
        header.hwndFrom = window_;
        header.idFrom = id();
        header.code = code;
        return parent_ ? SendMessageW(parent_, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
    }
    LRESULT notify(UINT code) const
    {
        NMHDR header{};
        return notify(code, header);
    }

    void redraw() const { InvalidateRect(window_, nullptr, TRUE); }

    virtual LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Calls in progress on this state; the state outlives all of them.
    int depth = 0;
    bool destroyed = false;

private:
    HWND window_;
    HWND parent_;
};

// The window procedure of a control class whose state is `State`. A parent
// may destroy the control while it is sending a notification: the state is
// then freed when the outermost call returns.
template <class State>
LRESULT CALLBACK control_procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, 0));
    if (!state) {
        if (message != WM_NCCREATE)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        state = new (std::nothrow) State(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
        if (!state)
            return FALSE;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
    }
    if (state->destroyed)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // Every control speaks Unicode and the version 5 protocol.
    switch (message) {
    case CCM_GETUNICODEFORMAT:
    case CCM_SETUNICODEFORMAT: return TRUE;
    case CCM_GETVERSION: return 5;
    case CCM_SETVERSION: return 5;
    default: break;
    }
    ++state->depth;
    LRESULT result = state->handle(message, wParam, lParam);
    --state->depth;
    if (message == WM_NCDESTROY) {
        state->destroyed = true;
        SetWindowLongPtrW(hwnd, 0, 0);
    }
    if (state->destroyed && state->depth == 0)
        delete state;
    return result;
}

// The class record of a control whose state is `State`.
template <class State>
WNDCLASSEXW control_class(LPCWSTR name, UINT style = CS_DBLCLKS)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = control_procedure<State>;
    wc.cbWndExtra = kStateBytes;
    wc.lpszClassName = name;
    return wc;
}

// Makes every common control class exist; idempotent.
void register_common_control_classes();

// The class records of each control, registered by the function above.
WNDCLASSEXW trackbar_class();
WNDCLASSEXW updown_class();
WNDCLASSEXW progress_class();
WNDCLASSEXW header_class();
WNDCLASSEXW list_view_class();
WNDCLASSEXW toolbar_class();
WNDCLASSEXW status_bar_class();

// A caller's string, or empty for null and the text-callback marker.
inline std::u16string string_of(LPCWSTR text)
{
    if (!text || text == LPSTR_TEXTCALLBACKW)
        return {};
    return std::u16string(text);
}

// Copies into a caller's buffer of `capacity` characters, always
// terminated; the number of characters copied.
inline int copy_out(const std::u16string& value, LPWSTR buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return 0;
    int count = std::min(static_cast<int>(value.size()), capacity - 1);
    std::copy(value.begin(), value.begin() + count, buffer);
    buffer[count] = 0;
    return count;
}

inline int signed_low(LPARAM value) { return static_cast<short>(LOWORD(value)); }
inline int signed_high(LPARAM value) { return static_cast<short>(HIWORD(value)); }
inline POINT point_of(LPARAM value) { return POINT{signed_low(value), signed_high(value)}; }

}  // namespace vnx2::user::common_controls
