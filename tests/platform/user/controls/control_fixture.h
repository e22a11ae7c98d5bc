// What the control and dialog tests share: a machine, a parent window that
// records the notifications its controls send, and the test DLL.
#pragma once

#include "test_machine.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vnx2::test {

// The item height the parent answers WM_MEASUREITEM with.
constexpr int kMeasuredHeight = 21;

// A notification the parent received: WM_COMMAND's id and code, the
// scroll messages with their request, WM_DELETEITEM with the item data.
struct Notification {
    UINT message;
    int id;
    int code;
    bool operator==(const Notification&) const = default;
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A child control of the recording parent, 200x100 at (10, 10).
    HWND control(LPCWSTR class_name, DWORD style, LPCWSTR text = u"", int id = 100, int height = 100);

    // WM_COMMAND codes received from control `id` since the last clear.
    std::vector<int> codes(int id = 100) const;
    std::vector<Notification> notifications() const;
    void clear_notifications();

    // The test DLL, copied onto the machine and loaded.
    HMODULE load_test_dll();

    HWND parent_ = nullptr;
    TestMachine machine_{{.time_scale = 50}};
};

// The text of a window by WM_GETTEXT.
std::u16string text_of(HWND hwnd);

// Waits (up to 5 s) for a visible dialog with this caption, found by class
// and caption as the ui tool finds it; null when none shows.
HWND find_visible_dialog(const char16_t* caption);

}  // namespace vnx2::test
