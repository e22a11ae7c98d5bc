// Status record: the one record that carries everything the package shows
// about a printer. The engine builds it in pointer form and hands it to the
// status callback; the status manager flattens it (pointers become offsets
// from the record's start) for status windows on this and other computers.
// Also the printer-status and job-status bits, the no-status record, the
// "EnumSources" answer, the paper table and the model table.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct PageEngine;

// ---- Printer status bits (PrinterStatus) ----
constexpr DWORD PSTAT_PAUSED = 0x00000001;
constexpr DWORD PSTAT_ENGINE = 0x00000010;
constexpr DWORD PSTAT_SCANNER = 0x00000100;
constexpr DWORD PSTAT_SERVICEDETAIL = 0x00000200;
constexpr DWORD PSTAT_FUSER = 0x00000400;
constexpr DWORD PSTAT_FANMOTOR = 0x00000800;
constexpr DWORD PSTAT_CLEANING = 0x00002000;
constexpr DWORD PSTAT_INSUFFICIENTMEMORY = 0x00004000;
constexpr DWORD PSTAT_RTF = 0x00008000;
constexpr DWORD PSTAT_NOPAPER = 0x00010000;
constexpr DWORD PSTAT_NOPAPERIDLE = 0x00020000;
constexpr DWORD PSTAT_CHANGEPAPER = 0x00040000;
constexpr DWORD PSTAT_PAPERMISMATCH = 0x00080000;
constexpr DWORD PSTAT_NOCARTRIDGE = 0x00200000;
constexpr DWORD PSTAT_COVEROPEN = 0x00400000;
constexpr DWORD PSTAT_JAM = 0x00800000;
constexpr DWORD PSTAT_SERVICE = 0x01000000;
constexpr DWORD PSTAT_PRINTERBUSY = 0x02000000;
constexpr DWORD PSTAT_INCOMPATIBLEPRINTER = 0x04000000;
constexpr DWORD PSTAT_NOCOMM = 0x08000000;
constexpr DWORD PSTAT_ADAPTERCOMM = 0x10000000;
constexpr DWORD PSTAT_PORTBUSY = 0x20000000;
constexpr DWORD PSTAT_NOPORT = 0x80000000;

// Masks over PrinterStatus.
constexpr DWORD PSTAT_MASK_FATAL = 0xBC000000;
constexpr DWORD PSTAT_MASK_FATAL_OR_BUSY = 0xBE000000;
constexpr DWORD PSTAT_MASK_ERROR = 0xBFFDE000;
constexpr DWORD PSTAT_MASK_ERROR_OR_PAUSED = 0xBFFDE001;
constexpr DWORD PSTAT_MASK_CLEANING_STOP = 0xBFFCE000;
// Errors of an idle printer whose going away clears the end bits.
constexpr DWORD PSTAT_MASK_IDLE_ERRORS = 0x3F620000;

// ---- Job status bits (JobStatus) ----
constexpr DWORD JSTAT_ENDED = 0x1;
constexpr DWORD JSTAT_COMPLETED = 0x2;
constexpr DWORD JSTAT_STOPPED = 0x4;
constexpr DWORD JSTAT_PRINTING = 0x8;
constexpr DWORD JSTAT_CLEANREQUEST = 0x10;
constexpr DWORD JSTAT_SENDJOBINFO = 0x20;
constexpr DWORD JSTAT_RESUMED = 0x40;
constexpr DWORD JSTAT_STATUSREADY = 0x80;
constexpr DWORD JSTAT_STOPPING = 0x100;
constexpr DWORD JSTAT_CONTINUEREQUEST = 0x200;
constexpr DWORD JSTAT_RESUMEREQUEST = 0x400;
constexpr DWORD JSTAT_STOPREQUEST = 0x800;
constexpr DWORD JSTAT_PENDING = 0x1000;
constexpr DWORD JSTAT_SESSIONUSED = 0x2000;
constexpr DWORD JSTAT_JOBDONE = 0x4000;
constexpr DWORD JSTAT_JOBSTARTED = 0x8000;
constexpr DWORD JSTAT_DOCUMENT = 0x10000;
constexpr DWORD JSTAT_PORTOPEN = 0x20000;
constexpr DWORD JSTAT_PORTPENDING = 0x40000;
constexpr DWORD JSTAT_SESSIONOPEN = 0x80000;
constexpr DWORD JSTAT_DEVICEOK = 0x100000;
constexpr DWORD JSTAT_WAITCHANGE = 0x200000;
constexpr DWORD JSTAT_WAITPAPER = 0x400000;
constexpr DWORD JSTAT_ACCEPTED = 0x800000;
constexpr DWORD JSTAT_REFRESH = 0x2000000;
constexpr DWORD JSTAT_CHANNELOPEN = 0x4000000;
constexpr DWORD JSTAT_SOURCESCHANGED = 0x8000000;
constexpr DWORD JSTAT_PAGECHANGED = 0x10000000;
constexpr DWORD JSTAT_JOBINFOCHANGED = 0x20000000;
constexpr DWORD JSTAT_DEVICEIDCHANGED = 0x40000000;
constexpr DWORD JSTAT_CHANGED = 0x80000000;
constexpr DWORD JSTAT_MASK_REBUILD = JSTAT_CHANGED | JSTAT_DEVICEIDCHANGED | JSTAT_JOBINFOCHANGED | JSTAT_PAGECHANGED;

// Adapter state bits (port type 3).
constexpr DWORD ADAPTER_OTHER_JOB = 0x80000000;     // the adapter prints another computer's job
constexpr DWORD ADAPTER_INFO_VALID = 0x40000000;    // its job information was read
constexpr DWORD ADAPTER_NAMES_CHANGED = 0x20000000;
constexpr DWORD ADAPTER_READ_INFO = 0x10000000;

// The engine manager's own error codes (custom-code bit 0x20000000).
constexpr DWORD EMON_ERROR_DOCUMENT_OPEN = 0x20000002;
constexpr DWORD EMON_ERROR_NO_DOCUMENT = 0x20000003;
constexpr DWORD EMON_ERROR_BAD_DATA = 0x20000004;
constexpr DWORD EMON_ERROR_NO_PORT = 0x20000005;
constexpr DWORD EMON_ERROR_BAD_REPLY = 0x20000008;
constexpr DWORD EMON_ERROR_SHORT_TRANSFER = 0x20000009;
constexpr DWORD EMON_ERROR_JOB_STOPPING = 0x2000000A;
constexpr DWORD EMON_ERROR_UNSUPPORTED = 0x2000000B;

constexpr DWORD STATUS_SOURCE_COUNT = 8;

// ---- The record in pointer form (stays inside the spooler process) ----
struct StatusRecord {
    DWORD Size;  // sizeof(StatusRecord); the flattened form says 124
    DWORD PrinterStatus;
    DWORD JobStatus;
    DWORD Reserved0C;
    DWORD Reserved10;
    LPWSTR DeviceId;
    DWORD ModelValue1;
    DWORD ModelValue2;
    DWORD PageSource;
    DWORD PageOption;
    DWORD SourceCount;
    DWORD* SourcePaperCodes;   // SourceCount entries
    LPWSTR* SourcePaperNames;  // SourceCount entries, null for a source without paper
    DWORD JobId;
    DWORD TotalPages;
    DWORD PagesDone;
    DWORD PagesPrinted;
    DWORD PrintingPhase;
    LONG BaseTime;
    LONG PageTime;
    LONG ExtraTime;
    DWORD PaperSize;
    LPWSTR CustomPaperName;
    LPWSTR ComputerName;
    LPWSTR UserName;
    LPWSTR DocumentName;
    LPWSTR NotifyName;
    DWORD Reserved6C[4];
};

// ---- The flattened record: the fixed part as it crosses processes ----
constexpr DWORD STATUS_RECORD_WIRE_SIZE = 124;

struct StatusRecordWire {
    DWORD Size;  // 124
    DWORD PrinterStatus;
    DWORD JobStatus;
    DWORD Reserved0C;
    DWORD Reserved10;
    DWORD DeviceId;  // offsets from the record's start; 0 = absent
    DWORD ModelValue1;
    DWORD ModelValue2;
    DWORD PageSource;
    DWORD PageOption;
    DWORD SourceCount;
    DWORD SourcePaperCodes;  // offset of SourceCount DWORDs
    DWORD SourcePaperNames;  // offset of SourceCount DWORD offsets
    DWORD JobId;
    DWORD TotalPages;
    DWORD PagesDone;
    DWORD PagesPrinted;
    DWORD PrintingPhase;
    LONG BaseTime;
    LONG PageTime;
    LONG ExtraTime;
    DWORD PaperSize;
    DWORD CustomPaperName;
    DWORD ComputerName;
    DWORD UserName;
    DWORD DocumentName;
    DWORD NotifyName;
    DWORD Reserved6C[4];
};
static_assert(sizeof(StatusRecordWire) == STATUS_RECORD_WIRE_SIZE);
static_assert(offsetof(StatusRecordWire, PrinterStatus) == 0x04);
static_assert(offsetof(StatusRecordWire, JobStatus) == 0x08);
static_assert(offsetof(StatusRecordWire, DeviceId) == 0x14);
static_assert(offsetof(StatusRecordWire, ModelValue1) == 0x18);
static_assert(offsetof(StatusRecordWire, PageSource) == 0x20);
static_assert(offsetof(StatusRecordWire, SourceCount) == 0x28);
static_assert(offsetof(StatusRecordWire, SourcePaperCodes) == 0x2C);
static_assert(offsetof(StatusRecordWire, SourcePaperNames) == 0x30);
static_assert(offsetof(StatusRecordWire, JobId) == 0x34);
static_assert(offsetof(StatusRecordWire, TotalPages) == 0x38);
static_assert(offsetof(StatusRecordWire, PagesDone) == 0x3C);
static_assert(offsetof(StatusRecordWire, PagesPrinted) == 0x40);
static_assert(offsetof(StatusRecordWire, PrintingPhase) == 0x44);
static_assert(offsetof(StatusRecordWire, BaseTime) == 0x48);
static_assert(offsetof(StatusRecordWire, PageTime) == 0x4C);
static_assert(offsetof(StatusRecordWire, ExtraTime) == 0x50);
static_assert(offsetof(StatusRecordWire, PaperSize) == 0x54);
static_assert(offsetof(StatusRecordWire, CustomPaperName) == 0x58);
static_assert(offsetof(StatusRecordWire, ComputerName) == 0x5C);
static_assert(offsetof(StatusRecordWire, UserName) == 0x60);
static_assert(offsetof(StatusRecordWire, DocumentName) == 0x64);
static_assert(offsetof(StatusRecordWire, NotifyName) == 0x68);
static_assert(offsetof(StatusRecordWire, Reserved6C) == 0x6C);

// Sent instead of a status record when none is available.
constexpr DWORD NSTAT_NOSTATUS = 0;
constexpr DWORD NSTAT_GETTINGSTATUS = 1;
constexpr DWORD NSTAT_STATUSFAILED = 2;
constexpr DWORD NSTAT_SERVERNOTREADY = 3;

struct NoStatusRecord {
    DWORD Size;  // 8
    DWORD Reason;
};
static_assert(sizeof(NoStatusRecord) == 8);
static_assert(offsetof(NoStatusRecord, Reason) == 4);

// The "EnumSources" answer of EMON_GetDataFromPort.
struct EnumSourcesData {
    DWORD Size;  // 32
    DWORD Version;  // 4
    DWORD SourceFlags;
    DWORD PaperCode;  // Windows paper code
    DWORD PaperWidth;
    DWORD PaperLength;
    DWORD Reserved18;
    DWORD Reserved1C;
};
static_assert(sizeof(EnumSourcesData) == 32);
static_assert(offsetof(EnumSourcesData, SourceFlags) == 8);
static_assert(offsetof(EnumSourcesData, PaperCode) == 12);
static_assert(offsetof(EnumSourcesData, PaperWidth) == 16);
static_assert(offsetof(EnumSourcesData, PaperLength) == 20);

// ---- Paper table ----
constexpr BYTE ENGINE_PAPER_USER_DEFINED = 19;
constexpr BYTE ENGINE_PAPER_FLAG = 0x80;

struct PaperTableRow {
    DWORD WindowsCode;
    BYTE EngineCode;
    LPCWSTR Name;
};

// The rows in search order, ended by the row with Windows code 0.
extern const PaperTableRow g_PaperTable[];

// Engine paper code to Windows code (0 when unknown) and to name ("User
// Defined" when unknown); Windows code to engine code (19 when unknown),
// with 0x80 added when `withFlag`.
DWORD PaperWindowsCode(BYTE engineCode);
LPCWSTR PaperName(BYTE engineCode);
BYTE PaperEngineCode(DWORD windowsCode, BOOL withFlag);

// ---- Model table ----
struct PageObject;

struct ModelRow {
    LPCSTR DeviceModel1;  // device-ID substrings
    LPCSTR DeviceModel2;
    LPCWSTR DriverName1;
    LPCWSTR DriverName2;
    void (*StatusHook)(PageEngine* engine, StatusRecord* record);
    void (*PageStatusHook)(PageEngine* engine, StatusRecord* record, const PageObject* page);
    void (*PageSourceHook)(BYTE* pageSetup);
    void (*PageOptionHook)(BYTE* pageSetup);
    void (*EnumSourcesHook)(PageEngine* engine, EnumSourcesData* data);
};

// The rows, ended by a row of nulls.
extern const ModelRow g_ModelTable[];

// The row whose either driver name equals `driverName` (case-insensitive),
// or null.
const ModelRow* FindModelRow(LPCWSTR driverName);

// Time values of the record for a page of `paperLength` base-resolution
// dots: 3700, length x 990 / 1000 + 4000 (below 3035) or + 800, and 2220
// minus that addend.
constexpr LONG STATUS_BASE_TIME = 3700;
LONG StatusPageTime(LONG paperLength);
LONG StatusExtraTime(LONG paperLength);

// ---- Change detection, building and hand-over ----

// Decides whether a new record is due and, when the notify thread is idle,
// builds it and hands it over (NotifyBusy set to 1 before the notify event
// is set). Call with the instance lock held.
void NotifyCheck(PageEngine* engine);

// Refreshes the record in the status area from the instance. Call with the
// instance lock held and only while the notify thread does not read it.
void BuildStatusRecord(PageEngine* engine);

// The notify thread's side: TRUE and the record when one was handed over
// (NotifyBusy is 1); the record stays unchanged until NotifyRecordDone.
BOOL NotifyTakeRecord(PageEngine* engine, const StatusRecord** record);
void NotifyRecordDone(PageEngine* engine);

// Frees the strings of the status area (at close).
void FreeStatusArea(PageEngine* engine);

// The "EnumSources" answer: waits (lock released, memory event, 100-ms
// slices) until the first status step, a fatal state or EndWait; sets
// `*returned` to 32 and fills `out` when it holds 32 bytes. Call with the
// instance lock held. Always TRUE.
BOOL EnumSourcesAnswer(PageEngine* engine, BYTE* out, DWORD outSize, DWORD* returned);

// ---- The flattened form ----

// Bytes the flattened form of `record` takes.
DWORD FlatStatusRecordSize(const StatusRecord* record);

// Flattens `record` into `out` (`outSize` bytes): the fixed part, then the
// device ID, the paper codes, the name offsets, the five strings and the
// source names, UTF-16 with terminators, no padding. FALSE with
// ERROR_INSUFFICIENT_BUFFER (and `*needed`) when it does not fit.
BOOL FlattenStatusRecord(const StatusRecord* record, BYTE* out, DWORD outSize, DWORD* needed);
