// A thread's own queue: posting, filters, WM_QUIT, keyboard translation,
// queue status, and timers on the machine clock.
#include "window_fixture.h"

#include <functional>

namespace {

using vnx2::test::MessageLog;
using vnx2::test::WindowTest;

// Given as the window argument of PeekMessageW, -1 selects messages whose hwnd is null, such as
// those from PostThreadMessageW. The step through intptr_t widens -1 with its sign, so the handle
// has all its bits set on a 64-bit build.
const HWND kThreadMessages = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// Removes matching messages until PeekMessageW finds none and returns their ids in retrieval
// order. Nothing is dispatched, so call it only while no WM_PAINT is due: removing that message
// does not validate the window, and the loop would see it again without end. A min and max of zero
// mean no range filter.
std::vector<UINT> drain(HWND filter = nullptr, UINT min = 0, UINT max = 0)
{
    std::vector<UINT> out;
    MSG msg;
    while (PeekMessageW(&msg, filter, min, max, PM_REMOVE))
        out.push_back(msg.message);
    return out;
}

TEST_F(WindowTest, PostedMessagesComeInOrderWithQuitAfterThem)
{
    HWND hwnd = create(0);
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    // The quit request is made between two posts on purpose. It waits until the posted messages
    // are gone, so WM_USER + 2 and WM_USER + 3, posted later, still come out before it.
    PostQuitMessage(3);
    PostMessageW(hwnd, WM_USER + 2, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0);
    MSG msg;
    std::vector<UINT> got;
    BOOL r;
    // GetMessageW can also return -1 for an error, which a plain truth test would take for a
    // message. Stopping at zero or below ends the loop either way, and the check of r afterwards
    // tells the two apart.
    while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0)
        got.push_back(msg.message);
    EXPECT_EQ(r, FALSE) << "GetMessage returns 0 for WM_QUIT";
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u) << "the exit code";
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT comes once";
}

struct FilterCase {
    const char* behaviour;
    // An index, not a handle: the parameters are built before any window exists, so the test body
    // looks the handle up in its filters array.
    int filter_window;  // 0: null, 1: the parent, 2: the child, 3: thread messages only
    UINT min, max;
    std::vector<UINT> expected;
};

class FilterTest : public WindowTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, PeekMessageTakesOnlyWhatTheFilterNames)
{
    const auto& c = GetParam();
    HWND parent = create(WS_POPUP);
    HWND child = create(WS_CHILD, parent);
    HWND other = create(WS_POPUP);
    // Each target gets its own id, so the drained list shows whose messages passed the filter. The
    // last post goes to the parent again, with an id outside the WM_USER + 1 to WM_USER + 4 group,
    // so one case can combine window and range.
    PostMessageW(parent, WM_USER + 1, 0, 0);
    PostMessageW(child, WM_USER + 2, 0, 0);
    PostMessageW(other, WM_USER + 3, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 4, 0, 0);
    PostMessageW(parent, WM_APP, 0, 0);
    // The order must match the numbering of FilterCase::filter_window. For example, 1 picks the
    // parent, which yields WM_USER + 1, the child's WM_USER + 2 and WM_APP; the other two messages
    // stay queued for TearDown to remove.
    HWND filters[] = {nullptr, parent, child, kThreadMessages};
    EXPECT_EQ(drain(filters[c.filter_window], c.min, c.max), c.expected) << c.behaviour;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FilterTest,
    ::testing::Values(
        FilterCase{"no filter takes all", 0, 0, 0, {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4, WM_APP}},
        FilterCase{"a window takes its own and its children's", 1, 0, 0, {WM_USER + 1, WM_USER + 2, WM_APP}},
        FilterCase{"a child takes only its own", 2, 0, 0, {WM_USER + 2}},
        FilterCase{"-1 takes thread messages only", 3, 0, 0, {WM_USER + 4}},
        FilterCase{"a range is inclusive", 0, WM_USER + 2, WM_USER + 3, {WM_USER + 2, WM_USER + 3}},
        FilterCase{"window and range together", 1, WM_APP, WM_APP, {WM_APP}}));

TEST_F(WindowTest, QuitComesWhateverTheRangeFilter)
{
    PostQuitMessage(0);
    MSG msg;
    // WM_QUIT lies below WM_USER and so outside the range. If the range applied to it, this call
    // would block rather than return FALSE.
    EXPECT_EQ(GetMessageW(&msg, nullptr, WM_USER, WM_USER), FALSE);
}

TEST_F(WindowTest, PeekWithoutRemovingLeavesTheMessage)
{
    HWND hwnd = create(0);
    PostMessageW(hwnd, WM_USER, 5, 6);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_EQ(msg.lParam, 6);
    // Draining must give the message exactly once, which shows that the peek neither took it nor
    // left a copy.
    EXPECT_EQ(drain(), (std::vector<UINT>{WM_USER}));
}

struct PostErrorCase {
    const char* behaviour;
    // Held as a function so that the call runs inside the test body, after SetUp and after the
    // last error is reset, rather than while the parameters are built.
    std::function<BOOL()> call;
    DWORD error;
};

class PostErrorTest : public WindowTest, public ::testing::WithParamInterface<PostErrorCase> {};

TEST_P(PostErrorTest, FailsWithTheDocumentedError)
{
    // Clears what window setup may have left, so a call that fails without setting an error cannot
    // pass on an old code.
    SetLastError(0);
    EXPECT_FALSE(GetParam().call()) << GetParam().behaviour;
    EXPECT_EQ(GetLastError(), GetParam().error) << GetParam().behaviour;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PostErrorTest,
    ::testing::Values(
        PostErrorCase{"PostMessageW to no window",
                      [] { return PostMessageW(reinterpret_cast<HWND>(0x1234566), WM_USER, 0, 0); },
                      ERROR_INVALID_WINDOW_HANDLE},
        PostErrorCase{"PostThreadMessageW to a thread without a queue",
                      [] { return PostThreadMessageW(0x7FFFFFF0, WM_USER, 0, 0); }, ERROR_INVALID_THREAD_ID},
        PostErrorCase{"PostMessageW of a message carrying a pointer",
                      [] { return PostMessageW(nullptr, WM_SETTEXT, 0, 0); }, 1159 /* ERROR_MESSAGE_SYNC_ONLY */},
        PostErrorCase{"GetMessageW of a dead window",
                      [] {
                          MSG msg;
                          // GetMessageW reports failure as -1, which is a nonzero BOOL. The
                          // comparison turns it into FALSE, as the shared EXPECT_FALSE needs.
                          return GetMessageW(&msg, reinterpret_cast<HWND>(0x1234566), 0, 0) != -1;
                      },
                      ERROR_INVALID_WINDOW_HANDLE}));

TEST_F(WindowTest, DestroyedWindowsLeaveNoPostedMessages)
{
    HWND hwnd = create(0);
    PostMessageW(hwnd, WM_USER, 0, 0);
    DestroyWindow(hwnd);
    // DestroyWindow sends its own messages straight to the procedure, so the one thing that could
    // be found here is the WM_USER posted before it.
    EXPECT_EQ(drain(), std::vector<UINT>{});
}

struct KeyCase {
    const char* behaviour;
    UINT message;
    WPARAM key;
    UINT char_message;  // 0: none
    WCHAR ch;
};

class TranslateTest : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TranslateTest, KeyDownBecomesACharacterBeforeLaterMessages)
{
    const auto& c = GetParam();
    HWND hwnd = create(0);
    // An lParam of 1 is a repeat count of one with a zero scan code, so the character has to be
    // derived from the virtual key in wParam.
    PostMessageW(hwnd, c.message, c.key, 1);
    // Queued before TranslateMessage runs. A character appended at the end of the queue would come
    // out after this key-up and fail the test.
    PostMessageW(hwnd, WM_KEYUP, c.key, 1);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // The result is TRUE for shift and the arrows too: it says that the message was a key message,
    // not that a character was made.
    EXPECT_TRUE(TranslateMessage(&msg)) << c.behaviour;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // When a character is expected, msg holds it now and one more peek fetches the key-up. When
    // none is expected, the peek above has already fetched the key-up, so both paths meet at the
    // last check.
    if (c.char_message) {
        EXPECT_EQ(msg.message, c.char_message) << c.behaviour;
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(c.ch)) << c.behaviour;
        EXPECT_EQ(msg.hwnd, hwnd);
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    }
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYUP)) << c.behaviour;
}

INSTANTIATE_TEST_SUITE_P(Messages, TranslateTest,
                         ::testing::Values(KeyCase{"a letter without shift is lower case", WM_KEYDOWN, 'A', WM_CHAR, u'a'},
                                           KeyCase{"a digit", WM_KEYDOWN, '7', WM_CHAR, u'7'},
                                           KeyCase{"enter", WM_KEYDOWN, VK_RETURN, WM_CHAR, u'\r'},
                                           KeyCase{"a numeric pad digit", WM_KEYDOWN, VK_NUMPAD3, WM_CHAR, u'3'},
                                           KeyCase{"alt and a letter", WM_SYSKEYDOWN, 'F', WM_SYSCHAR, u'f'},
                                           KeyCase{"shift makes no character", WM_KEYDOWN, VK_SHIFT, 0, 0},
                                           KeyCase{"an arrow makes no character", WM_KEYDOWN, VK_LEFT, 0, 0}));

TEST_F(WindowTest, TranslateMessageIgnoresOtherMessages)
{
    // The wParam would be a valid letter key, so the message id is the one reason to refuse it.
    MSG msg{nullptr, WM_USER, 'A', 0, 0, {0, 0}};
    EXPECT_FALSE(TranslateMessage(&msg));
}

TEST_F(WindowTest, QueueStatusTellsWhatIsQueuedAndWhatIsNew)
{
    HWND hwnd = create(0);
    // Reading the status resets the "new" bits of the kinds asked for, so what window creation
    // left behind does not show up below.
    GetQueueStatus(QS_ALLINPUT);
    PostMessageW(hwnd, WM_USER, 0, 0);
    // The high word tells which kinds are in the queue now, the low word which were added since
    // they were last asked about. The first read finds the bit in both words, the second in the
    // high word alone.
    DWORD status = GetQueueStatus(QS_POSTMESSAGE);
    EXPECT_EQ(HIWORD(status), QS_POSTMESSAGE);
    EXPECT_EQ(LOWORD(status), QS_POSTMESSAGE);
    status = GetQueueStatus(QS_POSTMESSAGE);
    EXPECT_EQ(HIWORD(status), QS_POSTMESSAGE) << "still queued";
    EXPECT_EQ(LOWORD(status), 0) << "no longer new";
    drain();
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
}

// A timer procedure is a plain function with no room for a context pointer, hence the static
// members. They outlive a test, so a test that counts calls must reset them first.
struct TimerLog {
    static inline int calls = 0;
    static inline UINT_PTR id = 0;
    static void CALLBACK proc(HWND, UINT, UINT_PTR event, DWORD)
    {
        ++calls;
        id = event;
    }
};

TEST_F(WindowTest, TimersFireOnTheMachineClockAsLowPriorityMessages)
{
    HWND hwnd = create(0);
    // Taken before SetTimer, so the elapsed time cannot come out shorter than the period. The
    // unsigned subtractions below stay right even if the tick count wraps in between.
    DWORD start = GetTickCount();
    ASSERT_EQ(SetTimer(hwnd, 5, 1000, nullptr), 5u);
    PostMessageW(hwnd, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER)) << "posted messages come before timers";
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_GE(GetTickCount() - start, 1000u) << "a machine second later";
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER)) << "timers repeat";
    // Counted from the first start, not from the previous tick: two periods of 1000 ms each.
    EXPECT_GE(GetTickCount() - start, 2000u);
    EXPECT_TRUE(KillTimer(hwnd, 5));
    // The first call removed the timer, so the same id is now unknown. The peek that follows shows
    // that no tick stays pending either.
    EXPECT_FALSE(KillTimer(hwnd, 5));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(WindowTest, ThreadTimersGetTheirOwnIdAndCallTheirProcedureThroughDispatch)
{
    TimerLog::calls = 0;
    // Without a window the system picks the id, so the returned value is the one to use for the
    // comparison and for KillTimer.
    UINT_PTR id = SetTimer(nullptr, 0, 100, TimerLog::proc);
    ASSERT_NE(id, 0u);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.hwnd, nullptr);
    // A null hwnd leaves no window procedure to call. WM_TIMER carries the address of the timer
    // procedure in lParam, and DispatchMessageW calls that.
    DispatchMessageW(&msg);
    EXPECT_EQ(TimerLog::calls, 1);
    EXPECT_EQ(TimerLog::id, id);
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(WindowTest, TimersOfADestroyedWindowStop)
{
    HWND hwnd = create(0);
    SetTimer(hwnd, 1, 10, nullptr);
    DestroyWindow(hwnd);
    MSG msg;
    // With no handles to wait for, just a timer message could end this wait early. 200 ms is
    // twenty periods of the 10 ms timer, so a timer that survived its window would show.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_TIMER), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, SendingToOwnWindowCallsTheProcedureDirectly)
{
    HWND hwnd = create(0);
    MessageLog::instance().clear();
    EXPECT_EQ(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc")), TRUE);
    // No message loop has run since the send, so the entry can be in the log only because the
    // procedure was called inside SendMessageW.
    EXPECT_EQ(MessageLog::instance().of(hwnd, {WM_SETTEXT}).size(), 1u);
    EXPECT_FALSE(InSendMessage()) << "a message from the same thread is not a sent one";
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10, &result));
    // The length of "abc" set above, delivered through the result pointer, since the return value
    // only reports success.
    EXPECT_EQ(result, 3u);
    EXPECT_TRUE(SendNotifyMessageW(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(MessageLog::instance().of(hwnd, {WM_USER}).size(), 1u) << "notify to own thread is synchronous";
}

TEST_F(WindowTest, DefWindowProcDefaults)
{
    HWND parent = create(WS_POPUP);
    HWND child = create(WS_CHILD, parent);
    MessageLog::instance().clear();
    HELPINFO help{sizeof(help)};
    // Calling the default procedure directly keeps the child's recording_proc out of it; the
    // parent's log entry comes from the forwarding alone.
    DefWindowProcW(child, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
    EXPECT_EQ(MessageLog::instance().of(parent, {WM_HELP}).size(), 1u) << "WM_HELP goes to the parent";
    EXPECT_EQ(DefWindowProcW(child, WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(parent), NF_QUERY), NFR_UNICODE);
    EXPECT_EQ(DefWindowProcW(child, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(DefWindowProcW(child, WM_GETFONT, 0, 0), 0) << "DefWindowProc keeps no font";
    SendMessageW(child, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(child)) << "SC_CLOSE → WM_CLOSE → DestroyWindow";
}

}  // namespace
