// The dialog manager: the dialog class, creating dialogs from templates,
// the modal loop, EndDialog and the default dialog procedure.
#include "user/dialogs/dialog_state.h"
#include "user/dialogs/dialog_template.h"
#include "user/windows/system_classes.h"

#include "loader/resources.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace vnx2::user {
namespace {

// Extra bytes past DWLP_USER are the dialog manager's own.
constexpr int kStateOffset = DWLP_USER + sizeof(LONG_PTR);
// Used by dialog_state for windows whose class has too few extra bytes for the state pointer.
constexpr const char16_t* kStateProperty = u"vnx2.DialogState";
constexpr LPCWSTR kDialogClass = u"#32770";

// The class has no behaviour of its own: DefDlgProcW calls the dialog's procedure and supplies the
// defaults.
LRESULT CALLBACK dialog_class_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefDlgProcW(hwnd, message, wparam, lparam);
}

void register_dialog_class()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
    wc.lpfnWndProc = dialog_class_proc;
    // Reserves the extra bytes behind the DWLP_ slots, where the procedure's address and its
    // message result are kept.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    // A class brush may be a system colour index plus one, the one keeping index 0 apart from a
    // null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kDialogClass;
    register_system_class(wc);
}

ClassProviderRegistration dialog_class_registration{register_dialog_class};

// Messages whose dialog procedure result is the message result itself
// rather than DWLP_MSGRESULT.
bool returns_directly(UINT message)
{
    // DefDlgProcW consults this once the procedure has handled a message. For these the returned
    // value is itself the answer, such as a brush; for others it just means handled.
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_INITDIALOG:
    case 0x0037:  // WM_QUERYDRAGICON
        return true;
    default:
        return false;
    }
}

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

UINT button_type(HWND hwnd) { return style_of(hwnd) & BS_TYPEMASK; }

// The first direct child styled BS_DEFPUSHBUTTON, when no DM_SETDEFID was made.
HWND template_default_button(HWND dialog)
{
    // Buttons are recognised by their answer to WM_GETDLGCODE, so a control of another class can
    // act as the default by giving the same answer.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
            return child;
    return nullptr;
}

// An id set through DM_SETDEFID wins over the template's button, and a stored 0 means none was
// set. The id is in the low word and DC_HASDEFID in the high word; with no default at all the
// result is 0.
LRESULT get_default_id(HWND dialog, DialogState* state)
{
    if (state && state->default_id)
        return MAKELRESULT(state->default_id, DC_HASDEFID);
    if (HWND button = template_default_button(dialog))
        return MAKELRESULT(GetDlgCtrlID(button), DC_HASDEFID);
    return 0;
}

// DM_SETDEFID: the old default push button loses the style, the new one gets it.
void set_default_id(HWND dialog, DialogState* state, WORD id)
{
    // Has to be read before the new id is stored, or the lookup would return the new button as the
    // old one.
    LRESULT old = get_default_id(dialog, state);
    if (HIWORD(old) == DC_HASDEFID) {
        HWND previous = GetDlgItem(dialog, LOWORD(old));
        // Only a true default push button is demoted, so owner-drawn and other types keep theirs.
        // Setting the same id again skips this step and avoids a needless redraw.
        if (previous && LOWORD(old) != id && button_type(previous) == BS_DEFPUSHBUTTON)
            SendMessageW(previous, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
    if (state)
        state->default_id = id;
    HWND button = GetDlgItem(dialog, id);
    // A plain push button is promoted; one that is already the default, or of another type, needs
    // or gets no change.
    if (button && button_type(button) == BS_PUSHBUTTON)
        SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// WM_CLOSE: the same as pressing Cancel, unless Cancel is there and disabled.
void close_as_cancel(HWND dialog)
{
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    if (cancel && !IsWindowEnabled(cancel))
        return;
    // Sent even when the dialog has no Cancel button, with a null handle, so the procedure can
    // still close on IDCANCEL.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
}

void restore_focus(HWND dialog, DialogState* state)
{
    HWND target = state ? state->saved_focus : nullptr;
    // The saved control may have been destroyed or moved elsewhere since, and then the first tab
    // stop gets the focus.
    if (!target || !IsWindow(target) || !IsChild(dialog, target))
        target = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (target)
        focus_dialog_control(target);
}

// The dialog's size and place in pixels, from the template's dialog units.
RECT dialog_window_rect(const DialogTemplate& dialog, const DialogState& state, DWORD style, DWORD ex_style,
                        HWND owner)
{
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height. With base 8 by 16, a template of 200 by 100 becomes 400 by 200 pixels.
    RECT rect{0, 0, MulDiv(dialog.cx, state.base_x, 4), MulDiv(dialog.cy, state.base_y, 8)};
    // The template gives the client area, so frame, caption and menu are added around it. The
    // rectangle's origin may turn negative, which is why just its width and height are used
    // afterwards.
    AdjustWindowRectEx(&rect, style, !dialog.menu.empty(), ex_style);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    POINT origin{MulDiv(dialog.x, state.base_x, 4), MulDiv(dialog.y, state.base_y, 8)};
    if (style & WS_CHILD) {
        // Children are placed in their parent's client area as given.
    } else if (style & (DS_CENTER | DS_CENTERMOUSE)) {
        // Centred on the screen (the work area of the owner's monitor: there is one).
        RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        origin.x = area.left + (area.right - area.left - width) / 2;
        origin.y = area.top + (area.bottom - area.top - height) / 2;
        // A dialog larger than the screen would centre at a negative position; this keeps its top
        // left corner and caption reachable.
        origin.x = std::max<LONG>(0, origin.x);
        origin.y = std::max<LONG>(0, origin.y);
    } else if (owner && !(style & DS_ABSALIGN)) {
        ClientToScreen(owner, &origin);
    }
    return RECT{origin.x, origin.y, origin.x + width, origin.y + height};
}

// The negative height asks for character height without internal leading: 9 points give -12
// pixels.
HFONT create_template_font(const DialogFont& font)
{
    // Point sizes at the screen's 96 pixels per inch.
    return CreateFontW(-MulDiv(font.point_size, 96, 72), 0, 0, 0, font.weight, font.italic, FALSE, FALSE,
                       font.charset, 0, 0, 0, 0, font.face.c_str());
}

// A dialog item's title for CreateWindowExW: an ordinal travels as the
// three units 0xFFFF, id, 0, which the static control reads as a resource.
struct ItemTitle {
    char16_t ordinal[3] = {0xFFFF, 0, 0};
    LPCWSTR text = nullptr;
    // The text points into this object's own array or into the given title, so both must outlive
    // its use, and a copy of an ordinal title would point at the first object's array.
    explicit ItemTitle(const NameOrOrdinal& title)
    {
        if (title.is_ordinal) {
            ordinal[1] = title.ordinal;
            text = ordinal;
        } else {
            text = title.name.c_str();
        }
    }
};

// Makes the controls in template order, which also decides their tab order. On failure the
// controls made so far stay, and create_dialog removes them with the dialog.
bool create_items(HWND dialog, HINSTANCE instance, const DialogTemplate& dialog_template, const DialogState& state)
{
    for (const DialogItem& item : dialog_template.items) {
        ItemTitle title(item.title);
        const int x = MulDiv(item.x, state.base_x, 4), y = MulDiv(item.y, state.base_y, 8);
        const int cx = MulDiv(item.cx, state.base_x, 4), cy = MulDiv(item.cy, state.base_y, 8);
        // Controls are forced to be children whatever the template says. For a child window the
        // menu argument carries the control id.
        HWND control = CreateWindowExW(item.ex_style | WS_EX_NOPARENTNOTIFY, item.class_param(), title.text,
                                       (item.style | WS_CHILD) & ~WS_POPUP, x, y, cx, cy, dialog,
                                       reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id & 0xFFFF)),
                                       instance, const_cast<BYTE*>(item.creation_data));
        if (!control) {
            // With DS_NOFAILCREATE a control that can't be made is left out and the dialog carries
            // on.
            if (dialog_template.style & DS_NOFAILCREATE)
                continue;
            return false;
        }
        // Sent without redraw, as the dialog is not visible yet.
        if (state.font)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), FALSE);
    }
    return true;
}

}  // namespace

// Finds the state in the extra bytes or, for classes with too few of them, in a window property,
// and makes it if asked. The window owns it until DefDlgProcW deletes it at WM_NCDESTROY.
DialogState* dialog_state(HWND dialog, bool create)
{
    if (!IsWindow(dialog))
        return nullptr;
    // The lookup must not change what callers see as the last error.
    const DWORD saved_error = GetLastError();
    // A result of 0 means either an empty slot or no such slot, and only the last error tells them
    // apart, so it has to be cleared first.
    SetLastError(0);
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, kStateOffset));
    const bool in_extra_bytes = GetLastError() == 0;
    SetLastError(saved_error);
    if (!in_extra_bytes)
        state = static_cast<DialogState*>(GetPropW(dialog, kStateProperty));
    // Without the create flag a window that never had a state gives null, which EndDialog and
    // MapDialogRect treat as not a dialog.
    if (state || !create)
        return state;
    state = new DialogState();
    // A class with fewer extra bytes than DLGWINDOWEXTRA keeps it as a property.
    if (in_extra_bytes)
        SetWindowLongPtrW(dialog, kStateOffset, reinterpret_cast<LONG_PTR>(state));
    else
        SetPropW(dialog, kStateProperty, state);
    return state;
}

void font_base_units(HFONT font, int& base_x, int& base_y)
{
    static const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // No font means the system font's units, 8 by 16.
    if (!font) {
        LONG units = GetDialogBaseUnits();
        base_x = LOWORD(units);
        base_y = HIWORD(units);
        return;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    // On this and on failed measuring the outputs keep the caller's values.
    if (!dc)
        return;
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    SIZE extent{};
    if (GetTextMetricsW(dc, &metrics) && GetTextExtentPoint32W(dc, kAlphabet, 52, &extent) && extent.cx > 0) {
        // Half the width of 26 letter pairs, rounded, is the average letter width: an extent of
        // 364 gives (14 + 1) / 2 = 7, and 390 gives (15 + 1) / 2 = 8.
        base_x = (extent.cx / 26 + 1) / 2;
        base_y = metrics.tmHeight;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

// Looks at the control's own style bits and not at its parents, so it also works while the dialog
// is still hidden.
bool is_navigable(HWND control)
{
    DWORD style = style_of(control);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

void focus_dialog_control(HWND control)
{
    // Edit controls have their whole text selected when reached, so typing replaces it; 0 and -1
    // mean everything.
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(control, EM_SETSEL, 0, -1);
    SetFocus(control);
}

// Creates a dialog from a parsed template; NULL with a last error. For a
// modal dialog the window stays hidden: the modal loop shows it.
HWND create_dialog(HINSTANCE instance, const DialogTemplate& dialog_template, HWND parent, DLGPROC procedure,
                   LPARAM init_param, bool modal)
{
    DWORD style = dialog_template.style;
    DWORD ex_style = dialog_template.ex_style;
    if (style & DS_MODALFRAME)
        ex_style |= WS_EX_DLGMODALFRAME;
    if (style & DS_CONTEXTHELP)
        ex_style |= WS_EX_CONTEXTHELP;
    if (style & DS_CONTROL) {
        // A dialog inside a dialog: a child whose controls join the parent's navigation.
        style = (style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU)) | WS_CHILD;
        ex_style |= WS_EX_CONTROLPARENT;
    }
    // Checked after DS_CONTROL has been handled, since that adds WS_CHILD.
    if ((style & WS_CHILD) && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // A popup dialog is owned by the top-level window of the parent given.
    HWND owner = parent;
    if (parent && !(style & WS_CHILD))
        owner = GetAncestor(parent, GA_ROOT);

    // Holds font and base units that are needed for the dialog's size before there is a window to
    // keep a state.
    auto state = std::make_unique<DialogState>();
    HFONT font = nullptr;
    if (dialog_template.font) {
        font = create_template_font(*dialog_template.font);
        state->font = font;
        // Only a font really made here is owned, and that flag is what has it deleted with the
        // window.
        state->owns_font = font != nullptr;
    }
    font_base_units(font, state->base_x, state->base_y);

    RECT rect = dialog_window_rect(dialog_template, *state, style, ex_style, owner);
    LPCWSTR class_name = dialog_template.window_class.empty() ? kDialogClass : dialog_template.window_class.as_param();
    // Made without WS_VISIBLE, so the controls and WM_INITDIALOG are done before anything shows.
    HWND dialog = CreateWindowExW(ex_style, class_name, dialog_template.title.c_str(), style & ~WS_VISIBLE,
                                  rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, owner,
                                  nullptr, instance, nullptr);
    if (!dialog) {
        // No window has taken over the font yet, so it is deleted here; later failures leave that
        // to WM_NCDESTROY.
        if (font)
            DeleteObject(font);
        return nullptr;
    }
    // The state made by DefDlgProcW during creation gets the template's values.
    DialogState* live = dialog_state(dialog, true);
    live->font = state->font;
    live->owns_font = state->owns_font;
    live->base_x = state->base_x;
    live->base_y = state->base_y;
    // Set after the window exists, so the procedure doesn't see the creation messages. WM_SETFONT,
    // when there is a font, and the messages caused by the controls can reach it before
    // WM_INITDIALOG.
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
    if (font)
        SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (!create_items(dialog, instance, dialog_template, *live)) {
        // Destroying the dialog can change the last error, so the reason for the failure is kept
        // and put back, with a substitute if there was none.
        DWORD error = GetLastError();
        DestroyWindow(dialog);
        SetLastError(error ? error : ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // The search can return a control that is no tab stop, and such a one doesn't count as the
    // first focus.
    if (first && !(style_of(first) & WS_TABSTOP))
        first = nullptr;
    // TRUE asks for the default focus; FALSE means the procedure chose its own. The window is
    // checked again because the procedure may have destroyed it.
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init_param) && IsWindow(dialog)) {
        HWND target = first;
        if (target)
            focus_dialog_control(target);
    }
    // EndDialog or DestroyWindow inside WM_INITDIALOG.
    if (!IsWindow(dialog))
        return nullptr;
    // Remembered so that restore_focus can return to this control when the dialog is given the
    // focus later.
    if (HWND focus = GetFocus(); focus && IsChild(dialog, focus))
        live->saved_focus = focus;
    // EndDialog called during WM_INITDIALOG keeps the dialog hidden.
    if (!modal && (dialog_template.style & WS_VISIBLE) && !live->ended)
        ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

// The modal loop: runs until EndDialog, handling messages sent and posted
// from any thread; the owner is disabled meanwhile.
INT_PTR run_modal(HWND dialog, HWND owner)
{
    DialogState* state = dialog_state(dialog, true);
    // Remembers whether this call did the disabling. An owner already disabled, say by an outer
    // modal dialog, stays so afterwards.
    const bool disabled_owner = owner && IsWindowEnabled(owner);
    if (disabled_owner)
        EnableWindow(owner, FALSE);
    if (!state->ended)
        ShowWindow(dialog, SW_SHOWNORMAL);
    const bool idle_messages = owner && !(style_of(dialog) & DS_NOIDLEMSG);
    MSG msg{};
    while (!state->ended && IsWindow(dialog)) {
        // Peeking first tells when the queue has run empty, the moment the owner is due its
        // WM_ENTERIDLE.
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (idle_messages)
                SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dialog));
            // The owner's idle handler may have ended the dialog, and GetMessageW would then wait
            // for a message that may not come.
            if (state->ended || !IsWindow(dialog))
                break;
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == -1)
                break;
            if (got == 0) {
                // The quit message is posted again so that the loop outside this one also sees it
                // and ends.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
        } else if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Takes keyboard navigation and the dialog's own messages; the rest, for other windows of
        // the thread, is dispatched as usual.
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    INT_PTR result = state->result;
    // Comes before the dialog is destroyed: a disabled window can't be activated, so activation
    // would pass to some other window.
    if (disabled_owner)
        EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) {
        if (owner && GetActiveWindow() == dialog)
            SetActiveWindow(owner);
        // Destroying the window makes DefDlgProcW delete the state, so nothing may read it after
        // this.
        DestroyWindow(dialog);
    }
    return result;
}

// A template of a module's RT_DIALOG resource, parsed; nullopt with a last error.
std::optional<DialogTemplate> load_template(HINSTANCE instance, LPCWSTR name)
{
    auto bytes = loader::find_resource_data(reinterpret_cast<HMODULE>(instance), RT_DIALOG, name, 0);
    // No data means the resource wasn't found, and the parser is not called.
    if (!bytes.data())
        return std::nullopt;
    return parse_dialog_template(bytes.data(), bytes.size());
}

// Templates in callers' memory carry no size: the parser stops at the end
// of the address space at the latest.
std::optional<DialogTemplate> parse_indirect(LPCDLGTEMPLATEW dialog_template)
{
    if (!dialog_template) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    size_t limit = SIZE_MAX - reinterpret_cast<uintptr_t>(dialog_template);
    return parse_dialog_template(dialog_template, limit);
}

bool valid_parent(HWND parent)
{
    // Null is accepted and means no parent; a handle that is no window is refused.
    if (parent && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// The whole top-level window has to be disabled, not just the child that was passed in.
HWND modal_owner(HWND parent) { return parent ? GetAncestor(parent, GA_ROOT) : nullptr; }

}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" {

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    if (!valid_parent(hWndParent))
        return nullptr;
    auto dialog_template = parse_indirect(lpTemplate);
    if (!dialog_template)
        return nullptr;
    // False makes it modeless: the caller runs the message loop and destroys the window itself.
    return create_dialog(hInstance, *dialog_template, hWndParent, lpDialogFunc, dwInitParam, false);
}

HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam)
{
    if (!valid_parent(hWndParent))
        return nullptr;
    auto dialog_template = load_template(hInstance, lpTemplateName);
    if (!dialog_template)
        return nullptr;
    return create_dialog(hInstance, *dialog_template, hWndParent, lpDialogFunc, dwInitParam, false);
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    if (!valid_parent(hWndParent))
        return -1;
    auto dialog_template = parse_indirect(hDialogTemplate);
    if (!dialog_template)
        return -1;
    HWND owner = modal_owner(hWndParent);
    HWND dialog = create_dialog(hInstance, *dialog_template, owner, lpDialogFunc, dwInitParam, true);
    // -1 also covers a dialog destroyed during WM_INITDIALOG, for which create_dialog returns
    // null.
    return dialog ? run_modal(dialog, owner) : -1;
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam)
{
    if (!valid_parent(hWndParent))
        return -1;
    auto dialog_template = load_template(hInstance, lpTemplateName);
    if (!dialog_template)
        return -1;
    HWND owner = modal_owner(hWndParent);
    HWND dialog = create_dialog(hInstance, *dialog_template, owner, lpDialogFunc, dwInitParam, true);
    return dialog ? run_modal(dialog, owner) : -1;
}

// Records the result and the ended flag without destroying anything; run_modal does that once it
// sees the flag. A modeless dialog is therefore just hidden and still needs DestroyWindow.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult)
{
    DialogState* state = dialog_state(hDlg);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->result = nResult;
    state->ended = true;
    // Hidden at once; the modal loop, perhaps waiting in another thread's
    // call, wakes on the posted null message and destroys it.
    if (GetWindowThreadProcessId(hDlg, nullptr) == GetCurrentThreadId())
        ShowWindow(hDlg, SW_HIDE);
    PostMessageW(hDlg, WM_NULL, 0, 0);
    return TRUE;
}

LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Msg == WM_NCDESTROY) {
        // The procedure hears it too (procedures free their data there).
        if (auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC)))
            procedure(hDlg, Msg, wParam, lParam);
        // Looked up without creating, since a state made now would have no later message to free
        // it. It comes after the procedure's call, so the procedure can still use the dialog's
        // font and units.
        DialogState* state = dialog_state(hDlg);
        if (state) {
            if (state->owns_font && state->font)
                DeleteObject(state->font);
            RemovePropW(hDlg, kStateProperty);
            // The slot is cleared only if it holds this state; where the state was a property,
            // removing that is enough.
            if (GetWindowLongPtrW(hDlg, kStateOffset) == reinterpret_cast<LONG_PTR>(state))
                SetWindowLongPtrW(hDlg, kStateOffset, 0);
            delete state;
        }
        return DefWindowProcW(hDlg, Msg, wParam, lParam);
    }
    auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC));
    if (procedure) {
        // Cleared so that a message handled without setting a result answers 0 and not the result
        // of an earlier one.
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
        INT_PTR handled = procedure(hDlg, Msg, wParam, lParam);
        if (handled) {
            if (returns_directly(Msg))
                return handled;
            // The procedure may have destroyed the dialog, and its result slot went with it.
            if (!IsWindow(hDlg))
                return 0;
            return GetWindowLongPtrW(hDlg, DWLP_MSGRESULT);
        }
        if (!IsWindow(hDlg))
            return 0;
    }
    // Creates the state on first need, so it already exists when create_dialog fills in the
    // template's values. It is fetched after the procedure has run, as that may have destroyed the
    // window.
    DialogState* state = dialog_state(hDlg, true);
    switch (Msg) {
    case WM_INITDIALOG:
        // Reached when the procedure returned FALSE or there is none, so create_dialog leaves the
        // focus alone.
        return FALSE;
    case WM_CLOSE:
        close_as_cancel(hDlg);
        return 0;
    case DM_GETDEFID:
        return get_default_id(hDlg, state);
    case DM_SETDEFID:
        set_default_id(hDlg, state, static_cast<WORD>(wParam));
        return TRUE;
    case DM_REPOSITION:
        return 0;
    case WM_SETFONT:
        if (state)
            state->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state ? state->font : nullptr);
    case WM_SETFOCUS:
        restore_focus(hDlg, state);
        return 0;
    case WM_ACTIVATE:
        // Saves the focused control while it still has the focus; WM_SETFOCUS gives it back
        // through restore_focus.
        if (LOWORD(wParam) == WA_INACTIVE && state) {
            HWND focus = GetFocus();
            if (focus && IsChild(hDlg, focus))
                state->saved_focus = focus;
        }
        return 0;
    case WM_NEXTDLGCTL: {
        HWND target = nullptr;
        // A nonzero low word of lParam makes wParam the control's handle. Otherwise wParam is a
        // direction: nonzero goes to the previous tab stop, zero to the next.
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(hDlg, GetFocus(), wParam != 0);
        if (target)
            focus_dialog_control(target);
        return 0;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return DefWindowProcW(hDlg, Msg, wParam, lParam);
    default:
        return DefWindowProcW(hDlg, Msg, wParam, lParam);
    }
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect)
{
    DialogState* state = dialog_state(hDlg);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Scales as for the template, with the units of this dialog's own font. With base 8 by 16,
    // left 4, top 8, right 54 and bottom 22 become 8, 16, 108 and 44.
    lpRect->left = MulDiv(lpRect->left, state->base_x, 4);
    lpRect->right = MulDiv(lpRect->right, state->base_x, 4);
    lpRect->top = MulDiv(lpRect->top, state->base_y, 8);
    lpRect->bottom = MulDiv(lpRect->bottom, state->base_y, 8);
    return TRUE;
}

// The system font's units of the classic 96-dpi screen.
LONG WINAPI GetDialogBaseUnits(void) { return MAKELONG(8, 16); }

}  // extern "C"
