// The combo box: a list with a selection field, an edit field for
// CBS_SIMPLE and CBS_DROPDOWN, and a drop-down state. CBN_SELCHANGE goes
// out for a person's choices only, never for CB_SETCURSEL.
#include "user/controls/control_paint.h"
#include "user/controls/control_support.h"
#include "user/controls/item_list.h"

#include <algorithm>

namespace vnx2::user::controls {
namespace {

// Runs the combo box window. combo_box_proc finds the window's state, and handle_message deals
// with window messages and passes the CB_ range on to combo_message. Keys and typed letters end in
// choose, which sets the current index, refreshes the field through show_selection and then tells
// the parent. Program messages that change the selection write the index directly and call
// show_selection, so no CBN_SELCHANGE follows. Opening and closing both meet in set_dropped, which
// close_list calls after it has reported acceptance or cancellation. Painting reads the same state
// and changes nothing in it.
constexpr WORD kEditId = 1001;
constexpr int kVK_F4 = 0x73;

// One per window: control_proc makes it on WM_NCCREATE and deletes it on WM_NCDESTROY.
struct ComboBoxState {
    ItemList items;
    // An index into items, or CB_ERR for no selection. Inserting or deleting an item before it
    // must shift it too.
    int current = CB_ERR;
    int before_drop = CB_ERR;  // restored when the dropped list is cancelled
    bool dropped = false;
    bool extended_ui = false;
    // Null for a drop-down list, and for a moment inside show_selection. Most handlers test this
    // pointer, not the style, to choose between the edit and the self-drawn field.
    HWND edit = nullptr;
    HFONT font = nullptr;
    // Height of a list row; paint also derives the field's height from it.
    int item_height = 16;
    // 0 means no width was requested, and CB_GETDROPPEDWIDTH then gives the window's own width.
    int dropped_width = 0;
    std::u16string text;  // the selection field of a drop-down list
};

// The kinds are the numbers 1 to 3 in the two low bits, not flags: CBS_DROPDOWNLIST (3) contains
// the bits of both others, so compare with ==.
UINT kind_of(HWND hwnd) { return style_of(hwnd) & 0x3; }
bool has_edit(HWND hwnd) { return kind_of(hwnd) == CBS_SIMPLE || kind_of(hwnd) == CBS_DROPDOWN; }
// Owner-drawn items without CBS_HASSTRINGS carry just a data value, so adding, finding and sorting
// must not treat lParam as text for them.
bool has_strings(HWND hwnd)
{
    DWORD style = style_of(hwnd);
    return !(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (style & CBS_HASSTRINGS);
}

// The selection field shows the current item's text.
void show_selection(HWND hwnd, ComboBoxState& s)
{
    // CB_ERR casts to the largest WPARAM, which is no valid index, so having no selection empties
    // the field.
    std::u16string text = s.items.valid(static_cast<WPARAM>(s.current)) ? s.items.at(s.current).text : std::u16string();
    if (s.edit) {
        // The edit's own change notifications must not read as typing.
        HWND edit = s.edit;
        // The edit sends its notifications while the text is being set. The WM_COMMAND case
        // compares the sender with s.edit, so a null here makes it drop them.
        s.edit = nullptr;
        SetWindowTextW(edit, text.c_str());
        // Selects the whole text, so the next character typed replaces it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        s.edit = edit;
    } else {
        s.text = text;
        // Goes straight to DefWindowProcW because SetWindowTextW would come back through this
        // control's WM_SETTEXT case, which calls show_selection again.
        DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The one place that changes s.dropped. A request for the state it already has sends nothing, so
// the parent gets no repeated notifications.
void set_dropped(HWND hwnd, ComboBoxState& s, bool dropped)
{
    if (kind_of(hwnd) == CBS_SIMPLE || s.dropped == dropped)
        return;
    if (dropped) {
        // Sent before before_drop is taken: if the parent fills the list or sets a selection now,
        // ESC will return to that selection.
        notify_parent(hwnd, CBN_DROPDOWN);
        s.before_drop = s.current;
        s.dropped = true;
    } else {
        // Cleared before the notification, so a parent that asks CB_GETDROPPEDSTATE during
        // CBN_CLOSEUP sees a closed list.
        s.dropped = false;
        notify_parent(hwnd, CBN_CLOSEUP);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// A person chose an item: the field shows it and the parent hears CBN_SELCHANGE.
void choose(HWND hwnd, ComboBoxState& s, int index)
{
    // Choosing the current item again is no change and sends nothing.
    if (!s.items.valid(static_cast<WPARAM>(index)) || index == s.current)
        return;
    // Index and field are updated first, so CB_GETCURSEL already gives the new item while the
    // parent handles CBN_SELCHANGE.
    s.current = index;
    show_selection(hwnd, s);
    notify_parent(hwnd, CBN_SELCHANGE);
}

// Closing the list: ENTER (or a choice) keeps the selection, ESC restores it.
void close_list(HWND hwnd, ComboBoxState& s, bool accept)
{
    // Makes ENTER, ESC and focus loss silent when the list is closed, and for CBS_SIMPLE, where
    // dropped stays false.
    if (!s.dropped)
        return;
    if (accept) {
        notify_parent(hwnd, CBN_SELENDOK);
    } else {
        notify_parent(hwnd, CBN_SELENDCANCEL);
        // Opened at item 2 and moved to 5 by the arrows, the list goes back to 2 here. The index
        // is written directly, so the parent gets CBN_SELENDCANCEL but no further CBN_SELCHANGE.
        if (s.current != s.before_drop) {
            s.current = s.before_drop;
            show_selection(hwnd, s);
        }
    }
    set_dropped(hwnd, s, false);
}

// Turns a key into opening, closing or a new index for choose. The movement keys work on a closed
// list too, changing the selection without dropping it.
void key_down(HWND hwnd, ComboBoxState& s, WPARAM key)
{
    const int count = s.items.count();
    switch (key) {
    case kVK_F4:
        if (s.extended_ui)
            return;
        if (s.dropped)
            close_list(hwnd, s, true);
        else
            set_dropped(hwnd, s, true);
        return;
    case VK_RETURN:
        close_list(hwnd, s, true);
        return;
    case VK_ESCAPE:
        close_list(hwnd, s, false);
        return;
    case VK_DOWN:
        // With the extended interface the down arrow opens the list.
        if (s.extended_ui && !s.dropped && kind_of(hwnd) != CBS_SIMPLE) {
            set_dropped(hwnd, s, true);
            return;
        }
        // Otherwise the down arrow moves the selection like the keys below.
        [[fallthrough]];
    case VK_UP:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT: {
        // An empty list must stop here: the clamp below would get 0 and -1 as its bounds, which
        // std::clamp does not allow.
        if (count == 0)
            return;
        // The target may leave the range, and the clamp brings it back. With 10 items and item 4
        // current, PAGE UP gives -4 and so 0, PAGE DOWN gives 12 and so 9. With no selection, both
        // arrows go to item 0. At either end the result equals the current index, and choose
        // ignores it.
        int target = s.current;
        if (key == VK_UP) target = s.current == CB_ERR ? 0 : s.current - 1;
        if (key == VK_DOWN) target = s.current == CB_ERR ? 0 : s.current + 1;
        if (key == VK_PRIOR) target = s.current - 8;
        if (key == VK_NEXT) target = s.current + 8;
        if (key == VK_HOME) target = 0;
        if (key == VK_END) target = count - 1;
        choose(hwnd, s, std::clamp(target, 0, count - 1));
        return;
    }
    default:
        return;
    }
}

// A drop-down list selects by the first letter typed.
void char_typed(HWND hwnd, ComboBoxState& s, char16_t c)
{
    // The edit handles typing itself, so characters that reach the combo box window are handed on.
    if (s.edit) {
        SendMessageW(s.edit, WM_CHAR, c, 0);
        return;
    }
    // Skips control characters, such as the 0x0D of ENTER and the 0x1B of ESC, which key_down has
    // dealt with as keys.
    if (c < 0x20 || !has_strings(hwnd))
        return;
    // The same search as CB_FINDSTRING, with the current item as its starting point.
    int found = s.items.find(s.current, std::u16string(1, c), false);
    if (found != CB_ERR)
        choose(hwnd, s, found);
}

// Gives the result of WM_CREATE: 0 goes on, and -1 makes the creation of the combo box fail when
// its edit could not be made.
LRESULT create(HWND hwnd, ComboBoxState& s, const CREATESTRUCTW* create)
{
    if (!has_edit(hwnd))
        return 0;
    DWORD style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
    if (create->style & CBS_UPPERCASE)
        style |= ES_UPPERCASE;
    if (create->style & CBS_LOWERCASE)
        style |= ES_LOWERCASE;
    // The window's name becomes the edit's first text. s.edit is still null during this call, so
    // notifications the edit sends while being created are not passed on.
    s.edit = CreateWindowExW(0, WC_EDITW, create->lpszName, style, 0, 0, create->cx, std::min(create->cy, 20), hwnd,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)), create->hInstance, nullptr);
    return s.edit ? 0 : -1;
}

// The edit part's notifications become the combo box's own.
void edit_notification(HWND hwnd, ComboBoxState& s, WORD code)
{
    if (!s.edit)
        return;
    switch (code) {
    case EN_CHANGE:
        notify_parent(hwnd, CBN_EDITCHANGE);
        break;
    case EN_UPDATE:
        notify_parent(hwnd, CBN_EDITUPDATE);
        break;
    // With an edit, the focus notifications come from here; handle_message sends its own just for
    // a combo box without one, so the parent hears of each change once.
    case EN_SETFOCUS:
        notify_parent(hwnd, CBN_SETFOCUS);
        break;
    case EN_KILLFOCUS:
        notify_parent(hwnd, CBN_KILLFOCUS);
        break;
    default:
        break;
    }
}

LRESULT combo_message(HWND hwnd, ComboBoxState& s, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        std::u16string text;
        ULONG_PTR data = 0;
        // Depending on has_strings, lParam is a string or the item's data value.
        item_from_param(has_strings(hwnd), lparam, text, data);
        // CBS_SORT applies to CB_ADDSTRING on items with text; CB_INSERTSTRING keeps the position
        // the caller gave.
        int index = message == CB_ADDSTRING
                        ? s.items.add(std::move(text), data, (style_of(hwnd) & CBS_SORT) && has_strings(hwnd))
                        : s.items.insert(static_cast<int>(wparam), std::move(text), data);
        // Keeps the same item selected. With item 3 current, an insertion at 1 or at 3 makes it 4,
        // and one at 5 leaves it.
        if (index >= 0 && s.current != CB_ERR && s.current >= index)
            ++s.current;
        return index;
    }
    case CB_DELETESTRING: {
        int index = static_cast<int>(wparam);
        // The parent is told while the item still exists, because its data is read from the list.
        if (s.items.valid(wparam))
            notify_deleted(hwnd, ODT_COMBOBOX, index, s.items.at(wparam).data);
        int left = s.items.remove(index);
        if (left != CB_ERR) {
            // Deleting the current item clears the selection and the field. Deleting an earlier
            // one moves the index down: with item 5 current, removing item 2 gives 4.
            if (s.current == index) {
                s.current = CB_ERR;
                show_selection(hwnd, s);
            } else if (s.current > index) {
                --s.current;
            }
        }
        return left;
    }
    case CB_RESETCONTENT:
        // Must come before clear(), which drops the data the notifications carry.
        notify_all_deleted(hwnd, ODT_COMBOBOX, s.items);
        s.items.clear();
        s.current = CB_ERR;
        show_selection(hwnd, s);
        return CB_OKAY;
    case CB_GETCOUNT:
        return s.items.count();
    case CB_GETLBTEXT:
        return s.items.copy_text(wparam, has_strings(hwnd), lparam);
    case CB_GETLBTEXTLEN:
        return s.items.text_length(wparam, has_strings(hwnd));
    case CB_SETCURSEL:
        // -1 asks for no selection, and an index out of range has the same effect; both return
        // CB_ERR. The cast to int also recognises a -1 that arrives as 0xFFFFFFFF in a 64-bit
        // wParam.
        if (static_cast<int>(wparam) == -1 || !s.items.valid(wparam)) {
            s.current = CB_ERR;
            show_selection(hwnd, s);
            return CB_ERR;
        }
        s.current = static_cast<int>(wparam);
        show_selection(hwnd, s);
        return s.current;
    case CB_GETCURSEL:
        return s.current;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        // Without strings lParam is a data value to compare, and reading it as a text pointer
        // would be wrong. The start index in wParam plays no part then.
        if (!has_strings(hwnd))
            return s.items.find_data(static_cast<ULONG_PTR>(lparam));
        return s.items.find(static_cast<int>(wparam), text_param(lparam), message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
        int found = s.items.find(static_cast<int>(wparam), text_param(lparam), false);
        // A miss leaves the selection alone, unlike a bad index in CB_SETCURSEL.
        if (found == CB_ERR)
            return CB_ERR;
        s.current = found;
        show_selection(hwnd, s);
        return found;
    }
    case CB_SETITEMDATA:
        if (!s.items.valid(wparam))
            return CB_ERR;
        s.items.at(wparam).data = static_cast<ULONG_PTR>(lparam);
        return TRUE;
    case CB_GETITEMDATA:
        if (!s.items.valid(wparam))
            return CB_ERR;
        // Item data of -1 cannot be told from CB_ERR by the result.
        return static_cast<LRESULT>(s.items.at(wparam).data);
    case CB_LIMITTEXT:
        if (s.edit)
            SendMessageW(s.edit, EM_LIMITTEXT, wparam, 0);
        return TRUE;
    case CB_GETEDITSEL:
        return s.edit ? SendMessageW(s.edit, EM_GETSEL, wparam, lparam) : CB_ERR;
    case CB_SETEDITSEL:
        if (!s.edit)
            return CB_ERR;
        // The short casts keep the sign: 0xFFFF in the high word becomes -1, the end of the text
        // for EM_SETSEL, and not position 65535.
        SendMessageW(s.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lparam))),
                     static_cast<short>(HIWORD(lparam)));
        return TRUE;
    case CB_SHOWDROPDOWN:
        // A program's close is no choice: only CBN_CLOSEUP.
        set_dropped(hwnd, s, wparam != 0);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        // The list of CBS_SIMPLE is permanently shown, though its dropped flag stays false.
        return kind_of(hwnd) == CBS_SIMPLE ? TRUE : s.dropped;
    case CB_SETEXTENDEDUI:
        if (kind_of(hwnd) == CBS_SIMPLE)
            return CB_ERR;
        s.extended_ui = wparam != 0;
        return CB_OKAY;
    case CB_GETEXTENDEDUI:
        return s.extended_ui;
    case CB_SETITEMHEIGHT:
        // Zero is refused because rows without height would all start at the same point, and paint
        // would never reach the list's bottom.
        if (LOWORD(lparam) == 0 || LOWORD(lparam) > 255)
            return CB_ERR;
        s.item_height = LOWORD(lparam);
        return 0;
    case CB_GETITEMHEIGHT:
        return s.item_height;
    case CB_GETDROPPEDCONTROLRECT: {
        auto* rect = reinterpret_cast<RECT*>(lparam);
        if (!rect)
            return CB_ERR;
        GetWindowRect(hwnd, rect);
        // Adds between one and eight rows to the window rectangle. At 16 pixels a row, an empty
        // list adds 16, three items add 48 and twenty add 128.
        rect->bottom += s.item_height * std::min(8, std::max(1, s.items.count()));
        return TRUE;
    }
    case CB_SETDROPPEDWIDTH:
        s.dropped_width = static_cast<int>(wparam);
        return s.dropped_width;
    case CB_GETDROPPEDWIDTH: {
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        // The requested width counts only when it exceeds the window's. LRESULT is named because
        // the two arguments differ in type.
        return std::max<LRESULT>(s.dropped_width, rect.right - rect.left);
    }
    // paint starts at item 0, so that is the top index.
    case CB_GETTOPINDEX:
        return 0;
    case CB_SETTOPINDEX:
        return s.items.valid(wparam) ? 0 : CB_ERR;
    case CB_INITSTORAGE:
        return s.items.count() + static_cast<int>(wparam);
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// A down-pointing triangle in the middle of a button face.
void draw_arrow(HDC dc, const RECT& face)
{
    const int cx = (face.left + face.right) / 2, cy = (face.top + face.bottom) / 2;
    for (int row = 0; row < 4; ++row) {
        // Each row is two pixels narrower than the one above: 7, 5, 3 and 1 wide. Around the
        // centre (20, 10), row 0 covers x 17 to 23 at y 8, and row 3 just x 20 at y 11.
        RECT line{cx - 3 + row, cy - 2 + row, cx + 4 - row, cy - 1 + row};
        FillRect(dc, &line, GetSysColorBrush(COLOR_BTNTEXT));
    }
}

// The selection field (sunken, with the drop button unless CBS_SIMPLE) and,
// while dropped or always for CBS_SIMPLE, the list under it.
void paint(HWND hwnd, const ComboBoxState& s, HDC dc, RECT client)
{
    const bool enabled = IsWindowEnabled(hwnd);
    const bool focused = GetFocus() == hwnd;
    // The 6 makes up for what the field loses: draw_edge takes 2 pixels at top and bottom and the
    // text inset 1 more at each. With rows of 16 the field is 22 high and leaves 16 for text.
    const int field_height = std::min<int>(client.bottom - client.top, s.item_height + 6);
    FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
    RECT field{client.left, client.top, client.right, client.top + field_height};
    // draw_edge shrinks the field, so the fills and the button below stay inside the edge.
    draw_edge(dc, field, true);
    FillRect(dc, &field, control_brush(hwnd, dc, s.edit ? WM_CTLCOLOREDIT : WM_CTLCOLORLISTBOX));
    if (kind_of(hwnd) != CBS_SIMPLE) {
        RECT button{field.right - 16, field.top, field.right, field.bottom};
        draw_edge(dc, button, s.dropped);
        FillRect(dc, &button, GetSysColorBrush(COLOR_3DFACE));
        draw_arrow(dc, button);
        // Cut off after the button is drawn, so the text does not run under it.
        field.right -= 16;
    }
    if (!s.edit) {
        RECT text = field;
        InflateRect(&text, -1, -1);
        // While the list is open its current row carries the highlight, so the field goes without.
        if (focused && !s.dropped) {
            FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        text.left += 2;
        draw_text(dc, s.font, s.text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, enabled);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    }
    if (!(s.dropped || kind_of(hwnd) == CBS_SIMPLE))
        return;
    RECT list{client.left, client.top + field_height, client.right, client.bottom};
    frame(dc, list, COLOR_WINDOWFRAME);
    InflateRect(&list, -1, -1);
    FillRect(dc, &list, GetSysColorBrush(COLOR_WINDOW));
    for (int index = 0; index < s.items.count(); ++index) {
        RECT row{list.left, list.top + index * s.item_height, list.right, list.top + (index + 1) * s.item_height};
        // Stops at the first row that starts below the list. With 50 pixels inside and rows of 16,
        // rows 0 to 3 are drawn and row 4, at 64, ends the loop.
        if (row.top >= list.bottom)
            break;
        const bool selected = index == s.current;
        if (selected)
            FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
        // Set for each row because the row before may have left the highlight colour in the DC.
        // For a disabled control, draw_text uses grey instead.
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        row.left += 2;
        draw_text(dc, s.font, s.items.at(index).text, row, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, enabled);
    }
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
}

LRESULT handle_message(HWND hwnd, ComboBoxState& s, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        // The parent is offered the default height and may answer with another.
        if (style_of(hwnd) & CBS_OWNERDRAWFIXED)
            s.item_height = measure_items(hwnd, ODT_COMBOBOX, s.item_height);
        return create(hwnd, s, reinterpret_cast<CREATESTRUCTW*>(lparam));
    case WM_DESTROY:
        // The items live until WM_NCDESTROY deletes the state, so their data can still be reported
        // here.
        notify_all_deleted(hwnd, ODT_COMBOBOX, s.items);
        return 0;
    case WM_GETDLGCODE:
        // While the list is open, DLGC_WANTMESSAGE brings ENTER and ESC to key_down; otherwise a
        // dialog would use them for its default and cancel buttons.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (s.dropped ? DLGC_WANTMESSAGE : 0);
    case WM_COMMAND:
        // The second test matters for a drop-down list, where a command with a null lParam would
        // equal the null s.edit.
        if (reinterpret_cast<HWND>(lparam) == s.edit && s.edit)
            edit_notification(hwnd, s, HIWORD(wparam));
        return 0;
    case WM_SETTEXT:
        if (s.edit)
            return SendMessageW(s.edit, WM_SETTEXT, wparam, lparam);
        {
            // A drop-down list shows only its items: the text selects one.
            int found = s.items.find(-1, text_param(lparam), true);
            // Text that matches no item is refused, and the selection and field stay as they were.
            if (found == CB_ERR)
                return CB_ERR;
            s.current = found;
            show_selection(hwnd, s);
            return TRUE;
        }
    case WM_GETTEXT:
        if (s.edit)
            return SendMessageW(s.edit, WM_GETTEXT, wparam, lparam);
        return copy_text(s.text, wparam, lparam);
    case WM_GETTEXTLENGTH:
        if (s.edit)
            return SendMessageW(s.edit, WM_GETTEXTLENGTH, 0, 0);
        return static_cast<LRESULT>(s.text.size());
    case WM_LBUTTONDOWN:
        // If the edit has the focus already, it keeps it.
        if (GetFocus() != hwnd && GetFocus() != s.edit)
            SetFocus(hwnd);
        if (s.dropped)
            close_list(hwnd, s, true);
        else
            set_dropped(hwnd, s, true);
        return 0;
    case WM_KEYDOWN:
        key_down(hwnd, s, wparam);
        return 0;
    case WM_CHAR:
        char_typed(hwnd, s, static_cast<char16_t>(wparam));
        return 0;
    case WM_SETFOCUS:
        if (s.edit) {
            // This sends WM_KILLFOCUS to the combo box itself, whose case ignores it while there
            // is an edit.
            SetFocus(s.edit);
            SendMessageW(s.edit, EM_SETSEL, 0, -1);
        } else {
            notify_parent(hwnd, CBN_SETFOCUS);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        if (!s.edit) {
            // Losing the focus accepts the selection. The parent hears CBN_SELENDOK, CBN_CLOSEUP
            // and then CBN_KILLFOCUS.
            close_list(hwnd, s, true);
            notify_parent(hwnd, CBN_KILLFOCUS);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return paint_message(hwnd, s, message, wparam, paint);
    case WM_ERASEBKGND:
        // paint fills the whole client area, so erasing first would add nothing but flicker.
        return TRUE;
    case WM_SETFONT:
        // The handle is kept for drawing and not deleted here; the font stays with whoever set it.
        s.font = reinterpret_cast<HFONT>(wparam);
        if (s.edit)
            SendMessageW(s.edit, WM_SETFONT, wparam, lparam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s.font);
    default:
        // A CB_ message numbered outside this range would not reach combo_message, so adding one
        // means widening the test.
        if (message >= CB_GETEDITSEL && message <= CB_INITSTORAGE)
            return combo_message(hwnd, s, message, wparam, lparam);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

// The procedure that register_standard_controls binds to WC_COMBOBOXW.
LRESULT CALLBACK combo_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return control_proc<ComboBoxState, handle_message>(hwnd, message, wparam, lparam);
}

}  // namespace vnx2::user::controls
