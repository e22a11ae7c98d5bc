// A person's actions on a window, performed on the window's own thread:
// clicks, typing, keys, choosing an item, and the window's picture. The
// request is UTF-16 text "verb" or "verb\targument".
#include "user/automation/automation.h"

#include "common/case_fold.h"
#include "common/utf.h"
#include "gdi/raster/png.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace vnx2::user {
namespace {

bool is_class(HWND window, std::u16string_view name)
{
    WCHAR own[64] = {};
    int n = GetClassNameW(window, own, 64);
    return names_equal(std::u16string_view(own, static_cast<size_t>(std::max(n, 0))), name);
}

void notify_parent(HWND control, WORD code)
{
    HWND parent = GetParent(control);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// The input of a mouse click at the centre of the window's client area.
void click_centre(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    LPARAM at = MAKELPARAM((client.right - client.left) / 2, (client.bottom - client.top) / 2);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(window, WM_LBUTTONUP, 0, at);
}

bool click(HWND window)
{
    if (!IsWindowEnabled(window) || !IsWindowVisible(window))
        return false;
    if (is_class(window, u"Button")) {
        PostMessageW(window, BM_CLICK, 0, 0);
        return true;
    }
    ReplyMessage(1);
    click_centre(window);
    return true;
}

// A decimal index, or -1 when the text is not one.
int number_of(const std::u16string& text)
{
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        return -1;
    int n = 0;
    for (char16_t c : text)
        n = n * 10 + (c - u'0');
    return n;
}

// The index of an item given by its text (exact, any case) or, failing
// that, by its number; -1 when neither names one.
int item_index(HWND window, UINT find_exact, const std::u16string& item)
{
    LRESULT found = SendMessageW(window, find_exact, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(item.c_str()));
    if (found >= 0)
        return static_cast<int>(found);
    return number_of(item);
}

int tab_index(HWND tab, const std::u16string& item)
{
    int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        WCHAR text[256] = {};
        TCITEMW info{};
        info.mask = TCIF_TEXT;
        info.pszText = text;
        info.cchTextMax = 256;
        if (SendMessageW(tab, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&info)) && item == text)
            return i;
    }
    return number_of(item);
}

// What choosing an item with the mouse does: the selection moves and the
// parent hears of it as it does from a person (a program's CB_SETCURSEL
// alone tells nobody).
bool select(HWND window, const std::u16string& item)
{
    if (!IsWindowEnabled(window))
        return false;
    if (is_class(window, u"ComboBox")) {
        int index = item_index(window, CB_FINDSTRINGEXACT, item);
        if (index < 0 || SendMessageW(window, CB_SETCURSEL, index, 0) == CB_ERR)
            return false;
        ReplyMessage(1);
        notify_parent(window, CBN_SELCHANGE);
        notify_parent(window, CBN_SELENDOK);
        return true;
    }
    if (is_class(window, u"ListBox")) {
        int index = item_index(window, LB_FINDSTRINGEXACT, item);
        if (index < 0)
            return false;
        LONG style = GetWindowLongW(window, GWL_STYLE);
        bool multiple = style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
        LRESULT done = multiple ? SendMessageW(window, LB_SETSEL, TRUE, index) : SendMessageW(window, LB_SETCURSEL, index, 0);
        if (done == LB_ERR)
            return false;
        ReplyMessage(1);
        if (style & LBS_NOTIFY)
            notify_parent(window, LBN_SELCHANGE);
        return true;
    }
    if (is_class(window, WC_TABCONTROLW)) {
        int index = tab_index(window, item);
        RECT rect{};
        if (index < 0 || !SendMessageW(window, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect)))
            return false;
        LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(window, WM_LBUTTONUP, 0, at);
        return SendMessageW(window, TCM_GETCURSEL, 0, 0) == index;
    }
    return false;
}

struct KeyName {
    std::u16string_view name;
    WORD key;
    WCHAR character;  // what TranslateMessage makes of it, 0 for none
};

constexpr KeyName kKeys[] = {
    {u"enter", VK_RETURN, u'\r'}, {u"escape", VK_ESCAPE, 0x1B}, {u"tab", VK_TAB, u'\t'},
    {u"backspace", VK_BACK, 0x08}, {u"space", VK_SPACE, u' '}, {u"up", VK_UP, 0},
    {u"down", VK_DOWN, 0},        {u"left", VK_LEFT, 0},      {u"right", VK_RIGHT, 0},
    {u"home", VK_HOME, 0},        {u"end", VK_END, 0},        {u"pgup", VK_PRIOR, 0},
    {u"pgdn", VK_NEXT, 0},        {u"delete", VK_DELETE, 0},  {u"f1", VK_F1, 0},
};

// A key goes to the window's queue as the keyboard's would, so that the
// dialog manager sees it on the way (TAB, ENTER, ESC).
bool key(HWND window, const std::u16string& name)
{
    for (const KeyName& k : kKeys)
        if (k.name == name) {
            PostMessageW(window, WM_KEYDOWN, k.key, 1);
            PostMessageW(window, WM_KEYUP, k.key, static_cast<LPARAM>(0xC0000001));
            return true;
        }
    return false;
}

bool type(HWND window, const std::u16string& text)
{
    if (!IsWindowEnabled(window))
        return false;
    ReplyMessage(1);
    for (char16_t c : text)
        SendMessageW(window, WM_CHAR, c, 1);
    return true;
}

// Paints the window and its children and writes what it shows as a PNG.
bool picture(HWND window, const std::u16string& host_path)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT frame{};
    GetWindowRect(window, &frame);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0)
        return false;
    HDC source = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool written = false;
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
        SelectObject(memory, previous);
        raster::Surface surface;
        surface.width = width;
        surface.height = height;
        surface.bpp = 24;
        surface.scan0 = static_cast<uint8_t*>(bits);
        surface.stride = raster::dib_stride(width, 24);
        written = raster::write_png(surface, to_utf8(host_path));
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);
    return written;
}

}  // namespace

LRESULT perform_automation(HWND window, const COPYDATASTRUCT& request)
{
    if (!request.lpData || request.cbData % sizeof(char16_t) != 0)
        return 0;
    std::u16string text(static_cast<const char16_t*>(request.lpData), request.cbData / sizeof(char16_t));
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    auto tab = text.find(u'\t');
    std::u16string verb = text.substr(0, tab);
    std::u16string argument = tab == std::u16string::npos ? u"" : text.substr(tab + 1);
    if (verb == u"image")
        return picture(window, argument) ? 1 : 0;
    // The caller learns that the action was taken, not how it ended: what
    // the window does about it (a modal dialog, say) may run long after the
    // reply, which the actions give as soon as they know.
    if (verb == u"click")
        return click(window) ? 1 : 0;
    if (verb == u"key")
        return key(window, argument) ? 1 : 0;
    if (verb == u"type")
        return type(window, argument) ? 1 : 0;
    if (verb == u"select")
        return select(window, argument) ? 1 : 0;
    return 0;
}

}  // namespace vnx2::user
