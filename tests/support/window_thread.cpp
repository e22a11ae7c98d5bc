/*
 * Starts a thread that makes a window and pumps its messages, and ends it by posting WM_QUIT to
 * that thread and joining it.
 */
#include "window_thread.h"

#include <future>

namespace vnx2::test {

WindowThread::WindowThread(const std::function<HWND()>& make)
{
    std::promise<HWND> made;
    auto window = made.get_future();
    thread_ = std::thread([this, &make, &made] {
        thread_id_ = GetCurrentThreadId();
        HWND window = make();
        made.set_value(window);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // As a program ends: its controls free what they hold.
        if (IsWindow(window))
            DestroyWindow(window);
    });
    // Waiting for the window also means thread_id_ is set before the destructor can need it.
    window_ = window.get();
}

WindowThread::~WindowThread()
{
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
}

}  // namespace vnx2::test
