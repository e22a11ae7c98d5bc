// The progress bar: a position within a range, moved by a program only, so
// it sends no notifications.
#include "control_window.h"

#include "control_painting.h"

#include <algorithm>

namespace vnx2::user::common_controls {
namespace {

// Keeps a position inside a range and paints it as a filled bar. Messages arrive in handle();
// those that change the range, position or colours call redraw(), and a later WM_PAINT works out
// the bar's length from the stored values. clamp() and step() keep the position between low_ and
// high_, which paint() relies on. A range with no width paints the background alone.
class ProgressBar final : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case PBM_SETRANGE: return set_range(LOWORD(lParam), HIWORD(lParam));
        case PBM_SETRANGE32: return set_range(static_cast<int>(wParam), static_cast<int>(lParam));
        case PBM_GETRANGE:
            if (lParam)
                *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{low_, high_};
            return wParam ? low_ : high_;
        case PBM_SETPOS: return move_to(static_cast<int>(wParam));
        case PBM_DELTAPOS: return move_to(position_ + static_cast<int>(wParam));
        case PBM_SETSTEP: return std::exchange(step_, static_cast<int>(wParam));
        case PBM_STEPIT: return step();
        case PBM_GETPOS: return position_;
        case PBM_SETBARCOLOR: redraw(); return std::exchange(bar_, static_cast<COLORREF>(lParam));
        case PBM_SETBKCOLOR: redraw(); return std::exchange(background_, static_cast<COLORREF>(lParam));
        case WM_PAINT: paint(); return 0;
        // paint() fills the whole client area itself, so a separate erase would only add flicker.
        case WM_ERASEBKGND: return TRUE;
        default: return DefWindowProcW(window(), message, wParam, lParam);
        }
    }

private:
    // Both range messages answer with the previous range, low in LOWORD.
    LRESULT set_range(int low, int high)
    {
        LRESULT previous = MAKELONG(low_, high_);
        low_ = low;
        high_ = high;
        // The new range may exclude the old position: 80 becomes 50 once the range is 0 to 50.
        position_ = clamp(position_);
        redraw();
        return previous;
    }

    // std::clamp requires low not above high, so a reversed range pins the position to low_.
    int clamp(int value) const { return low_ <= high_ ? std::clamp(value, low_, high_) : low_; }

    LRESULT move_to(int value)
    {
        int previous = position_;
        position_ = clamp(value);
        if (position_ != previous)
            redraw();
        return previous;
    }

    // Past either end the bar starts over from the other one.
    LRESULT step()
    {
        int previous = position_;
        // With 0 to 100, 95 plus 10 gives 105 and wraps to 5; 5 minus 10 gives -5 and wraps to 95.
        // Landing exactly on high_ does not wrap. The span is tested first because % by zero is
        // undefined.
        int span = high_ - low_;
        int next = position_ + step_;
        if (span <= 0)
            next = low_;
        else if (next > high_)
            next = low_ + (next - low_) % span;
        else if (next < low_)
            next = high_ - (low_ - next) % span;
        position_ = next;
        redraw();
        return previous;
    }

    void paint()
    {
        PaintSession session(window());
        RECT client = client_rect();
        fill(session.dc(), client, background_ == CLR_DEFAULT ? GetSysColor(COLOR_BTNFACE) : background_);
        int span = high_ - low_;
        if (span <= 0)
            return;
        RECT bar = client;
        InflateRect(&bar, -1, -1);
        // Multiplying before dividing keeps the fraction: an inner width of 200 at 25 of 100 gives
        // 50 pixels. A vertical bar grows up from the bottom edge.
        if (style() & PBS_VERTICAL)
            bar.top = bar.bottom - (bar.bottom - bar.top) * (position_ - low_) / span;
        else
            bar.right = bar.left + (bar.right - bar.left) * (position_ - low_) / span;
        fill(session.dc(), bar, bar_ == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : bar_);
    }

    int low_ = 0;
    int high_ = 100;
    int position_ = 0;
    int step_ = 10;
    COLORREF bar_ = CLR_DEFAULT;
    COLORREF background_ = CLR_DEFAULT;
};

}  // namespace

WNDCLASSEXW progress_class() { return control_class<ProgressBar>(PROGRESS_CLASSW); }

}  // namespace vnx2::user::common_controls
