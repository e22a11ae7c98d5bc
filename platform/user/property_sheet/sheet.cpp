// The property sheet host: PropertySheetW's dialog, its page switching, the
// notifications the pages receive and the sheet's messages.
#include "sheet.h"

#include "../common_controls/tab_control.h"
#include "page.h"

#include <windows.h>
#include <commctrl.h>
#include <winuser/icons.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace vnx2::user {
namespace {

// Builds the sheet's dialog template in memory, creates the window and either runs a modal loop or
// leaves the window to its owner. show_property_sheet gathers the pages and gives them to one
// PropertySheet, which the dialog keeps in DWLP_USER so that sheet_procedure can pass messages on.
// Buttons, tab notifications and PSM_ messages meet in the same steps: ask the current page to let
// go, activate or apply, then bring current_, changed_ and the tab control into line. Ending a
// sheet records its result first; the window is destroyed later, by the loop or the owner.
constexpr int kTabId = 0x3020;
constexpr int kApplyId = 0x3021;
constexpr int kHelpId = IDHELP;
constexpr WPARAM kIconSmall = 0;
constexpr WPARAM kIconBig = 1;

// Layout in dialog units.
constexpr int kMargin = 7;
constexpr int kButtonGap = 4;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kMinimumPageWidth = 100;
constexpr int kMinimumPageHeight = 50;

constexpr const char16_t* kPropertiesPrefix = u"Свойства: ";
constexpr const char16_t* kOkText = u"ОК";
constexpr const char16_t* kCloseText = u"Закрыть";
constexpr const char16_t* kCancelText = u"Отмена";
constexpr const char16_t* kApplyText = u"Применить";
constexpr const char16_t* kHelpText = u"Справка";
constexpr const char16_t* kFontFace = u"MS Shell Dlg";
constexpr WORD kFontSize = 8;

// A classic DLGTEMPLATE in memory, items DWORD-aligned.
class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, DWORD ex_style, const std::u16string& title)
    {
        // DS_SETFONT promises a font size and face name after the title, which the end of this
        // constructor supplies.
        dword(style | DS_SETFONT);
        dword(ex_style);
        // Kept as an index, not a pointer, because words_ may move its storage as items are
        // appended.
        count_at_ = words_.size();
        words_.push_back(0);
        for (int i = 0; i < 4; ++i)
            words_.push_back(0);  // x, y, cx, cy: the sheet lays itself out
        words_.push_back(0);      // no menu
        words_.push_back(0);      // the dialog class
        text(title);
        words_.push_back(kFontSize);
        text(kFontFace);
    }

    void item(const char16_t* window_class, WORD ordinal_class, const std::u16string& title, int id, DWORD style)
    {
        // Words are two bytes, so an odd count is off the DWORD boundary an item must start on: 27
        // words get one word of padding and the item starts at 28.
        if (words_.size() % 2)
            words_.push_back(0);
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        for (int i = 0; i < 4; ++i)
            words_.push_back(0);
        words_.push_back(static_cast<WORD>(id));
        if (window_class) {
            text(window_class);
        } else {
            // 0xFFFF says that an ordinal follows in place of a class name; create uses 0x0080,
            // the predefined button class.
            words_.push_back(0xFFFF);
            words_.push_back(ordinal_class);
        }
        text(title);
        words_.push_back(0);  // no creation data
        ++words_[count_at_];
    }

    // Writable: PSCB_PRECREATE may change it.
    DLGTEMPLATE* get() { return reinterpret_cast<DLGTEMPLATE*>(words_.data()); }

private:
    void dword(DWORD value)
    {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void text(const std::u16string& value)
    {
        words_.insert(words_.end(), value.begin(), value.end());
        words_.push_back(0);
    }

    std::vector<WORD> words_;
    size_t count_at_ = 0;
};

// One sheet and the pages it has taken over. The pages_ order is also the tab order, so an index
// means the same page in both, and each change to one has to be matched in the other. A modal
// sheet belongs to show_property_sheet; a modeless one belongs to its window once creation has
// succeeded.
class PropertySheet {
public:
    PropertySheet(const PROPSHEETHEADERW& header, std::vector<PropertyPage*> pages,
                  const std::function<void(HWND)>& shown)
        : pages_(std::move(pages)), shown_(shown)
    {
        // Only the caller's layout is read: a first-layout header is shorter.
        std::memcpy(&header_, &header, std::min<size_t>(header.dwSize, sizeof header_));
        modeless_ = (header_.dwFlags & PSH_MODELESS) != 0;
        caption_ = resource_text(header_.hInstance, header_.pszCaption);
        if (header_.dwFlags & PSH_PROPTITLE)
            caption_ = properties_title(caption_);
    }
    ~PropertySheet()
    {
        // Does nothing when window_gone has already emptied pages_; it matters when the sheet
        // never got a window.
        release_pages();
        if (icons_)
            ImageList_Destroy(icons_);
    }
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    // Creates the sheet's window; false when it or its first page fails.
    bool create();
    SheetOutcome run_modal();
    HWND window() const { return hwnd_; }
    bool modeless() const { return modeless_; }

    INT_PTR initialize(HWND hwnd);
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
    // WM_DESTROY: true when the sheet object goes with its window.
    bool window_gone();

private:
    int count() const { return static_cast<int>(pages_.size()); }
    bool valid(int index) const { return index >= 0 && index < count(); }
    PropertyPage* page_at(int index) const { return valid(index) ? pages_[static_cast<size_t>(index)] : nullptr; }
    HWND page_window(int index) const
    {
        PropertyPage* page = page_at(index);
        return page ? page->window() : nullptr;
    }
    int index_of(HPROPSHEETPAGE handle) const;
    int index_of_window(HWND page) const;
    int index_of_id(UINT_PTR id) const;
    int start_page() const;

    void init_dialog();
    void layout();
    RECT page_rect() const;
    bool ensure_window(int index);
    void remove_page(int index);
    void insert_tab(int index);

    LRESULT notify_page(HWND page, UINT code, LPARAM lParam) const;
    bool kill_active_refused();
    bool show_page(int to, int from);
    bool change_page(int to);
    bool apply_all(bool ok);
    void press_ok();
    void press_cancel(bool close_box);
    void press_apply();
    void press_help();
    void press(int button);
    void end(bool ok);
    void set_changed(HWND page, bool changed);
    BOOL is_dialog_message(MSG* msg);
    void set_title(WPARAM style, LPCWSTR text);
    void release_pages();
    INT_PTR reply(LRESULT value);
    HWND button(int id) const { return GetDlgItem(hwnd_, id); }

    // Zeroed before the copy, so fields past the end of a shorter caller's header read as null or
    // zero.
    PROPSHEETHEADERW header_{};
    std::vector<PropertyPage*> pages_;
    std::function<void(HWND)> shown_;
    std::u16string caption_;
    bool modeless_ = false;
    HWND hwnd_ = nullptr;
    HWND tab_ = nullptr;
    HIMAGELIST icons_ = nullptr;  // the pages' icons on their tabs
    // -1 while no page is active: before the first activation, and after the active page has been
    // removed.
    int current_ = -1;
    // The page windows that reported unsaved changes. The Apply button is enabled while this set
    // is not empty.
    std::set<HWND> changed_;
    // Set by the first successful apply and not cleared again, so cancelling after an Apply still
    // gives a nonzero result.
    bool applied_ = false;
    INT_PTR restart_ = 0;  // ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM bits
    bool ended_ = false;
    bool ended_ok_ = false;
    // Creating the dialog can return a window even though initialization went wrong; this carries
    // that news back to create.
    bool failed_ = false;
    // True while create is on the stack, so that destroying the window in there does not delete
    // the object under it.
    bool creating_ = false;
    INT_PTR result_ = 0;
};

PropertySheet* sheet_of(HWND hwnd) { return reinterpret_cast<PropertySheet*>(GetWindowLongPtrW(hwnd, DWLP_USER)); }

INT_PTR CALLBACK sheet_procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // Stored before initialize runs, because initialization already sends messages that have
        // to find the sheet. Messages that arrive earlier see null and get FALSE.
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        auto* sheet = reinterpret_cast<PropertySheet*>(lParam);
        return sheet ? sheet->initialize(hwnd) : FALSE;
    }
    PropertySheet* sheet = sheet_of(hwnd);
    if (!sheet)
        return FALSE;
    if (message == WM_DESTROY) {
        // Cleared before the teardown, so messages sent while page windows are being destroyed no
        // longer reach the object.
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        if (sheet->window_gone())
            delete sheet;
        return FALSE;
    }
    return sheet->handle(message, wParam, lParam);
}

// A dialog procedure's own return value only says that the message was handled; the sender's
// result travels through DWLP_MSGRESULT. reply(FALSE) therefore means handled, with the answer 0.
INT_PTR PropertySheet::reply(LRESULT value)
{
    SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, value);
    return TRUE;
}

int PropertySheet::index_of(HPROPSHEETPAGE handle) const
{
    for (int i = 0; i < count(); ++i)
        if (pages_[static_cast<size_t>(i)]->handle() == handle)
            return i;
    return -1;
}

int PropertySheet::index_of_window(HWND page) const
{
    // Pages without a window report null, so a null argument would otherwise match the first of
    // them.
    if (!page)
        return -1;
    for (int i = 0; i < count(); ++i)
        if (pages_[static_cast<size_t>(i)]->window() == page)
            return i;
    return -1;
}

int PropertySheet::index_of_id(UINT_PTR id) const
{
    // An id of 0 matches nothing, because template_id gives 0 to pages that have no ordinal.
    for (int i = 0; i < count(); ++i)
        if (id && pages_[static_cast<size_t>(i)]->template_id() == id)
            return i;
    return -1;
}

int PropertySheet::start_page() const
{
    if (header_.dwFlags & PSH_USEPSTARTPAGE) {
        LPCWSTR wanted = header_.pStartPage;
        // An ordinal is tried first as a page's template identifier. If no page has it, it is
        // taken as a string resource whose text is compared with the page titles, and if that
        // fails too the first page is used.
        if (IS_INTRESOURCE(wanted)) {
            int by_id = index_of_id(reinterpret_cast<UINT_PTR>(wanted));
            if (by_id >= 0)
                return by_id;
        }
        std::u16string name = resource_text(header_.hInstance, wanted);
        for (int i = 0; i < count(); ++i)
            if (!name.empty() && pages_[static_cast<size_t>(i)]->title() == name)
                return i;
        return 0;
    }
    // An index past the end falls back to the first page: with 3 pages, 2 stays 2 and 3 becomes 0.
    return header_.nStartPage < pages_.size() ? static_cast<int>(header_.nStartPage) : 0;
}

void PropertySheet::release_pages()
{
    for (PropertyPage* page : pages_)
        PropertyPage::destroy(page->handle());
    // Emptying the list makes a second call harmless, which the destructor relies on after
    // window_gone.
    pages_.clear();
}

bool PropertySheet::window_gone()
{
    // The pages go before the sheet's window, their windows first.
    for (PropertyPage* page : pages_) {
        if (page->window() && IsWindow(page->window()))
            DestroyWindow(page->window());
        // Keeps PropertyPage::destroy from touching the window handle again.
        page->forget_window();
    }
    hwnd_ = nullptr;
    tab_ = nullptr;
    release_pages();
    // Only a modeless sheet is deleted by its procedure. A modal one is still in use by run_modal,
    // and one that is being created is deleted by show_property_sheet.
    return modeless_ && !creating_;
}

bool PropertySheet::create()
{
    vnx2_register_tab_class();
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | WS_CLIPSIBLINGS;
    DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    if (!(header_.dwFlags & PSH_NOCONTEXTHELP)) {
        style |= DS_CONTEXTHELP;
        ex_style |= WS_EX_CONTEXTHELP;
    }
    TemplateBuilder dialog(style, ex_style, caption_);
    dialog.item(WC_TABCONTROLW, 0, u"", kTabId, WS_TABSTOP | WS_CLIPSIBLINGS);
    dialog.item(nullptr, 0x0080, kOkText, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    dialog.item(nullptr, 0x0080, kCancelText, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP);
    // Apply and Help are optional, so the rest of the class looks them up with button() and copes
    // with null. Apply starts disabled because no page has changed yet.
    if (!(header_.dwFlags & PSH_NOAPPLYNOW))
        dialog.item(nullptr, 0x0080, kApplyText, kApplyId, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED);
    if (header_.dwFlags & PSH_HASHELP)
        dialog.item(nullptr, 0x0080, kHelpText, kHelpId, BS_PUSHBUTTON | WS_TABSTOP);
    // Has to run before the dialog is created, since the callback may edit the template; there is
    // no window to pass yet.
    if ((header_.dwFlags & PSH_USECALLBACK) && header_.pfnCallback)
        header_.pfnCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(dialog.get()));
    creating_ = true;
    HWND created = CreateDialogIndirectParamW(header_.hInstance, dialog.get(), header_.hwndParent, sheet_procedure,
                                              reinterpret_cast<LPARAM>(this));
    // Destroyed while creating_ is still set, so the object survives for show_property_sheet to
    // delete.
    if (created && failed_)
        DestroyWindow(created);
    creating_ = false;
    return created && !failed_;
}

RECT PropertySheet::page_rect() const
{
    RECT rect{};
    GetClientRect(tab_, &rect);
    // FALSE turns the tab control's own rectangle into the area inside it. The result is then
    // mapped to the sheet's coordinates, because page windows are children of the sheet and not of
    // the tab control.
    SendMessageW(tab_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rect));
    MapWindowPoints(tab_, hwnd_, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Works outward from the content: the largest page template gives the page area, that gives the
// tab control, the button row goes below it, and the window frame is added last. Sizes start in
// dialog units and become pixels through MapDialogRect, so they follow the dialog's font.
void PropertySheet::layout()
{
    SIZE largest{kMinimumPageWidth, kMinimumPageHeight};
    for (PropertyPage* page : pages_) {
        SIZE size = page->template_size();
        largest.cx = std::max(largest.cx, size.cx);
        largest.cy = std::max(largest.cy, size.cy);
    }
    // Two pairs share one rectangle: left and top carry the margins, right and bottom the button
    // size. Each is scaled on its own axis.
    RECT units{kMargin, kMargin, kButtonWidth, kButtonHeight};
    MapDialogRect(hwnd_, &units);
    RECT gap{kButtonGap, kButtonGap, 0, 0};
    MapDialogRect(hwnd_, &gap);
    RECT page{0, 0, largest.cx, largest.cy};
    MapDialogRect(hwnd_, &page);
    const int margin_x = units.left, margin_y = units.top;
    const int button_cx = units.right, button_cy = units.bottom;

    // TRUE goes the other way from page_rect: it grows a page area to the tab control size that
    // holds it.
    SendMessageW(tab_, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&page));
    int tab_cx = page.right - page.left, tab_cy = page.bottom - page.top;
    MoveWindow(tab_, margin_x, margin_y, tab_cx, tab_cy, FALSE);

    std::vector<HWND> buttons;
    for (int id : {IDOK, IDCANCEL, kApplyId, kHelpId})
        if (HWND b = button(id))
            buttons.push_back(b);
    // Gaps lie only between buttons: three buttons of 75 pixels with gaps of 6 take 3 * 75 + 2 * 6
    // = 237.
    int row_cx = static_cast<int>(buttons.size()) * button_cx +
                 static_cast<int>(buttons.empty() ? 0 : buttons.size() - 1) * gap.left;
    int client_cx = std::max(tab_cx, row_cx) + 2 * margin_x;
    int row_y = margin_y + tab_cy + gap.top;
    int client_cy = row_y + button_cy + margin_y;
    // Aligns the row to the right margin: a client width of 400 with a margin of 10 and a row of
    // 237 starts at 153.
    int x = client_cx - margin_x - row_cx;
    for (HWND b : buttons) {
        MoveWindow(b, x, row_y, button_cx, button_cy, FALSE);
        x += button_cx + gap.left;
    }

    RECT frame{0, 0, client_cx, client_cy};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE)));
    int cx = frame.right - frame.left, cy = frame.bottom - frame.top;
    RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (header_.hwndParent && IsWindow(header_.hwndParent))
        GetWindowRect(header_.hwndParent, &around);
    // Centres over the parent, or over the screen without one. A parent from 100 to 900 and a
    // sheet 400 wide give 100 + (800 - 400) / 2 = 300; a negative result becomes 0 so that the
    // left edge stays in view.
    int left = std::max<LONG>(0, around.left + (around.right - around.left - cx) / 2);
    int top = std::max<LONG>(0, around.top + (around.bottom - around.top - cy) / 2);
    SetWindowPos(hwnd_, nullptr, left, top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void PropertySheet::insert_tab(int index)
{
    PropertyPage* page = pages_[static_cast<size_t>(index)];
    std::u16string title = page->title();
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = title.data();
    // -1 means no image, and stays for a page without an icon.
    item.iImage = -1;
    HICON icon = nullptr;
    if (page->flags() & PSP_USEHICON)
        icon = page->record()->hIcon;
    else if (page->flags() & PSP_USEICONID)
        icon = LoadIconW(page->record()->hInstance, page->record()->pszIcon);
    // The image list is made at the first icon and attached before the tab is inserted, since the
    // item refers to it by index. Sheets without page icons never have one.
    if (icon && !icons_) {
        icons_ = ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                  ILC_COLOR32 | ILC_MASK, 4, 4);
        SendMessageW(tab_, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(icons_));
    }
    if (icon && icons_)
        item.iImage = ImageList_AddIcon(icons_, icon);
    SendMessageW(tab_, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

bool PropertySheet::ensure_window(int index)
{
    PropertyPage* page = pages_[static_cast<size_t>(index)];
    // An existing window is kept as it is, so a page is created and placed just once.
    if (page->window())
        return true;
    HWND window = page->create_window(hwnd_);
    if (!window)
        return false;
    RECT rect = page_rect();
    // Goes to the top of the z-order so that the page lies above the tab control that covers the
    // same area.
    SetWindowPos(window, HWND_TOP, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOACTIVATE);
    return true;
}

void PropertySheet::remove_page(int index)
{
    PropertyPage* page = pages_[static_cast<size_t>(index)];
    // Has to come before the destroy call, which frees the page and its window; a stale handle
    // left in the set would keep Apply enabled.
    changed_.erase(page->window());
    pages_.erase(pages_.begin() + index);
    SendMessageW(tab_, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
    PropertyPage::destroy(page->handle());
    // Keeps current_ on the same page after the shift: with current_ at 3, removing 1 makes it 2,
    // and removing 3 itself makes it -1.
    if (current_ == index)
        current_ = -1;
    else if (current_ > index)
        --current_;
    // The removed page may have been the last one with unsaved changes.
    if (changed_.empty() && button(kApplyId))
        EnableWindow(button(kApplyId), FALSE);
}

LRESULT PropertySheet::notify_page(HWND page, UINT code, LPARAM lParam) const
{
    // A page that was never given a window answers 0, which the callers take as consent.
    if (!page)
        return 0;
    PSHNOTIFY note{};
    note.hdr.hwndFrom = hwnd_;
    note.hdr.idFrom = 0;
    note.hdr.code = code;
    note.lParam = lParam;
    // The page answers through DWLP_MSGRESULT, as dialog procedures do.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
    // The page may have been destroyed while it handled the notification, so the window is checked
    // before it is read.
    return IsWindow(page) ? GetWindowLongPtrW(page, DWLP_MSGRESULT) : 0;
}

bool PropertySheet::kill_active_refused()
{
    // A nonzero answer means that the page wants to stay active, for instance because its input is
    // not valid. With no current page nobody can refuse.
    return current_ >= 0 && notify_page(page_window(current_), PSN_KILLACTIVE, 0) != 0;
}

// Activates page `to` (coming from `from`, -1 for none). A page that will
// not be made is dropped; a page that refuses (-1) sends the sheet back
// to where it came from, or on to the next page when there is none; a page
// that answers with a page's identifier sends it there.
bool PropertySheet::show_page(int to, int from)
{
    // Remembered as a window because dropping a page shifts the indexes.
    HWND from_window = page_window(from);
    // Pages that keep sending the sheet to each other would loop forever, so the rounds are
    // bounded: with 3 pages, tries runs from 0 to 7, which is 8 rounds.
    for (int tries = 0; tries <= 2 * count() + 1 && valid(to); ++tries) {
        if (!ensure_window(to)) {
            remove_page(to);
            // Finds the origin again after the shift: coming from page 2, dropping page 1 leaves
            // the origin at index 1. Without an origin the page that moved into the gap is next,
            // or the new last one; an emptied sheet gives -1 and ends the loop.
            from = index_of_window(from_window);
            to = from >= 0 ? from : std::min(to, count() - 1);
            from = -1;
            continue;
        }
        HWND window = page_window(to);
        LRESULT answer = notify_page(window, PSN_SETACTIVE, 0);
        if (answer == 0) {
            // Taken from current_ and not from `from`, which may by now be a page that refused.
            // The old page stays visible until a new one has accepted.
            HWND previous = page_window(current_);
            current_ = to;
            if (previous && previous != window)
                ShowWindow(previous, SW_HIDE);
            ShowWindow(window, SW_SHOW);
            SendMessageW(tab_, TCM_SETCURSEL, static_cast<WPARAM>(to), 0);
            if (HWND help = button(kHelpId))
                EnableWindow(help, (pages_[static_cast<size_t>(to)]->flags() & PSP_HASHELP) != 0);
            return true;
        }
        // An identifier that belongs to no page yields -1 and is treated like a refusal.
        int next = answer == -1 ? -1 : index_of_id(static_cast<UINT_PTR>(answer));
        // Coming from 0, a refusal by page 2 leads back to 0; at the start, with no origin, a
        // refusal by page 0 leads on to 1.
        if (next < 0)
            next = from >= 0 && from != to ? from : to + 1;
        from = to;
        to = next;
    }
    // A click may already have moved the tab's selection, so it is set back to the page that is
    // still showing.
    if (valid(current_))
        SendMessageW(tab_, TCM_SETCURSEL, static_cast<WPARAM>(current_), 0);
    return false;
}

bool PropertySheet::change_page(int to)
{
    if (!valid(to))
        return false;
    // Asking for the page already shown succeeds without sending it any notification.
    if (to == current_)
        return true;
    if (kill_active_refused())
        return false;
    // show_page also succeeds when a page redirected it elsewhere, so the index is compared to
    // report whether the requested page was reached.
    return show_page(to, current_) && current_ == to;
}

bool PropertySheet::apply_all(bool ok)
{
    for (int i = 0; i < count(); ++i) {
        HWND window = page_window(i);
        // A page without a window was never opened and has nothing to apply.
        if (!window)
            continue;
        LRESULT answer = notify_page(window, PSN_APPLY, ok ? TRUE : FALSE);
        if (answer == PSNRET_INVALID) {
            // Brings the page that refused to the front so the user can correct it. Pages before
            // it in the order have already applied and are not rolled back.
            if (i != current_)
                show_page(i, current_);
            return false;
        }
        if (answer == PSNRET_INVALID_NOCHANGEPAGE)
            return false;
    }
    applied_ = true;
    changed_.clear();
    if (HWND apply = button(kApplyId))
        EnableWindow(apply, FALSE);
    return true;
}

void PropertySheet::end(bool ok)
{
    ended_ = true;
    ended_ok_ = ok;
    // Gives 1 after a successful apply, or the restart bits if a page asked for a restart, and 0
    // if nothing was applied. A restart request followed by a plain Cancel therefore returns 0.
    result_ = applied_ ? (restart_ ? restart_ : 1) : 0;
    // The modal loop may be waiting in GetMessageW while a sent message
    // ended the sheet.
    PostMessageW(hwnd_, WM_NULL, 0, 0);
}

void PropertySheet::press_ok()
{
    // The order matters: the current page must first agree to let go, then the pages apply, and
    // any refusal leaves the sheet open.
    if (ended_ || kill_active_refused() || !apply_all(true))
        return;
    end(true);
}

void PropertySheet::press_cancel(bool close_box)
{
    if (ended_)
        return;
    // Only the current page can veto the cancel. Once it agrees, each page that has a window is
    // told to reset, with TRUE when the close box was used.
    if (current_ >= 0 && notify_page(page_window(current_), PSN_QUERYCANCEL, 0))
        return;
    for (int i = 0; i < count(); ++i)
        notify_page(page_window(i), PSN_RESET, close_box ? TRUE : FALSE);
    end(false);
}

void PropertySheet::press_apply()
{
    HWND apply = button(kApplyId);
    // PSM_PRESSBUTTON can ask for this while the button is disabled or absent, so its state is
    // checked here and not left to the click.
    if (ended_ || !apply || !IsWindowEnabled(apply) || kill_active_refused())
        return;
    apply_all(false);
}

void PropertySheet::press_help()
{
    HWND help = button(kHelpId);
    if (!ended_ && help && IsWindowEnabled(help))
        notify_page(page_window(current_), PSN_HELP, 0);
}

void PropertySheet::press(int which)
{
    switch (which) {
    case PSBTN_OK:
        press_ok();
        break;
    case PSBTN_CANCEL:
        // After PSM_CANCELTOCLOSE the button is disabled, and a programmatic press must then do
        // nothing too.
        if (IsWindowEnabled(button(IDCANCEL)))
            press_cancel(false);
        break;
    case PSBTN_APPLYNOW:
        press_apply();
        break;
    case PSBTN_HELP:
        press_help();
        break;
    default:
        break;
    }
}

void PropertySheet::set_changed(HWND page, bool changed)
{
    if (changed)
        changed_.insert(page);
    else
        changed_.erase(page);
    if (HWND apply = button(kApplyId))
        EnableWindow(apply, !changed_.empty());
}

BOOL PropertySheet::is_dialog_message(MSG* msg)
{
    if (!msg)
        return FALSE;
    // CTRL+TAB and CTRL+PAGE DOWN go to the next page, with SHIFT or PAGE UP back.
    if (msg->message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 &&
        (msg->wParam == VK_TAB || msg->wParam == VK_PRIOR || msg->wParam == VK_NEXT) && count() > 0) {
        bool back = msg->wParam == VK_PRIOR || (msg->wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
        int from = current_ >= 0 ? current_ : 0;
        // Going back adds count() - 1 instead of subtracting 1, which keeps the value from going
        // negative: with 4 pages, back from 0 gives (0 + 3) % 4 = 3, and forward from 3 gives 0.
        int to = (from + (back ? count() - 1 : 1)) % count();
        // Moving the tab focus makes the tab control send its selection notifications, so the
        // switch takes the same path as a click, including the current page's right to refuse.
        SendMessageW(tab_, TCM_SETCURFOCUS, static_cast<WPARAM>(to), 0);
        return TRUE;
    }
    return IsDialogMessageW(hwnd_, msg);
}

void PropertySheet::set_title(WPARAM style, LPCWSTR text)
{
    // The text may be a string or an ordinal in the header's module, like the original caption.
    std::u16string title = resource_text(header_.hInstance, text);
    if (style & PSH_PROPTITLE)
        title = properties_title(title);
    SetWindowTextW(hwnd_, title.c_str());
}

void PropertySheet::init_dialog()
{
    tab_ = GetDlgItem(hwnd_, kTabId);
    if (!tab_) {
        failed_ = true;
        return;
    }
    for (int i = 0; i < count(); ++i)
        insert_tab(i);
    // Page windows take their place from page_rect when they are created, so the tab control must
    // have its final size before any of them is made.
    layout();
    HICON icon = nullptr;
    if (header_.dwFlags & PSH_USEHICON)
        icon = header_.hIcon;
    else if (header_.dwFlags & PSH_USEICONID)
        icon = LoadIconW(header_.hInstance, header_.pszIcon);
    if (icon) {
        SendMessageW(hwnd_, WM_SETICON, kIconBig, reinterpret_cast<LPARAM>(icon));
        SendMessageW(hwnd_, WM_SETICON, kIconSmall, reinterpret_cast<LPARAM>(icon));
    }
    // Premature pages get their window now, and with it a part in apply and reset even if they are
    // never shown. A failure is not acted on here; show_page tries again and drops the page if it
    // fails once more.
    for (int i = 0; i < count(); ++i)
        if (pages_[static_cast<size_t>(i)]->flags() & PSP_PREMATURE)
            ensure_window(i);
    // With no page willing to show, the sheet counts as failed, and neither the header's callback
    // nor `shown_` is called.
    if (!show_page(start_page(), -1)) {
        failed_ = true;
        return;
    }
    if ((header_.dwFlags & PSH_USECALLBACK) && header_.pfnCallback)
        header_.pfnCallback(hwnd_, PSCB_INITIALIZED, 0);
    if (shown_)
        shown_(hwnd_);
}

INT_PTR PropertySheet::initialize(HWND hwnd)
{
    // Set before anything else, because the helpers that follow find the controls through it.
    hwnd_ = hwnd;
    init_dialog();
    // The focus goes into the page, on its first control that takes it.
    if (HWND page = page_window(current_)) {
        HWND first = GetNextDlgTabItem(page, nullptr, FALSE);
        SetFocus(first ? first : page);
    }
    // FALSE tells the dialog manager to leave the focus where it was just put.
    return FALSE;
}

INT_PTR PropertySheet::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            press_ok();
            return TRUE;
        case IDCANCEL:
            press_cancel(false);
            return TRUE;
        case kApplyId:
            press_apply();
            return TRUE;
        case kHelpId:
            press_help();
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        press_cancel(true);
        return TRUE;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header || header->hwndFrom != tab_)
            return FALSE;
        // TRUE stops the tab control from changing its selection.
        if (header->code == TCN_SELCHANGING)
            return reply(kill_active_refused() ? TRUE : FALSE);
        if (header->code == TCN_SELCHANGE) {
            // The old page already agreed during TCN_SELCHANGING, so show_page is called directly;
            // change_page would ask it a second time.
            int selected = static_cast<int>(SendMessageW(tab_, TCM_GETCURSEL, 0, 0));
            if (selected != current_)
                show_page(selected, current_);
            return reply(0);
        }
        return FALSE;
    }
    case PSM_SETCURSEL: {
        // A page handle in lParam takes precedence; wParam is used as an index only when lParam is
        // null.
        int index = lParam ? index_of(reinterpret_cast<HPROPSHEETPAGE>(lParam)) : static_cast<int>(wParam);
        return reply(change_page(index));
    }
    case PSM_SETCURSELID:
        return reply(change_page(index_of_id(static_cast<UINT_PTR>(lParam))));
    case PSM_ADDPAGE:
    case PSM_INSERTPAGE: {
        PropertyPage* page = PropertyPage::from(reinterpret_cast<HPROPSHEETPAGE>(lParam));
        // Refuses a handle that is not live, a page already in this sheet and a page beyond the
        // limit. A refused page is not taken over.
        if (!page || index_of(page->handle()) >= 0 || count() >= MAXPROPPAGES)
            return reply(FALSE);
        int at = count();
        if (message == PSM_INSERTPAGE) {
            int after = index_of(reinterpret_cast<HPROPSHEETPAGE>(wParam));
            at = after >= 0 ? after + 1 : std::min(static_cast<int>(wParam), count());
        }
        pages_.insert(pages_.begin() + at, page);
        // An insertion at or before the current page pushes it along: current_ 2 with a new page
        // at 1 becomes 3.
        if (current_ >= at)
            ++current_;
        insert_tab(at);
        // A sheet whose pages had all been removed shows the new one at once.
        if (current_ < 0)
            show_page(at, -1);
        return reply(TRUE);
    }
    case PSM_REMOVEPAGE: {
        int index = lParam ? index_of(reinterpret_cast<HPROPSHEETPAGE>(lParam)) : static_cast<int>(wParam);
        if (!valid(index))
            return reply(FALSE);
        // Noted first, since remove_page resets current_.
        bool was_current = index == current_;
        remove_page(index);
        if (was_current && count() > 0)
            show_page(std::min(index, count() - 1), -1);
        return reply(TRUE);
    }
    case PSM_CHANGED:
        set_changed(reinterpret_cast<HWND>(wParam), true);
        return reply(TRUE);
    case PSM_UNCHANGED:
        set_changed(reinterpret_cast<HWND>(wParam), false);
        return reply(TRUE);
    case PSM_RESTARTWINDOWS:
        // Requests are combined as bits, so the order in which pages ask does not matter, and a
        // reboot request outweighs a restart.
        restart_ |= ID_PSRESTARTWINDOWS;
        return reply(0);
    case PSM_REBOOTSYSTEM:
        restart_ |= ID_PSREBOOTSYSTEM;
        return reply(0);
    case PSM_CANCELTOCLOSE:
        // For changes that can no longer be undone: Cancel is disabled and the OK button is
        // relabelled as a close button.
        if (HWND cancel = button(IDCANCEL))
            EnableWindow(cancel, FALSE);
        if (HWND ok = button(IDOK))
            SetWindowTextW(ok, kCloseText);
        return reply(0);
    case PSM_QUERYSIBLINGS:
        for (int i = 0; i < count(); ++i) {
            HWND page = page_window(i);
            if (!page)
                continue;
            // A page may answer by its return value or through DWLP_MSGRESULT. The slot is cleared
            // so that an old answer is not taken for a new one; the first nonzero answer ends the
            // round.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            LRESULT answer = SendMessageW(page, PSM_QUERYSIBLINGS, wParam, lParam);
            if (!answer && IsWindow(page))
                answer = GetWindowLongPtrW(page, DWLP_MSGRESULT);
            if (answer)
                return reply(answer);
        }
        return reply(0);
    case PSM_APPLY:
        // Works without an enabled Apply button, unlike press_apply, and reports whether the pages
        // accepted.
        return reply(!kill_active_refused() && apply_all(false));
    case PSM_PRESSBUTTON:
        press(static_cast<int>(wParam));
        return reply(0);
    case PSM_SETTITLEW:
        set_title(wParam, reinterpret_cast<LPCWSTR>(lParam));
        return reply(0);
    case PSM_GETTABCONTROL:
        return reply(reinterpret_cast<LRESULT>(tab_));
    case PSM_GETCURRENTPAGEHWND:
        // NULL once the sheet has ended tells a modeless sheet's owner to destroy it.
        return reply(ended_ ? 0 : reinterpret_cast<LRESULT>(page_window(current_)));
    case PSM_ISDIALOGMESSAGE:
        return reply(is_dialog_message(reinterpret_cast<MSG*>(lParam)));
    case PSM_HWNDTOINDEX:
        return reply(index_of_window(reinterpret_cast<HWND>(wParam)));
    case PSM_INDEXTOHWND:
        return reply(reinterpret_cast<LRESULT>(page_window(static_cast<int>(wParam))));
    case PSM_PAGETOINDEX:
        return reply(index_of(reinterpret_cast<HPROPSHEETPAGE>(lParam)));
    case PSM_INDEXTOPAGE:
        if (PropertyPage* page = page_at(static_cast<int>(wParam)))
            return reply(reinterpret_cast<LRESULT>(page->handle()));
        return reply(0);
    case PSM_IDTOINDEX:
        return reply(index_of_id(static_cast<UINT_PTR>(lParam)));
    case PSM_INDEXTOID:
        if (PropertyPage* page = page_at(static_cast<int>(wParam)))
            return reply(static_cast<LRESULT>(page->template_id()));
        return reply(0);
    case PSM_GETRESULT:
        // -1 stands for a sheet still running, since 0 is a real result, that of a cancelled
        // sheet.
        return reply(ended_ ? result_ : -1);
    default:
        return FALSE;
    }
}

SheetOutcome PropertySheet::run_modal()
{
    HWND owner = header_.hwndParent;
    // EnableWindow returns nonzero if the window was already disabled. Only an owner disabled by
    // this call is enabled again later, so one that was disabled beforehand stays so.
    bool disabled_owner = owner && IsWindow(owner) && !EnableWindow(owner, FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    MSG msg{};
    // Also stops when the window was destroyed from elsewhere, because window_gone clears hwnd_;
    // the result is then 0 unless the sheet had ended.
    while (!ended_ && hwnd_) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT ends the sheet and goes on to the caller's loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            if (!ended_)
                end(false);
            break;
        }
        if (got == -1)
            break;
        if (!is_dialog_message(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The owner is enabled before the sheet is destroyed, so that activation can return to it and
    // not to some other window.
    if (disabled_owner)
        EnableWindow(owner, TRUE);
    SheetOutcome outcome{ended_ ? result_ : 0, ended_ && ended_ok_};
    // Runs window_gone, which releases the pages but leaves this object to its owner in
    // show_property_sheet.
    if (hwnd_)
        DestroyWindow(hwnd_);
    return outcome;
}

}  // namespace

std::u16string properties_title(const std::u16string& text) { return kPropertiesPrefix + text; }

SheetOutcome show_property_sheet(const PROPSHEETHEADERW& header, const std::function<void(HWND)>& shown)
{
    std::vector<PropertyPage*> pages;
    bool good = header.nPages > 0 && header.nPages <= MAXPROPPAGES;
    if (header.dwFlags & PSH_PROPSHEETPAGE) {
        auto* record = reinterpret_cast<const BYTE*>(header.ppsp);
        for (UINT i = 0; good && record && i < header.nPages; ++i) {
            auto* page = reinterpret_cast<LPCPROPSHEETPAGEW>(record);
            HPROPSHEETPAGE created = PropertyPage::create(page, page->dwSize);
            good = created != nullptr;
            if (good) {
                pages.push_back(PropertyPage::from(created));
                // The records lie back to back and each declares its own size, so the step is that
                // size and not sizeof; records with extra data behind them work too.
                record += page->dwSize;
            }
        }
        good = good && header.ppsp;
    } else {
        for (UINT i = 0; header.phpage && i < header.nPages && i < MAXPROPPAGES; ++i)
            if (PropertyPage* page = PropertyPage::from(header.phpage[i]))
                pages.push_back(page);
        // Handles that are not live were skipped above, so the counts differ if even one was bad:
        // 3 handles with one stale give 2 pages, and the call fails.
        good = good && header.phpage && pages.size() == header.nPages;
    }
    if (!good) {
        // The pages collected so far are destroyed on failure as well, including those the caller
        // created and passed by handle.
        for (PropertyPage* page : pages)
            PropertyPage::destroy(page->handle());
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    auto* sheet = new (std::nothrow) PropertySheet(header, std::move(pages), shown);
    if (!sheet) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
    if (!sheet->create()) {
        // The procedure does not delete a sheet that is being created, so it is freed here, along
        // with any pages it still holds.
        delete sheet;
        return {};
    }
    if (sheet->modeless()) {
        ShowWindow(sheet->window(), SW_SHOW);
        // From here on the object belongs to its window and is deleted on WM_DESTROY; the caller
        // gets the window handle as the result.
        return {reinterpret_cast<INT_PTR>(sheet->window()), false};
    }
    std::unique_ptr<PropertySheet> owned(sheet);
    return owned->run_modal();
}

}  // namespace vnx2::user

extern "C" INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph)
{
    // The declared size must lie between the first layout and the full structure. The constructor
    // copies just that many bytes.
    if (!lppsph || lppsph->dwSize < PROPSHEETHEADERW_V1_SIZE || lppsph->dwSize > sizeof(PROPSHEETHEADERW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return vnx2::user::show_property_sheet(*lppsph, {}).result;
}
