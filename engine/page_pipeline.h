// Page pipeline: a page between EMON_Write and the send pass. The parser
// checks the language monitor's page buffer (outside input) and re-blocks
// its band data in place, the blank-page generator, the 90-degree turn of a
// page stored wider than long, the two resolution conversions, and the page
// memory queue through which every page buffer is obtained.
#pragma once

#include <windows.h>

#include "page_engine.h"

// Merged band data records are at most this long, header included.
constexpr DWORD PAGE_BAND_RECORD_MAX = 0x7F00 - 4;
// Page regions the engine makes for itself.
constexpr SIZE_T PAGE_REGION_RESERVE = 6 * 1024 * 1024;

// A zero-filled page object for the page buffer at `memory`, its first
// copy numbered `firstPage`; null with ERROR_NOT_ENOUGH_MEMORY.
PageObject* CreatePageObject(BYTE* memory, DWORD firstPage);

// Frees a page object; with `withMemory` also its region (VirtualFree with
// release), and then pulses the memory event.
void FreePageObject(PageEngine* engine, PageObject* page, BOOL withMemory);

// Checks the page buffer of `size` bytes at page->Memory and prepares it:
// records in order, band data merged into records of at most
// PAGE_BAND_RECORD_MAX bytes, page-setup bytes 4, 8-11 filled, a blank page
// generated, a page stored wider than long turned. Runs without the lock on
// a page nobody else sees. FALSE with 0x20000004 for malformed data (or the
// error of a failed allocation); the buffer then stays the caller's.
BOOL ParsePage(PageEngine* engine, PageObject* page, DWORD size);

// Decodes the page's band data: of every row from `firstRow` on, bytes
// [fromByte, toByte) go to `out`, until `rowCount` rows are complete.
// `rowBuffer` holds BytesPerLine bytes. FALSE with 0x20000004 on bad data.
BOOL DecodeRows(const PageObject* page, DWORD firstRow, DWORD fromByte, DWORD toByte, DWORD rowCount, BYTE* out,
                BYTE* rowBuffer);

// Appends band data records for `rowCount` rows of `bytesPerRow` bytes
// behind page->BandEnd (committing the region as it goes); the first row is
// coded in full. `lastOfPage` ends the data with "B". `blockBuffer` holds
// ENGINE_BLOCK_BUFFER_SIZE bytes. FALSE when the region is full.
BOOL EncodeRows(PageObject* page, const BYTE* rows, DWORD bytesPerRow, DWORD rowCount, BOOL lastOfPage,
                BYTE* blockBuffer);

// Turns a page whose paper length is below its width by 90 degrees (output
// line j is input column W-1-j) into a new region and replaces the page.
// FALSE leaves the page as it was.
BOOL RotatePage(PageEngine* engine, PageObject* page);

// The conversion the printer asked for, by ConversionMode: 17 merges line
// pairs (mode becomes 1), 1 halves the resolution (mode becomes 0); other
// modes fail with 0x2000000B. FALSE leaves the page as it was.
BOOL ConvertPage(PageEngine* engine, PageObject* page);

// Hands a page to the work thread (work type PAGEWORK_CONVERT). When the
// work thread holds another page the request stays unqueued (WorkState 0)
// and the send pass asks again on its next turn.
void QueueConversion(PageEngine* engine, PageObject* page, DWORD workType);

// The work thread's step after its event: runs the queued conversion,
// stores result and last error, marks it done and pulses the engine event.
void RunWorkItem(PageEngine* engine);

// Band data payload bytes of the page (records between BandStart and
// BandEnd) into BandBytes and page-setup word 4 (BandBytes / 32768).
BOOL CountBandData(PageObject* page);

// Commits the page's region up to `bytes` from its base (within what was
// reserved). FALSE with ERROR_NOT_ENOUGH_MEMORY.
BOOL CommitPageRegion(PageObject* page, SIZE_T bytes);

// One request through the page memory queue: waits in key order (the
// owner's FirstPage, then allocations without owner), shrinks towards
// `minimum` when memory is short, fails with 0x2000000A when the job stops
// or is done. Takes and releases the instance lock itself. `*obtained`
// (when given) receives the size actually obtained.
LPVOID AllocPageMemoryQueued(PageEngine* engine, LPVOID address, SIZE_T size, DWORD allocationType,
                             DWORD protection, SIZE_T minimum, PageObject* owner, SIZE_T* obtained);

// Releases a region and wakes the memory waiters.
BOOL ReleasePageMemory(PageEngine* engine, LPVOID address);

extern "C" {

// A page buffer from the page memory queue, with VirtualAlloc's arguments
// and no shrinking. Null with ERROR_INVALID_HANDLE or 0x2000000A.
LPVOID WINAPI EMON_AllocPageMemory(HANDLE hEngine, LPVOID address, SIZE_T size, DWORD allocationType,
                                   DWORD protection);

// VirtualFree with the caller's arguments, then wakes memory waiters; no
// lock. FALSE with ERROR_INVALID_HANDLE or VirtualFree's error.
BOOL WINAPI EMON_FreePageMemory(HANDLE hEngine, LPVOID address, SIZE_T size, DWORD freeType);

}  // extern "C"
