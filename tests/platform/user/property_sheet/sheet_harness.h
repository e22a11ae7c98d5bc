// What the property sheet tests share: the test DLL's pages on a machine,
// pages that record what they are told and answer as a test scripts them,
// and a thread that shows a sheet while the test works it as a person would.
#pragma once

#include "pshtest_ids.h"
#include "test_machine.h"

#include <windows.h>
#include <commctrl.h>
#include <compstui.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vnx2::test::sheets {

// Events in the order they happened ("A:SETACTIVE", "root:INIT", ...).
class EventLog {
public:
    void add(std::string event);
    // The events so far, which are then forgotten.
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// A page that logs "name:NOTIFICATION" and answers through DWLP_MSGRESULT
// what the test set; the test may change the answers while the sheet runs.
struct PageScript {
    PageScript(std::string page_name, EventLog& events) : name(std::move(page_name)), log(&events) {}

    std::string name;
    EventLog* log;
    std::atomic<LONG_PTR> set_active{0};
    std::atomic<LONG_PTR> kill_active{0};
    std::atomic<LONG_PTR> apply{PSNRET_NOERROR};
    std::atomic<LONG_PTR> query_cancel{0};
    std::atomic<LONG_PTR> siblings{0};  // the answer to PSM_QUERYSIBLINGS
    std::atomic<HWND> window{nullptr};
    // WM_INITDIALOG's lParam, as the page got it.
    std::atomic<LPARAM> init{0};
    // Runs on the sheet's thread when a notification arrives (after logging).
    std::function<void(HWND page, UINT code, const PROPSHEETPAGEW* record)> on_notify;
};

// The page procedure of every scripted page: the record's lParam is its
// PageScript.
INT_PTR CALLBACK scripted_page(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// A page record for template `id` of `dll` run by `script`.
PROPSHEETPAGEW page_record(HINSTANCE dll, int id, PageScript& script);

// Runs `call` on a thread of its own, as the program that shows a sheet,
// and finds the sheet's window once it shows a page.
class SheetThread {
public:
    explicit SheetThread(std::function<INT_PTR()> call);
    ~SheetThread();
    SheetThread(const SheetThread&) = delete;
    SheetThread& operator=(const SheetThread&) = delete;

    // The sheet's window, null when the call ended without showing one.
    HWND sheet() const { return sheet_; }
    HWND page() const;
    HWND control(int id) const { return GetDlgItem(sheet_, id); }
    // Waits for the call and returns its result.
    INT_PTR result();
    bool finished() const { return done_; }

private:
    // Before the thread: it uses them from its first instruction.
    std::atomic<bool> done_{false};
    INT_PTR result_ = 0;
    HWND sheet_ = nullptr;
    std::thread thread_;
};

// The sheet's own controls.
constexpr int kApplyButton = 0x3021;
constexpr int kTabControl = 0x3020;

// The test DLL copied onto a machine and loaded.
class SheetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TestMachine machine_;
    HMODULE dll_ = nullptr;
    EventLog log_;
};

std::u16string window_text(HWND window);

}  // namespace vnx2::test::sheets
