// CommonPropertySheetUIW: the reasons its callbacks get and their order,
// the PSPINFO behind a page's record, results travelling up the chain of
// callbacks, the header's title and buttons, the ComPropSheet functions,
// and failures that still destroy every callback.
#include "sheet_harness.h"

#include <cstring>
#include <memory>

namespace vnx2::test::sheets {
namespace {

// A callback of the tree: what it adds on INIT and how it answers.
struct Callback {
    // The log is kept by pointer and must outlive the callback. The object's own address travels
    // as lParamInit, so it must not move while a sheet is using it.
    Callback(std::string callback_name, EventLog& events) : name(std::move(callback_name)), log(&events) {}

    std::string name;
    EventLog* log;
    PageScript* page = nullptr;      // added with CPSFUNC_ADD_PROPSHEETPAGEW
    int page_template = PSHTEST_PAGE_GENERAL;
    // Module that holds the page template, and also the string when title is an identifier.
    HINSTANCE dll = nullptr;
    std::vector<Callback*> children;  // added with CPSFUNC_ADD_PFNPROPSHEETUIW
    // 1 lets the sheet go on; the failure rows use 0 and -1.
    LONG init_answer = 1;
    LONG header_answer = 1;
    // 1 passes the result on to the parent, 0 stops it here.
    LONG set_result_answer = 1;
    WORD header_flags = PSUIHDRF_PROPTITLE;
    // Either text or an identifier made with MAKEINTRESOURCEW. Text must stay valid until the
    // header has been read.
    LPWSTR title = nullptr;
    // Runs at the end of INIT, when the page and the children are already in the tree.
    std::function<void(PPROPSHEETUI_INFO)> on_init;

    // What the callback saw.
    PROPSHEETUI_INFO seen{};
    HANDLE page_handle = nullptr;
    // With several children this holds the handle of the last one.
    HANDLE child_handle = nullptr;
    LRESULT result_seen = 0;
    HANDLE result_handle = nullptr;
};

// One function serves the whole tree: lParamInit says which Callback is meant, so parent and
// children differ only in their data. The events it logs are what the tests compare.
LONG CALLBACK tree_callback(PPROPSHEETUI_INFO info, LPARAM lParam)
{
    auto* self = reinterpret_cast<Callback*>(info->lParamInit);
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        self->log->add(self->name + ":INIT");
        // A copy, so the tests can use the handle and the function pointer after INIT has
        // returned.
        self->seen = *info;
        if (self->page) {
            // The record is a local, so whatever the sheet needs from it has to be taken during
            // the call.
            PROPSHEETPAGEW record = page_record(self->dll, self->page_template, *self->page);
            self->page_handle = reinterpret_cast<HANDLE>(info->pfnComPropSheet(
                info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&record), 0));
        }
        // The child's INIT runs inside this call, which is why "driver:INIT" follows "root:INIT"
        // directly and the child's seen is filled in by the time on_init runs.
        for (Callback* child : self->children)
            self->child_handle = reinterpret_cast<HANDLE>(
                info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                      reinterpret_cast<LPARAM>(tree_callback), reinterpret_cast<LPARAM>(child)));
        if (self->on_init)
            self->on_init(info);
        // Answered after everything was added, so a failing INIT leaves a page and children that
        // have to be cleaned up.
        return self->init_answer;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        self->log->add(self->name + ":GET_INFO_HEADER");
        auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
        EXPECT_EQ(header->cbSize, sizeof(PROPSHEETUI_INFO_HEADER));
        EXPECT_EQ(header->Flags, PSUIHDRF_PROPTITLE) << "set before the callback is asked";
        header->Flags = self->header_flags;
        header->pTitle = self->title;
        header->hInst = self->dll;
        return self->header_answer;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
        auto* result = reinterpret_cast<PSETRESULT_INFO>(lParam);
        self->log->add(self->name + ":SET_RESULT");
        self->result_seen = result->Result;
        self->result_handle = result->hSetResult;
        // Result is what the next callback up receives; from the top callback it becomes *pResult.
        // If this were not set, *pResult could not show CPSUI_OK.
        info->Result = static_cast<ULONG_PTR>(result->Result);
        return self->set_result_answer;
    }
    case PROPSHEETUI_REASON_DESTROY:
        // The logged lParam is 1 when the sheet ended with OK and 0 after Cancel, a failure or an
        // early deletion.
        self->log->add(self->name + ":DESTROY(" + std::to_string(lParam) + ")");
        return 1;
    default:
        return -1;
    }
}

class CommonSheetTest : public SheetTest {
protected:
    // CommonPropertySheetUIW blocks until the sheet closes, so it gets a thread of its own while
    // the test drives the window. The root is held by reference and must outlive that thread.
    std::unique_ptr<SheetThread> show(Callback& root)
    {
        return std::make_unique<SheetThread>([this, &root] {
            // Starts as a value that is no result, so a 0 seen by a test was really written by the
            // call.
            DWORD result = 0xDEAD;
            LONG answer = CommonPropertySheetUIW(nullptr, tree_callback, reinterpret_cast<LPARAM>(&root), &result);
            // Written on the sheet's thread; the tests read it after sheet->result() has returned.
            result_ = result;
            return static_cast<INT_PTR>(answer);
        });
    }

    // A root callback with a driver child that adds page A and reports OK
    // from the page's PSN_APPLY with CPSFUNC_SET_RESULT.
    struct Tree {
        // root.children and the lambda below hold addresses inside this object, so a Tree must
        // stay where it was built.
        Tree(EventLog& log, HINSTANCE dll) : root("root", log), driver("driver", log), page("A", log)
        {
            root.dll = driver.dll = dll;
            root.children = {&driver};
            driver.page = &page;
            page.on_notify = [this](HWND, UINT code, const PROPSHEETPAGEW* record) {
                // Other notifications are ignored, so a sheet that is cancelled never reports a
                // result.
                if (code != PSN_APPLY)
                    return;
                const PSPINFO* info = PPSPINFO_FROM_WM_INITDIALOG_LPARAM(record);
                // Starting from the page's handle, the result goes to the driver and then to the
                // root; the return value counts both. If the driver answers 0, the root is not
                // asked.
                called = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_RESULT,
                                               reinterpret_cast<LPARAM>(info->hCPSUIPage), CPSUI_OK);
            };
        }
        Callback root, driver;
        PageScript page;
        // Set on the sheet's thread and read by the test, hence atomic.
        std::atomic<LONG_PTR> called{0};
    };

    DWORD result_ = 0;
};

TEST_F(CommonSheetTest, CallbacksGetTheirReasonsInOrderAndTheResultTravelsUp)
{
    Tree tree(log_, dll_);
    auto sheet = show(tree.root);
    ASSERT_NE(sheet->sheet(), nullptr);

    // The page's record, with the PSPINFO behind it at its dwSize.
    auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(tree.page.init.load());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dwSize, sizeof(PROPSHEETPAGEW)) << "the caller's size";
    EXPECT_EQ(record->lParam, reinterpret_cast<LPARAM>(&tree.page));
    const PSPINFO* info = PPSPINFO_FROM_WM_INITDIALOG_LPARAM(record);
    EXPECT_EQ(info->cbSize, sizeof(PSPINFO));
    EXPECT_EQ(info->hComPropSheet, tree.driver.seen.hComPropSheet) << "the group that added the page";
    EXPECT_EQ(info->hCPSUIPage, tree.driver.page_handle) << "the handle CPSFUNC_ADD_PROPSHEETPAGEW returned";
    EXPECT_EQ(info->pfnComPropSheet, tree.driver.seen.pfnComPropSheet);

    // Sent, not posted, so PSN_APPLY and the SET_RESULT calls it causes are done in the sheet's
    // own thread before the sheet goes away.
    SendMessageW(sheet->sheet(), PSM_PRESSBUTTON, PSBTN_OK, 0);
    EXPECT_EQ(sheet->result(), CPSUI_OK);
    EXPECT_EQ(result_, static_cast<DWORD>(CPSUI_OK)) << "*pResult is the top callback's Result";
    EXPECT_EQ(tree.called, 2) << "SET_RESULT counts the callbacks it reached";
    EXPECT_EQ(tree.driver.result_handle, tree.driver.page_handle);
    EXPECT_EQ(tree.root.result_seen, CPSUI_OK);
    // SET_RESULT falls inside the page's apply step and climbs from child to parent. Destruction
    // also takes the child first.
    std::vector<std::string> want = {"root:INIT",   "driver:INIT",      "root:GET_INFO_HEADER", "A:INIT",
                                     "A:SETACTIVE", "A:KILLACTIVE",     "A:APPLY(OK)",          "driver:SET_RESULT",
                                     "root:SET_RESULT", "driver:DESTROY(1)", "root:DESTROY(1)"};
    EXPECT_EQ(log_.take(), want);

    // What every callback is given.
    for (Callback* callback : {&tree.root, &tree.driver}) {
        SCOPED_TRACE(callback->name);
        EXPECT_EQ(callback->seen.cbSize, sizeof(PROPSHEETUI_INFO));
        EXPECT_EQ(callback->seen.Version, PROPSHEETUI_INFO_VERSION);
        EXPECT_EQ(callback->seen.Flags, PSUIINFO_UNICODE);
        EXPECT_EQ(callback->seen.lParamInit, reinterpret_cast<LPARAM>(callback));
        EXPECT_NE(callback->seen.hComPropSheet, nullptr);
        EXPECT_EQ(callback->seen.UserData, 0u);
    }
    EXPECT_NE(tree.root.seen.hComPropSheet, tree.driver.seen.hComPropSheet) << "a child has a handle of its own";
    EXPECT_EQ(tree.root.child_handle, tree.driver.seen.hComPropSheet);
}

TEST_F(CommonSheetTest, HowTheSheetEndsDecidesTheResult)
{
    struct Row {
        const char* behaviour;
        int button;
        bool reboot;
        LONG driver_answer;  // to SET_RESULT
        // Returned by CommonPropertySheetUIW. It can differ from top_result: after Cancel the call
        // returns CPSUI_CANCEL while *pResult is 0, and a reboot request changes the return value
        // but leaves CPSUI_OK in *pResult.
        LONG result;
        DWORD top_result;
        std::vector<std::string> ending;
    };
    const Row rows[] = {
        {"OK", PSBTN_OK, false, 1, CPSUI_OK, CPSUI_OK,
         {"driver:SET_RESULT", "root:SET_RESULT", "driver:DESTROY(1)", "root:DESTROY(1)"}},
        {"Cancel", PSBTN_CANCEL, false, 1, CPSUI_CANCEL, 0, {"driver:DESTROY(0)", "root:DESTROY(0)"}},
        {"a callback answering 0 stops the result", PSBTN_OK, false, 0, CPSUI_OK, 0,
         {"driver:SET_RESULT", "driver:DESTROY(1)", "root:DESTROY(1)"}},
        {"PSM_REBOOTSYSTEM", PSBTN_OK, true, 1, CPSUI_REBOOTSYSTEM, CPSUI_OK,
         {"driver:SET_RESULT", "root:SET_RESULT", "driver:DESTROY(1)", "root:DESTROY(1)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Tree tree(log_, dll_);
        // Set before show, as the callbacks start running once the thread does.
        tree.driver.set_result_answer = row.driver_answer;
        auto sheet = show(tree.root);
        ASSERT_NE(sheet->sheet(), nullptr);
        if (row.reboot)
            SendMessageW(sheet->sheet(), PSM_REBOOTSYSTEM, 0, 0);
        // Drops the events of the opening, so that the list below starts with the button press.
        log_.take();
        SendMessageW(sheet->sheet(), PSM_PRESSBUTTON, row.button, 0);
        EXPECT_EQ(sheet->result(), row.result);
        EXPECT_EQ(result_, row.top_result);
        std::vector<std::string> events = log_.take();
        std::vector<std::string> callbacks;
        // rfind from position 0 matches only at the start: "A:APPLY(OK)" is dropped as a page
        // event, "driver:SET_RESULT" is kept.
        for (const std::string& event : events)
            if (event.rfind("A:", 0) != 0)
                callbacks.push_back(event);
        EXPECT_EQ(callbacks, row.ending);
    }
}

TEST_F(CommonSheetTest, FailuresStillDestroyEveryCallback)
{
    struct Row {
        const char* behaviour;
        // Breaks one thing in an otherwise working tree, so the row's result has a single cause.
        std::function<void(Tree&)> spoil;
        LONG result;
        // The whole log, not just its end: a page event in it would mean that a page was shown
        // after all.
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"INIT of the top callback fails", [](Tree& t) { t.root.init_answer = 0; }, ERR_CPSUI_GETLASTERROR,
         {"root:INIT", "driver:INIT", "driver:DESTROY(0)", "root:DESTROY(0)"}},
        {"no callback adds a page", [](Tree& t) { t.driver.page = nullptr; }, ERR_CPSUI_NO_PROPSHEETPAGE,
         {"root:INIT", "driver:INIT", "driver:DESTROY(0)", "root:DESTROY(0)"}},
        {"a child whose INIT fails is gone with its pages", [](Tree& t) { t.driver.init_answer = -1; },
         ERR_CPSUI_NO_PROPSHEETPAGE, {"root:INIT", "driver:INIT", "driver:DESTROY(0)", "root:DESTROY(0)"}},
        {"GET_INFO_HEADER fails", [](Tree& t) { t.root.header_answer = 0; }, ERR_CPSUI_GETLASTERROR,
         {"root:INIT", "driver:INIT", "root:GET_INFO_HEADER", "driver:DESTROY(0)", "root:DESTROY(0)"}},
        {"the page's dialog cannot be made", [](Tree& t) { t.driver.page_template = 999; }, ERR_CPSUI_GETLASTERROR,
         {"root:INIT", "driver:INIT", "root:GET_INFO_HEADER", "driver:DESTROY(0)", "root:DESTROY(0)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Tree tree(log_, dll_);
        row.spoil(tree);
        auto sheet = show(tree.root);
        // No window may have appeared; the call returns by itself without a button press.
        EXPECT_EQ(sheet->sheet(), nullptr);
        EXPECT_EQ(sheet->result(), row.result);
        // The call clears *pResult even when it fails, replacing the 0xDEAD set in show.
        EXPECT_EQ(result_, 0u);
        EXPECT_EQ(log_.take(), row.events);
    }
    SetLastError(0);
    // Called directly, without a thread, because a null callback must be refused before anything
    // can block. The result pointer is null too and must not be written through.
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, nullptr, 0, nullptr), ERR_CPSUI_GETLASTERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CommonSheetTest, TheHeaderChoosesTitleAndButtons)
{
    struct Row {
        const char* behaviour;
        WORD flags;
        // Not const, since pTitle takes a writable pointer; that is why the rows use name.data().
        LPWSTR title;
        std::u16string caption;
        bool apply;
    };
    // Shared by the rows by pointer, so it has to live until the last sheet has closed.
    std::u16string name = u"Принтер";
    const Row rows[] = {
        {"PSUIHDRF_PROPTITLE", PSUIHDRF_PROPTITLE, name.data(), u"Свойства: Принтер", true},
        {"no flags: the title alone", 0, name.data(), u"Принтер", true},
        {"PSUIHDRF_DEFTITLE adds the default", PSUIHDRF_PROPTITLE | PSUIHDRF_DEFTITLE, name.data(),
         u"Свойства: Принтер по умолчанию", true},
        {"PSUIHDRF_EXACT_PTITLE wins", PSUIHDRF_PROPTITLE | PSUIHDRF_DEFTITLE | PSUIHDRF_EXACT_PTITLE, name.data(),
         u"Принтер", true},
        {"a title by string identifier", PSUIHDRF_EXACT_PTITLE, MAKEINTRESOURCEW(PSHTEST_TITLE),
         u"Тестовый принтер", true},
        {"PSUIHDRF_NOAPPLYNOW: no Apply", PSUIHDRF_NOAPPLYNOW, name.data(), u"Принтер", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Tree tree(log_, dll_);
        tree.root.header_flags = row.flags;
        tree.root.title = row.title;
        auto sheet = show(tree.root);
        ASSERT_NE(sheet->sheet(), nullptr);
        EXPECT_EQ(window_text(sheet->sheet()), row.caption);
        // The Apply button must be absent altogether, not just disabled, when the header asks for
        // none.
        EXPECT_EQ(sheet->control(kApplyButton) != nullptr, row.apply);
        // Closes the sheet before Tree goes out of scope, as its thread still uses the callbacks;
        // result() then waits for the answer.
        SendMessageW(sheet->sheet(), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        EXPECT_EQ(sheet->result(), CPSUI_CANCEL);
        log_.take();
    }
}

TEST_F(CommonSheetTest, ComPropSheetFunctionsWorkOnTheTree)
{
    Tree tree(log_, dll_);
    PageScript second("B", log_);
    Callback extra("extra", log_);
    extra.dll = dll_;
    extra.page = &second;
    extra.page_template = PSHTEST_PAGE_EXTRA;
    // The order here fixes the order of the pages: the driver's page first, then the one of extra.
    tree.root.children = {&tree.driver, &extra};
    // Filled on the sheet's thread during INIT and checked later by the test. The starting values
    // differ from the expected ones, so a call that was skipped shows up as a failure.
    struct Seen {
        LONG_PTR root_pages = -1, driver_pages = -1, listed = -1, after_delete = -1, deleted = 0;
        HANDLE handles[4] = {};
        std::u16string text;
        LONG_PTR missing_text = -1, bad_handle_count = -1, bad_handle_result = 0, root_delete = -1;
        LONG_PTR titled = 0, started = 0;
    } seen;
    // These functions are called during INIT, while the tree can still be changed and before a
    // window exists.
    tree.root.on_init = [&](PPROPSHEETUI_INFO info) {
        auto call = [&](HANDLE handle, UINT function, LPARAM a, LPARAM b) {
            return info->pfnComPropSheet(handle, function, a, b);
        };
        seen.root_pages = call(info->hComPropSheet, CPSFUNC_GET_PAGECOUNT, 0, 0);
        seen.driver_pages = call(tree.driver.seen.hComPropSheet, CPSFUNC_GET_PAGECOUNT, 0, 0);
        // The last argument is the room in handles, so at most four are written.
        seen.listed = call(info->hComPropSheet, CPSFUNC_GET_HPSUIPAGES, reinterpret_cast<LPARAM>(seen.handles), 4);
        WCHAR text[32] = {};
        // The last argument packs two numbers: the buffer size of 32 in the low word and the
        // string's identifier in the high word.
        LONG_PTR length = call(info->hComPropSheet, CPSFUNC_LOAD_CPSUI_STRINGW, reinterpret_cast<LPARAM>(text),
                               MAKELONG(32, IDS_CPSUI_PROPERTIES));
        // A negative answer counts as 0; converted to size_t it would ask for an enormous string.
        seen.text.assign(text, static_cast<size_t>(length > 0 ? length : 0));
        seen.missing_text = call(info->hComPropSheet, CPSFUNC_LOAD_CPSUI_STRINGW, reinterpret_cast<LPARAM>(text),
                                 MAKELONG(32, 1));
        // The address of a local serves as a handle the tree never gave out. Counting pages
        // answers 0 for it, setting a result answers -1.
        seen.bad_handle_count = call(reinterpret_cast<HANDLE>(&seen), CPSFUNC_GET_PAGECOUNT, 0, 0);
        seen.bad_handle_result = call(reinterpret_cast<HANDLE>(&seen), CPSFUNC_SET_RESULT, 0, 1);
        seen.root_delete = call(info->hComPropSheet, CPSFUNC_DELETE_HCOMPROPSHEET,
                                reinterpret_cast<LPARAM>(info->hComPropSheet), 0);
        // Static, so the text still exists after the lambda returns, when the tabs are made.
        static WCHAR renamed[] = u"Переименована";
        seen.titled = call(info->hComPropSheet, CPSFUNC_SET_PSUIPAGE_TITLEW,
                           reinterpret_cast<LPARAM>(tree.driver.page_handle), reinterpret_cast<LPARAM>(renamed));
        // The extra child goes, and with it page B; the driver's page is shown first.
        seen.deleted = call(info->hComPropSheet, CPSFUNC_DELETE_HCOMPROPSHEET,
                            reinterpret_cast<LPARAM>(extra.seen.hComPropSheet), 0);
        seen.after_delete = call(info->hComPropSheet, CPSFUNC_GET_PAGECOUNT, 0, 0);
        // Set after the deletion, with the handle of the page that is left.
        seen.started = call(info->hComPropSheet, CPSFUNC_SET_HSTARTPAGE,
                            reinterpret_cast<LPARAM>(tree.driver.page_handle), 0);
    };
    auto sheet = show(tree.root);
    ASSERT_NE(sheet->sheet(), nullptr);
    EXPECT_EQ(seen.root_pages, 2) << "pages of the children count";
    EXPECT_EQ(seen.driver_pages, 1);
    ASSERT_EQ(seen.listed, 2);
    EXPECT_EQ(seen.handles[0], tree.driver.page_handle);
    // The page behind this handle has been deleted by now; only its value is compared.
    EXPECT_EQ(seen.handles[1], extra.page_handle);
    EXPECT_EQ(seen.text, u"Свойства");
    EXPECT_EQ(seen.missing_text, 0);
    EXPECT_EQ(seen.bad_handle_count, 0);
    EXPECT_EQ(seen.bad_handle_result, -1);
    EXPECT_EQ(seen.root_delete, 0) << "the top callback cannot delete itself";
    EXPECT_GT(seen.titled, 0);
    EXPECT_GT(seen.deleted, 0);
    EXPECT_EQ(seen.after_delete, 1);
    EXPECT_GT(seen.started, 0);

    HWND tabs = sheet->control(kTabControl);
    // One tab is left of the two pages that were added, so the deletion reached the window.
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 1);
    WCHAR text[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    // The capacity of text in characters, which keeps the tab control from writing past it.
    item.cchTextMax = 64;
    SendMessageW(tabs, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(text), u"Переименована");
    SendMessageW(sheet->sheet(), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    EXPECT_EQ(sheet->result(), CPSUI_CANCEL);
    std::vector<std::string> events = log_.take();
    std::vector<std::string> want_start = {"root:INIT", "driver:INIT", "extra:INIT", "extra:DESTROY(0)"};
    // Must hold before begin() + 4 is formed, or the range would run past the end of a short log.
    ASSERT_GE(events.size(), want_start.size());
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4), want_start)
        << "a deleted child is destroyed at once";
    // The root goes last. The driver's DESTROY, somewhere before it, is not checked here.
    EXPECT_EQ(events.back(), "root:DESTROY(0)");
}

}  // namespace
}  // namespace vnx2::test::sheets
