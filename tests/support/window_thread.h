// A thread of the test process that makes its windows and then keeps a
// message loop, as a program's user-interface thread does; other threads
// and processes can then send to them.
#pragma once

#include <windows.h>

#include <functional>
#include <thread>

namespace vnx2::test {

class WindowThread {
public:
    // `make` runs on the new thread and returns its main window.
    explicit WindowThread(const std::function<HWND()>& make);
    // Ends the loop and destroys the main window (and its children).
    ~WindowThread();
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    HWND window() const { return window_; }

private:
    HWND window_ = nullptr;
    DWORD thread_id_ = 0;
    std::thread thread_;
};

}  // namespace vnx2::test
