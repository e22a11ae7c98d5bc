// Messages between threads: sending waits for the answer and handles what
// is sent meanwhile, time-outs, early replies, notifications, callbacks,
// posting, MsgWaitForMultipleObjects, and threads that end.
#include "window_fixture.h"

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace {

using vnx2::test::MessageLog;
using vnx2::test::WindowTest;

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// The log gets zeros for wparam and lparam, so tests with this procedure can check the order and
// number of messages but not their arguments. For messages from WM_USER up the handler's result is
// the answer, and DefWindowProcW is not called.
LRESULT CALLBACK handler_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    vnx2::test::recording_proc(hwnd, msg, 0, 0);
    // Only the test's own messages reach the handler, which may be gone by the
    // time the fixture destroys the window.
    if (msg >= WM_USER)
        if (auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); handler && *handler)
            return (*handler)(hwnd, msg, wparam, lparam);
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The window keeps a bare pointer, so the handler must stay in place for as long as test messages
// can arrive. The pointer is stored before the procedure is swapped, so handler_proc finds it from
// its first message. The window belongs to the calling thread, which then has to handle its
// messages.
HWND create_handled(Handler* handler)
{
    HWND hwnd = CreateWindowExW(0, vnx2::test::kRecordingClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(handler));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(handler_proc));
    return hwnd;
}

// A thread with one window; it runs `before_pumping`, then a message loop
// until WM_QUIT.
class WindowThread {
public:
    // Returns once the window and the thread id are set, so hwnd() and thread_id() are usable at
    // once. `before_pumping` runs after that signal: it may block on an event to make a thread
    // whose window exists but whose queue nobody reads.
    explicit WindowThread(Handler handler = {}, std::function<void()> before_pumping = {})
        : handler_(std::move(handler))
    {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready, before = std::move(before_pumping)] {
            // Created here and not in the constructor's thread, because a window belongs to the
            // thread that creates it.
            hwnd_ = create_handled(&handler_);
            thread_id_ = GetCurrentThreadId();
            ready.set_value();
            if (before)
                before();
            MSG msg;
            // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
        });
        started.wait();
    }
    ~WindowThread() { stop(); }
    // A second call does nothing, as the thread is no longer joinable. The join comes before the
    // members are destroyed, so handler_ outlives the window's thread. If `before_pumping` is
    // still blocked, the join waits for it, so a test must release it first.
    void stop()
    {
        if (thread_.joinable()) {
            PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
            thread_.join();
        }
    }
    HWND hwnd() const { return hwnd_; }
    DWORD thread_id() const { return thread_id_; }

private:
    // The window holds this member's address, so the object must not move while the thread runs.
    Handler handler_;
    HWND hwnd_ = nullptr;
    DWORD thread_id_ = 0;
    std::thread thread_;
};

TEST_F(WindowTest, SendMessageToAnotherThreadWaitsForItsAnswer)
{
    DWORD receiver_thread = 0;
    BOOL in_send = FALSE;
    DWORD in_send_ex = 0;
    // The handler writes plain locals from the other thread. They are read after SendMessageW has
    // returned, when the handler is done with them.
    WindowThread other([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
        receiver_thread = GetCurrentThreadId();
        in_send = InSendMessage();
        in_send_ex = InSendMessageEx(nullptr);
        return msg == WM_USER ? static_cast<LRESULT>(w * 2) : 0;
    });
    EXPECT_EQ(SendMessageW(other.hwnd(), WM_USER, 21, 0), 42);
    EXPECT_EQ(receiver_thread, other.thread_id()) << "the owning thread runs the procedure";
    EXPECT_TRUE(in_send);
    // ISMEX_SEND alone means that the sender is blocked and has no reply yet.
    EXPECT_EQ(in_send_ex, static_cast<DWORD>(ISMEX_SEND));
    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(other.hwnd(), &process), other.thread_id());
    EXPECT_EQ(process, GetCurrentProcessId());
}

TEST_F(WindowTest, ThreadsSendingToEachOtherDoNotDeadlock)
{
    Handler mine = [](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT { return msg == WM_USER + 1 ? 5 : 0; };
    HWND me = create_handled(&mine);
    WindowThread other([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        // Sent back to the first thread, which is waiting in its own SendMessage.
        return msg == WM_USER ? SendMessageW(me, WM_USER + 1, 0, 0) + 1 : 0;
    });
    // The call nests: this thread waits, answers WM_USER + 1 with 5 from inside that wait, and the
    // other thread adds 1. If a waiting thread did not take sent messages, neither call would
    // return.
    EXPECT_EQ(SendMessageW(other.hwnd(), WM_USER, 0, 0), 6);
}

TEST_F(WindowTest, SendMessageTimeoutGivesUpOnAThreadThatDoesNotReadItsQueue)
{
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> handled{0};
    // The thread has its window but stays in the wait on `go`, so it cannot take the message
    // before the time-out.
    WindowThread busy([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; },
                      [&] { WaitForSingleObject(go, INFINITE); });
    // Starts at 77, so the 0 expected below shows that the failed call cleared it.
    DWORD_PTR result = 77;
    SetLastError(0);
    EXPECT_FALSE(SendMessageTimeoutW(busy.hwnd(), WM_USER, 0, 0, SMTO_NORMAL, 500, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
    SetEvent(go);
    // The handler answers with its running count. An answer of 1 means that the first message
    // never ran; had it stayed queued, this would be 2.
    EXPECT_EQ(SendMessageW(busy.hwnd(), WM_USER, 0, 0), 1) << "the timed-out message was taken back";
    CloseHandle(go);
}

TEST_F(WindowTest, ReplyMessageAnswersBeforeTheProcedureReturns)
{
    HANDLE replied_seen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD after_reply = 0;
    WindowThread other([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        EXPECT_TRUE(ReplyMessage(7));
        after_reply = InSendMessageEx(nullptr);
        // The sender has its answer while this procedure still runs.
        EXPECT_EQ(WaitForSingleObject(replied_seen, 5000), WAIT_OBJECT_0);
        // Dropped: the answer was fixed at 7 by ReplyMessage.
        return 8;
    });
    EXPECT_EQ(SendMessageW(other.hwnd(), WM_USER, 0, 0), 7);
    SetEvent(replied_seen);
    // WM_NULL is below WM_USER and goes to DefWindowProcW, which gives 0. The receiver takes it
    // after the handler has returned, so from here `after_reply` can be read and the event closed.
    EXPECT_EQ(SendMessageW(other.hwnd(), WM_NULL, 0, 0), 0) << "a round trip: the handler has finished";
    EXPECT_EQ(after_reply, static_cast<DWORD>(ISMEX_SEND | ISMEX_REPLIED));
    EXPECT_FALSE(ReplyMessage(1)) << "not handling a sent message";
    CloseHandle(replied_seen);
}

TEST_F(WindowTest, NotifyAndCallbackMessagesDoNotWait)
{
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> handled{0};
    // The answer shows the order: the notification runs first and makes 41, the callback message
    // second and makes 42.
    WindowThread busy([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 40 + ++handled; },
                      [&] { WaitForSingleObject(go, INFINITE); });
    EXPECT_TRUE(SendNotifyMessageW(busy.hwnd(), WM_USER, 0, 0));
    // Static, because a lambda must capture nothing to convert to the plain function pointer the
    // call takes.
    static LRESULT answer = 0;
    static int callbacks = 0;
    EXPECT_TRUE(SendMessageCallbackW(
        busy.hwnd(), WM_USER, 0, 0,
        [](HWND, UINT, ULONG_PTR data, LRESULT result) {
            answer = result;
            callbacks += static_cast<int>(data);
        },
        1));
    // The receiver is still blocked on `go`, so a count of 0 here cannot depend on timing.
    EXPECT_EQ(handled, 0) << "neither waited for the receiver";
    EXPECT_FALSE(SendNotifyMessageW(busy.hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")))
        << "pointers cannot travel without waiting";
    SetEvent(go);
    MSG msg;
    // The callback needs this thread to read its queue, so the loop wakes at least every 100 ms
    // and peeks until it has run.
    while (callbacks == 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);  // callbacks run in the sender's Peek/Get
    }
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(handled, 2);
    CloseHandle(go);
}

TEST_F(WindowTest, PostingToAnotherThreadsWindowQueuesThere)
{
    std::promise<std::pair<DWORD, WPARAM>> got;
    WindowThread other([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
        // A promise can be set just once, so the handler answers to this one number only.
        if (msg == WM_USER + 9)
            got.set_value({GetCurrentThreadId(), w});
        return 0;
    });
    EXPECT_TRUE(PostMessageW(other.hwnd(), WM_USER + 9, 33, 0));
    // Blocks until the other thread has dispatched the posted message.
    auto [thread, value] = got.get_future().get();
    EXPECT_EQ(thread, other.thread_id());
    EXPECT_EQ(value, 33u);
    EXPECT_TRUE(PostThreadMessageW(other.thread_id(), WM_USER, 0, 0));
}

TEST_F(WindowTest, AnEndingThreadAnswersItsSendersAndTakesItsWindows)
{
    // Held by pointer so that the thread can be ended in mid-test. The handle and the id are
    // copied first, as they are needed after the object is gone.
    auto other = std::make_unique<WindowThread>();
    HWND hwnd = other->hwnd();
    DWORD id = other->thread_id();
    other.reset();
    EXPECT_FALSE(IsWindow(hwnd)) << "the windows of an ended thread are gone";
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

struct MsgWaitCase {
    const char* behaviour;
    bool signal_event;
    bool post_from_other_thread;
    DWORD timeout;
    // With one handle, index 0 is the object and WAIT_OBJECT_0 + 1 is input in the queue.
    DWORD expected;
};

class MsgWaitTest : public WindowTest, public ::testing::WithParamInterface<MsgWaitCase> {};

TEST_P(MsgWaitTest, WakesForObjectsInputOrTimeOut)
{
    const auto& c = GetParam();
    HANDLE event = CreateEventW(nullptr, TRUE, c.signal_event, nullptr);
    // Reading the status marks input already in the queue as seen, so that it does not wake the
    // wait below.
    GetQueueStatus(QS_ALLINPUT);
    DWORD me = GetCurrentThreadId();
    std::thread poster;
    if (c.post_from_other_thread)
        poster = std::thread([me] {
            Sleep(200);
            PostThreadMessageW(me, WM_USER, 0, 0);
        });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, c.timeout, QS_ALLINPUT), c.expected) << c.behaviour;
    if (poster.joinable())
        poster.join();
    CloseHandle(event);
}

// The two rows with INFINITE can end only through the event or the posted message; the time-out of
// 0 asks once without waiting.
INSTANTIATE_TEST_SUITE_P(
    Messages, MsgWaitTest,
    ::testing::Values(MsgWaitCase{"a signalled object", true, false, INFINITE, WAIT_OBJECT_0},
                      MsgWaitCase{"a message posted meanwhile", false, true, INFINITE, WAIT_OBJECT_0 + 1},
                      MsgWaitCase{"nothing: the time-out", false, false, 500, WAIT_TIMEOUT},
                      MsgWaitCase{"nothing and no wait", false, false, 0, WAIT_TIMEOUT}));

TEST_F(WindowTest, MsgWaitHandlesMessagesSentWhileItWaits)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Handler mine = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 11; };
    HWND me = create_handled(&mine);
    std::atomic<LRESULT> answer{0};
    std::thread sender([&] {
        answer = SendMessageW(me, WM_USER, 0, 0);
        SetEvent(event);
    });
    // The mask leaves out sent messages, so the send must be handled inside the wait without
    // ending it. The sender sets the event only after it has its answer, so the result is the
    // object's index.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_POSTMESSAGE), WAIT_OBJECT_0);
    sender.join();
    EXPECT_EQ(answer, 11);
    CloseHandle(event);
}

TEST_F(WindowTest, GetMessageHandlesSentMessagesWithoutReturningThem)
{
    Handler mine = [](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT { return msg == WM_USER ? 3 : 0; };
    HWND me = create_handled(&mine);
    DWORD me_thread = GetCurrentThreadId();
    // The post follows the answered send. GetMessageW therefore has to run the procedure first, or
    // the sender would never reach the post that lets it return.
    std::thread sender([&] {
        EXPECT_EQ(SendMessageW(me, WM_USER, 0, 0), 3);
        PostThreadMessageW(me_thread, WM_USER + 5, 0, 0);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
    sender.join();
}

TEST_F(WindowTest, BroadcastReachesEveryTopLevelWindow)
{
    HWND a = create(WS_POPUP);
    HWND b = create(WS_OVERLAPPED);
    HWND child = create(WS_CHILD, a);
    UINT msg = RegisterWindowMessageW(u"Vnx2 Broadcast");
    // Drops what creating the windows has logged, so the counts below start from nothing.
    MessageLog::instance().clear();
    EXPECT_TRUE(PostMessageW(HWND_BROADCAST, msg, 1, 2));
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    // A sent broadcast needs no loop afterwards. The two expected entries per window are this one
    // and the posted one dispatched above.
    SendMessageW(HWND_BROADCAST, msg, 3, 4);
    EXPECT_EQ(MessageLog::instance().of(a, {msg}).size(), 2u);
    EXPECT_EQ(MessageLog::instance().of(b, {msg}).size(), 2u);
    EXPECT_EQ(MessageLog::instance().of(child, {msg}).size(), 0u) << "children get no broadcasts";
}

}  // namespace
