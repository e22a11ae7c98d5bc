// What the window tests share: a machine, a recording window class, and the
// log of the messages its windows received.
#pragma once

#include "test_machine.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace vnx2::test {

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// Messages received by windows of the recording class, in order.
class MessageLog {
public:
    static MessageLog& instance();
    void add(const Received& r);
    void clear();
    // The messages among `interesting` that `hwnd` received (null: any window).
    std::vector<UINT> of(HWND hwnd, const std::vector<UINT>& interesting) const;
    // (window, message) pairs among `interesting`, for order across windows.
    std::vector<std::pair<HWND, UINT>> sequence(const std::vector<UINT>& interesting) const;
    std::vector<Received> all() const;

private:
    mutable std::mutex mutex_;
    std::vector<Received> entries_;
};

// An enumeration callback: appends each window to the std::vector<HWND> at `list`.
BOOL CALLBACK collect_windows(HWND hwnd, LPARAM list);

// Records the message, then lets DefWindowProcW answer.
LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

constexpr const char16_t* kRecordingClass = u"VnxRecording";
constexpr int kRecordingExtra = 24;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window of the recording class.
    HWND create(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr, DWORD ex_style = 0,
                const char16_t* title = u"", int id = 0, RECT rect = {10, 20, 210, 170});

    TestMachine machine_{{.time_scale = 50}};
};

}  // namespace vnx2::test
