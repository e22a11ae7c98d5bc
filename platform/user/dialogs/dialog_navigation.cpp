// Keyboard navigation of dialogs: tab and group order, and the keys
// IsDialogMessageW takes before the controls see them.
#include "user/dialogs/dialog_state.h"

#include <algorithm>
#include <vector>

namespace vnx2::user {
namespace {

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// The dialog's controls in navigation order: children in z-order, with the
// controls of child dialogs (WS_EX_CONTROLPARENT) in place of the child.
void collect_controls(HWND parent, std::vector<HWND>& out)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            if (is_navigable(child))
                collect_controls(child, out);
        } else {
            out.push_back(child);
        }
    }
}

std::vector<HWND> controls_of(HWND dialog)
{
    std::vector<HWND> controls;
    collect_controls(dialog, controls);
    return controls;
}

bool is_tab_stop(HWND control) { return is_navigable(control) && (style_of(control) & WS_TABSTOP); }

// Steps from `start` through `controls` (wrapping) to the next one `accept`
// takes; `start` itself when no other one qualifies.
template <class Accept>
HWND step(const std::vector<HWND>& controls, size_t start, bool previous, Accept accept)
{
    const size_t count = controls.size();
    for (size_t n = 1; n <= count; ++n) {
        size_t index = previous ? (start + count - n % count) % count : (start + n) % count;
        if (accept(controls[index]))
            return controls[index];
    }
    return nullptr;
}

LRESULT dialog_code(HWND control, const MSG* msg)
{
    return SendMessageW(control, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
}

// ENTER and ESC press a button of the dialog: the focused push button, or
// the default one, or Cancel. A disabled button ignores it.
void press(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    if (button && !IsWindowEnabled(button))
        return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void press_default(HWND dialog, HWND focus)
{
    if (focus && (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) &&
        IsChild(dialog, focus)) {
        press(dialog, GetDlgCtrlID(focus));
        return;
    }
    LRESULT default_id = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    press(dialog, HIWORD(default_id) == DC_HASDEFID ? LOWORD(default_id) : IDOK);
}

// Arrow keys within a group; an automatic radio button is checked when
// the focus reaches it, as a person's arrow press does.
void move_in_group(HWND dialog, HWND focus, bool previous)
{
    HWND next = GetNextDlgGroupItem(dialog, focus, previous);
    if (!next || next == focus)
        return;
    focus_dialog_control(next);
    if ((SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
        (style_of(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessageW(next, BM_CLICK, 0, 0);
}

// Whether a control's text marks `key` as its mnemonic ("&N", not "&&").
bool has_mnemonic(HWND control, char16_t key)
{
    if ((SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) && (style_of(control) & SS_NOPREFIX))
        return false;
    char16_t text[256] = {};
    int length = GetWindowTextW(control, text, 256);
    char16_t wanted[2] = {key, 0};
    CharUpperBuffW(wanted, 1);
    for (int i = 0; i + 1 < length; ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        char16_t marked[2] = {text[i + 1], 0};
        CharUpperBuffW(marked, 1);
        return marked[0] == wanted[0];
    }
    return false;
}

// A mnemonic key: a button is pressed (a check box or radio button also
// gets the focus); a static's mnemonic moves to the control after it.
bool press_mnemonic(HWND dialog, HWND focus, char16_t key)
{
    auto controls = controls_of(dialog);
    auto at = std::find(controls.begin(), controls.end(), focus);
    size_t start = at == controls.end() ? controls.size() - 1 : size_t(at - controls.begin());
    HWND found = step(controls, start, false, [key](HWND c) { return is_navigable(c) && has_mnemonic(c, key); });
    if (!found)
        return false;
    const LRESULT code = SendMessageW(found, WM_GETDLGCODE, 0, 0);
    if (code & DLGC_STATIC) {
        auto it = std::find(controls.begin(), controls.end(), found);
        HWND next = step(controls, size_t(it - controls.begin()), false,
                         [](HWND c) { return is_navigable(c) && !(SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_STATIC); });
        if (next)
            focus_dialog_control(next);
        return true;
    }
    if (code & DLGC_BUTTON) {
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
            focus_dialog_control(found);
        SendMessageW(found, BM_CLICK, 0, 0);
        return true;
    }
    focus_dialog_control(found);
    return true;
}

// The walks take a dialog and, optionally, one of its controls.
bool valid_handles(HWND dialog, HWND control)
{
    if (IsWindow(dialog) && (!control || IsWindow(control)))
        return true;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

}  // namespace
}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" {

HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious)
{
    if (!valid_handles(hDlg, hCtl))
        return nullptr;
    auto controls = controls_of(hDlg);
    if (controls.empty())
        return nullptr;
    auto at = std::find(controls.begin(), controls.end(), hCtl);
    // Without a starting control the search starts past the end (or before the start).
    size_t start = at != controls.end() ? size_t(at - controls.begin()) : (bPrevious ? 0 : controls.size() - 1);
    if (at == controls.end() && !bPrevious && is_tab_stop(controls[0]))
        return controls[0];
    if (at == controls.end() && bPrevious && is_tab_stop(controls.back()))
        return controls.back();
    HWND next = step(controls, start, bPrevious, is_tab_stop);
    return next ? next : hCtl;
}

HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious)
{
    if (!valid_handles(hDlg, hCtl))
        return nullptr;
    auto controls = controls_of(hDlg);
    if (controls.empty())
        return nullptr;
    auto at = std::find(controls.begin(), controls.end(), hCtl);
    size_t index = at != controls.end() ? size_t(at - controls.begin()) : 0;
    // The group runs from the control with WS_GROUP at or before it up to
    // the next control with WS_GROUP.
    size_t first = index;
    while (first > 0 && !(style_of(controls[first]) & WS_GROUP))
        --first;
    size_t last = index + 1;
    while (last < controls.size() && !(style_of(controls[last]) & WS_GROUP))
        ++last;
    std::vector<HWND> group(controls.begin() + first, controls.begin() + last);
    HWND next = step(group, index - first, bPrevious, is_navigable);
    return next ? next : hCtl;
}

BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg)
{
    if (!lpMsg || !IsWindow(hDlg))
        return FALSE;
    HWND target = lpMsg->hwnd;
    if (target != hDlg && !IsChild(hDlg, target))
        return FALSE;
    if (lpMsg->message == WM_KEYDOWN) {
        const LRESULT code = dialog_code(target, lpMsg);
        const bool wants_all = code & DLGC_WANTMESSAGE;
        switch (lpMsg->wParam) {
        case VK_TAB:
            if (wants_all || (code & DLGC_WANTTAB))
                break;
            SendMessageW(hDlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0, FALSE);
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (wants_all || (code & DLGC_WANTARROWS))
                break;
            move_in_group(hDlg, target == hDlg ? nullptr : target,
                          lpMsg->wParam == VK_LEFT || lpMsg->wParam == VK_UP);
            return TRUE;
        case VK_RETURN:
            if (wants_all)
                break;
            press_default(hDlg, target);
            return TRUE;
        case VK_ESCAPE:
            if (wants_all)
                break;
            press(hDlg, IDCANCEL);
            return TRUE;
        default:
            break;
        }
    }
    // Characters the control does not take are mnemonics (Alt+key always).
    if (lpMsg->message == WM_SYSCHAR ||
        (lpMsg->message == WM_CHAR && lpMsg->wParam > u' ' &&
         !(dialog_code(target, lpMsg) & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)))) {
        if (press_mnemonic(hDlg, target == hDlg ? nullptr : target, static_cast<char16_t>(lpMsg->wParam)))
            return TRUE;
    }
    TranslateMessage(lpMsg);
    DispatchMessageW(lpMsg);
    return TRUE;
}

}  // extern "C"
