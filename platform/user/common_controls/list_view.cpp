// The list view: items with subitems shown as icons, a list or a report
// with a header. State changes go through one path that asks the parent
// (LVN_ITEMCHANGING, which may refuse) and then tells it (LVN_ITEMCHANGED),
// whether a program or the user's click or key caused them.
#include "control_painting.h"
#include "control_window.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace vnx2::user::common_controls {
namespace {

// Cells of the icon views, in pixels.
constexpr int kIconCellWidth = 75;
// The report, list and small icon views take their line height from row_height() instead, so this
// applies to the large icon view alone.
constexpr int kIconCellHeight = 70;
constexpr int kSmallIconCellWidth = 120;
// Starting value of list_column_width_; LVM_SETCOLUMNWIDTH replaces it while the control is in
// list view.
constexpr int kListColumnWidth = 100;
constexpr int kCheckBoxWidth = 16;

// LVS_EX_CHECKBOXES: state image 1 is the empty box, 2 the checked one.
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);
// The state image index sits in bits 12 to 15 of the state, so the two values are 0x1000 and
// 0x2000. They are compared under LVIS_STATEIMAGEMASK, not tested as single flags.
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);

// One row with the texts of its subitems. Selection, focus and check box are all bits of state, so
// they travel with the item when it is sorted or shifted by an insertion.
struct Item {
    std::u16string text;
    // When set, text_of asks the parent for the text each time it is needed instead of using the
    // stored one.
    bool text_callback = false;
    int image = 0;
    LPARAM data = 0;
    UINT state = 0;
    int indent = 0;
    // Keyed by subitem number from 1 up; subitem 0 is the item itself. A missing key reads as an
    // empty text, so rows need no entry for each column.
    std::map<int, std::u16string> subitems;
};

// The fields LVM_INSERTITEM and LVM_SETITEM take alike; state is not one.
void take_fields(Item& item, const LVITEMW& from)
{
    // The callback flag is reassigned with each new text, so giving an ordinary string later turns
    // the callback off again.
    if (from.mask & LVIF_TEXT) {
        item.text_callback = from.pszText == LPSTR_TEXTCALLBACKW;
        item.text = string_of(from.pszText);
    }
    if (from.mask & LVIF_IMAGE)
        item.image = from.iImage;
    if (from.mask & LVIF_PARAM)
        item.data = from.lParam;
    if (from.mask & LVIF_INDENT)
        item.indent = from.iIndent;
}

// One report column. Its place in columns_ is also its index in the header control, while subitem
// says which text of each item it shows.
struct Column {
    int format = LVCFMT_LEFT;
    int width = 0;
    std::u16string text;
    // May differ from the column's position: insert_column starts it at the insertion index and
    // LVCF_SUBITEM overrides that.
    int subitem = 0;
    int image = -1;
};

// The fields LVM_INSERTCOLUMN and LVM_SETCOLUMN take alike. The first
// column is always left-aligned.
void take_fields(Column& column, const LVCOLUMNW& from, int index)
{
    // LVCFMT_LEFT is zero, so clearing the justify bits is what makes column 0 left-aligned:
    // LVCFMT_RIGHT (1) given for index 0 is stored as 0, while other format bits stay.
    if (from.mask & LVCF_FMT)
        column.format = index == 0 ? from.fmt & ~LVCFMT_JUSTIFYMASK : from.fmt;
    // A negative width becomes 0 here. The autosize codes, which are negative, are understood only
    // by set_column_width.
    if (from.mask & LVCF_WIDTH)
        column.width = std::max(0, from.cx);
    if (from.mask & LVCF_TEXT)
        column.text = string_of(from.pszText);
    if (from.mask & LVCF_SUBITEM)
        column.subitem = from.iSubItem;
    if (from.mask & LVCF_IMAGE)
        column.image = from.iImage;
}

// Folds case for Latin A to Z and the Russian capitals without consulting the locale. Other
// characters come back unchanged, so accented Latin letters still compare case-sensitively.
char16_t lower(char16_t c)
{
    // Both ranges lie exactly 32 below their small letters, for example U+0410 and U+0430.
    if ((c >= u'A' && c <= u'Z') || (c >= u'\u0410' && c <= u'\u042F'))
        return static_cast<char16_t>(c + 32);
    // This letter stands outside the main Cyrillic range and its small form is 80 further on, so
    // the shift by 32 would give a wrong character.
    if (c == u'\u0401')
        return u'\u0451';
    return c;
}

// Orders by code unit after folding case; when one text is the start of the other, the shorter
// comes first. "ab" against "ABC" gives -1, "AB" against "ab" gives 0. Sorted insertion and
// LVM_FINDITEM both rely on it.
int compare_text(const std::u16string& a, const std::u16string& b)
{
    for (size_t n = 0; n < a.size() && n < b.size(); ++n) {
        char16_t x = lower(a[n]), y = lower(b[n]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool starts_with_text(const std::u16string& value, const std::u16string& prefix)
{
    // The length test comes first because substr would quietly return a shorter piece. An empty
    // prefix matches every text.
    return value.size() >= prefix.size() && compare_text(value.substr(0, prefix.size()), prefix) == 0;
}

// Keeps the items and columns as plain vectors and works out positions on demand: box_of is the
// one source of item rectangles, and painting, hit testing and LVM_GETITEMRECT all use it, so they
// agree. Notifications run the parent's code in the middle of methods, and that code may send
// messages back; hence indexes are checked again after them and items are reached through items_
// afresh.
class ListView final : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_CREATE: create_header(reinterpret_cast<const CREATESTRUCTW*>(lParam)); return 0;
        // Done here, while the window still exists, so the parent can be told of each item and
        // free what its lParam refers to.
        case WM_DESTROY: delete_all(); return 0;
        case WM_NCDESTROY:
            // Without LVS_SHAREIMAGELISTS the control owns the image lists it was given and
            // destroys them with itself. Exchanging each slot with null leaves no stale handle
            // behind.
            if (!(style() & LVS_SHAREIMAGELISTS))
                for (HIMAGELIST& list : images_)
                    if (list)
                        ImageList_Destroy(std::exchange(list, nullptr));
            return DefWindowProcW(window(), message, wParam, lParam);

        case LVM_GETITEMCOUNT: return static_cast<LRESULT>(items_.size());
        // Only reserves memory for the expected number of items; the item count stays as it was.
        case LVM_SETITEMCOUNT: items_.reserve(wParam); return TRUE;
        case LVM_INSERTITEMW: return insert(reinterpret_cast<const LVITEMW*>(lParam));
        case LVM_DELETEITEM: return delete_item(static_cast<int>(wParam));
        case LVM_DELETEALLITEMS: delete_all(); return TRUE;
        case LVM_GETITEMW: return get_item(reinterpret_cast<LVITEMW*>(lParam));
        case LVM_SETITEMW: return set_item(reinterpret_cast<const LVITEMW*>(lParam));
        case LVM_GETITEMTEXTW: return get_item_text(static_cast<int>(wParam), reinterpret_cast<LVITEMW*>(lParam));
        case LVM_SETITEMTEXTW: return set_item_text(static_cast<int>(wParam), reinterpret_cast<const LVITEMW*>(lParam));
        case LVM_GETITEMSTATE:
            // An index out of range reads as no state bits at all.
            return valid(static_cast<int>(wParam)) ? items_[wParam].state & static_cast<UINT>(lParam) : 0;
        case LVM_SETITEMSTATE: return set_item_state(static_cast<int>(wParam), reinterpret_cast<const LVITEMW*>(lParam));
        case LVM_GETNEXTITEM: return next_item(static_cast<int>(wParam), static_cast<UINT>(lParam));
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.state & LVIS_SELECTED; });
        case LVM_GETSELECTIONMARK: return mark_;
        // Stored without a range check, so users of the mark must test it with valid(), as click
        // does before selecting a range.
        case LVM_SETSELECTIONMARK: return std::exchange(mark_, static_cast<int>(lParam));
        case LVM_FINDITEMW: return find(static_cast<int>(wParam), reinterpret_cast<const LVFINDINFOW*>(lParam));
        case LVM_SORTITEMS: return sort(wParam, reinterpret_cast<PFNLVCOMPARE>(lParam));
        case LVM_GETITEMRECT: return get_item_rect(static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
        case LVM_HITTEST: return hit_test(reinterpret_cast<LVHITTESTINFO*>(lParam), false);
        case LVM_SUBITEMHITTEST: return hit_test(reinterpret_cast<LVHITTESTINFO*>(lParam), true);
        case LVM_ENSUREVISIBLE: return ensure_visible(static_cast<int>(wParam));
        case LVM_GETTOPINDEX: return scrolls_by_rows() ? top_ : 0;
        case LVM_GETCOUNTPERPAGE: return count_per_page();
        // Both messages repaint the whole control, whatever items they name.
        case LVM_REDRAWITEMS:
        case LVM_UPDATE: redraw(); return TRUE;

        case LVM_SETIMAGELIST:
            // wParam is unsigned, so this single test keeps the index within the three slots of
            // images_.
            if (wParam > LVSIL_STATE)
                return 0;
            redraw();
            // The row height depends on the small images, so zero makes row_height() measure again
            // when next asked.
            row_height_ = 0;
            // The previous list goes back to the caller and is no longer held here, so
            // WM_NCDESTROY will not destroy it.
            return reinterpret_cast<LRESULT>(std::exchange(images_[wParam], reinterpret_cast<HIMAGELIST>(lParam)));
        case LVM_GETIMAGELIST: return wParam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(images_[wParam]) : 0;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            // A zero mask means that all bits are replaced. Otherwise only masked bits change:
            // with 0x01 set, mask 0x20 and value 0x20 give 0x21.
            DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
            DWORD previous = extended_;
            extended_ = (extended_ & ~mask) | (static_cast<DWORD>(lParam) & mask);
            // Items added before the check boxes were turned on have no state image yet and get
            // the empty box. The bits are written directly, so the parent receives no change
            // notifications for them.
            if (checkboxes())
                for (Item& item : items_)
                    if (!(item.state & LVIS_STATEIMAGEMASK))
                        item.state |= kUnchecked;
            redraw();
            return previous;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE: return extended_;
        case LVM_SETBKCOLOR: background_ = static_cast<COLORREF>(lParam); redraw(); return TRUE;
        // CLR_DEFAULT is resolved at each query, not when stored, so the answer follows a change
        // of the system colours.
        case LVM_GETBKCOLOR: return background_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : background_;
        case LVM_SETTEXTCOLOR: text_colour_ = static_cast<COLORREF>(lParam); redraw(); return TRUE;
        case LVM_GETTEXTCOLOR: return text_colour_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : text_colour_;
        case LVM_SETTEXTBKCOLOR: text_background_ = static_cast<COLORREF>(lParam); redraw(); return TRUE;
        case LVM_GETTEXTBKCOLOR:
            return text_background_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : text_background_;

        case LVM_INSERTCOLUMNW: return insert_column(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
        case LVM_DELETECOLUMN: return delete_column(static_cast<int>(wParam));
        case LVM_GETCOLUMNW: return get_column(static_cast<int>(wParam), reinterpret_cast<LVCOLUMNW*>(lParam));
        case LVM_SETCOLUMNW: return set_column(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
        // The width is read as a signed word because LVSCW_AUTOSIZE is -1 and
        // LVSCW_AUTOSIZE_USEHEADER is -2.
        case LVM_SETCOLUMNWIDTH: return set_column_width(static_cast<int>(wParam), signed_low(lParam));
        case LVM_GETCOLUMNWIDTH:
            // The list view has one width for all its columns, so the index in wParam is not
            // looked at.
            if (view() == LVS_LIST)
                return list_column_width_;
            return valid_column(static_cast<int>(wParam)) ? columns_[wParam].width : 0;
        case LVM_GETHEADER: return reinterpret_cast<LRESULT>(header_);
        case LVM_GETSTRINGWIDTHW: return lParam ? TextMeasure(font_).width(reinterpret_cast<LPCWSTR>(lParam)) : 0;

        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            // The header gets the font before layout_header asks it for its height, and the cached
            // row height is dropped so that the next geometry call measures the new font.
            row_height_ = 0;
            if (header_)
                SendMessageW(header_, WM_SETFONT, wParam, lParam);
            layout_header();
            if (LOWORD(lParam))
                redraw();
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
        case WM_SIZE: layout_header(); return 0;
        // The new style may switch the view or hide the column header, so the header is placed,
        // shown or hidden again before the repaint.
        case WM_STYLECHANGED: layout_header(); redraw(); return 0;
        case WM_NOTIFY: return header_notification(reinterpret_cast<const NMHDR*>(lParam));
        // Without this a dialog would take the arrow keys for moving between its controls and
        // key_down would not see them.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        // Selection colours depend on the focus, hence the repaint both here and on losing it.
        case WM_SETFOCUS: redraw(); notify(NM_SETFOCUS); return 0;
        case WM_KILLFOCUS: redraw(); notify(NM_KILLFOCUS); return 0;
        case WM_LBUTTONDOWN: click(point_of(lParam), static_cast<UINT>(wParam), NM_CLICK); return 0;
        case WM_RBUTTONDOWN: click(point_of(lParam), static_cast<UINT>(wParam), NM_RCLICK); return 0;
        case WM_LBUTTONDBLCLK: double_click(point_of(lParam), static_cast<UINT>(wParam)); return 0;
        case WM_KEYDOWN: key_down(static_cast<UINT>(wParam)); return 0;
        case WM_PAINT: paint(); return 0;
        // paint() fills the whole client area itself, so erasing here as well would only add
        // flicker.
        case WM_ERASEBKGND: return TRUE;
        default: return DefWindowProcW(window(), message, wParam, lParam);
        }
    }

private:
    // The view is a two-bit number, not a set of flags: LVS_LIST (3) contains the bits of
    // LVS_REPORT (1). Compare the result with ==.
    DWORD view() const { return style() & LVS_TYPEMASK; }
    bool valid(int index) const { return index >= 0 && index < count(); }
    bool valid_column(int index) const { return index >= 0 && index < static_cast<int>(columns_.size()); }
    int count() const { return static_cast<int>(items_.size()); }
    bool single_selection() const { return (style() & LVS_SINGLESEL) != 0; }
    // These are the views in which top_ counts. The icon views lay out all items from index 0 and
    // do not scroll.
    bool scrolls_by_rows() const { return view() == LVS_REPORT || view() == LVS_LIST; }

    // The parent's LVN_ notification about one item.
    LRESULT tell(UINT code, int index, UINT changed = 0, UINT old_state = 0, UINT new_state = 0) const
    {
        NMLISTVIEW change{};
        change.iItem = index;
        change.iSubItem = 0;
        change.uChanged = changed;
        change.uOldState = old_state;
        change.uNewState = new_state;
        // Index -1 stands for the list as a whole, as in LVN_DELETEALLITEMS, and carries no item
        // data.
        change.lParam = valid(index) ? items_[static_cast<size_t>(index)].data : 0;
        // The header is a member of the full record, so the parent can cast back to NMLISTVIEW.
        // Its answer is returned as it is; what TRUE means depends on the code.
        return notify(code, change.hdr);
    }

    // --- Items ---

    LRESULT insert(const LVITEMW* from)
    {
        // Only whole items can be inserted; texts of subitems are set afterwards through set_item.
        if (!from || from->iSubItem != 0)
            return -1;
        Item item;
        take_fields(item, *from);
        // Bits outside stateMask are dropped. The initial state is stored with the item and not
        // announced by LVN_ITEMCHANGING or LVN_ITEMCHANGED.
        if (from->mask & LVIF_STATE)
            item.state = from->state & from->stateMask;
        if (checkboxes() && !(item.state & LVIS_STATEIMAGEMASK))
            item.state |= kUnchecked;
        // A position past the end appends and a negative one goes to the front: in a list of 3
        // items, 99 becomes 3.
        int index = std::clamp(from->iItem, 0, count());
        // A sorted list ignores the requested position and searches for its own, comparing the
        // stored texts.
        if (style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
            bool descending = style() & LVS_SORTDESCENDING;
            index = 0;
            while (index < count()) {
                int order = compare_text(item.text, items_[static_cast<size_t>(index)].text);
                // Stops only at a strictly later item, so a new item follows those with an equal
                // text. Inserting "b" into a, b, c passes a and b, stops at c and gives index 2.
                if (descending ? order > 0 : order < 0)
                    break;
                ++index;
            }
        }
        // Copied out because the item is moved into the vector on the next line.
        UINT state = item.state;
        items_.insert(items_.begin() + index, std::move(item));
        // The mark keeps pointing at the same item, which has just moved down by one. An unset
        // mark of -1 is below every index and stays.
        if (mark_ >= index)
            ++mark_;
        // The new item's state wins over the single-item rules.
        for (int n = 0; n < count(); ++n) {
            if (n == index)
                continue;
            // Selection is taken from the others only under LVS_SINGLESEL, focus in any case. It
            // goes through change_state, so the parent hears of each item that loses a bit.
            UINT clear = ((state & LVIS_SELECTED) && single_selection() ? LVIS_SELECTED : 0) |
                         (state & LVIS_FOCUSED ? LVIS_FOCUSED : 0);
            if (items_[static_cast<size_t>(n)].state & clear)
                change_state(n, 0, clear);
        }
        // Sent once the item is in place, so the parent can already query it and tell() can fill
        // in its lParam.
        tell(LVN_INSERTITEM, index);
        redraw();
        return index;
    }

    LRESULT delete_item(int index)
    {
        if (!valid(index))
            return FALSE;
        // Sent before the erase, while the item and its lParam can still be read by the parent.
        tell(LVN_DELETEITEM, index);
        // The parent may have deleted items while handling the notification, so the index is
        // checked a second time.
        if (!valid(index))
            return FALSE;
        items_.erase(items_.begin() + index);
        // The mark is cleared with its item and moves up when an earlier item goes, so that it
        // does not slide on to a neighbour.
        if (mark_ == index)
            mark_ = -1;
        else if (mark_ > index)
            --mark_;
        // The inner max keeps the upper bound at 0 for an emptied list; std::clamp needs a bound
        // that is not below the lower one.
        top_ = std::clamp(top_, 0, std::max(0, count() - 1));
        redraw();
        return TRUE;
    }

    // LVN_DELETEALLITEMS answered TRUE spares the LVN_DELETEITEM of each.
    void delete_all()
    {
        // An empty list sends no notifications, so WM_DESTROY after an explicit LVM_DELETEALLITEMS
        // does not repeat them.
        if (items_.empty())
            return;
        // The items stay in the vector until all notifications are out, so each LVN_DELETEITEM
        // carries its own item's lParam.
        if (!tell(LVN_DELETEALLITEMS, -1))
            for (int n = 0; n < count(); ++n)
                tell(LVN_DELETEITEM, n);
        items_.clear();
        mark_ = -1;
        top_ = 0;
        redraw();
    }

    // The text of an item or subitem, asking the parent for callback texts.
    std::u16string text_of(int index, int subitem) const
    {
        // The index must be valid, as it is used without a check; the message handlers test it
        // before calling.
        const Item& item = items_[static_cast<size_t>(index)];
        if (subitem > 0) {
            auto found = item.subitems.find(subitem);
            return found == item.subitems.end() ? std::u16string() : found->second;
        }
        if (!item.text_callback)
            return item.text;
        // The parent may either write into this buffer or point pszText at a string of its own;
        // both are read through pszText below.
        WCHAR buffer[260] = {};
        NMLVDISPINFOW info{};
        info.item.mask = LVIF_TEXT;
        info.item.iItem = index;
        info.item.pszText = buffer;
        info.item.cchTextMax = 260;
        info.item.lParam = item.data;
        notify(LVN_GETDISPINFOW, info.hdr);
        // If the parent leaves no real string, the text counts as empty. The callback marker is a
        // special pointer value and must not be read as a string.
        if (!info.item.pszText || info.item.pszText == LPSTR_TEXTCALLBACKW)
            return {};
        std::u16string value(info.item.pszText);
        // Keeps a parent's own longer string to what the buffer could have held: 259 characters
        // and the terminator.
        return value.substr(0, 259);
    }

    LRESULT get_item(LVITEMW* to) const
    {
        if (!to || !valid(to->iItem))
            return FALSE;
        const Item& item = items_[static_cast<size_t>(to->iItem)];
        if (to->mask & LVIF_TEXT)
            copy_out(text_of(to->iItem, to->iSubItem), to->pszText, to->cchTextMax);
        // A subitem has nothing but text, so the other requested fields are left untouched and the
        // call still succeeds.
        if (to->iSubItem != 0)
            return TRUE;
        if (to->mask & LVIF_IMAGE)
            to->iImage = item.image;
        if (to->mask & LVIF_PARAM)
            to->lParam = item.data;
        // Only the bits named in the caller's stateMask are reported; with a zero mask the result
        // is 0.
        if (to->mask & LVIF_STATE)
            to->state = item.state & to->stateMask;
        if (to->mask & LVIF_INDENT)
            to->iIndent = item.indent;
        return TRUE;
    }

    LRESULT set_item(const LVITEMW* from)
    {
        if (!from || !valid(from->iItem) || from->iSubItem < 0)
            return FALSE;
        int index = from->iItem;
        // Subitem texts are stored without asking or telling the parent; those notifications cover
        // the item itself.
        if (from->iSubItem > 0) {
            if (from->mask & LVIF_TEXT)
                items_[static_cast<size_t>(index)].subitems[from->iSubItem] = string_of(from->pszText);
            redraw();
            return TRUE;
        }
        UINT changed = from->mask & (LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT);
        if (changed) {
            // Old and new state are passed as the same value, since these fields leave the state
            // alone. State bits in the same call are announced separately by change_state.
            UINT state = items_[static_cast<size_t>(index)].state;
            // TRUE from the parent refuses the change. The second test covers a parent that
            // deleted the item while being asked.
            if (tell(LVN_ITEMCHANGING, index, changed, state, state) || !valid(index))
                return FALSE;
            take_fields(items_[static_cast<size_t>(index)], *from);
            tell(LVN_ITEMCHANGED, index, changed, state, state);
        }
        // The state comes last, so when the parent refuses it the call returns FALSE although the
        // other fields are already stored.
        if ((from->mask & LVIF_STATE) && !change_state(index, from->state, from->stateMask))
            return FALSE;
        redraw();
        return TRUE;
    }

    LRESULT get_item_text(int index, LVITEMW* to) const
    {
        if (!to || !valid(index))
            return 0;
        return copy_out(text_of(index, to->iSubItem), to->pszText, to->cchTextMax);
    }

    LRESULT set_item_text(int index, const LVITEMW* from)
    {
        if (!from || !valid(index))
            return FALSE;
        // Works on a copy because the caller's record is const. The index comes with the message,
        // so iItem and mask are overwritten; iSubItem and pszText are used as given.
        LVITEMW record = *from;
        record.mask = LVIF_TEXT;
        record.iItem = index;
        return set_item(&record);
    }

    LRESULT set_item_state(int index, const LVITEMW* from)
    {
        if (!from)
            return FALSE;
        // Index -1 addresses every item. change_state stands before && so that it still runs after
        // an earlier refusal; the result is TRUE only if no item refused.
        if (index == -1) {
            bool all = true;
            for (int n = 0; n < count(); ++n)
                all = change_state(n, from->state, from->stateMask) && all;
            return all;
        }
        return valid(index) && change_state(index, from->state, from->stateMask);
    }

    // The one path of state changes: one selected item under LVS_SINGLESEL
    // and one focused item always; false when the parent refused.
    bool change_state(int index, UINT state, UINT mask)
    {
        if (!valid(index))
            return false;
        UINT old_state = items_[static_cast<size_t>(index)].state;
        // Masked bits come from the request and the rest from the old state: 0x2001 (checked and
        // focused) with state and mask both 0x0002 gives 0x2003.
        UINT new_state = (old_state & ~mask) | (state & mask);
        // Nothing to change counts as success and sends no notifications.
        if (new_state == old_state)
            return true;
        // Only newly gained bits affect other items. The nested calls below merely clear bits,
        // gain nothing and so go no deeper than one level.
        UINT gained = new_state & ~old_state;
        for (int n = 0; n < count(); ++n) {
            if (n == index)
                continue;
            // The other items give up selection or focus before this item asks the parent. If the
            // parent then refuses, they stay cleared.
            UINT clear = ((gained & LVIS_SELECTED) && single_selection() ? LVIS_SELECTED : 0) |
                         (gained & LVIS_FOCUSED);
            if (items_[static_cast<size_t>(n)].state & clear)
                change_state(n, 0, clear);
        }
        // Checked before asking, since the nested calls ran the parent's code, and again
        // afterwards, since asking ran it once more.
        if (!valid(index) || tell(LVN_ITEMCHANGING, index, LVIF_STATE, old_state, new_state) || !valid(index))
            return false;
        items_[static_cast<size_t>(index)].state = new_state;
        tell(LVN_ITEMCHANGED, index, LVIF_STATE, old_state, new_state);
        redraw();
        return true;
    }

    // Clears the others first and then selects and focuses the given item, which also takes the
    // focus from its former holder. Index -1 clears the selection and leaves the focus where it
    // is.
    void select_only(int index)
    {
        for (int n = 0; n < count(); ++n)
            if (n != index && (items_[static_cast<size_t>(n)].state & LVIS_SELECTED))
                change_state(n, 0, LVIS_SELECTED);
        if (valid(index))
            change_state(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }

    LRESULT next_item(int start, UINT flags) const
    {
        // The LVNI_ state flags have the same values as the LVIS_ bits, so they can be compared
        // directly. An item must have all the wanted bits; with none wanted every item matches.
        UINT wanted = flags & (LVNI_FOCUSED | LVNI_SELECTED | LVNI_CUT | LVNI_DROPHILITED);
        auto matches = [&](int n) { return (items_[static_cast<size_t>(n)].state & wanted) == wanted; };
        UINT direction = flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT);
        if (direction) {
            if (!valid(start))
                return -1;
            int across = per_line();
            // In the icon views up and down move by a whole line. A client 300 wide holds 4 icon
            // cells, so LVNI_BELOW from item 5 tries 9, 13 and so on.
            int step = (direction & LVNI_BELOW) ? across : (direction & LVNI_ABOVE) ? -across
                     : (direction & LVNI_TORIGHT) ? 1 : -1;
            // A report has one item per line and therefore no neighbour to the left or right.
            if (view() == LVS_REPORT && (direction & (LVNI_TOLEFT | LVNI_TORIGHT)))
                return -1;
            // Report and list run downwards, so neighbours above and below are one index apart. In
            // the list view a sideways step is then widened to a full column.
            if (view() == LVS_REPORT || view() == LVS_LIST)
                step = (direction & (LVNI_BELOW | LVNI_TORIGHT)) ? 1 : -1;
            if (view() == LVS_LIST && (direction & (LVNI_TOLEFT | LVNI_TORIGHT)))
                step *= rows_per_column();
            for (int n = start + step; valid(n); n += step)
                if (matches(n))
                    return n;
            return -1;
        }
        // The search starts after the given item, so passing each result back in walks through all
        // matches; -1 starts at the first item.
        for (int n = start < 0 ? 0 : start + 1; n < count(); ++n)
            if (matches(n))
                return n;
        return -1;
    }

    LRESULT find(int start, const LVFINDINFOW* info) const
    {
        if (!info)
            return -1;
        std::u16string wanted = (info->flags & (LVFI_STRING | LVFI_PARTIAL)) ? string_of(info->psz) : u"";
        auto matches = [&](int n) {
            // LVFI_PARAM takes precedence over the text flags, and the text is not fetched then,
            // which spares callback items a notification.
            if (info->flags & LVFI_PARAM)
                return items_[static_cast<size_t>(n)].data == info->lParam;
            std::u16string text = text_of(n, 0);
            // Partial matching is tested first, so LVFI_STRING together with LVFI_PARTIAL searches
            // by prefix.
            if (info->flags & LVFI_PARTIAL)
                return starts_with_text(text, wanted);
            if (info->flags & LVFI_STRING)
                return compare_text(text, wanted) == 0;
            return false;
        };
        int first = start < 0 ? 0 : start + 1;
        for (int n = first; n < count(); ++n)
            if (matches(n))
                return n;
        // Wrapping covers the part skipped before, the start item included and last. From 3 in a
        // list of 10 the order is 4 to 9, then 0 to 3.
        if (info->flags & LVFI_WRAP)
            for (int n = 0; n < first && n < count(); ++n)
                if (matches(n))
                    return n;
        return -1;
    }

    LRESULT sort(WPARAM parameter, PFNLVCOMPARE compare)
    {
        if (!compare)
            return FALSE;
        // The program's comparison function runs on a copy, so items_ stays complete should it
        // query the control meanwhile.
        std::vector<Item> sorted = items_;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Item& a, const Item& b) {
            // The function receives the lParam values of the two items, not their indexes or
            // texts. Items it calls equal keep their order.
            return compare(a.data, b.data, static_cast<LPARAM>(parameter)) < 0;
        });
        items_ = std::move(sorted);
        redraw();
        return TRUE;
    }

    // --- Columns ---

    void header_item(const Column& column, HDITEMW& out) const
    {
        out.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
        // Points into the column's own string without copying, so the column must outlive the
        // message that sends this record.
        out.pszText = const_cast<LPWSTR>(column.text.c_str());
        out.cxy = column.width;
        // The justify bits have the same values in LVCFMT_ and HDF_, so they pass over directly;
        // other column format bits are left out.
        out.fmt = (column.format & LVCFMT_JUSTIFYMASK) | HDF_STRING;
    }

    LRESULT insert_column(int index, const LVCOLUMNW* from)
    {
        if (!from || index < 0)
            return -1;
        // An index past the end appends, while a negative one has already been refused.
        index = std::min(index, static_cast<int>(columns_.size()));
        Column column;
        // Set before take_fields so that a caller's LVCF_SUBITEM can replace the default.
        column.subitem = index;
        take_fields(column, *from, index);
        columns_.insert(columns_.begin() + index, column);
        if (header_) {
            HDITEMW item{};
            header_item(column, item);
            SendMessageW(header_, HDM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        }
        redraw();
        return index;
    }

    LRESULT delete_column(int index)
    {
        if (!valid_column(index))
            return FALSE;
        // The remaining columns keep their subitem numbers, so each goes on showing the same
        // texts, and the items' stored subitems are not touched. The header must drop the same
        // index to stay in step.
        columns_.erase(columns_.begin() + index);
        if (header_)
            SendMessageW(header_, HDM_DELETEITEM, static_cast<WPARAM>(index), 0);
        redraw();
        return TRUE;
    }

    LRESULT get_column(int index, LVCOLUMNW* to) const
    {
        if (!to || !valid_column(index))
            return FALSE;
        const Column& column = columns_[static_cast<size_t>(index)];
        if (to->mask & LVCF_FMT)
            to->fmt = column.format;
        if (to->mask & LVCF_WIDTH)
            to->cx = column.width;
        if (to->mask & LVCF_TEXT)
            copy_out(column.text, to->pszText, to->cchTextMax);
        if (to->mask & LVCF_SUBITEM)
            to->iSubItem = column.subitem;
        if (to->mask & LVCF_IMAGE)
            to->iImage = column.image;
        // Columns are shown in the order in which they are stored, so position and index are the
        // same.
        if (to->mask & LVCF_ORDER)
            to->iOrder = index;
        return TRUE;
    }

    LRESULT set_column(int index, const LVCOLUMNW* from)
    {
        if (!from || !valid_column(index))
            return FALSE;
        take_fields(columns_[static_cast<size_t>(index)], *from, index);
        sync_header(index);
        return TRUE;
    }

    // Copies text, width and format of one column to the header after a change on this side. The
    // repaint follows even when there is no header.
    void sync_header(int index)
    {
        if (header_ && valid_column(index)) {
            HDITEMW item{};
            header_item(columns_[static_cast<size_t>(index)], item);
            SendMessageW(header_, HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        }
        redraw();
    }

    // LVSCW_AUTOSIZE fits the widest text of the column, LVSCW_AUTOSIZE_
    // USEHEADER its title too; the last column then fills the client.
    LRESULT set_column_width(int index, int width)
    {
        if (view() == LVS_LIST) {
            // Only positive widths get in, as count_per_page divides by this value.
            if (index != 0 || width <= 0)
                return FALSE;
            list_column_width_ = width;
            redraw();
            return TRUE;
        }
        if (!valid_column(index))
            return FALSE;
        Column& column = columns_[static_cast<size_t>(index)];
        // Measures every item, and callback items are asked for their text once each, so this
        // costs a notification per such item in column 0.
        if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
            TextMeasure measure(font_);
            int widest = 0;
            for (int n = 0; n < count(); ++n)
                widest = std::max(widest, measure.width(text_of(n, column.subitem)));
            // Adds 12 pixels of margin, and in the first column room for the icon: a text 80 wide
            // with 16 pixel icons gives 108.
            widest += 12 + (index == 0 ? small_icon_width() : 0);
            if (width == LVSCW_AUTOSIZE_USEHEADER) {
                widest = std::max(widest, measure.width(column.text) + 12);
                // Only the last column stretches, over what the earlier ones leave: in a client
                // 400 wide with 250 taken before it, it gets at least 150.
                if (index + 1 == static_cast<int>(columns_.size())) {
                    RECT client = client_rect();
                    int left = 0;
                    for (int n = 0; n < index; ++n)
                        left += columns_[static_cast<size_t>(n)].width;
                    widest = std::max(widest, static_cast<int>(client.right) - left);
                }
            }
            width = widest;
        }
        // Both autosize codes have been replaced by a real width by now, so anything still
        // negative is an unknown code.
        if (width < 0)
            return FALSE;
        column.width = width;
        sync_header(index);
        return TRUE;
    }

    // --- Header ---

    void create_header(const CREATESTRUCTW* create)
    {
        // The header is created in every view, because a later style change can switch to the
        // report. It starts hidden with zero size, and layout_header places and shows it.
        DWORD header_style = WS_CHILD | HDS_HORZ | ((style() & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
        header_ = CreateWindowExW(0, WC_HEADERW, nullptr, header_style, 0, 0, 0, 0, window(), nullptr,
                                  create ? create->hInstance : nullptr, nullptr);
        layout_header();
    }

    bool header_shown() const { return view() == LVS_REPORT && !(style() & LVS_NOCOLUMNHEADER); }

    // Reads the height that layout_header last gave the window. A hidden header counts as 0,
    // whatever its size, so the items then begin at the top.
    int header_height() const
    {
        if (!header_ || !header_shown())
            return 0;
        RECT rect{};
        GetWindowRect(header_, &rect);
        return rect.bottom - rect.top;
    }

    void layout_header()
    {
        // Moving the header can send messages that lead back here; the flag stops such a nested
        // call.
        if (!header_ || in_layout_)
            return;
        in_layout_ = true;
        RECT client = client_rect();
        WINDOWPOS position{};
        HDLAYOUT layout{&client, &position};
        // The header works out its own strip along the top of the client rectangle and fills in
        // position, so its height is decided there.
        SendMessageW(header_, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
        // Placing and showing happen in one call, so the header follows the view and
        // LVS_NOCOLUMNHEADER each time the layout runs.
        SetWindowPos(header_, nullptr, position.x, position.y, position.cx, position.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE | (header_shown() ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        in_layout_ = false;
    }

    LRESULT header_notification(const NMHDR* header)
    {
        // WM_NOTIFY from any window other than the control's own header is answered with 0.
        if (!header || header->hwndFrom != header_ || !header_)
            return 0;
        auto* change = reinterpret_cast<const NMHEADERW*>(header);
        if (header->code == HDN_ITEMCLICKW) {
            NMLISTVIEW click{};
            // A column click belongs to no item, so iItem is -1 and iSubItem carries the column's
            // index.
            click.iItem = -1;
            click.iSubItem = change->iItem;
            notify(LVN_COLUMNCLICK, click.hdr);
        } else if (header->code == HDN_ITEMCHANGEDW && change->pitem && (change->pitem->mask & HDI_WIDTH) &&
                   valid_column(change->iItem)) {
            // The width is written straight into the column and not through sync_header, which
            // would send the same change back to the header.
            columns_[static_cast<size_t>(change->iItem)].width = change->pitem->cxy;
            redraw();
        }
        return 0;
    }

    // --- Geometry ---

    int image_width(int list) const
    {
        int cx = 0, cy = 0;
        // Width 0 stands for no image list, so layouts simply reserve no icon space.
        return images_[list] && ImageList_GetIconSize(images_[list], &cx, &cy) ? cx : 0;
    }
    int image_height(int list) const
    {
        int cx = 0, cy = 0;
        return images_[list] && ImageList_GetIconSize(images_[list], &cx, &cy) ? cy : 0;
    }
    int small_icon_width() const { return image_width(LVSIL_SMALL); }
    // Measured once per font and image list: hit tests ask for every item.
    int row_height() const
    {
        // Zero means not measured yet. The taller of font and small image counts, plus 4 pixels: a
        // 13 pixel font with 16 pixel images gives 20.
        if (row_height_ == 0)
            row_height_ = std::max(TextMeasure(font_).height(), image_height(LVSIL_SMALL)) + 4;
        return row_height_;
    }

    RECT client_area() const
    {
        RECT client = client_rect();
        // Still in client coordinates: the top equals the header's height, and positions of items
        // have to be added to it.
        client.top += header_height();
        return client;
    }

    int rows_per_column() const
    {
        RECT area = client_area();
        // Only full rows count: 210 pixels with rows of 20 give 10. At least 1 is returned, even
        // for a tiny window, because callers divide by it.
        return std::max(1, static_cast<int>(area.bottom - area.top) / row_height());
    }

    // Items on one visual line of the icon views.
    int per_line() const
    {
        RECT area = client_area();
        int cell = view() == LVS_ICON ? kIconCellWidth : kSmallIconCellWidth;
        // At least 1, since box_of divides by the result and takes remainders with it.
        return std::max(1, static_cast<int>(area.right - area.left) / cell);
    }

    int count_per_page() const
    {
        RECT area = client_area();
        // May be 0 in a report too low for one row; the scrolling and paging code raises that to 1
        // itself.
        int rows = std::max(0, static_cast<int>(area.bottom - area.top) / row_height());
        switch (view()) {
        case LVS_REPORT: return rows;
        case LVS_LIST: return std::max(1, rows) * std::max(1, static_cast<int>(area.right / list_column_width_));
        // The icon views do not scroll, so all items count as one page.
        default: return count();
        }
    }

    int total_width() const
    {
        int width = 0;
        for (const Column& column : columns_)
            width += column.width;
        return width;
    }

    // The whole item, and inside it the icon and the label.
    struct ItemBox {
        // All four are in client coordinates. Without check boxes the state rectangle has no
        // width, and PtInRect finds no point in an empty rectangle.
        RECT bounds, state, icon, label;
    };

    bool checkboxes() const { return (extended_ & LVS_EX_CHECKBOXES) != 0; }
    int state_width() const { return checkboxes() ? kCheckBoxWidth : 0; }

    ItemBox box_of(int index) const
    {
        RECT area = client_area();
        int row_h = row_height();
        ItemBox box{};
        switch (view()) {
        case LVS_REPORT: {
            // Rows above top_ come out above the area. With a header of 20, rows of 20 and top_ 5,
            // item 7 starts at 20 + 2 * 20 = 60.
            int top = area.top + (index - top_) * row_h;
            int first = columns_.empty() ? total_width() : columns_.front().width;
            box.bounds = RECT{0, top, std::max(total_width(), first), top + row_h};
            box.state = RECT{0, top, state_width(), top + row_h};
            box.icon = RECT{box.state.right, top, box.state.right + small_icon_width(), top + row_h};
            // A first column narrower than check box and icon would turn the label inside out; the
            // max makes it empty instead.
            box.label = RECT{box.icon.right, top, std::max(first, static_cast<int>(box.icon.right)), top + row_h};
            break;
        }
        case LVS_LIST: {
            int rows = rows_per_column();
            // Rounds top_ down to the start of a column, since a deletion or a new size can leave
            // it in the middle. With 10 rows and top_ 23 the view starts at item 20, and item 34
            // falls in column 1, row 4.
            int first = top_ / rows * rows;
            int column = (index - first) / rows, row = (index - first) % rows;
            int left = column * list_column_width_, top = area.top + row * row_h;
            box.bounds = RECT{left, top, left + list_column_width_, top + row_h};
            box.state = RECT{left, top, left + state_width(), top + row_h};
            box.icon = RECT{box.state.right, top, box.state.right + small_icon_width(), top + row_h};
            box.label = RECT{box.icon.right, top, box.bounds.right, top + row_h};
            break;
        }
        case LVS_SMALLICON: {
            int across = per_line();
            int left = index % across * kSmallIconCellWidth, top = area.top + index / across * row_h;
            box.bounds = RECT{left, top, left + kSmallIconCellWidth, top + row_h};
            box.state = RECT{left, top, left + state_width(), top + row_h};
            box.icon = RECT{box.state.right, top, box.state.right + small_icon_width(), top + row_h};
            box.label = RECT{box.icon.right, top, box.bounds.right, top + row_h};
            break;
        }
        default: {
            int across = per_line();
            int left = index % across * kIconCellWidth, top = area.top + index / across * kIconCellHeight;
            // The icon takes at least 32 by 32 even without images, so label and hit area keep
            // their place.
            int icon_w = std::max(32, image_width(LVSIL_NORMAL)), icon_h = std::max(32, image_height(LVSIL_NORMAL));
            int icon_left = left + (kIconCellWidth - icon_w) / 2;
            box.bounds = RECT{left, top, left + kIconCellWidth, top + kIconCellHeight};
            box.icon = RECT{icon_left, top + 2, icon_left + icon_w, top + 2 + icon_h};
            // The check box stands to the left of the icon, level with its bottom edge. The label
            // below gets the rest of the cell: 70 - 2 - 32 = 36 pixels under a 32 pixel icon.
            box.state = RECT{icon_left - state_width(), box.icon.bottom - kCheckBoxWidth, icon_left, box.icon.bottom};
            box.label = RECT{left, box.icon.bottom, left + kIconCellWidth, top + kIconCellHeight};
            break;
        }
        }
        return box;
    }

    LRESULT get_item_rect(int index, RECT* rect) const
    {
        if (!rect || !valid(index))
            return FALSE;
        ItemBox box = box_of(index);
        // The caller passes the wanted part in rect->left, so it is read before the rectangle is
        // overwritten.
        switch (rect->left) {
        case LVIR_BOUNDS: *rect = box.bounds; break;
        case LVIR_ICON: *rect = box.icon; break;
        case LVIR_LABEL: *rect = box.label; break;
        case LVIR_SELECTBOUNDS: {
            RECT both{};
            // UnionRect ignores an empty rectangle, so without small images the result is just the
            // label.
            UnionRect(&both, &box.icon, &box.label);
            *rect = view() == LVS_REPORT && (extended_ & LVS_EX_FULLROWSELECT) ? box.bounds : both;
            break;
        }
        default: return FALSE;
        }
        return TRUE;
    }

    // Right edges are exclusive: with widths 100 and 50, x 99 is column 0, x 100 is column 1 and x
    // 150 gives -1. Callers that need a column turn -1 into 0.
    int column_at(int x) const
    {
        int left = 0;
        for (int n = 0; n < static_cast<int>(columns_.size()); ++n) {
            left += columns_[static_cast<size_t>(n)].width;
            if (x < left)
                return n;
        }
        return -1;
    }

    LRESULT hit_test(LVHITTESTINFO* info, bool subitems) const
    {
        if (!info)
            return -1;
        info->iItem = -1;
        info->iSubItem = 0;
        info->flags = LVHT_NOWHERE;
        RECT area = client_area();
        POINT at = info->pt;
        // The vertical tests come first, so a point beyond a corner is reported as above or below.
        // The header lies over the area and counts as above.
        if (at.y < area.top)
            info->flags = LVHT_ABOVE;
        else if (at.y >= area.bottom)
            info->flags = LVHT_BELOW;
        else if (at.x < 0)
            info->flags = LVHT_TOLEFT;
        else if (at.x >= area.right)
            info->flags = LVHT_TORIGHT;
        if (info->flags != LVHT_NOWHERE)
            return -1;
        // Items scrolled off the top are skipped, since their rectangles lie outside the area.
        int first = scrolls_by_rows() ? top_ : 0;
        for (int n = first; n < count(); ++n) {
            ItemBox box = box_of(n);
            if (!PtInRect(&box.bounds, at))
                continue;
            // The parts are tested before the row as a whole, so that click can tell a hit on the
            // check box from one on the item.
            if (checkboxes() && PtInRect(&box.state, at)) {
                info->flags = LVHT_ONITEMSTATEICON;
            } else if (PtInRect(&box.icon, at)) {
                info->flags = LVHT_ONITEMICON;
            } else if (PtInRect(&box.label, at)) {
                // The rest of a report row belongs to the item only for a subitem query or with
                // full row selection. Otherwise the point is a miss and the flags stay at
                // LVHT_NOWHERE.
                info->flags = LVHT_ONITEMLABEL;
            } else if (view() == LVS_REPORT && (subitems || (extended_ & LVS_EX_FULLROWSELECT))) {
                info->flags = LVHT_ONITEMLABEL;
            } else {
                return -1;
            }
            info->iItem = n;
            if (subitems && view() == LVS_REPORT)
                info->iSubItem = std::max(0, column_at(at.x));
            return n;
        }
        return -1;
    }

    LRESULT ensure_visible(int index)
    {
        if (!valid(index))
            return FALSE;
        if (scrolls_by_rows()) {
            int page = std::max(1, count_per_page());
            // A report moves just far enough: with a page of 10, item 12 below top_ 0 gives 12 -
            // 10 + 1 = 3. The list view moves by whole columns: with 10 rows and a page of 20,
            // item 25 gives (25 - 20 + 10) / 10 * 10 = 10.
            if (index < top_)
                top_ = view() == LVS_LIST ? index / rows_per_column() * rows_per_column() : index;
            else if (index >= top_ + page)
                top_ = view() == LVS_LIST ? (index - page + rows_per_column()) / rows_per_column() * rows_per_column()
                                          : index - page + 1;
            redraw();
        }
        return TRUE;
    }

    // --- The user ---

    static UINT key_flags(UINT keys)
    {
        // The mouse messages' MK_ bits and the notification's LVKF_ bits have different values, so
        // each is translated.
        return ((keys & MK_CONTROL) ? LVKF_CONTROL : 0) | ((keys & MK_SHIFT) ? LVKF_SHIFT : 0);
    }

    LRESULT tell_activation(UINT code, int index, POINT at, UINT keys) const
    {
        NMITEMACTIVATE activation{};
        activation.iItem = index;
        // Only a report has columns; a point right of the last one is counted as column 0.
        activation.iSubItem = index >= 0 && view() == LVS_REPORT ? std::max(0, column_at(at.x)) : 0;
        activation.ptAction = at;
        activation.uKeyFlags = key_flags(keys);
        activation.lParam = valid(index) ? items_[static_cast<size_t>(index)].data : 0;
        return notify(code, activation.hdr);
    }

    void click(POINT at, UINT keys, UINT code)
    {
        // Taking the focus comes first, so the parent gets NM_SETFOCUS before any change of
        // selection.
        if (GetFocus() != window())
            SetFocus(window());
        LVHITTESTINFO hit{};
        hit.pt = at;
        int index = static_cast<int>(hit_test(&hit, false));
        bool multiple = !single_selection();
        if (index >= 0) {
            // A left click on the check box changes only the check, leaving selection, focus and
            // mark alone. A right click there is handled like one on the item.
            if (code == NM_CLICK && hit.flags == LVHT_ONITEMSTATEICON) {
                toggle_check(index);
            } else if (code == NM_RCLICK) {
                // Right-clicking an already selected item moves only the focus, so a selection of
                // several items survives; an unselected one becomes the sole selection.
                if (!(items_[static_cast<size_t>(index)].state & LVIS_SELECTED))
                    select_only(index);
                else
                    change_state(index, LVIS_FOCUSED, LVIS_FOCUSED);
            } else if (multiple && (keys & MK_CONTROL)) {
                UINT selected = items_[static_cast<size_t>(index)].state & LVIS_SELECTED;
                // The exclusive or flips the selection bit while the focus is set either way, and
                // both go to the parent as one change.
                change_state(index, (selected ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                mark_ = index;
            } else if (multiple && (keys & MK_SHIFT) && valid(mark_)) {
                // The mark stays where it is, so further Shift clicks span from the same starting
                // item.
                select_range(mark_, index);
            } else {
                select_only(index);
                mark_ = index;
            }
        } else if (!(keys & (MK_CONTROL | MK_SHIFT))) {
            // A click on empty space clears the selection, unless Ctrl or Shift is held.
            select_only(-1);
        }
        // Sent last, so the parent sees the new selection. The index is tested again because the
        // changes above ran the parent's code, which may have deleted the item.
        tell_activation(code, valid(index) ? index : -1, at, keys);
    }

    void toggle_check(int index)
    {
        // Anything other than the checked image counts as unchecked, so an item without a state
        // image becomes checked.
        bool checked = (items_[static_cast<size_t>(index)].state & LVIS_STATEIMAGEMASK) == kChecked;
        change_state(index, checked ? kUnchecked : kChecked, LVIS_STATEIMAGEMASK);
    }

    void select_range(int from, int to)
    {
        int low = std::min(from, to), high = std::max(from, to);
        // Items outside the range are deselected in the same pass. With the mark at 6 and a click
        // on 2, items 2 to 6 end up selected and the focus goes to 2.
        for (int n = 0; n < count(); ++n)
            change_state(n, n >= low && n <= high ? LVIS_SELECTED : 0, LVIS_SELECTED);
        change_state(to, LVIS_FOCUSED, LVIS_FOCUSED);
    }

    void double_click(POINT at, UINT keys)
    {
        LVHITTESTINFO hit{};
        hit.pt = at;
        int index = static_cast<int>(hit_test(&hit, false));
        // NM_DBLCLK goes out even over empty space, with index -1. Activation follows only for an
        // item that still exists after the parent has handled it.
        tell_activation(NM_DBLCLK, index, at, keys);
        if (valid(index))
            tell_activation(LVN_ITEMACTIVATE, index, at, keys);
    }

    // At most one item is expected to have the focus; the first one found is returned, or -1.
    int focused() const { return static_cast<int>(next_item(-1, LVNI_FOCUSED)); }

    // The item a navigation key moves to (before clamping), or nothing.
    std::optional<int> key_target(UINT key) const
    {
        static constexpr UINT kKeys[] = {VK_HOME, VK_END, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_PRIOR, VK_NEXT};
        // Other keys are sorted out first, so that without a focused item they do not count as a
        // move to item 0.
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
            return std::nullopt;
        int current = focused();
        int last = count() - 1;
        // Without a focused item End goes to the last one and every other navigation key to the
        // first.
        if (current < 0)
            return key == VK_END ? last : 0;
        bool rows = scrolls_by_rows();
        int line = rows ? 1 : per_line();
        int page = std::max(1, view() == LVS_REPORT ? count_per_page() : rows_per_column());
        switch (key) {
        case VK_HOME: return 0;
        case VK_END: return last;
        case VK_UP: return view() == LVS_LIST ? current - 1 : current - line;
        case VK_DOWN: return view() == LVS_LIST ? current + 1 : current + line;
        case VK_LEFT:
            // A report has no sideways neighbours, so the current item is returned and key_down
            // selects it again. In the list view one step sideways is a full column.
            return view() == LVS_REPORT ? current : view() == LVS_LIST ? current - rows_per_column() : current - 1;
        case VK_RIGHT:
            return view() == LVS_REPORT ? current : view() == LVS_LIST ? current + rows_per_column() : current + 1;
        case VK_PRIOR: return current - page;
        case VK_NEXT: return current + page;
        default: return std::nullopt;
        }
    }

    void key_down(UINT key)
    {
        NMLVKEYDOWN down{};
        down.wVKey = static_cast<WORD>(key);
        down.flags = 0;
        // Sent before the empty test, so the parent hears of keys in an empty list too.
        notify(LVN_KEYDOWN, down.hdr);
        // Beyond this point there is a last item, which the clamp below needs for its upper bound.
        if (items_.empty())
            return;
        if (key == VK_SPACE) {
            int current = focused();
            // With check boxes Space toggles the check and does not touch the selection; without
            // them it adds the focused item to the selection.
            if (valid(current) && checkboxes())
                toggle_check(current);
            else if (valid(current))
                change_state(current, LVIS_SELECTED, LVIS_SELECTED);
            return;
        }
        if (key == VK_RETURN) {
            // NM_RETURN is sent even when no item has the focus; activation needs one and reports
            // no mouse position.
            notify(NM_RETURN);
            int current = focused();
            if (valid(current))
                tell_activation(LVN_ITEMACTIVATE, current, POINT{0, 0}, 0);
            return;
        }
        std::optional<int> moved = key_target(key);
        if (!moved)
            return;
        // Page and line steps may overshoot: from item 8 of 10 a page of 5 gives 13, which becomes
        // 9.
        int target = std::clamp(*moved, 0, count() - 1);
        select_only(target);
        mark_ = target;
        ensure_visible(target);
    }

    // --- Painting ---

    static void paint_check_box(HDC dc, const RECT& area, bool checked)
    {
        int size = 13;
        // Centres the box in its area: across the 16 pixel state column it starts (16 - 13) / 2 =
        // 1 pixel in.
        int left = area.left + (area.right - area.left - size) / 2, top = area.top + (area.bottom - area.top - size) / 2;
        RECT box{left, top, left + size, top + size};
        fill(dc, box, GetSysColor(COLOR_WINDOW));
        frame(dc, box, false);
        if (!checked)
            return;
        COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
        // A tick: down from the left, then up to the right.
        for (int n = 0; n < 7; ++n) {
            // The rows run 5, 6, 7, 8, 7, 6, 5 from the top for n from 0 to 6, each stroke two
            // pixels high.
            int x = left + 3 + n, y = n < 3 ? top + 5 + n : top + 9 - (n - 2);
            fill(dc, RECT{x, y, x + 1, y + 2}, ink);
        }
    }

    void paint()
    {
        PaintSession session(window());
        HDC dc = session.dc();
        RECT client = client_rect();
        COLORREF back = background_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : background_;
        // Covers the whole client area, since WM_ERASEBKGND leaves the old contents standing.
        fill(dc, client, back);
        bool focus = GetFocus() == window();
        RECT area = client_area();
        COLORREF ink = text_colour_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : text_colour_;
        for (int n = scrolls_by_rows() ? top_ : 0; n < count(); ++n) {
            ItemBox box = box_of(n);
            // Later items lie further down or further right, so the first one outside ends the
            // loop.
            if (box.bounds.top >= area.bottom || box.bounds.left >= area.right)
                break;
            const Item& item = items_[static_cast<size_t>(n)];
            // Without the focus a selection is drawn only under LVS_SHOWSELALWAYS, and then in the
            // grey button colour with ordinary text.
            bool selected = (item.state & LVIS_SELECTED) && (focus || (style() & LVS_SHOWSELALWAYS));
            RECT mark{};
            // get_item_rect takes the wanted part from left, the same as for LVM_GETITEMRECT, so
            // the highlight matches what programs are told.
            mark.left = LVIR_SELECTBOUNDS;
            get_item_rect(n, &mark);
            if (selected)
                fill(dc, mark, GetSysColor(focus ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
            COLORREF colour = selected && focus ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink;
            if (checkboxes())
                paint_check_box(dc, box.state, (item.state & LVIS_STATEIMAGEMASK) == kChecked);
            HIMAGELIST images = view() == LVS_ICON ? images_[LVSIL_NORMAL] : images_[LVSIL_SMALL];
            // A negative image index draws nothing, while the space for the icon remains.
            if (images && item.image >= 0)
                ImageList_Draw(images, item.image, dc, box.icon.left, box.icon.top, ILD_TRANSPARENT);
            RECT label = box.label;
            if (view() == LVS_ICON) {
                text(dc, font_, text_of(n, 0), label, DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS, colour);
                continue;
            }
            label.left += 2;
            text(dc, font_, text_of(n, 0), label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, colour);
            if (view() != LVS_REPORT)
                continue;
            // Column 0 has been drawn as the label, so the cells begin at its right edge and at
            // index 1.
            int left = columns_.empty() ? 0 : columns_.front().width;
            for (size_t c = 1; c < columns_.size(); ++c) {
                RECT cell{left + 6, box.bounds.top, left + columns_[c].width - 2, box.bounds.bottom};
                UINT align = (columns_[c].format & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? DT_RIGHT
                             : (columns_[c].format & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                                          : DT_LEFT;
                bool full = extended_ & LVS_EX_FULLROWSELECT;
                // Looked up by the column's subitem number, not its position. The highlight
                // reaches these cells only with full row selection, so only then do they take its
                // text colour.
                text(dc, font_, text_of(n, columns_[c].subitem), cell,
                     align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, full ? colour : ink);
                left += columns_[c].width;
            }
            if (extended_ & LVS_EX_GRIDLINES)
                fill(dc, RECT{0, box.bounds.bottom - 1, total_width(), box.bounds.bottom}, GetSysColor(COLOR_BTNFACE));
        }
        // The vertical lines are drawn once after the rows and run to the bottom of the area, past
        // the last item; each takes the last pixel of its column.
        if (view() == LVS_REPORT && (extended_ & LVS_EX_GRIDLINES)) {
            int left = 0;
            for (const Column& column : columns_) {
                left += column.width;
                fill(dc, RECT{left - 1, area.top, left, area.bottom}, GetSysColor(COLOR_BTNFACE));
            }
        }
    }

    std::vector<Item> items_;
    // Runs parallel to the header's items: the same index means the same column in both, so
    // insertions and deletions must reach both.
    std::vector<Column> columns_;
    HWND header_ = nullptr;
    bool in_layout_ = false;
    // Indexed by LVSIL_NORMAL, LVSIL_SMALL and LVSIL_STATE.
    HIMAGELIST images_[3] = {nullptr, nullptr, nullptr};
    DWORD extended_ = 0;
    COLORREF background_ = CLR_DEFAULT;
    COLORREF text_colour_ = CLR_DEFAULT;
    COLORREF text_background_ = CLR_DEFAULT;
    HFONT font_ = nullptr;
    // Zero means unknown. It is mutable because the const geometry methods fill it in when first
    // needed.
    mutable int row_height_ = 0;
    // Index of the first item shown in report and list view, not a pixel offset.
    int top_ = 0;
    // The item from which a Shift click selects a range, or -1 when there is none.
    int mark_ = -1;
    int list_column_width_ = kListColumnWidth;
};

}  // namespace

WNDCLASSEXW list_view_class() { return control_class<ListView>(WC_LISTVIEWW); }

}  // namespace vnx2::user::common_controls
