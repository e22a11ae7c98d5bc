// The document and page flow: a document is one job stream; a sheet, the
// unit of output, gathers one page or several (pages per sheet, each at its
// own slot), is rendered band by band when its last page ends and carries
// its own page records. The hooks DrvStartDoc .. DrvEndDoc and DrvEscape
// are these functions on the surface's device state.
#pragma once

#include <windows.h>

#include "device_state.h"
#include "job_stream.h"

// Escapes the driver answers.
constexpr ULONG ESCAPE_QUERYESCSUPPORT = 8;
constexpr ULONG ESCAPE_SETCOPYCOUNT = 17;
constexpr ULONG ESCAPE_GETTECHNOLOGY = 20;
constexpr DWORD COMPAT_NO_SETCOPYCOUNT = 0x100;

// Opens the document: the output context (writing through `writePrinter`,
// WritePrinter when null), the document name, the page object table and the
// job-start record. A state that continues a document after a reset starts
// no new job. FALSE leaves nothing of the document behind.
BOOL StartDocument(DeviceState* device, LPCWSTR documentName, PFN_WRITE_PRINTER writePrinter);
// Opens a page: the first page of a sheet opens the sheet and writes its
// page records; a later page of the sheet only takes its slot.
BOOL StartDocumentPage(DeviceState* device);
// Ends a page; the sheet's last page renders and writes the sheet.
BOOL SendDocumentPage(DeviceState* device);
// Ends the document: a sheet still waiting for pages is output, then the
// job-end record; the page object table, the output context and the render
// engine are freed on every path.
BOOL EndDocument(DeviceState* device);
// Frees whatever of a document the state still holds without writing
// anything more (a document the engine never ended).
void ReleaseDocument(DeviceState* device);

// The sheet of several pages the old state of a reset still collects is
// output now; FALSE when its rendering failed.
BOOL FinishCollectingSheet(DeviceState* device);
// After a reset handed the document over: a new job-start record when the
// copies or the collation changed.
void ContinueDocument(const DeviceState* old, DeviceState* fresh);

// The slot of the page being started on its sheet (flags and offsets),
// into the sheet band list and every band list it has.
void SetSheetSlot(DeviceState* device);
// The slot flags of place `k` (1 .. pages) for pages per sheet `pages`,
// order `order` and the orientation; 0 for anything else.
WORD SheetSlotFlags(WORD pages, WORD order, BOOL landscape, WORD k);

// DrvEscape's answers.
ULONG DriverEscape(DeviceState* device, ULONG escape, ULONG inputBytes, const void* input, ULONG outputBytes,
                   void* output);

// The values of the records, from the device state.
JobStartValues JobStartValuesOf(const DeviceState* device);
PageInfoValues PageInfoValuesOf(const DeviceState* device);
PageSetupValues PageSetupValuesOf(const DeviceState* device);
