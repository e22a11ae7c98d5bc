// The binding of the outside render engine VNX2RDN.DLL: the per-document
// output context with the band slots and the job output, the rendering of
// one band under the process-wide RenderEngineLock, and how a rendered,
// kept or empty band becomes band data.
#pragma once

#include <windows.h>

#include "device_state.h"
#include "display_format.h"
#include "job_stream.h"

constexpr UINT OUTPUT_BAND_SLOTS = 80;
// Records a slot queues before its queue grows; it grows up to one record
// for every object number, which no band can pass.
constexpr UINT OUTPUT_QUEUE_START = 128;
constexpr UINT OUTPUT_QUEUE_LIMIT = 2049;
constexpr WORD OUTPUT_NO_BAND = 0xFFFF;
constexpr WORD KEPT_RASTER_TYPE = 3;
constexpr UINT KEPT_RASTER_HEADER_BYTES = 12;

extern const WCHAR RENDER_ENGINE_FILE[];  // "VNX2RDN.DLL"

// The object records waiting for one band slot (global memory each).
struct QueuedRecords {
    WORD Count;
    WORD Capacity;
    BYTE** Records;
    DWORD* Bytes;
};

struct OutputContext {
    DWORD Reserved;
    HANDLE PrinterHandle;
    HMODULE RenderModule;
    DWORD RenderHandle;  // 0 when closed
    PFN_HRE_OPEN pfnOpen;
    PFN_HRE_CLOSE pfnClose;
    PFN_HRE_WRITE pfnWrite;
    PFN_HRE_EXECUTE pfnExecute;
    QueuedRecords Objects[OUTPUT_BAND_SLOTS];
    BYTE* BandLists[OUTPUT_BAND_SLOTS];
    DWORD BandListBytes[OUTPUT_BAND_SLOTS];
    WORD CurrentBand;
    DWORD FinalFlag;
    BandBitmap BandBitmaps[OUTPUT_BAND_SLOTS];
    JobOutput Job;  // with the staging buffer
    BYTE* CompressBuffer;
    RenderWriteEntry WriteEntries[RENDER_WRITE_ENTRIES];
    BYTE KeptHeader[KEPT_RASTER_HEADER_BYTES];
    BYTE OutputArea[RENDER_OUTPUT_BYTES];
};

// RenderEngineLock: created at process attach, deleted at detach. Bands
// render unlocked while it does not exist.
void CreateRenderEngineLock();
void DeleteRenderEngineLock();

// The render engine's path: the printer driver directory, "\3\" and the
// file name. FALSE when the directory is unknown or the path too long.
BOOL GetRenderEnginePath(LPWSTR path, DWORD chars);

// Creates the context of a document (at DrvStartDoc): loads the render
// engine when present and opens its handle for the first page; the job
// output writes through `writePrinter` (WritePrinter when null). NULL when
// memory is short.
OutputContext* CreateOutputContext(HANDLE printer, PFN_WRITE_PRINTER writePrinter);

// Flushes the staged records and frees the engine library, every queued
// record and raster, the buffers and the context; the device's Output
// becomes none. Safe in any state the context can be in.
void DestroyOutputContext(DeviceState* device);

// The page hooks of the job output: a page start reopens the engine when
// the last page end closed it; a page end closes the handle.
void OpenRenderPage(OutputContext* context);
void CloseRenderPage(OutputContext* context);

// Takes a record built by BuildRenderObjectRecord (and owns it from now
// on). An object is queued for `slot`; a band list renders the band as
// `number`, and with `final` its raster (or white rows when it could not
// be rendered) is written. FALSE when the record was dropped (no record,
// no context, a slot past the last band, a full queue); a failed write is
// latched in the job output instead.
BOOL HandBandRecord(OutputContext* context, BYTE* record, DWORD recordBytes, WORD slot, WORD number, BOOL isList,
                    BOOL final);

// Renders the list waiting for `slot` over its queued objects, under the
// lock. TRUE when the engine drew a raster.
BOOL RenderBand(OutputContext* context, WORD slot, WORD number, BandBitmap* bitmap, BOOL final);

// Writes the slot's kept raster without the engine and frees it; white
// rows of `widthDots` x `rows` when no raster was kept.
BOOL WriteKeptRaster(OutputContext* context, WORD slot, DWORD widthDots, DWORD rows);

// White rows as band data, rows of ((width + 31) >> 3) & ~3 bytes.
BOOL WriteWhiteRows(OutputContext* context, DWORD widthDots, DWORD rows);

// Frees the slot's queued records, waiting list and raster.
void DropBandSlot(OutputContext* context, WORD slot);
