// The progress bar: each message's result (the previous value for the
// setters), clamping to the range and STEPIT starting over past the end.
#include "behaviour_table.h"
#include "control_fixture.h"

#include <functional>

namespace vnx2::test {
namespace {

// Each row sends a short series of messages to a fresh progress bar and compares one number with
// the expected one. The act function does all the sending and returns either the last message's
// own result or a value read back with a getter, so setters are checked both for what they return
// and for what they change. Rows rely on the initial state of range 0..100, position 0 and step
// 10, and the test also requires that the bar sent its parent nothing.
struct ProgressCase {
    const char* behaviour;
    std::function<LRESULT(HWND)> act;
    LRESULT expected;
};
VNX2_BEHAVIOUR_ROW(ProgressCase)

const ProgressCase kProgress[] = {
    {"The range starts at 0", [](HWND h) { return send(h, PBM_GETRANGE, TRUE); }, 0},
    {"The range ends at 100", [](HWND h) { return send(h, PBM_GETRANGE, FALSE); }, 100},
    {"SETRANGE returns the previous range", [](HWND h) { return send(h, PBM_SETRANGE, 0, MAKELONG(10, 200)); }, MAKELONG(0, 100)},
    {"SETRANGE32 returns the previous range",
     [](HWND h) { send(h, PBM_SETRANGE, 0, MAKELONG(5, 50)); return send(h, PBM_SETRANGE32, 0, 70000); }, MAKELONG(5, 50)},
    {"SETRANGE32 keeps 32-bit limits", [](HWND h) { send(h, PBM_SETRANGE32, 0, 70000); return send(h, PBM_GETRANGE, FALSE); }, 70000},
    {"GETRANGE fills a PBRANGE",
     [](HWND h) {
         // Two different limits are folded into one result, 3 * 10 + 9 = 39; swapped limits would
         // give 93 and an unfilled structure 0.
         send(h, PBM_SETRANGE32, 3, 9);
         PBRANGE range{};
         // The return value is ignored here; with a non-null lParam both limits are written to the
         // structure, whatever wParam selects.
         send(h, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
         return static_cast<LRESULT>(range.iLow * 10 + range.iHigh);
     },
     39},
    {"SETPOS returns the previous position", [](HWND h) { send(h, PBM_SETPOS, 40); return send(h, PBM_SETPOS, 60); }, 40},
    {"SETPOS clamps to the maximum", [](HWND h) { send(h, PBM_SETPOS, 500); return send(h, PBM_GETPOS); }, 100},
    {"A new range clamps the position", [](HWND h) { send(h, PBM_SETPOS, 80); send(h, PBM_SETRANGE32, 0, 50); return send(h, PBM_GETPOS); }, 50},
    {"DELTAPOS returns the previous position", [](HWND h) { send(h, PBM_SETPOS, 30); return send(h, PBM_DELTAPOS, 5); }, 30},
    {"DELTAPOS adds to the position", [](HWND h) { send(h, PBM_SETPOS, 30); send(h, PBM_DELTAPOS, 5); return send(h, PBM_GETPOS); }, 35},
    {"DELTAPOS clamps to the minimum", [](HWND h) { send(h, PBM_DELTAPOS, static_cast<WPARAM>(-5)); return send(h, PBM_GETPOS); }, 0},
    {"The step starts at 10", [](HWND h) { return send(h, PBM_SETSTEP, 3); }, 10},
    {"STEPIT returns the previous position", [](HWND h) { send(h, PBM_SETPOS, 20); return send(h, PBM_STEPIT); }, 20},
    {"STEPIT advances by the step", [](HWND h) { send(h, PBM_SETSTEP, 7); send(h, PBM_STEPIT); return send(h, PBM_GETPOS); }, 7},
    {"STEPIT past the maximum starts over", [](HWND h) { send(h, PBM_SETPOS, 95); send(h, PBM_STEPIT); return send(h, PBM_GETPOS); }, 5},
    {"STEPIT reaching the maximum stays there", [](HWND h) { send(h, PBM_SETPOS, 90); send(h, PBM_STEPIT); return send(h, PBM_GETPOS); }, 100},
    {"A negative step below the minimum starts over from the top",
     [](HWND h) { send(h, PBM_SETPOS, 5); send(h, PBM_SETSTEP, static_cast<WPARAM>(-10)); send(h, PBM_STEPIT); return send(h, PBM_GETPOS); }, 95},
    {"SETBARCOLOR returns the previous colour", [](HWND h) { return static_cast<LRESULT>(send(h, PBM_SETBARCOLOR, 0, RGB(1, 2, 3))); },
     static_cast<LRESULT>(CLR_DEFAULT)},
};

class ProgressMessages : public ControlTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressMessages, Result)
{
    // A new bar for each row keeps ranges, steps and positions from leaking between rows, which
    // may therefore run in any order.
    HWND bar = create(PROGRESS_CLASSW, 0, 200, 20);
    // The wrapping rows carry the overshoot over: 95 + 10 = 105 passes 100 and gives 5, and 5 - 10
    // = -5 gives 95. Landing exactly on the limit does not wrap, so 90 + 10 stays at 100.
    EXPECT_EQ(GetParam().act(bar), GetParam().expected);
    EXPECT_TRUE(heard().empty()) << "a progress bar never notifies";
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgressMessages, ::testing::ValuesIn(kProgress), BehaviourName{});

}  // namespace
}  // namespace vnx2::test
