// Drawing helpers of the standard controls, over GDI.
#include "user/controls/control_paint.h"

#include <algorithm>

namespace vnx2::user::controls {

// Brackets a control's painting and draws the parts the controls share: edges, frames, text and
// check marks. A PaintScope supplies the DC and gives it back when it ends, so the drawing happens
// during its lifetime. The helpers put back the pens and fonts they select, and draw_edge also
// shrinks the caller's rectangle to the space left inside.
PaintScope::PaintScope(HWND hwnd, UINT message, WPARAM wparam) : hwnd_(hwnd)
{
    if (message == WM_PRINTCLIENT && wparam) {
        dc_ = reinterpret_cast<HDC>(wparam);
        // The DC belongs to the caller, so its state is saved here and restored by the destructor.
        saved_ = SaveDC(dc_);
    } else {
        dc_ = BeginPaint(hwnd, &paint_);
        began_ = true;
    }
}

PaintScope::~PaintScope()
{
    if (began_)
        EndPaint(hwnd_, &paint_);
    else if (dc_)
        RestoreDC(dc_, saved_);
}

RECT PaintScope::client() const
{
    RECT rect{};
    GetClientRect(hwnd_, &rect);
    return rect;
}

// Tries the parent, then DefWindowProcW, then the button face colour. The parent may also set
// colours in the DC while answering. Callers must not delete the brush, as they do not own it.
HBRUSH control_brush(HWND hwnd, HDC dc, UINT ctlcolor_message)
{
    HWND parent = GetParent(hwnd);
    HBRUSH brush = nullptr;
    if (parent)
        brush = reinterpret_cast<HBRUSH>(
            SendMessageW(parent, ctlcolor_message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    if (!brush)
        brush = reinterpret_cast<HBRUSH>(
            DefWindowProcW(hwnd, ctlcolor_message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    return brush ? brush : GetSysColorBrush(COLOR_3DFACE);
}

std::u16string window_text(HWND hwnd)
{
    int length = GetWindowTextLengthW(hwnd);
    // One extra character holds the terminator. The resize below cuts the string to what was
    // really copied, and a negative length counts as 0.
    std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
    int copied = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

namespace {

// LineTo leaves out the end point, which is why ring carries some lines one pixel further.
void line(HDC dc, int x1, int y1, int x2, int y2, int colour)
{
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(colour));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    // The pen has to be out of the DC before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// One ring of the edge: top-left in one colour, bottom-right in the other.
void ring(HDC dc, const RECT& r, int top_left, int bottom_right)
{
    // For a rectangle from 0 to 4, the last line runs from (3, 3) towards (-1, 3) and repaints (0,
    // 3), so the bottom-left corner takes the bottom-right colour.
    line(dc, r.left, r.bottom - 1, r.left, r.top, top_left);
    line(dc, r.left, r.top, r.right - 1, r.top, top_left);
    line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, bottom_right);
    line(dc, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1, bottom_right);
}

}  // namespace

void draw_edge(HDC dc, RECT& rect, bool sunken)
{
    // Two rings need 2 pixels on each side; a smaller rectangle is left undrawn and unshrunk.
    if (rect.right - rect.left < 4 || rect.bottom - rect.top < 4)
        return;
    if (sunken) {
        ring(dc, rect, COLOR_3DSHADOW, COLOR_3DHILIGHT);
        InflateRect(&rect, -1, -1);
        ring(dc, rect, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    } else {
        ring(dc, rect, COLOR_3DHILIGHT, COLOR_3DDKSHADOW);
        InflateRect(&rect, -1, -1);
        ring(dc, rect, COLOR_3DLIGHT, COLOR_3DSHADOW);
    }
    InflateRect(&rect, -1, -1);
}

void frame(HDC dc, const RECT& rect, int colour) { FrameRect(dc, &rect, GetSysColorBrush(colour)); }

// The DC's font and text colour are put back afterwards, so callers can set a colour once and draw
// several texts.
void draw_text(HDC dc, HFONT font, const std::u16string& text, RECT rect, UINT format, bool enabled)
{
    if (text.empty())
        return;
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    COLORREF previous = 0;
    if (!enabled)
        previous = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    if (!enabled)
        SetTextColor(dc, previous);
    if (old)
        SelectObject(dc, old);
}

void draw_check_mark(HDC dc, const RECT& box, COLORREF colour)
{
    const int w = box.right - box.left, h = box.bottom - box.top;
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    // A tick: down from the left third to the bottom middle, up to the right.
    for (int thick = 0; thick < 3; ++thick) {
        // For a 15 by 15 box at the origin, the first pass joins (3, 6), (6, 9) and (12, 2). Each
        // later pass lies one pixel lower, which thickens the stroke to 3. Multiplying before
        // dividing keeps the fractions from being lost early.
        POINT points[3] = {{box.left + w / 5, box.top + h / 2 + thick - 1},
                           {box.left + w * 2 / 5, box.top + h * 7 / 10 + thick - 1},
                           {box.right - w / 5, box.top + h / 4 + thick - 1}};
        Polyline(dc, points, 3);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

}  // namespace vnx2::user::controls
