// The trackbar: a thumb on a channel between a minimum and a maximum. The
// user's keys and clicks move it and tell the parent with WM_HSCROLL or
// WM_VSCROLL; a program's TBM_SETPOS moves it silently.
#include "control_painting.h"
#include "control_window.h"

#include <algorithm>
#include <vector>

namespace vnx2::user::common_controls {
namespace {

// Distance of the channel's ends from the client edges, and the thumb's
// breadth along the channel.
constexpr int kChannelMargin = 8;
// An odd breadth leaves the same number of pixels, five, on both sides of the centre. That is less
// than kChannelMargin, so the thumb stays inside the client area at both ends of the channel.
constexpr int kThumbBreadth = 11;

// Holds a range, a position within it and the tics, and converts between values and pixels with
// offset_of and value_at. Input handlers first move the thumb with set_position, which is silent,
// and then report with tell; program messages use only the first half. Drawing and mouse handling
// are written once for both directions, with coordinates along and across the channel that
// oriented turns into rectangles.
class Trackbar final : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case TBM_GETPOS: return position_;
        case TBM_SETPOS: set_position(static_cast<int>(lParam)); return 0;
        case TBM_GETRANGEMIN: return minimum_;
        case TBM_GETRANGEMAX: return maximum_;
        case TBM_SETRANGE: set_range(signed_low(lParam), signed_high(lParam)); return 0;
        case TBM_SETRANGEMIN: set_range(static_cast<int>(lParam), maximum_); return 0;
        case TBM_SETRANGEMAX: set_range(minimum_, static_cast<int>(lParam)); return 0;
        // Once a program has chosen a page size, set_range no longer derives one from the range.
        case TBM_SETPAGESIZE: page_set_ = true; return std::exchange(page_, static_cast<int>(lParam));
        case TBM_GETPAGESIZE: return page_;
        case TBM_SETLINESIZE: return std::exchange(line_, static_cast<int>(lParam));
        case TBM_GETLINESIZE: return line_;
        // At least 1, because the loops over automatic tics step by this value and would not end
        // with zero.
        case TBM_SETTICFREQ: frequency_ = std::max(1, static_cast<int>(wParam)); redraw(); return 0;
        case TBM_SETTIC: return set_tic(static_cast<int>(lParam));
        case TBM_GETTIC:
            // Indexes the explicit tics only, in ascending order. The cast through int restores
            // the sign: -5 is stored as a large DWORD and would otherwise widen to a positive
            // result in 64 bits.
            return wParam < tics_.size() ? static_cast<LRESULT>(static_cast<int>(tics_[wParam])) : -1;
        case TBM_GETTICPOS:
            return wParam < tics_.size() ? offset_of(static_cast<int>(tics_[wParam])) : -1;
        // Points straight into the vector, so the caller may use it only until a tic is added or
        // the tics are cleared.
        case TBM_GETPTICS: return tics_.empty() ? 0 : reinterpret_cast<LRESULT>(tics_.data());
        case TBM_GETNUMTICS: return tic_count();
        case TBM_CLEARTICS: tics_.clear(); redraw(); return 0;
        case TBM_SETSEL:
            selection_start_ = signed_low(lParam);
            selection_end_ = signed_high(lParam);
            redraw();
            return 0;
        case TBM_SETSELSTART: selection_start_ = static_cast<int>(lParam); redraw(); return 0;
        case TBM_SETSELEND: selection_end_ = static_cast<int>(lParam); redraw(); return 0;
        case TBM_GETSELSTART: return selection_start_;
        case TBM_GETSELEND: return selection_end_;
        // Equal ends make an empty selection, which paint does not draw.
        case TBM_CLEARSEL: selection_start_ = selection_end_ = 0; redraw(); return 0;
        case TBM_GETTHUMBRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = thumb_rect();
            return 0;
        case TBM_GETCHANNELRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = channel_rect();
            return 0;
        // buddy returns a reference to the left or right handle, so the exchange stores the new
        // window and yields the old one.
        case TBM_SETBUDDY: return reinterpret_cast<LRESULT>(std::exchange(buddy(wParam), reinterpret_cast<HWND>(lParam)));
        case TBM_GETBUDDY: return reinterpret_cast<LRESULT>(buddy(wParam));
        // Asks the dialog manager to pass the arrow keys here instead of moving the focus with
        // them.
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_KEYDOWN: key_down(static_cast<UINT>(wParam)); return 0;
        case WM_KEYUP:
            // Only keys that key_down acts on end a tracking sequence; releasing another key sends
            // nothing.
            if (scroll_code_of(static_cast<UINT>(wParam)) >= 0)
                tell(TB_ENDTRACK);
            return 0;
        case WM_LBUTTONDOWN: button_down(point_of(lParam)); return 0;
        case WM_MOUSEMOVE: drag_to(point_of(lParam)); return 0;
        case WM_LBUTTONUP: button_up(); return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE: redraw(); return DefWindowProcW(window(), message, wParam, lParam);
        case WM_PAINT: paint(); return 0;
        case WM_ERASEBKGND: return TRUE;
        default: return DefWindowProcW(window(), message, wParam, lParam);
        }
    }

private:
    bool vertical() const { return (style() & TBS_VERT) != 0; }
    // std::clamp needs its upper bound not to be below the lower one, so an inverted range
    // collapses onto the minimum: with 10 and 5 each value becomes 10.
    int clamp(int value) const { return std::clamp(value, minimum_, std::max(minimum_, maximum_)); }
    HWND& buddy(WPARAM left) { return left ? left_buddy_ : right_buddy_; }

    // Moves the thumb without telling the parent and repaints only if the clamped value differs.
    // Callers acting for the user follow it with tell.
    void set_position(int value)
    {
        int next = clamp(value);
        if (next != position_) {
            position_ = next;
            redraw();
        }
    }

    void set_range(int minimum, int maximum)
    {
        minimum_ = minimum;
        maximum_ = maximum;
        // The derived page is a fifth of the range: 20 for 0 to 100. For 0 to 3 the division gives
        // 0, which is raised to 1 so that paging still moves.
        if (!page_set_)
            page_ = std::max(1, (maximum_ - minimum_) / 5);
        // Must come after the new limits are stored, as clamp reads them.
        position_ = clamp(position_);
        redraw();
    }

    // Adds an explicit tic. It is refused outside the range or under TBS_NOTICKS; a value already
    // present is not added twice but still returns TRUE.
    LRESULT set_tic(int at)
    {
        if ((style() & TBS_NOTICKS) || at < minimum_ || at > maximum_)
            return FALSE;
        auto value = static_cast<DWORD>(at);
        // Compares as signed numbers, because the tics are stored as DWORD and a plain comparison
        // would sort -5 after 5.
        auto where = std::lower_bound(tics_.begin(), tics_.end(), value,
                                      [](DWORD a, DWORD b) { return static_cast<int>(a) < static_cast<int>(b); });
        if (where == tics_.end() || *where != value)
            tics_.insert(where, value);
        redraw();
        return TRUE;
    }

    // The first and last tics, the automatic ones between, the explicit ones.
    LRESULT tic_count() const
    {
        if (style() & TBS_NOTICKS)
            return 0;
        LRESULT count = 2 + static_cast<LRESULT>(tics_.size());
        if (style() & TBS_AUTOTICKS)
            for (int at = minimum_ + frequency_; at < maximum_; at += frequency_)
                if (std::find(tics_.begin(), tics_.end(), static_cast<DWORD>(at)) == tics_.end())
                    ++count;
        return count;
    }

    // Along the channel, in client coordinates.
    int length() const
    {
        RECT client = client_rect();
        return vertical() ? client.bottom : client.right;
    }
    int breadth() const
    {
        RECT client = client_rect();
        return vertical() ? client.right : client.bottom;
    }
    // Pixels between the channel's ends, at least 1 so that value_at can divide by it in a very
    // small window.
    int span() const { return std::max(1, length() - 2 * kChannelMargin); }
    int offset_of(int value) const
    {
        int range = maximum_ - minimum_;
        // Multiplies before dividing to keep precision: with a length of 216 the span is 200, and
        // 25 in 0 to 100 lies at 8 + 25 * 200 / 100 = 58. An empty or inverted range puts
        // everything at the channel's start.
        return kChannelMargin + (range > 0 ? (value - minimum_) * span() / range : 0);
    }
    int value_at(int offset) const
    {
        int range = maximum_ - minimum_;
        // The inverse of offset_of, with half a span added to round to the nearest value. In a
        // span of 200 for 0 to 100, offset 58 gives 25 and 59 gives 26. Offsets beyond the channel
        // are clamped to the limits.
        return clamp(minimum_ + ((offset - kChannelMargin) * range + span() / 2) / span());
    }
    // Builds a client rectangle from a stretch along the channel and one across it, swapping the
    // axes for a vertical trackbar.
    RECT oriented(int from, int to, int across_from, int across_to) const
    {
        return vertical() ? RECT{across_from, from, across_to, to} : RECT{from, across_from, to, across_to};
    }
    RECT channel_rect() const
    {
        int middle = breadth() / 2;
        return oriented(kChannelMargin, length() - kChannelMargin, middle - 2, middle + 2);
    }
    RECT thumb_rect() const
    {
        int at = offset_of(position_);
        // The extra 1 is there because the far edge of a rectangle is exclusive: a centre at 58
        // gives 53 to 64, which is 11 pixels. The maximum keeps the thumb at least one pixel deep
        // across the channel.
        return oriented(at - kThumbBreadth / 2, at + kThumbBreadth / 2 + 1, 2, std::max(3, breadth() - 2));
    }

    void tell(int code) const
    {
        // Only the two thumb codes carry the position, cut to 16 bits; after other codes the
        // parent has to ask with TBM_GETPOS.
        WPARAM hi = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(position_) : 0;
        if (parent())
            SendMessageW(parent(), vertical() ? WM_VSCROLL : WM_HSCROLL, MAKELONG(code, hi),
                         reinterpret_cast<LPARAM>(window()));
    }

    // Maps a key to its notification code, for both key_down and WM_KEYUP. Up and left mean
    // towards the minimum in either orientation. No match is -1, because zero is a real code,
    // TB_LINEUP.
    static int scroll_code_of(UINT key)
    {
        switch (key) {
        case VK_LEFT:
        case VK_UP: return TB_LINEUP;
        case VK_RIGHT:
        case VK_DOWN: return TB_LINEDOWN;
        case VK_PRIOR: return TB_PAGEUP;
        case VK_NEXT: return TB_PAGEDOWN;
        case VK_HOME: return TB_TOP;
        case VK_END: return TB_BOTTOM;
        default: return -1;
        }
    }

    void key_down(UINT key)
    {
        int code = scroll_code_of(key);
        if (code < 0)
            return;
        switch (code) {
        case TB_LINEUP: set_position(position_ - line_); break;
        case TB_LINEDOWN: set_position(position_ + line_); break;
        case TB_PAGEUP: set_position(position_ - page_); break;
        case TB_PAGEDOWN: set_position(position_ + page_); break;
        case TB_TOP: set_position(minimum_); break;
        // Only TB_BOTTOM is left for this case, since scroll_code_of returns no other code.
        default: set_position(maximum_); break;
        }
        // Sent after the move, so the parent reads the new position, and sent even when the thumb
        // was already at its limit.
        tell(code);
    }

    void button_down(POINT at)
    {
        SetFocus(window());
        RECT thumb = thumb_rect();
        // Grabbing the thumb moves and reports nothing yet; that waits for drag_to. The capture
        // keeps the drag going when the cursor leaves the window.
        if (PtInRect(&thumb, at)) {
            dragging_ = true;
            SetCapture(window());
            return;
        }
        int along = vertical() ? at.y : at.x;
        bool before = along < offset_of(position_);
        // A click beside the thumb moves one page towards the cursor, not to it: with position 50
        // and page 20, a click before the thumb gives 30.
        set_position(position_ + (before ? -page_ : page_));
        tell(before ? TB_PAGEUP : TB_PAGEDOWN);
        paging_ = true;
    }

    void drag_to(POINT at)
    {
        if (!dragging_)
            return;
        int next = value_at(vertical() ? at.y : at.x);
        // Several pixels can map to one value, so the parent hears only of real changes.
        if (next != position_) {
            set_position(next);
            tell(TB_THUMBTRACK);
        }
    }

    void button_up()
    {
        if (dragging_) {
            // Cleared before the capture is released and the parent is called, so that messages
            // arriving during those calls no longer count as dragging.
            dragging_ = false;
            ReleaseCapture();
            // The final position goes out before TB_ENDTRACK, which closes the sequence.
            tell(TB_THUMBPOSITION);
            tell(TB_ENDTRACK);
        } else if (paging_) {
            paging_ = false;
            tell(TB_ENDTRACK);
        }
    }

    // Draws from back to front: channel, selection, tics, then the thumb, which must come last to
    // cover what lies beneath it.
    void paint()
    {
        PaintSession session(window());
        HDC dc = session.dc();
        RECT client = client_rect();
        fill(dc, client, GetSysColor(COLOR_BTNFACE));
        RECT channel = channel_rect();
        fill(dc, channel, GetSysColor(COLOR_WINDOW));
        frame(dc, channel, false);
        if ((style() & TBS_ENABLESELRANGE) && selection_end_ > selection_start_) {
            // Inset by one pixel across the channel, so the highlight leaves the frame's long
            // edges visible.
            RECT selected = vertical() ? RECT{channel.left + 1, offset_of(selection_start_), channel.right - 1,
                                              offset_of(selection_end_)}
                                       : RECT{offset_of(selection_start_), channel.top + 1, offset_of(selection_end_),
                                              channel.bottom - 1};
            fill(dc, selected, GetSysColor(COLOR_HIGHLIGHT));
        }
        if (!(style() & TBS_NOTICKS)) {
            COLORREF ink = GetSysColor(COLOR_BTNTEXT);
            auto tic = [&](int value) {
                int at = offset_of(value);
                // Tics are one pixel wide and three long, along the bottom or right edge; TBS_BOTH
                // repeats them on the opposite edge.
                fill(dc, oriented(at, at + 1, breadth() - 4, breadth() - 1), ink);
                if (style() & TBS_BOTH)
                    fill(dc, oriented(at, at + 1, 0, 3), ink);
            };
            tic(minimum_);
            tic(maximum_);
            if (style() & TBS_AUTOTICKS)
                for (int at = minimum_ + frequency_; at < maximum_; at += frequency_)
                    tic(at);
            for (DWORD at : tics_)
                tic(static_cast<int>(at));
        }
        if (!(style() & TBS_NOTHUMB)) {
            RECT thumb = thumb_rect();
            fill(dc, thumb, GetSysColor(COLOR_BTNFACE));
            frame(dc, thumb, true);
        }
    }

    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
    int line_ = 1;
    int page_ = 20;
    // True once TBM_SETPAGESIZE has been received.
    bool page_set_ = false;
    int frequency_ = 1;
    // Explicit tics only, without duplicates and ascending as signed values. The two end tics and
    // the automatic ones are worked out when needed, so TBM_CLEARTICS leaves them in place.
    std::vector<DWORD> tics_;
    int selection_start_ = 0;
    int selection_end_ = 0;
    HWND left_buddy_ = nullptr;
    HWND right_buddy_ = nullptr;
    // Set by button_down when the thumb is grabbed; paging_ is its counterpart for a click beside
    // the thumb. They tell button_up which closing notifications to send.
    bool dragging_ = false;
    bool paging_ = false;
};

}  // namespace

// Gives the rest of the library the window class for Trackbar, which is itself local to this
// source.
WNDCLASSEXW trackbar_class() { return control_class<Trackbar>(TRACKBAR_CLASSW); }

}  // namespace vnx2::user::common_controls
