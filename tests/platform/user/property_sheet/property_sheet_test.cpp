// PropertySheetW and its pages: lazy page creation, the notifications in
// the order Windows sends them, refusals, the Apply button, titles, the
// modal loop worked from another thread, and failures.
#include "sheet_harness.h"

#include <cstring>
#include <memory>

namespace vnx2::test::sheets {
namespace {

// Fixture for the sheet tests. The records and the header are members, not locals, because the
// sheet's thread reads them through `this` after the function that filled them has returned. They
// serve one sheet at a time, so a loop over rows ends its sheet before the next row refills them.
class PropertySheetTest : public SheetTest {
protected:
    // A sheet of the pages General (A), Extra (B) and Third (C).
    struct Sheet {
        // The scripts hold what the pages answer and record, so a Sheet is declared before its
        // SheetThread and is destroyed after it.
        explicit Sheet(EventLog& log) : a("A", log), b("B", log), c("C", log) {}
        PageScript a, b, c;
    };

    // Opens a modal sheet on its own thread and returns the object that drives it. Three records
    // are filled in whatever the count, but the header admits to `count` of them: with the default
    // 2 the sheet has tabs for A and B and knows nothing of C.
    std::unique_ptr<SheetThread> show(Sheet& pages, DWORD flags = 0, int count = 2)
    {
        records_ = {page_record(dll_, PSHTEST_PAGE_GENERAL, pages.a), page_record(dll_, PSHTEST_PAGE_EXTRA, pages.b),
                    page_record(dll_, PSHTEST_PAGE_THIRD, pages.c)};
        header_ = {};
        header_.dwSize = sizeof header_;
        header_.dwFlags = PSH_PROPSHEETPAGE | flags;
        header_.hInstance = dll_;
        header_.pszCaption = u"Принтер";
        header_.nPages = static_cast<UINT>(count);
        header_.ppsp = records_.data();
        // The lambda captures `this` alone, so header_ and the storage of records_ must stay put
        // while PropertySheetW works with them.
        return std::make_unique<SheetThread>([this] { return PropertySheetW(&header_); });
    }

    // Gets the index from the window of the page shown, not from the tab control. Tests compare it
    // with TCM_GETCURSEL to prove that the page and the tab agree.
    int current_index(SheetThread& sheet)
    {
        return static_cast<int>(SendMessageW(sheet.sheet(), PSM_HWNDTOINDEX,
                                             reinterpret_cast<WPARAM>(sheet.page()), 0));
    }

    std::vector<PROPSHEETPAGEW> records_;
    PROPSHEETHEADERW header_{};
};

// Sent, not posted: SendMessageW returns after the sheet's thread has handled the press, so the
// caller can check the new state on its next line.
void press(SheetThread& sheet, int button) { SendMessageW(sheet.sheet(), PSM_PRESSBUTTON, button, 0); }

TEST_F(PropertySheetTest, ButtonsEndTheSheetAfterTheNotificationsWindowsSends)
{
    using Act = std::function<void(SheetThread&, Sheet&)>;
    // One way to work the sheet, what PropertySheetW must then return, and the full list of
    // notifications from the opening of the sheet to its end.
    struct Row {
        const char* behaviour;
        Act act;
        INT_PTR result;
        std::vector<std::string> events;
    };
    // What opening the sheet logs before any act: page A is made and activated, page B is not
    // touched.
    const std::vector<std::string> shown = {"A:INIT", "A:SETACTIVE"};
    // Puts the opening events in front of a row's own, so then({"A:QUERYCANCEL", "A:RESET"}) gives
    // INIT, SETACTIVE, QUERYCANCEL, RESET, all for A.
    auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> all = shown;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // On OK the page shown is asked to let go first, and then the pages made so far are applied in
    // page order. A page that was not shown has no window and gets no APPLY, which is why B is
    // missing from the first row and present in the second.
    const Row rows[] = {
        {"OK: KILLACTIVE to the page shown, APPLY to the pages made, 1",
         [](SheetThread& s, Sheet&) { press(s, PSBTN_OK); }, 1, then({"A:KILLACTIVE", "A:APPLY(OK)"})},
        {"a page is made when first shown, and then applied too",
         [](SheetThread& s, Sheet&) {
             // Moving to index 1 makes A give up, then creates and activates B. The OK that
             // follows therefore sends KILLACTIVE to B, although APPLY still starts with A.
             EXPECT_TRUE(SendMessageW(s.sheet(), PSM_SETCURSEL, 1, 0));
             press(s, PSBTN_OK);
         },
         1,
         then({"A:KILLACTIVE", "B:INIT", "B:SETACTIVE", "B:KILLACTIVE", "A:APPLY(OK)", "B:APPLY(OK)"})},
        {"Cancel: QUERYCANCEL, then RESET; nothing applied, 0",
         [](SheetThread& s, Sheet&) { press(s, PSBTN_CANCEL); }, 0, then({"A:QUERYCANCEL", "A:RESET"})},
        {"Apply before Cancel counts as a change saved, 1",
         [](SheetThread& s, Sheet& p) {
             // The page must report a change first, because the Apply button starts disabled and
             // pressing it would do nothing. Cancel would then return 0 instead of 1.
             SendMessageW(s.sheet(), PSM_CHANGED, reinterpret_cast<WPARAM>(p.a.window.load()), 0);
             press(s, PSBTN_APPLYNOW);
             press(s, PSBTN_CANCEL);
         },
         1, then({"A:KILLACTIVE", "A:APPLY", "A:QUERYCANCEL", "A:RESET"})},
        {"a click on the OK button's window is OK",
         [](SheetThread& s, Sheet&) { SendMessageW(s.control(IDOK), BM_CLICK, 0, 0); }, 1,
         then({"A:KILLACTIVE", "A:APPLY(OK)"})},
        {"PropSheet_PressButton posts the press",
         [](SheetThread& s, Sheet&) { PropSheet_PressButton(s.sheet(), PSBTN_OK); }, 1,
         then({"A:KILLACTIVE", "A:APPLY(OK)"})},
        {"ENTER in a page's control presses the default button, OK",
         [](SheetThread&, Sheet& p) {
             // Keys are posted to the queue because dialog keyboard handling works on messages
             // that the modal loop retrieves. A sent WM_KEYDOWN would go straight to the edit
             // control's window procedure and would not reach the default button. The lParam of 1
             // is a repeat count of one.
             HWND edit = GetDlgItem(p.a.window, PSHTEST_GENERAL_NAME);
             PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
         },
         1, then({"A:KILLACTIVE", "A:APPLY(OK)"})},
        {"ESCAPE is Cancel",
         [](SheetThread&, Sheet& p) {
             HWND edit = GetDlgItem(p.a.window, PSHTEST_GENERAL_NAME);
             PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 1);
         },
         0, then({"A:QUERYCANCEL", "A:RESET"})},
        {"closing the window is Cancel", [](SheetThread& s, Sheet&) { SendMessageW(s.sheet(), WM_CLOSE, 0, 0); },
         0, then({"A:QUERYCANCEL", "A:RESET"})},
        {"a click on a tab shows its page",
         [](SheetThread& s, Sheet&) {
             RECT tab{};
             HWND tabs = s.control(kTabControl);
             ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab)));
             // The rectangle and the mouse messages both use the tab control's client coordinates,
             // so no conversion is needed. A tab from 60 to 120 across and 2 to 22 down would be
             // clicked at (90, 12).
             LPARAM middle = MAKELONG((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
             SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, middle);
             SendMessageW(tabs, WM_LBUTTONUP, 0, middle);
             press(s, PSBTN_OK);
         },
         1,
         then({"A:KILLACTIVE", "B:INIT", "B:SETACTIVE", "B:KILLACTIVE", "A:APPLY(OK)", "B:APPLY(OK)"})},
        {"PSM_REBOOTSYSTEM, then OK: ID_PSREBOOTSYSTEM",
         [](SheetThread& s, Sheet&) {
             // The message does not end the sheet; it changes what a later OK returns. The
             // notifications are the same as for a plain OK.
             SendMessageW(s.sheet(), PSM_REBOOTSYSTEM, 0, 0);
             press(s, PSBTN_OK);
         },
         ID_PSREBOOTSYSTEM, then({"A:KILLACTIVE", "A:APPLY(OK)"})},
        {"PSM_RESTARTWINDOWS, then OK: ID_PSRESTARTWINDOWS",
         [](SheetThread& s, Sheet&) {
             SendMessageW(s.sheet(), PSM_RESTARTWINDOWS, 0, 0);
             press(s, PSBTN_OK);
         },
         ID_PSRESTARTWINDOWS, then({"A:KILLACTIVE", "A:APPLY(OK)"})},
    };
    // A fresh sheet and fresh scripts for each row, since an ended sheet cannot be worked again.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Sheet pages(log_);
        auto sheet = show(pages);
        ASSERT_NE(sheet->sheet(), nullptr);
        row.act(*sheet, pages);
        // The result is read before the log: RESET and APPLY are sent while the sheet is ending,
        // so the list is complete once PropertySheetW has returned. Taking the events also leaves
        // the log empty for the next row.
        EXPECT_EQ(sheet->result(), row.result);
        EXPECT_EQ(log_.take(), row.events);
        EXPECT_FALSE(IsWindow(sheet->sheet())) << "the modal sheet is destroyed when it returns";
    }
}

TEST_F(PropertySheetTest, PagesRefuseToLetGoOrToBeShown)
{
    // `script` sets the pages' answers before the sheet exists, `act` works the open sheet, and
    // `events` lists what `act` alone causes.
    struct Row {
        const char* behaviour;
        std::function<void(Sheet&)> script;
        std::function<void(SheetThread&)> act;
        int current;  // the page shown afterwards
        std::vector<std::string> events;
    };
    // After a refused SETACTIVE, page A gets SETACTIVE again but no second INIT, because its
    // window was kept while B was tried. When B answers with C's identifier instead, the sheet
    // asked for index 1 ends on index 2, and A is not activated in between.
    const Row rows[] = {
        {"KILLACTIVE TRUE keeps the page and the sheet on OK", [](Sheet& p) { p.a.kill_active = TRUE; },
         [](SheetThread& s) { press(s, PSBTN_OK); }, 0, {"A:KILLACTIVE"}},
        {"KILLACTIVE TRUE keeps the page on a page change", [](Sheet& p) { p.a.kill_active = TRUE; },
         [](SheetThread& s) { EXPECT_FALSE(SendMessageW(s.sheet(), PSM_SETCURSEL, 1, 0)); }, 0, {"A:KILLACTIVE"}},
        {"SETACTIVE -1 sends the sheet back to the page it came from", [](Sheet& p) { p.b.set_active = -1; },
         [](SheetThread& s) { EXPECT_FALSE(SendMessageW(s.sheet(), PSM_SETCURSEL, 1, 0)); }, 0,
         {"A:KILLACTIVE", "B:INIT", "B:SETACTIVE", "A:SETACTIVE"}},
        {"SETACTIVE with a page's identifier shows that page",
         [](Sheet& p) { p.b.set_active = PSHTEST_PAGE_THIRD; },
         [](SheetThread& s) { SendMessageW(s.sheet(), PSM_SETCURSEL, 1, 0); }, 2,
         {"A:KILLACTIVE", "B:INIT", "B:SETACTIVE", "C:INIT", "C:SETACTIVE"}},
        {"APPLY PSNRET_INVALID stops OK and shows the page that refused",
         [](Sheet& p) { p.a.apply = PSNRET_INVALID; },
         [](SheetThread& s) {
             // B is shown first so that the refusing page and the page shown differ. A refuses, B
             // is not asked to apply, and the sheet goes back from index 1 to 0, which logs A's
             // extra SETACTIVE.
             SendMessageW(s.sheet(), PSM_SETCURSEL, 1, 0);
             press(s, PSBTN_OK);
         },
         0,
         {"A:KILLACTIVE", "B:INIT", "B:SETACTIVE", "B:KILLACTIVE", "A:APPLY(OK)", "A:SETACTIVE"}},
        {"APPLY PSNRET_INVALID_NOCHANGEPAGE stops OK on the page shown",
         [](Sheet& p) { p.a.apply = PSNRET_INVALID_NOCHANGEPAGE; },
         [](SheetThread& s) {
             // Same steps as the row before, so the answer makes the difference: the sheet stays
             // on index 1 and no SETACTIVE follows.
             SendMessageW(s.sheet(), PSM_SETCURSEL, 1, 0);
             press(s, PSBTN_OK);
         },
         1, {"A:KILLACTIVE", "B:INIT", "B:SETACTIVE", "B:KILLACTIVE", "A:APPLY(OK)"}},
        {"QUERYCANCEL TRUE keeps the sheet", [](Sheet& p) { p.a.query_cancel = TRUE; },
         [](SheetThread& s) { press(s, PSBTN_CANCEL); }, 0, {"A:QUERYCANCEL"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Sheet pages(log_);
        // The answers are set before the sheet's thread starts, so they are in place for the first
        // notification.
        row.script(pages);
        auto sheet = show(pages, 0, 3);
        ASSERT_NE(sheet->sheet(), nullptr);
        // Drops A's INIT and SETACTIVE from the opening, which the rows do not list.
        log_.take();
        row.act(*sheet);
        EXPECT_EQ(log_.take(), row.events);
        EXPECT_EQ(current_index(*sheet), row.current);
        EXPECT_NE(sheet->page(), nullptr) << "the sheet stays";
        // The tab control keeps its own selection, so it has to be put back when a page change is
        // refused.
        int tab = static_cast<int>(SendMessageW(sheet->control(kTabControl), TCM_GETCURSEL, 0, 0));
        EXPECT_EQ(tab, row.current) << "the tab follows the page";
        // The refusals are withdrawn before the clean-up. With query_cancel still TRUE the Cancel
        // below would be refused, and the sheet would not end. The `apply` and `set_active`
        // answers can stay, because Cancel sends neither notification.
        for (PageScript* page : {&pages.a, &pages.b, &pages.c}) {
            page->kill_active = 0;
            page->query_cancel = 0;
        }
        press(*sheet, PSBTN_CANCEL);
        EXPECT_EQ(sheet->result(), 0);
        log_.take();
    }
}

TEST_F(PropertySheetTest, TheSheetStartsOnThePageTheHeaderNames)
{
    // `name` is used when `flags` has PSH_USEPSTARTPAGE and `start` otherwise; `shown` is the
    // index the sheet must open on.
    struct Row {
        const char* behaviour;
        DWORD flags;
        UINT start;
        LPCWSTR name;
        bool first_refuses;
        int shown;
    };
    // A start page that cannot be found is no error: index 9 of 2 pages, or an unknown title,
    // opens index 0. A first page that refuses SETACTIVE is different, as the sheet then moves on
    // to index 1.
    const Row rows[] = {
        {"nStartPage", 0, 1, nullptr, false, 1},
        {"an nStartPage past the pages: the first", 0, 9, nullptr, false, 0},
        {"PSH_USEPSTARTPAGE with a page's title", PSH_USEPSTARTPAGE, 0, u"Дополнительно", false, 1},
        {"PSH_USEPSTARTPAGE with a page's identifier", PSH_USEPSTARTPAGE, 0, MAKEINTRESOURCEW(PSHTEST_PAGE_EXTRA),
         false, 1},
        {"PSH_USEPSTARTPAGE with no such page: the first", PSH_USEPSTARTPAGE, 0, u"Нет такой", false, 0},
        {"a start page that refuses: the next", 0, 0, nullptr, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Sheet pages(log_);
        if (row.first_refuses)
            pages.a.set_active = -1;
        records_ = {page_record(dll_, PSHTEST_PAGE_GENERAL, pages.a), page_record(dll_, PSHTEST_PAGE_EXTRA, pages.b)};
        // The header is filled here and not by show(), because the start page must be set before
        // the thread calls PropertySheetW.
        header_ = {};
        header_.dwSize = sizeof header_;
        header_.dwFlags = PSH_PROPSHEETPAGE | row.flags;
        header_.nPages = 2;
        header_.ppsp = records_.data();
        // pStartPage and nStartPage share storage in PROPSHEETHEADERW, and the flag tells the
        // sheet which one it holds. Setting both would overwrite the first with the second.
        if (row.flags & PSH_USEPSTARTPAGE)
            header_.pStartPage = row.name;
        else
            header_.nStartPage = row.start;
        SheetThread sheet([this] { return PropertySheetW(&header_); });
        ASSERT_NE(sheet.sheet(), nullptr);
        EXPECT_EQ(current_index(sheet), row.shown);
        EXPECT_EQ(SendMessageW(sheet.control(kTabControl), TCM_GETCURSEL, 0, 0), row.shown);
        press(sheet, PSBTN_CANCEL);
        sheet.result();
        log_.take();
    }
}

TEST_F(PropertySheetTest, QuerySiblingsAsksThePagesMadeUntilOneAnswers)
{
    // `a` and `b` are the pages' answers to the question; `asked` shows which pages it reached.
    struct Row {
        const char* behaviour;
        LONG_PTR a, b;
        LRESULT result;
        std::vector<std::string> asked;
    };
    // Pages are asked in page order and the first answer other than 0 wins. With A answering 5 and
    // B 7 the result is 5 and B is not asked; with 0 and 7 both are asked and the result is 7.
    const Row rows[] = {
        {"the first answer that is not 0", 0, 7, 7, {"A:QUERYSIBLINGS", "B:QUERYSIBLINGS"}},
        {"a page that answers stops the question", 5, 7, 5, {"A:QUERYSIBLINGS"}},
        {"no page answers", 0, 0, 0, {"A:QUERYSIBLINGS", "B:QUERYSIBLINGS"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Sheet pages(log_);
        pages.a.siblings = row.a;
        pages.b.siblings = row.b;
        auto sheet = show(pages, 0, 3);
        ASSERT_NE(sheet->sheet(), nullptr);
        // Showing B creates it. Without this B would have no window and would be passed over just
        // as C is.
        SendMessageW(sheet->sheet(), PSM_SETCURSEL, 1, 0);
        log_.take();
        // The 1 and 2 are parameters for the pages; the expected events do not record them.
        EXPECT_EQ(SendMessageW(sheet->sheet(), PSM_QUERYSIBLINGS, 1, 2), row.result);
        EXPECT_EQ(log_.take(), row.asked) << "page C was never made";
        press(*sheet, PSBTN_CANCEL);
        sheet->result();
        log_.take();
    }
}

TEST_F(PropertySheetTest, ApplyIsEnabledByAChangeAndDisabledByApplying)
{
    Sheet pages(log_);
    auto sheet = show(pages);
    ASSERT_NE(sheet->sheet(), nullptr);
    HWND apply = sheet->control(kApplyButton);
    ASSERT_NE(apply, nullptr);
    // The handle is copied out of the script because PSM_CHANGED and PSM_UNCHANGED name the page
    // by its window.
    HWND page = pages.a.window;
    EXPECT_EQ(GetParent(page), sheet->sheet()) << "pages tell their parent of changes";
    EXPECT_FALSE(IsWindowEnabled(apply)) << "no change yet";
    // Pressed while disabled. Nothing is checked here; the event list at the end has two
    // KILLACTIVE and APPLY pairs, one for the later press and one for PSM_APPLY, so a third would
    // show up there.
    press(*sheet, PSBTN_APPLYNOW);
    SendMessageW(sheet->sheet(), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    EXPECT_TRUE(IsWindowEnabled(apply)) << "PSM_CHANGED";
    SendMessageW(sheet->sheet(), PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
    EXPECT_FALSE(IsWindowEnabled(apply)) << "PSM_UNCHANGED of the only changed page";
    SendMessageW(sheet->sheet(), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    press(*sheet, PSBTN_APPLYNOW);
    EXPECT_FALSE(IsWindowEnabled(apply)) << "applied";
    EXPECT_NE(sheet->page(), nullptr) << "Apply keeps the sheet";
    // PSM_APPLY runs the same KILLACTIVE and APPLY as the button but does not depend on it being
    // enabled. It returns TRUE because the page accepted.
    EXPECT_TRUE(SendMessageW(sheet->sheet(), PSM_APPLY, 0, 0)) << "PSM_APPLY works without a change";
    press(*sheet, PSBTN_CANCEL);
    // 1 although the sheet ends by Cancel, since changes were applied earlier.
    EXPECT_EQ(sheet->result(), 1);
    std::vector<std::string> want = {"A:INIT",   "A:SETACTIVE", "A:KILLACTIVE", "A:APPLY",
                                     "A:KILLACTIVE", "A:APPLY", "A:QUERYCANCEL", "A:RESET"};
    EXPECT_EQ(log_.take(), want) << "the disabled Apply button did nothing";
}

TEST_F(PropertySheetTest, CancelToCloseLeavesOnlyClose)
{
    Sheet pages(log_);
    auto sheet = show(pages);
    ASSERT_NE(sheet->sheet(), nullptr);
    // For a page that has made a change Cancel cannot undo: Cancel is disabled and the OK button's
    // text becomes "Close" in Russian, but it keeps the identifier IDOK.
    SendMessageW(sheet->sheet(), PSM_CANCELTOCLOSE, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(sheet->control(IDCANCEL)));
    EXPECT_EQ(window_text(sheet->control(IDOK)), u"Закрыть");
    press(*sheet, PSBTN_CANCEL);
    EXPECT_NE(sheet->page(), nullptr) << "the disabled Cancel does nothing";
    // The renamed button still acts as OK, so the sheet returns 1 as usual.
    press(*sheet, PSBTN_OK);
    EXPECT_EQ(sheet->result(), 1);
    log_.take();
}

TEST_F(PropertySheetTest, FlagsChooseTheButtons)
{
    // `apply` and `help` say whether the button exists at all, not whether it is enabled.
    struct Row {
        const char* behaviour;
        DWORD flags;
        bool apply;
        bool help;
    };
    const Row rows[] = {
        {"OK, Cancel and Apply by default", 0, true, false},
        {"PSH_NOAPPLYNOW: no Apply", PSH_NOAPPLYNOW, false, false},
        {"PSH_HASHELP: a Help button", PSH_HASHELP, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Sheet pages(log_);
        auto sheet = show(pages, row.flags);
        ASSERT_NE(sheet->sheet(), nullptr);
        EXPECT_NE(sheet->control(IDOK), nullptr);
        EXPECT_NE(sheet->control(IDCANCEL), nullptr);
        // A missing button gives a null handle, so existence is compared with the row's flag. OK
        // and Cancel are expected in every row.
        EXPECT_EQ(sheet->control(kApplyButton) != nullptr, row.apply);
        EXPECT_EQ(sheet->control(IDHELP) != nullptr, row.help);
        press(*sheet, PSBTN_CANCEL);
        sheet->result();
    }
    // The events are not compared in this test, so one take after the loop is enough to empty the
    // log.
    log_.take();
}

// What the sheet callback was told: the message, whether it had a window,
// and the template's style at PSCB_PRECREATE.
struct SheetCall {
    UINT message;
    HWND window;
    DWORD style;
};
// Global because the sheet callback has no parameter for user data. It is filled on the sheet's
// thread and read by the test once the sheet is up, so it must be cleared before a sheet with this
// callback starts.
std::vector<SheetCall> g_sheet_calls;

int CALLBACK sheet_callback(HWND window, UINT message, LPARAM lParam)
{
    // lParam points to the dialog template at PSCB_PRECREATE alone. For other messages it must not
    // be dereferenced, so the style is recorded as 0.
    DWORD style = message == PSCB_PRECREATE ? reinterpret_cast<const DLGTEMPLATE*>(lParam)->style : 0;
    g_sheet_calls.push_back({message, window, style});
    return 0;
}

TEST_F(PropertySheetTest, TheSheetCallbackSeesTheTemplateThenTheWindow)
{
    Sheet pages(log_);
    records_ = {page_record(dll_, PSHTEST_PAGE_GENERAL, pages.a)};
    // The flag makes the sheet look at hIcon; without it the field is ignored. The icon is a
    // shared system one, so the test has nothing to destroy.
    records_[0].dwFlags |= PSP_USEHICON;
    records_[0].hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    header_ = {};
    header_.dwSize = sizeof header_;
    header_.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    header_.pfnCallback = sheet_callback;
    header_.nPages = 1;
    header_.ppsp = records_.data();
    g_sheet_calls.clear();
    SheetThread sheet([this] { return PropertySheetW(&header_); });
    ASSERT_NE(sheet.sheet(), nullptr);
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(g_sheet_calls.size(), 2u);
    EXPECT_EQ(g_sheet_calls[0].message, static_cast<UINT>(PSCB_PRECREATE));
    // At PSCB_PRECREATE the sheet's window does not exist yet, so there is no handle to pass. The
    // second call, after creation, has it.
    EXPECT_EQ(g_sheet_calls[0].window, nullptr);
    EXPECT_TRUE(g_sheet_calls[0].style & WS_POPUP) << "the sheet's own dialog template";
    EXPECT_EQ(g_sheet_calls[1].message, static_cast<UINT>(PSCB_INITIALIZED));
    EXPECT_EQ(g_sheet_calls[1].window, sheet.sheet());

    HWND tabs = sheet.control(kTabControl);
    TCITEMW item{};
    item.mask = TCIF_IMAGE;
    SendMessageW(tabs, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iImage, 0) << "PSP_USEHICON puts the icon on the tab";
    // One page with an icon gives a list of one image, and the tab refers to it by index 0.
    auto icons = reinterpret_cast<HIMAGELIST>(SendMessageW(tabs, TCM_GETIMAGELIST, 0, 0));
    ASSERT_NE(icons, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(icons), 1);
    press(sheet, PSBTN_CANCEL);
    sheet.result();
    log_.take();
}

TEST_F(PropertySheetTest, HelpGoesToAPageThatHasHelp)
{
    Sheet pages(log_);
    records_ = {page_record(dll_, PSHTEST_PAGE_GENERAL, pages.a), page_record(dll_, PSHTEST_PAGE_EXTRA, pages.b)};
    // Two flags work together: PSH_HASHELP in the header creates the button, and PSP_HASHELP on
    // the page shown enables it. Only B has the page flag here, so the button changes state with
    // the page.
    records_[1].dwFlags |= PSP_HASHELP;
    header_ = {};
    header_.dwSize = sizeof header_;
    header_.dwFlags = PSH_PROPSHEETPAGE | PSH_HASHELP;
    header_.nPages = 2;
    header_.ppsp = records_.data();
    SheetThread sheet([this] { return PropertySheetW(&header_); });
    ASSERT_NE(sheet.sheet(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(sheet.control(IDHELP))) << "page A has no PSP_HASHELP";
    SendMessageW(sheet.sheet(), PSM_SETCURSEL, 1, 0);
    EXPECT_TRUE(IsWindowEnabled(sheet.control(IDHELP)));
    // Drops the events of opening and of the page change, leaving the log with just what the Help
    // press causes.
    log_.take();
    press(sheet, PSBTN_HELP);
    EXPECT_EQ(log_.take(), std::vector<std::string>{"B:HELP"});
    press(sheet, PSBTN_CANCEL);
    sheet.result();
}

TEST_F(PropertySheetTest, TitlesComeFromTheHeaderThePagesAndPsmSetTitle)
{
    Sheet pages(log_);
    records_ = {page_record(dll_, PSHTEST_PAGE_GENERAL, pages.a), page_record(dll_, PSHTEST_PAGE_EXTRA, pages.b)};
    records_[1].dwFlags |= PSP_USETITLE;
    // A title may be a string or a resource identifier; this one and the caption below are
    // identifiers.
    records_[1].pszTitle = MAKEINTRESOURCEW(PSHTEST_PAGE_TITLE);
    header_ = {};
    // The size tells PropertySheetW which layout the caller was built with. This is the shortest
    // one accepted, so callers without the later fields keep working.
    header_.dwSize = PROPSHEETHEADERW_V1_SIZE;
    header_.dwFlags = PSH_PROPSHEETPAGE | PSH_PROPTITLE;
    // The caption is a string resource here, so the header must name the module that contains it.
    // Tests without a caption from resources can leave hInstance out.
    header_.hInstance = dll_;
    header_.pszCaption = MAKEINTRESOURCEW(PSHTEST_TITLE);
    header_.nPages = 2;
    header_.ppsp = records_.data();
    SheetThread sheet([this] { return PropertySheetW(&header_); });
    ASSERT_NE(sheet.sheet(), nullptr);
    EXPECT_EQ(window_text(sheet.sheet()), u"Свойства: Тестовый принтер") << "PSH_PROPTITLE, caption by identifier";
    HWND tabs = sheet.control(kTabControl);
    // B has not been shown at this point, yet its tab already has a text: titles are known before
    // a page's window is made.
    const char16_t* tab_texts[] = {u"Общие", u"Страница из строк"};
    for (int i = 0; i < 2; ++i) {
        WCHAR text[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        // The limit counts the terminating zero and must match the size of `text`.
        item.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item)));
        EXPECT_EQ(std::u16string(text), tab_texts[i]) << "the template's caption, or PSP_USETITLE";
    }
    SendMessageW(sheet.sheet(), PSM_SETTITLEW, 0, reinterpret_cast<LPARAM>(u"Другое"));
    EXPECT_EQ(window_text(sheet.sheet()), u"Другое");
    // The wParam takes the header's title flag: with 0 the text above was used as it is, with
    // PSH_PROPTITLE it gets the same prefix as the caption had.
    SendMessageW(sheet.sheet(), PSM_SETTITLEW, PSH_PROPTITLE, reinterpret_cast<LPARAM>(u"Факс"));
    EXPECT_EQ(window_text(sheet.sheet()), u"Свойства: Факс");
    press(sheet, PSBTN_CANCEL);
    sheet.result();
    log_.take();
}

TEST_F(PropertySheetTest, TheOwnerIsDisabledWhileTheSheetIsModal)
{
    // A static initializer registers the class once per process, because registering the same name
    // again would fail.
    static const WNDCLASSEXW owner_class = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PshTestOwner";
        RegisterClassExW(&wc);
        return wc;
    }();
    (void)owner_class;
    Sheet pages(log_);
    records_ = {page_record(dll_, PSHTEST_PAGE_GENERAL, pages.a)};
    // Atomic because the sheet's thread writes the handle and the test's thread reads it.
    std::atomic<HWND> owner{nullptr};
    SheetThread sheet([&] {
        // The owner is created on the sheet's thread, so the modal loop serves its messages too,
        // and that same thread can destroy it: DestroyWindow works only on the thread that created
        // the window.
        owner = CreateWindowExW(0, u"PshTestOwner", u"Программа", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                nullptr, nullptr, nullptr);
        // A local header is enough, since this lambda does not go on until the modal sheet has
        // ended.
        PROPSHEETHEADERW header{};
        header.dwSize = sizeof header;
        header.dwFlags = PSH_PROPSHEETPAGE;
        header.hwndParent = owner;
        header.nPages = 1;
        header.ppsp = records_.data();
        INT_PTR result = PropertySheetW(&header);
        // Checked inside the lambda, because the owner is destroyed right after and the test's
        // thread could not look at it any more.
        EXPECT_TRUE(IsWindowEnabled(owner)) << "enabled again when the sheet returns";
        DestroyWindow(owner);
        return result;
    });
    ASSERT_NE(sheet.sheet(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(owner));
    EXPECT_EQ(GetWindow(sheet.sheet(), GW_OWNER), owner.load());
    press(sheet, PSBTN_OK);
    EXPECT_EQ(sheet.result(), 1);
    log_.take();
}

TEST_F(PropertySheetTest, BadHeadersAndPagesThatCannotBeMadeFail)
{
    struct Row {
        const char* behaviour;
        // Receives a valid header and record and breaks one thing in place, so a failure can be
        // traced to that one change.
        std::function<void(PROPSHEETHEADERW&, std::vector<PROPSHEETPAGEW>&)> spoil;
    };
    const Row rows[] = {
        {"a header smaller than the first layout", [](auto& h, auto&) { h.dwSize = PROPSHEETHEADERW_V1_SIZE - 8; }},
        {"a header larger than the full layout", [](auto& h, auto&) { h.dwSize = sizeof h + 8; }},
        {"no pages", [](auto& h, auto&) { h.nPages = 0; }},
        {"a page record smaller than the first layout", [](auto&, auto& p) { p[0].dwSize = 20; }},
        {"a start page whose template is missing",
         [](auto&, auto& p) { p[0].pszTemplate = MAKEINTRESOURCEW(999); }},
        {"no pages at all in phpage", [](auto& h, auto&) {
             // Without this flag the header is read as a list of page handles in phpage. That
             // field shares storage with ppsp, so the null also replaces the pointer to the
             // records.
             h.dwFlags &= ~static_cast<DWORD>(PSH_PROPSHEETPAGE);
             h.phpage = nullptr;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Sheet pages(log_);
        records_ = {page_record(dll_, PSHTEST_PAGE_GENERAL, pages.a)};
        header_ = {};
        header_.dwSize = sizeof header_;
        header_.dwFlags = PSH_PROPSHEETPAGE;
        header_.nPages = 1;
        header_.ppsp = records_.data();
        // Runs before the thread starts. It may change the elements but not resize the vector, as
        // header_.ppsp already points to its storage.
        row.spoil(header_, records_);
        SheetThread sheet([this] { return PropertySheetW(&header_); });
        // No window comes up, and the failure reaches the caller as -1, distinct from the 0 of
        // Cancel.
        EXPECT_EQ(sheet.sheet(), nullptr);
        EXPECT_EQ(sheet.result(), -1);
    }
    // Cleared first, so that an error left by the rows above cannot pass for the one expected
    // below. The null header is tried on the test's own thread, as the call fails before any modal
    // loop.
    SetLastError(0);
    EXPECT_EQ(PropertySheetW(nullptr), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    log_.take();
}

TEST_F(PropertySheetTest, APageThatCannotBeMadeLaterIsDropped)
{
    Sheet pages(log_);
    // B names a template the module does not have. The sheet still opens, because a page's dialog
    // is created when it is first shown and A comes first.
    records_ = {page_record(dll_, PSHTEST_PAGE_GENERAL, pages.a), page_record(dll_, 999, pages.b)};
    header_ = {};
    header_.dwSize = sizeof header_;
    header_.dwFlags = PSH_PROPSHEETPAGE;
    header_.nPages = 2;
    header_.ppsp = records_.data();
    SheetThread sheet([this] { return PropertySheetW(&header_); });
    ASSERT_NE(sheet.sheet(), nullptr);
    // Now B has to be made and fails. Its tab is removed, leaving 1 of 2, and A stays the page
    // shown, so the sheet can still end with OK.
    EXPECT_FALSE(SendMessageW(sheet.sheet(), PSM_SETCURSEL, 1, 0));
    EXPECT_EQ(SendMessageW(sheet.control(kTabControl), TCM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(sheet.page(), pages.a.window.load());
    press(sheet, PSBTN_OK);
    EXPECT_EQ(sheet.result(), 1);
    log_.take();
}

// The page callback logs to the log of the page's script.
UINT CALLBACK logging_callback(HWND, UINT message, LPPROPSHEETPAGEW record)
{
    // The record's lParam carries the pointer to the script, so one callback can serve many pages.
    // The script must therefore outlive the page's RELEASE.
    auto* script = reinterpret_cast<PageScript*>(record->lParam);
    // The order matters: the messages PSPCB_ADDREF, PSPCB_RELEASE and PSPCB_CREATE are 0, 1 and 2
    // and are used as indexes. Anything higher is logged as "?".
    const char* names[] = {"ADDREF", "RELEASE", "CREATE"};
    script->log->add(script->name + ":" + (message < 3 ? names[message] : "?"));
    // For PSPCB_CREATE a result other than 0 lets the dialog be made, while 0 would stop the page;
    // the other messages ignore it.
    return 1;
}

TEST_F(PropertySheetTest, APageIsACopyOfItsRecordWithTheBytesBehindIt)
{
    // A caller's own data placed right behind the standard record, as applications do to pass it
    // to WM_INITDIALOG.
    struct ExtendedRecord {
        PROPSHEETPAGEW page;
        DWORD extra[3];
    };
    PageScript a("A", log_);
    UINT references = 0;
    ExtendedRecord record{};
    record.page = page_record(dll_, PSHTEST_PAGE_GENERAL, a);
    // The size covers the extra fields as well, which is how the page knows how many bytes to
    // copy. With sizeof record.page they would be left behind.
    record.page.dwSize = sizeof record;
    record.page.dwFlags |= PSP_USECALLBACK | PSP_USEREFPARENT;
    record.page.pfnCallback = logging_callback;
    // The counter goes up to 1 when the page is created and back to 0 when it is destroyed, so it
    // must outlive the page.
    record.page.pcRefParent = &references;
    record.extra[0] = 0x11111111;
    record.extra[1] = 0x22222222;
    record.extra[2] = 0x33333333;
    HPROPSHEETPAGE page = CreatePropertySheetPageW(&record.page);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(references, 1u) << "PSP_USEREFPARENT counts the page";
    EXPECT_EQ(log_.take(), std::vector<std::string>{"A:ADDREF"});
    record.extra[1] = 0;  // the page keeps its own copy

    HPROPSHEETPAGE pages[] = {page};
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.nPages = 1;
    // The page is handed over by handle, so PSH_PROPSHEETPAGE is left out of dwFlags. From here
    // the sheet owns it, and the test must not destroy it.
    header.phpage = pages;
    SheetThread sheet([&] { return PropertySheetW(&header); });
    ASSERT_NE(sheet.sheet(), nullptr);
    // The pointer the page got at WM_INITDIALOG. It is read while the sheet is open, because the
    // copy goes away with the page. extra[1] must still hold the old value although the original
    // was set to 0 after creation.
    auto* init = reinterpret_cast<const ExtendedRecord*>(a.init.load());
    ASSERT_NE(init, nullptr);
    EXPECT_NE(init, &record) << "WM_INITDIALOG gets the copy";
    EXPECT_EQ(init->page.dwSize, sizeof record);
    EXPECT_EQ(init->extra[0], 0x11111111u);
    EXPECT_EQ(init->extra[1], 0x22222222u);
    EXPECT_EQ(init->extra[2], 0x33333333u);
    press(sheet, PSBTN_OK);
    // Waiting for the result comes before the checks on the log and the counter, as RELEASE
    // happens on the sheet's thread while the sheet goes away.
    EXPECT_EQ(sheet.result(), 1);
    std::vector<std::string> want = {"A:CREATE", "A:INIT", "A:SETACTIVE", "A:KILLACTIVE", "A:APPLY(OK)",
                                     "A:RELEASE"};
    EXPECT_EQ(log_.take(), want) << "CREATE before the dialog, RELEASE when the sheet is gone";
    EXPECT_EQ(references, 0u);
    SetLastError(0);
    EXPECT_FALSE(DestroyPropertySheetPage(page)) << "the sheet destroyed its pages";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(PropertySheetTest, CreatePropertySheetPageChecksTheRecord)
{
    PageScript a("A", log_);
    struct Row {
        const char* behaviour;
        DWORD size;
        bool made;
    };
    // The sizes stand on both sides of the lower limit: PROPSHEETPAGEW_V1_SIZE is accepted, 8
    // bytes less is refused.
    const Row rows[] = {
        {"the first layout", PROPSHEETPAGEW_V1_SIZE, true},
        {"the full layout", sizeof(PROPSHEETPAGEW), true},
        {"smaller than the first layout", PROPSHEETPAGEW_V1_SIZE - 8, false},
        {"no size", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        PROPSHEETPAGEW record = page_record(dll_, PSHTEST_PAGE_GENERAL, a);
        record.dwSize = row.size;
        SetLastError(0);
        HPROPSHEETPAGE page = CreatePropertySheetPageW(&record);
        EXPECT_EQ(page != nullptr, row.made);
        // No sheet takes this page over, so the test destroys it itself. A refused record leaves
        // nothing to destroy, just the error code.
        if (page)
            EXPECT_TRUE(DestroyPropertySheetPage(page));
        else
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(CreatePropertySheetPageW(nullptr), nullptr);
    EXPECT_FALSE(DestroyPropertySheetPage(nullptr));
    // A readable address that was not returned by CreatePropertySheetPageW. It must be refused as
    // a handle, not taken for a page.
    EXPECT_FALSE(DestroyPropertySheetPage(reinterpret_cast<HPROPSHEETPAGE>(&a)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(PropertySheetTest, AModelessSheetEndsAndItsOwnerDestroysIt)
{
    // This test needs no second thread: a modeless PropertySheetW returns at once, and
    // SendMessageW to a window of the same thread calls its procedure directly.
    PageScript a("A", log_);
    PROPSHEETPAGEW record = page_record(dll_, PSHTEST_PAGE_GENERAL, a);
    record.dwFlags |= PSP_USECALLBACK;
    record.pfnCallback = logging_callback;
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS;
    header.nPages = 1;
    header.ppsp = &record;
    // With PSH_MODELESS the return value is the sheet's window, not a result code; the result is
    // asked for later with PSM_GETRESULT.
    auto sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
    ASSERT_TRUE(IsWindow(sheet));
    EXPECT_NE(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), 0);
    EXPECT_EQ(SendMessageW(sheet, PSM_GETRESULT, 0, 0), -1) << "not ended";
    // OK sends the usual notifications but leaves the window alive. The owner's sign to destroy it
    // is that PSM_GETCURRENTPAGEHWND turns 0, and the result can still be read until then.
    SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    EXPECT_EQ(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), 0) << "ended: the owner destroys it now";
    EXPECT_EQ(SendMessageW(sheet, PSM_GETRESULT, 0, 0), 1);
    EXPECT_TRUE(DestroyWindow(sheet));
    std::vector<std::string> want = {"A:ADDREF",     "A:CREATE",    "A:INIT",   "A:SETACTIVE",
                                     "A:KILLACTIVE", "A:APPLY(OK)", "A:RELEASE"};
    EXPECT_EQ(log_.take(), want);
}

TEST_F(PropertySheetTest, PagesAreAddedRemovedAndFound)
{
    Sheet pages(log_);
    auto sheet = show(pages);
    ASSERT_NE(sheet->sheet(), nullptr);
    HWND window = sheet->sheet();
    // C is not among the sheet's two pages, so a page is made from its record by hand. Once
    // PSM_ADDPAGE succeeds the sheet owns it.
    PROPSHEETPAGEW third = page_record(dll_, PSHTEST_PAGE_THIRD, pages.c);
    HPROPSHEETPAGE added = CreatePropertySheetPageW(&third);
    ASSERT_TRUE(SendMessageW(window, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(added)));
    // The new page goes behind A and B, so it has index 2. The checks below convert between index,
    // handle, identifier and window in both directions.
    EXPECT_EQ(SendMessageW(window, PSM_PAGETOINDEX, 0, reinterpret_cast<LPARAM>(added)), 2);
    EXPECT_EQ(SendMessageW(window, PSM_INDEXTOPAGE, 2, 0), reinterpret_cast<LRESULT>(added));
    EXPECT_EQ(SendMessageW(window, PSM_IDTOINDEX, 0, PSHTEST_PAGE_EXTRA), 1);
    EXPECT_EQ(SendMessageW(window, PSM_INDEXTOID, 2, 0), PSHTEST_PAGE_THIRD);
    // Showing C creates its window, so this has to come before the two lookups by window handle.
    EXPECT_TRUE(SendMessageW(window, PSM_SETCURSELID, 0, PSHTEST_PAGE_THIRD));
    EXPECT_EQ(SendMessageW(window, PSM_INDEXTOHWND, 2, 0), reinterpret_cast<LRESULT>(pages.c.window.load()));
    EXPECT_EQ(SendMessageW(window, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(pages.c.window.load()), 0), 2);
    EXPECT_EQ(SendMessageW(window, PSM_GETTABCONTROL, 0, 0), reinterpret_cast<LRESULT>(sheet->control(kTabControl)));
    // Removing the page shown shows another.
    SendMessageW(window, PSM_REMOVEPAGE, 2, 0);
    EXPECT_EQ(SendMessageW(sheet->control(kTabControl), TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_FALSE(IsWindow(pages.c.window)) << "its window is destroyed";
    // The handle is only compared here: the page has left the sheet, so it has no index any more.
    EXPECT_EQ(SendMessageW(window, PSM_PAGETOINDEX, 0, reinterpret_cast<LPARAM>(added)), -1);
    EXPECT_NE(sheet->page(), nullptr);
    press(*sheet, PSBTN_CANCEL);
    sheet->result();
    log_.take();
}

}  // namespace
}  // namespace vnx2::test::sheets
