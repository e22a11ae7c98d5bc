// The up-down control: messages and their results, the buddy's text, and
// what a click on an arrow does: UDN_DELTAPOS first (a nonzero answer
// cancels), then SB_THUMBPOSITION, wrapping only with UDS_WRAP.
#include "behaviour_table.h"
#include "control_fixture.h"

#include <functional>
#include <string>

namespace vnx2::test {
namespace {

// The count of 64 includes the terminator, so up to 63 characters come back and a longer text is
// cut. The zeroed buffer makes a failed read come out as an empty string.
std::u16string text_of(HWND window)
{
    WCHAR buffer[64] = {};
    GetWindowTextW(window, buffer, 64);
    return buffer;
}

// A buddy window of a plain class: DefWindowProcW keeps its text.
class UpDownTest : public ControlTest {
protected:
    // The base SetUp runs first because the buddy is created under parent_. The result of the
    // class registration is not checked here; the assertion on the window catches a class that
    // cannot be used.
    void SetUp() override
    {
        ControlTest::SetUp();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"VnxBuddy";
        RegisterClassExW(&wc);
        // The buddy must exist before an up-down is created, since UDS_AUTOBUDDY looks for the
        // previous sibling. For a WS_CHILD window the menu argument carries the child's id, here
        // 7. The width of 100 feeds the numbers in the two alignment rows.
        buddy_ = CreateWindowExW(0, u"VnxBuddy", u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, parent_,
                                 reinterpret_cast<HMENU>(7), nullptr, nullptr);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null buddy.
        ASSERT_NE(buddy_, nullptr);
    }

    // An up-down right after the buddy in z-order, 16 x 40.
    HWND create_updown(DWORD style) { return create(UPDOWN_CLASSW, style, 16, 40); }

    // A child of parent_, so Windows destroys it together with that window.
    HWND buddy_ = nullptr;
};

// One row sends its messages through act and folds what it learns into a single LRESULT. Where two
// facts matter they share one number: in the row that refuses base 8, a returned 0 and an
// unchanged base 10 give 0 * 100 + 10 = 10.
struct MessageCase {
    const char* behaviour;
    DWORD style;
    // Both windows are passed to each row, and rows that need no buddy leave the second parameter
    // unnamed.
    std::function<LRESULT(HWND, HWND)> act;  // (up-down, buddy)
    LRESULT expected;
};
VNX2_BEHAVIOUR_ROW(MessageCase)

const MessageCase kMessages[] = {
    {"The range starts from 100 down to 0", 0, [](HWND h, HWND) { return send(h, UDM_GETRANGE); }, MAKELONG(0, 100)},
    {"SETRANGE takes the maximum from LOWORD", 0,
     [](HWND h, HWND) { send(h, UDM_SETRANGE, 0, MAKELONG(10, -5)); return send(h, UDM_GETRANGE); }, MAKELONG(10, -5)},
    {"SETRANGE32 keeps 32-bit limits", 0,
     [](HWND h, HWND) {
         // Neither limit fits the 16-bit halves that UDM_SETRANGE packs into LPARAM. Here the low
         // limit travels whole in WPARAM and the high one in LPARAM.
         send(h, UDM_SETRANGE32, static_cast<WPARAM>(-100000), 100000);
         // Both start at 0, so a message that fills in nothing fails the comparison below.
         int low = 0, high = 0;
         send(h, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
         return static_cast<LRESULT>(low == -100000 && high == 100000);
     },
     1},
    {"SETPOS returns the previous position", 0, [](HWND h, HWND) { send(h, UDM_SETPOS, 0, 5); return send(h, UDM_SETPOS, 0, 7); }, 5},
    {"SETPOS clamps into the range", 0,
     [](HWND h, HWND) { send(h, UDM_SETRANGE, 0, MAKELONG(10, 0)); send(h, UDM_SETPOS, 0, 50); return send(h, UDM_GETPOS); }, 10},
    {"SETPOS32 returns the previous position", 0,
     [](HWND h, HWND) { send(h, UDM_SETPOS32, 0, 3); return send(h, UDM_SETPOS32, 0, 4); }, 3},
    {"SETBASE returns the previous base", 0, [](HWND h, HWND) { return send(h, UDM_SETBASE, 16); }, 10},
    {"SETBASE refuses bases other than 10 and 16", 0,
     [](HWND h, HWND) { return send(h, UDM_SETBASE, 8) * 100 + send(h, UDM_GETBASE); }, 10},
    {"SETACCEL refuses an empty table", 0, [](HWND h, HWND) { return send(h, UDM_SETACCEL, 0, 0); }, FALSE},
    {"GETACCEL counts the accelerations", 0, [](HWND h, HWND) { return send(h, UDM_GETACCEL, 0, 0); }, 3},
    {"SETACCEL replaces the table", 0,
     [](HWND h, HWND) {
         // An entry holds the seconds to wait and then the step. The table has one entry, which is
         // enough to tell it from the default count of 3.
         UDACCEL one{0, 2};
         send(h, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&one));
         // With a count of 0 and no buffer the message copies nothing and just returns how many
         // entries there are.
         return send(h, UDM_GETACCEL, 0, 0);
     },
     1},
    {"UDS_AUTOBUDDY takes the previous sibling", UDS_AUTOBUDDY,
     [](HWND h, HWND b) { return static_cast<LRESULT>(reinterpret_cast<HWND>(send(h, UDM_GETBUDDY)) == b); }, 1},
    {"SETBUDDY returns the previous buddy", UDS_AUTOBUDDY,
     [](HWND h, HWND b) { return static_cast<LRESULT>(reinterpret_cast<HWND>(send(h, UDM_SETBUDDY, 0)) == b); }, 1},
    {"GETPOS reads the buddy's number", UDS_AUTOBUDDY | UDS_SETBUDDYINT,
     [](HWND h, HWND b) { SetWindowTextW(b, u"42"); return send(h, UDM_GETPOS); }, MAKELONG(42, 0)},
    {"GETPOS reads digit groups", UDS_AUTOBUDDY | UDS_SETBUDDYINT,
     [](HWND h, HWND b) { send(h, UDM_SETRANGE32, 0, 5000); SetWindowTextW(b, u"1 234"); return send(h, UDM_GETPOS); },
     MAKELONG(1234, 0)},
    {"GETPOS reports text that is no number in HIWORD", UDS_AUTOBUDDY | UDS_SETBUDDYINT,
     [](HWND h, HWND b) { send(h, UDM_SETPOS, 0, 9); SetWindowTextW(b, u"abc"); return send(h, UDM_GETPOS); },
     MAKELONG(9, 1)},
    {"GETPOS32 reports a number outside the range", UDS_AUTOBUDDY | UDS_SETBUDDYINT,
     [](HWND h, HWND b) {
         // The row sets no range, so the default 100 down to 0 applies and 500 falls outside it.
         SetWindowTextW(b, u"500");
         BOOL error = FALSE;
         LRESULT position = send(h, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error));
         // Position and error flag share one number: position 0 with error TRUE gives 0 * 10 + 1 =
         // 1. The flag starts as FALSE, so the 1 has to come from the control.
         return position * 10 + error;
     },
     1},
    {"UDS_ALIGNRIGHT puts the arrows at the buddy's right edge", UDS_AUTOBUDDY | UDS_ALIGNRIGHT,
     [](HWND h, HWND b) {
         RECT mine{}, theirs{};
         GetWindowRect(h, &mine);
         GetWindowRect(b, &theirs);
         // The buddy gives up the 16 units of the up-down's width: 100 - 16 = 84. The arrows start
         // where the narrowed buddy ends, also 84 from its left edge, so the result is 84084.
         // Differences of screen coordinates cancel out where the parent stands.
         return static_cast<LRESULT>((theirs.right - theirs.left) * 1000 + (mine.left - theirs.left));
     },
     84 * 1000 + 84},
    {"UDS_ALIGNLEFT puts the arrows at the buddy's left edge", UDS_AUTOBUDDY | UDS_ALIGNLEFT,
     [](HWND h, HWND b) {
         RECT mine{}, theirs{};
         GetWindowRect(h, &mine);
         GetWindowRect(b, &theirs);
         // On this side the buddy moves right to make room. Its width is again 84, and its left
         // edge lies 16 to the right of the arrows, which gives 84016.
         return static_cast<LRESULT>((theirs.right - theirs.left) * 1000 + (theirs.left - mine.left));
     },
     84 * 1000 + 16},
};

class UpDownMessages : public UpDownTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(UpDownMessages, Result)
{
    HWND control = create_updown(GetParam().style);
    EXPECT_EQ(GetParam().act(control, buddy_), GetParam().expected);
    // Setting or reading values by message must not reach the parent as a notification or a
    // scroll. Nothing is cleared with forget() beforehand, so what is sent while the control is
    // created counts too.
    EXPECT_TRUE(heard(WM_NOTIFY).empty());
    EXPECT_TRUE(heard(WM_VSCROLL).empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, UpDownMessages, ::testing::ValuesIn(kMessages), BehaviourName{});

// The buddy's text as the position changes.
struct TextCase {
    const char* behaviour;
    DWORD style;
    // Passed to UDM_SETBASE, which takes 10 or 16.
    int base;
    int position;
    const char16_t* text;
};
VNX2_BEHAVIOUR_ROW(TextCase)

const TextCase kTexts[] = {
    {"UDS_SETBUDDYINT writes the position", UDS_SETBUDDYINT, 10, 42, u"42"},
    {"Negative positions keep their sign", UDS_SETBUDDYINT, 10, -7, u"-7"},
    {"UDS_NOTHOUSANDS writes no digit groups", UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 10, 1234, u"1234"},
    {"Base 16 writes hexadecimal", UDS_SETBUDDYINT, 16, 31, u"0x1F"},
    {"Without UDS_SETBUDDYINT the text stays", 0, 10, 42, u"старый"},
};

class UpDownTexts : public UpDownTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(UpDownTexts, BuddyText)
{
    const TextCase& row = GetParam();
    // The old text is something no position can produce, so the row without UDS_SETBUDDYINT can
    // show that the buddy was left alone.
    SetWindowTextW(buddy_, u"старый");
    HWND control = create_updown(UDS_AUTOBUDDY | row.style);
    // The default range of 100 down to 0 would clamp -7 and 1234. This one holds every row's
    // position.
    send(control, UDM_SETRANGE32, static_cast<WPARAM>(-5000), 5000);
    // The base goes in before the position so that the text written for the position uses it: 31
    // in base 16 becomes 0x1F.
    send(control, UDM_SETBASE, static_cast<WPARAM>(row.base));
    send(control, UDM_SETPOS32, 0, row.position);
    EXPECT_EQ(text_of(buddy_), std::u16string(row.text));
}

INSTANTIATE_TEST_SUITE_P(Rows, UpDownTexts, ::testing::ValuesIn(kTexts), BehaviourName{});

TEST_F(UpDownTest, ThousandsAreGroupedWithTheLocaleSeparator)
{
    WCHAR separator[4] = {};
    // The returned length counts the terminator, so more than 1 means there is at least one
    // separator character to use below.
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 4), 1);
    HWND control = create_updown(UDS_AUTOBUDDY | UDS_SETBUDDYINT);
    send(control, UDM_SETRANGE32, 0, 2000000);
    send(control, UDM_SETPOS32, 0, 1234567);
    // The first character of the separator is put between groups of three digits. The expected
    // text is built from the user's locale, so the test does not depend on one language's
    // settings.
    std::u16string expected = u"1" + std::u16string(1, separator[0]) + u"234" + std::u16string(1, separator[0]) + u"567";
    EXPECT_EQ(text_of(buddy_), expected);
    EXPECT_EQ(send(control, UDM_GETPOS32, 0, 0), 1234567) << "the grouped text reads back";
}

// A click on an arrow of a 0..10 up-down at 5, unless the row sets more.
struct ClickCase {
    const char* behaviour;
    DWORD style;
    // True leaves the range as created, 100 down to 0, where the up arrow lowers the number. False
    // sets 0 to 10.
    bool default_range;
    int start;
    bool up;
    LRESULT answer;  // to UDN_DELTAPOS
    int position;
    // This is what was proposed, not what happened: at the maximum of 10 the parent still sees 1
    // although the position stays, and a wrap from 10 to 0 reports 1, not -10.
    int delta;       // the proposed change the parent saw
    std::vector<UINT> scrolls;
};
VNX2_BEHAVIOUR_ROW(ClickCase)

const std::vector<UINT> kMoved = {SB_THUMBPOSITION, SB_ENDSCROLL};
// A click that changes nothing still ends with SB_ENDSCROLL. Both lists must be defined above
// kClicks, because its rows copy them during static initialization, which runs in order of
// definition.
const std::vector<UINT> kStayed = {SB_ENDSCROLL};

const ClickCase kClicks[] = {
    {"The up arrow moves up by one", 0, false, 5, true, 0, 6, 1, kMoved},
    {"The down arrow moves down by one", 0, false, 5, false, 0, 4, -1, kMoved},
    {"A nonzero answer to UDN_DELTAPOS cancels the move", 0, false, 5, true, 1, 5, 1, kStayed},
    {"At the maximum the position stays", 0, false, 10, true, 0, 10, 1, kStayed},
    {"UDS_WRAP wraps past the maximum to the minimum", UDS_WRAP, false, 10, true, 0, 0, 1, kMoved},
    {"UDS_WRAP wraps past the minimum to the maximum", UDS_WRAP, false, 0, false, 0, 10, -1, kMoved},
    {"In the default range the up arrow moves towards 0", 0, true, 50, true, 0, 49, -1, kMoved},
};

class UpDownClicks : public UpDownTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(UpDownClicks, NotificationsAndPosition)
{
    const ClickCase& row = GetParam();
    HWND control = create_updown(UDS_AUTOBUDDY | UDS_SETBUDDYINT | row.style);
    if (!row.default_range)
        send(control, UDM_SETRANGE, 0, MAKELONG(10, 0));
    send(control, UDM_SETPOS, 0, row.start);
    // Drops whatever the setup caused, so that the checks below see the click alone.
    forget();
    answer(UDN_DELTAPOS, row.answer);
    // The control is 40 high, so y = 5 lies in the upper arrow and y = 35 in the lower one.
    click(control, POINT{8, row.up ? 5 : 35});

    EXPECT_EQ(LOWORD(send(control, UDM_GETPOS)), static_cast<WORD>(row.position));
    std::string digits = std::to_string(row.position);
    // The digits are ASCII, so widening each char to char16_t gives the right text.
    EXPECT_EQ(text_of(buddy_), std::u16string(digits.begin(), digits.end()));
    std::vector<Heard> notes = heard(WM_NOTIFY);
    // Fatal on purpose, because notes[0] is read next.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, static_cast<UINT>(UDN_DELTAPOS));
    // The notification carries the position before the move, even when the click goes on to change
    // it.
    EXPECT_EQ(notes[0].position, row.start);
    EXPECT_EQ(notes[0].delta, row.delta);
    EXPECT_EQ(codes(WM_VSCROLL), row.scrolls);
    for (const Heard& h : heard(WM_VSCROLL)) {
        EXPECT_EQ(h.from, control);
        // This holds for SB_ENDSCROLL as well, and for clicks that were cancelled or stopped at
        // the maximum.
        EXPECT_EQ(h.value, row.position) << "HIWORD is the position";
    }
    ASSERT_FALSE(heard().empty());
    EXPECT_EQ(heard().front().message, static_cast<UINT>(WM_NOTIFY)) << "the parent is asked before it is told";
}

INSTANTIATE_TEST_SUITE_P(Rows, UpDownClicks, ::testing::ValuesIn(kClicks), BehaviourName{});

TEST_F(UpDownTest, TheBuddyTextFollowsAClick)
{
    HWND control = create_updown(UDS_AUTOBUDDY | UDS_SETBUDDYINT);
    send(control, UDM_SETRANGE, 0, MAKELONG(10, 0));
    // The text changes behind the control's back: no UDM_SETPOS is sent. Had the click started
    // from the control's own 0, the result would be 1 instead of 4.
    SetWindowTextW(buddy_, u"3");
    click(control, POINT{8, 5});
    EXPECT_EQ(text_of(buddy_), u"4") << "the click starts from the buddy's number";
}

TEST_F(UpDownTest, UdsHorzTellsWithWmHscroll)
{
    HWND control = create(UPDOWN_CLASSW, UDS_HORZ, 40, 16);
    send(control, UDM_SETRANGE, 0, MAKELONG(10, 0));
    // The arrows lie side by side in a 40 x 16 control, so x = 30 hits the right one, which raises
    // the position from 0 to 1.
    click(control, POINT{30, 8});
    EXPECT_EQ(LOWORD(send(control, UDM_GETPOS)), 1);
    EXPECT_EQ(codes(WM_HSCROLL), kMoved);
    EXPECT_TRUE(heard(WM_VSCROLL).empty());
}

TEST_F(UpDownTest, UdsArrowKeysMovesWithTheBuddysArrowKeys)
{
    HWND control = create_updown(UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS);
    send(control, UDM_SETRANGE, 0, MAKELONG(10, 0));
    send(control, UDM_SETPOS, 0, 5);
    forget();
    // The key goes to the buddy, not to the up-down, which has to pick it up there.
    press(buddy_, VK_UP);
    EXPECT_EQ(LOWORD(send(control, UDM_GETPOS)), 6);
    press(buddy_, VK_DOWN);
    press(buddy_, VK_DOWN);
    EXPECT_EQ(LOWORD(send(control, UDM_GETPOS)), 4);
    // One UDN_DELTAPOS for each of the three presses: 5 to 6, then 5, then 4.
    EXPECT_EQ(codes(WM_NOTIFY).size(), 3u);
    // The up-down goes away while its buddy lives on. A further key press must then neither reach
    // the destroyed control nor change the text.
    DestroyWindow(control);
    press(buddy_, VK_UP);  // the buddy gets its own procedure back
    EXPECT_EQ(text_of(buddy_), u"4");
}

TEST_F(UpDownTest, ADisabledUpDownIgnoresClicks)
{
    HWND control = create_updown(UDS_AUTOBUDDY);
    send(control, UDM_SETRANGE, 0, MAKELONG(10, 0));
    EnableWindow(control, FALSE);
    // Comes after the range and the disabling, so the empty lists below speak for the click alone.
    forget();
    click(control, POINT{8, 5});
    EXPECT_EQ(LOWORD(send(control, UDM_GETPOS)), 0);
    EXPECT_TRUE(heard(WM_NOTIFY).empty());
    EXPECT_TRUE(heard(WM_VSCROLL).empty());
}

}  // namespace
}  // namespace vnx2::test
