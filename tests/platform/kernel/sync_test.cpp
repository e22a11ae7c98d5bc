// Conformance of the synchronisation objects the package relies on.
#include "test_machine.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using vnx2::test::TestMachine;

// A group of threads that wait on one event and count how many it released. Set `event` before
// start(), and call join() before the object goes away: the threads use `this`, and destroying a
// joinable std::thread ends the program. The caller closes the event.
struct Waiters {
    HANDLE event;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;

    void start(int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] {
                // The limit lets threads that are not released finish, so join() returns. In the
                // auto-reset case two of the three end this way and are not counted.
                if (WaitForSingleObject(event, 300) == WAIT_OBJECT_0)
                    ++woken;
            });
    }
    void join()
    {
        for (auto& t : threads)
            t.join();
    }
};

// Gives started threads the time to block in their waits.
void let_threads_block() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// One row of the pulse table: the kind of event, how many threads wait on it, and how many of them
// a single pulse must release.
struct PulseCase {
    const char* behaviour;
    BOOL manual;
    int waiters;
    int expected_woken;
};

class PulseEventTest : public ::testing::TestWithParam<PulseCase> {};

TEST_P(PulseEventTest, WakesOnlyCurrentWaitersAndLeavesTheEventReset)
{
    // Real time here: the waiters must still be waiting when the pulse comes.
    TestMachine machine({.time_scale = 1});
    const auto& c = GetParam();
    Waiters w;
    w.event = CreateEventW(nullptr, c.manual, FALSE, nullptr);
    ASSERT_NE(w.event, nullptr);
    w.start(c.waiters);
    // The pause is 50 ms of real time and the waits last 300 ms. On a clock 50 times faster those
    // waits would be over after 6 ms, before the pulse.
    let_threads_block();
    ASSERT_TRUE(PulseEvent(w.event));
    w.join();
    // Read after join(), when each waiter has either been counted or timed out.
    EXPECT_EQ(w.woken, c.expected_woken) << c.behaviour;
    // A waiter that comes after the pulse is not released by it.
    EXPECT_EQ(WaitForSingleObject(w.event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << c.behaviour;
    CloseHandle(w.event);
}

// The last argument names the cases by index, 0 to 2, because the behaviour texts contain spaces,
// which test names may not.
INSTANTIATE_TEST_SUITE_P(Table, PulseEventTest,
                         ::testing::Values(PulseCase{"manual-reset pulse wakes every current waiter", TRUE, 3, 3},
                                           PulseCase{"auto-reset pulse wakes one current waiter", FALSE, 3, 1},
                                           PulseCase{"pulse with no waiter is lost", TRUE, 0, 0}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(EventTest, ManualAndAutoResetFollowWindows)
{
    TestMachine machine;
    // Each row waits twice on a new event. Only the second result tells the kinds apart:
    // auto-reset gives its signal to the first wait and then times out, manual-reset satisfies
    // both.
    struct Row {
        const char* behaviour;
        BOOL manual;
        BOOL initial;
        DWORD first;
        DWORD second;
    } rows[] = {
        {"manual-reset stays signalled after a wait", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"auto-reset resets after releasing one wait", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"an unsignalled event times out", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const auto& row : rows) {
        HANDLE e = CreateEventW(nullptr, row.manual, row.initial, nullptr);
        EXPECT_EQ(WaitForSingleObject(e, 0), row.first) << row.behaviour;
        EXPECT_EQ(WaitForSingleObject(e, 10), row.second) << row.behaviour;
        CloseHandle(e);
    }
    // Manual-reset, so nothing but ResetEvent can have cleared the signal before the wait.
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetEvent(e);
    ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "ResetEvent unsignals";
    CloseHandle(e);
}

TEST(NamedObjectTest, NamesFollowWindowsRules)
{
    TestMachine machine;
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"VNX2SM_EVENT_RPC_START");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    // For an existing name Windows ignores the reset kind and the initial state, so the TRUE here
    // does not signal the event. SetEvent below does.
    HANDLE again = CreateEventW(nullptr, FALSE, TRUE, u"VNX2SM_EVENT_RPC_START");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "second create opens the same event";
    SetEvent(again);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "both handles name one object";

    // Clears the ERROR_ALREADY_EXISTS left by the second create.
    SetLastError(0);
    // Events and mutexes share one set of names, so a name held by an event cannot create a mutex.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"VNX2SM_EVENT_RPC_START"), nullptr) << "a name of another kind";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"vnx2sm_event_rpc_start"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    HANDLE global = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\VNX2SM_EVENT_RPC_START");
    EXPECT_NE(global, nullptr) << "the Global\\ prefix names the same object";
    // The event lives as long as one handle is open. This one and the two below must all be closed
    // before the final open can fail.
    CloseHandle(global);

    CloseHandle(first);
    CloseHandle(again);
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"VNX2SM_EVENT_RPC_START"), nullptr) << "the last close removes it";
}

TEST(MutexTest, OwnershipFollowsWindows)
{
    TestMachine machine;
    // Created already owned, so the count starts at 1 and the wait below raises it to 2. That is
    // why two releases succeed further down and the third fails.
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "the owner may wait again";
    // Ownership belongs to a thread, not to the process, so a second thread of the same process is
    // enough to test it. Joining at once keeps the steps in order.
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 10), static_cast<DWORD>(WAIT_TIMEOUT)) << "another thread must wait";
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER)) << "only the owner releases";
    }).join();
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m)) << "released as often as acquired";
    EXPECT_FALSE(ReleaseMutex(m));

    HANDLE held = CreateMutexW(nullptr, FALSE, nullptr);
    // The thread takes the free mutex with a zero timeout and returns without releasing it. The
    // mutex travels as the thread parameter, because only a lambda without captures converts to a
    // thread function.
    HANDLE taken = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        return WaitForSingleObject(static_cast<HANDLE>(p), 0);
    }, held, 0, nullptr);
    // The thread must have ended first: while it lives the mutex is simply owned, not abandoned.
    WaitForSingleObject(taken, INFINITE);
    EXPECT_EQ(WaitForSingleObject(held, 1000), static_cast<DWORD>(WAIT_ABANDONED))
        << "a mutex whose owner thread ended is abandoned";
    // The abandoned wait made this thread the owner, so this is an ordinary repeated wait by the
    // owner.
    EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_OBJECT_0) << "abandonment is reported once";
    CloseHandle(taken);
    CloseHandle(held);
    CloseHandle(m);
}

TEST(SemaphoreTest, CountsFollowWindows)
{
    TestMachine machine;
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr) << "initial above maximum";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Starts at 1 of at most 2. The first wait takes it to 0 and the second times out. Releasing 2
    // gives 2 with a previous count of 0, and one more would make 3, which is refused.
    HANDLE s = CreateSemaphoreW(nullptr, 1, 2, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Starts at -1 so that the 0 expected below must have been written by the call.
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr)) << "beyond the maximum";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    CloseHandle(s);
}

TEST(WaitTest, MultipleObjectsFollowWindows)
{
    TestMachine machine;
    // Both events are manual-reset, so the waits below consume nothing and the states change only
    // through SetEvent: first only `b` is signalled, later both.
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE both[] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1) << "wait-any names the signalled one";
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), static_cast<DWORD>(WAIT_TIMEOUT)) << "wait-all needs all";
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0) << "the lowest index wins";

    // `a` is signalled by now, yet the wait must fail: one bad handle spoils the whole call, even
    // when another could satisfy it.
    HANDLE bad[] = {a, reinterpret_cast<HANDLE>(0x7777770)};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A count of zero is an error, not a wait that is satisfied at once.
    EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x7777770)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(a);
    CloseHandle(b);
}

TEST(ThreadTest, ThreadsFollowWindows)
{
    TestMachine machine;
    // Static because the thread function cannot capture locals. A static outlives one run of the
    // test, so it is cleared before the thread is created.
    static std::atomic<bool> ran;
    ran = false;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        ran = true;
        return 0x12345678;
    }, nullptr, CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    // A thread that has not ended reports STILL_ACTIVE, even if it has not yet run at all.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 30), static_cast<DWORD>(WAIT_TIMEOUT)) << "a suspended thread does not run";
    EXPECT_FALSE(ran);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_TIME_CRITICAL));
    // The result is the suspend count before the call. From 1 it drops to 0 and the thread starts.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 0x12345678u) << "the whole 32-bit exit code";
    CloseHandle(t);
}

TEST(ThreadTest, LastErrorIsPerThread)
{
    TestMachine machine;
    // The new thread must start with 0, not with this value, and the error it sets must not show
    // here after the join.
    SetLastError(ERROR_ACCESS_DENIED);
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(ERROR_FILE_NOT_FOUND);
    }).join();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(CriticalSectionTest, IsReentrantAndExcludesOtherThreads)
{
    // Needs no TestMachine: a critical section is shared by the threads of one process and has no
    // name or handle.
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The attempt is made from another thread because the owner's own attempt would succeed by
    // re-entry.
    std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
    // Two enters need two leaves. After this one the count is 1, so other threads are still shut
    // out.
    LeaveCriticalSection(&cs);
    std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)) << "still held once"; }).join();
    LeaveCriticalSection(&cs);
    std::thread([&] {
        EXPECT_TRUE(TryEnterCriticalSection(&cs));
        // The thread that entered has to leave as well, so the section is free when it is deleted.
        LeaveCriticalSection(&cs);
    }).join();
    DeleteCriticalSection(&cs);
}

}  // namespace
