/*
 * Gives the window tests a window class whose procedure logs each message before DefWindowProcW
 * answers it, and one process-wide log to query. SetUp empties the log and registers the class,
 * which create depends on; TearDown destroys the thread's remaining windows and empties its queue.
 * A mutex guards the log's entries, and the queries return copies, so a caller can walk a result
 * while new messages are added.
 */
#include "window_fixture.h"

#include <algorithm>

namespace vnx2::test {

MessageLog& MessageLog::instance()
{
    static MessageLog log;
    return log;
}

void MessageLog::add(const Received& r)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(r);
}

void MessageLog::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::vector<UINT> MessageLog::of(HWND hwnd, const std::vector<UINT>& interesting) const
{
    std::lock_guard lock(mutex_);
    std::vector<UINT> out;
    for (const auto& e : entries_)
        if ((!hwnd || e.hwnd == hwnd) && std::find(interesting.begin(), interesting.end(), e.message) != interesting.end())
            out.push_back(e.message);
    return out;
}

std::vector<std::pair<HWND, UINT>> MessageLog::sequence(const std::vector<UINT>& interesting) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::pair<HWND, UINT>> out;
    for (const auto& e : entries_)
        if (std::find(interesting.begin(), interesting.end(), e.message) != interesting.end())
            out.emplace_back(e.hwnd, e.message);
    return out;
}

std::vector<Received> MessageLog::all() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

BOOL CALLBACK collect_windows(HWND hwnd, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Logged first because DefWindowProcW may send further messages: WM_PAINT leads to
    // WM_ERASEBKGND, for example. Logging afterwards would put the inner message before the outer
    // one.
    MessageLog::instance().add({hwnd, message, wparam, lparam});
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void WindowTest::SetUp()
{
    MessageLog::instance().clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = recording_proc;
    wc.cbWndExtra = kRecordingExtra;
    wc.cbClsExtra = 16;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kRecordingClass;
    // A class lasts as long as the process, so a second test in the same process finds it
    // registered already; any other error fails the test.
    if (!RegisterClassExW(&wc)) {
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    }
}

void WindowTest::TearDown()
{
    // CTest runs each test in a process of its own; tidy up all the same.
    std::vector<HWND> windows;
    // Handles are gathered first and destroyed afterwards, so the enumeration does not run over
    // windows that are disappearing. A window that went with its owner makes a later DestroyWindow
    // fail, which is ignored.
    EnumThreadWindows(GetCurrentThreadId(), collect_windows, reinterpret_cast<LPARAM>(&windows));
    for (HWND hwnd : windows)
        DestroyWindow(hwnd);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Has to come last, as destroying the windows logs messages too.
    MessageLog::instance().clear();
}

HWND WindowTest::create(DWORD style, HWND parent, DWORD ex_style, const char16_t* title, int id, RECT rect)
{
    // The rectangle holds edges while CreateWindowExW wants sizes: the default {10, 20, 210, 170}
    // becomes 200 by 150 at (10, 20).
    return CreateWindowExW(ex_style, kRecordingClass, title, style, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

}  // namespace vnx2::test
