// The tab control: a row (or rows) of tabs over a display area. Items keep
// a text, an image index, a state and the caller's parameter bytes; the
// user's selection (mouse or keys) asks the parent with TCN_SELCHANGING
// before it changes and tells it with TCN_SELCHANGE after.
#include "tab_control.h"

#include "../windows/system_classes.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace vnx2::user {
namespace {

// Geometry in pixels: the tabs start kRowTop below the top edge, the frame of
// the display area begins under the last row, and the display area lies
// kBodyInset inside that frame.
constexpr int kRowTop = 2;
constexpr int kBodyInset = 4;
constexpr int kDefaultPaddingX = 6;
constexpr int kDefaultPaddingY = 3;
// layout() adds this gap to the width of a tab with an image and paint() skips it before the text,
// so both must use the same value.
constexpr int kImageGap = 3;

struct TabItem {
    std::u16string text;
    int image = -1;
    DWORD state = 0;
    std::vector<BYTE> extra;  // the parameter bytes, TCM_SETITEMEXTRA long
    RECT rect{};
};

// The state behind one tab window. handle() turns messages into calls on the item list; whatever
// alters the size or place of tabs must run layout(), because paint(), hit_test() and
// adjust_rect() read the rectangles and row figures it stored and measure no text themselves. A
// change of selection alone needs only a repaint.
class TabControl {
public:
    explicit TabControl(HWND hwnd) : hwnd_(hwnd) {}

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    DWORD style() const { return static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)); }
    int count() const { return static_cast<int>(items_.size()); }
    bool valid(int index) const { return index >= 0 && index < count(); }

    LRESULT insert(int index, const TCITEMW* item);
    BOOL set_item(int index, const TCITEMW* item);
    BOOL get_item(int index, TCITEMW* item) const;
    BOOL remove(int index);
    void remove_all();
    int set_selection(int index);
    void set_focus_item(int index);
    bool select_by_user(int index);
    int hit_test(POINT pt, UINT* flags) const;
    void adjust_rect(BOOL larger, RECT* rect) const;
    LRESULT key_down(WPARAM key);
    void layout();
    void paint();
    LRESULT notify(UINT code) const;
    void changed();

    HWND hwnd_;
    std::vector<TabItem> items_;
    // Both indexes are -1 for none, and insert() and remove() shift them so that they stay on the
    // same tab. Selecting moves both; with TCS_BUTTONS the focus can move alone.
    int selected_ = -1;
    int focused_ = -1;
    // The length of extra in each item. It can change only while there are no items, so the copies
    // in insert(), set_item() and get_item() always match the buffers.
    size_t extra_size_ = sizeof(LPARAM);
    // The image list and the font belong to the caller; the control never destroys them.
    HIMAGELIST images_ = nullptr;
    HFONT font_ = nullptr;
    int padding_x_ = kDefaultPaddingX;
    int padding_y_ = kDefaultPaddingY;
    int fixed_width_ = 0;  // TCM_SETITEMSIZE
    int fixed_height_ = 0;
    int min_width_ = -1;   // -1: the default minimum
    // Results of the last layout(), from which adjust_rect() computes the height of the tab strip.
    int row_height_ = 0;
    int rows_ = 1;
};

// Null before WM_NCCREATE has stored the object and again once WM_NCDESTROY has cleared it.
TabControl* control_of(HWND hwnd) { return reinterpret_cast<TabControl*>(GetWindowLongPtrW(hwnd, 0)); }

// Returns the parent's answer, which select_by_user() reads as a veto; without a parent the answer
// is 0, so nothing is refused. The header can live on the stack because SendMessageW returns only
// after the parent has handled it.
LRESULT TabControl::notify(UINT code) const
{
    NMHDR header{hwnd_, static_cast<UINT_PTR>(GetWindowLongPtrW(hwnd_, GWLP_ID)), code};
    HWND parent = GetParent(hwnd_);
    return parent ? SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
}

// The layout comes first so that the repaint finds rectangles that match the new items.
void TabControl::changed()
{
    layout();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT TabControl::insert(int index, const TCITEMW* item)
{
    if (!item || index < 0)
        return -1;
    // An index past the end appends: 99 with three tabs becomes 3. A negative one has been refused
    // above.
    index = std::min(index, count());
    TabItem tab;
    tab.extra.assign(extra_size_, 0);
    // A pointer of -1 is a marker, not an address, and must not be read; the tab then starts with
    // no text.
    if ((item->mask & TCIF_TEXT) && item->pszText && item->pszText != reinterpret_cast<LPWSTR>(-1))
        tab.text = item->pszText;
    if (item->mask & TCIF_IMAGE)
        tab.image = item->iImage;
    if (item->mask & TCIF_STATE)
        tab.state = item->dwState & item->dwStateMask;
    // With a larger extra_size_ this reads on past lParam, so the caller's structure must hold
    // that many bytes from there. Without TCIF_PARAM the bytes stay zero.
    if (item->mask & TCIF_PARAM)
        std::memcpy(tab.extra.data(), &item->lParam, extra_size_);
    items_.insert(items_.begin() + index, std::move(tab));
    // The first tab becomes the selected one; later tabs shift the
    // selection when they go before it.
    if (selected_ < 0 && count() == 1)
        selected_ = 0;
    else if (selected_ >= index)
        ++selected_;
    // The focus follows the same rule as the selection: with the focus on tab 2, an insertion at 1
    // moves it to 3, and one at 3 leaves it alone.
    if (focused_ < 0 && count() == 1)
        focused_ = 0;
    else if (focused_ >= index)
        ++focused_;
    changed();
    return index;
}

BOOL TabControl::set_item(int index, const TCITEMW* item)
{
    if (!item || !valid(index))
        return FALSE;
    TabItem& tab = items_[static_cast<size_t>(index)];
    // Unlike a missing TCIF_TEXT, which keeps the old text, a null pointer or the -1 marker clears
    // it.
    if (item->mask & TCIF_TEXT)
        tab.text = item->pszText && item->pszText != reinterpret_cast<LPWSTR>(-1) ? item->pszText : u"";
    if (item->mask & TCIF_IMAGE)
        tab.image = item->iImage;
    // Only the bits named in the mask change: state 1 with mask 2 and new state 2 becomes 3.
    if (item->mask & TCIF_STATE)
        tab.state = (tab.state & ~item->dwStateMask) | (item->dwState & item->dwStateMask);
    if (item->mask & TCIF_PARAM)
        std::memcpy(tab.extra.data(), &item->lParam, extra_size_);
    changed();
    return TRUE;
}

BOOL TabControl::get_item(int index, TCITEMW* item) const
{
    if (!item || !valid(index))
        return FALSE;
    const TabItem& tab = items_[static_cast<size_t>(index)];
    if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        // cchTextMax counts the terminator, so a buffer of 5 gets at most 4 characters and the
        // zero. Longer text is cut without an error.
        size_t n = std::min(tab.text.size(), static_cast<size_t>(item->cchTextMax - 1));
        std::memcpy(item->pszText, tab.text.data(), n * sizeof(WCHAR));
        item->pszText[n] = 0;
    }
    if (item->mask & TCIF_IMAGE)
        item->iImage = tab.image;
    if (item->mask & TCIF_STATE)
        item->dwState = tab.state & item->dwStateMask;
    // Writes extra_size_ bytes starting at lParam, so the caller needs the same room behind it as
    // when setting the item.
    if (item->mask & TCIF_PARAM)
        std::memcpy(&item->lParam, tab.extra.data(), extra_size_);
    return TRUE;
}

BOOL TabControl::remove(int index)
{
    if (!valid(index))
        return FALSE;
    items_.erase(items_.begin() + index);
    // Deleting the selected tab leaves none selected; the owner picks one.
    if (selected_ == index)
        selected_ = -1;
    else if (selected_ > index)
        --selected_;
    // Deleting tab 1 while the focus is on 3 leaves it on 2, still the same tab.
    if (focused_ == index)
        focused_ = -1;
    else if (focused_ > index)
        --focused_;
    changed();
    return TRUE;
}

void TabControl::remove_all()
{
    items_.clear();
    selected_ = focused_ = -1;
    changed();
}

// The program's way to select: it sends no notification and so cannot be refused. Returns the
// previous index, or -1 for an invalid one, which leaves the selection as it was.
int TabControl::set_selection(int index)
{
    if (!valid(index))
        return -1;
    int previous = selected_;
    selected_ = focused_ = index;
    InvalidateRect(hwnd_, nullptr, TRUE);
    return previous;
}

bool TabControl::select_by_user(int index)
{
    // Choosing the tab that is already selected stops here, so the parent hears nothing about it.
    if (!valid(index) || index == selected_)
        return false;
    // A nonzero answer from the parent keeps the old selection, and TCN_SELCHANGE is then not
    // sent.
    if (notify(TCN_SELCHANGING))
        return false;
    // Stored before TCN_SELCHANGE goes out, so a parent that asks for TCM_GETCURSEL while handling
    // it gets the new tab.
    selected_ = focused_ = index;
    InvalidateRect(hwnd_, nullptr, TRUE);
    notify(TCN_SELCHANGE);
    return true;
}

void TabControl::set_focus_item(int index)
{
    if (!valid(index))
        return;
    // Tabs (not buttons) keep focus and selection together, so moving the
    // focus is a selection the parent is asked about.
    if (!(style() & TCS_BUTTONS)) {
        select_by_user(index);
        return;
    }
    // In button style only the focus moves and the selection stays; the parent is told with
    // TCN_FOCUSCHANGE but not asked.
    if (focused_ != index) {
        focused_ = index;
        notify(TCN_FOCUSCHANGE);
        InvalidateRect(hwnd_, nullptr, TRUE);
    }
}

int TabControl::hit_test(POINT pt, UINT* flags) const
{
    for (int i = 0; i < count(); ++i) {
        // PtInRect leaves out the right and bottom edges, so a point on the border between two
        // neighbours belongs to the right-hand one. The rectangles are those of layout(), without
        // the growth paint() gives the selected tab.
        if (PtInRect(&items_[static_cast<size_t>(i)].rect, pt)) {
            if (flags)
                *flags = TCHT_ONITEM;
            return i;
        }
    }
    if (flags)
        *flags = TCHT_NOWHERE;
    return -1;
}

// Converts between the window's rectangle and its display area, in place. With one row 19 high at
// the top, 0,0,200,100 shrinks to 4,25,196,96, since 2 + 19 + 4 = 25; larger reverses the signs
// and gives the first rectangle back. TCS_BOTTOM moves the strip's share to the lower edge.
void TabControl::adjust_rect(BOOL larger, RECT* rect) const
{
    int tabs = rows_ * row_height_;
    bool bottom = (style() & TCS_BOTTOM) != 0;
    int top = bottom ? kBodyInset : kRowTop + tabs + kBodyInset;
    int below = bottom ? kRowTop + tabs + kBodyInset : kBodyInset;
    int sign = larger ? -1 : 1;
    rect->left += sign * kBodyInset;
    rect->right -= sign * kBodyInset;
    rect->top += sign * top;
    rect->bottom -= sign * below;
}

LRESULT TabControl::key_down(WPARAM key)
{
    NMTCKEYDOWN down{};
    down.hdr = {hwnd_, static_cast<UINT_PTR>(GetWindowLongPtrW(hwnd_, GWLP_ID)), TCN_KEYDOWN};
    down.wVKey = static_cast<WORD>(key);
    HWND parent = GetParent(hwnd_);
    // The parent hears of each key, including those the switch below ignores, and before any move
    // takes place.
    if (parent)
        SendMessageW(parent, WM_NOTIFY, down.hdr.idFrom, reinterpret_cast<LPARAM>(&down));
    // After the focused tab is deleted the movement starts from the selected one. With neither,
    // from is -1, so the right arrow reaches tab 0 and the left arrow gives -2, which valid()
    // rejects.
    int from = focused_ >= 0 ? focused_ : selected_;
    int to = from;
    switch (key) {
    case VK_LEFT:
    case VK_UP:
        to = from - 1;
        break;
    case VK_RIGHT:
    case VK_DOWN:
        to = from + 1;
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = count() - 1;
        break;
    default:
        return 0;
    }
    // The ends do not wrap: an arrow past the first or last tab does nothing, nor do Home and End
    // in an empty control.
    if (valid(to) && to != from)
        set_focus_item(to);
    return 0;
}

// Measures the tabs, assigns them to rows and stores each rectangle, along with row_height_ and
// rows_. It does not repaint; callers invalidate the window where that is needed.
void TabControl::layout()
{
    RECT client{};
    GetClientRect(hwnd_, &client);
    // A memory device context is enough for measuring text. If it or the metrics cannot be had,
    // the height falls back to 13 and text counts as having no width.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = nullptr;
    HGDIOBJ font = font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT);
    if (dc && font)
        old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    int text_height = dc && GetTextMetricsW(dc, &metrics) ? metrics.tmHeight : 13;
    int image_cx = 0, image_cy = 0;
    if (images_)
        ImageList_GetIconSize(images_, &image_cx, &image_cy);
    // With text 13 high and padding 3 a row is 19 high; an image 16 high raises that to 22. A
    // fixed height replaces the sum altogether.
    row_height_ = fixed_height_ > 0 ? fixed_height_ : std::max(text_height, image_cy) + 2 * padding_y_;

    std::vector<int> widths;
    int widest = 0;
    for (const TabItem& tab : items_) {
        SIZE extent{};
        if (dc && !tab.text.empty())
            GetTextExtentPoint32W(dc, tab.text.c_str(), static_cast<int>(tab.text.size()), &extent);
        // Text 40 wide with padding 6 gives 52, and an image 16 wide brings it to 71. paint()
        // places image and text by the same steps.
        int width = extent.cx + 2 * padding_x_;
        if (images_ && tab.image >= 0)
            width += image_cx + kImageGap;
        int minimum = min_width_ >= 0 ? min_width_ : 2 * padding_x_;
        widths.push_back(std::max(width, minimum));
        widest = std::max(widest, widths.back());
    }
    // The font must be selected out before the context is deleted.
    if (old)
        SelectObject(dc, old);
    if (dc)
        DeleteDC(dc);

    // Rows fill from the left; TCS_MULTILINE starts a new row where a tab
    // would pass the right edge.
    bool multiline = (style() & TCS_MULTILINE) != 0;
    bool bottom = (style() & TCS_BOTTOM) != 0;
    int right_edge = client.right - kRowTop;
    int x = kRowTop, row = 0;
    std::vector<int> row_of(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        int width = (style() & TCS_FIXEDWIDTH) ? (fixed_width_ > 0 ? fixed_width_ : widest) : widths[i];
        // With a client width of 200 the edge is 198: tabs 80 wide start at 2 and 82, and a third
        // would end at 242, so it opens row 1 at 2. The test on x keeps a tab wider than the
        // window in its row instead of leaving an empty row before it.
        if (multiline && x > kRowTop && x + width > right_edge) {
            ++row;
            x = kRowTop;
        }
        row_of[i] = row;
        items_[i].rect.left = x;
        items_[i].rect.right = x + width;
        x += width;
    }
    // Even an empty control counts one row, so its strip keeps its height.
    rows_ = row + 1;
    for (size_t i = 0; i < items_.size(); ++i) {
        // Rows are stacked from the outer edge inwards. With rows 19 high, row 1 starts at 21 at
        // the top; with TCS_BOTTOM and a height of 100, row 0 starts at 79 and row 1 at 60.
        int top = bottom ? client.bottom - kRowTop - (row_of[i] + 1) * row_height_ : kRowTop + row_of[i] * row_height_;
        items_[i].rect.top = top;
        items_[i].rect.bottom = top + row_height_;
    }
}

// A one-colour strip of the classic 3-D edges.
void strip(HDC dc, int left, int top, int right, int bottom, int colour)
{
    RECT rect{left, top, right, bottom};
    FillRect(dc, &rect, GetSysColorBrush(colour));
}

// The display area's raised frame: light top and left, dark right and bottom.
void draw_body(HDC dc, const RECT& b)
{
    // The dark strips come after the light ones and reach into the corners, so the order decides
    // the colour where they meet.
    strip(dc, b.left, b.top, b.right - 1, b.top + 1, COLOR_BTNHIGHLIGHT);
    strip(dc, b.left, b.top, b.left + 1, b.bottom - 1, COLOR_BTNHIGHLIGHT);
    strip(dc, b.right - 2, b.top + 1, b.right - 1, b.bottom - 1, COLOR_BTNSHADOW);
    strip(dc, b.right - 1, b.top, b.right, b.bottom, COLOR_3DDKSHADOW);
    strip(dc, b.left + 1, b.bottom - 2, b.right - 1, b.bottom - 1, COLOR_BTNSHADOW);
    strip(dc, b.left, b.bottom - 1, b.right, b.bottom, COLOR_3DDKSHADOW);
}

// A tab standing on the display area, open at the bottom.
void draw_tab(HDC dc, const RECT& t)
{
    // The face is filled first and the edges are laid over it. The corner pixels at the top stay
    // unpainted, which rounds the tab.
    strip(dc, t.left + 1, t.top + 1, t.right - 1, t.bottom, COLOR_BTNFACE);
    strip(dc, t.left, t.top + 2, t.left + 1, t.bottom, COLOR_BTNHIGHLIGHT);
    strip(dc, t.left + 1, t.top + 1, t.left + 2, t.top + 2, COLOR_BTNHIGHLIGHT);
    strip(dc, t.left + 2, t.top, t.right - 2, t.top + 1, COLOR_BTNHIGHLIGHT);
    strip(dc, t.right - 2, t.top + 2, t.right - 1, t.bottom, COLOR_BTNSHADOW);
    strip(dc, t.right - 2, t.top + 1, t.right - 1, t.top + 2, COLOR_3DDKSHADOW);
    strip(dc, t.right - 1, t.top + 2, t.right, t.bottom, COLOR_3DDKSHADOW);
}

void TabControl::paint()
{
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd_, &ps);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    RECT body = client;
    adjust_rect(FALSE, &body);
    // adjust_rect() gave the inner display area; growing it by the inset gives the frame around
    // it. For one row 19 high in 200 by 100 that is 0,21,200,100, starting right under the tabs.
    InflateRect(&body, kBodyInset, kBodyInset);
    if (!(style() & TCS_BUTTONS))
        draw_body(dc, body);
    HGDIOBJ old_font = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    int image_cx = 0, image_cy = 0;
    if (images_)
        ImageList_GetIconSize(images_, &image_cx, &image_cy);
    // The selected tab last: it is larger and covers the frame under it,
    // so that it joins the display area.
    std::vector<int> order;
    for (int i = 0; i < count(); ++i)
        if (i != selected_)
            order.push_back(i);
    if (valid(selected_))
        order.push_back(selected_);
    for (int i : order) {
        const TabItem& tab = items_[static_cast<size_t>(i)];
        RECT rect = tab.rect;
        if (i == selected_) {
            // A tab at 2,2,54,21 grows to 0,0,56,22. The extra pixel at the bottom covers the
            // frame's top line, and the sides overlap the neighbours.
            InflateRect(&rect, 2, 0);
            rect.top -= 2;
            rect.bottom += 1;
        }
        draw_tab(dc, rect);
        RECT text = rect;
        text.left += padding_x_;
        if (images_ && tab.image >= 0) {
            ImageList_Draw(images_, tab.image, dc, text.left, rect.top + (rect.bottom - rect.top - image_cy) / 2,
                           ILD_TRANSPARENT);
            text.left += image_cx + kImageGap;
        }
        // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
        DrawTextW(dc, tab.text.c_str(), static_cast<int>(tab.text.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
        // The dotted rectangle shows only while this window has the keyboard, which is why
        // WM_SETFOCUS and WM_KILLFOCUS both invalidate it.
        if (i == focused_ && GetFocus() == hwnd_) {
            RECT focus = rect;
            InflateRect(&focus, -3, -3);
            DrawFocusRect(dc, &focus);
        }
    }
    // The caller's font must not stay selected in the context once painting ends.
    if (old_font)
        SelectObject(dc, old_font);
    EndPaint(hwnd_, &ps);
}

LRESULT TabControl::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TCM_INSERTITEMW:
        return insert(static_cast<int>(wParam), reinterpret_cast<const TCITEMW*>(lParam));
    case TCM_SETITEMW:
        return set_item(static_cast<int>(wParam), reinterpret_cast<const TCITEMW*>(lParam));
    case TCM_GETITEMW:
        return get_item(static_cast<int>(wParam), reinterpret_cast<TCITEMW*>(lParam));
    case TCM_DELETEITEM:
        return remove(static_cast<int>(wParam));
    case TCM_DELETEALLITEMS:
        remove_all();
        return TRUE;
    case TCM_GETITEMCOUNT:
        return count();
    case TCM_GETCURSEL:
        return selected_;
    case TCM_SETCURSEL:
        return set_selection(static_cast<int>(wParam));
    case TCM_GETCURFOCUS:
        return focused_;
    case TCM_SETCURFOCUS:
        set_focus_item(static_cast<int>(wParam));
        return 0;
    case TCM_GETITEMRECT: {
        int index = static_cast<int>(wParam);
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect || !valid(index))
            return FALSE;
        *rect = items_[static_cast<size_t>(index)].rect;
        return TRUE;
    }
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        return info ? hit_test(info->pt, &info->flags) : -1;
    }
    case TCM_ADJUSTRECT:
        if (lParam)
            adjust_rect(static_cast<BOOL>(wParam), reinterpret_cast<RECT*>(lParam));
        return 0;
    case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(images_);
    // Returns the old list, so the caller can destroy it if it is no longer needed.
    case TCM_SETIMAGELIST: {
        HIMAGELIST previous = images_;
        images_ = reinterpret_cast<HIMAGELIST>(lParam);
        changed();
        return reinterpret_cast<LRESULT>(previous);
    }
    case TCM_REMOVEIMAGE: {
        int removed = static_cast<int>(wParam);
        if (images_)
            ImageList_Remove(images_, removed);
        // Removing an image moves the later ones down by one, so the indexes must follow: after
        // removing 2, a tab with image 2 has none and one with 5 uses 4.
        for (TabItem& tab : items_) {
            if (tab.image == removed)
                tab.image = -1;
            else if (tab.image > removed)
                --tab.image;
        }
        changed();
        return 0;
    }
    case TCM_SETITEMEXTRA:
        // Only while the control holds no tabs, and at least a parameter's room.
        if (!items_.empty() || static_cast<INT_PTR>(wParam) < 0)
            return FALSE;
        // Never less than an LPARAM, so that a plain parameter always fits: asking for 4 bytes in
        // a 64-bit process gives 8.
        extra_size_ = std::max<size_t>(wParam, sizeof(LPARAM));
        return TRUE;
    case TCM_SETITEMSIZE: {
        LRESULT previous = MAKELONG(fixed_width_ > 0 ? fixed_width_ : 0, row_height_);
        // A height of zero returns to the height measured from the text; the width takes effect
        // only with TCS_FIXEDWIDTH.
        fixed_width_ = LOWORD(lParam);
        fixed_height_ = HIWORD(lParam);
        changed();
        return previous;
    }
    case TCM_SETPADDING:
        padding_x_ = LOWORD(lParam);
        padding_y_ = HIWORD(lParam);
        changed();
        return 0;
    case TCM_SETMINTABWIDTH: {
        int previous = min_width_ >= 0 ? min_width_ : 2 * kDefaultPaddingX;
        min_width_ = static_cast<int>(lParam);
        changed();
        return previous;
    }
    case TCM_GETROWCOUNT:
        return rows_;
    case TCM_DESELECTALL:
        for (TabItem& tab : items_)
            tab.state &= ~static_cast<DWORD>(TCIS_BUTTONPRESSED);
        InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
    case TCM_HIGHLIGHTITEM: {
        int index = static_cast<int>(wParam);
        if (!valid(index))
            return FALSE;
        DWORD& state = items_[static_cast<size_t>(index)].state;
        state = LOWORD(lParam) ? (state | TCIS_HIGHLIGHTED) : (state & ~static_cast<DWORD>(TCIS_HIGHLIGHTED));
        InvalidateRect(hwnd_, nullptr, TRUE);
        return TRUE;
    }
    case WM_LBUTTONDOWN: {
        // The coordinates are signed, and without the cast to short a position left of or above
        // the window would turn into a large positive one.
        POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        int index = hit_test(pt, nullptr);
        if ((style() & TCS_FOCUSONBUTTONDOWN) && !(style() & TCS_FOCUSNEVER))
            SetFocus(hwnd_);
        if (index >= 0)
            select_by_user(index);
        return 0;
    }
    case WM_KEYDOWN:
        return key_down(wParam);
    case WM_GETDLGCODE:
        // Keeps a dialog from taking the arrow keys for moving between its controls, so they reach
        // key_down().
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wParam);
        layout();
        if (LOWORD(lParam))
            InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_SIZE:
        // No invalidation is needed, as the class styles CS_HREDRAW and CS_VREDRAW repaint the
        // whole window on a change of size.
        layout();
        return 0;
    case WM_STYLECHANGED:
        // Styles such as TCS_MULTILINE, TCS_BOTTOM and TCS_FIXEDWIDTH decide where tabs go, so a
        // change needs a new layout.
        changed();
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    // paint() covers the whole client area, so erasing it first would only flicker.
    case WM_ERASEBKGND:
        return TRUE;
    default:
        return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

// Ties a TabControl to its window: created at WM_NCCREATE, kept in the window's extra bytes and
// deleted at WM_NCDESTROY, the last message a window gets.
LRESULT CALLBACK tab_procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TabControl* control = control_of(hwnd);
    if (message == WM_NCCREATE) {
        control = new (std::nothrow) TabControl(hwnd);
        // Returning FALSE here makes the creation of the window fail.
        if (!control)
            return FALSE;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(control));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Some messages, such as WM_GETMINMAXINFO, can come before WM_NCCREATE, when there is no
    // object yet.
    if (!control)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // Cleared before the delete, so a message arriving later finds null and takes the default
        // path instead of a dead object.
        SetWindowLongPtrW(hwnd, 0, 0);
        delete control;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return control->handle(message, wParam, lParam);
}

bool register_once()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = tab_procedure;
    // Room for the one pointer that control_of() reads at offset 0.
    wc.cbWndExtra = sizeof(TabControl*);
    wc.lpszClassName = WC_TABCONTROLW;
    if (register_system_class(wc))
        return true;
    // A class that is already there serves as well, so this counts as success.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The class also exists for a process that never initialises the common
// controls: the first lookup of an unknown class registers it.
void provide_tab_class() { vnx2_register_tab_class(); }
ClassProviderRegistration registration{provide_tab_class};

}  // namespace
}  // namespace vnx2::user

// May be called from several places and threads: the first call registers, others wait for it, and
// all return the stored result. A failure is remembered too and not tried again.
bool vnx2_register_tab_class()
{
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] { registered = vnx2::user::register_once(); });
    return registered;
}
