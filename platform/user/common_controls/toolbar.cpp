// The toolbar: a row of buttons with images from an image list. A click on
// an enabled button (down and up on it) sends WM_COMMAND with its id to the
// parent; check buttons toggle and check groups keep one button checked.
#include "control_painting.h"
#include "control_window.h"

#include <cstring>
#include <vector>

namespace vnx2::user::common_controls {
namespace {

// Keeps a vector of buttons and answers the TB_ messages through one switch in handle. Layout is
// not stored: rect_of works it out afresh from the buttons, their state and the client width, and
// painting, hit testing and sizing share it, so they agree on where a button is. A mouse click
// runs from button_down, which records the button in pressed_, to button_up, which updates the
// check state and then tells the parent. Code that changes a button calls redraw, and paint draws
// from the state it finds.
constexpr int kSeparatorWidth = 8;
constexpr int kTopMargin = 2;

// The control's own copy of one TBBUTTON record, so the caller's array need not outlive the insert
// call.
struct Button {
    // An index into the image list, or negative for no image. In a separator the same field is its
    // width in pixels when above zero.
    int image = 0;
    int command = 0;
    BYTE state = 0;
    BYTE style = 0;
    // The caller's value, only stored here and handed back by TB_GETBUTTON.
    DWORD_PTR data = 0;
    // The iString value exactly as the caller gave it, kept so that TB_GETBUTTON can return it;
    // painting uses text instead.
    INT_PTR string = 0;
    // The label, filled at insertion when iString is a string pointer, and empty otherwise.
    std::u16string text;
};

// Messages address buttons in two ways. TB_DELETEBUTTON, TB_GETBUTTON and TB_GETITEMRECT take a
// position and check it with valid, while the state messages take a command id and go through
// index_of, which passes over separators.
class Toolbar final : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case TB_BUTTONSTRUCTSIZE: record_size_ = static_cast<size_t>(wParam); return 0;
        case TB_ADDBUTTONSW: return insert(static_cast<int>(buttons_.size()), static_cast<UINT>(wParam), lParam);
        case TB_INSERTBUTTONW:
            // The position is clamped, so one past the end appends and a negative one inserts at
            // the front; without this the iterator in insert would leave the vector.
            return insert(std::clamp(static_cast<int>(wParam), 0, static_cast<int>(buttons_.size())), 1, lParam);
        case TB_DELETEBUTTON:
            if (!valid(static_cast<int>(wParam)))
                return FALSE;
            buttons_.erase(buttons_.begin() + static_cast<int>(wParam));
            redraw();
            return TRUE;
        case TB_GETBUTTON: return get_button(static_cast<int>(wParam), reinterpret_cast<TBBUTTON*>(lParam));
        case TB_BUTTONCOUNT: return static_cast<LRESULT>(buttons_.size());
        case TB_COMMANDTOINDEX: return index_of(static_cast<int>(wParam));
        // The new setting is in the low word of lParam, so the high word is ignored here and in
        // the similar cases below.
        case TB_ENABLEBUTTON: return set_flag(static_cast<int>(wParam), TBSTATE_ENABLED, LOWORD(lParam) != 0);
        case TB_CHECKBUTTON: return check(index_of(static_cast<int>(wParam)), LOWORD(lParam) != 0);
        case TB_PRESSBUTTON: return set_flag(static_cast<int>(wParam), TBSTATE_PRESSED, LOWORD(lParam) != 0);
        case TB_HIDEBUTTON: return set_flag(static_cast<int>(wParam), TBSTATE_HIDDEN, LOWORD(lParam) != 0);
        case TB_INDETERMINATE: return set_flag(static_cast<int>(wParam), TBSTATE_INDETERMINATE, LOWORD(lParam) != 0);
        case TB_ISBUTTONENABLED: return has_flag(static_cast<int>(wParam), TBSTATE_ENABLED);
        case TB_ISBUTTONCHECKED: return has_flag(static_cast<int>(wParam), TBSTATE_CHECKED);
        case TB_ISBUTTONPRESSED: return has_flag(static_cast<int>(wParam), TBSTATE_PRESSED);
        case TB_ISBUTTONHIDDEN: return has_flag(static_cast<int>(wParam), TBSTATE_HIDDEN);
        case TB_ISBUTTONINDETERMINATE: return has_flag(static_cast<int>(wParam), TBSTATE_INDETERMINATE);
        case TB_SETSTATE: {
            int index = index_of(static_cast<int>(wParam));
            if (index < 0)
                return FALSE;
            // Replaces the whole state byte, so flags that are not passed in are cleared, unlike
            // TB_ENABLEBUTTON and its relatives, which change one bit. Check groups are not
            // adjusted.
            buttons_[static_cast<size_t>(index)].state = static_cast<BYTE>(LOWORD(lParam));
            redraw();
            return TRUE;
        }
        case TB_GETSTATE: {
            int index = index_of(static_cast<int>(wParam));
            // An unknown command gives -1, which cannot be mistaken for a state because a BYTE
            // widens to 0 to 255.
            return index < 0 ? -1 : buttons_[static_cast<size_t>(index)].state;
        }
        case TB_GETITEMRECT:
            if (!valid(static_cast<int>(wParam)) || !lParam)
                return FALSE;
            *reinterpret_cast<RECT*>(lParam) = rect_of(static_cast<int>(wParam));
            return TRUE;
        case TB_HITTEST: return lParam ? hit_test(*reinterpret_cast<const POINT*>(lParam)) : -1;
        case TB_SETBUTTONSIZE:
            button_width_ = std::max<int>(1, LOWORD(lParam));
            button_height_ = std::max<int>(1, HIWORD(lParam));
            redraw();
            return TRUE;
        case TB_SETBITMAPSIZE:
            bitmap_width_ = LOWORD(lParam);
            bitmap_height_ = HIWORD(lParam);
            return TRUE;
        case TB_GETBUTTONSIZE: return MAKELONG(button_width_, button_height_);
        case TB_AUTOSIZE: autosize(); return 0;
        // Returns the previous list, so the caller gets back the handle it may still have to
        // destroy.
        case TB_SETIMAGELIST: redraw(); return reinterpret_cast<LRESULT>(std::exchange(images_, reinterpret_cast<HIMAGELIST>(lParam)));
        case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(images_);
        case TB_SETPARENT: {
            HWND previous = parent();
            set_parent(reinterpret_cast<HWND>(wParam));
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_SETFONT: font_ = reinterpret_cast<HFONT>(wParam); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
        case WM_SIZE: return 0;
        case WM_LBUTTONDOWN: button_down(point_of(lParam)); return 0;
        case WM_LBUTTONUP: button_up(point_of(lParam)); return 0;
        case WM_PAINT: paint(); return 0;
        // Reports the background as erased, since paint fills the entire client area itself and a
        // separate erase would only add flicker.
        case WM_ERASEBKGND: return TRUE;
        default: return DefWindowProcW(window(), message, wParam, lParam);
        }
    }

private:
    bool valid(int index) const { return index >= 0 && index < static_cast<int>(buttons_.size()); }

    // Linear search for a command id; with duplicates the first match wins. Separators are skipped
    // because their id does not name something that can be clicked, and -1 means not found.
    int index_of(int command) const
    {
        for (size_t n = 0; n < buttons_.size(); ++n)
            if (buttons_[n].command == command && !(buttons_[n].style & TBSTYLE_SEP))
                return static_cast<int>(n);
        return -1;
    }

    // The records are `record_size_` bytes apart, as the caller declared.
    LRESULT insert(int at, UINT count, LPARAM records)
    {
        // A record must reach at least as far as dwData, so that image, command, state and style
        // are present. A size of zero is refused here too.
        if (!records || record_size_ < offsetof(TBBUTTON, dwData))
            return FALSE;
        auto* bytes = reinterpret_cast<const BYTE*>(records);
        for (UINT n = 0; n < count; ++n) {
            TBBUTTON from{};
            // Copies into a zeroed local, because a record may be shorter than TBBUTTON, leaving
            // the missing tail zero, or longer, in which case the extra bytes are skipped by the
            // stride.
            std::memcpy(&from, bytes + n * record_size_, std::min(record_size_, sizeof from));
            Button button;
            button.image = from.iBitmap;
            button.command = from.idCommand;
            button.state = from.fsState;
            button.style = from.fsStyle;
            button.data = from.dwData;
            button.string = from.iString;
            // A value that fits in 16 bits is no pointer and must not be read as one; it stays in
            // string only.
            if (from.iString && !IS_INTRESOURCE(from.iString))
                button.text = string_of(reinterpret_cast<LPCWSTR>(from.iString));
            // Adding n keeps the records in the caller's order: three records inserted at 2 land
            // at 2, 3 and 4, and the old button 2 moves to 5.
            buttons_.insert(buttons_.begin() + at + static_cast<int>(n), std::move(button));
        }
        redraw();
        return TRUE;
    }

    // Copies a button out by position. The iString member comes back as the value passed at
    // insertion, not as a pointer to the stored label.
    LRESULT get_button(int index, TBBUTTON* to) const
    {
        if (!valid(index) || !to)
            return FALSE;
        const Button& button = buttons_[static_cast<size_t>(index)];
        *to = TBBUTTON{};
        to->iBitmap = button.image;
        to->idCommand = button.command;
        to->fsState = button.state;
        to->fsStyle = button.style;
        to->dwData = button.data;
        to->iString = button.string;
        return TRUE;
    }

    // Sets or clears one state bit of the button with this command id, leaving the other bits
    // alone. Checking goes through check instead, as it may affect neighbours.
    LRESULT set_flag(int command, BYTE flag, bool on)
    {
        int index = index_of(command);
        if (index < 0)
            return FALSE;
        BYTE& state = buttons_[static_cast<size_t>(index)].state;
        state = static_cast<BYTE>(on ? state | flag : state & ~flag);
        redraw();
        return TRUE;
    }

    LRESULT has_flag(int command, BYTE flag) const
    {
        int index = index_of(command);
        // An unknown command reads as FALSE, the same as a flag that is not set.
        return index >= 0 && (buttons_[static_cast<size_t>(index)].state & flag) ? TRUE : FALSE;
    }

    // Checking a button of a check group unchecks the rest of its group
    // (the run of TBSTYLE_GROUP buttons around it).
    LRESULT check(int index, bool on)
    {
        if (!valid(index))
            return FALSE;
        Button& button = buttons_[static_cast<size_t>(index)];
        // Only switching on touches the neighbours; switching a group button off can leave its
        // group with none checked.
        if (on && (button.style & TBSTYLE_GROUP)) {
            // The test for the end of a run: it fails at either end of the vector, at a button
            // without TBSTYLE_GROUP and at a separator. Two groups side by side therefore need
            // something between them. With a group at 2 to 5, checking 4 clears 3 and 2, stops at
            // 1, then clears 5 and stops at 6.
            auto grouped = [&](int n) { return valid(n) && (buttons_[static_cast<size_t>(n)].style & TBSTYLE_GROUP) &&
                                               !(buttons_[static_cast<size_t>(n)].style & TBSTYLE_SEP); };
            for (int n = index - 1; grouped(n); --n)
                buttons_[static_cast<size_t>(n)].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
            for (int n = index + 1; grouped(n); ++n)
                buttons_[static_cast<size_t>(n)].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
        }
        button.state = static_cast<BYTE>(on ? button.state | TBSTATE_CHECKED : button.state & ~TBSTATE_CHECKED);
        redraw();
        return TRUE;
    }

    int width_of(const Button& button) const
    {
        // Hidden comes first, so hidden separators take no room either.
        if (button.state & TBSTATE_HIDDEN)
            return 0;
        if (button.style & TBSTYLE_SEP)
            return button.image > 0 ? button.image : kSeparatorWidth;
        return button_width_;
    }

    // Finds a button's rectangle by laying out the row from the first button up to it. The index
    // must be below the button count, since the loop reads buttons_ unchecked; a negative one
    // gives an empty rectangle.
    RECT rect_of(int index) const
    {
        RECT client = client_rect();
        bool wrap = style() & TBSTYLE_WRAPABLE;
        int x = 0, y = kTopMargin;
        for (int n = 0; n <= index; ++n) {
            const Button& button = buttons_[static_cast<size_t>(n)];
            int width = width_of(button);
            // Requiring x above zero keeps a button wider than the client at the start of its row
            // instead of wrapping it again. With 24 by 22 buttons in a client 60 wide, the third
            // would end at 72, so it moves to x 0, y 24.
            if (wrap && x > 0 && x + width > client.right) {
                x = 0;
                y += button_height_;
            }
            if (n == index)
                return RECT{x, y, x + width, y + button_height_};
            x += width;
            // TBSTATE_WRAP ends the row after this button, so it is applied once the button itself
            // has been placed. A hidden button with this flag still breaks the row.
            if (button.state & TBSTATE_WRAP) {
                x = 0;
                y += button_height_;
            }
        }
        return RECT{};
    }

    // A button's index; a separator's as -(index + 1); -1 elsewhere.
    LRESULT hit_test(POINT at) const
    {
        for (int n = 0; n < static_cast<int>(buttons_.size()); ++n) {
            RECT rect = rect_of(n);
            // PtInRect leaves out the right and bottom edges, so a hidden button's zero-width
            // rectangle is never hit and adjoining buttons do not overlap.
            if (PtInRect(&rect, at))
                return (buttons_[static_cast<size_t>(n)].style & TBSTYLE_SEP) ? -(n + 1) : n;
        }
        return -1;
    }

    // Fits the height to the rows of buttons and, unless the style forbids it, places the bar
    // along the parent's top or bottom edge.
    void autosize()
    {
        if (style() & CCS_NORESIZE)
            return;
        // Uses GetParent for the area to align with; button_up sends its commands to parent().
        HWND owner = GetParent(window());
        RECT area{};
        if (!owner || !GetClientRect(owner, &area))
            return;
        int bottom = 0;
        for (int n = 0; n < static_cast<int>(buttons_.size()); ++n)
            bottom = std::max(bottom, static_cast<int>(rect_of(n).bottom));
        // The inner maximum gives an empty toolbar the height of one row. With the default sizes
        // one row ends at 24, and the margin below makes 26.
        int height = std::max(bottom, kTopMargin + button_height_) + kTopMargin;
        // The low two bits of the style hold the alignment and CCS_BOTTOM has both set, so they
        // are compared as a value, not tested as a flag.
        int y = (style() & 3) == CCS_BOTTOM ? area.bottom - height : 0;
        if (style() & CCS_NOPARENTALIGN) {
            RECT mine{};
            GetWindowRect(window(), &mine);
            // Only the height changes here: SWP_NOMOVE makes the zero position ignored and the
            // present width is passed back.
            SetWindowPos(window(), nullptr, 0, 0, mine.right - mine.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return;
        }
        SetWindowPos(window(), nullptr, 0, y, area.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Tells whether a mouse click may act on this position. Negative results of hit_test, for
    // separators and misses, fail the valid check first.
    bool clickable(int index) const
    {
        if (!valid(index))
            return false;
        const Button& button = buttons_[static_cast<size_t>(index)];
        return !(button.style & TBSTYLE_SEP) && (button.state & TBSTATE_ENABLED) && !(button.state & TBSTATE_HIDDEN);
    }

    void button_down(POINT at)
    {
        int index = static_cast<int>(hit_test(at));
        if (!clickable(index))
            return;
        pressed_ = index;
        buttons_[static_cast<size_t>(index)].state |= TBSTATE_PRESSED;
        // With the mouse captured, the button-up message arrives here even if the cursor has left
        // the toolbar, so the button does not stay drawn as pressed.
        SetCapture(window());
        redraw();
    }

    void button_up(POINT at)
    {
        // Forgets the press before anything else runs; -1 means the mouse did not go down on a
        // clickable button, and then the release is ignored.
        int index = std::exchange(pressed_, -1);
        if (!valid(index))
            return;
        ReleaseCapture();
        Button& button = buttons_[static_cast<size_t>(index)];
        button.state &= static_cast<BYTE>(~TBSTATE_PRESSED);
        redraw();
        // Tested again at release, because the cursor may have moved off the button or the program
        // may have disabled or hidden it while it was held.
        if (hit_test(at) != index || !clickable(index))
            return;
        if (button.style & TBSTYLE_CHECK) {
            bool group = (button.style & TBSTYLE_GROUP) != 0;
            // A group button stays checked when clicked again, while a lone check button toggles.
            // This happens before WM_COMMAND, so a parent that asks for the state gets the new
            // one.
            check(index, group ? true : !(button.state & TBSTATE_CHECKED));
        }
        // Read into a local before sending, since the parent's handler may insert or delete
        // buttons and so invalidate references into the vector.
        int command = buttons_[static_cast<size_t>(index)].command;
        if (parent())
            SendMessageW(parent(), WM_COMMAND, MAKELONG(command, BN_CLICKED), reinterpret_cast<LPARAM>(window()));
    }

    void paint()
    {
        PaintSession session(window());
        HDC dc = session.dc();
        RECT client = client_rect();
        fill(dc, client, GetSysColor(COLOR_BTNFACE));
        // The icon size stays zero without an image list, which moves the labels up to where the
        // images would start.
        int cx = 0, cy = 0;
        if (images_)
            ImageList_GetIconSize(images_, &cx, &cy);
        for (int n = 0; n < static_cast<int>(buttons_.size()); ++n) {
            const Button& button = buttons_[static_cast<size_t>(n)];
            if (button.state & TBSTATE_HIDDEN)
                continue;
            RECT rect = rect_of(n);
            if (button.style & TBSTYLE_SEP) {
                int middle = (rect.left + rect.right) / 2;
                // Draws a two-pixel line at the centre: a separator from x 48 to 56 has its middle
                // at 52 and is framed from 51 to 53.
                frame(dc, RECT{middle - 1, rect.top + 2, middle + 1, rect.bottom - 2}, false);
                continue;
            }
            bool down = button.state & (TBSTATE_PRESSED | TBSTATE_CHECKED);
            // Flat buttons get a frame only while pressed or checked.
            if (!(style() & TBSTYLE_FLAT) || down)
                frame(dc, rect, !down);
            // Image and label shift one pixel right and down together when the button is down,
            // which makes it look pushed in.
            int offset = down ? 1 : 0;
            if (images_ && button.image >= 0) {
                UINT draw = ILD_TRANSPARENT | ((button.state & TBSTATE_ENABLED) ? 0 : ILD_BLEND50);
                ImageList_Draw(images_, button.image, dc, (rect.left + rect.right - cx) / 2 + offset,
                               rect.top + 3 + offset, draw);
            }
            if (!button.text.empty()) {
                RECT label{rect.left, rect.top + 3 + cy, rect.right, rect.bottom};
                OffsetRect(&label, offset, offset);
                text(dc, font_, button.text, label, DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
                     GetSysColor((button.state & TBSTATE_ENABLED) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
            }
        }
    }

    std::vector<Button> buttons_;
    // Distance between the records that insert reads; the full structure size applies until
    // TB_BUTTONSTRUCTSIZE changes it.
    size_t record_size_ = sizeof(TBBUTTON);
    int button_width_ = 24;
    int button_height_ = 22;
    int bitmap_width_ = 16;
    int bitmap_height_ = 15;
    // Borrowed from the program, as is the font: the control uses the handles but does not destroy
    // them.
    HIMAGELIST images_ = nullptr;
    HFONT font_ = nullptr;
    // Position of the button held down by the mouse, or -1 when there is none.
    int pressed_ = -1;
};

}  // namespace

// Ties the toolbar's window class name to Toolbar, which is private to this source, so this
// function is how the rest of the library reaches it.
WNDCLASSEXW toolbar_class() { return control_class<Toolbar>(TOOLBARCLASSNAMEW); }

}  // namespace vnx2::user::common_controls
