// The list box: single, multiple and extended selection, sorted or not,
// selected by messages or by a person's clicks and keys (LBN_ notifications).
#include "user/controls/control_paint.h"
#include "user/controls/control_support.h"
#include "user/controls/item_list.h"

#include <algorithm>

namespace vnx2::user::controls {
namespace {

// Runs a list box window: list_box_proc hands control_proc the state type and handle_message,
// which answers window messages itself and passes the LB_ range to handle_list_message. The
// selection lives in one of two places, chosen by the window style at each call: `current` for
// single selection, the flags inside the items for multiple and extended. Clicks and keys go
// through choose, which may send LBN_SELCHANGE; LB_ messages change the state directly and send no
// such notification. Changes to what is shown usually end in InvalidateRect, and paint later draws
// the rows from `top` down.
struct ListBoxState {
    ItemList items;
    int current = LB_ERR;  // the selection of a single-selection list box
    int caret = 0;         // the item with the focus rectangle
    // Moved by a choice in an extended-selection list and by LB_SETANCHORINDEX.
    int anchor = 0;
    // The item drawn in the first row; row positions are counted from it.
    int top = 0;
    // One height in pixels for all rows.
    int item_height = 16;
    HFONT font = nullptr;
};

// Extended selection counts as multiple, since both keep their selection in the items' flags.
bool is_multiple(HWND hwnd) { return style_of(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }
bool has_strings(HWND hwnd)
{
    DWORD style = style_of(hwnd);
    // A list that isn't owner-drawn has strings whatever LBS_HASSTRINGS says; an owner-drawn one
    // has them only with that style.
    return !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
}
bool notifies(HWND hwnd) { return style_of(hwnd) & LBS_NOTIFY; }

// Indices at or after an inserted item move down one.
void shift_after_insert(ListBoxState& s, int index)
{
    // Multiple selection needs nothing here, because its flags travel inside the items.
    if (s.current != LB_ERR && s.current >= index)
        ++s.current;
}

void shift_after_remove(ListBoxState& s, int index)
{
    if (s.current == index)
        s.current = LB_ERR;
    else if (s.current > index)
        --s.current;
    // Call this after the item is gone: count() must be the new count. Removing the last of five
    // items with the caret on it leaves count 4, so caret 4 is clamped to 3. The inner max keeps
    // the upper bound from falling to -1 on an emptied list, which std::clamp doesn't allow.
    s.caret = std::clamp(s.caret > index ? s.caret - 1 : s.caret, 0, std::max(0, s.items.count() - 1));
    s.top = std::clamp(s.top, 0, std::max(0, s.items.count() - 1));
}

int visible_rows(HWND hwnd, const ListBoxState& s)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    // Counts whole rows only: a client 100 high with rows of 16 gives 6. The result is at least 1,
    // so paging still moves in a very low window.
    return std::max(1, static_cast<int>((client.bottom - client.top) / std::max(1, s.item_height)));
}

void ensure_visible(HWND hwnd, ListBoxState& s, int index)
{
    int rows = visible_rows(hwnd, s);
    // Scrolls no further than needed: with top 0 and 6 rows, index 9 gives top 4, which puts item
    // 9 in the last whole row.
    if (index < s.top)
        s.top = index;
    else if (index >= s.top + rows)
        s.top = index - rows + 1;
}

bool is_selected(HWND hwnd, const ListBoxState& s, int index)
{
    return is_multiple(hwnd) ? s.items.at(index).selected : s.current == index;
}

void select_range(ListBoxState& s, int first, int last, bool select)
{
    if (first > last)
        std::swap(first, last);
    // The ends may come in either order and lie outside the list. On an empty list last becomes -1
    // and the loop doesn't run.
    first = std::max(first, 0);
    last = std::min(last, s.items.count() - 1);
    for (int i = first; i <= last; ++i)
        s.items.at(i).selected = select;
}

// A person chose `index`: the selection follows the style's rules, and
// LBN_SELCHANGE goes out when it changed (only for people's choices).
void choose(HWND hwnd, ListBoxState& s, int index, bool toggle)
{
    // This check also drops clicks above the first item or below the last, which arrive as indices
    // out of range.
    if (!s.items.valid(index) || (style_of(hwnd) & LBS_NOSEL))
        return;
    bool change = false;
    // With LBS_MULTIPLESEL a choice without toggle moves only the caret. This style is tested
    // first, so it wins if LBS_EXTENDEDSEL is set as well.
    if (style_of(hwnd) & LBS_MULTIPLESEL) {
        if (toggle) {
            s.items.at(index).selected = !s.items.at(index).selected;
            change = true;
        }
    } else if (style_of(hwnd) & LBS_EXTENDEDSEL) {
        for (int i = 0; i < s.items.count(); ++i) {
            bool wanted = i == index;
            // The old flag must be compared before it is overwritten; |= gathers a difference from
            // any item, so choosing the sole selected item again counts as no change.
            change |= s.items.at(i).selected != wanted;
            s.items.at(i).selected = wanted;
        }
        s.anchor = index;
    } else {
        change = s.current != index;
        s.current = index;
    }
    s.caret = index;
    ensure_visible(hwnd, s, index);
    InvalidateRect(hwnd, nullptr, TRUE);
    // The notification comes last, when selection, caret and top are already updated, because a
    // parent commonly asks for the selection in answer to it.
    if (change && notifies(hwnd))
        notify_parent(hwnd, LBN_SELCHANGE);
}

int item_at_point(const ListBoxState& s, LPARAM lparam)
{
    // The cast to short keeps the sign of a point above the client area. Such a point gives the
    // row before top, which plain division would miss, as -5 / 16 is 0.
    int y = static_cast<short>(HIWORD(lparam));
    return s.top + (y < 0 ? -1 : y / std::max(1, s.item_height));
}

void key_down(HWND hwnd, ListBoxState& s, WPARAM key)
{
    // The parent's answer decides: -2 means it has handled the key, zero or more is an index to
    // choose, and other negative values go on to the default handling. Having no parent counts as
    // -1.
    if (style_of(hwnd) & LBS_WANTKEYBOARDINPUT) {
        HWND parent = GetParent(hwnd);
        LRESULT answer = parent ? SendMessageW(parent, WM_VKEYTOITEM, MAKEWPARAM(key, s.caret),
                                               reinterpret_cast<LPARAM>(hwnd))
                                : -1;
        if (answer == -2)
            return;
        if (answer >= 0) {
            choose(hwnd, s, static_cast<int>(answer), false);
            return;
        }
    }
    const int count = s.items.count();
    if (count == 0)
        return;
    // Single selection moves from the selected item, multiple selection from the caret, which can
    // stand on an unselected item.
    const int from = is_multiple(hwnd) || s.current == LB_ERR ? s.caret : s.current;
    const int page = visible_rows(hwnd, s);
    int target = from;
    switch (key) {
    case VK_UP: target = from - 1; break;
    case VK_LEFT: target = from - 1; break;
    case VK_DOWN: target = from + 1; break;
    case VK_RIGHT: target = from + 1; break;
    case VK_PRIOR: target = from - page; break;
    case VK_NEXT: target = from + page; break;
    case VK_HOME: target = 0; break;
    case VK_END: target = count - 1; break;
    case VK_SPACE:
        // Space toggles the caret item in a multiple-selection list; in other lists it does
        // nothing here.
        if (style_of(hwnd) & LBS_MULTIPLESEL)
            choose(hwnd, s, s.caret, true);
        return;
    default:
        return;
    }
    // With nothing selected the first key selects the first item.
    if (!is_multiple(hwnd) && s.current == LB_ERR)
        target = key == VK_END ? count - 1 : 0;
    // Keys stop at the ends without wrapping: Up on item 0 gives -1, clamped to 0, and choose then
    // finds no change in a single-selection list.
    target = std::clamp(target, 0, count - 1);
    // Here moving and selecting are separate: these keys carry the caret and leave the flags
    // alone.
    if (style_of(hwnd) & LBS_MULTIPLESEL) {
        s.caret = target;
        ensure_visible(hwnd, s, target);
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    choose(hwnd, s, target, false);
}

// Typing a character selects the next item that starts with it.
void char_typed(HWND hwnd, ListBoxState& s, char16_t c)
{
    // Codes below 0x20 are control characters, such as Backspace and Enter, which also arrive as
    // WM_CHAR.
    if (!has_strings(hwnd) || c < 0x20)
        return;
    std::u16string prefix(1, c);
    int from = is_multiple(hwnd) || s.current == LB_ERR ? s.caret : s.current;
    // The search begins after the current item and wraps, so typing the same letter again steps
    // through the items that start with it. If no other item matches, it comes back to the current
    // one.
    int found = s.items.find(s.items.count() ? from : -1, prefix, false);
    if (found != LB_ERR)
        choose(hwnd, s, found, false);
}

LRESULT handle_list_message(HWND hwnd, ListBoxState& s, UINT message, WPARAM wparam, LPARAM lparam)
{
    const bool multiple = is_multiple(hwnd);
    switch (message) {
    case LB_ADDSTRING: {
        std::u16string text;
        ULONG_PTR data = 0;
        item_from_param(has_strings(hwnd), lparam, text, data);
        // Items without strings have empty texts and nothing to sort by, so they are appended even
        // with LBS_SORT.
        bool sorted = (style_of(hwnd) & LBS_SORT) && has_strings(hwnd);
        int index = s.items.add(std::move(text), data, sorted);
        // LB_ERR and LB_ERRSPACE are both negative, so a failed add leaves the selection index
        // alone.
        if (index >= 0)
            shift_after_insert(s, index);
        InvalidateRect(hwnd, nullptr, TRUE);
        return index;
    }
    case LB_INSERTSTRING: {
        std::u16string text;
        ULONG_PTR data = 0;
        item_from_param(has_strings(hwnd), lparam, text, data);
        int index = s.items.insert(static_cast<int>(wparam), std::move(text), data);
        if (index >= 0)
            shift_after_insert(s, index);
        InvalidateRect(hwnd, nullptr, TRUE);
        return index;
    }
    case LB_DELETESTRING: {
        // The notification needs the item's data, so it goes out before the removal.
        if (s.items.valid(wparam))
            notify_deleted(hwnd, ODT_LISTBOX, static_cast<int>(wparam), s.items.at(wparam).data);
        int left = s.items.remove(static_cast<int>(wparam));
        if (left != LB_ERR) {
            shift_after_remove(s, static_cast<int>(wparam));
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return left;
    }
    case LB_RESETCONTENT:
        // The items must still be there while their deletions are announced.
        notify_all_deleted(hwnd, ODT_LISTBOX, s.items);
        s.items.clear();
        s.current = LB_ERR;
        s.caret = s.anchor = s.top = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case LB_GETCOUNT:
        return s.items.count();
    case LB_GETTEXT:
        return s.items.copy_text(wparam, has_strings(hwnd), lparam);
    case LB_GETTEXTLEN:
        return s.items.text_length(wparam, has_strings(hwnd));
    case LB_SETCURSEL:
        if (multiple)
            return LB_ERR;
        // Clearing the selection answers LB_ERR as well, so the result doesn't tell it from a bad
        // index. The caret stays where it was.
        if (static_cast<int>(wparam) == -1) {
            s.current = LB_ERR;
            InvalidateRect(hwnd, nullptr, TRUE);
            return LB_ERR;
        }
        if (!s.items.valid(wparam))
            return LB_ERR;
        s.current = s.caret = static_cast<int>(wparam);
        ensure_visible(hwnd, s, s.current);
        InvalidateRect(hwnd, nullptr, TRUE);
        return s.current;
    case LB_GETCURSEL:
        // Multiple-selection lists have no single current item and report the caret.
        if (multiple)
            return s.items.count() ? s.caret : LB_ERR;
        return s.current;
    case LB_SETSEL:
        if (!multiple)
            return LB_ERR;
        // -1 addresses all items and leaves the caret in place; a single index moves the caret to
        // it.
        if (static_cast<int>(lparam) == -1) {
            select_range(s, 0, s.items.count() - 1, wparam != 0);
        } else {
            if (!s.items.valid(static_cast<WPARAM>(lparam)))
                return LB_ERR;
            s.items.at(static_cast<WPARAM>(lparam)).selected = wparam != 0;
            s.caret = static_cast<int>(lparam);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case LB_GETSEL:
        if (!s.items.valid(wparam))
            return LB_ERR;
        return is_selected(hwnd, s, static_cast<int>(wparam)) ? 1 : 0;
    case LB_GETSELCOUNT: {
        if (!multiple)
            return LB_ERR;
        int selected = 0;
        for (int i = 0; i < s.items.count(); ++i)
            selected += s.items.at(i).selected;
        return selected;
    }
    case LB_GETSELITEMS: {
        if (!multiple)
            return LB_ERR;
        auto* out = reinterpret_cast<int*>(lparam);
        int stored = 0;
        // Stops when the caller's room for wparam indices is full; without a buffer nothing is
        // stored and the answer is 0.
        for (int i = 0; out && i < s.items.count() && stored < static_cast<int>(wparam); ++i)
            if (s.items.at(i).selected)
                out[stored++] = i;
        return stored;
    }
    case LB_SELITEMRANGE:
        if (!multiple)
            return LB_ERR;
        // Both ends are packed into one lParam as 16-bit values, so this message reaches no index
        // above 65535.
        select_range(s, LOWORD(lparam), HIWORD(lparam), wparam != 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case LB_SELITEMRANGEEX: {
        if (!multiple)
            return LB_ERR;
        // The ends are full integers here. First 5 and last 2 clears items 2 to 5, because
        // select_range swaps them.
        int first = static_cast<int>(wparam), last = static_cast<int>(lparam);
        // A first index above the last removes the selection of the range.
        select_range(s, first, last, first <= last);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT: {
        // Without strings lParam is the item data itself, and the search runs from the top
        // whatever start was given.
        if (!has_strings(hwnd))
            return s.items.find_data(static_cast<ULONG_PTR>(lparam));
        return s.items.find(static_cast<int>(wparam), text_param(lparam), message == LB_FINDSTRINGEXACT);
    }
    case LB_SELECTSTRING: {
        int found = s.items.find(static_cast<int>(wparam), text_param(lparam), false);
        if (found == LB_ERR)
            return LB_ERR;
        // In a multiple-selection list the found item joins those already selected; in a
        // single-selection list it replaces the selection.
        if (multiple) {
            s.items.at(found).selected = true;
            s.caret = found;
        } else {
            s.current = s.caret = found;
        }
        ensure_visible(hwnd, s, found);
        InvalidateRect(hwnd, nullptr, TRUE);
        return found;
    }
    case LB_SETITEMDATA:
        if (!s.items.valid(wparam))
            return LB_ERR;
        s.items.at(wparam).data = static_cast<ULONG_PTR>(lparam);
        return TRUE;
    case LB_GETITEMDATA:
        if (!s.items.valid(wparam))
            return LB_ERR;
        // Item data equal to -1 looks the same as LB_ERR to the caller.
        return static_cast<LRESULT>(s.items.at(wparam).data);
    case LB_SETTOPINDEX:
        // Index 0 is accepted on an empty list, where valid() would refuse it.
        if (!s.items.valid(wparam) && !(wparam == 0 && s.items.count() == 0))
            return LB_ERR;
        s.top = static_cast<int>(wparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case LB_GETTOPINDEX:
        return s.top;
    case LB_SETCARETINDEX:
        if (!s.items.valid(wparam))
            return LB_ERR;
        s.caret = static_cast<int>(wparam);
        // A nonzero low word in lParam moves the caret without scrolling to it.
        if (!LOWORD(lparam))
            ensure_visible(hwnd, s, s.caret);
        return 0;
    case LB_GETCARETINDEX:
        return s.caret;
    case LB_SETANCHORINDEX:
        if (!s.items.valid(wparam))
            return LB_ERR;
        s.anchor = static_cast<int>(wparam);
        return 0;
    case LB_GETANCHORINDEX:
        return s.anchor;
    case LB_SETITEMHEIGHT:
        // Heights from 1 to 255 are accepted, which keeps zero out of the row arithmetic.
        if (LOWORD(lparam) == 0 || LOWORD(lparam) > 255)
            return LB_ERR;
        s.item_height = LOWORD(lparam);
        return 0;
    case LB_GETITEMHEIGHT:
        return s.item_height;
    case LB_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lparam);
        if (!rect || (!s.items.valid(wparam) && wparam != 0))
            return LB_ERR;
        RECT client{};
        GetClientRect(hwnd, &client);
        // Items above the top get negative coordinates: item 2 with top 5 is row -3, so at height
        // 16 it spans -48 to -32.
        int row = static_cast<int>(wparam) - s.top;
        *rect = RECT{0, row * s.item_height, client.right, (row + 1) * s.item_height};
        return 1;
    }
    case LB_ITEMFROMPOINT: {
        int index = item_at_point(s, lparam);
        bool outside = index < 0 || index >= s.items.count();
        // The nearest item is given even for a point outside, with the high word set to 1. With
        // three items of height 16 and top 0, y 100 gives row 6, answered as item 2 and outside.
        // An empty list answers index 0, outside.
        index = std::clamp(index, 0, std::max(0, s.items.count() - 1));
        return MAKELRESULT(index, outside ? 1 : 0);
    }
    case LB_INITSTORAGE:
        return s.items.count() + static_cast<int>(wparam);
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// The visible items from the top index: selected ones highlighted, the
// caret item framed while the list has the focus; owner-drawn lists ask
// their parent for each item.
void paint(HWND hwnd, const ListBoxState& s, HDC dc, RECT client)
{
    const DWORD style = style_of(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    const bool focused = GetFocus() == hwnd;
    HBRUSH brush = control_brush(hwnd, dc, WM_CTLCOLORLISTBOX);
    FillRect(dc, &client, brush);
    const bool owner_draw = style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
    for (int index = s.top; index < s.items.count(); ++index) {
        RECT row{client.left, client.top + (index - s.top) * s.item_height, client.right, 0};
        row.bottom = row.top + s.item_height;
        // The test is on the row's top edge, so a last row that fits only in part is still drawn.
        if (row.top >= client.bottom)
            break;
        const bool selected = is_selected(hwnd, s, index);
        // For owner-drawn items the parent gets the state flags and the row; no highlight, text or
        // focus frame is drawn here.
        if (owner_draw) {
            DRAWITEMSTRUCT item{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(index),
                                ODA_DRAWENTIRE,
                                (selected ? ODS_SELECTED : 0u) | (focused && index == s.caret ? ODS_FOCUS : 0u) |
                                    (enabled ? 0u : ODS_DISABLED),
                                hwnd, dc, row, s.items.at(index).data};
            if (HWND parent = GetParent(hwnd))
                SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
            continue;
        }
        if (selected)
            FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
        COLORREF previous = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT text = row;
        text.left += 2;
        draw_text(dc, s.font, s.items.at(index).text, text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | ((style & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0),
                  enabled);
        SetTextColor(dc, previous);
        // The frame follows the caret and not the selection, so in a multiple-selection list it
        // can surround an unselected item.
        if (focused && index == s.caret)
            DrawFocusRect(dc, &row);
    }
}

LRESULT handle_message(HWND hwnd, ListBoxState& s, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        if (style_of(hwnd) & LBS_OWNERDRAWFIXED)
            s.item_height = measure_items(hwnd, ODT_LISTBOX, s.item_height);
        return 0;
    case WM_DESTROY:
        notify_all_deleted(hwnd, ODT_LISTBOX, s.items);
        return 0;
    case WM_GETDLGCODE:
        // Without these flags a dialog would use the arrow keys to move between its controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN: {
        // SetFocus delivers WM_SETFOCUS before it returns, so the parent hears of the focus before
        // any change of selection.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // The toggle flag matters only with LBS_MULTIPLESEL, where each click flips one item.
        choose(hwnd, s, item_at_point(s, lparam), true);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        // A double-click below the last item is not reported.
        if (notifies(hwnd) && s.items.valid(static_cast<WPARAM>(item_at_point(s, lparam))))
            notify_parent(hwnd, LBN_DBLCLK);
        return 0;
    case WM_KEYDOWN:
        key_down(hwnd, s, wparam);
        return 0;
    case WM_CHAR:
        char_typed(hwnd, s, static_cast<char16_t>(wparam));
        return 0;
    case WM_SETFOCUS:
        InvalidateRect(hwnd, nullptr, FALSE);
        notify_parent(hwnd, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, FALSE);
        notify_parent(hwnd, LBN_KILLFOCUS);
        return 0;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return paint_message(hwnd, s, message, wparam, paint);
    // Claims the erasing as done, because paint fills the whole client area itself; erasing here
    // too would only add flicker.
    case WM_ERASEBKGND:
        return TRUE;
    case WM_SETFONT:
    case WM_GETFONT:
        return font_message(hwnd, s.font, message, wparam, lparam);
    default:
        // The range also spans LB_ messages without a case of their own; those reach
        // DefWindowProcW through the default branch of handle_list_message.
        if (message >= LB_ADDSTRING && message <= LB_ITEMFROMPOINT)
            return handle_list_message(hwnd, s, message, wparam, lparam);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

LRESULT CALLBACK list_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return control_proc<ListBoxState, handle_message>(hwnd, message, wparam, lparam);
}

}  // namespace vnx2::user::controls
