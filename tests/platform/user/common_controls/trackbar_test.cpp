// The trackbar: messages and their results, the clamping of the position,
// and the scroll notifications a user's keys and clicks cause (a program's
// TBM_SETPOS causes none).
#include "behaviour_table.h"
#include "control_fixture.h"

#include <functional>

namespace vnx2::test {
namespace {

// Three groups of tests drive a trackbar through window messages. The first sends program messages
// and checks one returned number, the second imitates keys and mouse from position 50 and checks
// the final position and the scroll codes the parent heard, and the third repeats a little of both
// through a replaced window procedure. The first two take their cases from tables and create a new
// trackbar for each row. The notifications recorded by the fixture separate the groups: program
// messages must leave none, user actions must leave an exact sequence.
struct MessageCase {
    const char* behaviour;
    DWORD style;
    // Sends whatever the row needs and returns the one value to compare, usually from a getter
    // sent last.
    std::function<LRESULT(HWND)> act;
    // A row that checks two values packs them into one: end 40 and start 10 give 40 * 100 + 10 =
    // 4010. Tic counts include both ends, so a frequency of 10 over 0..100 gives 0, 10, ... 100,
    // which is 11.
    LRESULT expected;
};
VNX2_BEHAVIOUR_ROW(MessageCase)

const MessageCase kMessages[] = {
    {"The range starts at 0", 0, [](HWND h) { return send(h, TBM_GETRANGEMIN); }, 0},
    {"The range ends at 100", 0, [](HWND h) { return send(h, TBM_GETRANGEMAX); }, 100},
    {"SETPOS clamps to the maximum", 0, [](HWND h) { send(h, TBM_SETPOS, TRUE, 150); return send(h, TBM_GETPOS); }, 100},
    {"SETPOS clamps to the minimum", 0, [](HWND h) { send(h, TBM_SETPOS, TRUE, -5); return send(h, TBM_GETPOS); }, 0},
    {"SETRANGE takes the minimum from LOWORD", 0,
     [](HWND h) { send(h, TBM_SETRANGE, TRUE, MAKELONG(10, 50)); return send(h, TBM_GETRANGEMIN); }, 10},
    {"SETRANGE takes the maximum from HIWORD", 0,
     [](HWND h) { send(h, TBM_SETRANGE, TRUE, MAKELONG(10, 50)); return send(h, TBM_GETRANGEMAX); }, 50},
    {"A smaller maximum pulls the position in", 0,
     [](HWND h) { send(h, TBM_SETPOS, TRUE, 80); send(h, TBM_SETRANGEMAX, TRUE, 50); return send(h, TBM_GETPOS); }, 50},
    {"A larger minimum pushes the position up", 0,
     [](HWND h) { send(h, TBM_SETRANGEMIN, TRUE, 30); return send(h, TBM_GETPOS); }, 30},
    {"The page size starts as a fifth of the range", 0, [](HWND h) { return send(h, TBM_GETPAGESIZE); }, 20},
    {"SETPAGESIZE returns the previous page size", 0, [](HWND h) { send(h, TBM_SETPAGESIZE, 0, 7); return send(h, TBM_SETPAGESIZE, 0, 9); }, 7},
    {"SETLINESIZE returns the previous line size", 0, [](HWND h) { return send(h, TBM_SETLINESIZE, 0, 4); }, 1},
    {"GETLINESIZE returns the line size set", 0, [](HWND h) { send(h, TBM_SETLINESIZE, 0, 4); return send(h, TBM_GETLINESIZE); }, 4},
    {"Without tics set there are the two end tics", 0, [](HWND h) { return send(h, TBM_GETNUMTICS); }, 2},
    {"TBS_AUTOTICKS adds a tic at every frequency step", TBS_AUTOTICKS,
     [](HWND h) { send(h, TBM_SETTICFREQ, 10); return send(h, TBM_GETNUMTICS); }, 11},
    {"TBS_NOTICKS has no tics", TBS_NOTICKS, [](HWND h) { return send(h, TBM_GETNUMTICS); }, 0},
    {"TBS_NOTICKS refuses SETTIC", TBS_NOTICKS, [](HWND h) { return send(h, TBM_SETTIC, 0, 30); }, FALSE},
    {"SETTIC refuses a position outside the range", 0, [](HWND h) { return send(h, TBM_SETTIC, 0, 101); }, FALSE},
    {"SETTIC adds a tic GETTIC returns", 0, [](HWND h) { send(h, TBM_SETTIC, 0, 33); return send(h, TBM_GETTIC, 0); }, 33},
    {"An explicit tic counts", 0, [](HWND h) { send(h, TBM_SETTIC, 0, 33); return send(h, TBM_GETNUMTICS); }, 3},
    {"CLEARTICS removes the explicit tics", 0,
     [](HWND h) { send(h, TBM_SETTIC, 0, 33); send(h, TBM_CLEARTICS, TRUE); return send(h, TBM_GETTIC, 0); }, -1},
    {"SETSEL takes the start from LOWORD", TBS_ENABLESELRANGE,
     [](HWND h) { send(h, TBM_SETSEL, TRUE, MAKELONG(10, 30)); return send(h, TBM_GETSELSTART); }, 10},
    {"SETSEL takes the end from HIWORD", TBS_ENABLESELRANGE,
     [](HWND h) { send(h, TBM_SETSEL, TRUE, MAKELONG(10, 30)); return send(h, TBM_GETSELEND); }, 30},
    {"SETSELEND moves only the end", TBS_ENABLESELRANGE,
     [](HWND h) { send(h, TBM_SETSEL, TRUE, MAKELONG(10, 30)); send(h, TBM_SETSELEND, TRUE, 40); return send(h, TBM_GETSELEND) * 100 + send(h, TBM_GETSELSTART); }, 4010},
    {"The arrows are the trackbar's keys in a dialog", 0, [](HWND h) { return send(h, WM_GETDLGCODE); }, DLGC_WANTARROWS},
};

class TrackbarMessages : public ControlTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(TrackbarMessages, Result)
{
    // Rows assume the untouched defaults, such as range 0..100 and position 0, so a bar must not
    // be shared between them.
    HWND bar = create(TRACKBAR_CLASSW, GetParam().style, 200, 30);
    EXPECT_EQ(GetParam().act(bar), GetParam().expected);
    EXPECT_TRUE(heard().empty()) << "a program's messages cause no notification";
}

INSTANTIATE_TEST_SUITE_P(Rows, TrackbarMessages, ::testing::ValuesIn(kMessages), BehaviourName{});

// The user's actions from position 50 of 0..100 (line 1, page 20).
struct ActionCase {
    const char* behaviour;
    DWORD style;
    std::function<void(HWND)> act;
    // Where the bar must stand afterwards; a line from 50 gives 51 or 49, a page 70 or 30.
    int position;
    // The scroll message expected to carry the codes; the test requires the other one to be
    // absent.
    UINT message;
    // Notification codes in the order they must arrive; an empty list means silence.
    std::vector<UINT> codes;
};
VNX2_BEHAVIOUR_ROW(ActionCase)

POINT thumb_centre(HWND bar)
{
    RECT thumb{};
    // The thumb is measured by asking the control, so the drag starts on it whatever its size or
    // place.
    SendMessageW(bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    return POINT{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
}

// The client x of a position on a horizontal channel.
int x_of(HWND bar, int position)
{
    RECT channel{};
    SendMessageW(bar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // Assumes the range 0..100 and multiplies before dividing, since the integer quotient position
    // / 100 would be 0 below 100. A channel from 10 to 190 puts position 75 at 10 + 180 * 75 / 100
    // = 145.
    return channel.left + (channel.right - channel.left) * position / 100;
}

// The clicks land at y 15, the middle of a bar 30 high, and at positions 90 and 10, far from the
// thumb at 50, so each one counts as a page.
const ActionCase kActions[] = {
    {"Right arrow moves one line down", 0, [](HWND h) { press(h, VK_RIGHT); }, 51, WM_HSCROLL, {TB_LINEDOWN, TB_ENDTRACK}},
    {"Left arrow moves one line up", 0, [](HWND h) { press(h, VK_LEFT); }, 49, WM_HSCROLL, {TB_LINEUP, TB_ENDTRACK}},
    {"Down arrow moves one line down", 0, [](HWND h) { press(h, VK_DOWN); }, 51, WM_HSCROLL, {TB_LINEDOWN, TB_ENDTRACK}},
    {"Page Down moves a page", 0, [](HWND h) { press(h, VK_NEXT); }, 70, WM_HSCROLL, {TB_PAGEDOWN, TB_ENDTRACK}},
    {"Page Up moves a page back", 0, [](HWND h) { press(h, VK_PRIOR); }, 30, WM_HSCROLL, {TB_PAGEUP, TB_ENDTRACK}},
    {"Home goes to the minimum", 0, [](HWND h) { press(h, VK_HOME); }, 0, WM_HSCROLL, {TB_TOP, TB_ENDTRACK}},
    {"End goes to the maximum", 0, [](HWND h) { press(h, VK_END); }, 100, WM_HSCROLL, {TB_BOTTOM, TB_ENDTRACK}},
    {"A vertical trackbar tells with WM_VSCROLL", TBS_VERT, [](HWND h) { press(h, VK_UP); }, 49, WM_VSCROLL,
     {TB_LINEUP, TB_ENDTRACK}},
    {"A click right of the thumb pages down", 0, [](HWND h) { click(h, POINT{x_of(h, 90), 15}); }, 70, WM_HSCROLL,
     {TB_PAGEDOWN, TB_ENDTRACK}},
    {"A click left of the thumb pages up", 0, [](HWND h) { click(h, POINT{x_of(h, 10), 15}); }, 30, WM_HSCROLL,
     {TB_PAGEUP, TB_ENDTRACK}},
    {"Dragging the thumb tracks it and ends at the drop", 0,
     [](HWND h) {
         // Taken before the button goes down, because the thumb moves during the drag; its y is
         // reused so that the movement is purely horizontal.
         POINT from = thumb_centre(h);
         SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at(from.x, from.y));
         // One move straight to 75 yields a single TB_THUMBTRACK; more moves could add further
         // codes and break the exact comparison.
         SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, at(x_of(h, 75), from.y));
         // wParam is 0 because the button is no longer held when it is released.
         SendMessageW(h, WM_LBUTTONUP, 0, at(x_of(h, 75), from.y));
     },
     75, WM_HSCROLL, {TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK}},
    {"TBM_SETPOS tells nothing", 0, [](HWND h) { SendMessageW(h, TBM_SETPOS, TRUE, 10); }, 10, WM_HSCROLL, {}},
};

class TrackbarActions : public ControlTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(TrackbarActions, PositionAndNotifications)
{
    const ActionCase& row = GetParam();
    // A vertical bar swaps the sizes, 30 by 200, so that its long side follows the channel.
    HWND bar = create(TRACKBAR_CLASSW, row.style, row.style & TBS_VERT ? 30 : 200, row.style & TBS_VERT ? 200 : 30);
    // Starts midway so that every action has room in both directions. Being a program's message it
    // adds no code to the list compared below.
    SendMessageW(bar, TBM_SETPOS, TRUE, 50);
    row.act(bar);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), row.position);
    // Compares the whole sequence, so a missing, extra or reordered code fails.
    EXPECT_EQ(codes(row.message), row.codes);
    // Checks the other direction too, so a horizontal bar that also sent WM_VSCROLL would fail.
    EXPECT_TRUE(heard(row.message == WM_HSCROLL ? WM_VSCROLL : WM_HSCROLL).empty());
    for (const Heard& h : heard(row.message)) {
        EXPECT_EQ(h.from, bar) << "lParam is the trackbar";
        // Only these two codes are checked for a position in HIWORD; line, page and end codes are
        // not. The drag makes one move, so both must already carry the final 75.
        if (h.code == TB_THUMBTRACK || h.code == TB_THUMBPOSITION) {
            EXPECT_EQ(h.value, row.position) << "HIWORD is the position";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TrackbarActions, ::testing::ValuesIn(kActions), BehaviourName{});

// A window procedure is a plain function with no room for captured state, so the previous
// procedure and the counter live at namespace scope.
WNDPROC original_trackbar = nullptr;
int subclass_calls = 0;

// Counts every message, changes one particular position and hands everything on to the saved
// procedure, so the control still does its own work.
LRESULT CALLBACK counting_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++subclass_calls;
    // Only 13 is changed, which lets the test tell whether the trackbar saw the altered lParam or
    // the one that was sent.
    if (message == TBM_SETPOS && lParam == 13)
        lParam = 14;  // the package's own procedure may rewrite messages
    // CallWindowProcW is used instead of a direct call because the saved value may be a handle
    // rather than a real function address.
    return CallWindowProcW(original_trackbar, hwnd, message, wParam, lParam);
}

TEST_F(ControlTest, ASubclassedTrackbarKeepsWorking)
{
    HWND bar = create(TRACKBAR_CLASSW, 0, 200, 30);
    original_trackbar = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_proc)));
    ASSERT_NE(original_trackbar, nullptr);
    // Drops messages that arrived while the procedure was being replaced, so the count covers only
    // the steps below.
    subclass_calls = 0;
    SendMessageW(bar, TBM_SETPOS, TRUE, 13);
    // Sent as 13 and stored as 14, which shows that the replacement ran before the control's own
    // procedure.
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 14);
    press(bar, VK_RIGHT);
    // The key moves one line from the altered position, 14 + 1 = 15, so keyboard handling also
    // works through the replacement.
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 15);
    EXPECT_EQ(codes(WM_HSCROLL), (std::vector<UINT>{TB_LINEDOWN, TB_ENDTRACK}));
    // The three messages sent directly count for three and the key press must bring at least two
    // more. It is a lower bound because the control may receive other messages along the way.
    EXPECT_GE(subclass_calls, 5);
    // Puts the saved procedure back, so messages during the window's destruction no longer pass
    // through the counter.
    SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_trackbar));
}

}  // namespace
}  // namespace vnx2::test
