// The three threads of an engine instance. Stop requests are bits in
// ThreadControl that each thread looks at after every wait and before it
// waits again; the closer sets its event (not a pulse), so no request is
// lost. Each thread drops its user reference as its very last step.
#include "engine_instance.h"
#include "job_control.h"
#include "page_pipeline.h"

namespace {

LONG Control(EngineInstance* e) { return InterlockedCompareExchange(&e->ThreadControl, 0, 0); }

}  // namespace

DWORD WINAPI EngineThreadMain(LPVOID parameter)
{
    auto* e = static_cast<EngineInstance*>(parameter);
    if (!(Control(e) & THREAD_STOP_ENGINE)) {
        EnterInstanceLock(e);
        while (EnginePass(e)) {
        }
        LeaveInstanceLock(e);
    }
    ThreadControlSet(e, THREAD_ACK_ENGINE);
    if (e->NotifyEvent) PulseEvent(e->NotifyEvent);
    ReleaseInstance(e);
    return 0;
}

DWORD WINAPI NotifyThreadMain(LPVOID parameter)
{
    auto* e = static_cast<EngineInstance*>(parameter);
    for (;;) {
        if (Control(e) & THREAD_STOP_NOTIFY) break;
        WaitForSingleObject(e->NotifyEvent, INFINITE);
        if (Control(e) & THREAD_STOP_NOTIFY) break;
        ResetEvent(e->NotifyEvent);
        // A stop set between the wake-up and the reset is seen here.
        if (Control(e) & THREAD_STOP_NOTIFY) break;
        const StatusRecord* record = nullptr;
        if (NotifyTakeRecord(e, &record)) {
            if (e->StatusCallback) e->StatusCallback(e->Context, record);
            NotifyRecordDone(e);
        }
    }
    ThreadControlSet(e, THREAD_ACK_NOTIFY);
    if (e->WorkEvent) PulseEvent(e->WorkEvent);
    ReleaseInstance(e);
    return 0;
}

DWORD WINAPI WorkThreadMain(LPVOID parameter)
{
    auto* e = static_cast<EngineInstance*>(parameter);
    for (;;) {
        if (Control(e) & THREAD_STOP_WORK) break;
        WaitForSingleObject(e->WorkEvent, INFINITE);
        if (Control(e) & THREAD_STOP_WORK) break;
        ResetEvent(e->WorkEvent);
        if (Control(e) & THREAD_STOP_WORK) break;
        RunWorkItem(e);
    }
    // A conversion asked for and never run is given back as failed, so the
    // engine thread does not wait for it.
    PageObject* item = __atomic_load_n(&e->WorkItem, __ATOMIC_ACQUIRE);
    if (item) {
        item->WorkResult = FALSE;
        item->WorkError = EMON_ERROR_JOB_STOPPING;
        InterlockedExchange(&item->WorkState, PAGEWORK_DONE);
        __atomic_store_n(&e->WorkItem, static_cast<PageObject*>(nullptr), __ATOMIC_RELEASE);
    }
    ThreadControlSet(e, THREAD_ACK_WORK);
    ReleaseInstance(e);
    return 0;
}
