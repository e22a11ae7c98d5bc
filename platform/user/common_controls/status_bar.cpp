// The status bar: parts along the bottom of the parent, each with a text
// (or owner-draw data) and its drawing type, and a simple mode with one
// text of its own.
#include "control_painting.h"
#include "control_window.h"

#include <vector>

namespace vnx2::user::common_controls {
namespace {

// Holds a row of text parts and a separate simple part, and paints one or the other. handle()
// stores what the messages bring and calls redraw(); paint() then asks rect_of() for each part's
// place and paint_part() for its frame and text. The right edges and the parts are two parallel
// lists that set_parts() always resizes together, and there is at least one part from construction
// on. place() sizes the window from its parent, at creation and on each WM_SIZE.
constexpr size_t kMostParts = 256;

struct Part {
    std::u16string text;
    LPARAM data = 0;
    WORD type = 0;
};

class StatusBar final : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_CREATE: {
            auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // The name may be a resource ordinal rather than a pointer, and such a value must not
            // be read as a string.
            if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName))
                parts_[0].text = create->lpszName;
            place();
            return 0;
        }
        case SB_SETPARTS: return set_parts(wParam, reinterpret_cast<const int*>(lParam));
        case SB_GETPARTS: {
            auto* out = reinterpret_cast<int*>(lParam);
            // Copies no more edges than the caller has room for, yet returns the full count, so a
            // call with a null pointer just asks how many parts there are.
            for (size_t n = 0; out && n < edges_.size() && n < wParam; ++n)
                out[n] = edges_[n];
            return static_cast<LRESULT>(edges_.size());
        }
        // The type stays in the high byte so that the SBT_ flags can be tested directly: 0x0201
        // means part 1 with type 0x0200, SBT_POPOUT.
        case SB_SETTEXTW: return set_text(LOBYTE(wParam), static_cast<WORD>(wParam & 0xFF00), lParam);
        case SB_GETTEXTW: return get_text(LOBYTE(wParam), reinterpret_cast<LPWSTR>(lParam));
        case SB_GETTEXTLENGTHW: {
            const Part* part = part_at(LOBYTE(wParam));
            return part ? MAKELONG(part->text.size(), part->type) : 0;
        }
        case SB_SIMPLE: simple_ = wParam != 0; redraw(); return 0;
        case SB_ISSIMPLE: return simple_ ? TRUE : FALSE;
        case SB_GETRECT:
            if (wParam >= edges_.size() || !lParam)
                return FALSE;
            *reinterpret_cast<RECT*>(lParam) = rect_of(wParam);
            return TRUE;
        case SB_GETBORDERS:
            if (!lParam)
                return FALSE;
            reinterpret_cast<int*>(lParam)[0] = 0;
            // The vertical border of 2 is the gap that rect_of() leaves above the parts; keep the
            // two in step.
            reinterpret_cast<int*>(lParam)[1] = 2;
            reinterpret_cast<int*>(lParam)[2] = 2;
            return TRUE;
        // Only stored here; the height changes when place() next runs, on WM_SIZE.
        case SB_SETMINHEIGHT: minimum_height_ = static_cast<int>(wParam); return 0;
        case SB_SETBKCOLOR: redraw(); return std::exchange(background_, static_cast<COLORREF>(lParam));
        case WM_SETTEXT:
            parts_[0].text = string_of(reinterpret_cast<LPCWSTR>(lParam));
            redraw();
            return DefWindowProcW(window(), message, wParam, lParam);
        // The window's text is the first part's.
        case WM_GETTEXT: return copy_out(parts_[0].text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(parts_[0].text.size());
        case WM_SETFONT: font_ = reinterpret_cast<HFONT>(wParam); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
        case WM_SIZE: place(); return 0;
        case WM_PAINT: paint(); return 0;
        case WM_ERASEBKGND: return TRUE;
        default: return DefWindowProcW(window(), message, wParam, lParam);
        }
    }

private:
    // SB_SIMPLEID is 255, so it has to be tested before the index is looked up among the ordinary
    // parts. An index past the end gives null, which callers must check.
    Part* part_at(UINT index)
    {
        if (index == SB_SIMPLEID)
            return &simple_part_;
        return index < parts_.size() ? &parts_[index] : nullptr;
    }

    LRESULT set_parts(WPARAM count, const int* edges)
    {
        if (!edges || count == 0 || count > kMostParts)
            return FALSE;
        edges_.assign(edges, edges + count);
        // Parts that remain keep their text and type, those past the new count are dropped, and
        // added ones start empty.
        parts_.resize(count);
        redraw();
        return TRUE;
    }

    LRESULT set_text(UINT index, WORD type, LPARAM value)
    {
        Part* part = part_at(index);
        if (!part)
            return FALSE;
        part->type = type;
        // The value is the caller's own data for an owner-draw part and a string pointer
        // otherwise, so the type decides whether it may be read as text.
        if (type & SBT_OWNERDRAW) {
            part->data = value;
            part->text.clear();
        } else {
            part->text = string_of(reinterpret_cast<LPCWSTR>(value));
        }
        redraw();
        return TRUE;
    }

    // The whole text with no size given, as the message defines; owner-draw
    // parts answer with their data.
    LRESULT get_text(UINT index, LPWSTR buffer)
    {
        Part* part = part_at(index);
        if (!part)
            return 0;
        if (part->type & SBT_OWNERDRAW)
            return part->data;
        if (buffer) {
            std::copy(part->text.begin(), part->text.end(), buffer);
            buffer[part->text.size()] = 0;
        }
        return MAKELONG(part->text.size(), part->type);
    }

    RECT rect_of(size_t index) const
    {
        RECT client = client_rect();
        int left = index == 0 ? 0 : edges_[index - 1];
        // A negative edge means the right end of the window: with edges 100 and -1 in a width of
        // 300, the parts cover 0 to 100 and 100 to 300. The max below turns an edge that lies left
        // of the previous one into an empty part.
        int right = edges_[index] < 0 ? client.right : edges_[index];
        return RECT{left, client.top + 2, std::max(left, right), client.bottom};
    }

    // Along the bottom of the parent, its whole width.
    void place()
    {
        // SetWindowPos below can bring a WM_SIZE back into this method, and placing_ stops that
        // nested call from placing the window again.
        if (placing_ || (style() & CCS_NORESIZE))
            return;
        HWND owner = GetParent(window());
        RECT area{};
        if (!owner || !GetClientRect(owner, &area))
            return;
        placing_ = true;
        // A font 13 pixels high gives 22, unless the minimum set by SB_SETMINHEIGHT is larger.
        int height = std::max(minimum_height_, TextMeasure(font_).height() + 9);
        int y = (style() & 3) == CCS_TOP ? 0 : area.bottom - height;
        SetWindowPos(window(), nullptr, 0, y, area.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
        placing_ = false;
    }

    void paint_part(HDC dc, const Part& part, RECT rect) const
    {
        if (!(part.type & SBT_NOBORDERS))
            frame(dc, rect, (part.type & SBT_POPOUT) != 0);
        if (part.type & SBT_OWNERDRAW)
            return;
        // Tabs before the text centre it (one) or align it right (two).
        size_t tabs = 0;
        // Stops at two, so a third tab stays in the text. One tab before "Ready" centres it, and
        // two align it right.
        while (tabs < part.text.size() && tabs < 2 && part.text[tabs] == u'\t')
            ++tabs;
        InflateRect(&rect, -3, -1);
        text(dc, font_, part.text.substr(tabs), rect,
             (tabs == 0 ? DT_LEFT : tabs == 1 ? DT_CENTER : DT_RIGHT) | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
             GetSysColor(COLOR_BTNTEXT));
    }

    void paint()
    {
        PaintSession session(window());
        HDC dc = session.dc();
        RECT client = client_rect();
        fill(dc, client, background_ == CLR_DEFAULT ? GetSysColor(COLOR_BTNFACE) : background_);
        if (simple_) {
            paint_part(dc, simple_part_, RECT{0, client.top + 2, client.right, client.bottom});
            return;
        }
        for (size_t n = 0; n < edges_.size(); ++n)
            paint_part(dc, parts_[n], rect_of(n));
    }

    std::vector<int> edges_{-1};
    std::vector<Part> parts_{Part{}};
    // Kept apart from parts_, so switching simple mode on and off loses neither text.
    Part simple_part_;
    bool simple_ = false;
    bool placing_ = false;
    int minimum_height_ = 0;
    COLORREF background_ = CLR_DEFAULT;
    // The caller's font; it is stored and handed back but never deleted here.
    HFONT font_ = nullptr;
};

}  // namespace

WNDCLASSEXW status_bar_class() { return control_class<StatusBar>(STATUSCLASSNAMEW); }

}  // namespace vnx2::user::common_controls

extern "C" HWND WINAPI CreateStatusWindowW(LONG style, LPCWSTR lpszText, HWND hwndParent, UINT wID)
{
    // The zero size is only a start: WM_CREATE calls place(), which fits the bar to the parent
    // unless CCS_NORESIZE is set. For a child window the menu argument carries the control's
    // identifier.
    return CreateWindowExW(0, STATUSCLASSNAMEW, lpszText, static_cast<DWORD>(style), 0, 0, 0, 0, hwndParent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(wID)), nullptr, nullptr);
}
