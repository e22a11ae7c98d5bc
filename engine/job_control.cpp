// Job control: documents, the engine thread's pass, the status step, the
// job run, cleaning and the job requests.
#include "job_control.h"

#include <cstring>

#include "engine_settings.h"
#include "page_pipeline.h"
#include "paper_checks.h"
#include "printer_protocol.h"

namespace {

// Waits that a resume request ends: StatusAndRequests clears all of these together, provided the
// printer is neither fatal nor busy in that step.
constexpr DWORD kResumeBits = PSTAT_PAUSED | PSTAT_RTF | PSTAT_NOPAPER | PSTAT_CHANGEPAPER | PSTAT_PAPERMISMATCH;
// Printer status bits under which JOBREQ_RESUME leaves a request. With none of them set the call
// still succeeds and changes nothing.
constexpr DWORD kResumeRequestMask = 0x001D8001;
// With one of these bits set, JOBREQ_CLEANING leaves no request. RunCleaning makes its own test
// later, against PSTAT_MASK_CLEANING_STOP.
constexpr DWORD kCleaningRefused = 0xBDE02000;

bool Fatal(const PageEngine* e) { return (e->PrinterStatus & PSTAT_MASK_FATAL) != 0; }
bool FatalOrBusy(const PageEngine* e) { return (e->PrinterStatus & PSTAT_MASK_FATAL_OR_BUSY) != 0; }
// Reads the stored basic status reply, so the answer is as old as the last reply and callers poll
// first.
bool EngineWorking(const PageEngine* e) { return (EngineEngineFlags(e) & (ENGINE_WORKING | ENGINE_WORKING2)) != 0; }

// HighPhase keeps the furthest phase reached: going from 6 back to 5 leaves Phase at 5 and
// HighPhase at 6.
void SetPhase(EngineInstance* e, DWORD phase)
{
    e->Phase = phase;
    if (phase > e->HighPhase) e->HighPhase = phase;
}

// True for a stop of the engine thread or a closing instance. The exchange of 0 for 0 is an atomic
// read that leaves Closing unchanged.
bool Stopping(EngineInstance* e)
{
    return EngineStopRequested(e) || InterlockedCompareExchange(&e->Closing, 0, 0) != 0;
}

// A null source gives null and leaves *ok alone; a failed allocation gives null and clears *ok.
// The caller can thus make several copies and test the flag once.
LPWSTR CopyString(LPCWSTR s, bool* ok)
{
    if (!s) return nullptr;
    size_t n = 0;
    while (s[n]) ++n;
    // The terminator is counted in: "abc" gives n = 3 and a block of 4 WCHARs.
    auto* c = static_cast<LPWSTR>(HeapAlloc(GetProcessHeap(), 0, (n + 1) * sizeof(WCHAR)));
    if (!c) {
        *ok = false;
        return nullptr;
    }
    std::memcpy(c, s, (n + 1) * sizeof(WCHAR));
    return c;
}

// For records made by CopyJobInfo, where each string is its own heap block. A record laid out by
// the spooler must not be passed here.
void FreeJobInfo(JOB_INFO_2W* info)
{
    if (!info) return;
    LPWSTR strings[] = {info->pPrinterName, info->pMachineName, info->pUserName, info->pDocument, info->pNotifyName};
    for (LPWSTR s : strings) HeapFree(GetProcessHeap(), 0, s);
    HeapFree(GetProcessHeap(), 0, info);
}

// The names and the numbers from Status to PagesPrinted; no other pointer.
JOB_INFO_2W* CopyJobInfo(const JOB_INFO_2W* given)
{
    // Zero-filled so that the pointers not copied below stay null instead of pointing into the
    // caller's record.
    auto* c = static_cast<JOB_INFO_2W*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(JOB_INFO_2W)));
    if (!c) return nullptr;
    bool ok = true;
    c->JobId = given->JobId;
    c->pPrinterName = CopyString(given->pPrinterName, &ok);
    c->pMachineName = CopyString(given->pMachineName, &ok);
    c->pUserName = CopyString(given->pUserName, &ok);
    c->pDocument = CopyString(given->pDocument, &ok);
    c->pNotifyName = CopyString(given->pNotifyName, &ok);
    c->Status = given->Status;
    c->Priority = given->Priority;
    c->Position = given->Position;
    c->StartTime = given->StartTime;
    c->UntilTime = given->UntilTime;
    c->TotalPages = given->TotalPages;
    c->Size = given->Size;
    c->Submitted = given->Submitted;
    c->Time = given->Time;
    c->PagesPrinted = given->PagesPrinted;
    // Tested after all five strings, when every field is set, so a partial copy can be freed as a
    // whole.
    if (!ok) {
        FreeJobInfo(c);
        return nullptr;
    }
    return c;
}

// The entries' lock: the handle guard, a user reference and the instance
// lock. The destructor gives both back, keeping the last error.
class EntryLock {
public:
    explicit EntryLock(HANDLE handle) : e_(AcquireInstance(handle))
    {
        if (e_) EnterInstanceLock(e_);
    }
    ~EntryLock()
    {
        // The lock is left before the reference is given back, because the reference is what the
        // guard holds on the instance that owns the lock.
        if (!e_) return;
        DWORD error = GetLastError();
        LeaveInstanceLock(e_);
        ReleaseInstance(e_);
        SetLastError(error);
    }
    // A copied guard would leave the lock and release the reference a second time.
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;
    EngineInstance* get() const { return e_; }
    EngineInstance* operator->() const { return e_; }
    explicit operator bool() const { return e_ != nullptr; }

private:
    EngineInstance* e_;
};

// Lets an entry write "return Fail(code)". An EntryLock destroyed on that return puts the same
// last error back.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

void Pulse(HANDLE event)
{
    // A pulse wakes threads already waiting and leaves nothing behind for later ones. Waiters
    // therefore test their condition before waiting and wait with a time limit.
    if (event) PulseEvent(event);
}

// Ends a document's job that never started a run (cancel before it, no
// job-start record, no page): its pages are dropped, EMON_EndDoc returns.
void EndUnstartedJob(EngineInstance* e, bool cancelled)
{
    FreeJobPages(e);
    e->JobStatus &= ~JSTAT_PENDING;
    // JSTAT_ENDED is what the wait loop in EMON_EndDoc looks for; no run will set it for this job.
    e->JobStatus |= JSTAT_ENDED;
    if (cancelled) {
        e->JobStatus |= JSTAT_STOPPED;
        // Keeps a later EMON_SetJobInfo from making the job pending again, so further pages of the
        // cancelled document are not queued.
        e->DocumentCancelled = TRUE;
    }
    Pulse(e->MemoryEvent);
}

}  // namespace

// ---- Page and copy freeing ----

void FreeJobPages(EngineInstance* e)
{
    // The work thread may be converting a page: it gives it back first.
    while (__atomic_load_n(&e->WorkItem, __ATOMIC_ACQUIRE) != nullptr &&
           !(InterlockedCompareExchange(&e->ThreadControl, 0, 0) & THREAD_ACK_WORK) && e->WorkThread)
        WaitEngineEvent(e, 10);
    for (PageObject* p = e->PageList; p;) {
        // Read before the page is freed, as Next lies in the page object itself.
        PageObject* next = p->Next;
        FreePageObject(e, p, TRUE);
        p = next;
    }
    // All three point into the same list, so none may outlive it.
    e->PageList = e->Tracked = e->NextToSend = nullptr;
    e->QueuedPages = 0;
    // Wakes an EMON_Write waiting for room in the queue, which then tests the job's state again.
    Pulse(e->MemoryEvent);
}

// The pointers are nulled because null means "not given yet": EMON_SetJobInfo stores a record just
// where none is held, and StartWork needs JobStart to begin a run.
void FreeJobCopies(EngineInstance* e)
{
    HeapFree(GetProcessHeap(), 0, e->JobStart);
    e->JobStart = nullptr;
    HeapFree(GetProcessHeap(), 0, e->LastSetup);
    e->LastSetup = nullptr;
    e->LastSetupLength = 0;
    FreeJobInfo(e->JobInfo);
    e->JobInfo = nullptr;
}

// ---- The status step ----

void StatusAndRequests(EngineInstance* e)
{
    // In a fatal state nothing is polled or cleared, and the last status bits stay as they are.
    if (!Fatal(e)) {
        // Cleared before the poll so that a condition that has passed does not linger; what is set
        // after this step comes from the new status.
        e->PrinterStatus &= ~(PSTAT_CLEANING | PSTAT_RTF | PSTAT_NOPAPERIDLE | PSTAT_PAPERMISMATCH | PSTAT_NOCARTRIDGE |
                              PSTAT_COVEROPEN | PSTAT_JAM | PSTAT_SERVICE);
        PollStatus(e);
        if (!Fatal(e)) {
            // RunJob sends no pages while JSTAT_REFRESH is set, so a poll showing an idle engine
            // is what opens the way for the next send.
            if (!EngineWorking(e)) e->JobStatus &= ~JSTAT_REFRESH;
            ReadSources(e);
        }
    }
    // Raised outside a run, when no source reports paper or the condition word says so. RunJob
    // clears it at its start and has its own paper waits.
    if (!Fatal(e) && !(e->JobStatus & JSTAT_PRINTING) &&
        (EnginePaperMask(e) == 0 || (EngineCondition(e) & COND_NO_PAPER)))
        e->PrinterStatus |= PSTAT_NOPAPERIDLE;
    if (!FatalOrBusy(e)) {
        if ((e->JobStatus & JSTAT_CONTINUEREQUEST) && (e->PrinterStatus & (PSTAT_CHANGEPAPER | PSTAT_PAPERMISMATCH))) {
            e->PrinterStatus &= ~(PSTAT_CHANGEPAPER | PSTAT_PAPERMISMATCH);
            e->JobStatus &= ~(JSTAT_WAITCHANGE | JSTAT_JOBSTARTED);
            if (e->JobStart) {
                DWORD flags;
                // Copied with memcpy because JobStart is a byte block and offset 20 promises no
                // DWORD access. EMON_SetJobInfo makes the block at least 24 bytes, so bytes 20 to
                // 23 exist. A flags word of 0 becomes 0x6.
                std::memcpy(&flags, e->JobStart + JOBSTART_FLAGS_OFFSET, sizeof(flags));
                flags |= JOBSTART_MARK_SETUPS | JOBSTART_PRINT_ON_MISMATCH;
                std::memcpy(e->JobStart + JOBSTART_FLAGS_OFFSET, &flags, sizeof(flags));
            }
        }
        if ((e->JobStatus & JSTAT_RESUMEREQUEST) && (e->PrinterStatus & kResumeBits)) {
            e->PrinterStatus &= ~kResumeBits;
            e->JobStatus &= ~(JSTAT_WAITCHANGE | JSTAT_JOBSTARTED);
            e->JobStatus |= JSTAT_RESUMED;
        }
        if (e->JobStatus & JSTAT_WAITPAPER) {
            DWORD source = e->WaitSource;
            // Source 0 is the top bit of the mask: source 1 tests 0x80 >> 1 = 0x40 and source 7
            // tests 0x01. The test for source < 8 comes first and keeps the shift in range.
            bool hasPaper = source < 8 && (EnginePaperMask(e) & (0x80u >> source)) &&
                            !(EngineCondition(e) & COND_NO_PAPER);
            if (hasPaper) {
                e->PrinterStatus &= ~(PSTAT_NOPAPER | PSTAT_CHANGEPAPER | PSTAT_PAPERMISMATCH);
                e->JobStatus &= ~(JSTAT_WAITPAPER | JSTAT_JOBSTARTED);
            }
        }
    }
    if (e->PortType == PORTTYPE_ADAPTER && (e->AdapterState & ADAPTER_OTHER_JOB)) {
        if (e->AdapterState & ADAPTER_READ_INFO) {
            if (ReadAdapterJobInfo(e)) {
                e->AdapterState |= ADAPTER_INFO_VALID;
                // Reading stops once a total is known. While it is 0, each status step asks the
                // adapter again.
                if (e->AdapterInfo.TotalPages) e->AdapterState &= ~ADAPTER_READ_INFO;
            } else {
                e->AdapterState &= ~ADAPTER_INFO_VALID;
            }
        }
        if (e->AdapterState & ADAPTER_INFO_VALID) {
            DWORD printed = reinterpret_cast<const BasicStatusReply*>(e->BasicStatus)->PrintCounter;
            // Both the stored information and the view shown in the status record take the new
            // counter, and JSTAT_CHANGED is set on a real difference alone.
            if (e->AdapterInfo.PagesPrinted != printed) {
                e->AdapterInfo.PagesPrinted = printed;
                e->AdapterView.PagesPrinted = printed;
                e->JobStatus |= JSTAT_CHANGED;
            }
        }
    }
    // A request lasts for one step, whether or not the printer's state let it take effect. A
    // continue or resume does not carry over to a later state.
    e->JobStatus &= ~(JSTAT_CONTINUEREQUEST | JSTAT_RESUMEREQUEST);
    NotifyCheck(e);
    // The first completed status step wakes those waiting on the memory event; later steps find
    // the bit set and do not pulse.
    if (!(e->JobStatus & JSTAT_STATUSREADY)) {
        e->JobStatus |= JSTAT_STATUSREADY;
        Pulse(e->MemoryEvent);
    }
}

// ---- The engine thread's pass ----

namespace {

// What a wake-up of the engine thread starts; TRUE when the pass ends.
bool StartWork(EngineInstance* e)
{
    // A job needs both its job-start record and a queued page, and waits while the adapter is busy
    // with another job. It goes before a cleaning request, which RunJob serves inside its own
    // loop.
    if (e->JobStart && e->PageList &&
        !(e->PortType == PORTTYPE_ADAPTER && (e->AdapterState & ADAPTER_OTHER_JOB))) {
        RunJob(e);
        return true;
    }
    if (e->JobStatus & JSTAT_CLEANREQUEST) {
        RunCleaning(e);
        return true;
    }
    return false;
}

}  // namespace

BOOL EnginePass(EngineInstance* e)
{
    DWORD interval = e->IdlePoll;
    // Without one of these reasons the pass leaves the port alone and just waits out the idle
    // interval.
    if (e->StatusSense || e->FastPasses || (e->JobStatus & JSTAT_PRINTING) || (e->PrinterStatus & PSTAT_CLEANING)) {
        bool opened = false;
        if (e->PortType != PORTTYPE_NONE) {
            // A port that cannot be opened shortens the wait to BusyPoll, so the next attempt
            // comes sooner.
            if (OpenPortSession(e)) opened = true;
            else interval = e->BusyPoll;
        }
        if (e->JobStatus & JSTAT_PORTOPEN) {
            if (!(e->JobStatus & JSTAT_DEVICEOK)) {
                // The order of the tests matters: the device must answer before a session is
                // opened, and the error is cleared just where a session was used before on a
                // partial-write port.
                if (CheckDeviceId(e) && IsPartialWritePort(e->PortType) && (e->JobStatus & JSTAT_SESSIONUSED) &&
                    OpenEngineSession(e)) {
                    BYTE reply[REPLY_SIZE_PLAIN];
                    SendCommand(e, ENGCMD_CLEARERROR, reply, sizeof(reply), REPLY_SIZE_PLAIN);
                    CloseEngineSession(e);
                }
            }
            // Looked at again: a session open on ports 1-3 forgets the
            // device check, and an idle printer's status must still show.
            if (e->JobStatus & JSTAT_DEVICEOK) StatusAndRequests(e);
            else NotifyCheck(e);
        } else {
            NotifyCheck(e);
        }
        // Closes the session this pass opened, before the wait, so the port is not held while
        // idle.
        if (opened) ClosePortSession(e);
        if (e->FastPasses) --e->FastPasses;
    }
    // Taken after the status work, so the interval measures the wait and not the time spent on the
    // port.
    DWORD start = GetTickCount();
    for (;;) {
        if (EngineStopRequested(e)) return FALSE;
        // Looked at before each wait too: a pulse given while this thread
        // was busy is not waited for.
        if (StartWork(e)) return TRUE;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, or 32 ms.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= interval) return TRUE;
        // Waits for the rest of the interval: of 1000 ms, a wake-up after 300 leaves 700. An early
        // wake-up without work does not restart the interval.
        WaitEngineEvent(e, interval - elapsed);
        // Tested before StartWork so that a thread told to stop does not begin a job or a
        // cleaning.
        if (EngineStopRequested(e)) return FALSE;
        if (StartWork(e)) return TRUE;
        NotifyCheck(e);
    }
}

// ---- The job run ----

namespace {

// The given total is only what the language monitor said: while the
// document is still being written, printing that many pages does not end
// the run (more may come). The total becomes unknown until EMON_EndDoc
// sets it to the pages written.
void KeepRunOpen(EngineInstance* e)
{
    // With a given total of 2, two printed pages and the document still open, the completed bit is
    // dropped and both totals go to 0. EMON_SetJobInfo may then give a new total.
    if ((e->JobStatus & JSTAT_COMPLETED) && !e->DocumentEnding && (e->JobStatus & JSTAT_DOCUMENT)) {
        e->JobStatus &= ~JSTAT_COMPLETED;
        e->TotalPagesGiven = 0;
        e->TotalPages = 0;
        e->JobStatus |= JSTAT_CHANGED;
    }
}

}  // namespace

void RunJob(EngineInstance* e)
{
    // A total of 0 means unknown here, and EMON_Write or EMON_EndDoc can still set it while the
    // run goes on.
    e->TotalPages = e->TotalPagesGiven;
    e->PagesStarted = e->PagesDone = e->PagesReceived = e->PagesPrinted = 0;
    e->PrintingPhase = 0;
    e->PrinterStatus &= ~PSTAT_NOPAPERIDLE;
    // Removes the outcome of an earlier run, above all JSTAT_ENDED, which would let EMON_EndDoc
    // return before this run is over.
    e->JobStatus &= ~(JSTAT_ENDED | JSTAT_COMPLETED | JSTAT_STOPPED | JSTAT_PENDING | JSTAT_ACCEPTED);
    // JSTAT_REFRESH makes the loop see an idle engine in a status step before it sends the first
    // page.
    e->JobStatus |= JSTAT_PRINTING | JSTAT_REFRESH;
    e->LastChannelValue = -1;
    e->TraceHasFailure = FALSE;
    SetPhase(e, PHASE_RUN_BEGINS);
    PageSendOps ops;
    FillPageSendOps(e, &ops);

    while (!(e->JobStatus & (JSTAT_STOPPING | JSTAT_COMPLETED))) {
        // A close during the run ends it as a cancel.
        if (Stopping(e)) {
            e->JobStatus |= JSTAT_STOPPING | JSTAT_STOPREQUEST | JSTAT_REFRESH;
            break;
        }
        KeepRunOpen(e);
        if (e->JobStatus & JSTAT_COMPLETED) break;
        // EMON_StartDoc leaves the port to the run. Once opened it stays open for the document, so
        // a second run skips this step; EMON_EndDoc closes it.
        if (e->JobStatus & JSTAT_PORTPENDING) {
            SetPhase(e, PHASE_PORT_SESSION);
            if (!OpenPortSession(e)) {
                NotifyCheck(e);
                WaitEngineEvent(e, e->BusyPoll);
                // Starts the round again, so a cancel or a closing instance is seen within one
                // wait even if the port stays unavailable.
                continue;
            }
            e->JobStatus &= ~JSTAT_PORTPENDING;
        }
        if (e->PortType == PORTTYPE_ADAPTER && !(e->JobStatus & JSTAT_CHANNELOPEN)) {
            if (!OpenAdapterChannel(e)) {
                PollStatus(e);
                NotifyCheck(e);
                WaitEngineEvent(e, e->BusyPoll);
                continue;
            }
        }
        if (!(e->JobStatus & JSTAT_DEVICEOK)) {
            SetPhase(e, PHASE_DEVICE_ID);
            // The result is not tested here: the printer status decides below whether the run goes
            // on, waits or stops.
            CheckDeviceId(e);
        }
        if (!Fatal(e) && !(e->JobStatus & JSTAT_SESSIONOPEN)) {
            SetPhase(e, PHASE_ENGINE_SESSION);
            OpenEngineSession(e);
        }
        // Cleaning inside a run uses the engine session and adapter channel already open and
        // leaves both open for the pages that follow.
        if (e->JobStatus & JSTAT_CLEANREQUEST) RunCleaning(e);
        StatusAndRequests(e);
        // Nothing is sent in an error or pause. The wait ends early on a pulse, so a resume or
        // cancel request takes effect without waiting out IdlePoll.
        if (e->PrinterStatus & PSTAT_MASK_ERROR_OR_PAUSED) {
            // Lost communication on a partial-write port ends the run as a cancel instead of
            // waiting for the printer to return.
            if (IsPartialWritePort(e->PortType) && (e->PrinterStatus & PSTAT_NOCOMM))
                e->JobStatus |= JSTAT_REFRESH | JSTAT_STOPREQUEST | JSTAT_STOPPING;
            SetPhase(e, PHASE_ERROR_WAIT);
            WaitEngineEvent(e, e->IdlePoll);
        } else if (e->JobStatus & JSTAT_REFRESH) {
            SetPhase(e, PHASE_REFRESH_WAIT);
            WaitEngineEvent(e, e->BusyPoll);
        } else {
            SendPages(e, &ops);
            // Each send is followed by at least one status step before the next, so pages go out
            // on a fresh engine state.
            e->JobStatus |= JSTAT_REFRESH;
        }
        // Must come before the loop condition, which would otherwise end the run on a completion
        // at a total that is not final.
        KeepRunOpen(e);
    }

    // End wait: the printer finishes what it holds (bounded; a close does
    // not wait for it).
    if (!FatalOrBusy(e)) {
        DWORD start = GetTickCount();
        // Closing is tested by itself here, so a stop request of the engine thread does not cut
        // this wait short.
        while (GetTickCount() - start < e->EndWait && !InterlockedCompareExchange(&e->Closing, 0, 0)) {
            StatusAndRequests(e);
            if (FatalOrBusy(e)) break;
            if (!Fatal(e) && !EngineWorking(e)) break;
            WaitEngineEvent(e, e->BusyPoll);
        }
    }
    PrepareEngine(e);
    // Either bit is enough to close the engine session, and this comes before the adapter channel
    // beneath it is closed.
    if (e->JobStatus & (JSTAT_SESSIONOPEN | JSTAT_CHANNELOPEN)) CloseEngineSession(e);
    if (e->PortType == PORTTYPE_ADAPTER) CloseAdapterChannel(e);

    e->JobStatus |= JSTAT_JOBDONE;
    e->PrinterStatus &= ~(PSTAT_PAUSED | PSTAT_INSUFFICIENTMEMORY | PSTAT_RTF | PSTAT_NOPAPER | PSTAT_CHANGEPAPER |
                          PSTAT_PAPERMISMATCH);
    if (e->JobStatus & JSTAT_STOPPING) {
        e->JobStatus &= ~JSTAT_STOPPING;
        // A cancel that arrives when all pages have printed does not undo the completion: the
        // document then counts as completed and not as cancelled.
        if (!(e->JobStatus & JSTAT_COMPLETED)) {
            e->JobStatus |= JSTAT_STOPPED;
            e->DocumentCancelled = TRUE;
        }
    }
    if (e->JobStatus & JSTAT_COMPLETED) SetPhase(e, PHASE_COMPLETED);
    // Waits and requests belong to this run; one left over would act on the next job.
    // JSTAT_PRINTING goes too, before the pages are freed, so a waiting EMON_Write stops treating
    // the run as active.
    e->JobStatus &= ~(JSTAT_PRINTING | JSTAT_SENDJOBINFO | JSTAT_RESUMED | JSTAT_STOPPING | JSTAT_CLEANREQUEST |
                      JSTAT_CONTINUEREQUEST | JSTAT_RESUMEREQUEST | JSTAT_STOPREQUEST | JSTAT_JOBSTARTED |
                      JSTAT_WAITCHANGE | JSTAT_WAITPAPER | JSTAT_ACCEPTED | JSTAT_REFRESH);
    e->JobStatus |= JSTAT_ENDED;
    e->PrintingPhase = 0;
    NotifyCheck(e);

    FreeJobPages(e);
    // The job-start record stays until the document ends: pages written
    // after a run completed start another run instead of being dropped.
    HeapFree(GetProcessHeap(), 0, e->LastSetup);
    e->LastSetup = nullptr;
    e->LastSetupLength = 0;
    // With the given total and the written count at 0, a later run in the same document numbers
    // its pages from 1 and may be given its own total.
    e->TotalPagesGiven = 0;
    e->PagesWritten = 0;
    e->QueuedPages = 0;
    Pulse(e->MemoryEvent);
}

// ---- Cleaning ----

void RunCleaning(EngineInstance* e)
{
    // Records what this call opens, so that what the run had open is not closed at the end.
    bool portOpened = false, sessionOpened = false, channelOpened = false;
    if (!(e->PrinterStatus & PSTAT_MASK_CLEANING_STOP) && OpenPortSession(e)) {
        portOpened = true;
        bool channelOk = true;
        if (e->PortType == PORTTYPE_ADAPTER && !(e->JobStatus & JSTAT_CHANNELOPEN)) {
            channelOk = OpenAdapterChannel(e);
            channelOpened = channelOk;
        }
        if (channelOk && ((e->JobStatus & JSTAT_DEVICEOK) || CheckDeviceId(e))) {
            if (!(e->JobStatus & JSTAT_SESSIONOPEN)) sessionOpened = OpenEngineSession(e);
            // Holds the cleaning command back until a status step in the loop below finds the
            // engine idle.
            e->JobStatus |= JSTAT_REFRESH;
            // Bounded: source 1 empty while another source holds paper, or
            // a printer that keeps refusing, must not hold the engine.
            DWORD start = GetTickCount();
            while (!(e->JobStatus & JSTAT_STOPPING) && !Stopping(e) && GetTickCount() - start < e->EndWait) {
                StatusAndRequests(e);
                if (e->PrinterStatus & PSTAT_MASK_CLEANING_STOP) break;
                // 0x40 is the mask bit of source 1. SendCleaning stands last so that it is tried
                // just when the other conditions hold; if it fails, the loop tries again until
                // EndWait has passed.
                if (!(e->JobStatus & JSTAT_REFRESH) && (EnginePaperMask(e) & 0x40) &&
                    !(EngineCondition(e) & COND_NO_PAPER) && SendCleaning(e)) {
                    DWORD begun = GetTickCount();
                    // Waits for the printer to show that cleaning began or failed.
                    // StatusAndRequests clears PSTAT_CLEANING before each poll, so the bit seen
                    // here is current.
                    while (!(e->PrinterStatus & (PSTAT_CLEANING | PSTAT_MASK_ERROR)) && !Stopping(e) &&
                           GetTickCount() - begun < e->EndWait) {
                        WaitEngineEvent(e, e->BusyPoll);
                        StatusAndRequests(e);
                    }
                    // Leaves the loop even if the printer did not show cleaning in time, so an
                    // accepted command is not sent twice.
                    break;
                }
                WaitEngineEvent(e, e->BusyPoll);
            }
        }
    }
    if (sessionOpened) CloseEngineSession(e);
    // Outside a run the adapter channel is closed in every case; inside one, just when this call
    // opened it.
    if (channelOpened || (e->PortType == PORTTYPE_ADAPTER && !(e->JobStatus & JSTAT_PRINTING))) CloseAdapterChannel(e);
    if (portOpened) ClosePortSession(e);
    // The request is used up even when cleaning was not possible. Left set, it would make
    // StartWork begin another cleaning at once.
    e->JobStatus &= ~(JSTAT_COMPLETED | JSTAT_STOPPED | JSTAT_CLEANREQUEST);
    Pulse(e->MemoryEvent);
    NotifyCheck(e);
}

// ---- Document entries ----

extern "C" BOOL WINAPI EMON_StartDoc(HANDLE engine, LPWSTR, DWORD jobId, DWORD level, LPBYTE docInfo)
{
    EntryLock e(engine);
    if (!e) return FALSE;
    if (e->JobStatus & JSTAT_DOCUMENT) return Fail(EMON_ERROR_DOCUMENT_OPEN);
    // Done before any state changes, so a failure leaves no document open.
    if (docInfo && !KeepDocInfo(e.get(), level, docInfo)) return FALSE;
    e->JobId = jobId;
    e->DocLevel = level;
    e->TotalPagesGiven = 0;
    e->DocumentCancelled = FALSE;
    e->DocumentEnding = FALSE;
    // The port is not opened here: the bit tells the run to do it, and if it is still set at
    // EMON_EndDoc, there is no session to close.
    e->JobStatus |= JSTAT_DOCUMENT | JSTAT_PORTPENDING;
    return TRUE;
}

// May be called several times for one document, each call adding what it has. A part already held
// is left as it is, and the call still succeeds.
extern "C" BOOL WINAPI EMON_SetJobInfo(HANDLE engine, DWORD totalPages, JOB_INFO_2W* jobInfo, LPBYTE jobStart)
{
    EntryLock e(engine);
    if (!e) return FALSE;
    if (!(e->JobStatus & JSTAT_DOCUMENT)) return Fail(EMON_ERROR_NO_DOCUMENT);
    if (e->PrinterStatus & PSTAT_NOPORT) return Fail(EMON_ERROR_NO_PORT);
    if (jobStart && !e->JobStart) {
        // Outside input: code 1 and a length of at least 4.
        WORD code = static_cast<WORD>(jobStart[0] | jobStart[1] << 8);
        WORD length = static_cast<WORD>(jobStart[2] | jobStart[3] << 8);
        if (code != 1 || length < 4) return Fail(EMON_ERROR_BAD_DATA);
        // A short record is padded with zeros up to the end of its flags word: a length of 10
        // gives a block of 24 bytes, 10 copied and 14 zero.
        DWORD block = length < JOBSTART_MIN_COPY ? JOBSTART_MIN_COPY : length;
        auto* copy = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, block));
        if (!copy) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        std::memcpy(copy, jobStart, length);
        e->JobStatus |= JSTAT_CHANGED;
        // Job information held from before is dropped with a new job-start record, so that jobInfo
        // given in this same call is stored below.
        FreeJobInfo(e->JobInfo);
        e->JobInfo = nullptr;
        e->JobStart = copy;
    }
    if (totalPages && !e->TotalPagesGiven) {
        // Never below the pages already written.
        e->TotalPagesGiven = totalPages > e->PagesWritten ? totalPages : e->PagesWritten;
        e->JobStatus |= JSTAT_CHANGED | JSTAT_SENDJOBINFO;
    }
    if (jobInfo && !e->JobInfo) {
        e->JobInfo = CopyJobInfo(jobInfo);
        if (!e->JobInfo) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        e->JobStatus |= JSTAT_JOBINFOCHANGED | JSTAT_SENDJOBINFO;
    }
    // The pending state is what lets EMON_Write queue pages before the run begins. A cancelled
    // document does not get it again.
    if (!(e->JobStatus & (JSTAT_PENDING | JSTAT_PRINTING)) && !e->DocumentCancelled) e->JobStatus |= JSTAT_PENDING;
    Pulse(e->EngineEvent);
    return TRUE;
}

// Works in three steps: checks under the lock, parses without it, queues under it again. EntryLock
// does not fit because the lock is given up in between, while the user reference is held
// throughout.
extern "C" BOOL WINAPI EMON_Write(HANDLE engine, LPBYTE buffer, DWORD size)
{
    EngineInstance* e = AcquireInstance(engine);
    if (!e) return FALSE;
    EnterInstanceLock(e);
    DWORD error = 0;
    if (!(e->JobStatus & JSTAT_DOCUMENT)) error = EMON_ERROR_NO_DOCUMENT;
    else if (e->PrinterStatus & PSTAT_NOPORT) error = EMON_ERROR_NO_PORT;
    else if (!buffer || !size) error = EMON_ERROR_BAD_DATA;
    // Provisional, as the count can change while the lock is given up; the final number is set
    // when the page is queued.
    DWORD firstPage = e->PagesWritten + 1;
    LeaveInstanceLock(e);
    if (error) {
        ReleaseInstance(e);
        return Fail(error);
    }

    // Parsed without the lock: nobody else sees the page yet.
    PageObject* page = CreatePageObject(buffer, firstPage);
    if (!page) {
        ReleaseInstance(e);
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!ParsePage(e, page, size)) {
        // Read before the page is freed and the reference released, as either may change the last
        // error.
        error = GetLastError();
        FreePageObject(e, page, FALSE);
        ReleaseInstance(e);
        return Fail(error ? error : EMON_ERROR_BAD_DATA);
    }

    EnterInstanceLock(e);
    bool queued = false;
    // Tested again after each wait, since the lock is free meanwhile and the job may have been
    // cancelled or have ended. A job that is neither pending nor printing takes no page.
    while ((e->JobStatus & (JSTAT_PENDING | JSTAT_PRINTING)) && !(e->JobStatus & JSTAT_STOPPING) &&
           !(e->PrinterStatus & PSTAT_NOPORT) && !InterlockedCompareExchange(&e->Closing, 0, 0)) {
        if (e->QueuedPages < JOB_QUEUE_LIMIT) {
            // Numbers count copies: with 4 written, a page of 2 copies gets FirstPage 5 and raises
            // PagesWritten to 6.
            page->FirstPage = e->PagesWritten + 1;
            e->PagesWritten += page->PageCopies;
            // A run completes only when every page written has printed.
            if (e->TotalPagesGiven && e->TotalPagesGiven < e->PagesWritten) {
                // A given total of 5 with 6 pages written becomes 6. A run in progress takes the
                // new total at once, as it copied the old one at its start.
                e->TotalPagesGiven = e->PagesWritten;
                if (e->JobStatus & JSTAT_PRINTING) e->TotalPages = e->PagesWritten;
                e->JobStatus |= JSTAT_CHANGED;
            }
            ++e->QueuedPages;
            PageObject** tail = &e->PageList;
            while (*tail) tail = &(*tail)->Next;
            *tail = page;
            // Null means that everything queued before has been passed, so the new page is the
            // next one to track or send. Otherwise these stay on an older page, which keeps the
            // order.
            if (!e->Tracked) e->Tracked = page;
            if (!e->NextToSend) e->NextToSend = page;
            queued = true;
            Pulse(e->EngineEvent);
            break;
        }
        WaitMemoryEvent(e, e->IdlePoll);
    }
    // A page the job no longer takes is dropped, and the call still returns TRUE, so writing to a
    // cancelled document does not fail.
    if (!queued) FreePageObject(e, page, TRUE);
    LeaveInstanceLock(e);
    ReleaseInstance(e);
    return TRUE;
}

extern "C" BOOL WINAPI EMON_EndDoc(HANDLE engine)
{
    EngineInstance* e = AcquireInstance(engine);
    if (!e) return FALSE;
    EnterInstanceLock(e);
    if (!(e->JobStatus & JSTAT_DOCUMENT)) {
        LeaveInstanceLock(e);
        ReleaseInstance(e);
        return Fail(EMON_ERROR_NO_DOCUMENT);
    }
    // Set before the totals are settled: from here on KeepRunOpen lets a completion stand.
    e->DocumentEnding = TRUE;
    if (e->JobStatus & (JSTAT_PENDING | JSTAT_PRINTING)) {
        // The total is what was written: a larger given total would keep
        // the run waiting for pages that never come.
        if (e->TotalPagesGiven != e->PagesWritten) {
            e->TotalPagesGiven = e->PagesWritten;
            e->JobStatus |= JSTAT_CHANGED;
        }
        // Pages already out when the total became known complete it here.
        // A completion the run saw at a smaller total, with the lock given
        // up before it could reopen the run, no longer holds.
        if ((e->JobStatus & JSTAT_PRINTING) && e->PagesWritten) {
            e->TotalPages = e->PagesWritten;
            if ((e->JobStatus & JSTAT_ACCEPTED) && e->PagesPrinted == e->TotalPages) e->JobStatus |= JSTAT_COMPLETED;
            else if (e->PagesPrinted < e->TotalPages) e->JobStatus &= ~JSTAT_COMPLETED;
        }
        // The given total equals the pages written at this point, so 0 means there is no page to
        // wait for.
        if (e->TotalPagesGiven == 0) EndUnstartedJob(e, false);
        Pulse(e->EngineEvent);
        while (!(e->JobStatus & JSTAT_ENDED)) {
            if (InterlockedCompareExchange(&e->Closing, 0, 0)) break;
            // Without a job-start record no run starts.
            if (!(e->JobStatus & JSTAT_PRINTING) && !e->JobStart) {
                EndUnstartedJob(e, false);
                break;
            }
            // The wait releases the lock so that the run can go on. The limit of 1000 ms covers a
            // pulse given while this thread was not waiting.
            WaitMemoryEvent(e, 1000);
        }
    }
    // Threads still queued for page memory must leave before the document's state is taken down,
    // unless the instance is closing.
    while (InterlockedCompareExchange(&e->MemoryWaiters, 0, 0) && !InterlockedCompareExchange(&e->Closing, 0, 0))
        WaitEngineEvent(e, 100);
    if (e->JobStatus & JSTAT_STOPPED) {
        // The lock is given up for the pause, so the engine thread and other entries are not held
        // for a second.
        LeaveInstanceLock(e);
        Sleep(1000);
        EnterInstanceLock(e);
    }
    // The session the run (or EMON_Read) opened for the document.
    if (!(e->JobStatus & (JSTAT_PORTPENDING | JSTAT_PRINTING))) ClosePortSession(e);
    e->JobStatus &= ~(JSTAT_ENDED | JSTAT_JOBDONE | JSTAT_DOCUMENT | JSTAT_PORTPENDING);
    // A run can still be going when a closing instance ended the wait early, and it uses this
    // record. Otherwise the record goes, so the next document can give its own.
    if (!(e->JobStatus & JSTAT_PRINTING)) {
        HeapFree(GetProcessHeap(), 0, e->JobStart);
        e->JobStart = nullptr;
    }
    LeaveInstanceLock(e);
    ReleaseInstance(e);
    return TRUE;
}

// ---- Job requests ----

extern "C" BOOL WINAPI EMON_JobRequest(HANDLE engine, DWORD code, DWORD)
{
    if (code < JOBREQ_CANCEL || code > JOBREQ_SETPORTMODE || code == 0x804) {
        // The handle is checked for an unsupported code too, so a bad handle is reported as such
        // and not as ERROR_NOT_SUPPORTED.
        EngineInstance* check = AcquireInstance(engine);
        if (!check) return FALSE;
        ReleaseInstance(check);
        return Fail(ERROR_NOT_SUPPORTED);
    }
    EntryLock e(engine);
    if (!e) return FALSE;
    DWORD& job = e->JobStatus;
    DWORD& printer = e->PrinterStatus;
    bool wake = false;
    switch (code) {
    case JOBREQ_CANCEL:
        if (!(job & JSTAT_DOCUMENT)) return Fail(EMON_ERROR_NO_DOCUMENT);
        if (job & JSTAT_PRINTING) {
            // The run is not ended here: its loop sees JSTAT_STOPPING, closes its sessions and
            // marks the document cancelled.
            job |= JSTAT_STOPPING | JSTAT_STOPREQUEST | JSTAT_REFRESH;
            wake = true;
        } else if (job & JSTAT_PENDING) {
            // Not started yet: its pages must not print later.
            EndUnstartedJob(e.get(), true);
            wake = true;
        }
        break;
    case JOBREQ_PAUSE:
        if (job & JSTAT_PRINTING) {
            // RunJob stays in its error wait while this bit is set, until a resume request clears
            // it. Without a run, a pause has no effect and still succeeds.
            printer |= PSTAT_PAUSED;
            job |= JSTAT_STOPREQUEST | JSTAT_REFRESH;
            wake = true;
        }
        break;
    case JOBREQ_RESUME:
        if (printer & kResumeRequestMask) {
            job |= JSTAT_RESUMEREQUEST;
            wake = true;
        }
        break;
    case JOBREQ_CONTINUE:
        if (!(job & JSTAT_DOCUMENT)) return Fail(EMON_ERROR_NO_DOCUMENT);
        // Applies just to the two paper waits. The status step then also marks the job-start
        // record to print on a mismatch, which a resume does not do.
        if (printer & (PSTAT_CHANGEPAPER | PSTAT_PAPERMISMATCH)) {
            job |= JSTAT_CONTINUEREQUEST | JSTAT_REFRESH;
            wake = true;
        }
        break;
    case JOBREQ_CLEANING:
        if (!(printer & kCleaningRefused)) {
            job |= JSTAT_CLEANREQUEST | JSTAT_REFRESH;
            wake = true;
        }
        break;
    case JOBREQ_RELOADSETTINGS:
        e->StatusSense = ReadStatusSense(e->PrinterName);
        break;
    case JOBREQ_SETPORTMODE: {
        PortModeBlock block{};
        if (!ReadPortMode(e.get(), &block)) return FALSE;
        // Just the mode is replaced by the stored setting; the rest of the block goes back to the
        // port as it was read.
        block.CurrentMode = ReadPortModeSetting(e->PortName);
        WritePortMode(e.get(), &block);
        // Reads the port again after the write, so the values stored are those the port reports
        // and not those asked for.
        if (ReadPortMode(e.get(), &block)) WritePortModeValues(&block, e->PortName);
        break;
    }
    default:
        break;
    }
    if (wake) Pulse(e->EngineEvent);
    return TRUE;
}
