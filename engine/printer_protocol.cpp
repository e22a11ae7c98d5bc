// Printer command protocol: the exchange of commands and replies, status
// decoding with page-counter matching, sources, the pre-job check, the
// device-ID check and the adapter job information.
#include "printer_protocol.h"

#include <cstring>

#include "page_pipeline.h"
#include "port_session.h"

namespace {

// The maker string must occur in the device ID, and so must a model string. Both are plain
// case-sensitive searches that include the closing semicolon, so a longer model name that merely
// begins the same does not match.
constexpr char DEVICE_ID_MAKER[] = "MFG:Orvel;";
constexpr char DEVICE_ID_MODEL[] = "MDL:QUILLON JVQ-4170;";

// A counter that moved on by more than one page since the job's count (the
// printer got ahead of the polls) is caught up step by step, up to this
// many pages; a larger or backward difference is not this job's numbering.
constexpr WORD COUNTER_CATCHUP_MAX = 16;

// Joins two bytes low byte first, without needing an aligned address: 0x34 0x12 gives 0x1234.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// Fatal state: the engine asks nothing of the printer.
BOOL FailFatal(const PortEngine* e)
{
    // PrepareEngine also comes here for a printer that is merely busy, which then reports
    // ERROR_NOT_READY unless PSTAT_NOPORT is set.
    SetLastError((e->PrinterStatus & PSTAT_NOPORT) ? EMON_ERROR_NO_PORT : ERROR_NOT_READY);
    return FALSE;
}

PageObject* PageCovering(PortEngine* e, DWORD pageNumber)
{
    // A page object stands for PageCopies consecutive page numbers: FirstPage 5 with 3 copies
    // covers 5, 6 and 7. Comparing the difference avoids the overflow that FirstPage + PageCopies
    // could have, and an object with 0 copies covers nothing.
    for (PageObject* p = e->PageList; p; p = p->Next)
        if (pageNumber >= p->FirstPage && pageNumber - p->FirstPage < p->PageCopies) return p;
    return nullptr;
}

// Source 1 stands in when there is no page or the page has no setup block.
BYTE PageSource(const PageObject* p) { return p && p->PageSetup ? p->PageSetup[10] : 1; }

WORD Steps(WORD reported, DWORD jobCount)
{
    // The printer's counters are 16 bits wide, so the difference is taken modulo 65536. A job
    // count of 65534 and a report of 1 give 3 steps across the wrap; a count of 10 and a report of
    // 8 give 65534, which is over the limit and yields 0.
    WORD d = static_cast<WORD>(reported - static_cast<WORD>(jobCount));
    return d <= COUNTER_CATCHUP_MAX ? d : 0;
}

// The list must not be empty. Tracked and NextToSend are moved to the following page before the
// object is freed, as either may still point at it.
void FreeOldestPage(PortEngine* e)
{
    PageObject* page = e->PageList;
    e->PageList = page->Next;
    if (e->QueuedPages) --e->QueuedPages;
    if (e->Tracked == page) e->Tracked = page->Next;
    if (e->NextToSend == page) e->NextToSend = page->Next;
    FreePageObject(e, page, TRUE);
}

// Brings the job's four page counts up to the printer's counters, one page per step, so that flags
// and page objects change as if each page had been polled on its own. The print counter has to
// come last: it shrinks and frees page objects that the loops before it still look up through
// PageCovering and Tracked.
void MatchCounters(PortEngine* e, const BasicStatusReply* s)
{
    for (WORD n = Steps(s->StartCounter, e->PagesStarted); n; --n) {
        ++e->PagesStarted;
        const PageObject* p = PageCovering(e, e->PagesStarted);
        // Only phase 0 moves to phase 1 here, so a later start cannot pull the phase back from 2.
        // A nonzero setup byte 24 holds the change back; a page that is not found, or has no
        // setup, does not.
        if (e->PrintingPhase == 0 && !(p && p->PageSetup && p->PageSetup[24])) {
            e->JobStatus |= JSTAT_CHANGED;
            e->PrintingPhase = 1;
        }
    }
    for (WORD n = Steps(s->DoneCounter, e->PagesDone); n; --n) {
        ++e->PagesDone;
        e->JobStatus |= JSTAT_CHANGED;
        e->PrintingPhase = 2;
        if (PageObject* t = e->Tracked) {
            // Tracked stays on a page until its copies are done: with CopiesLeft 2 the first step
            // leaves 1 and the second moves on to the next page. A page already at 0 is passed at
            // the next step.
            if (t->CopiesLeft) --t->CopiesLeft;
            if (!t->CopiesLeft) e->Tracked = t->Next;
        }
    }
    for (WORD n = Steps(s->ReceiveCounter, e->PagesReceived); n; --n) {
        ++e->PagesReceived;
        // The loop above may just have moved Tracked on, so the comparison with Record uses the
        // page that is now current. Pages without setup or info are counted but not compared.
        const PageObject* t = e->Tracked;
        if (t && t->PageSetup && t->PageInfo) {
            LONG size;
            // Copied rather than read through a cast, because the bytes at offset 4 need not be
            // aligned for a LONG.
            memcpy(&size, t->PageInfo + 4, sizeof(size));
            if (t->PageSetup[10] != e->Record.PageSource || t->PageSetup[11] != e->Record.PageOption ||
                static_cast<DWORD>(size) != e->Record.PaperSize)
                e->JobStatus |= JSTAT_PAGECHANGED;
        }
    }
    // Only pages the engine still holds can come out.
    for (WORD n = Steps(s->PrintCounter, e->PagesPrinted); n && e->PageList; --n) {
        // A page the work thread still converts was never sent, so it cannot
        // have printed: the step is matched again by a later reply.
        if (__atomic_load_n(&e->WorkItem, __ATOMIC_ACQUIRE) == e->PageList) break;
        ++e->PagesPrinted;
        e->JobStatus |= JSTAT_CHANGED;
        if (e->PagesPrinted == e->TotalPages) e->JobStatus |= JSTAT_COMPLETED;
        PageObject* oldest = e->PageList;
        // The object gives up its front page number, so PageCovering keeps finding the copies
        // still to come: first page 5 with 3 copies becomes first page 6 with 2. It is freed once
        // no copy is left.
        ++oldest->FirstPage;
        if (oldest->PageCopies) --oldest->PageCopies;
        if (!oldest->PageCopies) FreeOldestPage(e);
    }
}

// An empty or null needle counts as not found. The sum i + n is computed as size_t, so a needle
// longer than the text ends the loop at once, and the cast to unsigned char stops bytes above 0x7F
// from being sign-extended.
bool ContainsAscii(const WCHAR* text, DWORD length, const char* needle)
{
    size_t n = needle ? strlen(needle) : 0;
    if (n == 0) return false;
    for (DWORD i = 0; i + n <= length; ++i) {
        size_t k = 0;
        while (k < n && text[i + k] == static_cast<unsigned char>(needle[k])) ++k;
        if (k == n) return true;
    }
    return false;
}

// Writes no terminator, since the names are packed back to back; the caller needs the returned
// count to place the next one. A null name gives 0.
DWORD CopyName(WCHAR* out, DWORD maxChars, LPCWSTR name)
{
    DWORD n = 0;
    if (name)
        while (n < maxChars && name[n]) {
            out[n] = name[n];
            ++n;
        }
    return n;
}

}  // namespace

// ---- Packets ----

void BuildStartPages(StartPagesPacket* packet, WORD firstPage)
{
    *packet = StartPagesPacket{ENGCMD_STARTPAGES, sizeof(StartPagesPacket), ENGCMD_GUARD_WORD, firstPage, 0};
}

void BuildCleaning(CleaningPacket* packet)
{
    *packet = CleaningPacket{ENGCMD_CLEANING, sizeof(CleaningPacket), ENGCMD_GUARD_WORD, {1, 0, 0}, 0};
}

// Lays out the fixed header and then the three names without terminators; the header holds their
// lengths in bytes. Names of 3, 2 and 4 characters give lengths 6, 4 and 8 and add 18 bytes.
// Overlong names are cut to their limits. The result is the packet length, or 0 when the output
// buffer is missing or too small.
DWORD BuildSetJobInfo(BYTE* out, DWORD outSize, DWORD totalPages, LPCWSTR computer, LPCWSTR user, LPCWSTR document)
{
    if (computer && computer[0] == u'\\' && computer[1] == u'\\') computer += 2;
    // Each copy below is bounded by its own name's limit alone, so ADAPTER_NAMES_MAX must stay at
    // least the sum of the three limits.
    WCHAR names[ADAPTER_NAMES_MAX / 2];
    DWORD c = CopyName(names, ADAPTER_COMPUTER_MAX / 2, computer);
    DWORD u = CopyName(names + c, ADAPTER_USER_MAX / 2, user);
    DWORD d = CopyName(names + c + u, ADAPTER_DOCUMENT_MAX / 2, document);
    DWORD length = sizeof(SetJobInfoPacket) + (c + u + d) * 2;
    if (!out || outSize < length) return 0;
    SetJobInfoPacket header{ENGCMD_SETJOBINFO, static_cast<WORD>(length), 0, 0, totalPages,
                            static_cast<WORD>(c * 2), static_cast<WORD>(u * 2), static_cast<WORD>(d * 2), 0};
    memcpy(out, &header, sizeof(header));
    memcpy(out + sizeof(header), names, (c + u + d) * 2);
    return length;
}

// The reply is checked completely before anything is copied, and the caller's structure is written
// only on success, so a bad reply leaves it as it was.
BOOL ParseAdapterJobInfo(const BYTE* reply, DWORD length, AdapterJobInfo* info)
{
    if (!reply || length < REPLY_SIZE_JOB_INFO_MIN) {
        SetLastError(EMON_ERROR_BAD_REPLY);
        return FALSE;
    }
    WORD declared = Word(reply + 2);
    // The smaller of the declared length and the buffer length is the bound. ReadAdapterJobInfo
    // passes its whole buffer size, so for short replies the declared length is what keeps zero
    // filling from being taken for names.
    DWORD have = declared < length ? declared : length;
    WORD c = Word(reply + 12), u = Word(reply + 14), d = Word(reply + 16);
    // Summed as DWORD, because three WORD lengths could wrap in 16 bits.
    DWORD sum = static_cast<DWORD>(c) + u + d;
    // Each name on its own: within its limit and whole UTF-16 characters.
    if (c > ADAPTER_COMPUTER_MAX || u > ADAPTER_USER_MAX || d > ADAPTER_DOCUMENT_MAX || (c | u | d) & 1 ||
        sum > ADAPTER_NAMES_MAX || REPLY_SIZE_JOB_INFO_MIN + sum > have) {
        SetLastError(EMON_ERROR_BAD_REPLY);
        return FALSE;
    }
    AdapterJobInfo parsed{};
    parsed.Kept = TRUE;
    memcpy(&parsed.TotalPages, reply + 8, sizeof(DWORD));
    parsed.LengthSum = sum;
    const BYTE* names = reply + REPLY_SIZE_JOB_INFO_MIN;
    memcpy(parsed.Raw, names, sum);
    // The names follow one another: with lengths 6, 4 and 8 the user name starts at byte 6 and the
    // document name at byte 10. Raw keeps all 18 bytes for the comparison in ReadAdapterJobInfo.
    memcpy(parsed.ComputerName, names, c);
    memcpy(parsed.UserName, names + c, u);
    memcpy(parsed.DocumentName, names + c + u, d);
    parsed.ComputerName[c / 2] = 0;
    parsed.UserName[u / 2] = 0;
    parsed.DocumentName[d / 2] = 0;
    *info = parsed;
    return TRUE;
}

// ---- The exchange ----

void MapRefusal(PortEngine* engine, BYTE statusByte)
{
    // The caller's error code carries the status byte in its low bits: 0x87 becomes 0x20000087.
    DWORD code = 0x20000000u + statusByte;
    engine->PrinterStatus &= ~PSTAT_ENGINE;
    switch (statusByte) {
    case REFUSE_SERVICE:
        engine->PrinterStatus |= PSTAT_SERVICE | PSTAT_ENGINE;
        break;
    case REFUSE_BUSY:
        engine->PrinterStatus |= PSTAT_PRINTERBUSY;
        // Without the session flag, ReadBasicStatus skips the short check and asks for the full
        // status directly.
        engine->JobStatus &= ~JSTAT_SESSIONOPEN;
        break;
    case REFUSE_NO_SESSION:
        engine->JobStatus &= ~JSTAT_SESSIONOPEN;
        engine->JobStatus |= JSTAT_REFRESH;
        break;
    case REFUSE_RETRY:
        engine->JobStatus |= JSTAT_REFRESH;
        break;
    case REFUSE_SESSION_LOST:
        engine->JobStatus &= ~(JSTAT_SESSIONOPEN | JSTAT_CHANNELOPEN);
        engine->JobStatus |= JSTAT_REFRESH;
        break;
    case REFUSE_COMM:
        RecordFailure(engine, PSTAT_NOCOMM, TRACE_READ, code);
        break;
    default:
        // For a status byte with no case of its own, the adapter bit decides whether the adapter
        // or the printer is recorded as failing.
        RecordFailure(engine, (statusByte & REFUSE_ADAPTER_BIT) ? PSTAT_ADAPTERCOMM : PSTAT_NOCOMM, TRACE_READ, code);
        break;
    }
    // Set last, so that nothing done on the way, such as RecordFailure, decides the error the
    // caller sees.
    SetLastError(code);
}

// Reads the header first to learn the reply's length, then what fits the caller's buffer, then
// discards the rest. A 40-byte reply to a 32-byte buffer stores 32 and drops 8; a 20-byte reply
// leaves the last 12 bytes zero. The buffer must hold at least the header. Refusal and minimum
// length are judged after the whole reply is consumed, so the next read starts at a reply
// boundary.
BOOL ReadReplyPacket(PortEngine* engine, BYTE* reply, DWORD replySize, DWORD minReply)
{
    BYTE header[sizeof(EngineReplyHeader)];
    if (!ReadReply(engine, header, sizeof(header))) {
        ResetPort(engine);
        return FALSE;
    }
    WORD length = Word(header + 2);
    if (length < sizeof(header)) {
        // The printer's framing is lost: start the port afresh.
        memset(reply, 0, replySize);
        ResetPort(engine);
        SetLastError(EMON_ERROR_BAD_REPLY);
        return FALSE;
    }
    memcpy(reply, header, sizeof(header));
    DWORD take = length < replySize ? length : replySize;
    if (take > sizeof(header) && !ReadReply(engine, reply + sizeof(header), take - sizeof(header))) {
        ResetPort(engine);
        return FALSE;
    }
    if (take < replySize) memset(reply + take, 0, replySize - take);
    // Bytes beyond the caller's buffer belong to this reply: drop them, or
    // they would be read as the next reply's header.
    for (DWORD excess = length > replySize ? length - replySize : 0; excess;) {
        BYTE sink[128];
        // Dropped in pieces of up to 128 bytes: an excess of 300 goes as 128, 128 and 44.
        DWORD n = excess < sizeof(sink) ? excess : sizeof(sink);
        if (!ReadReply(engine, sink, n)) {
            ResetPort(engine);
            return FALSE;
        }
        excess -= n;
    }
    // Tested before the minimum length, so that a short refusal is reported with its own code and
    // not as a bad reply.
    if (header[4] & REPLY_REFUSED) {
        MapRefusal(engine, header[4]);
        return FALSE;
    }
    if (length < minReply) {
        SetLastError(EMON_ERROR_BAD_REPLY);
        return FALSE;
    }
    return TRUE;
}

// One complete exchange. TransferBusy is a plain flag and not a count, so an exchange must not be
// started inside another: the inner one would clear it too early.
BOOL SendPacket(PortEngine* engine, const void* packet, DWORD length, BYTE* reply, DWORD replySize, DWORD minReply)
{
    engine->TransferBusy = 1;
    BOOL ok = WriteCommand(engine, packet, length);
    if (!ok) {
        DWORD error = GetLastError();
        // After a failed write the printer's side is unknown, so session and channel count as
        // closed. A failed or refused reply leaves these flags to MapRefusal.
        engine->JobStatus &= ~(JSTAT_SESSIONOPEN | JSTAT_CHANNELOPEN);
        SetLastError(error);
    } else {
        ok = ReadReplyPacket(engine, reply, replySize, minReply);
    }
    engine->TransferBusy = 0;
    return ok;
}

BOOL SendCommand(PortEngine* engine, WORD command, BYTE* reply, DWORD replySize, DWORD minReply)
{
    EngineCommand packet{command, sizeof(EngineCommand)};
    return SendPacket(engine, &packet, sizeof(packet), reply, replySize, minReply);
}

namespace {

// For commands whose reply matters only as accepted or refused; the reply bytes are dropped.
BOOL Plain(PortEngine* e, WORD command)
{
    BYTE reply[REPLY_SIZE_PLAIN];
    return SendCommand(e, command, reply, sizeof(reply), REPLY_SIZE_PLAIN);
}

}  // namespace

// ---- Status ----

BOOL ReadBasicStatus(PortEngine* engine)
{
    if (engine->PrinterStatus & PSTAT_MASK_FATAL) return FailFatal(engine);
    // With a session open, a short check comes first, and the full status is fetched only when the
    // check asks for it.
    if (engine->JobStatus & JSTAT_SESSIONOPEN) {
        BYTE check[REPLY_SIZE_PLAIN];
        if (!SendCommand(engine, ENGCMD_CHECKSTATUS, check, sizeof(check), REPLY_SIZE_PLAIN)) return FALSE;
        if (!(check[5] & CHECK_FULL_STATUS)) {
            // Only the leading bytes are replaced; the rest of BasicStatus still holds the last
            // full status.
            memcpy(engine->BasicStatus, check, sizeof(check));
            return TRUE;
        }
    }
    BasicStatusReply status;
    if (!SendCommand(engine, ENGCMD_GETSTATUS, reinterpret_cast<BYTE*>(&status), sizeof(status), REPLY_SIZE_STATUS))
        return FALSE;
    // Counters are matched only while this job prints and its pages are accepted; otherwise they
    // may count something else and would move the job's totals.
    if ((engine->JobStatus & JSTAT_PRINTING) && (engine->JobStatus & JSTAT_ACCEPTED) &&
        !(status.Header.StatusByte & REPLY_NOT_ACCEPTED))
        MatchCounters(engine, &status);
    memcpy(engine->BasicStatus, &status, sizeof(status));
    return TRUE;
}

// One poll: reads the status, asks for details where the status points to them, and turns the
// result into PSTAT_, JSTAT_ and adapter bits. A FALSE return can come midway, with the later
// steps not done for this poll.
BOOL PollStatus(PortEngine* engine)
{
    PortEngine* e = engine;
    // 1. Callers waiting for the lock get it for a moment.
    if (__atomic_load_n(&e->LockWaiters, __ATOMIC_RELAXED) && e->Lock) {
        LeaveCriticalSection(e->Lock);
        // Sleeping outside the lock matters: a critical section is not handed to waiters in turn,
        // and this thread could take it again at once. Other threads may change the instance here,
        // so the flags are read afterwards.
        e->SleepFor(1);
        EnterCriticalSection(e->Lock);
    }
    // 2. A stop request.
    if (e->JobStatus & JSTAT_STOPREQUEST) {
        // Cleared before the send, because the lock is let go during a write and a request made
        // meanwhile must stay set.
        e->JobStatus &= ~JSTAT_STOPREQUEST;
        if (!(e->PrinterStatus & PSTAT_MASK_FATAL_OR_BUSY) && !SendStopJob(e)) return FALSE;
    }
    // 3.
    if (!ReadBasicStatus(e)) return FALSE;
    BYTE statusByte = EngineStatusByte(e);
    BYTE engineFlags = EngineEngineFlags(e);
    BYTE errorFlags = EngineErrorFlags(e);
    WORD condition = EngineCondition(e);
    // 4.
    e->PrinterStatus &= ~(PSTAT_ENGINE | PSTAT_SCANNER | PSTAT_SERVICEDETAIL | PSTAT_FUSER | PSTAT_FANMOTOR);
    // 5. Service detail.
    if (condition & COND_SERVICE_DETAIL) {
        // A failed detail command does not end the poll: the word stays 0 and PSTAT_SERVICE is
        // still raised.
        e->ServiceWord = 0;
        ServiceDetailReply detail;
        if (SendCommand(e, ENGCMD_GETSERVICEDETAIL, reinterpret_cast<BYTE*>(&detail), sizeof(detail),
                        REPLY_SIZE_DETAIL)) {
            e->ServiceWord = detail.ServiceWord;
            if (detail.ServiceWord & SERVICE_SCANNER) e->PrinterStatus |= PSTAT_SCANNER;
            if (detail.ServiceWord & SERVICE_NO_SAMPLE) e->PrinterStatus |= PSTAT_SERVICEDETAIL;
            if (detail.ServiceWord & SERVICE_FAN) e->PrinterStatus |= PSTAT_FANMOTOR;
            if (detail.ServiceWord & SERVICE_FUSER) e->PrinterStatus |= PSTAT_FUSER;
        }
        e->PrinterStatus |= PSTAT_SERVICE;
    }
    // 6.
    if (errorFlags & ERROR_SERVICE_CALL) e->PrinterStatus |= PSTAT_SERVICE | PSTAT_ENGINE;
    if (condition & COND_JAM) e->PrinterStatus |= PSTAT_JAM;
    if (condition & COND_COVER_OPEN) e->PrinterStatus |= PSTAT_COVEROPEN;
    if (condition & COND_NO_CARTRIDGE) e->PrinterStatus |= PSTAT_NOCARTRIDGE;
    if (condition & COND_CLEANING) e->PrinterStatus |= PSTAT_CLEANING;
    // 7. Error detail: read once while the condition lasts, applied each poll.
    if (!(condition & COND_ERROR_DETAIL)) {
        e->ErrorDetailKept = FALSE;
        memset(e->ErrorDetail, 0, sizeof(e->ErrorDetail));
    } else {
        // On failure ErrorDetailKept stays FALSE, so the next poll with this condition asks again.
        if (!e->ErrorDetailKept) {
            ErrorDetailReply detail;
            if (!SendCommand(e, ENGCMD_GETERRORDETAIL, reinterpret_cast<BYTE*>(&detail), sizeof(detail),
                             REPLY_SIZE_DETAIL))
                return FALSE;
            memcpy(e->ErrorDetail, &detail, sizeof(detail));
            e->ErrorDetailKept = TRUE;
        }
        BYTE detail7 = e->ErrorDetail[7];
        // The mismatch needs a started job and a held page, because the source to wait for is
        // taken from the oldest page.
        if ((detail7 & DETAIL_PAPER_MISMATCH) && e->PageList && (e->JobStatus & JSTAT_JOBSTARTED)) {
            e->PrinterStatus |= PSTAT_PAPERMISMATCH;
            e->JobStatus |= JSTAT_WAITCHANGE;
            e->WaitSource = PageSource(e->PageList);
        }
        if (detail7 & DETAIL_SERVICE_MASK) e->PrinterStatus |= PSTAT_SERVICE;
        // This changes the kept copy alone; the byte stays 0 until the detail is read from the
        // printer again.
        if (engineFlags & ENGINE_WORKING) e->ErrorDetail[6] = 0;
    }
    // 8. Busy rule.
    if (!(engineFlags & ENGINE_BUSY)) {
        // Busy counts against the caller only when this instance is neither printing nor cleaning.
        // On an adapter port that is busy without the idle bit, neither branch runs and
        // PSTAT_PRINTERBUSY stays as it was.
        e->PrinterStatus &= ~PSTAT_PRINTERBUSY;
    } else if ((e->PortType != PORTTYPE_ADAPTER || (statusByte & REPLY_ADAPTER_IDLE)) &&
               !(e->JobStatus & (JSTAT_PRINTING | JSTAT_CLEANREQUEST))) {
        e->JobStatus &= ~JSTAT_SESSIONOPEN;
        e->PrinterStatus |= PSTAT_PRINTERBUSY;
    }
    // 9. Adapter state: only an adapter port has one.
    if (e->PortType == PORTTYPE_ADAPTER && !(e->JobStatus & JSTAT_CHANNELOPEN)) {
        if (statusByte & REPLY_ADAPTER_IDLE) {
            e->AdapterState &= ~(ADAPTER_OTHER_JOB | ADAPTER_INFO_VALID | ADAPTER_READ_INFO);
        } else {
            if (!(e->AdapterState & ADAPTER_OTHER_JOB)) {
                // Runs on the first poll that finds the adapter occupied without a channel of this
                // instance. Assigning drops what was known of an earlier job; later polls skip
                // this, so the request to read the job information is made once per occupation.
                e->AdapterState = ADAPTER_READ_INFO;
                e->JobStatus &= ~(JSTAT_COMPLETED | JSTAT_STOPPED);
            }
            e->AdapterState |= ADAPTER_OTHER_JOB;
        }
    }
    // 10.
    if (statusByte & REPLY_NOT_ACCEPTED) e->JobStatus &= ~JSTAT_ACCEPTED;
    // 11. A page to convert: the first page the engine has not done.
    if (errorFlags & ERROR_RTF_MASK) {
        e->PrinterStatus |= PSTAT_RTF;
        // PagesDone was brought up to date by ReadBasicStatus: with 4 pages done, the object
        // covering page 5 is marked.
        if (PageObject* p = PageCovering(e, e->PagesDone + 1)) p->ConvertFlag = TRUE;
    }
    // 12.
    if (e->JobStatus & JSTAT_WAITCHANGE) {
        // Source 0 is bit 0x80 and source 2 is 0x20. A source of 8 or more has no bit, so the test
        // below succeeds at once. The wait for a change becomes a wait for paper when the source's
        // bit is gone or paper is out.
        BYTE bit = e->WaitSource < 8 ? static_cast<BYTE>(0x80 >> e->WaitSource) : 0;
        if (!(EnginePaperMask(e) & bit) || (condition & COND_NO_PAPER)) {
            e->JobStatus &= ~JSTAT_WAITCHANGE;
            e->JobStatus |= JSTAT_WAITPAPER;
        }
    }
    return TRUE;
}

BOOL ReadSources(PortEngine* engine)
{
    if (engine->PrinterStatus & PSTAT_MASK_FATAL) return FailFatal(engine);
    ExtendedStatusReply reply;
    if (!SendCommand(engine, ENGCMD_GETSOURCES, reinterpret_cast<BYTE*>(&reply), sizeof(reply), REPLY_SIZE_SOURCES))
        return FALSE;
    static_assert(sizeof(reply.Sources) == SOURCE_BLOCK_SIZE);
    // Only a real difference raises the flag, so repeated reads of the same sources go unnoticed.
    if (memcmp(engine->Sources, reply.Sources, SOURCE_BLOCK_SIZE) != 0) {
        memcpy(engine->Sources, reply.Sources, SOURCE_BLOCK_SIZE);
        engine->JobStatus |= JSTAT_SOURCESCHANGED;
    }
    return TRUE;
}

// Judges by the last status read, so a poll should come first. The detail is cleared before the
// error, and a PSTAT_ bit is dropped only once the command it depends on has succeeded or was not
// needed.
BOOL PrepareEngine(PortEngine* engine)
{
    if (engine->PrinterStatus & PSTAT_MASK_FATAL_OR_BUSY) return FailFatal(engine);
    if (EngineCondition(engine) & COND_ERROR_DETAIL) {
        // A detail is not cleared while the engine is working; the caller gets ERROR_BUSY and can
        // try later.
        if (EngineEngineFlags(engine) & ENGINE_WORKING) {
            SetLastError(ERROR_BUSY);
            return FALSE;
        }
        if (!Plain(engine, ENGCMD_CLEARDETAIL)) return FALSE;
    }
    engine->PrinterStatus &= ~PSTAT_PAPERMISMATCH;
    if ((EngineErrorFlags(engine) & ERROR_CLEAR_MASK) && !Plain(engine, ENGCMD_CLEARERROR)) return FALSE;
    engine->PrinterStatus &= ~PSTAT_RTF;
    return TRUE;
}

// Gets the ID by command on an adapter port and through the port monitor on the others, checks
// maker and model, then reads the engine information. JSTAT_DEVICEOK is set only when all of this
// succeeds, and each failure clears it.
BOOL CheckDeviceId(PortEngine* engine)
{
    WCHAR id[DEVICE_ID_CHARS + 1];
    DWORD chars = 0;
    if (engine->PortType == PORTTYPE_ADAPTER) {
        if ((engine->PrinterStatus & PSTAT_ADAPTERCOMM) && (engine->JobStatus & JSTAT_CHANNELOPEN))
            CloseEngineSession(engine);
        BYTE reply[DEVICE_ID_REPLY_MAX];
        if (!SendCommand(engine, ENGCMD_GETDEVICEID, reply, sizeof(reply), REPLY_SIZE_PLAIN)) {
            engine->JobStatus &= ~JSTAT_DEVICEOK;
            return FALSE;
        }
        DWORD length = Word(reply + 2) < sizeof(reply) ? Word(reply + 2) : sizeof(reply);
        // Cannot go below zero: ReadReplyPacket has already rejected lengths shorter than the
        // header.
        DWORD n = length - sizeof(EngineReplyHeader);
        if (n > DEVICE_ID_CHARS) n = DEVICE_ID_CHARS;
        while (chars < n && reply[6 + chars]) {
            id[chars] = reply[6 + chars];
            ++chars;
        }
    } else if (!ReadDeviceIdControl(engine, id, &chars)) {
        engine->JobStatus &= ~JSTAT_DEVICEOK;
        return FALSE;
    }
    // An answer proves that communication works, so these bits go before the ID itself is judged.
    engine->PrinterStatus &= ~(PSTAT_INCOMPATIBLEPRINTER | PSTAT_NOCOMM | PSTAT_ADAPTERCOMM);
    id[chars] = 0;

    // An ID equal to the kept one skips the maker and model test. The new ID is kept only at the
    // end, so one that fails is reported as changed again next time.
    if (chars != engine->DeviceIdLength || memcmp(id, engine->DeviceId, chars * sizeof(WCHAR)) != 0) {
        engine->JobStatus |= JSTAT_DEVICEIDCHANGED;
        // The built-in model string serves when no model is set. With a model, either of its
        // strings is enough, and a null one is passed over.
        const char* model1 = engine->Model ? engine->Model->DeviceModel1 : DEVICE_ID_MODEL;
        const char* model2 = engine->Model ? engine->Model->DeviceModel2 : DEVICE_ID_MODEL;
        bool model = (model1 && ContainsAscii(id, chars, model1)) || (model2 && ContainsAscii(id, chars, model2));
        if (!ContainsAscii(id, chars, DEVICE_ID_MAKER) || !model) {
            engine->PrinterStatus |= PSTAT_INCOMPATIBLEPRINTER;
            engine->JobStatus &= ~JSTAT_DEVICEOK;
            SetLastError(EMON_ERROR_UNSUPPORTED);
            return FALSE;
        }
    }
    EngineInfoReply info;
    if (!SendCommand(engine, ENGCMD_GETENGINEINFO, reinterpret_cast<BYTE*>(&info), sizeof(info),
                     REPLY_SIZE_ENGINE_INFO)) {
        engine->JobStatus &= ~JSTAT_DEVICEOK;
        return FALSE;
    }
    memcpy(engine->EngineInfo, &info, sizeof(info));
    memcpy(engine->DeviceId, id, (chars + 1) * sizeof(WCHAR));
    engine->DeviceIdLength = chars;
    engine->PrinterStatus &= ~PSTAT_INCOMPATIBLEPRINTER;
    engine->JobStatus |= JSTAT_DEVICEOK;
    return TRUE;
}

BOOL ReadAdapterJobInfo(PortEngine* engine)
{
    AdapterJobInfoReply reply;
    if (!SendCommand(engine, ENGCMD_GETJOBINFO, reinterpret_cast<BYTE*>(&reply), sizeof(reply),
                     REPLY_SIZE_JOB_INFO_MIN))
        return FALSE;
    AdapterJobInfo parsed;
    if (!ParseAdapterJobInfo(reinterpret_cast<const BYTE*>(&reply), sizeof(reply), &parsed)) return FALSE;
    AdapterJobInfo& kept = engine->AdapterInfo;
    // Only a reply with names, the same name bytes and no page total on either side counts as
    // unchanged. A reply with a total, or without names, is taken as new and starts again at 0
    // printed pages.
    if (kept.Kept && parsed.LengthSum && kept.LengthSum == parsed.LengthSum &&
        memcmp(kept.Raw, parsed.Raw, parsed.LengthSum) == 0 && kept.TotalPages == 0 && parsed.TotalPages == 0)
        return TRUE;
    parsed.PagesPrinted = 0;
    kept = parsed;
    // Built from the kept record, not from the local one, whose strings end with this call.
    engine->AdapterView = AdapterJobView{kept.TotalPages, 0, kept.ComputerName, kept.UserName, kept.DocumentName};
    engine->AdapterJob = &engine->AdapterView;
    engine->AdapterState |= ADAPTER_NAMES_CHANGED;
    return TRUE;
}

BOOL OpenEngineSession(PortEngine* engine)
{
    if (!Plain(engine, ENGCMD_OPENSESSION)) return FALSE;
    // Set once the printer has agreed; from then on ReadBasicStatus begins with the short check.
    engine->JobStatus |= JSTAT_SESSIONOPEN | JSTAT_SESSIONUSED;
    engine->PrinterStatus &= ~PSTAT_PRINTERBUSY;
    return TRUE;
}

BOOL CloseEngineSession(PortEngine* engine)
{
    // Cleared before the command, so the session counts as closed even if the command fails.
    engine->JobStatus &= ~(JSTAT_SESSIONOPEN | JSTAT_SESSIONUSED);
    return Plain(engine, ENGCMD_CLOSESESSION);
}

BOOL SendStartJob(PortEngine* engine) { return Plain(engine, ENGCMD_STARTJOB); }

BOOL SendStartPages(PortEngine* engine, WORD firstPage)
{
    StartPagesPacket packet;
    BuildStartPages(&packet, firstPage);
    BYTE reply[REPLY_SIZE_PLAIN];
    if (!SendPacket(engine, &packet, sizeof(packet), reply, sizeof(reply), REPLY_SIZE_PLAIN)) return FALSE;
    // Lets ReadBasicStatus match page counters for a printing job, until PollStatus sees a reply
    // with REPLY_NOT_ACCEPTED.
    engine->JobStatus |= JSTAT_ACCEPTED;
    return TRUE;
}

BOOL SendStopJob(PortEngine* engine) { return Plain(engine, ENGCMD_STOPJOB); }

BOOL SendPageWait(PortEngine* engine) { return Plain(engine, ENGCMD_PAGEWAIT); }

BOOL SendCleaning(PortEngine* engine)
{
    CleaningPacket packet;
    BuildCleaning(&packet);
    BYTE reply[REPLY_SIZE_PLAIN];
    return SendPacket(engine, &packet, sizeof(packet), reply, sizeof(reply), REPLY_SIZE_PLAIN);
}

// The downcast holds only for a PageEngine that is the base of a PortEngine.
BOOL SendJobInfoHook(PageEngine* engine) { return SendJobInfo(static_cast<PortEngine*>(engine)); }

BOOL SendJobInfo(PortEngine* engine)
{
    BYTE packet[sizeof(SetJobInfoPacket) + ADAPTER_NAMES_MAX];
    const JOB_INFO_2W* job = engine->JobInfo;
    // Without job information the names are null and go out with length 0, while the page total is
    // still sent.
    DWORD length = BuildSetJobInfo(packet, sizeof(packet), engine->TotalPages, job ? job->pMachineName : nullptr,
                                   job ? job->pUserName : nullptr, job ? job->pDocument : nullptr);
    BYTE reply[REPLY_SIZE_PLAIN];
    return SendPacket(engine, packet, length, reply, sizeof(reply), REPLY_SIZE_PLAIN);
}
