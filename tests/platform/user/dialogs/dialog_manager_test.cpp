// The dialog manager: dialogs made from templates (children, ids, fonts,
// the focus rule, the DWLP_ longs), the dialog procedure's protocol, the
// modal loop ended from another thread, and dialog units.
#include "control_fixture.h"
#include "dlgtest_ids.h"
#include "template_builder.h"

#include <atomic>
#include <thread>

namespace vnx2::test {
namespace {

// What the test dialog procedure saw and how it answers.
struct ProcRecord {
    std::atomic<int> init_calls{0};
    HWND init_focus = nullptr;
    LPARAM init_param = 0;
    // Returned from WM_INITDIALOG as it is; TRUE lets the dialog manager set the focus, FALSE
    // keeps it from doing so.
    INT_PTR init_result = TRUE;
    int end_in_init = 0;  // non-zero: EndDialog with it from WM_INITDIALOG
    // Ids of the pressed buttons, in the order their WM_COMMAND arrived. Tests that reuse a record
    // clear this before the step they measure.
    std::vector<int> commands;
    bool nc_destroyed = false;
};
// The way from the free callback to the running test's record: set in SetUp, null again from
// TearDown on.
ProcRecord* record = nullptr;

INT_PTR CALLBACK test_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Dialogs left to the parent's destruction outlive the record.
    if (!record)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        ++record->init_calls;
        record->init_focus = reinterpret_cast<HWND>(wparam);
        record->init_param = lparam;
        // The procedure still returns init_result afterwards; EndDialog only marks the dialog as
        // finished.
        if (record->end_in_init)
            EndDialog(dialog, record->end_in_init);
        return record->init_result;
    case WM_COMMAND:
        // Button presses only; the edits' notifications are no commands.
        if (HIWORD(wparam) != BN_CLICKED)
            return FALSE;
        record->commands.push_back(LOWORD(wparam));
        // In a modal dialog this ends the loop with the id as its result. A modeless one is only
        // hidden by EndDialog and stays a window until it is destroyed.
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, LOWORD(wparam));
        return TRUE;
    case WM_NOTIFY:
        // The two steps of answering through a dialog procedure: store the result in
        // DWLP_MSGRESULT, then return TRUE. Other codes return FALSE and so get the default
        // result.
        if (reinterpret_cast<NMHDR*>(lparam)->code == 1) {
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 123);
            return TRUE;
        }
        return FALSE;
    case WM_CTLCOLORSTATIC:
        // The brush is itself the return value; colour messages are among the few that do not go
        // through DWLP_MSGRESULT.
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_NCDESTROY:
        record->nc_destroyed = true;
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT CALLBACK plain_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class DialogTest : public ControlTest {
protected:
    void SetUp() override
    {
        // Comes first because it prepares the parent_ that the dialogs are created under.
        ControlTest::SetUp();
        record = &record_;
        // The template names a common control; a local class of that name
        // keeps these tests independent of the common controls.
        WNDCLASSW wc{};
        wc.lpfnWndProc = plain_proc;
        wc.lpszClassName = u"msctls_trackbar32";
        // Has to happen before IDD_EXTENDED is created, since a control of an unregistered class
        // fails the whole dialog.
        RegisterClassW(&wc);
        module_ = load_test_dll();
    }
    void TearDown() override
    {
        // Cleared before the base class takes the parent down: dialogs still open are destroyed
        // with it and send test_proc their last messages.
        record = nullptr;
        ControlTest::TearDown();
    }

    // A null parent means the fixture's parent_. WM_INITDIALOG is sent inside this call, so the
    // record has to be set up beforehand.
    HWND create(WORD id, HWND parent = nullptr, LPARAM param = 77)
    {
        return CreateDialogParamW(module_, MAKEINTRESOURCEW(id), parent ? parent : parent_, test_proc, param);
    }
    // Builds from a template in memory, so no module is involved and the init parameter is 0.
    HWND create(const TemplateBuilder& t)
    {
        return CreateDialogIndirectParamW(nullptr, t.get(), parent_, test_proc, 0);
    }

    // Walks the direct children from the top of the Z order down. The dialog manager adds controls
    // in template order, so this is also the order in which TAB and the arrow keys meet them.
    std::vector<int> child_ids(HWND dialog)
    {
        std::vector<int> ids;
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            ids.push_back(GetDlgCtrlID(child));
        return ids;
    }

    ProcRecord record_;
    HMODULE module_ = nullptr;
};

TEST_F(DialogTest, ChildrenInTemplateOrderWithIdsClassesAndFont)
{
    HWND dialog = create(IDD_EXTENDED);
    ASSERT_NE(dialog, nullptr) << GetLastError();
    // Comparing whole vectors also catches a missing, extra or misplaced control.
    EXPECT_EQ(child_ids(dialog), (std::vector<int>{IDC_LABEL, IDC_NAME, IDC_PICTURE, IDC_SLIDER, IDC_COPIES,
                                                   IDC_LIST, IDC_DUPLEX, IDC_GROUP, IDC_PORTRAIT, IDC_LANDSCAPE,
                                                   IDC_SCROLL, IDC_CUSTOMDATA, IDOK, IDCANCEL}));
    char16_t name[64] = {};
    GetClassNameW(dialog, name, 64);
    EXPECT_EQ(std::u16string(name), u"#32770");
    struct Row {
        int id;
        const char16_t* class_name;
    };
    for (Row row : {Row{IDC_LABEL, u"Static"}, Row{IDC_NAME, u"Edit"}, Row{IDC_COPIES, u"ComboBox"},
                    Row{IDC_LIST, u"ListBox"}, Row{IDC_DUPLEX, u"Button"}, Row{IDC_SCROLL, u"ScrollBar"}}) {
        GetClassNameW(GetDlgItem(dialog, row.id), name, 64);
        // Class names are matched without regard to case, hence the comparison that ignores it.
        EXPECT_EQ(lstrcmpiW(name, row.class_name), 0) << row.id;
    }
    GetWindowTextW(dialog, name, 64);
    EXPECT_EQ(std::u16string(name), u"Настройки печати");
    EXPECT_EQ(text_of(GetDlgItem(dialog, IDC_DUPLEX)), u"Двусторонняя");
    // Sent by control id; a 0 here would mean the static came up without its image.
    EXPECT_NE(SendDlgItemMessageW(dialog, IDC_PICTURE, STM_GETICON, 0, 0), 0) << "the icon of the ordinal title";
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);

    // The template's font goes to the dialog and to every control.
    auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // The slider is the test's own class; scroll bars keep no font.
        if (GetDlgCtrlID(child) != IDC_SLIDER && GetDlgCtrlID(child) != IDC_SCROLL) {
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)), font) << GetDlgCtrlID(child);
        }
    }
    LOGFONTW logfont{};
    // Reads the font back as a LOGFONT, so the values below are what was asked for in the template
    // and not the face the system picked to stand in for it.
    ASSERT_TRUE(GetObjectW(font, sizeof(logfont), &logfont));
    EXPECT_EQ(std::u16string(logfont.lfFaceName), u"MS Shell Dlg");
    EXPECT_EQ(logfont.lfWeight, 700);
    EXPECT_TRUE(logfont.lfItalic);
    EXPECT_EQ(logfont.lfCharSet, 0xCC);

    // Controls sit where their dialog units say.
    RECT expected{50, 5, 150, 17};
    // Converts in place from dialog units, using the dialog's own font. With a base of 6 pixels
    // per 4 units, the width of 150 - 50 = 100 units becomes 150 pixels.
    ASSERT_TRUE(MapDialogRect(dialog, &expected));
    RECT actual{};
    GetWindowRect(GetDlgItem(dialog, IDC_NAME), &actual);
    // GetWindowRect answers in screen coordinates. A null source window means the screen, and the
    // RECT is passed as two points, so both corners move into the dialog's client area.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right - actual.left, expected.right - expected.left);
    EXPECT_EQ(actual.bottom - actual.top, expected.bottom - expected.top);
    DestroyWindow(dialog);
}

TEST_F(DialogTest, InitDialogAndTheFocusRule)
{
    struct Row {
        const char* behaviour;
        INT_PTR result;
        bool focus_on_first;
    };
    const Row rows[] = {
        {"TRUE gives the focus to the first tab stop", TRUE, true},
        {"FALSE leaves the focus where the procedure put it", FALSE, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // Set before the dialog exists, because the procedure answers WM_INITDIALOG during
        // creation.
        record_.init_result = row.result;
        // Gives the focus a known place outside the dialog. test_proc does not move it, so in the
        // FALSE row it must not end up on the first edit.
        SetFocus(parent_);
        HWND dialog = create(IDD_EXTENDED, nullptr, 0x5150);
        ASSERT_NE(dialog, nullptr);
        // The label comes earlier in the template but is no tab stop, so the edit is the first
        // candidate.
        HWND first = GetDlgItem(dialog, IDC_NAME);
        EXPECT_EQ(record_.init_focus, first) << "wParam is the first control with WS_TABSTOP";
        EXPECT_EQ(record_.init_param, 0x5150);
        EXPECT_EQ(GetFocus() == first, row.focus_on_first);
        EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(test_proc));
        // DWLP_USER is free for the application; the value must come back untouched.
        SetWindowLongPtrW(dialog, DWLP_USER, 0x1234);
        EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_USER), 0x1234);
        DestroyWindow(dialog);
    }
    // A modeless dialog without WS_VISIBLE stays hidden.
    HWND hidden = create(IDD_CLASSIC);
    EXPECT_FALSE(IsWindowVisible(hidden));
    DestroyWindow(hidden);
}

TEST_F(DialogTest, DialogProcedureProtocol)
{
    HWND dialog = create(IDD_EXTENDED);
    ASSERT_NE(dialog, nullptr);
    // The fields are sender, id and code. test_proc answers code 1 and declines code 2.
    NMHDR handled{dialog, 5, 1}, unhandled{dialog, 5, 2};
    EXPECT_EQ(SendMessageW(dialog, WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&handled)), 123)
        << "TRUE: the result is DWLP_MSGRESULT";
    // Sent after the handled one on purpose of order: the 123 stored in DWLP_MSGRESULT must not
    // show up as the result of a message the procedure declined.
    EXPECT_EQ(SendMessageW(dialog, WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&unhandled)), 0);
    EXPECT_EQ(SendMessageW(dialog, WM_CTLCOLORSTATIC, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)))
        << "WM_CTLCOLOR* results come back directly";

    // The low word is the id of the default button, the high word says that there is one.
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELRESULT(IDCANCEL, DC_HASDEFID));
    // The button type is a number in the low style bits, not a flag. BS_PUSHBUTTON is 0 and could
    // not be tested with a plain AND, so the type is masked out and compared. Both buttons are
    // checked because the new default must also take the look away from the old one.
    EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);

    // The default handling of WM_CLOSE sends the Cancel command to test_proc, which records it and
    // calls EndDialog.
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(record_.commands, std::vector<int>{IDCANCEL}) << "WM_CLOSE is the Cancel button";
    EXPECT_TRUE(IsWindow(dialog)) << "a modeless dialog lives until DestroyWindow";
    DestroyWindow(dialog);
    EXPECT_TRUE(record_.nc_destroyed) << "the procedure hears WM_NCDESTROY, its last message";
}

TEST_F(DialogTest, ChildDialogsJoinTheParentsNavigation)
{
    HWND outer = create(IDD_CLASSIC);
    HWND page = create(IDD_CHILDPAGE, outer);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GetParent(page), outer);
    EXPECT_TRUE(GetWindowLongW(page, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(GetWindowLongW(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    // The tab search passes over hidden children, so the page has to be shown before the two
    // checks below.
    ShowWindow(page, SW_SHOW);
    HWND outer_ok = GetDlgItem(outer, IDOK);
    HWND page_edit = GetDlgItem(page, IDC_NAME);
    // The search enters the page because of WS_EX_CONTROLPARENT; without it the page would count
    // as a single control. FALSE searches forward, TRUE backward, so the second call undoes the
    // first.
    EXPECT_EQ(GetNextDlgTabItem(outer, outer_ok, FALSE), page_edit) << "TAB goes on into the page";
    EXPECT_EQ(GetNextDlgTabItem(outer, page_edit, TRUE), outer_ok);
}

// The keyboard as IsDialogMessageW handles it in a dialog of edits, a
// radio group and buttons.
TEST_F(DialogTest, KeyboardNavigation)
{
    // kHidden is the id of an edit that is disabled, not invisible.
    constexpr WORD kFirst = 10, kHidden = 11, kSecond = 12, kRadio1 = 20, kRadio2 = 21, kRadio3 = 22, kApply = 30;
    TemplateBuilder t(WS_POPUP | WS_CAPTION, u"Keys");
    // The order matters to the tables below. The label stands right before kFirst, so its mnemonic
    // leads there. WS_GROUP on kRadio1 opens the radio group and WS_GROUP on kApply closes it,
    // leaving exactly the three radio buttons for the arrow keys.
    t.item(kStatic, SS_LEFT, 9, u"&Label")
        .item(kEdit, WS_TABSTOP | WS_GROUP, kFirst)
        .item(kEdit, WS_TABSTOP | WS_DISABLED, kHidden)
        .item(kEdit, WS_TABSTOP, kSecond)
        .item(kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, kRadio1, u"One")
        .item(kButton, BS_AUTORADIOBUTTON, kRadio2, u"&Two")
        .item(kButton, BS_AUTORADIOBUTTON, kRadio3, u"Three")
        .item(kButton, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, kApply, u"&Apply")
        .item(kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, u"OK")
        .item(kButton, BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, u"Cancel");

    struct Row {
        const char* behaviour;
        WORD focus;      // where the key is pressed
        WPARAM key;
        WORD new_focus;  // 0: unchanged
        std::vector<int> commands;
        // Disables the default button before the key is pressed.
        bool disable_ok = false;
    };
    // In the first row TAB leaves kFirst, passes the disabled kHidden and lands on kSecond. In the
    // second it leaves IDCANCEL, wraps to the top, passes the static and lands on kFirst. The
    // arrow rows reach kRadio2 although it has no WS_TABSTOP, and list a command because checking
    // the button this way also clicks it.
    const Row rows[] = {
        {"TAB skips disabled controls and those without WS_TABSTOP", kFirst, VK_TAB, kSecond, {}},
        {"TAB from the last tab stop wraps to the first", IDCANCEL, VK_TAB, kFirst, {}},
        {"the down arrow moves within the radio group and checks", kRadio1, VK_DOWN, kRadio2, {kRadio2}},
        {"the arrow wraps within the group", kRadio3, VK_DOWN, kRadio1, {kRadio1}},
        {"the up arrow goes back", kRadio2, VK_UP, kRadio1, {kRadio1}},
        {"ENTER in an edit presses the default button", kFirst, VK_RETURN, 0, {IDOK}},
        {"ENTER on a push button presses that button", kApply, VK_RETURN, 0, {kApply}},
        {"ESC presses Cancel", kSecond, VK_ESCAPE, 0, {IDCANCEL}},
        {"ENTER with the default button disabled does nothing", kFirst, VK_RETURN, 0, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // A new dialog for each row, as a key may move the focus, check a button or end the
        // dialog.
        HWND dialog = create(t);
        ASSERT_NE(dialog, nullptr) << GetLastError();
        if (row.disable_ok)
            EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
        HWND focus = GetDlgItem(dialog, row.focus);
        SetFocus(focus);
        // Cleared after SetFocus, so that only commands caused by the key are compared. The record
        // is shared by all the rows.
        record_.commands.clear();
        // The message is made by hand and given straight to IsDialogMessageW, so no message loop
        // is needed. The 1 is the repeat count in lParam.
        MSG msg{focus, WM_KEYDOWN, row.key, 1, 0, {0, 0}};
        EXPECT_TRUE(IsDialogMessageW(dialog, &msg));
        EXPECT_EQ(GetFocus(), row.new_focus ? GetDlgItem(dialog, row.new_focus) : focus);
        EXPECT_EQ(record_.commands, row.commands);
        // On arrow rows the button that got the focus must be checked as well.
        if (row.key == VK_DOWN || row.key == VK_UP) {
            EXPECT_EQ(IsDlgButtonChecked(dialog, row.new_focus), UINT(BST_CHECKED));
        }
        DestroyWindow(dialog);
    }
    struct MnemonicRow {
        const char* behaviour;
        UINT message;
        char16_t key;
        WORD new_focus;
        std::vector<int> commands;
    };
    // The keys differ in case from the letters marked with & in the template: 'l' finds &Label and
    // 't' finds &Two. The last row is a plain WM_CHAR without ALT; it works because the focus is
    // on a push button, which has no use for characters, while an edit would take the letter as
    // text.
    const MnemonicRow mnemonics[] = {
        {"a static's mnemonic moves to the control after it", WM_SYSCHAR, u'l', kFirst, {}},
        {"a button's mnemonic presses it", WM_SYSCHAR, u'A', kApply, {kApply}},
        {"a radio button's mnemonic checks and focuses it", WM_SYSCHAR, u't', kRadio2, {kRadio2}},
        {"a character a button does not take is a mnemonic", WM_CHAR, u'a', kApply, {kApply}},
    };
    for (const auto& row : mnemonics) {
        SCOPED_TRACE(row.behaviour);
        HWND dialog = create(t);
        // Cancel is the target of none of these rows, so a focus that did not move is noticed.
        HWND focus = GetDlgItem(dialog, IDCANCEL);
        SetFocus(focus);
        record_.commands.clear();
        MSG msg{focus, row.message, row.key, 1, 0, {0, 0}};
        EXPECT_TRUE(IsDialogMessageW(dialog, &msg));
        // For the two kApply rows only the command is compared, not the focus.
        if (row.new_focus != kApply) {
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, row.new_focus));
        }
        EXPECT_EQ(record_.commands, row.commands);
        DestroyWindow(dialog);
    }
    HWND dialog = create(t);
    MSG elsewhere{parent_, WM_KEYDOWN, VK_TAB, 1, 0, {0, 0}};
    EXPECT_FALSE(IsDialogMessageW(dialog, &elsewhere)) << "messages of other windows are not the dialog's";
    SetFocus(GetDlgItem(dialog, kFirst));
    // With lParam FALSE, wParam is a direction and TRUE means backward; with lParam TRUE it would
    // be a window handle. Going back from kFirst meets only the static, so the search wraps.
    SendMessageW(dialog, WM_NEXTDLGCTL, TRUE, FALSE);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDCANCEL)) << "WM_NEXTDLGCTL backwards wraps to the last";
    // TRUE searches backward. From the first radio button it wraps inside the group and does not
    // run on to kSecond before it.
    EXPECT_EQ(GetNextDlgGroupItem(dialog, GetDlgItem(dialog, kRadio1), TRUE), GetDlgItem(dialog, kRadio3));
}

TEST_F(DialogTest, ItemHelpers)
{
    TemplateBuilder t(WS_POPUP, u"Items");
    t.item(kEdit, WS_TABSTOP, 1)
        .item(kButton, BS_AUTOCHECKBOX, 2, u"Check")
        .item(kButton, BS_AUTORADIOBUTTON | WS_GROUP, 3)
        .item(kButton, BS_AUTORADIOBUTTON, 4)
        .item(kButton, BS_AUTORADIOBUTTON, 5);
    HWND dialog = create(t);
    ASSERT_NE(dialog, nullptr);

    struct IntRow {
        const char16_t* text;
        BOOL is_signed;
        // GetDlgItemInt returns a UINT even for signed input, so -5 is expected as its unsigned
        // bit pattern, 4294967291.
        UINT value;
        BOOL translated;
    };
    // Blanks before the number are skipped, while anything after it, even a blank, fails the
    // conversion. The other rows sit on the limits: 4294967295 is the largest unsigned value and
    // one more fails; signed numbers run from -2147483648, returned as 0x80000000, to 2147483647.
    // A failure returns 0, so only the flag tells it from a real zero.
    const IntRow rows[] = {
        {u"123", FALSE, 123, TRUE},         {u"-5", TRUE, UINT(-5), TRUE},
        {u"-5", FALSE, 0, FALSE},           {u"  42", FALSE, 42, TRUE},
        {u"42 ", FALSE, 0, FALSE},
        {u"4x", FALSE, 0, FALSE},           {u"", FALSE, 0, FALSE},
        {u"4294967295", FALSE, 4294967295u, TRUE}, {u"4294967296", FALSE, 0, FALSE},
        {u"2147483647", TRUE, 2147483647u, TRUE},  {u"2147483648", TRUE, 0, FALSE},
        {u"-2147483648", TRUE, 0x80000000u, TRUE},
    };
    for (const auto& row : rows) {
        // Narrows the text character by character for the trace, which is enough for the ASCII
        // strings in this table.
        SCOPED_TRACE(testing::Message() << "GetDlgItemInt of \"" << std::string(row.text, row.text + lstrlenW(row.text))
                                        << "\" signed " << row.is_signed);
        SetDlgItemTextW(dialog, 1, row.text);
        // 7 is neither TRUE nor FALSE, so the comparison also proves that the flag was written.
        BOOL translated = 7;
        EXPECT_EQ(GetDlgItemInt(dialog, 1, &translated, row.is_signed), row.value);
        EXPECT_EQ(translated, row.translated);
    }
    char16_t buffer[32];
    SetDlgItemInt(dialog, 1, UINT(-7), TRUE);
    GetDlgItemTextW(dialog, 1, buffer, 32);
    EXPECT_EQ(std::u16string(buffer), u"-7");
    // Without the sign the same bits read 4294967289. A buffer of 5 holds four digits and the
    // terminator, hence "4294".
    SetDlgItemInt(dialog, 1, UINT(-7), FALSE);
    EXPECT_EQ(GetDlgItemTextW(dialog, 1, buffer, 5), 4u) << "cut to the buffer";
    EXPECT_EQ(std::u16string(buffer), u"4294");

    SetLastError(0);
    EXPECT_EQ(GetDlgItem(dialog, 99), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CONTROL_ID_NOT_FOUND));
    // The buffer still holds "4294" from above, so the empty string below proves that a missing
    // control clears it.
    EXPECT_EQ(GetDlgItemTextW(dialog, 99, buffer, 32), 0u);
    EXPECT_EQ(buffer[0], 0);

    EXPECT_TRUE(CheckDlgButton(dialog, 2, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 2), BST_CHECKED);
    EXPECT_FALSE(CheckDlgButton(dialog, 99, BST_CHECKED));
    // The arguments are the first id of the range, the last and the one to check. Checking 5
    // afterwards must clear 4, which shows that the whole range is updated.
    EXPECT_TRUE(CheckRadioButton(dialog, 3, 5, 4));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 3), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 4), BST_CHECKED);
    CheckRadioButton(dialog, 3, 5, 5);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 4), BST_UNCHECKED);
    EXPECT_EQ(SendDlgItemMessageW(dialog, 2, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, 5)), 5);
}

TEST_F(DialogTest, DialogUnits)
{
    // These units belong to the system font, width in the low word and height in the high one.
    // MapDialogRect below goes by the dialog's font instead and gives smaller values.
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
    HWND dialog = create(IDD_CLASSIC);
    // 4 by 8 units is exactly one average character, so after mapping, right and bottom are the
    // dialog's base units and can be used as factors below.
    RECT units{0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    // An 8-point sans face at 96 dpi: about 6 by 13 pixels per unit pair.
    EXPECT_GE(units.right, 5);
    // A range, because the face that is actually used may differ from system to system.
    EXPECT_LE(units.right, 8);
    EXPECT_GE(units.bottom, 11);
    EXPECT_LE(units.bottom, 16);
    RECT client{};
    GetClientRect(dialog, &client);
    // The template measures 160 by 60 units. With a base of 6 by 13 that is 240 by 98 pixels: 60 *
    // 13 / 8 is 97.5, and MulDiv rounds to the nearest whole number.
    EXPECT_EQ(client.right, MulDiv(160, units.right, 4)) << "the client area is the template's size";
    EXPECT_EQ(client.bottom, MulDiv(60, units.bottom, 8));
    SetLastError(0);
    RECT any{};
    EXPECT_FALSE(MapDialogRect(parent_, &any)) << "a window that is no dialog";
}

// DialogBoxParamW runs its loop on this thread while another thread acts
// as the person in front of it.
class ModalDialogTest : public DialogTest {};

TEST_F(ModalDialogTest, EndedByWhatAPersonDoes)
{
    struct Row {
        const char* behaviour;
        // Runs on the second thread while the dialog's loop runs on the test's thread.
        std::function<void(HWND)> act;
        INT_PTR result;
    };
    // Keys are posted, not sent: the modal loop gives IsDialogMessageW only what it takes from the
    // queue, and a sent key would go straight to the edit. BM_CLICK can be sent, since the button
    // itself handles it and the call waits for the dialog's thread. The 42 shows that the result
    // is passed through as it is and need not be a button id.
    const Row rows[] = {
        {"clicking OK", [](HWND d) { SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0); }, IDOK},
        {"clicking Cancel", [](HWND d) { SendMessageW(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0); }, IDCANCEL},
        {"ENTER in the edit presses the default button",
         [](HWND d) { PostMessageW(GetDlgItem(d, IDC_NAME), WM_KEYDOWN, VK_RETURN, 1); }, IDOK},
        {"ESC", [](HWND d) { PostMessageW(GetDlgItem(d, IDC_NAME), WM_KEYDOWN, VK_ESCAPE, 1); }, IDCANCEL},
        {"the close box", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, IDCANCEL},
        {"EndDialog from the other thread", [](HWND d) { EndDialog(d, 42); }, 42},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        std::atomic<bool> owner_disabled{false};
        std::atomic<HWND> seen{nullptr};
        // Started before DialogBoxParamW, which does not return until the dialog has ended.
        std::thread person([&] {
            HWND dialog = find_visible_dialog(u"Настройки печати");
            seen = dialog;
            if (!dialog)
                return;
            // Read before the action, because ending the dialog enables the owner again.
            owner_disabled = !IsWindowEnabled(parent_);
            row.act(dialog);
        });
        INT_PTR result = DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_EXTENDED), parent_, test_proc, 0);
        // Joined before the results are read, and before the locals the thread holds by reference
        // go out of scope.
        person.join();
        ASSERT_NE(seen.load(), nullptr);
        EXPECT_EQ(result, row.result);
        EXPECT_TRUE(owner_disabled) << "the owner is disabled while the dialog runs";
        EXPECT_TRUE(IsWindowEnabled(parent_)) << "and enabled again after";
        EXPECT_FALSE(IsWindow(seen.load())) << "the dialog is destroyed";
    }
}

TEST_F(ModalDialogTest, EndDialogInInitDialogAndFailures)
{
    // Makes test_proc end the dialog while it is still being created. The call must return 7
    // without waiting for input and leave no window behind.
    record_.end_in_init = 7;
    EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), parent_, test_proc, 0), 7);
    EXPECT_EQ(record_.init_calls, 1);
    EXPECT_EQ(FindWindowW(u"#32770", u"Classic"), nullptr);
    EXPECT_TRUE(IsWindowEnabled(parent_));
    // Reset, or the dialog created at the end of this test would be ended from its WM_INITDIALOG
    // too.
    record_.end_in_init = 0;

    struct Row {
        const char* behaviour;
        // Wrapped in a function so that the call runs in the loop, after the last error has been
        // cleared.
        std::function<INT_PTR()> call;
        DWORD error;
    };
    // Ten bytes are fewer than the 18 of a DLGTEMPLATE header, and their contents make no valid
    // template either.
    std::vector<BYTE> broken(10, 0xFF);
    const Row rows[] = {
        {"no such template", [&] { return DialogBoxParamW(module_, MAKEINTRESOURCEW(999), parent_, test_proc, 0); },
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a parent that is no window",
         [&] {
             return DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), reinterpret_cast<HWND>(0x1234), test_proc,
                                    0);
         },
         ERROR_INVALID_WINDOW_HANDLE},
        {"a malformed template",
         [&] {
             return DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(broken.data()), parent_,
                                            test_proc, 0);
         },
         ERROR_INVALID_PARAMETER},
        {"a control of an unknown class",
         [&] {
             // Lives inside the lambda, so the template memory lasts through the call that reads
             // it.
             TemplateBuilder t(WS_POPUP, u"Unknown");
             t.item(0, 0, 1, u"", u"NoSuchClass");
             return DialogBoxIndirectParamW(nullptr, t.get(), parent_, test_proc, 0);
         },
         ERROR_CANNOT_FIND_WND_CLASS},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        SetLastError(0);
        // -1 cannot be mistaken for the ids or the 7 that dialogs here end with; the reason is in
        // the last error.
        EXPECT_EQ(row.call(), -1);
        EXPECT_EQ(GetLastError(), row.error);
    }
    // The name is passed as a string where the other calls pass a number through MAKEINTRESOURCEW.
    // The dialog is left for the parent's destruction to clean up.
    EXPECT_EQ(CreateDialogParamW(module_, u"NAMEDDIALOG", parent_, test_proc, 0) != nullptr, true)
        << "templates by name";
}

}  // namespace
}  // namespace vnx2::test
