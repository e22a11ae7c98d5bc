// List boxes: the LB_ messages and their errors, and the selection a
// person makes with the mouse and keys, which alone sends LBN_SELCHANGE.
#include "control_fixture.h"

namespace vnx2::test {
namespace {

using ListBoxTest = ControlTest;

// Returns the index the item got, which under LBS_SORT need not be the last one, or a negative
// error value.
LRESULT add(HWND list, const char16_t* text)
{
    return SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// LB_GETTEXT is not told the buffer's size, so item texts must stay below 64 characters. An error
// gives "<err>", which keeps it apart from an item whose text is empty.
std::u16string item(HWND list, int index)
{
    char16_t buffer[64] = {};
    LRESULT length = SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer));
    return length == LB_ERR ? u"<err>" : std::u16string(buffer, static_cast<size_t>(length));
}

TEST_F(ListBoxTest, ItemsAndErrors)
{
    HWND list = control(u"ListBox", 0);
    // Filled with the same texts as the unsorted list, so a difference in order comes from
    // LBS_SORT alone.
    HWND sorted = control(u"ListBox", LBS_SORT, u"", 101);
    for (const char16_t* text : {u"банан", u"Apple", u"cherry", u"apple"}) {
        add(list, text);
        add(sorted, text);
    }
    struct Row {
        const char* behaviour;
        HWND list;
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        LRESULT expected;
    };
    auto text = [](const char16_t* t) { return reinterpret_cast<LPARAM>(t); };
    // The rows run in order on the same two lists, and later ones build on earlier ones. After the
    // insertions the unsorted list reads банан, inserted, Apple, cherry, apple, date, last;
    // deleting index 6 leaves six. A search for "app" from 4 starts at 5, wraps round and finds
    // Apple at 2, while from 2 it finds apple at 4. Adding, moving or removing a row shifts the
    // indexes expected after it.
    const Row rows[] = {
        {"LB_ADDSTRING appends without LBS_SORT", list, LB_ADDSTRING, 0, text(u"date"), 4},
        {"LBS_SORT places an item in order, ignoring case", sorted, LB_ADDSTRING, 0, text(u"Banana"), 2},
        {"LB_INSERTSTRING at an index", list, LB_INSERTSTRING, 1, text(u"inserted"), 1},
        {"LB_INSERTSTRING -1 appends", list, LB_INSERTSTRING, WPARAM(-1), text(u"last"), 6},
        {"LB_INSERTSTRING past the end fails", list, LB_INSERTSTRING, 99, text(u"x"), LB_ERR},
        {"LB_GETCOUNT", list, LB_GETCOUNT, 0, 0, 7},
        {"LB_GETTEXTLEN", list, LB_GETTEXTLEN, 0, 0, 5},
        {"LB_GETTEXTLEN of no item", list, LB_GETTEXTLEN, 50, 0, LB_ERR},
        {"LB_DELETESTRING returns the count left", list, LB_DELETESTRING, 6, 0, 6},
        {"LB_DELETESTRING of no item", list, LB_DELETESTRING, 50, 0, LB_ERR},
        {"LB_FINDSTRING matches a prefix ignoring case", list, LB_FINDSTRING, WPARAM(-1), text(u"APP"), 2},
        {"LB_FINDSTRING starts after the index and wraps", list, LB_FINDSTRING, 4, text(u"app"), 2},
        {"LB_FINDSTRING finds the next one", list, LB_FINDSTRING, 2, text(u"app"), 4},
        {"LB_FINDSTRINGEXACT wants the whole text", list, LB_FINDSTRINGEXACT, WPARAM(-1), text(u"appl"), LB_ERR},
        {"LB_FINDSTRINGEXACT ignores case", list, LB_FINDSTRINGEXACT, WPARAM(-1), text(u"CHERRY"), 3},
        {"LB_FINDSTRING of Cyrillic", list, LB_FINDSTRING, WPARAM(-1), text(u"БАН"), 0},
        {"LB_SETCURSEL selects", list, LB_SETCURSEL, 3, 0, 3},
        {"LB_GETCURSEL", list, LB_GETCURSEL, 0, 0, 3},
        {"LB_SETCURSEL of no item fails", list, LB_SETCURSEL, 50, 0, LB_ERR},
        {"LB_SETCURSEL -1 removes the selection and returns LB_ERR", list, LB_SETCURSEL, WPARAM(-1), 0, LB_ERR},
        {"after that nothing is selected", list, LB_GETCURSEL, 0, 0, LB_ERR},
        {"LB_SELECTSTRING selects by prefix", list, LB_SELECTSTRING, WPARAM(-1), text(u"ch"), 3},
        {"LB_GETSEL of the selected item", list, LB_GETSEL, 3, 0, 1},
        {"LB_GETSEL of another", list, LB_GETSEL, 2, 0, 0},
        {"LB_GETSELCOUNT is for multiple selection only", list, LB_GETSELCOUNT, 0, 0, LB_ERR},
        {"LB_SETSEL is for multiple selection only", list, LB_SETSEL, TRUE, 1, LB_ERR},
        {"LB_SETITEMDATA", list, LB_SETITEMDATA, 1, 0x1234, TRUE},
        {"LB_GETITEMDATA", list, LB_GETITEMDATA, 1, 0, 0x1234},
        {"LB_SETITEMDATA of no item", list, LB_SETITEMDATA, 50, 1, LB_ERR},
        {"LB_SETTOPINDEX", list, LB_SETTOPINDEX, 2, 0, 0},
        {"LB_GETTOPINDEX", list, LB_GETTOPINDEX, 0, 0, 2},
        {"LB_SETTOPINDEX of no item", list, LB_SETTOPINDEX, 50, 0, LB_ERR},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        EXPECT_EQ(SendMessageW(row.list, row.message, row.wparam, row.lparam), row.expected);
    }
    // Case is ignored in the order, so Banana stands between apple and cherry instead of ahead of
    // the lower-case words; the Cyrillic item follows the Latin ones.
    EXPECT_EQ(item(sorted, 0), u"Apple");
    EXPECT_EQ(item(sorted, 1), u"apple");
    EXPECT_EQ(item(sorted, 2), u"Banana");
    EXPECT_EQ(item(sorted, 3), u"cherry");
    EXPECT_EQ(item(sorted, 4), u"банан");
    EXPECT_EQ(item(list, 99), u"<err>");
    EXPECT_TRUE(codes().empty()) << "no message sends LBN_SELCHANGE";

    // Item 3 is cherry. Deleting item 0 moves it to 2, and the selection has to follow the item
    // instead of staying on the old index.
    SendMessageW(list, LB_SETCURSEL, 3, 0);
    SendMessageW(list, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2) << "the selection moves with its item";
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListBoxTest, MultipleSelection)
{
    HWND list = control(u"ListBox", LBS_MULTIPLESEL | LBS_NOTIFY);
    for (const char16_t* text : {u"a", u"b", u"c", u"d"})
        add(list, text);
    // LB_SETSEL takes the new state in wparam and the index in lparam, the reverse of what most
    // list messages do with an index; it returns 0 on success.
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, TRUE, 1), 0);
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, TRUE, 3), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 2);
    int selected[4] = {};
    // Returns how many indexes it wrote, here 1 and 3 in ascending order.
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(selected)), 2);
    EXPECT_EQ(selected[0], 1);
    EXPECT_EQ(selected[1], 3);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 0, 0), LB_ERR) << "LB_SETCURSEL is for single selection";
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, FALSE, -1), 0) << "-1: every item";
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 0);

    // A person's click toggles one item.
    int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    // With a height of h, y = 2h + 1 falls in the third item, index 2. Two clicks there switch it
    // on and off again, and the third click, at y = 1, switches item 0 on.
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, height * 2 + 1));
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, height * 2 + 1));
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 1));
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 2, 0), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 0, 0), 1);
    auto got = codes();
    // The log was not cleared in this test, so a count of exactly 3, one for each click, also
    // shows that the LB_SETSEL messages above sent no LBN_SELCHANGE. Counting ignores other codes,
    // such as the focus notification a click can bring.
    EXPECT_EQ(std::count(got.begin(), got.end(), LBN_SELCHANGE), 3);
}

TEST_F(ListBoxTest, PeoplesChoicesNotify)
{
    // One action on a fresh list of four items: the index selected afterwards and the exact codes
    // the parent must get.
    struct Row {
        const char* behaviour;
        DWORD style;
        std::function<void(HWND, int)> act;  // gets the item height
        LRESULT selection;
        std::vector<int> expected;
    };
    // A click takes the focus, so LBN_SETFOCUS comes first, before LBN_SELCHANGE. Keys, characters
    // and the double click are sent straight to the window without moving the focus, so their rows
    // expect no focus code. For the click on index 2, a height of 16 would give y = 2 * 16 + 2 =
    // 34, and 34 / 16 is 2.
    const Row rows[] = {
        {"a click selects the item under it", LBS_NOTIFY,
         [](HWND l, int h) { SendMessageW(l, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, h * 2 + 2)); }, 2,
         {LBN_SETFOCUS, LBN_SELCHANGE}},
        {"without LBS_NOTIFY no selection change is told", 0,
         [](HWND l, int h) { SendMessageW(l, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, h * 2 + 2)); }, 2,
         {LBN_SETFOCUS}},
        {"a click on the selected item is no change", LBS_NOTIFY,
         [](HWND l, int) { SendMessageW(l, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 1)); }, 0, {LBN_SETFOCUS}},
        {"the down arrow selects the next item", LBS_NOTIFY,
         [](HWND l, int) { SendMessageW(l, WM_KEYDOWN, VK_DOWN, 0); }, 1, {LBN_SELCHANGE}},
        {"END selects the last item", LBS_NOTIFY, [](HWND l, int) { SendMessageW(l, WM_KEYDOWN, VK_END, 0); }, 3,
         {LBN_SELCHANGE}},
        {"the up arrow stops at the first item", LBS_NOTIFY,
         [](HWND l, int) { SendMessageW(l, WM_KEYDOWN, VK_UP, 0); }, 0, {}},
        {"a typed letter selects the next item starting with it", LBS_NOTIFY,
         [](HWND l, int) { SendMessageW(l, WM_CHAR, u'c', 0); }, 2, {LBN_SELCHANGE}},
        {"a double click is told", LBS_NOTIFY,
         [](HWND l, int) { SendMessageW(l, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 1)); }, 0, {LBN_DBLCLK}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        HWND list = control(u"ListBox", row.style);
        for (const char16_t* text : {u"apple", u"banana", u"cherry", u"date"})
            add(list, text);
        // The first item is selected to begin with, which is what makes the click at y = 1 and the
        // up arrow no change, and what lets the down arrow arrive at 1.
        SendMessageW(list, LB_SETCURSEL, 0, 0);
        int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        // Drops what creating and filling the list sent, and also the codes that the focus change
        // at the end of the previous row brought.
        clear_notifications();
        row.act(list, height);
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), row.selection);
        EXPECT_EQ(codes(), row.expected);
        // Gives the focus back before the list goes, so the next row starts with the focus on the
        // parent and a click has a focus change to report.
        SetFocus(parent_);
        DestroyWindow(list);
    }
}

TEST_F(ListBoxTest, OwnerIsToldOfMeasuresAndDeletions)
{
    HWND owner_drawn = control(u"ListBox", LBS_OWNERDRAWFIXED | LBS_HASSTRINGS);
    // The parent answers WM_MEASUREITEM while the list is being created, so the height of 21 is in
    // place before an item exists.
    EXPECT_EQ(SendMessageW(owner_drawn, LB_GETITEMHEIGHT, 0, 0), kMeasuredHeight) << "WM_MEASUREITEM sets the height";
    // Both controls exist before the first pass, as the list in braces is built first. They run
    // through the same steps, the combo box with the CB_ messages in place of the LB_ ones.
    for (HWND list : {owner_drawn, control(u"ComboBox", CBS_DROPDOWNLIST, u"", 101)}) {
        const bool combo = list != owner_drawn;
        // This local add is a message number and hides the add() helper inside the loop.
        const UINT add = combo ? CB_ADDSTRING : LB_ADDSTRING, set_data = combo ? CB_SETITEMDATA : LB_SETITEMDATA;
        for (const char16_t* text : {u"a", u"b", u"c"})
            SendMessageW(list, add, 0, reinterpret_cast<LPARAM>(text));
        // Items a and c get data, b keeps none: b is the one whose deletion must stay silent.
        SendMessageW(list, set_data, 0, 11);
        SendMessageW(list, set_data, 2, 33);
        clear_notifications();
        // Deleting index 0 twice removes a, reported with 11, and then b, which moved up to 0.
        // What is left is c with 33 at index 0; d is added at index 1 and given 44. The reset then
        // reports 33 and 44 in index order.
        SendMessageW(list, combo ? CB_DELETESTRING : LB_DELETESTRING, 0, 0);
        SendMessageW(list, combo ? CB_DELETESTRING : LB_DELETESTRING, 0, 0);  // no item data: no message
        SendMessageW(list, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"d"));
        SendMessageW(list, set_data, 1, 44);
        SendMessageW(list, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
        // One more item with data, to see that destroying the control reports what it still holds
        // just as a reset does.
        SendMessageW(list, add, 0, reinterpret_cast<LPARAM>(u"e"));
        SendMessageW(list, set_data, 0, 55);
        DestroyWindow(list);
        const int id = combo ? 101 : 100;
        // The whole log is compared, not just one control's codes, so a stray notification of
        // another kind or from the other control would fail here as well.
        EXPECT_EQ(notifications(), (std::vector<Notification>{{WM_DELETEITEM, id, 11},
                                                              {WM_DELETEITEM, id, 33},
                                                              {WM_DELETEITEM, id, 44},
                                                              {WM_DELETEITEM, id, 55}}))
            << (combo ? "combo box" : "list box");
    }
}

}  // namespace
}  // namespace vnx2::test
