// Buttons: what each kind does when a person clicks it, the check and push
// states, and the group behaviour of automatic radio buttons.
#include "control_fixture.h"

namespace vnx2::test {
namespace {

// CheckTo2 sets the state by message and is no click, so its rows expect no BN_CLICKED.
enum class Act { Click, MouseInside, MouseOutside, Space, CheckTo2 };

struct ButtonRow {
    const char* behaviour;
    DWORD style;
    std::vector<Act> actions;
    // 0 is unchecked, 1 checked and 2 indeterminate.
    UINT check;               // BM_GETCHECK afterwards
    size_t clicked;           // BN_CLICKED count
};

// Messages go straight to the button's procedure with SendMessageW, so each action is finished
// when this returns and no message loop is needed.
void perform(HWND button, Act act)
{
    switch (act) {
    case Act::Click: SendMessageW(button, BM_CLICK, 0, 0); break;
    case Act::MouseInside:
        SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        break;
    case Act::MouseOutside:
        SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        // The press is inside and the release far outside. It is still sent to the button, as
        // mouse capture would deliver it, and the button has to judge by the coordinates.
        SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(500, 500));
        break;
    case Act::Space:
        // The click needs both halves: the key going down and coming up again.
        SendMessageW(button, WM_KEYDOWN, VK_SPACE, 0);
        SendMessageW(button, WM_KEYUP, VK_SPACE, 0);
        break;
    case Act::CheckTo2: SendMessageW(button, BM_SETCHECK, BST_INDETERMINATE, 0); break;
    }
}

using ButtonTest = ControlTest;

TEST_F(ButtonTest, ClicksByKind)
{
    const ButtonRow rows[] = {
        {"BM_CLICK on a push button sends BN_CLICKED", BS_PUSHBUTTON, {Act::Click}, 0, 1},
        {"an automatic check box checks on a click", BS_AUTOCHECKBOX, {Act::Click}, 1, 1},
        {"an automatic check box unchecks on the second click", BS_AUTOCHECKBOX, {Act::Click, Act::Click}, 0, 2},
        {"a plain check box leaves its state to the parent", BS_CHECKBOX, {Act::Click}, 0, 1},
        {"an automatic 3-state box goes checked then indeterminate", BS_AUTO3STATE, {Act::Click, Act::Click}, 2, 2},
        {"an automatic 3-state box comes back to unchecked", BS_AUTO3STATE, {Act::Click, Act::Click, Act::Click}, 0, 3},
        {"an automatic radio button checks itself", BS_AUTORADIOBUTTON, {Act::Click}, 1, 1},
        {"a plain radio button does not", BS_RADIOBUTTON, {Act::Click}, 0, 1},
        {"press and release inside is a click", BS_AUTOCHECKBOX, {Act::MouseInside}, 1, 1},
        {"release outside the button is no click", BS_AUTOCHECKBOX, {Act::MouseOutside}, 0, 0},
        {"the space bar clicks", BS_AUTOCHECKBOX, {Act::Space}, 1, 1},
        {"a disabled button ignores clicks", BS_AUTOCHECKBOX | WS_DISABLED, {Act::Click, Act::Space}, 0, 0},
        {"a group box is never clicked", BS_GROUPBOX, {Act::Click}, 0, 0},
        {"an owner-drawn button reports clicks", BS_OWNERDRAW, {Act::Click}, 0, 1},
        {"BM_SETCHECK indeterminate on a 2-state box checks it", BS_AUTOCHECKBOX, {Act::CheckTo2}, 1, 0},
        {"BM_SETCHECK indeterminate on a 3-state box", BS_3STATE, {Act::CheckTo2}, 2, 0},
        {"a push button has no check state", BS_PUSHBUTTON, {Act::CheckTo2}, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // Empties the record before the button is created, so counts do not carry over from the
        // row before.
        clear_notifications();
        HWND button = control(u"Button", row.style, u"Button");
        for (Act act : row.actions)
            perform(button, act);
        EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), LRESULT(row.check));
        auto got = codes();
        // Counts BN_CLICKED alone, so other codes the button may send do not disturb the row.
        EXPECT_EQ(std::count(got.begin(), got.end(), BN_CLICKED), long(row.clicked));
        // Buttons left alive would become siblings of the next ones, and neighbouring radio
        // buttons could then form a group.
        DestroyWindow(button);
    }
}

TEST_F(ButtonTest, AutomaticRadioButtonsUncheckTheirGroupOnly)
{
    // WS_GROUP starts a group that runs up to the next sibling with WS_GROUP. Creation order
    // therefore matters: a, b and c form one group and other begins the second.
    HWND a = control(u"Button", BS_AUTORADIOBUTTON | WS_GROUP, u"A", 1);
    HWND b = control(u"Button", BS_AUTORADIOBUTTON, u"B", 2);
    HWND c = control(u"Button", BS_AUTORADIOBUTTON, u"C", 3);
    HWND other = control(u"Button", BS_AUTORADIOBUTTON | WS_GROUP, u"Other", 4);
    // Checked before the clicks, so that a click reaching across the group border would show as a
    // lost check.
    SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(a, BM_CLICK, 0, 0);
    // The click on c has to undo the check that the click on a has just set.
    SendMessageW(c, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), BST_CHECKED) << "another group keeps its check";
    // The checked radio button is its group's tab stop.
    EXPECT_TRUE(GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP);
    // The tab stop leaves a along with the check, so TAB enters the group at c.
    EXPECT_FALSE(GetWindowLongW(a, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(ButtonTest, StatesStylesAndImages)
{
    HWND button = control(u"Button", BS_PUSHBUTTON, u"OK");
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    // BM_GETSTATE returns several flags in one value, so the pushed bit is masked out.
    EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    SendMessageW(button, BM_SETSTATE, FALSE, 0);
    EXPECT_FALSE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);

    EXPECT_EQ(SendMessageW(button, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON));
    SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    // The button kind sits in the low bits of the style, and BS_TYPEMASK separates it from the
    // other flags.
    EXPECT_EQ(GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(SendMessageW(button, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_BUTTON | DLGC_DEFPUSHBUTTON));
    EXPECT_TRUE(GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE) << "BM_SETSTYLE keeps the window styles";

    // Only the handles matter here, so the bitmaps are tiny and their pixels are left unset.
    auto* first = reinterpret_cast<HBITMAP>(CreateBitmap(4, 4, 1, 1, nullptr));
    auto* second = reinterpret_cast<HBITMAP>(CreateBitmap(4, 4, 1, 1, nullptr));
    // BM_SETIMAGE returns the image it replaces: 0 the first time, then first when second is set.
    EXPECT_EQ(SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(first)), 0);
    EXPECT_EQ(SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(second)),
              reinterpret_cast<LRESULT>(first));
    EXPECT_EQ(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(second));
    // The image type is part of the question: with a bitmap set, asking for an icon gives 0.
    EXPECT_EQ(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0), 0);
    // The test owns both bitmaps and deletes them after the button that refers to them is gone.
    DestroyWindow(button);
    DeleteObject(first);
    DeleteObject(second);
}

TEST_F(ButtonTest, NotifyStyleReportsFocus)
{
    HWND plain = control(u"Button", BS_PUSHBUTTON, u"Plain", 1);
    HWND notify = control(u"Button", BS_PUSHBUTTON | BS_NOTIFY, u"Notify", 2);
    // Focus goes to plain, to notify and back, so the BS_NOTIFY button gains and loses it once
    // each. The plain one gains it twice and loses it once without a report.
    SetFocus(plain);
    SetFocus(notify);
    SetFocus(plain);
    EXPECT_TRUE(codes(1).empty());
    EXPECT_EQ(codes(2), (std::vector<int>{BN_SETFOCUS, BN_KILLFOCUS}));
    EXPECT_TRUE(SendMessageW(plain, BM_GETSTATE, 0, 0) & BST_FOCUS);
}

}  // namespace
}  // namespace vnx2::test
