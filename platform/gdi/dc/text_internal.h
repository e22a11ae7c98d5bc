// Text measuring and line drawing as DrawTextW uses them (logical units of
// the context's selected font).
#pragma once
#include <unordered_map>
#include <windows.h>
#include "dc_state.h"

namespace vnx2::gdi::text {

class Measure {
public:
    explicit Measure(DeviceContext& dc);
    // The advance of a character with the context's character extra.
    int width(char16_t ch);
    const TEXTMETRICW& metrics() const { return metrics_; }

private:
    DeviceContext& dc_;
    fonts::RealizedFont& font_;
    TEXTMETRICW metrics_{};
    std::unordered_map<char16_t, int> widths_;
};

// The selected font's metrics in logical units.
TEXTMETRICW logical_metrics(DeviceContext& dc);

// Draws the font's underline under the logical span [x0, x1) of a line of
// text whose cell top is at logical y `top`, in the text colour.
bool draw_underline(HDC hdc, LONG x0, LONG x1, LONG top);

}  // namespace vnx2::gdi::text
