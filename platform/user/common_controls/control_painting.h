// Small drawing helpers the controls share: a paint session, solid fills,
// raised and sunken frames and text in a rectangle, in the classic scheme.
#pragma once

#include <windows.h>

#include <string>

namespace vnx2::user::common_controls {

// BeginPaint .. EndPaint for one WM_PAINT.
class PaintSession {
public:
    explicit PaintSession(HWND window) : window_(window) { dc_ = BeginPaint(window_, &paint_); }
    ~PaintSession() { EndPaint(window_, &paint_); }
    PaintSession(const PaintSession&) = delete;
    PaintSession& operator=(const PaintSession&) = delete;
    HDC dc() const { return dc_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_ = nullptr;
};

inline void fill(HDC dc, const RECT& rect, COLORREF colour)
{
    if (!dc)
        return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// A one-pixel frame, light on the top and left when raised.
inline void frame(HDC dc, const RECT& rect, bool raised)
{
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    COLORREF top_left = raised ? light : dark, bottom_right = raised ? dark : light;
    fill(dc, RECT{rect.left, rect.top, rect.right, rect.top + 1}, top_left);
    fill(dc, RECT{rect.left, rect.top, rect.left + 1, rect.bottom}, top_left);
    fill(dc, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottom_right);
    fill(dc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, bottom_right);
}

// Text in a rectangle with the control's font, on a transparent background.
inline void text(HDC dc, HFONT font, const std::u16string& value, RECT rect, UINT format, COLORREF colour)
{
    if (!dc || value.empty())
        return;
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, value.c_str(), static_cast<int>(value.size()), &rect, format | DT_NOPREFIX);
    if (old)
        SelectObject(dc, old);
}

// Measures text in a font (the GUI font when none was set) on a memory DC.
class TextMeasure {
public:
    explicit TextMeasure(HFONT font) : dc_(CreateCompatibleDC(nullptr))
    {
        HGDIOBJ use = font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT);
        old_ = dc_ && use ? SelectObject(dc_, use) : nullptr;
    }
    ~TextMeasure()
    {
        if (old_)
            SelectObject(dc_, old_);
        if (dc_)
            DeleteDC(dc_);
    }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    // Line height; 13 pixels (8 points at 96 dpi) when the font gives none.
    int height() const
    {
        TEXTMETRICW metrics{};
        return dc_ && GetTextMetricsW(dc_, &metrics) && metrics.tmHeight > 0 ? metrics.tmHeight : 13;
    }
    int width(const std::u16string& value) const
    {
        SIZE size{};
        if (value.empty() || !dc_ ||
            !GetTextExtentPoint32W(dc_, value.c_str(), static_cast<int>(value.size()), &size))
            return static_cast<int>(value.size()) * 6;
        return size.cx;
    }

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

}  // namespace vnx2::user::common_controls
