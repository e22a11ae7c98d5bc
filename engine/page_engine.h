// The part of an engine instance that the page pipeline, the status record
// and page sending work on: the page objects, the page memory waiters, the
// status words, the job block's counters and the status area. The engine
// instance record begins with this part (its Tag first), so that an engine
// handle is also a PageEngine*.
#pragma once

#include <windows.h>
#include <winspool.h>

#include "status_record.h"

constexpr DWORD ENGINE_TAG = 0x4E4F4D45;  // "EMON" in memory order
constexpr DWORD PAGE_TAG = 0x45474150;    // "PAGE"

constexpr DWORD ENGINE_IDLE_POLL = 1000;
constexpr DWORD ENGINE_BUSY_POLL = 200;
constexpr DWORD ENGINE_END_WAIT = 30000;

// Work-thread request of a page object.
constexpr LONG PAGEWORK_NONE = 0;
constexpr LONG PAGEWORK_QUEUED = 1;
constexpr LONG PAGEWORK_DONE = 2;
constexpr DWORD PAGEWORK_CONVERT = 1;

// One page written by the language monitor.
struct PageObject {
    DWORD Tag;  // "PAGE"
    PageObject* Next;
    PageObject* BasePage;
    DWORD FirstPage;   // 1-based number of the page's first copy in the job
    BYTE* Memory;      // base of the page's region
    DWORD Committed;   // bytes committed in it
    SIZE_T Reserved;   // bytes reserved for it
    DWORD PageCopies;  // copies still to print
    DWORD CopiesLeft;  // copies not yet done by the engine in this send pass
    DWORD BandBytes;   // sum of the band data payloads
    BYTE PaperCode;    // engine paper code
    SHORT PaperWidth;  // base-resolution dots
    SHORT PaperLength;
    BYTE* PageInfo;    // the PageInfoRecord in Memory
    BYTE* PageSetup;   // the PageSetupRecord in Memory
    BYTE* BandStart;   // first band data record
    BYTE* BandEnd;     // end of the band data: the page-end record
    BYTE* PageEnd;     // end of the page's records (behind the trailer)
    BYTE ConversionMode;
    volatile LONG WorkState;  // PAGEWORK_
    DWORD WorkType;
    BOOL WorkResult;
    DWORD WorkError;
    BOOL ConvertFlag;  // the printer asked for a conversion
};

// One allocation waiting in the page memory queue.
struct PageMemoryWaiter {
    PageMemoryWaiter* Next;
    PageMemoryWaiter* Prev;
    PageObject* Owner;
    DWORD Key;  // the owner's FirstPage, 0xFFFFFFFE without owner
};
constexpr DWORD PAGE_WAITER_NO_OWNER = 0xFFFFFFFE;
constexpr DWORD PAGE_WAITER_SENTINEL = 0xFFFFFFFF;

// Engine paper code, width and length of the last page sent.
struct PagePaper {
    BYTE PaperCode;
    BYTE Reserved;
    SHORT PaperWidth;
    SHORT PaperLength;
    SHORT Reserved6;
};
static_assert(sizeof(PagePaper) == 8);

// What the status record shows of an adapter's current job (port type 3).
struct AdapterJobView {
    DWORD TotalPages;
    DWORD PagesPrinted;
    LPWSTR ComputerName;
    LPWSTR UserName;
    LPWSTR DocumentName;
};

// The printer's last replies, as the protocol stores them: the 22-byte
// basic status and the eight 16-byte source entries of the extended status.
constexpr DWORD BASIC_STATUS_SIZE = 22;
constexpr DWORD SOURCE_ENTRY_SIZE = 16;
constexpr DWORD SOURCE_BLOCK_SIZE = STATUS_SOURCE_COUNT * SOURCE_ENTRY_SIZE;

struct PageEngine {
    DWORD Tag;  // "EMON"
    CRITICAL_SECTION* Lock;
    HANDLE MemoryEvent;
    HANDLE EngineEvent;
    HANDLE NotifyEvent;
    HANDLE WorkEvent;
    DWORD PortType;
    DWORD IdlePoll;
    DWORD BusyPoll;
    DWORD EndWait;
    volatile LONG LockWaiters;
    const ModelRow* Model;
    // Sends ENGCMD_SETJOBINFO on an adapter port (the protocol's); may be null.
    BOOL (*SendJobInfo)(PageEngine* engine);

    DWORD PrinterStatus;
    DWORD JobStatus;
    DWORD AdapterState;
    DWORD LastPrinterStatus;
    DWORD LastJobStatus;
    DWORD LastAdapterState;
    DWORD WaitSource;
    DWORD Phase;      // diagnostic progress phase
    DWORD HighPhase;

    BYTE BasicStatus[BASIC_STATUS_SIZE];
    BYTE Sources[SOURCE_BLOCK_SIZE];

    // Job block.
    DWORD JobId;
    JOB_INFO_2W* JobInfo;
    DWORD TotalPages;
    DWORD PagesStarted;
    DWORD PagesDone;
    DWORD PagesReceived;
    DWORD PagesPrinted;
    DWORD PrintingPhase;
    DWORD PagesSent;
    BYTE* JobStart;  // copy of the job-start record, at least 24 bytes
    DWORD TotalPagesGiven;
    DWORD PagesWritten;
    DWORD QueuedPages;
    PageObject* PageList;  // oldest first
    PageObject* Tracked;
    PageObject* NextToSend;
    AdapterJobView* AdapterJob;
    BYTE* LastSetup;
    DWORD LastSetupLength;
    PagePaper LastPaper;
    BOOL PageWaitPending;
    DWORD PageSendStart;

    // Page memory queue and the work thread's hand-over.
    PageMemoryWaiter WaiterRing;  // sentinel, key 0xFFFFFFFF
    volatile LONG MemoryWaiters;
    PageObject* volatile WorkItem;

    // Status area.
    volatile LONG NotifyBusy;
    StatusRecord Record;
    DWORD SourcePaperCodes[STATUS_SOURCE_COUNT];
    LPWSTR SourcePaperNames[STATUS_SOURCE_COUNT];
    DWORD DeviceIdLength;  // characters
    WCHAR DeviceId[256];
};

// Sets up the page part of a zero-filled instance: tag, fixed timings, the
// empty waiter ring and the record's size. The lock and events are the
// instance's; they are set by the caller.
void InitPageEngine(PageEngine* engine);

// Field readers of the printer's last replies.
inline BYTE EngineStatusByte(const PageEngine* e) { return e->BasicStatus[4]; }
inline BYTE EngineEngineFlags(const PageEngine* e) { return e->BasicStatus[6]; }
inline BYTE EngineErrorFlags(const PageEngine* e) { return e->BasicStatus[7]; }
inline BYTE EnginePaperMask(const PageEngine* e) { return e->BasicStatus[8]; }
inline WORD EngineCondition(const PageEngine* e)
{
    return static_cast<WORD>(e->BasicStatus[10] | e->BasicStatus[11] << 8);
}
inline const BYTE* EngineSourceEntry(const PageEngine* e, DWORD index)
{
    return e->Sources + index * SOURCE_ENTRY_SIZE;
}
inline BYTE SourceEntryFlags(const BYTE* entry) { return entry[0]; }
inline BYTE SourceEntryNumber(const BYTE* entry) { return entry[1]; }
inline BYTE SourceEntryPaperCode(const BYTE* entry) { return entry[3]; }
inline SHORT SourceEntryWidth(const BYTE* entry) { return static_cast<SHORT>(entry[4] | entry[5] << 8); }
inline SHORT SourceEntryLength(const BYTE* entry) { return static_cast<SHORT>(entry[6] | entry[7] << 8); }

// The instance lock, counting waiters so that the engine thread's status
// poll yields it; and waits that release it.
void EnterInstanceLock(PageEngine* engine);
void LeaveInstanceLock(PageEngine* engine);
void WaitMemoryEvent(PageEngine* engine, DWORD milliseconds);
void WaitEngineEvent(PageEngine* engine, DWORD milliseconds);
