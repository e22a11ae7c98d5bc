// Engine instances: the engine function table that EMON_Init fills, the
// instance record (one per printer and port), the global instance list,
// open and close, the entry guard and the three threads (engine, notify,
// work). The document entries and the job run are in job_control.h, the
// registry settings in engine_settings.h.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <cstddef>

#include "port_session.h"

// Called on the instance's notify thread with the caller's context; the
// record is valid only during the call. The result is ignored.
typedef BOOL(WINAPI* EngineStatusCallback)(LPVOID context, const StatusRecord* record);

typedef BOOL(WINAPI* PFN_EMON_OPEN)(LPWSTR port, HANDLE portHandle, const EnginePortMonitor* monitor,
                                    HANDLE* engine, LPVOID context, EngineStatusCallback callback,
                                    LPWSTR printer);
typedef BOOL(WINAPI* PFN_EMON_CLOSE)(HANDLE engine);
typedef BOOL(WINAPI* PFN_EMON_STARTDOC)(HANDLE engine, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo);
typedef BOOL(WINAPI* PFN_EMON_ENDDOC)(HANDLE engine);
typedef BOOL(WINAPI* PFN_EMON_WRITE)(HANDLE engine, LPBYTE page, DWORD size);
typedef BOOL(WINAPI* PFN_EMON_JOBREQUEST)(HANDLE engine, DWORD code, DWORD param);
typedef BOOL(WINAPI* PFN_EMON_SETJOBINFO)(HANDLE engine, DWORD totalPages, JOB_INFO_2W* jobInfo, LPBYTE jobStart);
typedef BOOL(WINAPI* PFN_EMON_READ)(HANDLE engine, LPBYTE buffer, DWORD size, LPDWORD read);
typedef BOOL(WINAPI* PFN_EMON_GETDATAFROMPORT)(HANDLE engine, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer,
                                               DWORD inSize, LPWSTR outBuffer, DWORD outSize, LPDWORD returned);
typedef LPVOID(WINAPI* PFN_EMON_ALLOCPAGEMEMORY)(HANDLE engine, LPVOID address, SIZE_T size, DWORD allocationType,
                                                 DWORD protection);
typedef BOOL(WINAPI* PFN_EMON_FREEPAGEMEMORY)(HANDLE engine, LPVOID address, SIZE_T size, DWORD freeType);
typedef BOOL(WINAPI* PFN_EMON_SETPRINTERNAME)(HANDLE engine, LPWSTR name);

// The table the status manager and the language monitor call through. The
// wire form is 52 bytes (a 32-bit Size, then twelve 32-bit entries); this
// process form holds the same entries in the same order as pointers.
struct EngineFunctionTable {
    DWORD Size;  // ENGINE_TABLE_SIZE
    PFN_EMON_OPEN pfnOpen;
    PFN_EMON_CLOSE pfnClose;
    PFN_EMON_STARTDOC pfnStartDoc;
    PFN_EMON_ENDDOC pfnEndDoc;
    PFN_EMON_WRITE pfnWrite;
    PFN_EMON_JOBREQUEST pfnJobRequest;
    PFN_EMON_SETJOBINFO pfnSetJobInfo;
    PFN_EMON_READ pfnRead;
    PFN_EMON_GETDATAFROMPORT pfnGetDataFromPort;
    PFN_EMON_ALLOCPAGEMEMORY pfnAllocPageMemory;
    PFN_EMON_FREEPAGEMEMORY pfnFreePageMemory;
    PFN_EMON_SETPRINTERNAME pfnSetPrinterName;
};
constexpr DWORD ENGINE_TABLE_SIZE = 52;
constexpr DWORD ENGINE_TABLE_ENTRIES = 12;
static_assert(offsetof(EngineFunctionTable, pfnOpen) == sizeof(void*));
static_assert(offsetof(EngineFunctionTable, pfnSetPrinterName) == ENGINE_TABLE_ENTRIES * sizeof(void*));
static_assert(sizeof(EngineFunctionTable) == (ENGINE_TABLE_ENTRIES + 1) * sizeof(void*));

// Job requests of EMON_JobRequest.
constexpr DWORD JOBREQ_CANCEL = 0x800;
constexpr DWORD JOBREQ_PAUSE = 0x801;
constexpr DWORD JOBREQ_RESUME = 0x802;
constexpr DWORD JOBREQ_CONTINUE = 0x803;
constexpr DWORD JOBREQ_CLEANING = 0x805;
constexpr DWORD JOBREQ_RELOADSETTINGS = 0x806;
constexpr DWORD JOBREQ_SETPORTMODE = 0x807;

// ThreadControl: stop requests and acknowledgements.
constexpr LONG THREAD_STOP_ENGINE = 0x1;
constexpr LONG THREAD_STOP_NOTIFY = 0x2;
constexpr LONG THREAD_STOP_WORK = 0x4;
constexpr LONG THREAD_STOP_ALL = 0x7;
constexpr LONG THREAD_ACK_ENGINE = 0x10;
constexpr LONG THREAD_ACK_NOTIFY = 0x20;
constexpr LONG THREAD_ACK_WORK = 0x40;
constexpr LONG THREAD_ACK_ALL = 0x70;

constexpr DWORD ENGINE_THREAD_STACK = 8192;
// One-second steps a close waits for the threads (adapter port in trouble).
constexpr DWORD CLOSE_WAIT_STEPS = 5;
constexpr DWORD CLOSE_WAIT_STEPS_ADAPTER = 40;
// Engine passes after open that poll even with StatusSense 0.
constexpr DWORD ENGINE_FAST_PASSES = 10;

struct EngineInstance : PortEngine {
    EngineInstance* Next;  // global list, newest first
    LPWSTR DriverName;
    EngineStatusCallback StatusCallback;
    HANDLE EngineThread;
    HANDLE NotifyThread;
    HANDLE WorkThread;
    volatile LONG ThreadControl;
    // Users of the record: the running threads, the closer and every entry
    // in progress. The last one out frees it, so a close that gives up
    // waiting never frees memory in use.
    volatile LONG Users;
    // Set by EMON_Close before it asks the threads to stop: waits of the
    // entries end and no new page is queued.
    volatile LONG Closing;
    DWORD FastPasses;
    // The document's job was cancelled: later pages are dropped.
    BOOL DocumentCancelled;
    // EMON_EndDoc has begun: the pages written are all there are.
    BOOL DocumentEnding;
};

// The instance behind `handle` when it is in the global list, with a user
// reference taken (release it with ReleaseInstance); null with
// ERROR_INVALID_HANDLE otherwise.
EngineInstance* AcquireInstance(HANDLE handle);
void ReleaseInstance(EngineInstance* instance);

// Thread bodies (engine_threads.cpp); each takes a user reference of the
// instance and releases it as its very last step.
DWORD WINAPI EngineThreadMain(LPVOID instance);
DWORD WINAPI NotifyThreadMain(LPVOID instance);
DWORD WINAPI WorkThreadMain(LPVOID instance);

// Sets bits in ThreadControl (the closer's stop requests, each thread's
// acknowledgement).
inline void ThreadControlSet(EngineInstance* instance, LONG bits)
{
    __atomic_fetch_or(&instance->ThreadControl, bits, __ATOMIC_SEQ_CST);
}

// The stop request of the engine thread, for the job run's checks.
inline bool EngineStopRequested(EngineInstance* instance)
{
    return (InterlockedCompareExchange(&instance->ThreadControl, 0, 0) & THREAD_STOP_ENGINE) != 0;
}

extern "C" {

// Fills the table (Size and the twelve entries); the key path is not used.
// Always 1.
BOOL WINAPI EMON_Init(LPWSTR monitorKey, EngineFunctionTable* table);

// Creates an instance for a printer on a port and starts its threads.
// ERROR_BUSY when `context` has an instance; 0x2000000B unknown driver.
BOOL WINAPI EMON_Open(LPWSTR port, HANDLE portHandle, const EnginePortMonitor* monitor, HANDLE* engine,
                      LPVOID context, EngineStatusCallback callback, LPWSTR printer);

// Stops the threads (a job in progress is cancelled) and frees the instance
// once nothing uses it any more. ERROR_INVALID_HANDLE.
BOOL WINAPI EMON_Close(HANDLE engine);

// Replaces the printer name under the instance lock; always 1 for a valid
// handle.
BOOL WINAPI EMON_SetPrinterName(HANDLE engine, LPWSTR name);

// Reads from the port (the port session is opened when pending).
BOOL WINAPI EMON_Read(HANDLE engine, LPBYTE buffer, DWORD size, LPDWORD read);

// Id 0 "EnumSources": the EnumSourcesData; id 7: a cancel; others: TRUE
// with 0 bytes.
BOOL WINAPI EMON_GetDataFromPort(HANDLE engine, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer, DWORD inSize,
                                 LPWSTR outBuffer, DWORD outSize, LPDWORD returned);

// Library entry: keeps the module, sets up the global lock; at detach
// closes what is left.
BOOL WINAPI DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID reserved);

}  // extern "C"
