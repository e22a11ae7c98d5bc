// The tab control: items and their fields, the selection with and without
// notifications, the user's clicks and keys, and the display rectangle.
#include "test_machine.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vnx2::test {
namespace {

// The parent: records the tab control's notifications, answers
// TCN_SELCHANGING as told.
struct Parent {
    std::vector<UINT> notifications;
    std::vector<int> selection_seen;  // TCM_GETCURSEL at each notification
    // Returned for TCN_SELCHANGING only, where a nonzero value stops the selection from changing.
    LRESULT refuse = FALSE;
};

// Asks the sender for its selection while the notification is still being handled, so
// selection_seen[i] belongs to notifications[i]. Messages that arrive before SetUp has stored the
// Parent pointer go to DefWindowProcW.
LRESULT CALLBACK parent_procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* parent = reinterpret_cast<Parent*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NOTIFY && parent) {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        parent->notifications.push_back(header->code);
        parent->selection_seen.push_back(static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        return header->code == TCN_SELCHANGING ? parent->refuse : 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Gives each test an empty 300 by 200 tab control inside a parent window that is not shown. The
// parent's user data points at parent_, so a test scripts the answer there and reads the
// notifications back from it.
class TabControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = parent_procedure;
        wc.lpszClassName = u"TabTestParent";
        RegisterClassExW(&wc);
        parent_window_ = CreateWindowExW(0, u"TabTestParent", u"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                         nullptr, nullptr, nullptr);
        ASSERT_NE(parent_window_, nullptr);
        // Stored before the tab control exists, so its notifications are recorded from its
        // creation on.
        SetWindowLongPtrW(parent_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&parent_));
        tab_ = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 200, parent_window_,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
        ASSERT_NE(tab_, nullptr) << "the class exists without InitCommonControls";
    }
    void TearDown() override
    {
        // Destroying the parent destroys the tab control with it. parent_ is a member, so it is
        // still there for messages sent on the way down.
        if (parent_window_)
            DestroyWindow(parent_window_);
    }

    // Returns the index the tab got, or -1 when the control refuses it; the index asked for and
    // the one returned differ when it lies past the end.
    int insert(int index, const char16_t* text, LPARAM param = 0)
    {
        // pszText is not const, so the control gets a writable copy that lives until SendMessageW
        // returns.
        std::u16string copy = text;
        TCITEMW item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = copy.data();
        item.lParam = param;
        return static_cast<int>(SendMessageW(tab_, TCM_INSERTITEMW, static_cast<WPARAM>(index),
                                             reinterpret_cast<LPARAM>(&item)));
    }
    std::u16string text(int index, int room = 64)
    {
        WCHAR buffer[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = buffer;
        item.cchTextMax = room;
        if (!SendMessageW(tab_, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)))
            return u"<none>";
        return buffer;
    }
    int selected() { return static_cast<int>(SendMessageW(tab_, TCM_GETCURSEL, 0, 0)); }
    // Packs the middle of the tab as a mouse message carries it, x in the low word and y in the
    // high word. The tab must already exist, since its rectangle comes from the control.
    LPARAM click_point(int index)
    {
        RECT rect{};
        EXPECT_TRUE(SendMessageW(tab_, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect)));
        return MAKELONG((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    }

    TestMachine machine_;
    Parent parent_;
    HWND parent_window_ = nullptr;
    HWND tab_ = nullptr;
};

TEST_F(TabControlTest, ItemsAreInsertedReadChangedAndDeleted)
{
    EXPECT_EQ(selected(), -1) << "no tabs, no selection";
    EXPECT_EQ(insert(0, u"Общие", 10), 0);
    EXPECT_EQ(selected(), 0) << "the first tab is selected";
    EXPECT_EQ(insert(5, u"Бумага", 20), 1) << "past the end appends";
    EXPECT_EQ(insert(0, u"Макет", 30), 0);
    // The selected tab was at 0 and an insertion at 0 pushed it to 1; the selection stays with the
    // tab, not with the index.
    EXPECT_EQ(selected(), 1) << "the selected tab moved with the insertion";
    EXPECT_EQ(insert(-1, u"Нет"), -1);
    EXPECT_EQ(SendMessageW(tab_, TCM_INSERTITEMW, 0, 0), -1) << "no item";
    EXPECT_EQ(SendMessageW(tab_, TCM_GETITEMCOUNT, 0, 0), 3);

    struct Row {
        int index;
        const char16_t* text;
        LPARAM param;
    };
    const Row rows[] = {{0, u"Макет", 30}, {1, u"Общие", 10}, {2, u"Бумага", 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(text(row.index), row.text);
        // iImage starts at 0 here, so the -1 checked below must have been written by the control.
        TCITEMW item{};
        item.mask = TCIF_PARAM | TCIF_IMAGE;
        ASSERT_TRUE(SendMessageW(tab_, TCM_GETITEMW, row.index, reinterpret_cast<LPARAM>(&item)));
        EXPECT_EQ(item.lParam, row.param);
        EXPECT_EQ(item.iImage, -1) << "no image given";
    }
    // Room for 3 characters holds two letters and the terminator.
    EXPECT_EQ(text(0, 3), u"Ма") << "cut to the buffer, terminated";
    EXPECT_EQ(text(3), u"<none>") << "no such tab";

    std::u16string renamed = u"Качество";
    TCITEMW change{};
    // TCIF_PARAM is left out, so this change carries a new text and image but no new lParam.
    change.mask = TCIF_TEXT | TCIF_IMAGE;
    change.pszText = renamed.data();
    change.iImage = 2;
    EXPECT_TRUE(SendMessageW(tab_, TCM_SETITEMW, 2, reinterpret_cast<LPARAM>(&change)));
    EXPECT_EQ(text(2), u"Качество");
    EXPECT_FALSE(SendMessageW(tab_, TCM_SETITEMW, 9, reinterpret_cast<LPARAM>(&change)));

    // The tab at 1 is selected, so deleting tab 0 moves the selection to 0. The next deletion
    // removes the selected tab itself and leaves one tab with none selected, which makes index 5
    // invalid further down.
    EXPECT_TRUE(SendMessageW(tab_, TCM_DELETEITEM, 0, 0));
    EXPECT_EQ(selected(), 0) << "the selection follows a deletion before it";
    EXPECT_TRUE(SendMessageW(tab_, TCM_DELETEITEM, 0, 0));
    EXPECT_EQ(selected(), -1) << "deleting the selected tab leaves none selected";
    EXPECT_FALSE(SendMessageW(tab_, TCM_DELETEITEM, 5, 0));
    EXPECT_TRUE(SendMessageW(tab_, TCM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessageW(tab_, TCM_GETITEMCOUNT, 0, 0), 0);
    // Covers the whole test: insertions, changes and deletions sent by the program all passed
    // without a TCN message to the parent.
    EXPECT_TRUE(parent_.notifications.empty()) << "none of this notifies";
}

TEST_F(TabControlTest, ItemExtraBytesHoldTheCallersRecord)
{
    // The caller's own fields take the place of lParam after the common header. TCIF_PARAM then
    // covers all 12 bytes of values instead of a single LPARAM.
    struct Extra {
        TCITEMHEADERW header;
        DWORD values[3];
    };
    // The size has to be set before the first insertion, as the refusal at the end of the test
    // shows.
    EXPECT_TRUE(SendMessageW(tab_, TCM_SETITEMEXTRA, sizeof(DWORD) * 3, 0));
    Extra in{};
    in.header.mask = TCIF_PARAM;
    in.values[0] = 1;
    in.values[1] = 2;
    in.values[2] = 3;
    ASSERT_EQ(SendMessageW(tab_, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)), 0);
    // Starts zeroed, so the values 1, 2 and 3 can only come from the control.
    Extra out{};
    out.header.mask = TCIF_PARAM;
    ASSERT_TRUE(SendMessageW(tab_, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&out)));
    EXPECT_EQ(out.values[0], 1u);
    EXPECT_EQ(out.values[1], 2u);
    EXPECT_EQ(out.values[2], 3u);
    EXPECT_FALSE(SendMessageW(tab_, TCM_SETITEMEXTRA, 4, 0)) << "only while the control has no tabs";
}

TEST_F(TabControlTest, TheUsersSelectionAsksTheParentFirst)
{
    // One user action or message and its expected outcome. Every row starts from three tabs with
    // tab 0 selected; target is -1 where the message needs no click point.
    struct Row {
        const char* behaviour;
        LRESULT refuse;
        UINT message;
        WPARAM wParam;
        int target;  // for clicks: the tab clicked
        int selected;
        std::vector<UINT> notifications;
    };
    const Row rows[] = {
        {"a click on another tab", FALSE, WM_LBUTTONDOWN, MK_LBUTTON, 2, 2, {TCN_SELCHANGING, TCN_SELCHANGE}},
        {"the parent refuses the change", TRUE, WM_LBUTTONDOWN, MK_LBUTTON, 2, 0, {TCN_SELCHANGING}},
        {"a click on the selected tab", FALSE, WM_LBUTTONDOWN, MK_LBUTTON, 0, 0, {}},
        {"the right arrow", FALSE, WM_KEYDOWN, VK_RIGHT, -1, 1, {TCN_KEYDOWN, TCN_SELCHANGING, TCN_SELCHANGE}},
        {"the left arrow at the first tab", FALSE, WM_KEYDOWN, VK_LEFT, -1, 0, {TCN_KEYDOWN}},
        {"END", FALSE, WM_KEYDOWN, VK_END, -1, 2, {TCN_KEYDOWN, TCN_SELCHANGING, TCN_SELCHANGE}},
        {"TCM_SETCURFOCUS selects as the user does", FALSE, TCM_SETCURFOCUS, 1, -1, 1,
         {TCN_SELCHANGING, TCN_SELCHANGE}},
        {"TCM_SETCURSEL does not notify", FALSE, TCM_SETCURSEL, 2, -1, 2, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // Builds the tabs anew for each row, so a selection left by one row does not reach the
        // next. Index 99 lies past the end, which appends and keeps the names in order.
        SendMessageW(tab_, TCM_DELETEALLITEMS, 0, 0);
        for (const char16_t* name : {u"Общие", u"Бумага", u"Качество"})
            insert(99, name);
        SendMessageW(tab_, TCM_SETCURSEL, 0, 0);
        // Clears what the preparation recorded, so only the message under test counts. The
        // assignment keeps the object at its address, so the pointer in the window's user data
        // stays valid.
        parent_ = {};
        parent_.refuse = row.refuse;
        // Taken after the insertions because the click point depends on where the tabs lie.
        LPARAM lParam = row.target >= 0 ? click_point(row.target) : 0;
        SendMessageW(tab_, row.message, row.wParam, lParam);
        EXPECT_EQ(parent_.notifications, row.notifications);
        EXPECT_EQ(selected(), row.selected);
        // Only rows with exactly the pair TCN_SELCHANGING and TCN_SELCHANGE are checked here. The
        // key rows that change the selection have TCN_KEYDOWN in front and so three entries. In
        // the pair the first sees the old selection, 0, and the second the new one.
        if (parent_.notifications.size() == 2 && row.notifications.back() == TCN_SELCHANGE) {
            EXPECT_EQ(parent_.selection_seen[0], 0) << "TCN_SELCHANGING comes before the change";
            EXPECT_EQ(parent_.selection_seen[1], row.selected) << "TCN_SELCHANGE after it";
        }
    }
    EXPECT_EQ(SendMessageW(tab_, TCM_SETCURSEL, 7, 0), -1) << "no such tab";
    // The last row left tab 2 selected and the failed call for tab 7 did not change that, so 2 is
    // the selection that comes back.
    EXPECT_EQ(SendMessageW(tab_, TCM_SETCURSEL, 0, 0), 2) << "the previous selection";
}

TEST_F(TabControlTest, TheDisplayAreaLiesBelowTheTabsAndAdjustsBothWays)
{
    insert(0, u"Общие");
    insert(1, u"Дополнительно");
    RECT client{};
    GetClientRect(tab_, &client);
    RECT display = client;
    // FALSE turns the control's rectangle into its display area; TRUE, used further down, turns a
    // display area back into the control's rectangle.
    SendMessageW(tab_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    RECT first{};
    ASSERT_TRUE(SendMessageW(tab_, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)));
    RECT second{};
    ASSERT_TRUE(SendMessageW(tab_, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
    EXPECT_GT(first.bottom, first.top);
    EXPECT_EQ(second.left, first.right) << "tabs side by side";
    // The two texts have 5 and 13 letters.
    EXPECT_GT(second.right - second.left, first.right - first.left) << "a longer text, a wider tab";
    EXPECT_GE(display.top, first.bottom) << "the display area is below the tabs";
    EXPECT_GT(display.left, client.left);
    EXPECT_LT(display.right, client.right);
    EXPECT_LT(display.bottom, client.bottom);
    RECT back = display;
    SendMessageW(tab_, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
    EXPECT_TRUE(EqualRect(&back, &client)) << "TRUE undoes FALSE";

    TCHITTESTINFO hit{};
    hit.pt = {(second.left + second.right) / 2, (second.top + second.bottom) / 2};
    EXPECT_EQ(SendMessageW(tab_, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TCHT_ONITEM));
    // Five pixels inside the display area's corner, and so on no tab.
    hit.pt = {display.left + 5, display.top + 5};
    EXPECT_EQ(SendMessageW(tab_, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TCHT_NOWHERE));

    // TCS_MULTILINE: a tab that does not fit starts a row, and the display area moves down.
    EXPECT_EQ(SendMessageW(tab_, TCM_GETROWCOUNT, 0, 0), 1);
    SetWindowLongW(tab_, GWL_STYLE, GetWindowLongW(tab_, GWL_STYLE) | TCS_MULTILINE);
    // The new width ends 10 pixels short of the second tab's right edge, so the first tab still
    // fits and the second has to wrap. The rectangle measured before the style change gives that
    // width.
    MoveWindow(tab_, 10, 10, second.right - 10, 200, FALSE);
    EXPECT_EQ(SendMessageW(tab_, TCM_GETROWCOUNT, 0, 0), 2);
    RECT wrapped{};
    SendMessageW(tab_, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&wrapped));
    EXPECT_EQ(wrapped.top, first.bottom) << "the second row";
    RECT lower{};
    GetClientRect(tab_, &lower);
    SendMessageW(tab_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&lower));
    // The display area moves by the height of one tab, because one row was added. display was
    // measured with a single row and lower with two.
    EXPECT_EQ(lower.top - display.top, first.bottom - first.top) << "one row lower";
}

TEST_F(TabControlTest, PaintingDrawsTheTabsAndTheFrameOfTheDisplayArea)
{
    insert(0, u"Общие");
    insert(1, u"Бумага");
    // The parent was created without WS_VISIBLE, and a child of a hidden window is not painted.
    ShowWindow(parent_window_, SW_SHOW);
    InvalidateRect(tab_, nullptr, TRUE);
    // Sends WM_PAINT at once instead of waiting for a message loop, so the pixels are there before
    // GetPixel reads them.
    UpdateWindow(tab_);
    RECT client{}, display{}, second{};
    GetClientRect(tab_, &client);
    display = client;
    SendMessageW(tab_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    SendMessageW(tab_, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    HDC dc = GetDC(tab_);
    ASSERT_NE(dc, nullptr);
    const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF dark = GetSysColor(COLOR_3DDKSHADOW);
    RECT first{};
    SendMessageW(tab_, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    struct Row {
        const char* behaviour;
        POINT at;
        COLORREF colour;
    };
    // Points are in the tab control's client coordinates, like the rectangles they come from. The
    // first insertion selected tab 0, so first is the selected tab and second the unselected one.
    // A RECT's bottom lies just outside it: client.bottom - 1 is the last row of pixels, while
    // first.bottom and second.bottom are the row right under the tabs.
    const Row rows[] = {
        {"the frame's lit left edge", {client.left, (display.top + display.bottom) / 2}, light},
        {"the frame's dark bottom edge", {(display.left + display.right) / 2, client.bottom - 1}, dark},
        {"the frame's top edge beside the selected tab", {(second.left + second.right) / 2, second.bottom}, light},
        {"the selected tab joins the display area", {(first.left + first.right) / 2, first.bottom}, face},
        {"inside the display area", {(display.left + display.right) / 2, (display.top + display.bottom) / 2}, face},
        {"an unselected tab's lit top edge", {(second.left + second.right) / 2, second.top}, light},
        {"beside the tabs", {client.right - 2, second.top + 1}, face},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        EXPECT_EQ(GetPixel(dc, row.at.x, row.at.y), row.colour);
    }
    ReleaseDC(tab_, dc);
}

}  // namespace
}  // namespace vnx2::test
