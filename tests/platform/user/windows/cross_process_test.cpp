// Windows of another process of the machine: found, queried and enumerated
// through the machine's window directory; messages posted and sent to them
// (WM_COPYDATA's data copied across), sends back while waiting, broadcasts,
// time-outs, and the directory forgetting the windows of an ended process.
#include "window_fixture.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

using vnx2::test::collect_windows;
using vnx2::test::MessageLog;
using vnx2::test::WindowTest;

// SetUp installs the child binary under this path and start_child hands the same path to
// CreateProcessW as the application, so the two must stay equal.
constexpr const char16_t* kChild = u"C:\\WINDOWS\\system32\\WCHILD.EXE";
// In milliseconds, so ten minutes: long enough for a slow machine, while a child that hangs still
// ends the wait.
constexpr DWORD kLongWait = 600000;

// Logs the message, drops the logger's result and answers 41 to WM_USER + 5 and 0 to the rest. The
// test that sends WM_USER + 4 to the child passes this window along and expects 42 back, so the 41
// must not change on its own.
LRESULT CALLBACK local_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    vnx2::test::recording_proc(hwnd, msg, wparam, lparam);
    return msg == WM_USER + 5 ? 41 : 0;
}

class ProcessWindowTest : public WindowTest {
protected:
    // The base set-up comes first because machine_ and create are used right after it. The
    // procedure is swapped once the window exists, so the messages of its creation do not pass
    // through local_proc.
    void SetUp() override
    {
        WindowTest::SetUp();
        machine_.install_binary("WCHILD.EXE", kChild);
        local_ = create(WS_POPUP);
        SetWindowLongPtrW(local_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(local_proc));
    }
    // A wait of 0 only asks whether the child still runs. Termination does not take effect at
    // once, hence the second wait, which also lets the machine see the child end before the base
    // class takes the fixture down.
    void TearDown() override
    {
        for (auto& child : children_) {
            if (WaitForSingleObject(child.process, 0) == WAIT_TIMEOUT)
                TerminateProcess(child.process, 1);
            WaitForSingleObject(child.process, kLongWait);
            CloseHandle(child.process);
            CloseHandle(child.thread);
        }
        WindowTest::TearDown();
    }

    // Starts a child with a window of that title; its window, or null.
    HWND start_child(const std::u16string& title, HANDLE* process = nullptr, const char16_t* command = u"window")
    {
        // Title "Send" gives the event "Vnx2ReadySend" and the command line "wchild window Send
        // Vnx2ReadySend". Nothing is quoted, so a title with a space would add a word to the line.
        std::u16string event_name = u"Vnx2Ready" + title;
        // Created before the process, so that the name exists when the child looks for it. It is a
        // manual-reset event and stays signalled once set.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
        std::u16string line = u"wchild " + std::u16string(command) + u" " + title + u" " + event_name;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // CreateProcessW may write to the command line, hence the mutable line.data().
        if (!CreateProcessW(kChild, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return nullptr;
        // Recorded before the wait, so TearDown ends the child even when it never reports ready.
        // The handles stay owned by children_: a caller who gets one through `process` must not
        // close it.
        children_.push_back({pi.hProcess, pi.hThread});
        // The event has index 0 and the process index 1. A child that dies early ends the wait
        // with WAIT_OBJECT_0 + 1 and gives null instead of holding the test for ten minutes; if
        // both are signalled, the lower index wins and counts as ready.
        HANDLE both[] = {ready, pi.hProcess};
        DWORD r = WaitForMultipleObjects(2, both, FALSE, kLongWait);
        CloseHandle(ready);
        if (r != WAIT_OBJECT_0)
            return nullptr;
        if (process)
            *process = pi.hProcess;
        // The window is looked up by class and title, so children alive together need different
        // titles.
        return FindWindowW(u"VnxRemote", title.c_str());
    }

    // Reads the queue until the local window got `message` (real time bound).
    bool pump_until(UINT message)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            // Looked up before waiting, so a message that is already in the log counts at once.
            // The log is not cleared here: waiting twice for the same number would succeed on the
            // old entry.
            if (!MessageLog::instance().of(local_, {message}).empty())
                return true;
            // Waits at most 50 ms at a time, so the deadline is checked again even when no input
            // comes.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            // PeekMessageW runs the procedure for messages sent by other threads and returns just
            // the posted ones. The child's sends therefore reach the log without passing through
            // DispatchMessageW.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
        }
        return false;
    }

    struct Child {
        HANDLE process;
        HANDLE thread;
    };
    // Owns both handles of each started child until TearDown closes them.
    std::vector<Child> children_;
    HWND local_ = nullptr;
};

TEST_F(ProcessWindowTest, AnotherProcesssWindowIsFoundAndQueried)
{
    HANDLE process = nullptr;
    HWND remote = start_child(u"Монитор", &process);
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(IsWindow(remote));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(remote, &pid), 0u);
    EXPECT_EQ(pid, GetProcessId(process));
    WCHAR text[64];
    // The count leaves out the terminating null: "VnxRemote" has 9 characters, and the title below
    // has 7.
    EXPECT_EQ(GetClassNameW(remote, text, 64), 9);
    EXPECT_EQ(std::u16string(text), u"VnxRemote");
    EXPECT_EQ(GetWindowTextW(remote, text, 64), 7);
    EXPECT_EQ(std::u16string(text), u"Монитор");
    // The title begins with a capital in start_child, so the comparison must fold Cyrillic
    // letters, not just ASCII.
    EXPECT_EQ(FindWindowW(nullptr, u"монитор"), remote) << "any case";

    std::vector<HWND> all;
    EnumWindows(collect_windows, reinterpret_cast<LPARAM>(&all));
    EXPECT_NE(std::find(all.begin(), all.end(), remote), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), local_), all.end());
    EXPECT_NE(remote, local_) << "handles are unique across the machine";

    // Its children too.
    HWND ok = FindWindowExW(remote, nullptr, u"vnxremote", u"OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(GetParent(ok), remote);
    EXPECT_EQ(GetWindowLongW(ok, GWL_ID), 5);
    EXPECT_TRUE(GetWindowLongW(ok, GWL_STYLE) & WS_CHILD);
    std::vector<HWND> children;
    EnumChildWindows(remote, collect_windows, reinterpret_cast<LPARAM>(&children));
    EXPECT_EQ(children, std::vector<HWND>{ok});
    EXPECT_EQ(SendMessageW(ok, WM_USER, 1, 1), 2) << "a child of another process answers too";
    // IsWindowVisible needs the visible style on the window and on its ancestors. The next send
    // shows the parent alone, which is enough to turn the answer for `ok`.
    EXPECT_FALSE(IsWindowVisible(ok)) << "its parent is hidden";
    EXPECT_TRUE(IsWindowEnabled(ok));
    SendMessageW(remote, WM_USER + 8, 0, 0);
    EXPECT_TRUE(IsWindowVisible(ok)) << "the directory follows ShowWindow";
    EXPECT_EQ(FindWindowW(nullptr, u"Ok"), nullptr) << "children are not top-level";
}

TEST_F(ProcessWindowTest, SendsReachAnotherProcessAndCopyTheirData)
{
    HWND remote = start_child(u"Send");
    ASSERT_NE(remote, nullptr);
    // The child answers WM_USER with wparam + lparam, here 2 + 3.
    EXPECT_EQ(SendMessageW(remote, WM_USER, 2, 3), 5);

    const char data[] = "hello";
    // The length is 5, without the terminating null. The child's answer adds the 7 to the five
    // character codes, 7 + 532 = 539, so a lost number, a missing byte or a wrong one changes the
    // sum.
    COPYDATASTRUCT cds{7, 5, const_cast<char*>(data)};
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, reinterpret_cast<WPARAM>(local_), reinterpret_cast<LPARAM>(&cds)),
              7 + 'h' + 'e' + 'l' + 'l' + 'o');

    // The section name of WM_SETTINGCHANGE is copied across as Windows does.
    DWORD_PTR length = 0;
    EXPECT_TRUE(SendMessageTimeoutW(remote, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"devices"),
                                    SMTO_NORMAL, 5000, &length));
    // The child answers with the length of the text it received; "devices" has 7 characters.
    EXPECT_EQ(length, 7u);

    // The other process sends back to this thread while it waits.
    EXPECT_EQ(SendMessageW(remote, WM_USER + 4, reinterpret_cast<WPARAM>(local_), 0), 42);

    // Cleared first, so the error read below must come from the WM_SETTEXT call.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(remote, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), 0);
    EXPECT_EQ(GetLastError(), 1159u) << "ERROR_MESSAGE_SYNC_ONLY: pointers do not travel";
}

TEST_F(ProcessWindowTest, PostsAndBroadcastsReachAnotherProcess)
{
    HWND remote = start_child(u"Post");
    ASSERT_NE(remote, nullptr);
    // The wparam tells the child which window to answer; handles hold across processes.
    EXPECT_TRUE(PostMessageW(remote, WM_USER + 1, reinterpret_cast<WPARAM>(local_), 0));
    // Asserted, because the loop below checks nothing when the log has no such message.
    ASSERT_TRUE(pump_until(WM_USER + 2)) << "the child answered with a send";
    for (const auto& r : MessageLog::instance().all()) {
        if (r.message == WM_USER + 2) {
            EXPECT_EQ(r.lparam, 77);
        }
    }

    // A registered name gives the same number in each process that registers it, so the child can
    // recognise the broadcast.
    UINT broadcast = RegisterWindowMessageW(u"Vnx2 Test Broadcast");
    EXPECT_TRUE(PostMessageW(HWND_BROADCAST, broadcast, reinterpret_cast<WPARAM>(local_), 0));
    EXPECT_TRUE(pump_until(WM_USER + 3));

    // The spooler's way of telling every window that printers changed.
    EXPECT_TRUE(SendNotifyMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"devices")));
    ASSERT_TRUE(pump_until(WM_USER + 7));
    for (const auto& r : MessageLog::instance().all()) {
        if (r.message == WM_USER + 7) {
            // The length of "devices" again: the text also travels with a broadcast that does not
            // wait.
            EXPECT_EQ(r.wparam, 7u);
        }
    }
}

TEST_F(ProcessWindowTest, SendMessageTimeoutGivesUpOnABusyProcess)
{
    HWND remote = start_child(u"Busy");
    ASSERT_NE(remote, nullptr);
    // Starts at 5, so the 0 expected below shows that the failed call wrote to it.
    DWORD_PTR result = 5;
    EXPECT_FALSE(SendMessageTimeoutW(remote, WM_USER + 6, 0, 5000, SMTO_NORMAL, 200, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(SendNotifyMessageW(remote, WM_USER, 0, 0)) << "a notification does not wait";
}

TEST_F(ProcessWindowTest, WindowsLeaveTheDirectoryWhenDestroyedOrTheirProcessEnds)
{
    HANDLE closing = nullptr;
    HWND closed = start_child(u"Closed", &closing);
    ASSERT_NE(closed, nullptr);
    EXPECT_TRUE(PostMessageW(closed, WM_CLOSE, 0, 0));
    ASSERT_EQ(WaitForSingleObject(closing, kLongWait), WAIT_OBJECT_0);
    // Starts at 99, so a failed GetExitCodeProcess cannot pass for exit code 0.
    DWORD code = 99;
    GetExitCodeProcess(closing, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(IsWindow(closed));
    EXPECT_EQ(FindWindowW(u"VnxRemote", u"Closed"), nullptr);

    // A thread that ends takes its windows along, in the directory too.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, u"Vnx2ReadyLeftGo");
    // The name of the `go` event is that of this child's ready event, "Vnx2ReadyLeft", plus "Go".
    // It is created first, so it exists before the child starts.
    HWND left = start_child(u"Left", nullptr, u"thread-window");
    ASSERT_NE(left, nullptr);
    SetEvent(go);
    CloseHandle(go);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The window goes when its thread ends, at a moment this test cannot wait on, so it polls
    // every 20 ms for up to 30 s.
    while (IsWindow(left) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(IsWindow(left));

    HANDLE killed = nullptr;
    HWND orphan = start_child(u"Killed", &killed);
    ASSERT_NE(orphan, nullptr);
    ASSERT_TRUE(TerminateProcess(killed, 1));
    ASSERT_EQ(WaitForSingleObject(killed, kLongWait), WAIT_OBJECT_0);
    // The server learns of the end shortly after.
    until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (IsWindow(orphan) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(IsWindow(orphan));
    // A handle that outlived its process must fail cleanly, with an error and not a silent
    // success.
    EXPECT_FALSE(PostMessageW(orphan, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
