// The button control: push buttons, check boxes, radio buttons, group
// boxes and owner-drawn buttons, clicked by the mouse, the space bar or BM_CLICK.
#include "user/controls/control_paint.h"
#include "user/controls/control_support.h"

namespace vnx2::user::controls {
namespace {

// State the window style does not hold. The font and image handles are borrowed: nothing here
// deletes them, so they must outlive their use by the button.
struct ButtonState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;   // held down by the mouse or the space bar
    bool focused = false;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    HICON icon = nullptr;
};

// Read from the style on each call instead of being stored, since BM_SETSTYLE can turn one type
// into another during the button's life.
UINT type_of(HWND hwnd) { return style_of(hwnd) & BS_TYPEMASK; }

bool is_checkable(UINT type)
{
    switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
        return true;
    default:
        return false;
    }
}

bool is_radio(UINT type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// Tells the dialog manager how to treat the button. The two push button codes let it move the
// default button as the focus moves; a group box answers as static, so it is not taken for a
// button.
LRESULT dialog_code(HWND hwnd)
{
    switch (type_of(hwnd)) {
    case BS_DEFPUSHBUTTON:
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON:
    case BS_PUSHBOX:
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
        return DLGC_STATIC;
    default:
        return DLGC_BUTTON;
    }
}

void set_check(HWND hwnd, ButtonState& state, WPARAM value)
{
    UINT type = type_of(hwnd);
    if (!is_checkable(type))
        return;
    // Three-state types cap the value at 2, so 5 becomes BST_INDETERMINATE; for the others any
    // nonzero value means checked.
    UINT check = (type == BS_3STATE || type == BS_AUTO3STATE) ? static_cast<UINT>(std::min<WPARAM>(value, 2))
                                                              : (value ? BST_CHECKED : BST_UNCHECKED);
    // A checked radio button is the tab stop of its group.
    if (is_radio(type)) {
        // Done even when the check itself does not change, so the tab stop is brought into line by
        // every BM_SETCHECK. The style is written only if it differs.
        DWORD style = style_of(hwnd);
        DWORD wanted = check ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
        if (wanted != style)
            SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(wanted));
    }
    if (state.check != check) {
        state.check = check;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// An automatic radio button unchecks the other automatic ones of its group:
// the siblings from the one with WS_GROUP before it to the next WS_GROUP.
void uncheck_group(HWND hwnd)
{
    HWND first = hwnd;
    // Walks back to the start of the group, or to the first sibling if none has WS_GROUP. A button
    // that has the style itself is its own start.
    while (!(style_of(first) & WS_GROUP)) {
        HWND previous = GetWindow(first, GW_HWNDPREV);
        if (!previous)
            break;
        first = previous;
    }
    // With A (WS_GROUP), B, C and D (WS_GROUP), a click on C starts at A, unchecks A and B where
    // they are automatic radio buttons, skips C and stops at D.
    for (HWND sibling = first; sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        if (sibling != first && (style_of(sibling) & WS_GROUP))
            break;
        if (sibling != hwnd && type_of(sibling) == BS_AUTORADIOBUTTON)
            SendMessageW(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// A completed click: automatic buttons change state, then the parent hears BN_CLICKED.
void click(HWND hwnd, ButtonState& state)
{
    // Types that are not automatic keep their check mark here; the parent changes it with
    // BM_SETCHECK if it wants to.
    switch (type_of(hwnd)) {
    case BS_AUTOCHECKBOX:
        set_check(hwnd, state, state.check ? BST_UNCHECKED : BST_CHECKED);
        break;
    case BS_AUTO3STATE:
        // Cycles from unchecked (0) to checked (1) to indeterminate (2) and back to 0.
        set_check(hwnd, state, (state.check + 1) % 3);
        break;
    case BS_AUTORADIOBUTTON:
        set_check(hwnd, state, BST_CHECKED);
        uncheck_group(hwnd);
        break;
    default:
        break;
    }
    // Comes after the state change, so a parent asking BM_GETCHECK in its handler gets the new
    // value. Keep it last: the handler may well destroy the button.
    notify_parent(hwnd, BN_CLICKED);
}

void set_pushed(HWND hwnd, ButtonState& state, bool pushed)
{
    // Stops repeats: while the space bar is held, auto-repeated WM_KEYDOWN messages cause neither
    // another repaint nor another BN_PUSHED.
    if (state.pushed == pushed)
        return;
    state.pushed = pushed;
    InvalidateRect(hwnd, nullptr, FALSE);
    if (style_of(hwnd) & BS_NOTIFY)
        notify_parent(hwnd, pushed ? BN_PUSHED : BN_UNPUSHED);
}

bool point_inside(HWND hwnd, LPARAM lparam)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    // The casts keep the sign. Under capture the mouse can be left of or above the button, where a
    // word of 0xFFFB means -5 and not 65531.
    POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    return PtInRect(&client, point);
}

// The owner draws BS_OWNERDRAW buttons.
void draw_owner(HWND hwnd, const ButtonState& state, HDC dc, const RECT& client)
{
    // The parent gets the whole client area and the full state each time, so it redraws everything
    // rather than just a changed focus or selection. Without a parent nothing is drawn.
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = (state.pushed ? ODS_SELECTED : 0) | (state.focused ? ODS_FOCUS : 0) |
                     (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    item.hwndItem = hwnd;
    item.hDC = dc;
    item.rcItem = client;
    if (HWND parent = GetParent(hwnd))
        SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

void paint(HWND hwnd, const ButtonState& state, HDC dc, RECT client)
{
    const UINT type = type_of(hwnd);
    const DWORD style = style_of(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    if (type == BS_OWNERDRAW) {
        draw_owner(hwnd, state, dc, client);
        return;
    }
    // Check boxes, radio buttons and group boxes ask for their background as static text does, so
    // that they blend with the dialog around them.
    HBRUSH brush =
        control_brush(hwnd, dc, type == BS_GROUPBOX || is_checkable(type) ? WM_CTLCOLORSTATIC : WM_CTLCOLORBTN);
    const std::u16string text = window_text(hwnd);
    if (type == BS_GROUPBOX) {
        FillRect(dc, &client, brush);
        RECT box = client;
        // The caption is 13 pixels high, so a top edge 6 pixels down runs through its middle. The
        // pixel taken off the right and bottom leaves room for the highlight, which is shifted by
        // one.
        box.top += 6;
        box.right -= 1;
        box.bottom -= 1;
        RECT light = box;
        OffsetRect(&light, 1, 1);
        // Highlight first, shadow over it: the order gives the etched look where the two lines
        // meet.
        frame(dc, light, COLOR_3DHILIGHT);
        frame(dc, box, COLOR_3DSHADOW);
        RECT caption{client.left + 8, client.top, client.right - 8, client.top + 13};
        HGDIOBJ old = state.font ? SelectObject(dc, state.font) : nullptr;
        RECT measured = caption;
        // DT_CALCRECT only measures, and the width depends on the font, hence the selection around
        // it. The result is the stretch of frame to wipe out behind the caption, plus 2 pixels of
        // gap.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
        if (old)
            SelectObject(dc, old);
        measured.right += 2;
        FillRect(dc, &measured, brush);
        draw_text(dc, state.font, text, caption, DT_LEFT | DT_SINGLELINE, enabled);
        return;
    }
    if (is_checkable(type)) {
        FillRect(dc, &client, brush);
        const int size = 13;
        const bool box_right = style & BS_LEFTTEXT;
        // Centres the box in the height: a client area 21 high puts it at 4, with 4 pixels left
        // below.
        const int top = client.top + (client.bottom - client.top - size) / 2;
        RECT box{box_right ? client.right - size : client.left, top, 0, top + size};
        box.right = box.left + size;
        const bool indeterminate = state.check == BST_INDETERMINATE;
        const COLORREF mark = GetSysColor(enabled && !indeterminate ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
        if (is_radio(type)) {
            // The first brush and pen are kept so the DC gets them back. The black brush selected
            // for the dot needs no saving, since old_brush replaces it as well.
            HGDIOBJ old_brush = SelectObject(dc, GetSysColorBrush(state.pushed ? COLOR_3DFACE : COLOR_WINDOW));
            HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
            Ellipse(dc, box.left, box.top, box.right, box.bottom);
            if (state.check) {
                SelectObject(dc, GetStockObject(BLACK_BRUSH));
                // An inset of 4 on each side of the 13-pixel circle leaves a dot 5 pixels across.
                Ellipse(dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
            }
            SelectObject(dc, old_brush);
            SelectObject(dc, old_pen);
        } else {
            RECT inside = box;
            draw_edge(dc, inside, true);
            FillRect(dc, &inside, GetSysColorBrush(state.pushed || indeterminate ? COLOR_3DFACE : COLOR_WINDOW));
            if (state.check)
                draw_check_mark(dc, inside, mark);
        }
        RECT label = client;
        if (box_right)
            label.right = box.left - 4;
        else
            label.left = box.right + 4;
        UINT format = DT_SINGLELINE | DT_VCENTER | (box_right ? DT_RIGHT : DT_LEFT);
        draw_text(dc, state.font, text, label, format, enabled);
        if (state.focused)
            DrawFocusRect(dc, &label);
        return;
    }
    // Push buttons: a raised face (sunken while pushed), the default one framed.
    FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
    RECT face = client;
    if (type == BS_DEFPUSHBUTTON) {
        frame(dc, face, COLOR_WINDOWFRAME);
        InflateRect(&face, -1, -1);
    }
    draw_edge(dc, face, state.pushed);
    // An image is used only if both the handle and the matching style are there; otherwise the
    // text is drawn. Icons are scaled to 16 by 16, bitmaps keep their own size.
    if (state.icon && (style & BS_ICON)) {
        DrawIconEx(dc, (face.left + face.right - 16) / 2, (face.top + face.bottom - 16) / 2, state.icon, 16, 16, 0,
                   nullptr, DI_NORMAL);
    } else if (state.bitmap && (style & BS_BITMAP)) {
        BITMAP info{};
        GetObjectW(state.bitmap, sizeof(info), &info);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, state.bitmap);
        BitBlt(dc, (face.left + face.right - info.bmWidth) / 2, (face.top + face.bottom - info.bmHeight) / 2,
               info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
        // The bitmap has to leave the memory DC before that is deleted. It belongs to the caller,
        // and a bitmap can be selected into just one DC at a time.
        SelectObject(source, old);
        DeleteDC(source);
    } else {
        RECT label = face;
        // Shifting the text by a pixel makes the face seem to move down with the press.
        if (state.pushed)
            OffsetRect(&label, 1, 1);
        draw_text(dc, state.font, text, label, DT_CENTER | DT_VCENTER | DT_SINGLELINE, enabled);
    }
    if (state.focused) {
        RECT focus = face;
        InflateRect(&focus, -1, -1);
        // DrawFocusRect inverts pixels, so a second call would erase the rectangle. That works
        // here because the face is filled anew on each paint.
        DrawFocusRect(dc, &focus);
    }
}

LRESULT handle_message(HWND hwnd, ButtonState& state, UINT message, WPARAM wparam, LPARAM lparam)
{
    const UINT type = type_of(hwnd);
    switch (message) {
    case WM_GETDLGCODE:
        return dialog_code(hwnd);
    case BM_GETCHECK:
        // A check value may be left over from before BM_SETSTYLE changed the type, so other types
        // report unchecked.
        return is_checkable(type) ? state.check : BST_UNCHECKED;
    case BM_SETCHECK:
        set_check(hwnd, state, wparam);
        return 0;
    case BM_GETSTATE:
        // The three parts use separate bits: a checked button with the focus gives 1 | 8, which is
        // 9.
        return (is_checkable(type) ? state.check : 0) | (state.pushed ? BST_PUSHED : 0) |
               (state.focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        set_pushed(hwnd, state, wparam != 0);
        return 0;
    case BM_SETSTYLE: {
        // The low word holds the BS_ styles and is replaced as a whole, BS_NOTIFY included; the
        // WS_ styles in the high word stay.
        DWORD style = (style_of(hwnd) & 0xFFFF0000u) | LOWORD(wparam);
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style));
        if (lparam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case BM_CLICK:
        // What a person's click sends; a disabled button ignores it.
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
        return 0;
    case BM_SETIMAGE: {
        // Bitmap and icon have separate slots, so setting one keeps the other. The replaced handle
        // is returned because freeing it is up to the caller.
        HANDLE previous = nullptr;
        if (wparam == IMAGE_BITMAP) {
            previous = state.bitmap;
            state.bitmap = reinterpret_cast<HBITMAP>(lparam);
        } else if (wparam == IMAGE_ICON) {
            previous = state.icon;
            state.icon = reinterpret_cast<HICON>(lparam);
        } else {
            return 0;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETIMAGE:
        if (wparam == IMAGE_BITMAP)
            return reinterpret_cast<LRESULT>(state.bitmap);
        if (wparam == IMAGE_ICON)
            return reinterpret_cast<LRESULT>(state.icon);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!IsWindowEnabled(hwnd) || type == BS_GROUPBOX)
            return 0;
        // A double click still counts as a press below, so two quick clicks on a check box toggle
        // it twice.
        if (message == WM_LBUTTONDBLCLK && (is_radio(type) || type == BS_OWNERDRAW || (style_of(hwnd) & BS_NOTIFY)))
            notify_parent(hwnd, BN_DOUBLECLICKED);
        // Capture makes sure the release arrives here even outside the button. Focus comes before
        // the press, so a BS_NOTIFY parent hears BN_SETFOCUS ahead of BN_PUSHED.
        SetCapture(hwnd);
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        set_pushed(hwnd, state, true);
        return 0;
    case WM_LBUTTONUP:
        // The press may have been dropped by WM_KILLFOCUS or never have started here; either way
        // there is no click.
        if (!state.pushed)
            return 0;
        set_pushed(hwnd, state, false);
        // The capture is given up before click runs, since a parent may open a dialog from
        // BN_CLICKED and that needs the mouse. A release outside the button cancels the click.
        if (GetCapture() == hwnd)
            ReleaseCapture();
        if (point_inside(hwnd, lparam))
            click(hwnd, state);
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_SPACE && IsWindowEnabled(hwnd) && type != BS_GROUPBOX)
            set_pushed(hwnd, state, true);
        return 0;
    case WM_KEYUP:
        // The click comes with the release of the key. Requiring pushed means that a space bar
        // pressed in another window and released here does nothing.
        if (wparam == VK_SPACE && state.pushed) {
            set_pushed(hwnd, state, false);
            click(hwnd, state);
        }
        return 0;
    case WM_CHAR:
        return 0;
    case WM_SETFOCUS:
        state.focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        if (style_of(hwnd) & BS_NOTIFY)
            notify_parent(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        state.focused = false;
        // Losing the focus cancels a press without a click, so the button cannot stay sunken.
        if (state.pushed) {
            set_pushed(hwnd, state, false);
            if (GetCapture() == hwnd)
                ReleaseCapture();
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        if (style_of(hwnd) & BS_NOTIFY)
            notify_parent(hwnd, BN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETTEXT: {
        // The default procedure stores the text, and paint reads it back from the window, so it
        // must run before the repaint is asked for.
        LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return result;
    }
    case WM_SETFONT:
    case WM_GETFONT:
        return font_message(hwnd, state.font, message, wparam, lparam);
    case WM_PAINT:
    case WM_PRINTCLIENT:
        // Both messages go through the same paint function, so a printed button matches the one on
        // screen.
        return paint_message(hwnd, state, message, wparam, paint);
    case WM_ERASEBKGND:
        return TRUE;
    case WM_NCHITTEST:
        // A group box lets clicks through to what lies under it.
        return type == BS_GROUPBOX ? -1 /* HTTRANSPARENT */ : DefWindowProcW(hwnd, message, wparam, lparam);
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

LRESULT CALLBACK button_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // control_proc supplies the ButtonState that handle_message takes by reference; the message
    // handling itself keeps no globals.
    return control_proc<ButtonState, handle_message>(hwnd, message, wparam, lparam);
}

}  // namespace vnx2::user::controls
