// Combo boxes: the CB_ messages, the edit part, the dropped list, and
// CBN_SELCHANGE for a person's choices only.
#include "control_fixture.h"

namespace vnx2::test {
namespace {

using ComboBoxTest = ControlTest;

// The order is deliberately unsorted: Letter 0, A4 1, Legal 2, A5 3. With CBS_SORT the same items
// become A4, A5, Legal, Letter. The tests below rely on these indices.
void fill(HWND combo)
{
    for (const char16_t* text : {u"Letter", u"A4", u"Legal", u"A5"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

std::u16string item(HWND combo, int index)
{
    char16_t buffer[64] = {};
    // CB_GETLBTEXT is given no buffer size, so items read this way must stay under 64 characters.
    // The returned length leaves out the terminator.
    LRESULT length = SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer));
    // The error is tested before the cast, since CB_ERR is -1 and would become a huge size. The
    // marker text equals none of the items used.
    return length == CB_ERR ? u"<err>" : std::u16string(buffer, static_cast<size_t>(length));
}

TEST_F(ComboBoxTest, Messages)
{
    HWND combo = control(u"ComboBox", CBS_DROPDOWNLIST);
    HWND sorted = control(u"ComboBox", CBS_DROPDOWNLIST | CBS_SORT, u"", 101);
    fill(combo);
    fill(sorted);
    struct Row {
        const char* behaviour;
        HWND combo;
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        LRESULT expected;
    };
    auto text = [](const char16_t* t) { return reinterpret_cast<LPARAM>(t); };
    // The rows share two combo boxes and run in order, each building on the ones before. Adding B5
    // makes 5 items, inserting First makes 6, and deleting index 0 returns 5 and restores Letter
    // to 0. A search begins after the given index: "le" from -1 finds Letter at 0, from 0 it finds
    // Legal at 2. Moving or adding a row can change the results of later ones.
    const Row rows[] = {
        {"CB_GETCOUNT", combo, CB_GETCOUNT, 0, 0, 4},
        {"nothing is selected at first", combo, CB_GETCURSEL, 0, 0, CB_ERR},
        {"CB_ADDSTRING appends without CBS_SORT", combo, CB_ADDSTRING, 0, text(u"B5"), 4},
        {"CBS_SORT places the item in order", sorted, CB_ADDSTRING, 0, text(u"B5"), 2},
        {"CB_INSERTSTRING at an index", combo, CB_INSERTSTRING, 0, text(u"First"), 0},
        {"CB_INSERTSTRING past the end", combo, CB_INSERTSTRING, 50, text(u"x"), CB_ERR},
        {"CB_GETLBTEXTLEN", combo, CB_GETLBTEXTLEN, 0, 0, 5},
        {"CB_GETLBTEXTLEN of no item", combo, CB_GETLBTEXTLEN, 50, 0, CB_ERR},
        {"CB_DELETESTRING returns the count left", combo, CB_DELETESTRING, 0, 0, 5},
        {"CB_DELETESTRING of no item", combo, CB_DELETESTRING, 50, 0, CB_ERR},
        {"CB_FINDSTRING by prefix ignoring case", combo, CB_FINDSTRING, WPARAM(-1), text(u"le"), 0},
        {"CB_FINDSTRING after an index", combo, CB_FINDSTRING, 0, text(u"le"), 2},
        {"CB_FINDSTRINGEXACT", combo, CB_FINDSTRINGEXACT, WPARAM(-1), text(u"a5"), 3},
        {"CB_FINDSTRINGEXACT of a prefix fails", combo, CB_FINDSTRINGEXACT, WPARAM(-1), text(u"Le"), CB_ERR},
        {"CB_SETCURSEL", combo, CB_SETCURSEL, 1, 0, 1},
        {"CB_GETCURSEL", combo, CB_GETCURSEL, 0, 0, 1},
        {"CB_SETCURSEL of no item fails and clears", combo, CB_SETCURSEL, 50, 0, CB_ERR},
        {"so nothing is selected", combo, CB_GETCURSEL, 0, 0, CB_ERR},
        {"CB_SELECTSTRING selects by prefix", combo, CB_SELECTSTRING, WPARAM(-1), text(u"leg"), 2},
        {"CB_SELECTSTRING of nothing fails", combo, CB_SELECTSTRING, WPARAM(-1), text(u"zzz"), CB_ERR},
        {"the selection stays", combo, CB_GETCURSEL, 0, 0, 2},
        {"CB_SETITEMDATA", combo, CB_SETITEMDATA, 2, 0xABCD, TRUE},
        {"CB_GETITEMDATA", combo, CB_GETITEMDATA, 2, 0, 0xABCD},
        {"CB_GETITEMDATA of no item", combo, CB_GETITEMDATA, 50, 0, CB_ERR},
        {"CB_SETEXTENDEDUI", combo, CB_SETEXTENDEDUI, TRUE, 0, CB_OKAY},
        {"CB_GETEXTENDEDUI", combo, CB_GETEXTENDEDUI, 0, 0, TRUE},
        {"a drop-down list has no edit selection", combo, CB_GETEDITSEL, 0, 0, CB_ERR},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        EXPECT_EQ(SendMessageW(row.combo, row.message, row.wparam, row.lparam), row.expected);
    }
    // With B5 added the sorted list is A4, A5, B5, Legal, Letter, so indices 0, 2 and 4 check both
    // ends and the new item.
    EXPECT_EQ(item(sorted, 0), u"A4");
    EXPECT_EQ(item(sorted, 2), u"B5");
    EXPECT_EQ(item(sorted, 4), u"Letter");
    // The selection comes from the CB_SELECTSTRING row, which the failed search after it left in
    // place.
    EXPECT_EQ(text_of(combo), u"Legal") << "a drop-down list shows the selected item";
    EXPECT_TRUE(codes().empty()) << "no message sends CBN_SELCHANGE";
    // Emptying the list also takes away the shown text, since the selected item no longer exists.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(text_of(combo), u"");
}

TEST_F(ComboBoxTest, PeoplesChoices)
{
    struct Row {
        const char* behaviour;
        DWORD style;
        std::function<void(HWND)> act;
        LRESULT selection;
        // The codes must match exactly and in this order, so an extra notification fails the row
        // too.
        std::vector<int> expected;
    };
    // Each row starts with Letter selected at index 0. Typing "l" therefore goes on to Legal at 2
    // instead of finding Letter again.
    const Row rows[] = {
        {"CB_SETCURSEL is not a person's choice", CBS_DROPDOWNLIST,
         [](HWND c) { SendMessageW(c, CB_SETCURSEL, 2, 0); }, 2, {}},
        {"the down arrow selects the next item", CBS_DROPDOWNLIST,
         [](HWND c) { SendMessageW(c, WM_KEYDOWN, VK_DOWN, 0); }, 1, {CBN_SELCHANGE}},
        {"the up arrow at the first item changes nothing", CBS_DROPDOWNLIST,
         [](HWND c) { SendMessageW(c, WM_KEYDOWN, VK_UP, 0); }, 0, {}},
        {"a typed letter selects an item starting with it", CBS_DROPDOWNLIST,
         [](HWND c) { SendMessageW(c, WM_CHAR, u'l', 0); }, 2, {CBN_SELCHANGE}},
        {"opening and closing the list", CBS_DROPDOWNLIST,
         [](HWND c) {
             SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
             // Checked inside the action because the loop sees the combo box only after the list
             // has closed again.
             EXPECT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
             SendMessageW(c, CB_SHOWDROPDOWN, FALSE, 0);
             EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
         },
         0, {CBN_DROPDOWN, CBN_CLOSEUP}},
        {"F4 opens, the arrow chooses, ENTER closes", CBS_DROPDOWNLIST,
         [](HWND c) {
             // 0x73 is the virtual key code of F4. The arrow then changes the selection while the
             // list is open, and ENTER confirms it, so CBN_SELENDOK arrives before CBN_CLOSEUP.
             SendMessageW(c, WM_KEYDOWN, 0x73, 0);
             SendMessageW(c, WM_KEYDOWN, VK_DOWN, 0);
             SendMessageW(c, WM_KEYDOWN, VK_RETURN, 0);
         },
         1, {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
        {"ESC closes the list and restores the selection", CBS_DROPDOWNLIST,
         [](HWND c) {
             // Opening with the mouse also takes the focus, hence the leading CBN_SETFOCUS. The
             // arrow moves the selection from 0 to 1, and ESC puts it back to 0 without a second
             // CBN_SELCHANGE.
             SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, 0);
             SendMessageW(c, WM_KEYDOWN, VK_DOWN, 0);
             SendMessageW(c, WM_KEYDOWN, VK_ESCAPE, 0);
         },
         0, {CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDCANCEL, CBN_CLOSEUP}},
        {"with the extended interface the down arrow opens the list", CBS_DROPDOWNLIST,
         [](HWND c) {
             SendMessageW(c, CB_SETEXTENDEDUI, TRUE, 0);
             // The same key on a closed list selects the next item in the plain interface; here it
             // must leave the selection at 0.
             SendMessageW(c, WM_KEYDOWN, VK_DOWN, 0);
         },
         0, {CBN_DROPDOWN}},
        {"typing into a drop-down combo box edits its text", CBS_DROPDOWN,
         [](HWND c) { SendMessageW(c, WM_CHAR, u'x', 0); }, 0, {CBN_EDITUPDATE, CBN_EDITCHANGE}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        HWND combo = control(u"ComboBox", row.style);
        fill(combo);
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        // Comes after the filling and the first selection, so the recorded codes belong to the
        // action alone.
        clear_notifications();
        row.act(combo);
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), row.selection);
        EXPECT_EQ(codes(), row.expected);
        // Takes the focus away before the window is destroyed. Codes this causes come after the
        // check and are cleared in the next round.
        SetFocus(parent_);
        DestroyWindow(combo);
    }
}

TEST_F(ComboBoxTest, EditPart)
{
    HWND combo = control(u"ComboBox", CBS_DROPDOWN, u"Custom");
    fill(combo);
    EXPECT_EQ(text_of(combo), u"Custom");
    HWND edit = GetDlgItem(combo, 1001);
    ASSERT_NE(edit, nullptr) << "the edit part is child 1001";
    // CB_SETCURSEL replaces "Custom" in the edit with "A4", yet must send no CBN_EDITCHANGE or
    // CBN_EDITUPDATE.
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(text_of(combo), u"A4") << "a selection shows in the edit";
    EXPECT_TRUE(codes().empty()) << "and is no typing";
    SendMessageW(combo, CB_LIMITTEXT, 3, 0);
    // A start of 0 and an end of -1 select the whole text, so the first typed letter replaces
    // "A4". Otherwise the old text would take up part of the limit of 3.
    SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    // The letters go to the edit child itself. Of the seven, the first three fit and the rest are
    // dropped, leaving "Tab".
    for (char16_t c : std::u16string(u"Tabloid"))
        SendMessageW(edit, WM_CHAR, c, 0);
    EXPECT_EQ(text_of(combo), u"Tab") << "CB_LIMITTEXT limits the edit";
    EXPECT_EQ(SendMessageW(combo, WM_GETTEXTLENGTH, 0, 0), 3);
    // The limit applies to typing and not to text set by the program, so all nine characters
    // arrive although it is still 3. The text set on the combo box must show up in its edit child.
    SetWindowTextW(combo, u"Executive");
    EXPECT_EQ(text_of(edit), u"Executive");

    HWND simple = control(u"ComboBox", CBS_SIMPLE, u"", 101);
    EXPECT_TRUE(SendMessageW(simple, CB_GETDROPPEDSTATE, 0, 0)) << "a simple combo box always shows its list";
    // The extended interface concerns opening the list, and a simple combo box has none to open,
    // so the request is refused.
    EXPECT_EQ(SendMessageW(simple, CB_SETEXTENDEDUI, TRUE, 0), CB_ERR);
    HWND list = control(u"ComboBox", CBS_DROPDOWNLIST, u"", 102);
    fill(list);
    // The match ignores case: "legal" selects Legal at index 2. A text that is not in the list,
    // such as "Tabloid", gives CB_ERR.
    EXPECT_EQ(SendMessageW(list, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"legal")), TRUE)
        << "a drop-down list takes a text that is one of its items";
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageW(list, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Tabloid")), CB_ERR);
}

}  // namespace
}  // namespace vnx2::test
