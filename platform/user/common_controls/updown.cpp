// The up-down control: two arrows that move a position within a range,
// optionally shown as the text of a buddy window. A click asks the parent
// first (UDN_DELTAPOS, which may refuse) and then tells it (WM_VSCROLL or
// WM_HSCROLL with SB_THUMBPOSITION).
#include "control_painting.h"
#include "control_window.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vnx2::user::common_controls {
namespace {

// These window properties are set on the buddy, not on the up-down: one holds the up-down's
// handle, the other the procedure the buddy had before. buddy_procedure is a free function with no
// object at hand, so it finds both by these names.
constexpr const WCHAR* kBuddyOwner = u"vnx2.updown.owner";
constexpr const WCHAR* kBuddyProcedure = u"vnx2.updown.procedure";

LRESULT CALLBACK buddy_procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class UpDown final : public Control {
public:
    UpDown(HWND window, const CREATESTRUCTW& create) : Control(window, create) {}
    ~UpDown() override { release_buddy(); }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_CREATE:
            // The automatic buddy is the sibling just before this window in z-order, so it has to
            // exist before the up-down is created. With no such sibling GetWindow gives null and
            // set_buddy leaves the control without a buddy.
            if (style() & UDS_AUTOBUDDY)
                set_buddy(GetWindow(window(), GW_HWNDPREV));
            return 0;
        case UDM_SETRANGE:
            // The low word carries the maximum and the high word the minimum, both signed:
            // MAKELONG(100, 0) means 0 to 100.
            set_range(std::clamp(signed_high(lParam), UD_MINVAL, UD_MAXVAL), std::clamp(signed_low(lParam), UD_MINVAL, UD_MAXVAL));
            return 0;
        case UDM_GETRANGE: return MAKELONG(maximum_, minimum_);
        case UDM_SETRANGE32: set_range(static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
        case UDM_GETRANGE32:
            if (wParam)
                *reinterpret_cast<int*>(wParam) = minimum_;
            if (lParam)
                *reinterpret_cast<int*>(lParam) = maximum_;
            return 0;
        case UDM_SETPOS: return set_position(signed_low(lParam));
        case UDM_SETPOS32: return set_position(static_cast<int>(lParam));
        case UDM_GETPOS: {
            // Reading the buddy first picks up what was typed since the last step. A high word of
            // 1 reports text that is no number of the range; the low word then still holds the
            // last accepted position.
            bool ok = read_buddy();
            return MAKELONG(position_, ok ? 0 : 1);
        }
        case UDM_GETPOS32: {
            bool ok = read_buddy();
            if (lParam)
                *reinterpret_cast<BOOL*>(lParam) = ok ? FALSE : TRUE;
            return position_;
        }
        case UDM_SETBUDDY: {
            // Saved first, because set_buddy clears buddy_ on its way through release_buddy.
            HWND previous = buddy_;
            set_buddy(reinterpret_cast<HWND>(wParam));
            return reinterpret_cast<LRESULT>(previous);
        }
        case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(buddy_);
        case UDM_SETBASE:
            // Refusing with 0 is unambiguous, since base_ holds either 10 or 16 and a successful
            // call returns the previous one. parse and format rely on there being no third base.
            if (wParam != 10 && wParam != 16)
                return 0;
            return std::exchange(base_, static_cast<int>(wParam));
        case UDM_GETBASE: return base_;
        case UDM_SETACCEL: return set_accelerations(static_cast<UINT>(wParam), reinterpret_cast<const UDACCEL*>(lParam));
        case UDM_GETACCEL: {
            auto* out = reinterpret_cast<UDACCEL*>(lParam);
            // Copies no more than the caller's room allows but returns the full count, so a call
            // with a null buffer just asks for the size.
            for (size_t n = 0; out && n < accelerations_.size() && n < wParam; ++n)
                out[n] = accelerations_[n];
            return static_cast<LRESULT>(accelerations_.size());
        }
        case WM_LBUTTONDOWN: button_down(point_of(lParam)); return 0;
        case WM_LBUTTONUP:
            // Clearing pressed_ before the redraw makes the arrow paint raised again. A release
            // that did not start with a press here finds 0 and sends no SB_ENDSCROLL.
            if (std::exchange(pressed_, 0) != 0) {
                ReleaseCapture();
                redraw();
                tell(SB_ENDSCROLL);
            }
            return 0;
        case WM_KEYDOWN:
            if ((style() & UDS_ARROWKEYS) && (wParam == VK_UP || wParam == VK_DOWN))
                step(wParam == VK_UP);
            return 0;
        case WM_KEYUP:
            if ((style() & UDS_ARROWKEYS) && (wParam == VK_UP || wParam == VK_DOWN))
                tell(SB_ENDSCROLL);
            return 0;
        case WM_ENABLE: redraw(); return 0;
        case WM_PAINT: paint(); return 0;
        // Erasing would only add flicker: paint fills both halves of the client area.
        case WM_ERASEBKGND: return TRUE;
        case WM_DESTROY: release_buddy(); return 0;
        default: return DefWindowProcW(window(), message, wParam, lParam);
        }
    }

private:
    bool horizontal() const { return (style() & UDS_HORZ) != 0; }
    // The maximum may be the smaller number, as in the default range, while std::clamp needs its
    // bounds in order. Range checks and clamps therefore use low() and high() instead of the raw
    // fields.
    int low() const { return std::min(minimum_, maximum_); }
    int high() const { return std::max(minimum_, maximum_); }
    bool in_range(int value) const { return value >= low() && value <= high(); }

    // A position that still fits is left alone, and so is the buddy's text. Otherwise it moves to
    // the nearer end: 50 under a new range of 0 to 10 becomes 10 and is written out.
    void set_range(int minimum, int maximum)
    {
        minimum_ = minimum;
        maximum_ = maximum;
        if (in_range(position_))
            return;
        position_ = std::clamp(position_, low(), high());
        write_buddy();
    }

    // The return value is the position held before the call. The buddy is not read first, so with
    // UDS_SETBUDDYINT any text typed since the last read is overwritten.
    LRESULT set_position(int value)
    {
        int previous = position_;
        position_ = std::clamp(value, low(), high());
        write_buddy();
        redraw();
        return previous;
    }

    LRESULT set_accelerations(UINT count, const UDACCEL* list)
    {
        if (!count || !list)
            return FALSE;
        accelerations_.assign(list, list + count);
        return TRUE;
    }

    // The buddy's text as a number of this control's base, or nothing.
    std::optional<int> parse(const std::u16string& text) const
    {
        // Spaces and separators are dropped wherever they stand, which undoes the grouping of
        // format: with a comma as separator, "1,234" reads as 1234.
        std::u16string digits;
        for (char16_t c : text)
            if (c != u' ' && c != u'\u00A0' && c != separator_)
                digits += c;
        size_t at = 0;
        bool negative = false;
        if (at < digits.size() && (digits[at] == u'-' || digits[at] == u'+'))
            negative = digits[at++] == u'-';
        // The prefix is optional and follows the sign, so "0x1F" and "1F" both give 31. A bare
        // "0x" leaves no digits and fails the next test.
        if (base_ == 16 && digits.size() >= at + 2 && digits[at] == u'0' && (digits[at + 1] == u'x' || digits[at + 1] == u'X'))
            at += 2;
        if (at == digits.size())
            return std::nullopt;
        long long value = 0;
        for (; at < digits.size(); ++at) {
            char16_t c = digits[at];
            int digit = c >= u'0' && c <= u'9' ? c - u'0'
                      : base_ == 16 && c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : base_ == 16 && c >= u'A' && c <= u'F' ? c - u'A' + 10
                      : -1;
            if (digit < 0 || digit >= base_)
                return std::nullopt;
            // The limit is tested after every digit, so value is at most 0x7FFFFFFF before it is
            // multiplied and a long long cannot overflow, however long the text is.
            value = value * base_ + digit;
            if (value > 0x7FFFFFFF)
                return std::nullopt;
        }
        return static_cast<int>(negative ? -value : value);
    }

    // Builds the text from the last digit backwards. 255 in base 16 gives "0xFF"; 1234567 in base
    // 10 gives "1,234,567" with a comma as separator, or "1234567" under UDS_NOTHOUSANDS.
    std::u16string format(int value) const
    {
        std::u16string out;
        if (base_ == 16) {
            auto v = static_cast<unsigned>(value);
            do {
                out.insert(out.begin(), u"0123456789ABCDEF"[v % 16]);
                v /= 16;
            } while (v);
            return u"0x" + out;
        }
        // Widened before negating, because the smallest int has no positive counterpart in int.
        long long v = value < 0 ? -static_cast<long long>(value) : value;
        int digits = 0;
        do {
            // A separator goes in only when another digit follows a full group. For 1234 the
            // digits 4, 3 and 2 are in place when digits is 3, so the comma precedes the 1; 123
            // ends before that.
            if (digits && digits % 3 == 0 && !(style() & UDS_NOTHOUSANDS))
                out.insert(out.begin(), separator_);
            out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
            v /= 10;
            ++digits;
        } while (v);
        if (value < 0)
            out.insert(out.begin(), u'-');
        return out;
    }

    // With UDS_SETBUDDYINT the buddy's text is the position; false when it
    // is not a number of the range.
    bool read_buddy()
    {
        // With nothing to read, position_ itself is the truth and the call succeeds. On a failed
        // read position_ keeps its last good value.
        if (!(style() & UDS_SETBUDDYINT) || !buddy_)
            return true;
        int length = GetWindowTextLengthW(buddy_);
        // The extra unit takes the terminator GetWindowTextW writes. The resize below cuts the
        // string to the characters copied, as parse would reject a trailing null.
        std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
        text.resize(static_cast<size_t>(std::max(GetWindowTextW(buddy_, text.data(), length + 1), 0)));
        std::optional<int> value = parse(text);
        if (!value || !in_range(*value))
            return false;
        position_ = *value;
        return true;
    }

    void write_buddy() const
    {
        if ((style() & UDS_SETBUDDYINT) && buddy_)
            SetWindowTextW(buddy_, format(position_).c_str());
    }

    void set_buddy(HWND buddy)
    {
        // The old buddy must get its procedure back before buddy_ is replaced. If the same window
        // were subclassed twice, buddy_procedure would be saved as its own predecessor and call
        // itself without end.
        release_buddy();
        buddy_ = IsWindow(buddy) ? buddy : nullptr;
        if (!buddy_)
            return;
        WCHAR thousands[4] = {};
        // The returned count includes the terminator, so more than 1 means there is a separator.
        // Otherwise separator_ keeps its earlier value.
        if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousands, 4) > 1)
            separator_ = thousands[0];
        align();
        if (style() & UDS_ARROWKEYS) {
            SetPropW(buddy_, kBuddyOwner, window());
            auto previous = SetWindowLongPtrW(buddy_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buddy_procedure));
            // The former procedure is known only once the swap is done; buddy_procedure needs it
            // to pass on the messages it does not handle.
            SetPropW(buddy_, kBuddyProcedure, reinterpret_cast<HANDLE>(previous));
        }
    }

    void release_buddy()
    {
        if (!buddy_ || !IsWindow(buddy_))
            return;
        // The owner property shows whether this control did the subclassing; one set by another
        // up-down is left in place.
        if (GetPropW(buddy_, kBuddyOwner) == window()) {
            // RemovePropW returns the stored value, so this reads and clears it in one step.
            // Without the owner property the buddy no longer sends keys to this window.
            auto previous = reinterpret_cast<LONG_PTR>(RemovePropW(buddy_, kBuddyProcedure));
            RemovePropW(buddy_, kBuddyOwner);
            if (GetWindowLongPtrW(buddy_, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(buddy_procedure))
                SetWindowLongPtrW(buddy_, GWLP_WNDPROC, previous);
        }
        buddy_ = nullptr;
    }

    // UDS_ALIGNRIGHT / UDS_ALIGNLEFT: the arrows take the buddy's edge and
    // the buddy gives up that width.
    void align() const
    {
        bool right = style() & UDS_ALIGNRIGHT, left = style() & UDS_ALIGNLEFT;
        if (!right && !left)
            return;
        RECT mine{}, theirs{};
        GetWindowRect(window(), &mine);
        GetWindowRect(buddy_, &theirs);
        HWND parent = GetParent(buddy_);
        // GetWindowRect gives screen coordinates, while SetWindowPos places a child relative to
        // its parent. The converted rectangle positions both windows, which presumes that they
        // share a parent.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&theirs), 2);
        int width = mine.right - mine.left;
        // An up-down created without a width gets that of a vertical scroll bar.
        if (width <= 0)
            width = GetSystemMetrics(SM_CXVSCROLL);
        int height = theirs.bottom - theirs.top;
        // With a buddy 100 wide at x 10 and arrows 16 wide, the buddy shrinks to 84. On the right
        // the arrows land at 94; on the left they take 10 and the buddy moves to 26.
        int buddy_width = std::max(0, theirs.right - theirs.left - width);
        if (right) {
            SetWindowPos(buddy_, nullptr, 0, 0, buddy_width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowPos(window(), nullptr, theirs.left + buddy_width, theirs.top, width, height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            SetWindowPos(buddy_, nullptr, theirs.left + width, theirs.top, buddy_width, height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowPos(window(), nullptr, theirs.left, theirs.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    void tell(int code) const
    {
        // Only the low 16 bits of the position fit in the message: 70000 arrives as 4464. A parent
        // using a wider range has to ask with UDM_GETPOS32.
        if (parent())
            SendMessageW(parent(), horizontal() ? WM_HSCROLL : WM_VSCROLL, MAKELONG(code, static_cast<WORD>(position_)),
                         reinterpret_cast<LPARAM>(window()));
    }

    // The up arrow moves towards the maximum, whichever side of the minimum
    // it lies on.
    void step(bool up)
    {
        if (!IsWindowEnabled(window()))
            return;
        // Unreadable text does not stop the step: it goes on from the last good position, and a
        // completed step replaces the text.
        read_buddy();
        int increment = accelerations_.empty() ? 1 : static_cast<int>(accelerations_.front().nInc);
        NMUPDOWN change{};
        change.iPos = position_;
        // In a range from 100 down to 0 the up arrow gives a delta of -1 with an increment of 1,
        // so 50 becomes 49.
        change.iDelta = (up ? increment : -increment) * (maximum_ < minimum_ ? -1 : 1);
        if (notify(UDN_DELTAPOS, change.hdr))
            return;
        // iDelta is read back after the notification, so the parent may change the size of the
        // move as well as refuse it. The sum is wide enough not to overflow near the ends of int.
        long long next = static_cast<long long>(position_) + change.iDelta;
        // Wrapping lands exactly on the far end, whatever the overshoot: 98 plus 5 in 0 to 100
        // gives 0, not 2. Without UDS_WRAP it stops at 100.
        if (next > high())
            next = (style() & UDS_WRAP) ? low() : high();
        else if (next < low())
            next = (style() & UDS_WRAP) ? high() : low();
        // At an end without wrapping nothing has moved, so the parent gets no scroll message.
        if (next == position_)
            return;
        position_ = static_cast<int>(next);
        write_buddy();
        redraw();
        // Sent last, so a parent that queries the control or its buddy from the handler finds the
        // new position.
        tell(SB_THUMBPOSITION);
    }

    bool on_up_arrow(POINT at) const
    {
        RECT client = client_rect();
        return horizontal() ? at.x >= client.right / 2 : at.y < client.bottom / 2;
    }

    void button_down(POINT at)
    {
        if (!IsWindowEnabled(window()))
            return;
        bool up = on_up_arrow(at);
        pressed_ = up ? 1 : -1;
        // Capture brings the button-up here even when the mouse has left the arrows, so the press
        // is ended and SB_ENDSCROLL sent.
        SetCapture(window());
        if (buddy_)
            SetFocus(buddy_);
        step(up);
    }

    void paint()
    {
        PaintSession session(window());
        HDC dc = session.dc();
        RECT client = client_rect();
        RECT first = client, second = client;
        if (horizontal())
            first.right = second.left = client.right / 2;
        else
            first.bottom = second.top = client.bottom / 2;
        COLORREF ink = GetSysColor(IsWindowEnabled(window()) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        // first: the up (or left) arrow; second: the down (or right) arrow.
        for (int n = 0; n < 2; ++n) {
            RECT box = n == 0 ? first : second;
            // The boxes run left to right or top to bottom, but in a horizontal control the left
            // one is the down arrow, hence the swapped signs. This must agree with on_up_arrow.
            bool pressed = horizontal() ? pressed_ == (n == 0 ? -1 : 1) : pressed_ == (n == 0 ? 1 : -1);
            fill(dc, box, GetSysColor(COLOR_BTNFACE));
            frame(dc, box, !pressed);
            int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
            for (int row = 0; row < 3; ++row) {
                bool towards_start = n == 0;
                // Three lines of 1, 3 and 5 pixels make the triangle. For the first box they run
                // from offset -1 to 1, so the point faces the start; the second box reverses the
                // order.
                int offset = towards_start ? row - 1 : 1 - row;
                RECT line = horizontal() ? RECT{cx + offset, cy - row, cx + offset + 1, cy + row + 1}
                                         : RECT{cx - row, cy + offset, cx + row + 1, cy + offset + 1};
                fill(dc, line, ink);
            }
        }
    }

    // The default range is inverted, so the up arrow lowers the position until a range is set.
    int minimum_ = 100;
    int maximum_ = 0;
    int position_ = 0;
    int base_ = 10;
    char16_t separator_ = u',';
    std::vector<UDACCEL> accelerations_{{0, 1}, {2, 5}, {5, 20}};
    HWND buddy_ = nullptr;
    // 1 while the up arrow is held, -1 for the down arrow, 0 for neither.
    int pressed_ = 0;
};

// The buddy hands its arrow keys to the up-down (UDS_ARROWKEYS).
LRESULT CALLBACK buddy_procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto owner = static_cast<HWND>(GetPropW(hwnd, kBuddyOwner));
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kBuddyProcedure));
    // A forwarded key does not reach the buddy's own procedure, so in an edit control the arrows
    // do not also move the caret.
    if (owner && (message == WM_KEYDOWN || message == WM_KEYUP) && (wParam == VK_UP || wParam == VK_DOWN))
        return SendMessageW(owner, message, wParam, lParam);
    // The last message a window gets: the properties and the subclass are undone here, in case the
    // buddy goes before the up-down. previous was read above, so the message can still be passed
    // on.
    if (message == WM_NCDESTROY && owner) {
        RemovePropW(hwnd, kBuddyOwner);
        RemovePropW(hwnd, kBuddyProcedure);
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    }
    return previous ? CallWindowProcW(previous, hwnd, message, wParam, lParam)
                    : DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

WNDCLASSEXW updown_class() { return control_class<UpDown>(UPDOWN_CLASSW); }

}  // namespace vnx2::user::common_controls

extern "C" HWND WINAPI CreateUpDownControl(DWORD dwStyle, int x, int y, int cx, int cy, HWND hParent, int nID,
                                           HINSTANCE hInst, HWND hBuddy, int nUpper, int nLower, int nPos)
{
    HWND control = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, dwStyle, x, y, cx, cy, hParent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(nID)), hInst, nullptr);
    if (!control)
        return nullptr;
    if (hBuddy)
        SendMessageW(control, UDM_SETBUDDY, reinterpret_cast<WPARAM>(hBuddy), 0);
    // The range goes before the position because set_position clamps: 150 sent first would be cut
    // to 100 by the default range. The buddy comes before both, so that it receives the resulting
    // text.
    SendMessageW(control, UDM_SETRANGE, 0, MAKELONG(nUpper, nLower));
    SendMessageW(control, UDM_SETPOS, 0, MAKELONG(nPos, 0));
    return control;
}
