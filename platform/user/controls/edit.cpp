// The edit control: single- and multi-line text typed with WM_CHAR and
// WM_KEYDOWN or changed by messages, with the notifications Windows sends.
#include "user/controls/control_paint.h"
#include "user/controls/control_support.h"

#include <algorithm>
#include <vector>

namespace vnx2::user::controls {
namespace {

// Keeps a window's text in one string, with the caret and selection as two indexes into it.
// Messages come in through edit_proc to handle_message, which sends typing, deletion, clearing and
// EM_REPLACESEL through replace_selection. That step applies the limit, saves the undo copy and
// reports whether changed() must notify the parent and repaint. Lines are not stored: line_starts
// finds them again from the CR LF pairs whenever they are needed. Painting only reads the state,
// so code that alters the text or the selection has to invalidate the window itself.
constexpr size_t kDefaultLimit = 32767;
constexpr WORD kComboEditId = 1001;

struct EditState {
    std::u16string text;
    size_t sel_start = 0;  // the selection is [sel_start, sel_end); the caret is at sel_end
    size_t sel_end = 0;
    size_t limit = kDefaultLimit;
    bool modified = false;
    // Zero means the text is shown as it is; anything else replaces each character on screen,
    // never in the stored text.
    char16_t password = 0;
    HFONT font = nullptr;
    bool in_combo = false;  // the edit part of a combo box, which takes some keys
    // One step of undo, as the classic edit control keeps.
    bool can_undo = false;
    // The whole earlier text rather than a difference, so that EM_UNDO can work by swapping two
    // strings.
    std::u16string undo_text;
    size_t undo_caret = 0;
};

bool is_multiline(HWND hwnd) { return style_of(hwnd) & ES_MULTILINE; }

// sel_start is the anchor and may lie after sel_end, for instance when SHIFT+LEFT extends
// backwards, so code that needs an ordered range takes it from this pair of functions.
size_t selection_low(const EditState& s) { return std::min(s.sel_start, s.sel_end); }
size_t selection_high(const EditState& s) { return std::max(s.sel_start, s.sel_end); }

// Call this only after the text really changed, which is what the result of replace_selection
// tells; the parent gets EN_UPDATE before EN_CHANGE.
void changed(HWND hwnd)
{
    notify_parent(hwnd, EN_UPDATE);
    notify_parent(hwnd, EN_CHANGE);
    InvalidateRect(hwnd, nullptr, TRUE);
}

char16_t convert_case(HWND hwnd, char16_t c)
{
    DWORD style = style_of(hwnd);
    char16_t buffer[2] = {c, 0};
    // ES_UPPERCASE wins if both styles are set. The conversion is by count and in place, so it
    // touches just the one character.
    if (style & ES_UPPERCASE)
        CharUpperBuffW(buffer, 1);
    else if (style & ES_LOWERCASE)
        CharLowerBuffW(buffer, 1);
    return buffer[0];
}

// Replaces the selection with `insert`, cut to the text limit (EN_MAXTEXT
// when anything was cut). Returns whether the text changed.
bool replace_selection(HWND hwnd, EditState& s, std::u16string insert, bool keep_undo)
{
    const size_t low = selection_low(s), high = selection_high(s);
    // The selected text is about to go, so it does not count against the limit. With 10
    // characters, 4 of them selected, and a limit of 8, remaining is 6 and room is 2. The
    // comparison keeps the unsigned subtraction from wrapping when the text is already longer than
    // a limit set later.
    const size_t remaining = s.text.size() - (high - low);
    const size_t room = s.limit > remaining ? s.limit - remaining : 0;
    // A pure deletion passes an empty insert, which is never longer than the room, so it works
    // even when the text is over the limit.
    if (insert.size() > room) {
        insert.resize(room);
        notify_parent(hwnd, EN_MAXTEXT);
        // With no room at all the call ends before the selection is touched, so the selected text
        // survives.
        if (insert.empty())
            return false;
    }
    // Nothing to insert and nothing to remove: leaving here keeps the saved undo step and the
    // modified flag as they were.
    if (insert.empty() && low == high)
        return false;
    if (keep_undo) {
        // This must come before the text is altered. sel_end is still the user's caret here,
        // because Backspace and DELETE express their range by moving sel_start alone.
        s.undo_text = s.text;
        s.undo_caret = s.sel_end;
        s.can_undo = true;
    }
    s.text.replace(low, high - low, insert);
    s.sel_start = s.sel_end = low + insert.size();
    s.modified = true;
    return true;
}

void type_character(HWND hwnd, EditState& s, char16_t c)
{
    const DWORD style = style_of(hwnd);
    if (style & ES_READONLY)
        return;
    std::u16string insert;
    if (c == VK_BACK) {
        if (s.sel_start == s.sel_end) {
            if (s.sel_end == 0)
                return;
            // A line break goes as a whole.
            size_t back = (s.sel_end >= 2 && s.text.compare(s.sel_end - 2, 2, u"\r\n") == 0) ? 2 : 1;
            // Backspace is turned into the removal of a selection. With "ab\r\n" and the caret at
            // 4, back is 2, so the selection covers 2 to 4 and both characters of the break go.
            s.sel_start = s.sel_end - back;
        }
    } else if (c == u'\r' || c == u'\n') {
        if (!is_multiline(hwnd))
            return;
        // A typed CR or LF is stored as the pair, since line_starts recognises no other line
        // break.
        insert = u"\r\n";
    } else if (c == u'\t') {
        if (!is_multiline(hwnd))
            return;
        insert = u"\t";
    } else if (c < 0x20) {
        return;  // no clipboard and no other control characters
    } else {
        // The digit filter and the case conversion apply to typed characters only; text from
        // WM_SETTEXT or EM_REPLACESEL is stored as given.
        if ((style & ES_NUMBER) && (c < u'0' || c > u'9'))
            return;
        insert.assign(1, convert_case(hwnd, c));
    }
    if (replace_selection(hwnd, s, insert, true))
        changed(hwnd);
}

void delete_forward(HWND hwnd, EditState& s)
{
    if (style_of(hwnd) & ES_READONLY)
        return;
    if (s.sel_start == s.sel_end) {
        if (s.sel_end >= s.text.size())
            return;
        // compare cuts its range at the end of the text, so asking for two characters at the last
        // one is valid and gives a step of 1.
        size_t forward = s.text.compare(s.sel_end, 2, u"\r\n") == 0 ? 2 : 1;
        s.sel_start = s.sel_end + forward;
    }
    if (replace_selection(hwnd, s, {}, true))
        changed(hwnd);
}

// Line starts of a multi-line text (no word wrap: lines end at CR LF).
std::vector<size_t> line_starts(const EditState& s, bool multiline)
{
    // Index 0 is present from the start, so even an empty text has one line, and line_of can
    // subtract 1 without going below zero.
    std::vector<size_t> starts{0};
    if (!multiline)
        return starts;
    // A text that ends in a break has an empty last line: "ab\r\n" gives the starts 0 and 4, and 4
    // is also the text size.
    for (size_t at = s.text.find(u"\r\n"); at != std::u16string::npos; at = s.text.find(u"\r\n", at + 2))
        starts.push_back(at + 2);
    return starts;
}

size_t line_of(const std::vector<size_t>& starts, size_t index)
{
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
}

size_t line_length(const EditState& s, const std::vector<size_t>& starts, size_t line)
{
    size_t end = line + 1 < starts.size() ? starts[line + 1] - 2 : s.text.size();
    return end - starts[line];
}

void move_caret(HWND hwnd, EditState& s, WPARAM key)
{
    const bool extend = GetKeyState(VK_SHIFT) < 0;
    size_t caret = s.sel_end;
    auto starts = line_starts(s, is_multiline(hwnd));
    size_t line = line_of(starts, caret);
    switch (key) {
    case VK_LEFT:
        // Without SHIFT an arrow key first collapses a selection to the end on its own side
        // instead of moving past it.
        if (!extend && s.sel_start != s.sel_end)
            caret = selection_low(s);
        else if (caret > 0)
            caret -= (caret >= 2 && s.text.compare(caret - 2, 2, u"\r\n") == 0) ? 2 : 1;
        break;
    case VK_RIGHT:
        if (!extend && s.sel_start != s.sel_end)
            caret = selection_high(s);
        else if (caret < s.text.size())
            caret += s.text.compare(caret, 2, u"\r\n") == 0 ? 2 : 1;
        break;
    case VK_HOME:
        caret = starts[line];
        break;
    case VK_END:
        caret = starts[line] + line_length(s, starts, line);
        break;
    case VK_UP:
    case VK_DOWN: {
        // On a single line UP and DOWN do nothing at all, not even drop the selection.
        if (starts.size() == 1)
            return;
        size_t column = caret - starts[line];
        size_t target = key == VK_UP ? (line ? line - 1 : 0) : std::min(line + 1, starts.size() - 1);
        // The column is cut to the target line: column 7 moved to a line of 3 characters lands at
        // 3. It is not remembered, so moving back starts from 3.
        caret = starts[target] + std::min(column, line_length(s, starts, target));
        break;
    }
    default:
        return;
    }
    // Only the caret end moves while SHIFT is held; sel_start stays behind as the anchor, which is
    // how the range can become reversed.
    s.sel_end = caret;
    if (!extend)
        s.sel_start = caret;
    InvalidateRect(hwnd, nullptr, FALSE);
}

void set_selection(EditState& s, WPARAM start, LPARAM end)
{
    const auto size = static_cast<LONG_PTR>(s.text.size());
    // Going through int turns a 32-bit 0xFFFFFFFF into -1 also where WPARAM is 64 bits wide, so
    // the tests for negative values below work.
    auto first = static_cast<LONG_PTR>(static_cast<int>(start));
    auto last = static_cast<LONG_PTR>(static_cast<int>(end));
    if (first == -1) {
        // Removes the selection, keeping the caret.
        s.sel_start = s.sel_end;
        return;
    }
    // A negative or too large position means the end of the text, so 0 and -1 select everything.
    // The two are not put in order: a start above the end is kept and leaves the caret at the
    // lower one.
    if (last < 0 || last > size)
        last = size;
    if (first < 0 || first > size)
        first = size;
    s.sel_start = static_cast<size_t>(first);
    s.sel_end = static_cast<size_t>(last);
}

LRESULT get_selection(const EditState& s, WPARAM start, LPARAM end)
{
    const size_t low = selection_low(s), high = selection_high(s);
    if (auto* out = reinterpret_cast<DWORD*>(start))
        *out = static_cast<DWORD>(low);
    if (auto* out = reinterpret_cast<DWORD*>(end))
        *out = static_cast<DWORD>(high);
    // The packed result has 16 bits for each end, for example 0x00070003 for 3 to 7. Beyond that
    // it is -1, while the two DWORDs written above still hold the full values.
    if (low > 0xFFFF || high > 0xFFFF)
        return -1;
    return MAKELRESULT(low, high);
}

LRESULT dialog_code(HWND hwnd, const EditState& s, LPARAM lparam)
{
    LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    auto* msg = reinterpret_cast<const MSG*>(lparam);
    // The message is present only when the dialog manager asks about a particular one; a general
    // query gets just the basic flags.
    if (msg && msg->message == WM_KEYDOWN) {
        // A multi-line edit takes ENTER only with ES_WANTRETURN; the edit
        // of a dropped combo box takes ENTER and ESC to close the list.
        if (msg->wParam == VK_RETURN && is_multiline(hwnd) && (style_of(hwnd) & ES_WANTRETURN))
            code |= DLGC_WANTMESSAGE;
        if (s.in_combo && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) &&
            SendMessageW(GetParent(hwnd), CB_GETDROPPEDSTATE, 0, 0))
            code |= DLGC_WANTMESSAGE;
    }
    return code;
}

// These keys go to the combo box in place of the edit, so they never reach move_caret; LEFT,
// RIGHT, HOME, END and DELETE still act on the text.
bool combo_takes_key(const EditState& s, WPARAM key)
{
    if (!s.in_combo)
        return false;
    switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_RETURN:
    case VK_ESCAPE:
    case 0x73:  // VK_F4
        return true;
    default:
        return false;
    }
}

LRESULT line_index(HWND hwnd, const EditState& s, WPARAM line)
{
    auto starts = line_starts(s, is_multiline(hwnd));
    // A line of -1 means the line with the caret. A line past the end gives -1 rather than the end
    // of the text.
    size_t wanted = static_cast<int>(line) == -1 ? line_of(starts, s.sel_end) : static_cast<size_t>(line);
    return wanted < starts.size() ? static_cast<LRESULT>(starts[wanted]) : -1;
}

LRESULT get_line(HWND hwnd, const EditState& s, WPARAM line, LPARAM buffer)
{
    auto* out = reinterpret_cast<LPWSTR>(buffer);
    if (!out)
        return 0;
    auto starts = line_starts(s, is_multiline(hwnd));
    size_t wanted = is_multiline(hwnd) ? static_cast<size_t>(line) : 0;
    // The first WORD of the buffer holds its size in characters; no terminator is written.
    size_t room = static_cast<WORD>(out[0]);
    if (wanted >= starts.size())
        return 0;
    // The size has to be read from the buffer before this copy, which overwrites that same first
    // character.
    size_t length = std::min(room, line_length(s, starts, wanted));
    s.text.copy(out, length, starts[wanted]);
    return static_cast<LRESULT>(length);
}

int text_width(HDC dc, const std::u16string& text, size_t from, size_t count)
{
    // Zeroed so that an empty run measures 0 without asking GDI.
    SIZE size{};
    if (count)
        GetTextExtentPoint32W(dc, text.c_str() + from, static_cast<int>(count), &size);
    return size.cx;
}

// The text line by line, the selection highlighted and a caret while the
// edit has the focus; password edits show their password character.
void paint(HWND hwnd, const EditState& s, HDC dc, RECT client)
{
    const DWORD style = style_of(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    const bool focused = GetFocus() == hwnd;
    HBRUSH brush = control_brush(hwnd, dc, (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(dc, &client, brush);
    std::u16string shown = s.text;
    // The masked string has the same length as the text, so every index computed on s.text below
    // also fits it.
    if (s.password && !is_multiline(hwnd))
        shown.assign(s.text.size(), s.password);
    HGDIOBJ old_font = s.font ? SelectObject(dc, s.font) : nullptr;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int height = std::max<int>(1, metrics.tmHeight);
    SetBkMode(dc, TRANSPARENT);
    // Set after control_brush has run, so the grey replaces a text colour chosen there.
    if (!enabled)
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    auto starts = line_starts(s, is_multiline(hwnd));
    const size_t low = selection_low(s), high = selection_high(s);
    for (size_t line = 0; line < starts.size(); ++line) {
        const int y = client.top + 1 + static_cast<int>(line) * height;
        if (y > client.bottom)
            break;
        const size_t start = starts[line], length = line_length(s, starts, line);
        int x = client.left + 1;
        if (style & (ES_CENTER | ES_RIGHT)) {
            int width = text_width(dc, shown, start, length);
            x = (style & ES_RIGHT) ? client.right - 1 - width : (client.left + client.right - width) / 2;
        }
        // Cuts the selection to this line. For a line from 5 to 8 and a selection from 3 to 7 the
        // part is 5 to 7; a selection that misses the line collapses to two equal ends and draws
        // nothing.
        const size_t sel_from = std::clamp(low, start, start + length), sel_to = std::clamp(high, start, start + length);
        if (focused && sel_from < sel_to) {
            RECT band{x + text_width(dc, shown, start, sel_from - start), y,
                      x + text_width(dc, shown, start, sel_to - start), y + height};
            FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        // The whole line is drawn in the normal colour first, then the selected part again on its
        // band in the highlight colour.
        TextOutW(dc, x, y, shown.c_str() + start, static_cast<int>(length));
        if (focused && sel_from < sel_to) {
            COLORREF previous = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            TextOutW(dc, x + text_width(dc, shown, start, sel_from - start), y, shown.c_str() + sel_from,
                     static_cast<int>(sel_to - sel_from));
            SetTextColor(dc, previous);
        }
        // The position just after the last character belongs to this line. The next line starts
        // two further on, so the caret is not drawn twice.
        if (focused && low == high && s.sel_end >= start && s.sel_end <= start + length) {
            int caret = x + text_width(dc, shown, start, s.sel_end - start);
            RECT bar{caret, y, caret + 1, y + height};
            FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
    }
    if (old_font)
        SelectObject(dc, old_font);
}

LRESULT handle_message(HWND hwnd, EditState& s, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_NCCREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        // A name that begins with 0xFFFF is a resource ordinal, not text, and leaves the edit
        // empty.
        if (create->lpszName && create->lpszName[0] != 0xFFFF)
            s.text = create->lpszName;
        if (create->style & ES_PASSWORD)
            s.password = u'*';
        HWND parent = create->hwndParent;
        // Sixteen characters are enough for "ComboBox"; a longer class name is cut and cannot
        // match. Both the child id and the parent's class must fit.
        char16_t parent_class[16] = {};
        if (parent && reinterpret_cast<UINT_PTR>(create->hMenu) == kComboEditId &&
            GetClassNameW(parent, parent_class, 16) && lstrcmpiW(parent_class, WC_COMBOBOXW) == 0)
            s.in_combo = true;
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    case WM_GETDLGCODE:
        return dialog_code(hwnd, s, lparam);
    case WM_SETTEXT: {
        s.text = text_param(lparam);
        // A new text discards the selection, the modified flag and the undo step, since an older
        // undo copy has nothing to do with it.
        s.sel_start = s.sel_end = 0;
        s.modified = false;
        s.can_undo = false;
        DefWindowProcW(hwnd, message, wparam, lparam);
        // Windows reports WM_SETTEXT changes of single-line edits only.
        notify_parent(hwnd, EN_UPDATE);
        if (!is_multiline(hwnd))
            notify_parent(hwnd, EN_CHANGE);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case WM_GETTEXT:
        return copy_text(s.text, wparam, lparam);
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(s.text.size());
    case WM_CHAR:
        type_character(hwnd, s, static_cast<char16_t>(wparam));
        return 0;
    case WM_KEYDOWN:
        if (combo_takes_key(s, wparam))
            return SendMessageW(GetParent(hwnd), message, wparam, lparam);
        if (wparam == VK_DELETE)
            delete_forward(hwnd, s);
        else
            move_caret(hwnd, s, wparam);
        return 0;
    case WM_CLEAR:
        if (!(style_of(hwnd) & ES_READONLY) && replace_selection(hwnd, s, {}, true))
            changed(hwnd);
        return 0;
    case EM_GETSEL:
        return get_selection(s, wparam, lparam);
    case EM_SETSEL:
        set_selection(s, wparam, lparam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case EM_REPLACESEL:
        // Unlike typing and WM_CLEAR, this is not stopped by ES_READONLY, so a program can still
        // write to a read-only edit.
        if (replace_selection(hwnd, s, text_param(lparam), wparam != 0))
            changed(hwnd);
        return 0;
    case EM_LIMITTEXT:
        // Zero asks for the largest limit. Text already longer than the new limit is not cut; only
        // later insertions are.
        s.limit = wparam ? wparam : (is_multiline(hwnd) ? 0xFFFFFFFFu : 0x7FFFFFFEu);
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(s.limit);
    case EM_GETLINECOUNT:
        return static_cast<LRESULT>(line_starts(s, is_multiline(hwnd)).size());
    case EM_LINEINDEX:
        return line_index(hwnd, s, wparam);
    case EM_LINEFROMCHAR: {
        auto starts = line_starts(s, is_multiline(hwnd));
        // Here -1 means the line where the selection begins, whereas EM_LINELENGTH takes it as the
        // line of the caret.
        size_t index = static_cast<int>(wparam) == -1 ? selection_low(s) : std::min<size_t>(wparam, s.text.size());
        return static_cast<LRESULT>(line_of(starts, index));
    }
    case EM_LINELENGTH: {
        auto starts = line_starts(s, is_multiline(hwnd));
        size_t index = static_cast<int>(wparam) == -1 ? s.sel_end : std::min<size_t>(wparam, s.text.size());
        return static_cast<LRESULT>(line_length(s, starts, line_of(starts, index)));
    }
    case EM_GETLINE:
        return get_line(hwnd, s, wparam, lparam);
    case EM_GETFIRSTVISIBLELINE:
        return 0;
    case EM_SETREADONLY: {
        DWORD style = style_of(hwnd);
        // The style bit is the only record of the read-only state; typing, deletion and the choice
        // of background all read it from there.
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(wparam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case EM_GETMODIFY:
        return s.modified;
    case EM_SETMODIFY:
        s.modified = wparam != 0;
        return 0;
    case EM_SETPASSWORDCHAR: {
        s.password = static_cast<char16_t>(wparam);
        DWORD style = style_of(hwnd);
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(wparam ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD)));
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case EM_GETPASSWORDCHAR:
        return s.password;
    case EM_CANUNDO:
        return s.can_undo;
    case EM_UNDO:
    case WM_UNDO: {
        if (!s.can_undo)
            return FALSE;
        // Undoing is itself undoable: the texts swap.
        std::swap(s.text, s.undo_text);
        size_t caret = s.undo_caret;
        // The caret is exchanged along with the text. After typing "c" behind "ab", the first undo
        // gives "ab" with the caret at 2 and keeps "abc" with 3, so a second one restores it.
        s.undo_caret = s.sel_end;
        s.sel_start = s.sel_end = std::min(caret, s.text.size());
        s.modified = true;
        changed(hwnd);
        return TRUE;
    }
    case EM_EMPTYUNDOBUFFER:
        s.can_undo = false;
        s.undo_text.clear();
        return 0;
    case EM_SCROLLCARET:
        return TRUE;
    case WM_SETFOCUS:
        InvalidateRect(hwnd, nullptr, FALSE);
        notify_parent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, FALSE);
        notify_parent(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
        // A click only takes the focus; it does not move the caret.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        return 0;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return paint_message(hwnd, s, message, wparam, paint);
    case WM_ERASEBKGND:
        // Reports the background as erased because paint fills the whole client rectangle itself,
        // which avoids filling it twice.
        return TRUE;
    case WM_SETFONT:
    case WM_GETFONT:
        return font_message(hwnd, s.font, message, wparam, lparam);
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

LRESULT CALLBACK edit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return control_proc<EditState, handle_message>(hwnd, message, wparam, lparam);
}

}  // namespace vnx2::user::controls
