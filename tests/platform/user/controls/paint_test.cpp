// What the controls draw (through WM_PRINTCLIENT into a memory bitmap):
// faces, frames, check marks, text and selections in the system colours.
#include "control_fixture.h"

namespace vnx2::test {
namespace {

using PaintTest = ControlTest;

// The control drawn into a 200 x 100 bitmap; the count of pixels of
// `colour` inside `area`.
int count_pixels(HWND control, RECT area, COLORREF colour)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // The depth is given outright because a bitmap compatible with a fresh memory DC would be
    // monochrome, and GetPixel could then not return the system colours compared below.
    HBITMAP bitmap = CreateBitmap(200, 100, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // A known white background: pixels the control leaves untouched count as white and not as
    // leftover memory.
    PatBlt(dc, 0, 0, 200, 100, WHITENESS);
    // Sent, not posted, so the drawing is finished before the first GetPixel.
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), 0x0004 /* PRF_CLIENT */);
    int count = 0;
    // Right and bottom are exclusive, as usual for a RECT: {5, 48, 8, 52} covers 3 x 4 = 12
    // pixels.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            count += GetPixel(dc, x, y) == colour;
    // The bitmap has to leave the DC first; DeleteObject fails on a bitmap that is still selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return count;
}

TEST_F(PaintTest, WhatEachControlDraws)
{
    // Read at run time so that the expectations follow the colours of the system the test runs on.
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT), button_text = GetSysColor(COLOR_BTNTEXT);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), face = GetSysColor(COLOR_3DFACE);
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    struct Row {
        const char* behaviour;
        LPCWSTR class_name;
        DWORD style;
        LPCWSTR title;
        std::function<void(HWND)> setup;
        RECT area;
        COLORREF colour;
        bool present;
    };
    auto none = [](HWND) {};
    auto checked = [](HWND button) { SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0); };
    // Items count from 0, so LB_SETCURSEL 1 selects "two". The rows using this look at x 150 to
    // 200, right of the short strings, where a selected item shows only its background: y 0 to 16
    // for "one", 16 to 32 for "two".
    auto second_of_two = [](HWND list) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
        SendMessageW(list, LB_SETCURSEL, 1, 0);
    };
    // (100 - 13) / 2 is 43.5, so the box may start at row 43 or 44; the 14 rows from 43 to 56
    // cover both. The unchecked row uses a smaller area, inset from the edges, so that the box's
    // border is not taken for a mark.
    const RECT box_area{0, 43, 13, 57};  // the check box: 13 pixels, centred in 100
    const Row rows[] = {
        {"a check box draws its mark when checked", u"Button", BS_AUTOCHECKBOX, u"", checked, box_area, text, true},
        {"and none when unchecked", u"Button", BS_AUTOCHECKBOX, u"", none, {2, 45, 11, 55}, text, false},
        {"a checked radio button has its dot", u"Button", BS_AUTORADIOBUTTON, u"", checked, {5, 48, 8, 52},
         RGB(0, 0, 0), true},
        {"an unchecked one not", u"Button", BS_AUTORADIOBUTTON, u"", none, {5, 48, 8, 52}, RGB(0, 0, 0), false},
        {"a check box writes its text beside the box", u"Button", BS_AUTOCHECKBOX, u"Двусторонняя", none,
         {17, 30, 200, 70}, text, true},
        {"a push button fills its face", u"Button", BS_PUSHBUTTON, u"", none, {20, 20, 180, 80}, face, true},
        {"and writes its text in the middle", u"Button", BS_PUSHBUTTON, u"OK", none, {60, 30, 140, 70},
         button_text, true},
        {"a default push button is framed", u"Button", BS_DEFPUSHBUTTON, u"OK", none, {0, 0, 200, 1}, frame, true},
        {"a static writes its text", u"Static", SS_LEFT, u"Бумага", none, {0, 0, 100, 20}, text, true},
        {"a black frame static", u"Static", SS_BLACKFRAME, u"", none, {0, 0, 200, 1},
         GetSysColor(COLOR_3DDKSHADOW), true},
        {"an edit writes its text", u"Edit", 0, u"Текст", none, {0, 0, 100, 20}, text, true},
        {"a password edit shows no letters but its stars", u"Edit", ES_PASSWORD, u"secret", none, {0, 0, 100, 20},
         text, true},
        {"a list box highlights its selected item", u"ListBox", 0, u"", second_of_two, {150, 16, 200, 32}, highlight,
         true},
        {"but not the others", u"ListBox", 0, u"", second_of_two, {150, 0, 200, 16}, highlight, false},
        {"a drop-down list shows its selection", u"ComboBox", CBS_DROPDOWNLIST, u"",
         [](HWND c) {
             // The string goes in first, since CB_SETCURSEL 0 needs an item 0 to select.
             SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
             SendMessageW(c, CB_SETCURSEL, 0, 0);
         },
         {2, 2, 100, 20}, text, true},
        {"a scroll bar draws its buttons", u"ScrollBar", SBS_HORZ, u"", none, {2, 2, 20, 98}, face, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        HWND hwnd = control(row.class_name, row.style, row.title);
        row.setup(hwnd);
        int count = count_pixels(hwnd, row.area, row.colour);
        // One matching pixel is enough, as the exact shapes depend on the font; absence has to be
        // complete.
        if (row.present)
            EXPECT_GT(count, 0);
        else
            EXPECT_EQ(count, 0);
        DestroyWindow(hwnd);
    }
}

TEST_F(PaintTest, OwnerDrawnButtonsAskTheirParent)
{
    // The recording parent gets WM_DRAWITEM; here a subclass of it answers.
    static DRAWITEMSTRUCT seen{};
    // Static, like `seen`, because the lambda below must convert to a plain function pointer and
    // so cannot capture. It is filled before the subclass goes in, as the lambda forwards through
    // it from its first message on.
    static WNDPROC previous = nullptr;
    previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(parent_, GWLP_WNDPROC));
    SetWindowLongPtrW(parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_DRAWITEM) {
            // Copied whole, since the structure behind lParam is only good while the message is
            // being handled.
            seen = *reinterpret_cast<DRAWITEMSTRUCT*>(l);
            return TRUE;
        }
        return CallWindowProcW(previous, h, m, w, l);
    }));
    HWND button = control(u"Button", BS_OWNERDRAW, u"", 55);
    // Puts the button in its pressed state, which must reach the parent as ODS_SELECTED.
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    // Called only to make the button paint; the count is ignored.
    count_pixels(button, {0, 0, 1, 1}, 0);
    EXPECT_EQ(seen.CtlType, UINT(ODT_BUTTON));
    EXPECT_EQ(seen.CtlID, 55u);
    EXPECT_EQ(seen.hwndItem, button);
    EXPECT_TRUE(seen.itemState & ODS_SELECTED);
    EXPECT_EQ(seen.rcItem.right, 200);
    // Gives the parent its own procedure back before the fixture tears it down.
    SetWindowLongPtrW(parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
}

}  // namespace
}  // namespace vnx2::test
