// The header: a row of column titles above a report view. A click on an
// item of a header with HDS_BUTTONS tells the parent (HDN_ITEMCLICK).
#include "control_painting.h"
#include "control_window.h"

#include <vector>

namespace vnx2::user::common_controls {
namespace {

// Keeps the columns in a vector whose order is their order on screen, and works out each rectangle
// by adding up widths, so painting, hit testing and HDM_GETITEMRECT agree without stored
// positions. Messages enter through handle; those that change items edit the vector and invalidate
// the window, leaving the drawing to WM_PAINT. Clicks and item changes reach the parent as
// WM_NOTIFY through tell. Item text is copied, while bitmaps, the image list and the font are held
// as handles that this code does not free.
struct HeaderItem {
    int width = 0;
    std::u16string text;
    int format = HDF_LEFT | HDF_STRING;
    LPARAM data = 0;
    int image = -1;
    HBITMAP bitmap = nullptr;
};

class Header final : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case HDM_GETITEMCOUNT: return static_cast<LRESULT>(items_.size());
        case HDM_INSERTITEMW: return insert(static_cast<int>(wParam), reinterpret_cast<const HDITEMW*>(lParam));
        case HDM_DELETEITEM:
            if (!valid(static_cast<int>(wParam)))
                return FALSE;
            items_.erase(items_.begin() + static_cast<int>(wParam));
            redraw();
            return TRUE;
        case HDM_GETITEMW: return get(static_cast<int>(wParam), reinterpret_cast<HDITEMW*>(lParam));
        case HDM_SETITEMW: return set(static_cast<int>(wParam), reinterpret_cast<const HDITEMW*>(lParam));
        case HDM_GETITEMRECT:
            if (!valid(static_cast<int>(wParam)) || !lParam)
                return FALSE;
            *reinterpret_cast<RECT*>(lParam) = item_rect(static_cast<int>(wParam));
            return TRUE;
        case HDM_HITTEST: return hit_test(reinterpret_cast<HDHITTESTINFO*>(lParam));
        case HDM_LAYOUT: return layout(reinterpret_cast<HDLAYOUT*>(lParam));
        case HDM_SETIMAGELIST: redraw(); return reinterpret_cast<LRESULT>(std::exchange(images_, reinterpret_cast<HIMAGELIST>(lParam)));
        case HDM_GETIMAGELIST: return reinterpret_cast<LRESULT>(images_);
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam))
                redraw();
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
        // Without HDS_BUTTONS the press is recorded as -1, so the matching button-up sends nothing
        // and no item is drawn sunken.
        case WM_LBUTTONDOWN: pressed_ = clickable() ? item_at(point_of(lParam)) : -1; redraw(); return 0;
        case WM_LBUTTONUP: {
            // The press is cleared before the parent is told, so messages arriving during the
            // notification find no item pressed. A click counts only when the button goes up over
            // the item it went down on.
            int item = std::exchange(pressed_, -1);
            if (item >= 0 && item == item_at(point_of(lParam)))
                tell(HDN_ITEMCLICKW, item);
            redraw();
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            int item = clickable() ? item_at(point_of(lParam)) : -1;
            if (item >= 0)
                tell(HDN_ITEMDBLCLICKW, item);
            return 0;
        }
        case WM_PAINT: paint(); return 0;
        // Claims the background as erased because paint fills the whole client area itself;
        // erasing first would only add flicker.
        case WM_ERASEBKGND: return TRUE;
        default: return DefWindowProcW(window(), message, wParam, lParam);
        }
    }

private:
    bool valid(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }
    bool clickable() const { return (style() & HDS_BUTTONS) != 0; }

    // Copies just the fields named in the mask, so an insert keeps the defaults of HeaderItem for
    // the rest and a set keeps the item's present values. Null text and the text-callback marker
    // are both stored as an empty string.
    static void apply(HeaderItem& item, const HDITEMW& from)
    {
        if (from.mask & HDI_WIDTH)
            item.width = from.cxy;
        if (from.mask & HDI_TEXT)
            item.text = string_of(from.pszText);
        if (from.mask & HDI_FORMAT)
            item.format = from.fmt;
        if (from.mask & HDI_LPARAM)
            item.data = from.lParam;
        if (from.mask & HDI_IMAGE)
            item.image = from.iImage;
        if (from.mask & HDI_BITMAP)
            item.bitmap = from.hbm;
    }

    LRESULT insert(int index, const HDITEMW* from)
    {
        if (!from || index < 0)
            return -1;
        HeaderItem item;
        apply(item, *from);
        // An index past the end appends: 99 in a header of three items becomes 3, and that actual
        // position is returned.
        index = std::min(index, static_cast<int>(items_.size()));
        items_.insert(items_.begin() + index, std::move(item));
        redraw();
        return index;
    }

    // Fills only the fields the caller's mask asks for. Text goes into the caller's own buffer,
    // cut to fit with its terminator, and a null buffer receives nothing.
    LRESULT get(int index, HDITEMW* to) const
    {
        if (!valid(index) || !to)
            return FALSE;
        const HeaderItem& item = items_[static_cast<size_t>(index)];
        if (to->mask & HDI_WIDTH)
            to->cxy = item.width;
        if (to->mask & HDI_TEXT)
            copy_out(item.text, to->pszText, to->cchTextMax);
        if (to->mask & HDI_FORMAT)
            to->fmt = item.format;
        if (to->mask & HDI_LPARAM)
            to->lParam = item.data;
        if (to->mask & HDI_IMAGE)
            to->iImage = item.image;
        if (to->mask & HDI_BITMAP)
            to->hbm = item.bitmap;
        // Items have no separate display order, so the order is the index itself.
        if (to->mask & HDI_ORDER)
            to->iOrder = index;
        return TRUE;
    }

    // HDN_ITEMCHANGING may refuse the change; HDN_ITEMCHANGED follows it.
    LRESULT set(int index, const HDITEMW* from)
    {
        if (!valid(index) || !from)
            return FALSE;
        HDITEMW proposed = *from;
        // A nonzero answer from the parent refuses the change and leaves the item untouched. With
        // no parent the answer is 0 and the change goes ahead.
        if (tell(HDN_ITEMCHANGINGW, index, &proposed))
            return FALSE;
        apply(items_[static_cast<size_t>(index)], *from);
        tell(HDN_ITEMCHANGEDW, index, &proposed);
        redraw();
        return TRUE;
    }

    // Returns the parent's answer. The NMHDR is the first member of NMHEADERW, so the parent can
    // cast the pointer it receives back to the full record; that record lives only until the call
    // returns.
    LRESULT tell(UINT code, int item, HDITEMW* record = nullptr) const
    {
        NMHEADERW header{};
        header.iItem = item;
        header.iButton = 0;
        header.pitem = record;
        return notify(code, header.hdr);
    }

    // The index must be valid, since it is not checked here. With widths 50, 80 and 30, item 1
    // spans 50 to 130.
    RECT item_rect(int index) const
    {
        RECT client = client_rect();
        int left = 0;
        for (int n = 0; n < index; ++n)
            left += items_[static_cast<size_t>(n)].width;
        return RECT{left, 0, left + items_[static_cast<size_t>(index)].width, client.bottom};
    }

    int item_at(POINT at) const
    {
        RECT client = client_rect();
        if (at.y < 0 || at.y >= client.bottom)
            return -1;
        for (int n = 0; n < static_cast<int>(items_.size()); ++n) {
            RECT rect = item_rect(n);
            // The right edge is exclusive, so x = 130 between items spanning 50 to 130 and 130 to
            // 160 belongs to the second, and an item of width 0 is never hit.
            if (at.x >= rect.left && at.x < rect.right)
                return n;
        }
        return -1;
    }

    LRESULT hit_test(HDHITTESTINFO* info) const
    {
        if (!info)
            return -1;
        RECT client = client_rect();
        info->iItem = item_at(info->pt);
        if (info->iItem >= 0) {
            RECT rect = item_rect(info->iItem);
            // The last three pixels of an item count as its divider: 127 to 129 for one ending at
            // 130. The divider still reports the item on its left.
            info->flags = info->pt.x >= rect.right - 3 ? HHT_ONDIVIDER : HHT_ONHEADER;
        } else if (info->pt.y < 0) {
            info->flags = HHT_ABOVE;
        } else if (info->pt.y >= client.bottom) {
            info->flags = HHT_BELOW;
        } else if (info->pt.x < 0) {
            info->flags = HHT_TOLEFT;
        } else {
            info->flags = HHT_NOWHERE;
        }
        return info->iItem;
    }

    // The header takes the top of the rectangle it is given.
    LRESULT layout(HDLAYOUT* layout) const
    {
        if (!layout || !layout->prc || !layout->pwpos)
            return FALSE;
        // A font height of 13 gives a header 19 pixels high. A hidden header takes no height, so
        // the caller's rectangle stays whole.
        int height = (style() & HDS_HIDDEN) ? 0 : TextMeasure(font_).height() + 6;
        RECT& area = *layout->prc;
        *layout->pwpos = WINDOWPOS{window(), nullptr, area.left, area.top, area.right - area.left, height, SWP_NOZORDER};
        // Moves the top down past the header, leaving the caller the space for its rows: an area
        // from 0 to 200 becomes 19 to 200 with a 19-pixel header.
        area.top += height;
        return TRUE;
    }

    void paint()
    {
        PaintSession session(window());
        HDC dc = session.dc();
        RECT client = client_rect();
        fill(dc, client, GetSysColor(COLOR_BTNFACE));
        for (int n = 0; n < static_cast<int>(items_.size()); ++n) {
            RECT rect = item_rect(n);
            frame(dc, rect, n != pressed_);
            InflateRect(&rect, -4, 0);
            const HeaderItem& item = items_[static_cast<size_t>(n)];
            // An image needs the format flag, an image list and a non-negative index; the text
            // then starts two pixels after the icon, or at the left margin when there is none.
            if ((item.format & HDF_IMAGE) && images_ && item.image >= 0) {
                int cx = 0, cy = 0;
                ImageList_GetIconSize(images_, &cx, &cy);
                ImageList_Draw(images_, item.image, dc, rect.left, (rect.top + rect.bottom - cy) / 2, ILD_TRANSPARENT);
                rect.left += cx + 2;
            }
            UINT align = (item.format & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                         : (item.format & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                        : DT_LEFT;
            text(dc, font_, item.text, rect, align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
                 GetSysColor(COLOR_BTNTEXT));
        }
    }

    std::vector<HeaderItem> items_;
    HIMAGELIST images_ = nullptr;
    HFONT font_ = nullptr;
    // Index of the item held down by the mouse, -1 when none; paint draws that item sunken.
    int pressed_ = -1;
};

}  // namespace

WNDCLASSEXW header_class() { return control_class<Header>(WC_HEADERW); }

}  // namespace vnx2::user::common_controls
