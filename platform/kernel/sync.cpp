// Critical sections stay in the process; events, mutexes and semaphores live
// in the machine server, so that names, waits across processes and
// ownership released at a process's death behave as Windows'.
#include "kernel/ansi.h"
#include "kernel/server_object.h"
#include "kernel/threads.h"
#include "kernel/utf.h"
#include "machine/client/connection.h"

#include <atomic>
#include <mutex>
#include <vector>

using namespace vnx2;
using vnx2::kernel::ObjectKind;

namespace {

// Creation answers: a new handle, with ERROR_ALREADY_EXISTS when the name
// was taken by an object of the same kind.
template <class Reply>
HANDLE finish_create(const Reply& reply, ObjectKind kind)
{
    // The creating functions call the server without having the last error set for them, so a
    // refusal is recorded here.
    if (reply.status != 0) {
        SetLastError(reply.status);
        return nullptr;
    }
    HANDLE handle = kernel::wrap_server_handle(kind, reply.handle);
    // Success also writes the last error, so a caller testing for ERROR_ALREADY_EXISTS never sees
    // a leftover value. If no local handle could be made, the error already set is kept.
    if (handle)
        SetLastError(reply.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// The kind is given twice: once in the server's numbering for the request and once for the local
// object. A name is required, because an unnamed object cannot be opened this way.
HANDLE open_named(protocol::NamedKind kind, ObjectKind local_kind, DWORD access, LPCWSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    protocol::OpenNamedObject::Args args;
    args.kind = static_cast<uint32_t>(kind);
    args.name = kernel::wide_string(name);
    args.access = access;
    auto reply = machine::call_setting_error<protocol::OpenNamedObject>(args);
    if (reply.status != 0)
        return nullptr;
    return kernel::wrap_server_handle(local_kind, reply.handle);
}

BOOL event_operation(HANDLE event, protocol::EventOperation op)
{
    protocol::SetEvent::Args args;
    // A zero here means the lookup failed and has already set ERROR_INVALID_HANDLE.
    args.handle = kernel::server_handle_of(event);
    if (!args.handle)
        return FALSE;
    args.operation = static_cast<uint32_t>(op);
    return machine::call_setting_error<protocol::SetEvent>(args).status == 0;
}

// The recursive mutex does the locking. Owner and depth are kept beside it because the mutex
// cannot be asked who holds it, and they are atomic because LeaveCriticalSection reads them before
// it knows that it holds the lock.
struct CriticalSectionImpl {
    std::recursive_mutex mutex;
    std::atomic<DWORD> owner{0};
    std::atomic<LONG> recursion{0};
};

CriticalSectionImpl* impl_of(LPCRITICAL_SECTION cs)
{
    return static_cast<CriticalSectionImpl*>(cs->Impl);
}

}  // namespace

extern "C" {

// The structure is overwritten without a look at its old contents, so a section in use must be
// deleted before it is initialised again, or its lock object is lost.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs)
{
    if (!cs)
        return;
    *cs = {};
    // -1 is the value Windows shows for a free section. Entering and leaving do not change it
    // here; the real state is in Impl.
    cs->LockCount = -1;
    cs->Impl = new CriticalSectionImpl;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin)
{
    if (!cs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    InitializeCriticalSection(cs);
    // Set after the initialisation, which clears the whole structure. The count is stored only and
    // does not affect how the lock waits.
    cs->SpinCount = spin;
    return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs)
{
    auto* impl = impl_of(cs);
    impl->mutex.lock();
    // The bookkeeping is written only once the lock is held, so one thread at a time changes it. A
    // thread that enters twice reaches a depth of 2 and must leave twice.
    impl->owner = GetCurrentThreadId();
    cs->RecursionCount = ++impl->recursion;
    cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(impl->owner.load()));
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs)
{
    auto* impl = impl_of(cs);
    // The mutex is recursive, so a thread that already holds the section gets in again and only
    // goes one level deeper. On failure nothing has been changed.
    if (!impl->mutex.try_lock())
        return FALSE;
    impl->owner = GetCurrentThreadId();
    cs->RecursionCount = ++impl->recursion;
    cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(impl->owner.load()));
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs)
{
    auto* impl = impl_of(cs);
    // Leaving a section the thread does not hold is a caller bug; ignore it
    // rather than corrupt the lock.
    if (impl->owner != GetCurrentThreadId() || impl->recursion <= 0)
        return;
    // The fields are updated before the unlock, because another thread may own the section right
    // after it and write its own values. With a depth of 2, the first leave keeps the owner and
    // the second clears it.
    cs->RecursionCount = --impl->recursion;
    if (impl->recursion == 0) {
        impl->owner = 0;
        cs->OwningThread = nullptr;
    }
    impl->mutex.unlock();
}

// No thread may hold or wait for the section at this point, as its mutex is destroyed. Clearing
// Impl turns a second delete into a no-op.
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    if (!cs || !cs->Impl)
        return;
    delete impl_of(cs);
    cs->Impl = nullptr;
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual, BOOL initial, LPCWSTR name)
{
    protocol::CreateEvent::Args args;
    args.name = kernel::wide_string(name);
    // Windows callers may pass any nonzero value as true, so the test is against FALSE.
    args.manual_reset = manual != FALSE;
    args.initial_state = initial != FALSE;
    return finish_create(machine::call<protocol::CreateEvent>(args), ObjectKind::Event);
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual, BOOL initial, LPCSTR name)
{
    // The converted text must live until the call below returns. A null name is passed on as null,
    // so the event stays unnamed.
    std::u16string wide = kernel::from_ansi(name);
    return CreateEventW(sa, manual, initial, name ? wide.c_str() : nullptr);
}

HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES sa, LPCWSTR name, DWORD flags, DWORD)
{
    // The two flag bits become the two BOOL arguments, and creation then follows the same path as
    // CreateEventW.
    return CreateEventW(sa, (flags & CREATE_EVENT_MANUAL_RESET) != 0, (flags & CREATE_EVENT_INITIAL_SET) != 0, name);
}

HANDLE WINAPI OpenEventW(DWORD access, BOOL, LPCWSTR name)
{
    return open_named(protocol::NamedKind::Event, ObjectKind::Event, access, name);
}

// Set, reset and pulse share one request and differ only in the operation sent.
BOOL WINAPI SetEvent(HANDLE event) { return event_operation(event, protocol::EventOperation::Set); }
BOOL WINAPI ResetEvent(HANDLE event) { return event_operation(event, protocol::EventOperation::Reset); }
BOOL WINAPI PulseEvent(HANDLE event) { return event_operation(event, protocol::EventOperation::Pulse); }

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name)
{
    protocol::CreateMutex::Args args;
    args.name = kernel::wide_string(name);
    args.initial_owner = initial_owner != FALSE;
    return finish_create(machine::call<protocol::CreateMutex>(args), ObjectKind::Mutex);
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initial_owner, LPCSTR name)
{
    std::u16string wide = kernel::from_ansi(name);
    // As with events, a null name stays null instead of becoming a pointer to converted text.
    return CreateMutexW(sa, initial_owner, name ? wide.c_str() : nullptr);
}

HANDLE WINAPI OpenMutexW(DWORD access, BOOL, LPCWSTR name)
{
    return open_named(protocol::NamedKind::Mutex, ObjectKind::Mutex, access, name);
}

BOOL WINAPI ReleaseMutex(HANDLE mutex)
{
    protocol::ReleaseMutex::Args args;
    args.handle = kernel::server_handle_of(mutex);
    if (!args.handle)
        return FALSE;
    // The server tracks ownership, so its answer decides whether this thread may release the
    // mutex.
    return machine::call_setting_error<protocol::ReleaseMutex>(args).status == 0;
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial, LONG maximum, LPCWSTR name)
{
    protocol::CreateSemaphore::Args args;
    args.name = kernel::wide_string(name);
    // The counts go out as given; a refusal by the server comes back as a status and gives a null
    // handle.
    args.initial = initial;
    args.maximum = maximum;
    return finish_create(machine::call<protocol::CreateSemaphore>(args), ObjectKind::Semaphore);
}

HANDLE WINAPI OpenSemaphoreW(DWORD access, BOOL, LPCWSTR name)
{
    return open_named(protocol::NamedKind::Semaphore, ObjectKind::Semaphore, access, name);
}

BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG count, LPLONG previous)
{
    protocol::ReleaseSemaphore::Args args;
    args.handle = kernel::server_handle_of(semaphore);
    if (!args.handle)
        return FALSE;
    args.count = count;
    auto reply = machine::call_setting_error<protocol::ReleaseSemaphore>(args);
    // The previous count is written only after success, so a failed release leaves the caller's
    // variable as it was.
    if (reply.status != 0)
        return FALSE;
    if (previous)
        *previous = reply.previous;
    return TRUE;
}

// The other wait functions end up here. The server does the waiting, so one wait can mix
// processes, threads, events and other server objects.
DWORD WINAPI WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD ms, BOOL)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    protocol::Wait::Args args;
    // The handles are translated before any waiting begins, so one bad handle fails the whole call
    // at once. Their order is kept because Windows reports a wait's outcome by position in the
    // caller's array.
    for (DWORD i = 0; i < count; ++i) {
        uint32_t h = kernel::server_handle_of(handles[i]);
        if (!h)
            return WAIT_FAILED;
        args.handles.push_back(h);
    }
    args.wait_all = wait_all != FALSE;
    args.timeout_ms = ms;
    auto reply = machine::call<protocol::Wait>(args);
    if (reply.status != 0) {
        SetLastError(reply.status);
        return WAIT_FAILED;
    }
    return reply.result;
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD ms)
{
    return WaitForMultipleObjectsEx(count, handles, wait_all, ms, FALSE);
}

// A single wait is a wait on an array of one; the parameter's address is valid because the call
// returns only after the wait is over.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD ms) { return WaitForMultipleObjectsEx(1, &handle, FALSE, ms, FALSE); }

DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD ms, BOOL alertable)
{
    return WaitForMultipleObjectsEx(1, &handle, FALSE, ms, alertable);
}

// Signals first and waits second, as two separate requests, so other threads may run in between.
// Each kind has its own way to signal, and a semaphore is raised by one.
DWORD WINAPI SignalObjectAndWait(HANDLE signal, HANDLE wait_on, DWORD ms, BOOL alertable)
{
    auto object = kernel::lookup_handle(signal);
    if (!object)
        return WAIT_FAILED;
    BOOL ok = FALSE;
    switch (object->kind()) {
    case ObjectKind::Event:
        ok = SetEvent(signal);
        break;
    case ObjectKind::Mutex:
        ok = ReleaseMutex(signal);
        break;
    case ObjectKind::Semaphore:
        ok = ReleaseSemaphore(signal, 1, nullptr);
        break;
    default:
        SetLastError(ERROR_INVALID_HANDLE);
    }
    // A failed signal ends the call before the wait, which could otherwise block for something
    // that never happens. Unsupported kinds arrive here too, since ok starts as FALSE.
    if (!ok)
        return WAIT_FAILED;
    return WaitForSingleObjectEx(wait_on, ms, alertable);
}

// Increment and decrement return the new value, while the exchange functions below return the old
// one: starting from 5, this gives 6, but InterlockedExchangeAdd with 1 gives 5.
LONG WINAPI InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand)
{
    // When the values differ, the builtin writes the current value into comparand; when they
    // match, comparand already equals it. Either way the old value is returned. With 5 stored,
    // comparing with 5 and exchanging 9 returns 5 and stores 9; comparing with 4 returns 5 and
    // stores nothing.
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

}  // extern "C"
