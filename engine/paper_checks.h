// Page sending and paper checks: one send pass of a job run restarts the
// printer's job at the pages printed so far and sends every page object
// not yet printed, after its paper checks, copy by copy and record by
// record. The packets go out through PageSendOps, which the protocol fills.
#pragma once

#include <windows.h>

#include "page_engine.h"

// The commands a send pass gives (codes of the printer's protocol).
enum PageSendCommand : WORD {
    PAGESEND_STARTJOB = 0xE0A4,
    PAGESEND_STARTPAGES = 0xE0A5,  // param: FirstPage, the pages printed so far
    PAGESEND_PAGEWAIT = 0xE0A7,
};

// What the send pass calls. Every entry runs on the engine thread with the
// instance lock held. Context is passed back as the first argument.
struct PageSendOps {
    void* Context;
    BOOL (*PollStatus)(void* context, PageEngine* engine);
    BOOL (*ReadSources)(void* context, PageEngine* engine);
    BOOL (*PrepareEngine)(void* context, PageEngine* engine);
    // The send-command callback: one command packet, its reply read and
    // applied (ENGCMD_STARTPAGES sets JSTAT_ACCEPTED).
    BOOL (*SendCommand)(void* context, PageEngine* engine, WORD command, DWORD param);
    // A page record as it stands: control records, and band data with the
    // channel value (4) of port control 0x405 where the port needs it.
    BOOL (*WriteCommand)(void* context, PageEngine* engine, const BYTE* record, DWORD length);
    BOOL (*WriteData)(void* context, PageEngine* engine, const BYTE* record, DWORD length, LONG channel);
    // Waits on the engine event with the lock released.
    void (*WaitEngine)(void* context, PageEngine* engine, DWORD milliseconds);
    // Sleeps with the lock held (the status poll yields it to callers).
    void (*SleepHeld)(void* context, PageEngine* engine, DWORD milliseconds);
    DWORD (*TickCount)(void* context);
    // Time-critical while one page object is sent; may be null.
    void (*SetPriority)(void* context, BOOL timeCritical);
};

// Progress phases of the send pass (diagnostic trace).
constexpr DWORD PHASE_SEND_PASS = 7;
constexpr DWORD PHASE_NO_PAGE = 8;
constexpr DWORD PHASE_NO_PAPER = 9;
constexpr DWORD PHASE_PAPER_CHANGE = 10;
constexpr DWORD PHASE_HOLD_SETTINGS = 11;
constexpr DWORD PHASE_COPY = 12;
constexpr DWORD PHASE_SETUP_RECORD = 13;
constexpr DWORD PHASE_START_RECORD = 14;
constexpr DWORD PHASE_BAND_DATA = 15;
constexpr DWORD PHASE_END_RECORD = 16;
constexpr DWORD PHASE_COPY_SENT = 17;

// No error or pause bit, the printer ready (status byte without 0x10 and
// 0x20, error flags without 0x4F), no refresh or cancel pending, and the
// job accepted.
BOOL ReadyToSend(const PageEngine* engine);

// A status poll (unless fatal) and the notify check; TRUE when the poll
// succeeded, no error bit is set, the printer is ready and the job accepted.
BOOL QuickReady(PageEngine* engine, const PageSendOps* ops);

// Poll and sources read (unless fatal), the notify check; TRUE when both
// succeeded and ReadyToSend holds.
BOOL FullReady(PageEngine* engine, const PageSendOps* ops);

// The notify check, one BusyPoll wait on the engine event, then FullReady.
BOOL WaitAndPoll(PageEngine* engine, const PageSendOps* ops);

// What the paper checks say about the next page.
enum PaperVerdict {
    PAPER_GO,          // send it
    PAPER_WAIT,        // poll and check again (earlier pages still under way)
    PAPER_NO_PAPER,    // its source is empty: PSTAT_NOPAPER, end the pass
    PAPER_CHANGE,      // the loaded paper differs: PSTAT_CHANGEPAPER, end the pass
    PAPER_NOT_READY,   // the printer is not ready: end the pass
};

// The paper and settings checks of one page, without side effects.
// `firstOfPass` is TRUE for the first page the pass sends; `sentInPass`
// when an earlier page was sent in this pass.
PaperVerdict CheckPagePaper(const PageEngine* engine, const PageObject* page, BOOL firstOfPass, BOOL sentInPass);

// The first source's paper differs from the page's (the mismatch test of
// the first page of a pass).
BOOL SourceMismatch(const PageEngine* engine, const PageObject* page);

// One send pass (the job run calls it while no error, pause or refresh is
// pending). Ends at any interruption; the job run starts the next pass.
void SendPages(PageEngine* engine, const PageSendOps* ops);

// Sends every copy still to print of `page`, record by record from its
// page setup to its page end. The count is taken once: the print counter
// lowers PageCopies while copies go out. FALSE when a copy could not go.
BOOL SendPage(PageEngine* engine, const PageSendOps* ops, PageObject* page);

// One control record, waiting while the printer takes none; a page end of
// a page that asks to wait is preceded by ENGCMD_PAGEWAIT.
BOOL SendControlRecord(PageEngine* engine, const PageSendOps* ops, const BYTE* record, DWORD length);

// One band data record, waiting while the printer takes no band data.
BOOL SendBandData(PageEngine* engine, const PageSendOps* ops, const BYTE* record, DWORD length);
