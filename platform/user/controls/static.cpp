// The static control: text, icons and bitmaps, with clicks reported under SS_NOTIFY.
#include "user/controls/control_paint.h"
#include "user/controls/control_support.h"

namespace vnx2::user::controls {
namespace {

// Shows text, a line or frame, or an image, as the type bits of the window style choose. At
// WM_NCCREATE create turns the title of an image static into a loaded icon or bitmap kept in
// StaticState, and WM_CREATE then fits the window to it. Later image messages go through
// set_image, which swaps the handle, fits again and repaints. Paint reads the style afresh each
// time and uses the state just for handles. Mouse and enable events reach the parent only under
// SS_NOTIFY.
struct StaticState {
    HFONT font = nullptr;
    HICON icon = nullptr;
    HBITMAP bitmap = nullptr;
};

// The type is one number in the low style bits, not a set of flags, so it has to be compared for
// equality after masking.
UINT type_of(HWND hwnd) { return style_of(hwnd) & SS_TYPEMASK; }

// A dialog template's ordinal title (0xFFFF, id) or a name is the image
// resource of an icon or bitmap static; the window text stays empty.
LRESULT create(HWND hwnd, StaticState& state, CREATESTRUCTW* create_struct)
{
    // Runs at WM_NCCREATE, before DefWindowProcW has taken the title, which is what lets an image
    // static replace it.
    const UINT type = create_struct->style & SS_TYPEMASK;
    LPCWSTR name = create_struct->lpszName;
    const bool image = type == SS_ICON || type == SS_BITMAP;
    if (!image || !name || !name[0]) {
        // A stray ordinal title on a text static reads as no text.
        if (name && name[0] == 0xFFFF) {
            // The replacement name goes into a copy, so the sender's creation structure is left
            // unchanged.
            CREATESTRUCTW copy = *create_struct;
            copy.lpszName = u"";
            return DefWindowProcW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&copy));
        }
        return DefWindowProcW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(create_struct));
    }
    // The unit after 0xFFFF is the resource id: 0xFFFF, 101 loads resource 101. The dialog
    // manager's ItemTitle builds titles of this form; others are taken as resource names.
    LPCWSTR resource = name[0] == 0xFFFF ? MAKEINTRESOURCEW(name[1]) : name;
    // A failed load leaves the handle null and doesn't stop creation; fit_to_image then keeps the
    // size and paint draws no image.
    if (type == SS_ICON)
        state.icon = LoadIconW(create_struct->hInstance, resource);
    else
        state.bitmap = LoadBitmapW(create_struct->hInstance, resource);
    CREATESTRUCTW copy = *create_struct;
    copy.lpszName = u"";
    return DefWindowProcW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&copy));
}

// An icon or bitmap static takes its image's size unless told otherwise.
void fit_to_image(HWND hwnd, const StaticState& state)
{
    const DWORD style = style_of(hwnd);
    const UINT type = style & SS_TYPEMASK;
    // SS_REALSIZECONTROL and SS_CENTERIMAGE both mean that the window's given size stands.
    if ((type != SS_ICON && type != SS_BITMAP) || (style & (SS_REALSIZECONTROL | SS_CENTERIMAGE)))
        return;
    // Zero stands for no usable image, for example after the image was cleared, and skips the
    // resize at the end.
    int width = 0, height = 0;
    if (type == SS_ICON && state.icon) {
        ICONINFO info{};
        if (!GetIconInfo(state.icon, &info))
            return;
        BITMAP bitmap{};
        // An icon without a colour bitmap has its two masks stacked in one bitmap, so the real
        // height is half: a 32 by 64 mask is a 32 by 32 icon.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
        width = bitmap.bmWidth;
        height = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
        // GetIconInfo makes new bitmaps that the caller must delete; without this each fit would
        // leak them. The icon itself is unaffected.
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    } else if (type == SS_BITMAP && state.bitmap) {
        BITMAP bitmap{};
        if (!GetObjectW(state.bitmap, sizeof(bitmap), &bitmap))
            return;
        width = bitmap.bmWidth;
        height = bitmap.bmHeight;
    }
    if (width > 0 && height > 0)
        SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Swaps the handle and gives the old one back without destroying it, so the sender decides what
// happens to it. Cursors share the icon's slot, and an unknown type changes nothing and returns
// null.
HANDLE set_image(HWND hwnd, StaticState& state, WPARAM type, HANDLE image)
{
    HANDLE previous = nullptr;
    if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
        previous = state.icon;
        state.icon = static_cast<HICON>(image);
    } else if (type == IMAGE_BITMAP) {
        previous = state.bitmap;
        state.bitmap = static_cast<HBITMAP>(image);
    } else {
        return nullptr;
    }
    // Comes after the swap because it measures the handle now in the state.
    fit_to_image(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
    return previous;
}

void paint(HWND hwnd, const StaticState& state, HDC dc, RECT client)
{
    const DWORD style = style_of(hwnd);
    const UINT type = style & SS_TYPEMASK;
    const bool enabled = IsWindowEnabled(hwnd);
    HBRUSH brush = control_brush(hwnd, dc, WM_CTLCOLORSTATIC);
    // The rectangle, frame and owner-drawn types finish inside this switch; the others go on to
    // the background fill below.
    switch (type) {
    case SS_BLACKRECT: FillRect(dc, &client, GetSysColorBrush(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: FillRect(dc, &client, GetSysColorBrush(COLOR_3DSHADOW)); return;
    case SS_WHITERECT: FillRect(dc, &client, GetSysColorBrush(COLOR_3DHILIGHT)); return;
    case SS_BLACKFRAME: frame(dc, client, COLOR_3DDKSHADOW); return;
    case SS_GRAYFRAME: frame(dc, client, COLOR_3DSHADOW); return;
    case SS_WHITEFRAME: frame(dc, client, COLOR_3DHILIGHT); return;
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT:
    case SS_ETCHEDFRAME: {
        RECT edge = client;
        // A line is an etched frame squeezed to two pixels in one direction.
        if (type == SS_ETCHEDHORZ)
            edge.bottom = edge.top + 2;
        if (type == SS_ETCHEDVERT)
            edge.right = edge.left + 2;
        frame(dc, edge, COLOR_3DSHADOW);
        // The light frame is drawn one pixel right and down over the dark one, which makes the
        // edge look like a groove. The order matters, as the second covers part of the first.
        OffsetRect(&edge, 1, 1);
        frame(dc, edge, COLOR_3DHILIGHT);
        return;
    }
    case SS_OWNERDRAW: {
        DRAWITEMSTRUCT item{ODT_STATIC, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, ODA_DRAWENTIRE,
                            enabled ? 0u : ODS_DISABLED, hwnd, dc, client, 0};
        // The parent does all the drawing, background included; with no parent nothing is drawn.
        if (HWND parent = GetParent(hwnd))
            SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        return;
    }
    default:
        break;
    }
    FillRect(dc, &client, brush);
    if (style & SS_SUNKEN) {
        RECT edge = client;
        draw_edge(dc, edge, true);
        // What follows is placed in the rectangle as draw_edge leaves it.
        client = edge;
    }
    if (type == SS_ICON) {
        // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
        if (state.icon)
            DrawIconEx(dc, client.left, client.top, state.icon, 0, 0, 0, nullptr, DI_NORMAL);
        return;
    }
    if (type == SS_BITMAP) {
        BITMAP info{};
        if (state.bitmap && GetObjectW(state.bitmap, sizeof(info), &info)) {
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, state.bitmap);
            BitBlt(dc, client.left, client.top, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
            // The bitmap must be deselected before the DC goes, since a bitmap can be selected
            // into only one DC at a time and the next paint needs it again.
            SelectObject(source, old);
            DeleteDC(source);
        }
        return;
    }
    UINT format = DT_EXPANDTABS;
    // Centred, right and plain left text wraps; the simple and no-wrap types stay on one line.
    if (type == SS_CENTER)
        format |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT)
        format |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP)
        format |= DT_LEFT | DT_SINGLELINE;
    else
        format |= DT_LEFT | DT_WORDBREAK;
    if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    // DT_VCENTER works only together with DT_SINGLELINE, so centring gives up word wrap.
    if (style & SS_CENTERIMAGE)
        format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    // The ellipsis styles are values of a two-bit field. SS_WORDELLIPSIS has both bits set and
    // serves as the mask; testing the SS_ENDELLIPSIS bit alone would match it too.
    if ((style & SS_WORDELLIPSIS) == SS_ENDELLIPSIS)
        format |= DT_END_ELLIPSIS;
    draw_text(dc, state.font, window_text(hwnd), client, format, enabled);
}

LRESULT handle_message(HWND hwnd, StaticState& state, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_NCCREATE:
        return create(hwnd, state, reinterpret_cast<CREATESTRUCTW*>(lparam));
    case WM_CREATE:
        // Fitting waits for WM_CREATE, when the image that create loaded is in the state.
        fit_to_image(hwnd, state);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case STM_SETICON:
        // The older icon message takes the same path as STM_SETIMAGE, so both fit and repaint
        // alike.
        return reinterpret_cast<LRESULT>(set_image(hwnd, state, IMAGE_ICON, reinterpret_cast<HANDLE>(wparam)));
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(state.icon);
    case STM_SETIMAGE:
        return reinterpret_cast<LRESULT>(set_image(hwnd, state, wparam, reinterpret_cast<HANDLE>(lparam)));
    case STM_GETIMAGE:
        if (wparam == IMAGE_ICON || wparam == IMAGE_CURSOR)
            return reinterpret_cast<LRESULT>(state.icon);
        if (wparam == IMAGE_BITMAP)
            return reinterpret_cast<LRESULT>(state.bitmap);
        return 0;
    case WM_NCHITTEST:
        // Without SS_NOTIFY a static is transparent to the mouse.
        return (style_of(hwnd) & SS_NOTIFY) ? DefWindowProcW(hwnd, message, wparam, lparam) : -1;
    case WM_LBUTTONDOWN:
        if (style_of(hwnd) & SS_NOTIFY)
            notify_parent(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (style_of(hwnd) & SS_NOTIFY)
            notify_parent(hwnd, STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        // The parent is told before the repaint, which then shows the text in its new enabled
        // state.
        if (style_of(hwnd) & SS_NOTIFY)
            notify_parent(hwnd, wparam ? STN_ENABLE : STN_DISABLE);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETTEXT: {
        // An image static drops new text but reports success, since its title only ever named the
        // image.
        if (type_of(hwnd) == SS_ICON || type_of(hwnd) == SS_BITMAP)
            return TRUE;
        LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return result;
    }
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return paint_message(hwnd, state, message, wparam, paint);
    case WM_ERASEBKGND:
        return TRUE;
    case WM_SETFONT:
    case WM_GETFONT:
        return font_message(hwnd, state.font, message, wparam, lparam);
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

LRESULT CALLBACK static_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return control_proc<StaticState, handle_message>(hwnd, message, wparam, lparam);
}

}  // namespace vnx2::user::controls
