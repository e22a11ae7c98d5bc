// Message boxes as real modal dialogs made from a template in memory, each
// also written to the machine log "messageboxes"; and WinHelp, which only
// writes its request to the machine log "help".
#include "user/dialogs/machine_log.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>


namespace vnx2::user {
namespace {

// Message box calls meet in show_message_box, and WinHelpW turns its arguments into a line of text
// without opening a window. show_message_box checks owner and style, logs the text, lays out the
// controls in dialog units and passes the finished template to the modal dialog call. A
// MessageBoxRun on its stack is the state it shares with message_box_proc, which ends the dialog
// with the id of the chosen button. That id travels back unchanged as the result, while 0 stands
// for failure.
constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 0x0014;

// The id serves both as the control id in the template and as the value the message box returns.
// An & in a label marks the access key.
struct Button {
    int id;
    const char16_t* english;
    const char16_t* russian;
};

constexpr Button kOk{IDOK, u"OK", u"ОК"};
constexpr Button kCancel{IDCANCEL, u"Cancel", u"Отмена"};
constexpr Button kAbort{IDABORT, u"&Abort", u"&Прервать"};
constexpr Button kRetry{IDRETRY, u"&Retry", u"П&овтор"};
constexpr Button kIgnore{IDIGNORE, u"&Ignore", u"Пропу&стить"};
constexpr Button kYes{IDYES, u"&Yes", u"&Да"};
constexpr Button kNo{IDNO, u"&No", u"&Нет"};
constexpr Button kTryAgain{IDTRYAGAIN, u"&Try Again", u"&Повторить"};
constexpr Button kContinue{IDCONTINUE, u"&Continue", u"&Продолжить"};
constexpr Button kHelp{IDHELP, u"Help", u"Справка"};

// The order of each list is the order on screen, in the tab sequence and in the count of
// MB_DEFBUTTON1 and up, so reordering a list also moves the default. An unlisted type yields no
// buttons of its own.
std::vector<Button> buttons_of(UINT type)
{
    std::vector<Button> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OK: buttons = {kOk}; break;
    case MB_OKCANCEL: buttons = {kOk, kCancel}; break;
    case MB_ABORTRETRYIGNORE: buttons = {kAbort, kRetry, kIgnore}; break;
    case MB_YESNOCANCEL: buttons = {kYes, kNo, kCancel}; break;
    case MB_YESNO: buttons = {kYes, kNo}; break;
    case MB_RETRYCANCEL: buttons = {kRetry, kCancel}; break;
    case MB_CANCELTRYCONTINUE: buttons = {kCancel, kTryAgain, kContinue}; break;
    default: break;
    }
    // Help goes last, so it doesn't shift the indexes of the other buttons. With an unlisted type
    // it makes the list non-empty, which is why show_message_box also compares the type number
    // itself.
    if (type & MB_HELP)
        buttons.push_back(kHelp);
    return buttons;
}

// MB_USERICON is one of the bits in MB_ICONMASK, so a style that carries it matches no case here;
// show_message_box takes the caller's icon before it gets to this function.
LPCWSTR icon_of(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
    }
}

// Writes a classic in-memory template, WORD by WORD, DWORD-aligning items.
class TemplateWriter {
public:
    void word(WORD value) { words_.push_back(value); }
    // Low word first, the little-endian layout a DWORD has in memory.
    void dword(DWORD value)
    {
        word(LOWORD(value));
        word(HIWORD(value));
    }
    void text(const std::u16string& value)
    {
        for (char16_t c : value)
            word(c);
        word(0);
    }
    // The buffer counts in WORDs, so an even length is a multiple of four bytes. With 27 words
    // written, one zero word brings the next item to word 28, byte 56.
    void align()
    {
        if (words_.size() % 2)
            word(0);
    }
    // The fields follow DLGITEMTEMPLATE, so their order is fixed. Class and title may each be
    // 0xFFFF plus an ordinal; a title_ordinal of 0 means that the string is used instead, even
    // when it is empty.
    void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD class_ordinal,
              const std::u16string& title, WORD title_ordinal = 0)
    {
        align();
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        word(static_cast<WORD>(x));
        word(static_cast<WORD>(y));
        word(static_cast<WORD>(cx));
        word(static_cast<WORD>(cy));
        word(id);
        word(0xFFFF);
        word(class_ordinal);
        if (title_ordinal) {
            word(0xFFFF);
            word(title_ordinal);
        } else {
            text(title);
        }
        word(0);  // no creation data
        ++items_;
    }
    // The item count sits in the head, written first.
    void set_count() { words_[4] = items_; }
    // The pointer goes into the vector's buffer, so it holds only until the next word is added.
    const DLGTEMPLATE* data() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    std::vector<WORD> words_;
    WORD items_ = 0;
};

// Lives on the stack of show_message_box and reaches the dialog procedure as a raw pointer. This
// works because the dialog is modal: the call returns only after the box is gone.
struct MessageBoxRun {
    MSGBOXPARAMSW params;
    std::vector<Button> buttons;
    int default_index = 0;
};

bool has_button(const MessageBoxRun& run, int id)
{
    return std::any_of(run.buttons.begin(), run.buttons.end(), [id](const Button& b) { return b.id == id; });
}

// The caller's callback takes precedence over WM_HELP to the owner; with neither, Help does
// nothing. The box stays open in each case. SendMessageW waits for the answer, so the HELPINFO can
// live on the stack.
void show_help(HWND box, const MessageBoxRun& run)
{
    HELPINFO info{};
    info.cbSize = sizeof(info);
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = IDHELP;
    info.hItemHandle = box;
    info.dwContextId = run.params.dwContextHelpId;
    if (run.params.lpfnMsgBoxCallback)
        run.params.lpfnMsgBoxCallback(&info);
    else if (run.params.hwndOwner)
        SendMessageW(run.params.hwndOwner, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

INT_PTR CALLBACK message_box_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG has stored the pointer, hence the check in WM_COMMAND.
    auto* run = reinterpret_cast<MessageBoxRun*>(GetWindowLongPtrW(box, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        run = reinterpret_cast<MessageBoxRun*>(lparam);
        SetWindowLongPtrW(box, DWLP_USER, lparam);
        HWND button = GetDlgItem(box, run->buttons[run->default_index].id);
        // Makes Enter press the chosen button, also when MB_NOFOCUS keeps the focus from being set
        // below.
        SendMessageW(box, DM_SETDEFID, run->buttons[run->default_index].id, 0);
        if (button && !(run->params.dwStyle & MB_NOFOCUS))
            SetFocus(button);
        // FALSE tells the dialog manager to leave the focus alone; TRUE would let it move the
        // focus to its own choice.
        return FALSE;
    }
    case WM_COMMAND: {
        if (!run)
            return FALSE;
        int id = LOWORD(wparam);
        if (id == IDHELP && has_button(*run, IDHELP)) {
            show_help(box, *run);
            return TRUE;
        }
        // ESC and the close box mean Cancel where there is one, OK when OK is
        // the only button, and nothing otherwise.
        if (id == IDCANCEL && !has_button(*run, IDCANCEL)) {
            // The second form is OK with Help beside it: Help doesn't close the box, so OK is
            // still the only answer.
            if (run->buttons.size() == 1 || (run->buttons.size() == 2 && has_button(*run, IDHELP)))
                if (run->buttons[0].id == IDOK)
                    EndDialog(box, IDOK);
            return TRUE;
        }
        // Only ids from the button list may end the dialog, so a command from the icon or the text
        // control can't become a result.
        if (has_button(*run, id))
            EndDialog(box, id);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Language 0 means the user's interface language. The low ten bits of a language id are the
// primary language, so 0x0419 gives 0x19 and counts as Russian, while 0x0409 gives 9 and gets
// English labels.
bool russian(WORD language)
{
    if (language == 0)
        language = GetUserDefaultUILanguage();
    return (language & 0x3FF) == 0x19;
}

// Texts in one log line: line breaks written as \n.
std::u16string one_line(const std::u16string& text)
{
    std::u16string line;
    for (size_t i = 0; i < text.size(); ++i) {
        // The CR of a CRLF pair is dropped and its LF writes the \n, so a pair gives one mark; a
        // lone CR or LF also gives one.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        if (text[i] == u'\r' || text[i] == u'\n')
            line += u"\\n";
        else
            line += text[i];
    }
    return line;
}

// Dialog units of a text: lines break at line breaks and at 64 characters.
void measure(const std::u16string& text, int& width, int& height)
{
    int longest = 0, lines = 0;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(u'\n', start);
        size_t length = (end == std::u16string::npos ? text.size() : end) - start;
        if (length && text[start + length - 1] == u'\r')
            --length;
        // An empty line counts as one row, so blank lines and a trailing line break add height.
        int rows = std::max<int>(1, static_cast<int>((length + 63) / 64));
        longest = std::max<int>(longest, static_cast<int>(std::min<size_t>(length, 64)));
        lines += rows;
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    width = std::max(longest * 4 + 4, 20);
    height = lines * 8 + 2;
}

int show_message_box(const MSGBOXPARAMSW& params)
{
    if (params.hwndOwner && !IsWindow(params.hwndOwner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    MessageBoxRun run{params, buttons_of(params.dwStyle), 0};
    // The type check catches an unlisted type whose list holds just Help.
    if (run.buttons.empty() || (params.dwStyle & MB_TYPEMASK) > MB_CANCELTRYCONTINUE) {
        SetLastError(ERROR_INVALID_MSGBOX_STYLE);
        return 0;
    }
    const bool ru = russian(static_cast<WORD>(params.dwLanguageId));
    std::u16string caption = params.lpszCaption ? params.lpszCaption : (ru ? u"Ошибка" : u"Error");
    std::u16string text = params.lpszText ? params.lpszText : u"";
    // Written before the box opens, so the line is there while the box waits for an answer. Calls
    // refused above leave no line.
    write_machine_log("messageboxes", u"[" + one_line(caption) + u"] " + one_line(text));

    // MB_DEFBUTTON3 is 0x200, which gives index 2. In a box with OK and Cancel that is past the
    // end, and the first button becomes the default.
    run.default_index = static_cast<int>((params.dwStyle & MB_DEFMASK) >> 8);
    if (run.default_index >= static_cast<int>(run.buttons.size()))
        run.default_index = 0;

    LPCWSTR icon = (params.dwStyle & MB_USERICON) ? params.lpszIcon : icon_of(params.dwStyle);
    const bool user_icon = (params.dwStyle & MB_USERICON) && icon;
    int text_width = 0, text_height = 0;
    measure(text, text_width, text_height);
    // With an icon the text starts at 10 + 21 + 10 = 41: margin, icon width, gap.
    const short text_x = icon ? 41 : 10;
    const short button_width = 50, button_height = 14, gap = 4;
    // Three buttons take 3 * 54 - 4 = 158 units, as there is no gap after the last. With the
    // margins the box is then at least 178 wide.
    const int buttons_width = static_cast<int>(run.buttons.size()) * (button_width + gap) - gap;
    const int width = std::max({text_x + text_width + 10, buttons_width + 20, 120});
    // The buttons must clear the taller of text and icon. One row of text is 10 high, but with an
    // icon the row takes 20, so the buttons start at 40 and the box is 61 high.
    const int top_height = std::max(text_height, icon ? 20 : 0);
    const int buttons_y = 10 + top_height + 10;
    const int height = buttons_y + button_height + 7;

    // DS_SETFONT promises the point size and face name written after the caption; flag and fields
    // must stay together, or the items would be read from the wrong place. DS_CENTER places the
    // box, so the x and y below stay 0.
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER | DS_NOIDLEMSG;
    TemplateWriter t;
    t.dword(style);
    t.dword((params.dwStyle & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0);
    t.word(0);  // item count, set at the end
    t.word(0);
    t.word(0);
    t.word(static_cast<WORD>(width));
    t.word(static_cast<WORD>(height));
    t.word(0);  // no menu
    t.word(0);  // the dialog class
    t.text(caption);
    t.word(8);
    t.text(u"MS Shell Dlg");
    // An icon given by number is stored as an ordinal, one given by name as a string. A null icon
    // adds no control.
    if (icon && IS_INTRESOURCE(icon))
        t.item(SS_ICON, 10, 10, 21, 20, kIconId, 0x0082, {}, static_cast<WORD>(reinterpret_cast<uintptr_t>(icon)));
    else if (icon)
        t.item(SS_ICON, 10, 10, 21, 20, kIconId, 0x0082, icon);
    // SS_NOPREFIX keeps an & in the caller's text visible instead of turning it into an underline.
    t.item(SS_LEFT | SS_NOPREFIX, text_x, 10, static_cast<short>(text_width), static_cast<short>(text_height),
           static_cast<WORD>(kTextId), 0x0082, text);
    int x = (width - buttons_width) / 2;
    for (size_t i = 0; i < run.buttons.size(); ++i) {
        const Button& b = run.buttons[i];
        DWORD button_style = WS_TABSTOP | (static_cast<int>(i) == run.default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        // Starts a new group at the first button, so the arrow keys move among the buttons.
        if (i == 0)
            button_style |= WS_GROUP;
        t.item(button_style, static_cast<short>(x), static_cast<short>(buttons_y), button_width, button_height,
               static_cast<WORD>(b.id), 0x0080, ru ? b.russian : b.english);
        x += button_width + gap;
    }
    // Must follow the last item, or the dialog would be created without the controls added later.
    t.set_count();
    // Icons of the system come with a NULL instance; a user icon from the caller's.
    HINSTANCE instance = user_icon ? params.hInstance : nullptr;
    INT_PTR result = DialogBoxIndirectParamW(instance, t.data(), params.hwndOwner, message_box_proc,
                                             reinterpret_cast<LPARAM>(&run));
    // The dialog call reports failure as -1, which callers of a message box expect as 0.
    return result < 0 ? 0 : static_cast<int>(result);
}

// Null for an unknown command, which WinHelpW then writes as a number. HELP_CONTENTS and
// HELP_SETCONTENTS share their values with HELP_INDEX and HELP_SETINDEX and appear under those
// names.
const char16_t* help_command_name(UINT command)
{
    switch (command) {
    case HELP_CONTEXT: return u"HELP_CONTEXT";
    case HELP_QUIT: return u"HELP_QUIT";
    case HELP_INDEX: return u"HELP_INDEX";
    case HELP_HELPONHELP: return u"HELP_HELPONHELP";
    case HELP_SETINDEX: return u"HELP_SETINDEX";
    case HELP_CONTEXTPOPUP: return u"HELP_CONTEXTPOPUP";
    case HELP_FORCEFILE: return u"HELP_FORCEFILE";
    case HELP_CONTEXTMENU: return u"HELP_CONTEXTMENU";
    case HELP_FINDER: return u"HELP_FINDER";
    case HELP_WM_HELP: return u"HELP_WM_HELP";
    case HELP_SETPOPUP_POS: return u"HELP_SETPOPUP_POS";
    case HELP_KEY: return u"HELP_KEY";
    case HELP_COMMAND: return u"HELP_COMMAND";
    case HELP_PARTIALKEY: return u"HELP_PARTIALKEY";
    case HELP_MULTIKEY: return u"HELP_MULTIKEY";
    case HELP_SETWINPOS: return u"HELP_SETWINPOS";
    default: return nullptr;
    }
}

std::u16string number(ULONG_PTR value)
{
    std::u16string digits;
    // The body runs at least once, so 0 gives "0" rather than an empty string.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}

// The data of a help request as text: a string for the key commands, the
// (control, topic) pairs for the context commands, else the number.
std::u16string help_data(UINT command, ULONG_PTR data)
{
    if (!data)
        return u"0";
    switch (command) {
    case HELP_KEY:
    case HELP_PARTIALKEY:
    case HELP_COMMAND:
        return u"\"" + std::u16string(reinterpret_cast<LPCWSTR>(data)) + u"\"";
    case HELP_WM_HELP:
    case HELP_CONTEXTMENU: {
        std::u16string pairs;
        auto* ids = reinterpret_cast<const DWORD*>(data);
        // A zero control id ends the list: 5, 100, 0 gives [5:100]. At most 256 pairs are written.
        for (size_t i = 0; ids[i] && i < 512; i += 2) {
            if (!pairs.empty())
                pairs += u",";
            pairs += number(ids[i]) + u":" + number(ids[i + 1]);
        }
        return u"[" + pairs + u"]";
    }
    default:
        // Structure pointers, such as those of HELP_MULTIKEY, also end up here and are written as
        // a number without being read.
        return number(data);
    }
}

}  // namespace
}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" {

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
{
    return MessageBoxExW(hWnd, lpText, lpCaption, uType, 0);
}

int WINAPI MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD wLanguageId)
{
    MSGBOXPARAMSW params{};
    params.cbSize = sizeof(params);
    params.hwndOwner = hWnd;
    params.lpszText = lpText;
    params.lpszCaption = lpCaption;
    // This form has no field for an icon name, so the flag is cleared and the remaining icon bits
    // choose a system icon.
    params.dwStyle = uType & ~MB_USERICON;
    params.dwLanguageId = wLanguageId;
    return show_message_box(params);
}

int WINAPI MessageBoxIndirectW(const MSGBOXPARAMSW* lpmbp)
{
    if (!lpmbp || lpmbp->cbSize != sizeof(MSGBOXPARAMSW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return show_message_box(*lpmbp);
}

BOOL WINAPI WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData)
{
    (void)hWndMain;
    const char16_t* name = help_command_name(uCommand);
    std::u16string line = u"file=\"" + std::u16string(lpszHelp ? lpszHelp : u"") + u"\" command=" +
                          (name ? std::u16string(name) : number(uCommand)) + u" data=" + help_data(uCommand, dwData);
    write_machine_log("help", line);
    return TRUE;
}

}  // extern "C"
