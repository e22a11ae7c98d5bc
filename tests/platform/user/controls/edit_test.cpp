// Edit controls: typing as a person does (WM_CHAR, WM_KEYDOWN), the edit
// messages, and the notifications Windows sends for each kind of change.
#include "control_fixture.h"

namespace vnx2::test {
namespace {

using EditTest = ControlTest;

// Sends characters alone, with a repeat count of 1 and no WM_KEYDOWN. Keys that have no character,
// such as the arrows or DEL, need a WM_KEYDOWN of their own.
void type(HWND edit, const std::u16string& keys)
{
    for (char16_t c : keys)
        SendMessageW(edit, WM_CHAR, c, 1);
}

// One typing case: how the edit is created and prepared, what is typed, and what must be left in
// it afterwards.
struct TypingRow {
    const char* behaviour;
    DWORD style;
    const char16_t* initial;
    int limit;             // 0: the default
    bool select_all;       // before typing
    const char16_t* keys;  // \b is backspace
    const char16_t* expected;
    bool max_text;         // EN_MAXTEXT seen
};

TEST_F(EditTest, Typing)
{
    // Worked cases: with a limit of 3, "abcd" fills up at c, and d is refused with EN_MAXTEXT.
    // With "abc" fully selected under the same limit, z takes the place of three characters, so it
    // fits and no EN_MAXTEXT may come. In a multi-line edit one \r stores two characters, CR and
    // LF, and a single backspace has to take both away again.
    const TypingRow rows[] = {
        {"typing appends at the caret", 0, u"", 0, false, u"abc", u"abc", false},
        {"backspace deletes before the caret", 0, u"", 0, false, u"abc\b", u"ab", false},
        {"backspace on an empty edit does nothing", 0, u"", 0, false, u"\b", u"", false},
        {"typing replaces the selection", 0, u"hello", 0, true, u"x", u"x", false},
        {"backspace deletes the selection", 0, u"hello", 0, true, u"\b", u"", false},
        {"ES_NUMBER refuses what is no digit", ES_NUMBER, u"", 0, false, u"1a-2", u"12", false},
        {"ES_UPPERCASE converts, Cyrillic too", ES_UPPERCASE, u"", 0, false, u"abжз", u"ABЖЗ", false},
        {"ES_LOWERCASE converts", ES_LOWERCASE, u"", 0, false, u"ABC", u"abc", false},
        {"the limit refuses typing beyond it", 0, u"", 3, false, u"abcd", u"abc", true},
        {"a selection at the limit is replaced", 0, u"abc", 3, true, u"z", u"z", false},
        {"a single-line edit ignores ENTER and TAB", 0, u"", 0, false, u"a\r\tb", u"ab", false},
        {"a multi-line edit breaks lines with CR LF", ES_MULTILINE, u"", 0, false, u"a\rb", u"a\r\nb", false},
        {"backspace removes a whole line break", ES_MULTILINE, u"", 0, false, u"a\r\b", u"a", false},
        {"a read-only edit refuses typing", ES_READONLY, u"keep", 0, false, u"x\b", u"keep", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        HWND edit = control(u"Edit", row.style, row.initial);
        if (row.limit)
            SendMessageW(edit, EM_LIMITTEXT, row.limit, 0);
        // A range of 0 to -1 selects the whole text, while a start of -1 just drops the selection.
        SendMessageW(edit, EM_SETSEL, row.select_all ? 0 : -1, -1);
        if (!row.select_all) {
            // The caret at the end.
            SendMessageW(edit, EM_SETSEL, 1000, 1000);
        }
        // Creating and preparing the edit may notify too, and the rows share id 100, so the log is
        // emptied right before the typing.
        clear_notifications();
        type(edit, row.keys);
        EXPECT_EQ(text_of(edit), row.expected);
        auto got = codes();
        // Only the presence of EN_MAXTEXT is compared, not how often it came; the EN_UPDATE and
        // EN_CHANGE codes in the same list are left to the next test.
        EXPECT_EQ(std::count(got.begin(), got.end(), EN_MAXTEXT) > 0, row.max_text);
        DestroyWindow(edit);
    }
}

TEST_F(EditTest, NotificationsOfEachChange)
{
    struct Row {
        const char* behaviour;
        DWORD style;
        // A std::function rather than a plain function pointer, because the focus row captures the
        // fixture to reach parent_.
        std::function<void(HWND)> change;
        std::vector<int> expected;
    };
    const Row rows[] = {
        {"a typed character: EN_UPDATE then EN_CHANGE", 0, [](HWND e) { type(e, u"a"); }, {EN_UPDATE, EN_CHANGE}},
        {"WM_SETTEXT of a single-line edit notifies", 0,
         [](HWND e) { SetWindowTextW(e, u"new"); }, {EN_UPDATE, EN_CHANGE}},
        {"WM_SETTEXT of a multi-line edit sends no EN_CHANGE", ES_MULTILINE,
         [](HWND e) { SetWindowTextW(e, u"new"); }, {EN_UPDATE}},
        {"EM_REPLACESEL notifies", 0,
         [](HWND e) { SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"x")); }, {EN_UPDATE, EN_CHANGE}},
        {"a refused character changes nothing", ES_NUMBER, [](HWND e) { type(e, u"a"); }, {}},
        {"moving the caret changes nothing", 0, [](HWND e) { SendMessageW(e, WM_KEYDOWN, VK_LEFT, 0); }, {}},
        {"DEL deletes after the caret", 0,
         [](HWND e) {
             // The caret goes before the "a" of "abc" so that DEL has a character to remove; at
             // the end of the text there would be nothing to delete and no notification.
             SendMessageW(e, EM_SETSEL, 0, 0);
             SendMessageW(e, WM_KEYDOWN, VK_DELETE, 0);
         },
         {EN_UPDATE, EN_CHANGE}},
        {"focus in and out", 0,
         [this](HWND e) {
             // Focus goes to the edit and back to the parent, so one row sees both codes, in that
             // order.
             SetFocus(e);
             SetFocus(parent_);
         },
         {EN_SETFOCUS, EN_KILLFOCUS}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        HWND edit = control(u"Edit", row.style, u"abc");
        clear_notifications();
        row.change(edit);
        // Compares the whole list, so a missing, extra or reordered code fails the row; EN_UPDATE
        // has to come before EN_CHANGE.
        EXPECT_EQ(codes(), row.expected);
        DestroyWindow(edit);
    }
}

TEST_F(EditTest, SelectionAndReplacement)
{
    HWND edit = control(u"Edit", 0, u"Привет мир");
    // Starting from 99, a value no selection in this text can have, shows that EM_GETSEL really
    // wrote both results.
    DWORD start = 99, end = 99;
    SendMessageW(edit, EM_SETSEL, 2, 5);
    // The selection comes back twice: packed in the return value, start in the low word and end in
    // the high word, and through the two pointers.
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)),
              MAKELRESULT(2, 5));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 5u);
    // The ends are given in reverse; the edit has to report them as 2 and 5 all the same.
    SendMessageW(edit, EM_SETSEL, 5, 2);
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u) << "the lower end comes first";
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(end, 10u) << "-1 selects to the end";
    // "Привет мир" has 10 characters: six letters, a space at index 6 and "мир" at 7 to 9.
    // Replacing 7..10 with the four letters of "всем" puts the caret at 7 + 4 = 11, with start and
    // end equal because nothing stays selected.
    SendMessageW(edit, EM_SETSEL, 7, 10);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"всем"));
    EXPECT_EQ(text_of(edit), u"Привет всем");
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 11u) << "the caret follows the inserted text";
    EXPECT_EQ(end, 11u);
}

TEST_F(EditTest, LimitsModifyReadOnlyAndPassword)
{
    HWND edit = control(u"Edit", 0, u"");
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 32767);
    // A limit of 0 does not forbid text; it asks for the largest limit, which is read back on the
    // next line.
    SendMessageW(edit, EM_LIMITTEXT, 0, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
    SendMessageW(edit, EM_SETLIMITTEXT, 2, 0);
    SetWindowTextW(edit, u"longer than two");
    EXPECT_EQ(text_of(edit), u"longer than two") << "WM_SETTEXT ignores the limit";

    EXPECT_FALSE(SendMessageW(edit, EM_GETMODIFY, 0, 0)) << "WM_SETTEXT clears the modify flag";
    // The text is 15 characters long under a limit of 2. Selecting it first lets the typed x
    // replace it and fit; without the selection the limit would refuse x and the modify flag would
    // stay clear.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    type(edit, u"x");
    EXPECT_TRUE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
    // Clearing the modify flag must leave the undo record alone, as the undo below still has to
    // bring the old text back.
    SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    EXPECT_FALSE(SendMessageW(edit, EM_GETMODIFY, 0, 0));

    EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    // Undo restores 15 characters although the limit is still 2.
    SendMessageW(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(text_of(edit), u"longer than two");

    SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
    type(edit, u"y");
    EXPECT_EQ(text_of(edit), u"longer than two");
    SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
    EXPECT_FALSE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);

    // Id 101 keeps this edit apart from the first one, which is still alive; both go with the
    // parent in TearDown.
    HWND password = control(u"Edit", ES_PASSWORD, u"", 101);
    EXPECT_EQ(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), u'*');
    type(password, u"secret");
    EXPECT_EQ(text_of(password), u"secret") << "the program reads the real text";
    EXPECT_EQ(GetWindowTextLengthW(password), 6);
}

TEST_F(EditTest, Lines)
{
    HWND single = control(u"Edit", 0, u"one line");
    EXPECT_EQ(SendMessageW(single, EM_GETLINECOUNT, 0, 0), 1);
    // Offsets used below: "first" is 0 to 4 with its break at 5 and 6, "second" is 7 to 12 with
    // its break at 13 and 14, the empty line starts at 15 and "last" at 17.
    HWND multi = control(u"Edit", ES_MULTILINE, u"first\r\nsecond\r\n\r\nlast", 101);
    struct Row {
        const char* behaviour;
        UINT message;
        WPARAM wparam;
        LRESULT expected;
    };
    const Row rows[] = {
        {"lines end at CR LF, empty ones count", EM_GETLINECOUNT, 0, 4},
        {"the second line starts after the first break", EM_LINEINDEX, 1, 7},
        {"the empty line", EM_LINEINDEX, 2, 15},
        {"a line past the end has no index", EM_LINEINDEX, 9, -1},
        {"a character's line", EM_LINEFROMCHAR, 8, 1},
        {"the length of the line holding a character", EM_LINELENGTH, 8, 6},
        {"the length of the empty line", EM_LINELENGTH, 15, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        EXPECT_EQ(SendMessageW(multi, row.message, row.wparam, 0), row.expected);
    }
    char16_t buffer[16] = {};
    // EM_GETLINE reads the buffer's size in characters from its first element, so that has to be
    // set again before the next call, which finds text there.
    buffer[0] = 16;
    EXPECT_EQ(SendMessageW(multi, EM_GETLINE, 3, reinterpret_cast<LPARAM>(buffer)), 4);
    // EM_GETLINE adds no terminator, so the string is built from an explicit count.
    EXPECT_EQ(std::u16string(buffer, 4), u"last");
    buffer[0] = 3;
    EXPECT_EQ(SendMessageW(multi, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buffer)), 3) << "cut to the buffer's size";
    EXPECT_EQ(std::u16string(buffer, 3), u"sec");
    EXPECT_EQ(SendMessageW(multi, WM_GETDLGCODE, 0, 0) & (DLGC_WANTCHARS | DLGC_HASSETSEL),
              DLGC_WANTCHARS | DLGC_HASSETSEL);
}

}  // namespace
}  // namespace vnx2::test
