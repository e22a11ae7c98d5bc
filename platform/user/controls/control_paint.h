// Drawing helpers of the standard controls: the paint cycle, the colours
// the parent chooses (WM_CTLCOLOR*), 3-D edges, text and check marks.
#pragma once

#include <windows.h>

#include <string>

namespace vnx2::user::controls {

// BeginPaint/EndPaint for WM_PAINT, or the caller's DC for WM_PRINTCLIENT.
class PaintScope {
public:
    PaintScope(HWND hwnd, UINT message, WPARAM wparam);
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

    HDC dc() const { return dc_; }
    RECT client() const;

private:
    HWND hwnd_;
    PAINTSTRUCT paint_{};
    HDC dc_ = nullptr;
    bool began_ = false;
    int saved_ = 0;
};

// WM_PAINT and WM_PRINTCLIENT alike: `paint` draws the client area into
// the paint cycle's DC or the one the caller gave.
template <class State>
LRESULT paint_message(HWND hwnd, const State& state, UINT message, WPARAM wparam,
                      void (*paint)(HWND, const State&, HDC, RECT))
{
    PaintScope scope(hwnd, message, wparam);
    paint(hwnd, state, scope.dc(), scope.client());
    return 0;
}

// Asks the parent for the control's brush (and lets it set the DC's text
// and background colours); the system default when it gives none.
HBRUSH control_brush(HWND hwnd, HDC dc, UINT ctlcolor_message);

// The window's text, as WM_GETTEXT gives it.
std::u16string window_text(HWND hwnd);

// A 2-pixel 3-D edge inside `rect`, raised or sunken; the rect shrinks past it.
void draw_edge(HDC dc, RECT& rect, bool sunken);

// A 1-pixel frame in a system colour.
void frame(HDC dc, const RECT& rect, int colour);

// Text in the control's font; disabled text is grey.
void draw_text(HDC dc, HFONT font, const std::u16string& text, RECT rect, UINT format, bool enabled);

// A check mark of 3-pixel strokes filling most of `box`.
void draw_check_mark(HDC dc, const RECT& box, COLORREF colour);

}  // namespace vnx2::user::controls
