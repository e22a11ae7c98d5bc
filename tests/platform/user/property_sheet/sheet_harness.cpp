/*
 * Shows a property sheet on a thread of its own while scripted pages log and answer what the sheet
 * tells them. page_record puts a PageScript pointer into the record's lParam, scripted_page moves
 * it to DWLP_USER at WM_INITDIALOG, and later messages find their answers through it. The script
 * and its log are held by pointer, so both must outlive the pages. A test builds a SheetThread,
 * works the sheet through its window, then calls result(), which joins the thread before reading
 * the call's value.
 */
#include "sheet_harness.h"

#include <chrono>

namespace vnx2::test::sheets {
namespace {

std::string notification_name(UINT code, LPARAM lParam)
{
    switch (code) {
    case PSN_SETACTIVE: return "SETACTIVE";
    case PSN_KILLACTIVE: return "KILLACTIVE";
    // lParam is nonzero when the sheet is closing through OK and zero when Apply leaves it open.
    case PSN_APPLY: return lParam ? "APPLY(OK)" : "APPLY";
    case PSN_RESET: return "RESET";
    case PSN_QUERYCANCEL: return "QUERYCANCEL";
    case PSN_HELP: return "HELP";
    default: return "NOTIFY " + std::to_string(static_cast<int>(code));
    }
}

PageScript* script_of(HWND page) { return reinterpret_cast<PageScript*>(GetWindowLongPtrW(page, DWLP_USER)); }

}  // namespace

void EventLog::add(std::string event)
{
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<std::string> EventLog::take()
{
    std::lock_guard lock(mutex_);
    // The swap happens under the lock, so an event added meanwhile lands in this batch or the
    // next, never in both.
    return std::exchange(events_, {});
}

INT_PTR CALLBACK scripted_page(HWND page, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        auto* script = reinterpret_cast<PageScript*>(record->lParam);
        SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(script));
        script->window = page;
        script->init = lParam;
        script->log->add(script->name + ":INIT");
        return TRUE;
    }
    PageScript* script = script_of(page);
    if (script && message == PSM_QUERYSIBLINGS) {
        script->log->add(script->name + ":QUERYSIBLINGS");
        SetWindowLongPtrW(page, DWLP_MSGRESULT, script->siblings);
        return TRUE;
    }
    // A dialog gets messages such as WM_SETFONT before WM_INITDIALOG, when DWLP_USER is still zero
    // and there is no script.
    if (!script || message != WM_NOTIFY)
        return FALSE;
    auto* note = reinterpret_cast<const PSHNOTIFY*>(lParam);
    script->log->add(script->name + ":" + notification_name(note->hdr.code, note->lParam));
    LONG_PTR answer = 0;
    switch (note->hdr.code) {
    case PSN_SETACTIVE: answer = script->set_active; break;
    case PSN_KILLACTIVE: answer = script->kill_active; break;
    case PSN_APPLY: answer = script->apply; break;
    case PSN_QUERYCANCEL: answer = script->query_cancel; break;
    default: break;
    }
    if (script->on_notify)
        script->on_notify(page, note->hdr.code, reinterpret_cast<const PROPSHEETPAGEW*>(script->init.load()));
    // Written after on_notify, because messages the callback causes may set DWLP_MSGRESULT too.
    // The answer itself was read before the callback, so a change made there counts from the next
    // notification.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
    return TRUE;
}

PROPSHEETPAGEW page_record(HINSTANCE dll, int id, PageScript& script)
{
    PROPSHEETPAGEW record{};
    record.dwSize = sizeof record;
    record.hInstance = dll;
    record.pszTemplate = MAKEINTRESOURCEW(id);
    record.pfnDlgProc = scripted_page;
    record.lParam = reinterpret_cast<LPARAM>(&script);
    return record;
}

SheetThread::SheetThread(std::function<INT_PTR()> call)
    : thread_([this, call = std::move(call)] {
          // Stored before done_, so whoever sees done_ true also sees the result.
          result_ = call();
          done_ = true;
      })
{
    // A person waits for the sheet to appear; the deadline only stops a
    // broken test from hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done_ && std::chrono::steady_clock::now() < deadline) {
        HWND found = FindWindowW(u"#32770", nullptr);
        // A dialog without a current page answers 0 and the polling goes on.
        if (found && SendMessageW(found, PSM_GETCURRENTPAGEHWND, 0, 0)) {
            sheet_ = found;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

SheetThread::~SheetThread()
{
    // result() may have joined already; destroying a thread that is still joinable would terminate
    // the process.
    if (thread_.joinable()) {
        // A sheet a failed test left open is cancelled.
        if (!done_ && sheet_)
            SendMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        thread_.join();
    }
}

HWND SheetThread::page() const
{
    return sheet_ ? reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
}

INT_PTR SheetThread::result()
{
    if (thread_.joinable())
        thread_.join();
    return result_;
}

void SheetTest::SetUp()
{
    machine_.copy_in(PSHTEST_DLL, u"C:\\APP\\PSHTEST.DLL");
    dll_ = LoadLibraryW(u"C:\\APP\\PSHTEST.DLL");
    ASSERT_NE(dll_, nullptr) << GetLastError();
}

void SheetTest::TearDown()
{
    if (dll_)
        FreeLibrary(dll_);
}

std::u16string window_text(HWND window)
{
    WCHAR text[256] = {};
    // Longer texts are cut to 255 characters and the terminator.
    GetWindowTextW(window, text, 256);
    return text;
}

}  // namespace vnx2::test::sheets
