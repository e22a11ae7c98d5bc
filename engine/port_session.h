// Port transport: every byte between an engine instance and its printer
// goes through the port monitor's function table that the instance copied
// at open. Port sessions (StartDocPort/EndDocPort, counted), command and
// band data writes, reads with the port's time-out, the control codes of
// GetPrinterDataFromPort and the failure path that turns failed transfers
// into PSTAT_ bits.
//
// PortEngine is the part of the engine instance this code and the printer
// protocol work on. It begins with the page part (PageEngine), so the
// instance record can begin with it: EngineInstance : PortEngine.
#pragma once

#include <windows.h>
#include <winspool.h>

#include "page_engine.h"
#include "printer_protocol.h"

// ---- The port monitor's table: 14 entries in the platform's order ----
typedef BOOL(WINAPI* PFN_PORT_START_DOC)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                                         LPBYTE pDocInfo);
typedef BOOL(WINAPI* PFN_PORT_WRITE)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
typedef BOOL(WINAPI* PFN_PORT_READ)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
typedef BOOL(WINAPI* PFN_PORT_END_DOC)(HANDLE hPort);
typedef BOOL(WINAPI* PFN_PORT_CONTROL)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                       DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                       LPDWORD lpcbReturned);

// Only StartDocPort, WritePort, ReadPort, EndDocPort and
// GetPrinterDataFromPort are called, each only when it is not null.
struct EnginePortMonitor {
    LPVOID pfnEnumPorts;
    LPVOID pfnOpenPort;
    LPVOID pfnOpenPortEx;
    PFN_PORT_START_DOC pfnStartDocPort;
    PFN_PORT_WRITE pfnWritePort;
    PFN_PORT_READ pfnReadPort;
    PFN_PORT_END_DOC pfnEndDocPort;
    LPVOID pfnClosePort;
    LPVOID pfnAddPort;
    LPVOID pfnAddPortEx;
    LPVOID pfnConfigurePort;
    LPVOID pfnDeletePort;
    PFN_PORT_CONTROL pfnGetPrinterDataFromPort;
    LPVOID pfnSetPortTimeOuts;
};
static_assert(sizeof(EnginePortMonitor) == 14 * sizeof(void*));
static_assert(offsetof(EnginePortMonitor, pfnStartDocPort) == 3 * sizeof(void*));
static_assert(offsetof(EnginePortMonitor, pfnGetPrinterDataFromPort) == 12 * sizeof(void*));

// Port types (control 0x40A at open).
constexpr DWORD PORTTYPE_NONE = 0;
constexpr DWORD PORTTYPE_PARALLEL = 1;
constexpr DWORD PORTTYPE_PARALLEL_CHANNEL = 2;  // band data through 0x405/0x404
constexpr DWORD PORTTYPE_ADAPTER = 3;           // job channel of its own
constexpr DWORD PORTTYPE_TIMED = 4;             // reads with a time-out
constexpr DWORD PORTTYPE_TIMED_PARTIAL = 5;     // ... and partial writes
constexpr DWORD PORTTYPE_TIMED_PARTIAL2 = 6;
inline bool IsTimedPort(DWORD type) { return type >= 4 && type <= 6; }
inline bool IsPartialWritePort(DWORD type) { return type == 5 || type == 6; }

// Port control codes of GetPrinterDataFromPort.
constexpr DWORD PORTCTL_RESET = 7;
constexpr DWORD PORTCTL_DEVICE_ID = 17;
constexpr DWORD PORTCTL_BAND_DATA = 0x404;
constexpr DWORD PORTCTL_CHANNEL = 0x405;
constexpr DWORD PORTCTL_GET_MODE = 0x406;
constexpr DWORD PORTCTL_SET_MODE = 0x407;
constexpr DWORD PORTCTL_PORT_TYPE = 0x40A;
constexpr DWORD PORTCTL_OPEN_CHANNEL = 0x40B;
constexpr DWORD PORTCTL_CLOSE_CHANNEL = 0x40C;

constexpr DWORD DEVICE_ID_CONTROL_BYTES = 510;
// StartDocPort's last error on port type 3: the adapter cannot be reached.
constexpr DWORD PORT_ERROR_ADAPTER_UNREACHABLE = 0x20000200;

// Data of control 0x405: the channel value, 0x43, three zero bytes.
struct PortChannelBlock {
    DWORD Value;
    BYTE Marker;  // 0x43
    BYTE Zero[3];
};
static_assert(sizeof(PortChannelBlock) == 8);
constexpr DWORD PORT_CHANNEL_BAND_DATA = 4;
constexpr BYTE PORT_CHANNEL_MARKER = 0x43;

// The port monitor's 40-byte mode block (controls 0x406/0x407).
struct PortModeBlock {
    BYTE Reserved0[8];
    DWORD Attribute;  // the modes the port allows
    BYTE Reserved12[4];
    DWORD CurrentMode;
    BYTE Reserved20[20];
};
static_assert(sizeof(PortModeBlock) == 40);
static_assert(offsetof(PortModeBlock, Attribute) == 8);
static_assert(offsetof(PortModeBlock, CurrentMode) == 16);

// Trace codes of the first failure.
constexpr DWORD TRACE_READ = 0x20000000;
constexpr DWORD TRACE_WRITE = 0x20000001;
constexpr DWORD TRACE_BAND_CONTROL = 0x20000006;
constexpr DWORD TRACE_DEVICE_ID = 0x20000007;

// Failed session opens that raise the port's bit.
constexpr DWORD PORT_FAILURE_LIMIT = 20;
// Zero-byte acceptances a piecewise write tolerates in a row (the port
// monitor took nothing) before it gives up.
constexpr DWORD PORT_ZERO_WRITE_LIMIT = 1000;

struct PortEngine : PageEngine {
    LPWSTR PortName;
    LPWSTR PrinterName;  // replaced under the lock by EMON_SetPrinterName
    HANDLE PortHandle;
    EnginePortMonitor PortMonitor;
    LPVOID Context;
    DWORD FailureBit;  // PSTAT_ADAPTERCOMM, PSTAT_NOCOMM or 0
    LONG LastChannelValue;
    DWORD PortFailures;
    DWORD PortSessionRefs;
    WORD ReadTimeout;  // ms, "UsbReadTimeOut"
    DWORD StatusSense;

    // The last document information of EMON_StartDoc (it stays after the
    // document): level and a DOC_INFO_2W with heap strings, or none.
    DWORD DocLevel;
    DOC_INFO_2W* DocInfo;

    // A command and its reply are one transfer: EMON_Read waits while one
    // is in progress so that it never takes the engine's reply bytes.
    volatile LONG TransferBusy;

    // The printer's last error detail (kept while Condition has 0x00C0),
    // service word and engine information.
    BOOL ErrorDetailKept;
    BYTE ErrorDetail[8];
    WORD ServiceWord;
    BYTE EngineInfo[REPLY_SIZE_ENGINE_INFO];
    AdapterJobInfo AdapterInfo;
    AdapterJobView AdapterView;  // what AdapterJob points at once read

    // Diagnostic trace.
    BOOL TraceHasFailure;
    DWORD TraceCode;
    DWORD TraceError;
    DWORD TracePhase;
    WORD LastCommand;

    // Another instance with this port name and another context has its
    // port session open (types 4-6 only). Set by the instance list owner;
    // null means no.
    BOOL (*PortInUseElsewhere)(PortEngine* engine);
    // The clock of reads with a time-out (GetTickCount and Sleep unless a
    // test gives its own).
    DWORD(WINAPI* TickCount)(void);
    VOID(WINAPI* SleepFor)(DWORD milliseconds);
};

// Sets up the port part of a zero-filled instance over `table` (copied) and
// `portHandle`: FailureBit from the port type, LastChannelValue -1, the
// clock, ReadTimeout 10000. The page part must be set up already.
void InitPortEngine(PortEngine* engine, const EnginePortMonitor* table, HANDLE portHandle, DWORD portType);

// Asks the port monitor for the port type (control 0x40A); 0 without the
// entry or when the call fails.
DWORD QueryPortType(const EnginePortMonitor* table, HANDLE portHandle);

// Reads and writes the 40-byte port mode block (0x406 / 0x407).
BOOL ReadPortMode(PortEngine* engine, PortModeBlock* block);
BOOL WritePortMode(PortEngine* engine, const PortModeBlock* block);

// Reference-counted StartDocPort / EndDocPort. Opening counts failures and
// raises PSTAT_PORTBUSY / PSTAT_NOCOMM / PSTAT_ADAPTERCOMM as the port type
// asks; a success clears PSTAT_PORTBUSY and PSTAT_ADAPTERCOMM.
BOOL OpenPortSession(PortEngine* engine);
BOOL ClosePortSession(PortEngine* engine);

// One WritePort of a whole packet (lock released around the call); on
// types 5 and 6 the pieces of WriteData. FALSE with 0x20000009 for a short
// write, or the port monitor's error.
BOOL WriteCommand(PortEngine* engine, const void* packet, DWORD length);

// Band data by port type: 0x405/0x404 on type 2, piecewise writes on types
// 5 and 6 (a port that takes nothing is given up on a stop request or after
// PORT_ZERO_WRITE_LIMIT tries), else as a command.
BOOL WriteData(PortEngine* engine, const void* packet, DWORD length, DWORD channelValue);

// Reads exactly `length` bytes: one ReadPort on types 1-3; on types 4-6
// repeated (pieces joined, 0-byte returns waited on 1 ms at a time) until
// the count or ReadTimeout. FALSE with 0x20000009 for a short read.
BOOL ReadReply(PortEngine* engine, BYTE* buffer, DWORD length);

// Control 7 after a failed reply read (not on port type 3).
void ResetPort(PortEngine* engine);

// Device ID through control 17 into `id` (DEVICE_ID_CHARS + 1 characters,
// terminated); `*chars` the characters taken. Types 4-6 widen bytes.
BOOL ReadDeviceIdControl(PortEngine* engine, WCHAR* id, DWORD* chars);

// The adapter job channel (port type 3): 0x40B sets JSTAT_CHANNELOPEN,
// 0x40C clears it.
BOOL OpenAdapterChannel(PortEngine* engine);
BOOL CloseAdapterChannel(PortEngine* engine);

// The failure path: adds `bits`, keeps the first failure in the trace, and
// a fatal state clears JSTAT_DEVICEOK.
void RecordFailure(PortEngine* engine, DWORD bits, DWORD code, DWORD systemError);

// EMON_Read's body: under the instance lock; 0x20000003 without a
// document; opens a pending port session; one ReadPort with the lock held
// once no engine transfer is in progress.
BOOL PortEngineRead(PortEngine* engine, LPVOID buffer, DWORD size, LPDWORD read);

// The send pass's operations over this instance's protocol and port
// (Context is the instance). Waits use the instance's clock.
struct PageSendOps;
void FillPageSendOps(PortEngine* engine, PageSendOps* ops);

// Keeps a copy of the document information of EMON_StartDoc (level 1 or
// 2) for later port sessions; FALSE with ERROR_NOT_ENOUGH_MEMORY.
BOOL KeepDocInfo(PortEngine* engine, DWORD level, const BYTE* docInfo);
void FreePortEngine(PortEngine* engine);
