// What the common control tests share: a machine, a parent window that
// records the notifications its controls send (and can answer them), and a
// way to create a control inside it.
#pragma once

#include "test_machine.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace vnx2::test {

// One message that reached the parent, reduced to what the tables compare.
struct Heard {
    UINT message;   // WM_NOTIFY, WM_HSCROLL, WM_VSCROLL or WM_COMMAND
    UINT code;      // the notification code, or LOWORD(wParam) of the others
    int value;      // HIWORD(wParam) of scrolls and commands; iItem of list notifications
    HWND from;
    // The list view's and up-down's records, when the notification carries one.
    int sub_item = 0;
    UINT old_state = 0;
    UINT new_state = 0;
    UINT changed = 0;
    int position = 0;
    int delta = 0;
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A child control of the parent window, 200 x 100 unless told.
    HWND create(const char16_t* class_name, DWORD style, int width = 200, int height = 100, int id = 100,
                const char16_t* text = u"");

    // Messages the parent received, optionally only one kind.
    std::vector<Heard> heard(UINT message = 0) const;
    std::vector<UINT> codes(UINT message = WM_NOTIFY) const;
    void forget() { heard_.clear(); }

    // The parent answers WM_NOTIFY with `code` by `result`.
    void answer(UINT code, LRESULT result) { answers_[code] = result; }

    HWND parent_ = nullptr;

private:
    static LRESULT CALLBACK parent_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    TestMachine machine_{{.time_scale = 50}};
    std::vector<Heard> heard_;
    std::map<UINT, LRESULT> answers_;
};

// SendMessageW, short enough for the rows of a table.
inline LRESULT send(HWND h, UINT message, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(h, message, w, l); }

// An lParam for a mouse message at (x, y).
inline LPARAM at(int x, int y) { return MAKELONG(x, y); }

// Sends a left click (button down and up) at a point.
inline void click(HWND control, POINT where, WPARAM keys = 0)
{
    SendMessageW(control, WM_LBUTTONDOWN, keys | MK_LBUTTON, at(where.x, where.y));
    SendMessageW(control, WM_LBUTTONUP, keys, at(where.x, where.y));
}

// Sends a key press (down and up).
inline void press(HWND control, UINT key)
{
    SendMessageW(control, WM_KEYDOWN, key, 1);
    SendMessageW(control, WM_KEYUP, key, 0xC0000001);
}

}  // namespace vnx2::test
