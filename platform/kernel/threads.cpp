/*
 * Runs each Win32 thread as a detached host thread, paired with a thread object in the machine
 * server that carries its end and exit code. CreateThread and the new thread meet through a shared
 * ThreadControl: the thread publishes its id, the creator registers it with the server, and only
 * then may the thread function run. Suspend and resume work on a counter in that same control
 * block. Handles to threads of other processes have no control block, so the functions that need
 * one branch on its absence. Thread-local slots, at the end, are independent of all this.
 */
#include "kernel/threads.h"

#include "kernel/server_object.h"
#include "machine/client/connection.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

using namespace vnx2;

namespace vnx2::kernel {
namespace {

// What the creator and the new thread share until the thread runs.
struct ThreadControl {
    // Held while the start handshake reads or changes tid, released and suspend_count; cv
    // announces those changes.
    std::mutex mutex;
    std::condition_variable cv;
    // 0 means that the thread has not published its id yet; CreateThread waits for another value.
    DWORD tid = 0;
    bool released = false;     // the creator has registered the thread object
    DWORD suspend_count = 0;
    bool started = false;      // the thread function has been entered
    int priority = THREAD_PRIORITY_NORMAL;
    LPTHREAD_START_ROUTINE routine = nullptr;
    LPVOID parameter = nullptr;
};

// The server handle identifies the thread across processes, while control reaches the host thread
// in this one. control is null for objects made by wrap_remote_thread.
class ThreadObject : public ServerObject {
public:
    ThreadObject(uint32_t server_handle, std::shared_ptr<ThreadControl> control)
        : ServerObject(ObjectKind::Thread, server_handle), control(std::move(control)) {}
    std::shared_ptr<ThreadControl> control;
};

void* thread_main(void* raw)
{
    // The argument is a heap-allocated shared_ptr owned by this thread. Copying it before the
    // delete keeps the control block alive even if the creator closes its handle at once.
    auto control = *static_cast<std::shared_ptr<ThreadControl>*>(raw);
    delete static_cast<std::shared_ptr<ThreadControl>*>(raw);
    {
        std::unique_lock lock(control->mutex);
        control->tid = current_thread_id();
        control->cv.notify_all();
        // Both conditions are needed: released holds the thread until the server knows it,
        // suspend_count until ResumeThread has undone every suspension. The wait gives up the
        // mutex, which lets the creator read tid.
        control->cv.wait(lock, [&] { return control->released && control->suspend_count == 0; });
        control->started = true;
    }
    DWORD code = control->routine(control->parameter);
    thread_ending(code);
    return nullptr;
}

}  // namespace

namespace {

// System calls are dear; the id is asked often (every critical section).
// A forked child runs on a copy of the forking thread: forget it there.
thread_local DWORD t_cached_tid = 0;

// The variable exists only so that its initializer installs the hook at load time. The handler
// runs in the child, on the one thread that survives the fork, and so clears that thread's own
// cached id.
[[maybe_unused]] const bool g_fork_hook = [] {
    ::pthread_atfork(nullptr, nullptr, [] { t_cached_tid = 0; });
    return true;
}();

}  // namespace

DWORD current_thread_id()
{
    if (t_cached_tid == 0)
        t_cached_tid = static_cast<DWORD>(::syscall(SYS_gettid));
    return t_cached_tid;
}

HANDLE wrap_remote_thread(uint32_t server_handle)
{
    // The null control marks the thread as remote: ResumeThread then resumes its process,
    // SuspendThread and TerminateThread refuse, and GetThreadPriority reports normal.
    return insert_handle(std::make_shared<ThreadObject>(server_handle, nullptr));
}

void thread_ending(DWORD exit_code)
{
    protocol::ThreadExit::Args args;
    args.tid = current_thread_id();
    args.exit_code = exit_code;
    // The exit must be reported before the disconnect, which closes the connection of this thread.
    machine::call<protocol::ThreadExit>(args);
    machine::disconnect_thread();
}

}  // namespace vnx2::kernel

using vnx2::kernel::ThreadControl;
using vnx2::kernel::ThreadObject;

namespace {

std::shared_ptr<ThreadObject> thread_of(HANDLE handle)
{
    auto object = kernel::lookup_handle(handle);
    // The kind is tested as well as the presence, so a handle to something else, such as a token,
    // fails with ERROR_INVALID_HANDLE.
    if (!object || object->kind() != kernel::ObjectKind::Thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::dynamic_pointer_cast<ThreadObject>(object);
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                           DWORD flags, LPDWORD thread_id)
{
    if (!routine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto control = std::make_shared<ThreadControl>();
    control->routine = routine;
    control->parameter = parameter;
    // No lock is needed for these fields, as the thread that shares them does not exist yet.
    control->suspend_count = (flags & CREATE_SUSPENDED) ? 1 : 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins these threads. Waiters and GetExitCodeThread rely on the server object, so the
    // host can free the thread as soon as it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Smaller requests, including the usual 0, keep the host's default stack size.
    if (stack_size >= 65536)
        pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    // Ownership passes to thread_main if pthread_create succeeds; on failure no thread will free
    // it, so it is deleted below.
    auto* start = new std::shared_ptr<ThreadControl>(control);
    int rc = pthread_create(&thread, &attr, kernel::thread_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD tid;
    {
        std::unique_lock lock(control->mutex);
        // The server needs the host thread id, which only the new thread can find out for itself.
        control->cv.wait(lock, [&] { return control->tid != 0; });
        tid = control->tid;
    }
    // The thread object exists before the thread can end, so its end is never missed.
    protocol::CreateThreadObject::Args args;
    args.tid = tid;
    auto reply = machine::call<protocol::CreateThreadObject>(args);
    HANDLE handle = nullptr;
    if (reply.status == 0)
        handle = kernel::insert_handle(std::make_shared<ThreadObject>(reply.handle, control));
    {
        std::lock_guard lock(control->mutex);
        // Set only after the registration above. A thread created with CREATE_SUSPENDED wakes here
        // too, but goes back to waiting because its suspend_count is still 1.
        control->released = true;
        control->cv.notify_all();
    }
    if (!handle) {
        // A server error is passed on as it is; status 0 without a handle means that insert_handle
        // gave none.
        SetLastError(reply.status ? reply.status : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (thread_id)
        *thread_id = tid;
    return handle;
}

DWORD WINAPI ResumeThread(HANDLE handle)
{
    auto thread = thread_of(handle);
    if (!thread)
        return static_cast<DWORD>(-1);
    if (!thread->control) {
        // The main thread of a process created suspended.
        protocol::ResumeProcess::Args args;
        args.handle = thread->server_handle();
        auto reply = machine::call_setting_error<protocol::ResumeProcess>(args);
        return reply.status ? static_cast<DWORD>(-1) : reply.previous_count;
    }
    std::lock_guard lock(thread->control->mutex);
    DWORD previous = thread->control->suspend_count;
    // Wakes the thread only when the count drops to 0. A count of 2 returns 2 and leaves 1, so the
    // thread stays held; a count of 0 returns 0 and is not lowered further.
    if (previous > 0 && --thread->control->suspend_count == 0)
        thread->control->cv.notify_all();
    return previous;
}

DWORD WINAPI SuspendThread(HANDLE handle)
{
    auto thread = thread_of(handle);
    if (!thread)
        return static_cast<DWORD>(-1);
    // Only a thread that has not started yet can be held: host threads
    // cannot be stopped at an arbitrary point.
    if (!thread->control || thread->control->started) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard lock(thread->control->mutex);
    // Returns the count before the increase. For a thread created suspended that is 1, the count
    // becomes 2, and two ResumeThread calls are needed to start it.
    return thread->control->suspend_count++;
}

BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exit_code)
{
    if (!exit_code) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint32_t server = kernel::server_handle_of(handle);
    if (!server || !thread_of(handle))
        return FALSE;
    protocol::QueryExitCode::Args args;
    args.handle = server;
    // Asking the server makes this work for remote threads too. A thread that ends with the value
    // of STILL_ACTIVE looks the same as one still running.
    auto reply = machine::call_setting_error<protocol::QueryExitCode>(args);
    if (reply.status != 0)
        return FALSE;
    *exit_code = reply.ended ? reply.exit_code : STILL_ACTIVE;
    return TRUE;
}

BOOL WINAPI SetThreadPriority(HANDLE handle, int priority)
{
    static const int valid[] = {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                                THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                                THREAD_PRIORITY_TIME_CRITICAL};
    bool ok = false;
    for (int v : valid)
        ok = ok || v == priority;
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (handle == GetCurrentThread())
        return TRUE;  // accepted; host scheduling stays as it is
    auto thread = thread_of(handle);
    if (!thread)
        return FALSE;
    // The value is only remembered for GetThreadPriority and never reaches the host scheduler; for
    // a remote thread it is dropped.
    if (thread->control)
        thread->control->priority = priority;
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE handle)
{
    if (handle == GetCurrentThread())
        return THREAD_PRIORITY_NORMAL;
    auto thread = thread_of(handle);
    if (!thread)
        return THREAD_PRIORITY_ERROR_RETURN;
    return thread->control ? thread->control->priority : THREAD_PRIORITY_NORMAL;
}

BOOL WINAPI TerminateThread(HANDLE handle, DWORD exit_code)
{
    // The thread is marked ended for its waiters; the host thread cannot be
    // killed safely, so it runs on until it returns, as a detached thread.
    auto thread = thread_of(handle);
    if (!thread)
        return FALSE;
    DWORD tid;
    if (!thread->control) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard lock(thread->control->mutex);
        tid = thread->control->tid;
    }
    // Sent directly and not through thread_ending, which would report the calling thread's id and
    // close the caller's connection.
    protocol::ThreadExit::Args args;
    args.tid = tid;
    args.exit_code = exit_code;
    return machine::call_setting_error<protocol::ThreadExit>(args).status == 0;
}

void WINAPI ExitThread(DWORD exit_code)
{
    // pthread_exit does not return to thread_main, so the end has to be reported here first.
    kernel::thread_ending(exit_code);
    pthread_exit(nullptr);
}

HANDLE WINAPI GetCurrentThread(void) { return kernel::current_thread_pseudo_handle(); }
DWORD WINAPI GetCurrentThreadId(void) { return kernel::current_thread_id(); }

DWORD WINAPI GetThreadId(HANDLE handle)
{
    if (handle == GetCurrentThread())
        return GetCurrentThreadId();
    auto thread = thread_of(handle);
    if (!thread)
        return 0;
    if (!thread->control) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(thread->control->mutex);
    return thread->control->tid;
}

// Thread-local slots.
namespace {
constexpr DWORD kTlsSlots = 1088;
// Guards g_tls_used, which is shared by all threads. The values in t_tls belong to one thread each
// and need no lock.
std::mutex g_tls_mutex;
bool g_tls_used[kTlsSlots];
thread_local LPVOID t_tls[kTlsSlots];
}  // namespace

DWORD WINAPI TlsAlloc(void)
{
    std::lock_guard lock(g_tls_mutex);
    // Hands out the lowest free index, so a freed slot is soon used again.
    for (DWORD i = 0; i < kTlsSlots; ++i) {
        if (!g_tls_used[i]) {
            g_tls_used[i] = true;
            return i;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI TlsFree(DWORD index)
{
    std::lock_guard lock(g_tls_mutex);
    if (index >= kTlsSlots || !g_tls_used[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_tls_used[index] = false;
    return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD index)
{
    if (index >= kTlsSlots) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Clears the error on success, because a null result is also a legal stored value: only the
    // last error tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return t_tls[index];
}

BOOL WINAPI TlsSetValue(DWORD index, LPVOID value)
{
    if (index >= kTlsSlots) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t_tls[index] = value;
    return TRUE;
}

}  // extern "C"
