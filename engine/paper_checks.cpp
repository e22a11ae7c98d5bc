// Page sending and paper checks.
#include "paper_checks.h"

#include "page_pipeline.h"

#include "job_stream.h"

#include <cstring>

namespace {

// Bytes are joined low first, so 34 12 reads as 0x1234, and a record at an odd address is fine.
// The caller must have two bytes left.
WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// Without a job start record no flags are set, so the flag tests in CheckPagePaper and SendPages
// simply fail. The copy through memcpy avoids an aligned read at offset 20.
DWORD JobFlags(const PageEngine* engine)
{
    if (!engine->JobStart)
        return 0;
    DWORD flags;
    std::memcpy(&flags, engine->JobStart + 20, sizeof(flags));
    return flags;
}

BYTE PageSource(const PageObject* page) { return page->PageSetup[10]; }

// The mask counts sources from its top bit: source 0 is 0x80 and source 2 is 0x20. Condition bit
// 0x0200 overrides the mask for every source, and a source of 8 or more has no paper.
BOOL SourceHasPaper(const PageEngine* engine, BYTE source)
{
    if (EngineCondition(engine) & 0x0200)
        return FALSE;
    return source < 8 && (EnginePaperMask(engine) & (0x80 >> source));
}

// Compares the whole paper code, unlike SourceMismatch, which drops its top bit. LastPaper is what
// KeepLastSetup stored for the page before.
BOOL DiffersFromLast(const PageEngine* engine, const PageObject* page)
{
    return page->PaperCode != engine->LastPaper.PaperCode || page->PaperWidth != engine->LastPaper.PaperWidth ||
           page->PaperLength != engine->LastPaper.PaperLength;
}

BOOL Stopped(const PageEngine* engine)
{
    return (engine->JobStatus & JSTAT_STOPPING) || (engine->PrinterStatus & PSTAT_MASK_ERROR);
}

// HighPhase keeps the furthest phase reached, while Phase itself may go back, as it does when a
// second copy starts.
void SetPhase(PageEngine* engine, DWORD phase)
{
    engine->Phase = phase;
    if (phase > engine->HighPhase)
        engine->HighPhase = phase;
}

// ENGCMD_PAGEWAIT ahead of a page end; the first one starts the printing
// phase.
BOOL SendPageWait(PageEngine* engine, const PageSendOps* ops)
{
    if (!ops->SendCommand(ops->Context, engine, PAGESEND_PAGEWAIT, 0))
        return FALSE;
    // Cleared only once the command went out; a failed send leaves the wait pending.
    engine->PageWaitPending = FALSE;
    if (engine->PrintingPhase == 0) {
        engine->PrintingPhase = 1;
        engine->JobStatus |= JSTAT_CHANGED;
    }
    return TRUE;
}

// A record the printer does not take is abandoned only when a cancel is
// pending and EndWait has passed since the copy began.
BOOL GiveUpOrSleep(PageEngine* engine, const PageSendOps* ops)
{
    if (ops->TickCount(ops->Context) - engine->PageSendStart > engine->EndWait &&
        (engine->JobStatus & JSTAT_STOPPING))
        return FALSE;
    // TRUE means one poll interval has passed, not that the printer is ready; the caller must poll
    // the status again.
    ops->SleepHeld(ops->Context, engine, engine->BusyPoll);
    return TRUE;
}

// SendPages calls this before the page goes out, so later paper and settings checks compare
// against this page.
void KeepLastSetup(PageEngine* engine, const PageObject* page)
{
    DWORD length = Get16(page->PageSetup + 2);
    // LastSetupLength is the capacity of the buffer, which only grows. After a 40-byte record, one
    // of 32 bytes reuses the buffer and leaves the last 8 bytes stale.
    if (!engine->LastSetup || engine->LastSetupLength < length) {
        if (engine->LastSetup)
            HeapFree(GetProcessHeap(), 0, engine->LastSetup);
        engine->LastSetup = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, length));
        engine->LastSetupLength = engine->LastSetup ? length : 0;
    }
    // If the allocation failed, LastSetup is null but the paper is still stored. CheckPagePaper
    // then compares the next page with the source instead of the last page.
    if (engine->LastSetup)
        std::memcpy(engine->LastSetup, page->PageSetup, length);
    engine->LastPaper.PaperCode = page->PaperCode;
    engine->LastPaper.PaperWidth = page->PaperWidth;
    engine->LastPaper.PaperLength = page->PaperLength;
}

}  // namespace

// Judges the status as last polled and does no polling of its own. Refresh and stop requests count
// here, so it is the test for starting a copy, not for continuing one.
BOOL ReadyToSend(const PageEngine* engine)
{
    return !(engine->PrinterStatus & PSTAT_MASK_ERROR_OR_PAUSED) && !(EngineStatusByte(engine) & 0x30) &&
           !(EngineErrorFlags(engine) & 0x4F) && !(engine->JobStatus & (JSTAT_REFRESH | JSTAT_STOPPING)) &&
           (engine->JobStatus & JSTAT_ACCEPTED);
}

// Used between the records of a copy. It ignores pause, refresh and stop requests, so a copy under
// way is carried on; GiveUpOrSleep handles a cancel when the printer stops taking data.
BOOL QuickReady(PageEngine* engine, const PageSendOps* ops)
{
    BOOL polled = FALSE;
    if (!(engine->PrinterStatus & PSTAT_MASK_FATAL))
        polled = ops->PollStatus(ops->Context, engine);
    // Runs even when the poll failed or was skipped, so a status change is still noticed.
    NotifyCheck(engine);
    return polled && !(engine->PrinterStatus & PSTAT_MASK_ERROR) && !(EngineStatusByte(engine) & 0x30) &&
           (engine->JobStatus & JSTAT_ACCEPTED);
}

BOOL FullReady(PageEngine* engine, const PageSendOps* ops)
{
    BOOL ok = FALSE;
    if (!(engine->PrinterStatus & PSTAT_MASK_FATAL))
        ok = ops->PollStatus(ops->Context, engine) && ops->ReadSources(ops->Context, engine);
    NotifyCheck(engine);
    return ok && ReadyToSend(engine);
}

BOOL WaitAndPoll(PageEngine* engine, const PageSendOps* ops)
{
    NotifyCheck(engine);
    ops->WaitEngine(ops->Context, engine, engine->BusyPoll);
    return FullReady(engine, ops);
}

// A source with paper code 0, or with neither 0x30 flag set, cannot be judged and counts as
// matching.
BOOL SourceMismatch(const PageEngine* engine, const PageObject* page)
{
    const BYTE* entry = EngineSourceEntry(engine, 0);
    BYTE code = SourceEntryPaperCode(entry) & 0x7F;
    if (code == 0 || !(SourceEntryFlags(entry) & 0x30))
        return FALSE;
    BYTE pageCode = page->PaperCode & 0x7F;
    if (code != pageCode)
        return TRUE;
    // For these codes an equal code does not settle the size, so width and length must agree too.
    // A code of 0x93 is masked to 19 and lands here.
    if (code == 19 || code == 20 || code == 79)
        return SourceEntryWidth(entry) != page->PaperWidth || SourceEntryLength(entry) != page->PaperLength;
    return FALSE;
}

// The order of the tests matters: paper first, then mismatch, then readiness, then settings.
// PAPER_WAIT can therefore be returned while the printer is not ready, and the caller must look
// for a stop itself.
PaperVerdict CheckPagePaper(const PageEngine* engine, const PageObject* page, BOOL firstOfPass, BOOL sentInPass)
{
    // While earlier pages are still unfinished the answer is to wait; the missing paper is
    // reported only when received and done counts agree.
    if (!SourceHasPaper(engine, PageSource(page)))
        return engine->PagesReceived != engine->PagesDone ? PAPER_WAIT : PAPER_NO_PAPER;

    if (JobFlags(engine) & JOBFLAG_PRINT_ON_MISMATCH) {
        // The printer takes what is loaded, but only after the earlier
        // pages, which were made for the other paper.
        if (sentInPass && DiffersFromLast(engine, page) && engine->PagesReceived != engine->PagesStarted)
            return PAPER_WAIT;
    } else if (!(engine->JobStatus & JSTAT_RESUMED)) {
        // The first page of a pass is held against the loaded paper, later ones against the page
        // before. A resumed job skips both.
        BOOL mismatch = (firstOfPass || !engine->LastSetup) ? SourceMismatch(engine, page)
                                                             : DiffersFromLast(engine, page);
        if (mismatch)
            return engine->PagesReceived == engine->PagesStarted ? PAPER_CHANGE : PAPER_WAIT;
    }

    if (!ReadyToSend(engine))
        return PAPER_NOT_READY;
    // A change of toner density or media waits until the printer has
    // taken every earlier page.
    if (sentInPass && engine->LastSetup && engine->LastSetup[12] == page->PageSetup[12] &&
        engine->LastSetup[16] == page->PageSetup[16])
        return PAPER_GO;
    // Reached by the first page of a pass or after a settings change. With 5 copies sent and 4
    // received the page waits; at 5 and 5 it goes if engine flag 0x04 is clear.
    if (engine->PagesSent == engine->PagesReceived && !(EngineEngineFlags(engine) & 0x04))
        return PAPER_GO;
    return PAPER_WAIT;
}

// Status bit 0x04 holds the record back. A page end also waits for a pending page wait to be sent
// first; other records pass with the wait still pending.
BOOL SendControlRecord(PageEngine* engine, const PageSendOps* ops, const BYTE* record, DWORD length)
{
    const BOOL pageEnd = Get16(record) == JOBREC_PAGE_END;
    while (QuickReady(engine, ops)) {
        if (EngineStatusByte(engine) & 0x04) {
            if (engine->PageWaitPending && pageEnd && engine->PagesReceived == engine->PagesSent &&
                !SendPageWait(engine, ops))
                return FALSE;
        } else {
            if (!engine->PageWaitPending || !pageEnd)
                return ops->WriteCommand(ops->Context, engine, record, length);
            // PagesSent does not yet include the current copy. With 3 copies sent, PagesStarted
            // must be 4, meaning the printer has begun this one.
            if (engine->PagesStarted == engine->PagesSent + 1) {
                if (!SendPageWait(engine, ops))
                    return FALSE;
                // The wait is no longer pending, so the next turn can write the page end at once,
                // without sleeping.
                continue;
            }
        }
        if (!GiveUpOrSleep(engine, ops))
            return FALSE;
    }
    return FALSE;
}

// Status bit 0x08 holds band data back. A pending page wait goes out here once all earlier copies
// are received, even though the page end has not been reached.
BOOL SendBandData(PageEngine* engine, const PageSendOps* ops, const BYTE* record, DWORD length)
{
    while (QuickReady(engine, ops)) {
        if (!(EngineStatusByte(engine) & 0x08))
            return ops->WriteData(ops->Context, engine, record, length, 4);
        if (engine->PageWaitPending && engine->PagesReceived == engine->PagesSent && !SendPageWait(engine, ops))
            return FALSE;
        if (!GiveUpOrSleep(engine, ops))
            return FALSE;
    }
    return FALSE;
}

// Sends the page's records from the setup record to the page end, once per copy. FALSE can leave a
// copy partly sent; PagesSent counts complete copies only.
BOOL SendPage(PageEngine* engine, const PageSendOps* ops, PageObject* page)
{
    BYTE* setup = page->PageSetup;
    if (engine->PortType == 3)
        setup[24] = 1;
    // Taken once: the print counter, running inside the polls below,
    // counts PageCopies down while the copies go out.
    const DWORD copies = page->PageCopies;
    for (DWORD copy = 0; copy < copies; ++copy) {
        SetPhase(engine, PHASE_COPY);
        // The full test between copies lets a stop or refresh request take effect before another
        // copy starts.
        if (!ReadyToSend(engine))
            return FALSE;
        engine->PageSendStart = ops->TickCount(ops->Context);
        engine->PageWaitPending = setup[24] == 1;
        const BYTE* p = setup;
        const BYTE* end = page->PageEnd;
        for (;;) {
            // Zero words between records are padding and are skipped two bytes at a time.
            while (p + 2 <= end && p[0] == 0 && p[1] == 0)
                p += 2;
            if (p + 4 > end)
                return FALSE;
            WORD code = Get16(p), length = Get16(p + 2);
            // The length includes the 4-byte header. A smaller value could stall the walk, and a
            // larger one than the rest of the page would read past its end.
            if (length < 4 || p + length > end)
                return FALSE;
            BOOL ok;
            // Only the top four bits and bit 7 mark band data, so 0xC3A5 qualifies: masked, it
            // gives 0xC080.
            if ((code & 0xF080) == 0xC080) {
                SetPhase(engine, PHASE_BAND_DATA);
                ok = SendBandData(engine, ops, p, length);
            } else {
                SetPhase(engine, code == JOBREC_PAGE_SETUP   ? PHASE_SETUP_RECORD
                                 : code == JOBREC_PAGE_START ? PHASE_START_RECORD
                                 : code == JOBREC_PAGE_END   ? PHASE_END_RECORD
                                                             : engine->Phase);
                ok = SendControlRecord(engine, ops, p, length);
            }
            if (!ok)
                return FALSE;
            p += length;
            if (code == JOBREC_PAGE_END)
                break;
        }
        ++engine->PagesSent;
        SetPhase(engine, PHASE_COPY_SENT);
    }
    return TRUE;
}

// Runs one send pass: it starts the job on the printer, then takes pages from the list until an
// error, a stop, a paper problem or a failed copy ends it.
void SendPages(PageEngine* engine, const PageSendOps* ops)
{
    const DWORD printed = engine->PagesPrinted;
    engine->PrintingPhase = 0;
    engine->Tracked = engine->NextToSend = engine->PageList;
    // All counters restart from the printed total, so their differences describe this pass alone.
    engine->PagesStarted = engine->PagesDone = engine->PagesReceived = engine->PagesSent = printed;
    SetPhase(engine, PHASE_SEND_PASS);

    if (!ops->PrepareEngine(ops->Context, engine)) {
        NotifyCheck(engine);
        return;
    }
    engine->JobStatus |= JSTAT_JOBSTARTED;
    // The start page is sent as 16 bits: 65537 printed pages go out as 1.
    if (!ops->SendCommand(ops->Context, engine, PAGESEND_STARTJOB, 0) ||
        !ops->SendCommand(ops->Context, engine, PAGESEND_STARTPAGES, printed & 0xFFFF)) {
        NotifyCheck(engine);
        return;
    }
    // Both readiness tests require this flag, so it must be set before the first page is tried.
    engine->JobStatus |= JSTAT_ACCEPTED;

    BOOL firstOfPass = TRUE, sentInPass = FALSE;
    for (;;) {
        FullReady(engine, ops);
        if ((engine->JobStatus & (JSTAT_REFRESH | JSTAT_STOPPING | JSTAT_COMPLETED)) ||
            (engine->PrinterStatus & PSTAT_MASK_ERROR))
            break;
        PageObject* page = engine->NextToSend;
        // Exchanging 0 for 0 changes nothing and serves as an atomic read of a state the work
        // thread also writes.
        LONG work = page ? InterlockedCompareExchange(&page->WorkState, 0, 0) : PAGEWORK_NONE;
        if (!page || work == PAGEWORK_QUEUED) {
            SetPhase(engine, PHASE_NO_PAGE);
            if (!ReadyToSend(engine))
                break;
            ops->WaitEngine(ops->Context, engine, engine->BusyPoll);
            continue;
        }
        if (page->ConvertFlag) {
            if (work == PAGEWORK_NONE) {
                QueueConversion(engine, page, PAGEWORK_CONVERT);
            } else {
                // The conversion is finished. Flag and state are cleared together, and the next
                // turn reads NextToSend afresh before sending.
                page->ConvertFlag = FALSE;
                InterlockedExchange(&page->WorkState, PAGEWORK_NONE);
            }
            ops->WaitEngine(ops->Context, engine, engine->BusyPoll);
            continue;
        }

        // PageCopies holds what is still to print, so a resent page that had 3 copies and printed
        // 1 starts again with 2.
        page->CopiesLeft = page->PageCopies;
        if (firstOfPass && printed == 0)
            engine->JobStatus |= JSTAT_PAGECHANGED;
        if (JobFlags(engine) & JOBFLAG_ENGINE_PAGE)
            page->PageSetup[9] |= 0x01;

        PaperVerdict verdict;
        for (;;) {
            // Tested on every turn, since a wait for paper or earlier pages would otherwise
            // outlast a cancel or printer error.
            if (Stopped(engine)) {
                verdict = PAPER_NOT_READY;
                break;
            }
            verdict = CheckPagePaper(engine, page, firstOfPass, sentInPass);
            if (verdict != PAPER_WAIT)
                break;
            if (!SourceHasPaper(engine, PageSource(page)))
                SetPhase(engine, PHASE_NO_PAPER);
            else if (engine->PagesReceived != engine->PagesStarted)
                SetPhase(engine, PHASE_PAPER_CHANGE);
            else
                SetPhase(engine, PHASE_HOLD_SETTINGS);
            WaitAndPoll(engine, ops);
        }
        if (verdict == PAPER_NO_PAPER) {
            SetPhase(engine, PHASE_NO_PAPER);
            engine->PrinterStatus |= PSTAT_NOPAPER;
            engine->JobStatus |= JSTAT_WAITPAPER;
            engine->WaitSource = PageSource(page);
        } else if (verdict == PAPER_CHANGE) {
            SetPhase(engine, PHASE_PAPER_CHANGE);
            engine->PrinterStatus |= PSTAT_CHANGEPAPER;
            engine->JobStatus |= JSTAT_WAITCHANGE;
            engine->WaitSource = PageSource(page);
        }
        if (verdict != PAPER_GO)
            break;

        KeepLastSetup(engine, page);
        // Advanced before sending, so nothing after SendPage needs the page again.
        engine->NextToSend = page->Next;
        if (ops->SetPriority)
            ops->SetPriority(ops->Context, TRUE);
        BOOL sent = SendPage(engine, ops, page);
        // The exemption from the paper check covers one page only, whether or not it was sent.
        engine->JobStatus &= ~JSTAT_RESUMED;
        if (ops->SetPriority)
            ops->SetPriority(ops->Context, FALSE);
        firstOfPass = FALSE;
        sentInPass = TRUE;
        // A copy that could not go ends the pass; the next one resends
        // from the oldest page not printed.
        if (!sent)
            break;
    }
    NotifyCheck(engine);
}
