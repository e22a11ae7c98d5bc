// Engine instances: the function table, the global instance list, open and
// close, the entry guard, renaming, port reads and port data requests.
#include "engine_instance.h"

#include <cstdio>
#include <cstring>

#include "engine_settings.h"
#include "job_control.h"
#include "page_pipeline.h"

namespace {

// Keeps the list of open engine instances and hands out counted references to them, so that a
// closed handle is refused and a record in use is not freed. An open builds the record and lists
// it under the global lock, then starts its threads. A close takes it off the list first, then
// asks the threads to stop and waits for a limited time. Calls on an open instance take a
// reference with AcquireInstance and drop it with ReleaseInstance; whoever drops the last one
// frees the record. The global lock guards the list, the record's own lock its job state and
// printer name.
struct GlobalState {
    HINSTANCE Module = nullptr;
    CRITICAL_SECTION Lock;
    EngineInstance* List = nullptr;
    // No destructor deletes the lock, so it still works when the process detach empties the list.
    GlobalState() { InitializeCriticalSection(&Lock); }
};

// Set up on first use, so the static library works without the DLL entry.
GlobalState& Global()
{
    static GlobalState state;
    return state;
}

// Returns a process heap copy that the caller must free with HeapFree. Null gives null, as does a
// failed allocation, so a caller that needs to tell them apart must check its input first.
LPWSTR HeapString(LPCWSTR text)
{
    if (!text) return nullptr;
    size_t n = 0;
    while (text[n]) ++n;
    // The extra unit is the terminator: "LPT1" takes (4 + 1) * 2 = 10 bytes.
    auto* copy = static_cast<LPWSTR>(HeapAlloc(GetProcessHeap(), 0, (n + 1) * sizeof(WCHAR)));
    if (copy) std::memcpy(copy, text, (n + 1) * sizeof(WCHAR));
    return copy;
}

// Compares addresses only and never reads through the given pointer, so a stale handle can be
// tested. The caller holds the global lock.
bool InList(EngineInstance* instance)
{
    for (EngineInstance* i = Global().List; i; i = i->Next)
        if (i == instance) return true;
    return false;
}

void Unlink(EngineInstance* instance)
{
    // p points at the link that leads to the current record, so the head of the list needs no case
    // of its own. The caller holds the global lock; a record that is not listed changes nothing.
    for (EngineInstance** p = &Global().List; *p; p = &(*p)->Next)
        if (*p == instance) {
            *p = instance->Next;
            instance->Next = nullptr;
            return;
        }
}

// Names the event after the low 32 bits of the record's address: a record at 0x7F0012345678 gets
// "KDM_WORK_EV_12345678". The longest prefix has 14 characters, so with 8 digits the name fits
// easily in the 64 units.
HANDLE CreateInstanceEvent(const char* prefix, EngineInstance* e)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%s%08lx", prefix,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(e) & 0xFFFFFFFFu));
    WCHAR wide[64];
    size_t i = 0;
    for (; name[i]; ++i) wide[i] = static_cast<WCHAR>(name[i]);
    wide[i] = 0;
    // Manual reset and not signalled at first: the notify and work threads reset their events
    // themselves after waking.
    return CreateEventW(nullptr, TRUE, FALSE, wide);
}

// Frees everything of the record; nothing may use it any more.
void FreeInstance(EngineInstance* e)
{
    // The lock is missing when an open failed before making it. The record starts zeroed, so the
    // tests here also suit one that is only partly built. The lock itself is deleted last, since
    // freeing the pages and copies needs it.
    if (e->Lock) {
        EnterCriticalSection(e->Lock);
        FreeJobPages(e);
        FreeJobCopies(e);
        LeaveCriticalSection(e->Lock);
    }
    HANDLE* events[] = {&e->MemoryEvent, &e->EngineEvent, &e->NotifyEvent, &e->WorkEvent,
                        &e->EngineThread, &e->NotifyThread, &e->WorkThread};
    for (HANDLE* h : events)
        if (*h) {
            CloseHandle(*h);
            *h = nullptr;
        }
    FreeStatusArea(e);
    FreePortEngine(e);
    HeapFree(GetProcessHeap(), 0, e->PortName);
    HeapFree(GetProcessHeap(), 0, e->PrinterName);
    HeapFree(GetProcessHeap(), 0, e->DriverName);
    if (e->Lock) {
        DeleteCriticalSection(e->Lock);
        HeapFree(GetProcessHeap(), 0, e->Lock);
    }
    e->Tag = 0;
    HeapFree(GetProcessHeap(), 0, e);
}

// Asks the threads to stop, cancels a job in progress, waits for them up
// to the limit, then drops the closer's reference. Not in the list any more.
void StopInstance(EngineInstance* e)
{
    InterlockedExchange(&e->Closing, 1);
    // A job in progress ends as a cancel; the entries' waits see Closing.
    EnterInstanceLock(e);
    if (e->JobStatus & JSTAT_PRINTING) e->JobStatus |= JSTAT_STOPPING | JSTAT_STOPREQUEST | JSTAT_REFRESH;
    LeaveInstanceLock(e);

    LONG stops = 0;
    if (e->EngineThread) stops |= THREAD_STOP_ENGINE;
    if (e->NotifyThread) stops |= THREAD_STOP_NOTIFY;
    if (e->WorkThread) stops |= THREAD_STOP_WORK;
    ThreadControlSet(e, stops);
    // Set, not pulsed: a thread that is not waiting now still sees it at
    // its next wait.
    if (e->EngineEvent) SetEvent(e->EngineEvent);
    if (e->NotifyEvent) SetEvent(e->NotifyEvent);
    if (e->WorkEvent) SetEvent(e->WorkEvent);
    if (e->MemoryEvent) PulseEvent(e->MemoryEvent);

    // Only threads that exist are waited for. With all three, stops is 0x7 and acks 0x70; without
    // a work thread they are 0x3 and 0x30.
    LONG acks = (stops & THREAD_STOP_ENGINE ? THREAD_ACK_ENGINE : 0) |
                (stops & THREAD_STOP_NOTIFY ? THREAD_ACK_NOTIFY : 0) | (stops & THREAD_STOP_WORK ? THREAD_ACK_WORK : 0);
    // The limit is 5 * 10 slices of 100 ms, about 5 seconds, or about 40 seconds for an adapter
    // port with PSTAT_ADAPTERCOMM set.
    DWORD steps = (e->PortType == PORTTYPE_ADAPTER && (e->PrinterStatus & PSTAT_ADAPTERCOMM))
                      ? CLOSE_WAIT_STEPS_ADAPTER
                      : CLOSE_WAIT_STEPS;
    // Ten slices a second: an idle close returns at once instead of after
    // a whole second.
    for (DWORD i = 0; i < steps * 10; ++i) {
        // Exchanging 0 for 0 changes nothing and serves as an atomic read.
        if ((InterlockedCompareExchange(&e->ThreadControl, 0, 0) & acks) == acks) break;
        Sleep(100);
    }
    // When the wait ran out, a thread still holds its own reference, and the record is freed when
    // the last such user leaves.
    ReleaseInstance(e);
}

// Ends an open that failed after the record was listed. The caller must have unlinked it already,
// so that no new user can find it.
BOOL FailOpen(EngineInstance* e, DWORD error)
{
    // Threads that exist run to their end on the stop bits; the last user
    // frees the record.
    LONG stops = THREAD_STOP_ALL;
    ThreadControlSet(e, stops);
    // These threads were created suspended and have not run yet. They must be resumed to see the
    // stop bits and drop their references, or the count would never reach zero.
    HANDLE threads[] = {e->EngineThread, e->NotifyThread, e->WorkThread};
    for (HANDLE t : threads)
        if (t) ResumeThread(t);
    if (e->EngineEvent) SetEvent(e->EngineEvent);
    if (e->NotifyEvent) SetEvent(e->NotifyEvent);
    if (e->WorkEvent) SetEvent(e->WorkEvent);
    ReleaseInstance(e);
    SetLastError(error);
    return FALSE;
}

// The page memory entries through the list guard: a closed handle is
// refused without touching its memory, and the record stays while the
// call waits in the page memory queue.
LPVOID WINAPI GuardedAllocPageMemory(HANDLE engine, LPVOID address, SIZE_T size, DWORD type, DWORD protection)
{
    EngineInstance* e = AcquireInstance(engine);
    if (!e) return nullptr;
    LPVOID memory = EMON_AllocPageMemory(e, address, size, type, protection);
    // ReleaseInstance keeps the last error, so the caller still sees the one set by the
    // allocation.
    ReleaseInstance(e);
    return memory;
}

BOOL WINAPI GuardedFreePageMemory(HANDLE engine, LPVOID address, SIZE_T size, DWORD freeType)
{
    EngineInstance* e = AcquireInstance(engine);
    if (!e) return FALSE;
    BOOL ok = EMON_FreePageMemory(e, address, size, freeType);
    ReleaseInstance(e);
    return ok;
}

}  // namespace

EngineInstance* AcquireInstance(HANDLE handle)
{
    auto* e = static_cast<EngineInstance*>(handle);
    if (e) {
        GlobalState& g = Global();
        // The check and the increment share one hold of the lock. A listed record still has its
        // opener's reference, and a close must unlink it under this lock before dropping that, so
        // the count cannot be zero here.
        EnterCriticalSection(&g.Lock);
        bool ok = InList(e) && e->Tag == ENGINE_TAG;
        if (ok) InterlockedIncrement(&e->Users);
        LeaveCriticalSection(&g.Lock);
        if (ok) return e;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

void ReleaseInstance(EngineInstance* e)
{
    // Freeing the record makes system calls that may change the last error, so it is saved and put
    // back for the entry that is returning.
    DWORD error = GetLastError();
    if (InterlockedDecrement(&e->Users) == 0) FreeInstance(e);
    SetLastError(error);
}

extern "C" BOOL WINAPI EMON_Init(LPWSTR, EngineFunctionTable* table)
{
    if (!table) return TRUE;
    // This is the size of the 32-bit wire form, not sizeof the table, which is 13 * 8 = 104 bytes
    // with 64-bit pointers.
    table->Size = ENGINE_TABLE_SIZE;
    table->pfnOpen = EMON_Open;
    table->pfnClose = EMON_Close;
    table->pfnStartDoc = EMON_StartDoc;
    table->pfnEndDoc = EMON_EndDoc;
    table->pfnWrite = EMON_Write;
    table->pfnJobRequest = EMON_JobRequest;
    table->pfnSetJobInfo = EMON_SetJobInfo;
    table->pfnRead = EMON_Read;
    table->pfnGetDataFromPort = EMON_GetDataFromPort;
    table->pfnAllocPageMemory = GuardedAllocPageMemory;
    table->pfnFreePageMemory = GuardedFreePageMemory;
    table->pfnSetPrinterName = EMON_SetPrinterName;
    return TRUE;
}

extern "C" BOOL WINAPI EMON_Open(LPWSTR port, HANDLE portHandle, const EnginePortMonitor* monitor, HANDLE* engine,
                                 LPVOID context, EngineStatusCallback callback, LPWSTR printer)
{
    if (!engine || !port || !printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    GlobalState& g = Global();
    // The busy check and the insert are one step under the global lock, so
    // two opens with one context cannot both succeed.
    EnterCriticalSection(&g.Lock);
    // A null context is compared like any other value, so a second open with null is refused while
    // the first is listed.
    for (EngineInstance* i = g.List; i; i = i->Next)
        if (i->Context == context) {
            LeaveCriticalSection(&g.Lock);
            SetLastError(ERROR_BUSY);
            return FALSE;
        }

    auto* e = static_cast<EngineInstance*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(EngineInstance)));
    if (!e) {
        LeaveCriticalSection(&g.Lock);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    e->Users = 1;  // the opener's, then the closer's
    DWORD error = 0;
    e->PortName = HeapString(port);
    e->PrinterName = HeapString(printer);
    if (!e->PortName || !e->PrinterName) error = ERROR_NOT_ENOUGH_MEMORY;
    // From here on each step runs only if no earlier one failed, so error keeps the first cause.
    if (!error && !(e->DriverName = ReadPrinterDriverName(printer))) error = GetLastError();
    if (!error && !(e->Model = FindModelRow(e->DriverName))) error = EMON_ERROR_UNSUPPORTED;
    if (!error) {
        // Each event is made only if the one before it exists, so a null WorkEvent stands for a
        // failure of any of the four.
        e->MemoryEvent = CreateInstanceEvent("KDM_MEMORY_EV_", e);
        e->EngineEvent = e->MemoryEvent ? CreateInstanceEvent("KDM_ENGINE_EV_", e) : nullptr;
        e->NotifyEvent = e->EngineEvent ? CreateInstanceEvent("KDM_NOTIFY_EV_", e) : nullptr;
        e->WorkEvent = e->NotifyEvent ? CreateInstanceEvent("KDM_WORK_EV_", e) : nullptr;
        if (!e->WorkEvent) error = GetLastError() ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
    }
    if (!error) {
        e->Lock = static_cast<CRITICAL_SECTION*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(CRITICAL_SECTION)));
        if (e->Lock) InitializeCriticalSection(e->Lock);
        else error = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error) {
        LeaveCriticalSection(&g.Lock);
        // The record was never listed and has no threads, so it is freed directly instead of
        // through the count.
        e->Users = 0;
        FreeInstance(e);
        SetLastError(error);
        return FALSE;
    }
    InitPageEngine(e);
    DWORD portType = QueryPortType(monitor, portHandle);
    InitPortEngine(e, monitor, portHandle, portType);
    e->Context = context;
    e->StatusCallback = callback;
    e->FastPasses = ENGINE_FAST_PASSES;
    e->Next = g.List;
    g.List = e;
    LeaveCriticalSection(&g.Lock);

    // The registry and port mode reads come after the global lock is released, so they do not hold
    // up calls on other instances.
    EnterInstanceLock(e);
    e->ReadTimeout = ReadUsbReadTimeOut(e->PrinterName);
    e->StatusSense = ReadStatusSense(e->PrinterName);
    if (portType != PORTTYPE_NONE && portType != PORTTYPE_ADAPTER && !IsTimedPort(portType)) {
        PortModeBlock block{};
        if (ReadPortMode(e, &block)) WritePortModeValues(&block, e->PortName);
    }
    LeaveInstanceLock(e);

    LPTHREAD_START_ROUTINE bodies[] = {EngineThreadMain, NotifyThreadMain, WorkThreadMain};
    HANDLE* handles[] = {&e->EngineThread, &e->NotifyThread, &e->WorkThread};
    for (int i = 0; i < 3; ++i) {
        // Counted before the thread exists, so its release can never come before its reference. If
        // creation fails the count is taken back; the opener's reference keeps it above zero.
        InterlockedIncrement(&e->Users);  // the thread's, dropped as its last step
        *handles[i] = CreateThread(nullptr, ENGINE_THREAD_STACK, bodies[i], e, CREATE_SUSPENDED, nullptr);
        if (!*handles[i]) {
            error = GetLastError();
            InterlockedDecrement(&e->Users);
            EnterCriticalSection(&g.Lock);
            Unlink(e);
            LeaveCriticalSection(&g.Lock);
            return FailOpen(e, error ? error : ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    // Nothing runs until all three threads exist, so a failure at the third still finds the first
    // two suspended.
    for (HANDLE* h : handles) ResumeThread(*h);
    *engine = e;
    return TRUE;
}

extern "C" BOOL WINAPI EMON_Close(HANDLE engine)
{
    auto* e = static_cast<EngineInstance*>(engine);
    GlobalState& g = Global();
    EnterCriticalSection(&g.Lock);
    // Test and unlink are one step under the lock, so of two closes of the same handle only one
    // succeeds.
    bool ok = e && InList(e) && e->Tag == ENGINE_TAG;
    if (ok) Unlink(e);
    LeaveCriticalSection(&g.Lock);
    if (!ok) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Runs without the global lock, because it can wait for seconds and calls on other instances
    // need that lock.
    StopInstance(e);
    return TRUE;
}

extern "C" BOOL WINAPI EMON_SetPrinterName(HANDLE engine, LPWSTR name)
{
    EngineInstance* e = AcquireInstance(engine);
    if (!e) return FALSE;
    // The copy is made before the instance lock is taken, which is then held only for the swap. A
    // null name leaves the old one in place.
    LPWSTR copy = HeapString(name);
    if (copy) {
        EnterInstanceLock(e);
        LPWSTR old = e->PrinterName;
        e->PrinterName = copy;
        LeaveInstanceLock(e);
        HeapFree(GetProcessHeap(), 0, old);
    }
    ReleaseInstance(e);
    return TRUE;
}

extern "C" BOOL WINAPI EMON_Read(HANDLE engine, LPBYTE buffer, DWORD size, LPDWORD read)
{
    EngineInstance* e = AcquireInstance(engine);
    if (!e) return FALSE;
    BOOL ok = PortEngineRead(e, buffer, size, read);
    ReleaseInstance(e);
    return ok;
}

extern "C" BOOL WINAPI EMON_GetDataFromPort(HANDLE engine, DWORD controlId, LPWSTR valueName, LPWSTR, DWORD,
                                            LPWSTR outBuffer, DWORD outSize, LPDWORD returned)
{
    EngineInstance* e = AcquireInstance(engine);
    if (!e) return FALSE;
    if (returned) *returned = 0;
    BOOL ok = TRUE;
    if (controlId == 0) {
        static const WCHAR kEnum[] = u"EnumSources";
        bool isEnum = valueName != nullptr;
        // The count of 12 includes the terminator, so "EnumSourcesX" fails at index 11. The loop
        // stops at the first difference and does not read past the end of a shorter name.
        for (size_t i = 0; isEnum && i < sizeof(kEnum) / sizeof(WCHAR); ++i)
            if (valueName[i] != kEnum[i]) isEnum = false;
        if (!isEnum) {
            ok = FALSE;
            SetLastError(ERROR_FILE_NOT_FOUND);
        } else {
            DWORD got = 0;
            EnterInstanceLock(e);
            // Without a buffer the size is passed as 0, whatever outSize says.
            EnumSourcesAnswer(e, reinterpret_cast<BYTE*>(outBuffer), outBuffer ? outSize : 0, &got);
            LeaveInstanceLock(e);
            if (returned) *returned = got;
        }
    } else if (controlId == PORTCTL_RESET) {
        // The result of the cancel is not looked at; this request answers TRUE with 0 bytes.
        EMON_JobRequest(engine, JOBREQ_CANCEL, 0);
    }
    ReleaseInstance(e);
    return ok;
}

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID)
{
    // Called for any reason, so the global lock is set up at attach at the latest.
    GlobalState& g = Global();
    if (reason == DLL_PROCESS_ATTACH) {
        g.Module = module;
    } else if (reason == DLL_PROCESS_DETACH) {
        // Instances left open are stopped as a close does; those whose
        // threads no longer run are left to the process's end.
        for (;;) {
            // The head is read afresh on each pass, since the lock is not held while an instance
            // is being stopped.
            EnterCriticalSection(&g.Lock);
            EngineInstance* e = g.List;
            if (e) Unlink(e);
            LeaveCriticalSection(&g.Lock);
            if (!e) break;
            StopInstance(e);
        }
    }
    return TRUE;
}
