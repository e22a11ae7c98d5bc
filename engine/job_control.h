// Job control: the document entries the language monitor drives, the
// engine thread's pass, the status step that applies pending requests, the
// job run with its waits and limits, cleaning, and the job requests.
#pragma once

#include <windows.h>
#include <winspool.h>

#include "engine_instance.h"

// Progress phases of the job run (diagnostic trace).
constexpr DWORD PHASE_RUN_BEGINS = 1;
constexpr DWORD PHASE_PORT_SESSION = 2;
constexpr DWORD PHASE_DEVICE_ID = 3;
constexpr DWORD PHASE_ENGINE_SESSION = 4;
constexpr DWORD PHASE_ERROR_WAIT = 5;
constexpr DWORD PHASE_REFRESH_WAIT = 6;
constexpr DWORD PHASE_COMPLETED = 18;

// Job-start flags word (offset 20 of the record).
constexpr DWORD JOBSTART_FLAGS_OFFSET = 20;
constexpr DWORD JOBSTART_MIN_COPY = 24;
constexpr DWORD JOBSTART_MARK_SETUPS = 0x2;
constexpr DWORD JOBSTART_PRINT_ON_MISMATCH = 0x4;

// Page objects queued at most; a further EMON_Write waits.
constexpr DWORD JOB_QUEUE_LIMIT = 3;

// One pass of the engine thread (status work and the wait for its
// interval, handling job runs and cleaning). FALSE when the thread is to
// stop. Called with the instance lock held.
BOOL EnginePass(EngineInstance* e);

// One status step with the pending requests (lock held).
void StatusAndRequests(EngineInstance* e);

// The job run of the queued pages; ends completed or stopped (a stop
// request of the engine thread cancels it). Lock held.
void RunJob(EngineInstance* e);

// Cleaning at the request of JOBREQ_CLEANING (lock held).
void RunCleaning(EngineInstance* e);

// Frees every page object with its memory (none may be with the work
// thread), and the job copies; pulses the memory event. Lock held.
void FreeJobPages(EngineInstance* e);
void FreeJobCopies(EngineInstance* e);

extern "C" {

// Opens a document; 0x20000002 when one is open.
BOOL WINAPI EMON_StartDoc(HANDLE engine, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo);

// Waits until the job run has ended (or the instance closes), closes the
// document; 0x20000003 without a document.
BOOL WINAPI EMON_EndDoc(HANDLE engine);

// Parses and queues one page buffer (at most three queued, then it waits);
// 0x20000003, 0x20000005, 0x20000004.
BOOL WINAPI EMON_Write(HANDLE engine, LPBYTE page, DWORD size);

// Keeps the total, the spooler's job information and the job-start record
// (each once per document); 0x20000003, 0x20000005, 0x20000004.
BOOL WINAPI EMON_SetJobInfo(HANDLE engine, DWORD totalPages, JOB_INFO_2W* jobInfo, LPBYTE jobStart);

// Cancel, pause, resume, continue, cleaning, settings reload, port mode;
// ERROR_NOT_SUPPORTED for other codes.
BOOL WINAPI EMON_JobRequest(HANDLE engine, DWORD code, DWORD param);

}  // extern "C"
