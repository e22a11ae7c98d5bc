// Page memory queue: every page buffer and work buffer is obtained here, in
// page order, waiting while memory is short; and the lock helpers the
// queue's waits use.
#include "page_pipeline.h"

#include <algorithm>

namespace {

// Hands out virtual memory one request at a time, lowest page key first. A request links a waiter
// on its own stack into the engine's sorted ring, and only the waiter at the head tries
// VirtualAlloc; the rest sleep on MemoryEvent with the lock given up. Freeing memory pulses that
// event, as does a finished request that leaves others queued. InitPageEngine must run first,
// since it closes the empty ring on itself.
constexpr SIZE_T kPageSize = 4096;

SIZE_T RoundUp4K(SIZE_T n) { return (n + kPageSize - 1) & ~(kPageSize - 1); }

PageEngine* EngineFromHandle(HANDLE handle)
{
    auto* engine = static_cast<PageEngine*>(handle);
    if (!engine || engine->Tag != ENGINE_TAG) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return engine;
}

// The caller holds the instance lock. Neighbours always exist because the sentinel stays in the
// ring.
void Unlink(PageMemoryWaiter* w)
{
    w->Prev->Next = w->Next;
    w->Next->Prev = w->Prev;
    w->Next = w->Prev = w;
}

}  // namespace

void InitPageEngine(PageEngine* engine)
{
    engine->Tag = ENGINE_TAG;
    engine->IdlePoll = ENGINE_IDLE_POLL;
    engine->BusyPoll = ENGINE_BUSY_POLL;
    engine->EndWait = ENGINE_END_WAIT;
    engine->WaiterRing.Next = engine->WaiterRing.Prev = &engine->WaiterRing;
    engine->WaiterRing.Owner = nullptr;
    engine->WaiterRing.Key = PAGE_WAITER_SENTINEL;
    engine->Record.Size = sizeof(StatusRecord);
}

void EnterInstanceLock(PageEngine* engine)
{
    InterlockedIncrement(&engine->LockWaiters);
    EnterCriticalSection(engine->Lock);
    InterlockedDecrement(&engine->LockWaiters);
}

void LeaveInstanceLock(PageEngine* engine)
{
    LeaveCriticalSection(engine->Lock);
}

void WaitMemoryEvent(PageEngine* engine, DWORD milliseconds)
{
    // The caller must hold the lock exactly once: a critical section is recursive, so a second
    // level would keep other threads out during the wait. Shared state may have changed on return.
    LeaveCriticalSection(engine->Lock);
    WaitForSingleObject(engine->MemoryEvent, milliseconds);
    EnterCriticalSection(engine->Lock);
}

void WaitEngineEvent(PageEngine* engine, DWORD milliseconds)
{
    LeaveCriticalSection(engine->Lock);
    WaitForSingleObject(engine->EngineEvent, milliseconds);
    EnterCriticalSection(engine->Lock);
}

LPVOID AllocPageMemoryQueued(PageEngine* engine, LPVOID address, SIZE_T size, DWORD allocationType,
                             DWORD protection, SIZE_T minimum, PageObject* owner, SIZE_T* obtained)
{
    PageMemoryWaiter waiter;
    waiter.Owner = owner;
    waiter.Key = owner ? owner->FirstPage : PAGE_WAITER_NO_OWNER;
    // The ring is shared by the language monitor's, the work and the engine
    // threads: link the waiter only with the lock held.
    EnterInstanceLock(engine);
    PageMemoryWaiter* sentinel = &engine->WaiterRing;
    PageMemoryWaiter* behind = sentinel->Next;
    // Passing equal keys keeps requests for the same page in arrival order: with 3, 5, 5 queued, a
    // new 5 goes last and a new 4 before the first 5.
    while (behind != sentinel && behind->Key <= waiter.Key)
        behind = behind->Next;
    waiter.Next = behind;
    waiter.Prev = behind->Prev;
    behind->Prev->Next = &waiter;
    behind->Prev = &waiter;
    InterlockedIncrement(&engine->MemoryWaiters);

    SIZE_T want = RoundUp4K(size);
    const SIZE_T least = RoundUp4K(minimum);
    LPVOID result = nullptr;
    DWORD error = 0;
    for (;;) {
        // Tested again after each wait, so a stopping job also ends requests that never reached
        // the head.
        if (engine->JobStatus & (JSTAT_STOPPING | JSTAT_JOBDONE)) {
            error = EMON_ERROR_JOB_STOPPING;
            break;
        }
        if (sentinel->Next == &waiter) {
            for (;;) {
                result = VirtualAlloc(address, want, allocationType, protection);
                if (result)
                    break;
                error = GetLastError();
                if (error != ERROR_NOT_ENOUGH_MEMORY || least >= want)
                    break;
                // Shrinks by about a quarter but by at least one page, or rounding could stall it:
                // 65536 becomes 49152, while 8192 gives 6144, rounds back to 8192, and so takes
                // 4096 instead. Once this ends at the minimum, tries after a wait ask for just
                // that.
                want = std::max(least, std::min(want - kPageSize, RoundUp4K(want / 4 * 3)));
            }
            if (result || error != ERROR_NOT_ENOUGH_MEMORY)
                break;
            // Printing the oldest page frees memory unless this request is
            // for that very page.
            if (engine->PageList && engine->PageList != owner)
                engine->PrinterStatus &= ~PSTAT_INSUFFICIENTMEMORY;
            else
                engine->PrinterStatus |= PSTAT_INSUFFICIENTMEMORY;
            if (engine->EngineEvent)
                PulseEvent(engine->EngineEvent);
        }
        WaitMemoryEvent(engine, 1000);
    }

    // Every way out of the loop comes through here with the lock held; the waiter must leave the
    // ring before its stack frame ends.
    Unlink(&waiter);
    InterlockedDecrement(&engine->MemoryWaiters);
    // Wakes the new head so that it need not sleep out its timeout; the last waiter instead clears
    // the shortage flag.
    if (sentinel->Next != sentinel) {
        if (engine->MemoryEvent)
            PulseEvent(engine->MemoryEvent);
    } else if (engine->PrinterStatus & PSTAT_INSUFFICIENTMEMORY) {
        engine->PrinterStatus &= ~PSTAT_INSUFFICIENTMEMORY;
        if (engine->EngineEvent)
            PulseEvent(engine->EngineEvent);
    }
    LeaveInstanceLock(engine);
    if (!result) {
        // Set after the event and lock calls, which could overwrite the last error.
        SetLastError(error);
        return nullptr;
    }
    // May be less than the size asked for; RotatePage and ConvertPage divide their work by it.
    if (obtained)
        *obtained = want;
    return result;
}

BOOL ReleasePageMemory(PageEngine* engine, LPVOID address)
{
    if (!address)
        return TRUE;
    BOOL ok = VirtualFree(address, 0, MEM_RELEASE);
    DWORD error = GetLastError();
    if (engine && engine->MemoryEvent)
        PulseEvent(engine->MemoryEvent);
    if (!ok)
        SetLastError(error);
    return ok;
}

extern "C" LPVOID WINAPI EMON_AllocPageMemory(HANDLE hEngine, LPVOID address, SIZE_T size, DWORD allocationType,
                                              DWORD protection)
{
    PageEngine* engine = EngineFromHandle(hEngine);
    if (!engine)
        return nullptr;
    // The minimum equals the size, so this request is never shrunk.
    return AllocPageMemoryQueued(engine, address, size, allocationType, protection, size, nullptr, nullptr);
}

extern "C" BOOL WINAPI EMON_FreePageMemory(HANDLE hEngine, LPVOID address, SIZE_T size, DWORD freeType)
{
    PageEngine* engine = EngineFromHandle(hEngine);
    if (!engine)
        return FALSE;
    BOOL ok = VirtualFree(address, size, freeType);
    DWORD error = GetLastError();
    if (engine->MemoryEvent)
        PulseEvent(engine->MemoryEvent);
    if (!ok)
        SetLastError(error);
    return ok;
}
