// The render engine binding and band output.
#include "render_binding.h"

#include <winspool.h>

#include <cstring>

#include "band_code.h"
#include "display_list.h"

// Binds a dynamically loaded render engine to the print job and turns band records into output
// rows. Records that are not lists wait in a queue per band slot; a list record makes RenderBand
// send that queue, then any raster kept from an earlier list, then the list itself, and execute it
// into a new bitmap. A final list is compressed into the job output at once, while other rasters
// stay in their slot for the next list or for WriteKeptRaster. If the engine or an entry point is
// missing, bands come out as white rows. The engine handle is opened and closed through the job's
// page hooks.
const WCHAR RENDER_ENGINE_FILE[] = u"VNX2RDN.DLL";

namespace {

CRITICAL_SECTION g_renderEngineLock;
// Tells the guard whether the critical section may be entered; set only after initialisation and
// cleared before deletion.
bool g_renderEngineLockCreated = false;

// Holds the engine lock for one scope. Without a created lock it does nothing, so rendering still
// runs, just not serialised.
class RenderEngineGuard {
public:
    RenderEngineGuard()
    {
        if (g_renderEngineLockCreated) EnterCriticalSection(&g_renderEngineLock);
    }
    ~RenderEngineGuard()
    {
        if (g_renderEngineLockCreated) LeaveCriticalSection(&g_renderEngineLock);
    }
    // A copy would leave the critical section a second time for a single enter.
    RenderEngineGuard(const RenderEngineGuard&) = delete;
    RenderEngineGuard& operator=(const RenderEngineGuard&) = delete;
};

void FreeGlobal(void* block)
{
    if (block) GlobalFree(block);
}

// Unloads the library and clears the entry points with it, since they point into the unloaded
// module. Callers test these pointers before use, so a null means that step is skipped. Calling it
// again is harmless.
void ForgetEngine(OutputContext* context)
{
    if (context->RenderModule) FreeLibrary(context->RenderModule);
    context->RenderModule = nullptr;
    context->pfnOpen = nullptr;
    context->pfnClose = nullptr;
    context->pfnWrite = nullptr;
    context->pfnExecute = nullptr;
}

// Leaves the context without an engine when the path or the library cannot be had. A missing
// export only leaves its own pointer null, which is dealt with where that pointer is used.
void LoadRenderEngine(OutputContext* context)
{
    WCHAR path[MAX_PATH];
    if (!GetRenderEnginePath(path, MAX_PATH)) return;
    HMODULE module = LoadLibraryW(path);
    if (!module) return;
    context->RenderModule = module;
    context->pfnOpen = reinterpret_cast<PFN_HRE_OPEN>(GetProcAddress(module, "hHREOpen"));
    context->pfnClose = reinterpret_cast<PFN_HRE_CLOSE>(GetProcAddress(module, "uiHREClose"));
    context->pfnWrite = reinterpret_cast<PFN_HRE_WRITE>(GetProcAddress(module, "uiHREWrite"));
    context->pfnExecute = reinterpret_cast<PFN_HRE_EXECUTE>(GetProcAddress(module, "uiHREExecute"));
}

// Frees the queued records but keeps the two arrays and their capacity for the next band;
// DestroyOutputContext releases the arrays.
void ClearQueue(QueuedRecords* queue)
{
    for (WORD i = 0; i < queue->Count; ++i) FreeGlobal(queue->Records[i]);
    queue->Count = 0;
}

void ClearBandState(OutputContext* context)
{
    for (UINT slot = 0; slot < OUTPUT_BAND_SLOTS; ++slot) DropBandSlot(context, static_cast<WORD>(slot));
    context->CurrentBand = OUTPUT_NO_BAND;
    context->FinalFlag = 0;
}

// A library without an open entry is unloaded at once, so the other entry points are not called
// with a zero handle.
void OpenEngineHandle(OutputContext* context)
{
    if (context->pfnOpen) {
        context->RenderHandle = context->pfnOpen(RENDER_OPEN_MODE);
    } else {
        context->RenderHandle = 0;
        ForgetEngine(context);
    }
}

// The job output passes back HookOwner, which CreateOutputContext sets to the context; the cast
// relies on that.
void PageStartHook(void* owner) { OpenRenderPage(static_cast<OutputContext*>(owner)); }
void PageEndHook(void* owner) { CloseRenderPage(static_cast<OutputContext*>(owner)); }

// Appends a record and takes it over only on TRUE; on FALSE the caller still owns it and must free
// it. A full queue doubles its capacity up to OUTPUT_QUEUE_LIMIT, and a queue already at the limit
// refuses the record.
BOOL QueueRecord(QueuedRecords* queue, BYTE* record, DWORD bytes)
{
    if (queue->Count == queue->Capacity) {
        if (queue->Capacity >= OUTPUT_QUEUE_LIMIT) return FALSE;
        UINT capacity = queue->Capacity ? queue->Capacity * 2u : OUTPUT_QUEUE_START;
        if (capacity > OUTPUT_QUEUE_LIMIT) capacity = OUTPUT_QUEUE_LIMIT;
        auto* records = static_cast<BYTE**>(GlobalAlloc(GPTR, capacity * sizeof(BYTE*)));
        auto* sizes = static_cast<DWORD*>(GlobalAlloc(GPTR, capacity * sizeof(DWORD)));
        // Both arrays must exist before the old ones are touched, so a failed allocation leaves
        // the queue as it was.
        if (!records || !sizes) {
            FreeGlobal(records);
            FreeGlobal(sizes);
            return FALSE;
        }
        if (queue->Count) {
            std::memcpy(records, queue->Records, queue->Count * sizeof(BYTE*));
            std::memcpy(sizes, queue->Bytes, queue->Count * sizeof(DWORD));
        }
        FreeGlobal(queue->Records);
        FreeGlobal(queue->Bytes);
        queue->Records = records;
        queue->Bytes = sizes;
        queue->Capacity = static_cast<WORD>(capacity);
    }
    queue->Records[queue->Count] = record;
    queue->Bytes[queue->Count] = bytes;
    ++queue->Count;
    return TRUE;
}

// Rows of a list record: last row - first row + 1 of its header.
DWORD ListLines(const BYTE* record, DWORD bytes)
{
    // Too short a record, or a last row before the first, counts as no rows. First 100 and last
    // 163 give 64.
    if (!record || bytes < BAND_LIST_HEADER_BYTES) return 0;
    WORD first = GetBigEndian16(record + 6);
    WORD last = GetBigEndian16(record + 8);
    return last >= first ? static_cast<DWORD>(last - first) + 1 : 0;
}

void FreeRaster(BandBitmap* bitmap)
{
    FreeGlobal(bitmap->Bitmap.bmBits);
    bitmap->Bitmap.bmBits = nullptr;
}

// The smaller of the list's row count and the bitmap height, so compression does not read past the
// raster: 64 lines over a bitmap 48 high give 48.
DWORD RasterRows(const BandBitmap* bitmap)
{
    DWORD rows = bitmap->Lines;
    if (bitmap->Bitmap.bmHeight >= 0 && rows > static_cast<DWORD>(bitmap->Bitmap.bmHeight))
        rows = static_cast<DWORD>(bitmap->Bitmap.bmHeight);
    return rows;
}

// Writes the raster to the job and frees it whether or not that worked, so it can be written only
// once. TRUE means that the full number of rows went out.
BOOL CompressRaster(OutputContext* context, BandBitmap* bitmap)
{
    DWORD rows = RasterRows(bitmap);
    DWORD bytesPerRow = static_cast<DWORD>(bitmap->Bitmap.bmWidthBytes);
    DWORD done = CompressBand(&context->Job, static_cast<const BYTE*>(bitmap->Bitmap.bmBits), context->CompressBuffer,
                              bytesPerRow, rows);
    FreeRaster(bitmap);
    return done == rows;
}

}  // namespace

void CreateRenderEngineLock()
{
    if (g_renderEngineLockCreated) return;
    InitializeCriticalSection(&g_renderEngineLock);
    g_renderEngineLockCreated = true;
}

void DeleteRenderEngineLock()
{
    if (!g_renderEngineLockCreated) return;
    // The flag goes down first, so a guard built from here on does not enter a deleted section.
    g_renderEngineLockCreated = false;
    DeleteCriticalSection(&g_renderEngineLock);
}

// Builds the driver directory, the "3" subdirectory and the engine file name into `path`. FALSE
// when the directory cannot be read or the result with its terminator does not fit in `chars`.
BOOL GetRenderEnginePath(LPWSTR path, DWORD chars)
{
    if (!path || !chars) return FALSE;
    BYTE directory[MAX_PATH * sizeof(WCHAR)] = {};
    DWORD needed = 0;
    // The buffer is zeroed and its size is given one WCHAR short, so the scan for the terminator
    // below ends inside it.
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, directory, sizeof(directory) - sizeof(WCHAR), &needed))
        return FALSE;
    auto* dir = reinterpret_cast<const WCHAR*>(directory);
    static const WCHAR tail[] = u"\\3\\";
    size_t dirChars = 0;
    while (dir[dirChars]) ++dirChars;
    size_t tailChars = sizeof(tail) / sizeof(WCHAR) - 1;
    size_t fileChars = sizeof(RENDER_ENGINE_FILE) / sizeof(WCHAR) - 1;
    // The tail has 3 characters and the file name 11, so with the terminator a directory of 245
    // characters is the longest that fits in 260.
    if (dirChars + tailChars + fileChars + 1 > chars) return FALSE;
    std::memcpy(path, dir, dirChars * sizeof(WCHAR));
    std::memcpy(path + dirChars, tail, tailChars * sizeof(WCHAR));
    std::memcpy(path + dirChars + tailChars, RENDER_ENGINE_FILE, (fileChars + 1) * sizeof(WCHAR));
    return TRUE;
}

// Null only when memory runs out; a missing engine still gives a usable context, whose bands come
// out white. The zeroed allocation matters, because ClearBandState frees whatever pointers it
// finds in the slots.
OutputContext* CreateOutputContext(HANDLE printer, PFN_WRITE_PRINTER writePrinter)
{
    auto* context = static_cast<OutputContext*>(GlobalAlloc(GPTR, sizeof(OutputContext)));
    if (!context) return nullptr;
    context->CompressBuffer = static_cast<BYTE*>(GlobalAlloc(GPTR, BAND_COMPRESS_BUFFER_SIZE));
    if (!context->CompressBuffer) {
        GlobalFree(context);
        return nullptr;
    }
    context->PrinterHandle = printer;
    LoadRenderEngine(context);
    InitJobOutput(&context->Job, printer, writePrinter);
    context->Job.OnPageStart = PageStartHook;
    context->Job.OnPageEnd = PageEndHook;
    context->Job.HookOwner = context;
    // The handle is already open when the first page starts, so OpenRenderPage then returns
    // without doing anything.
    OpenEngineHandle(context);
    ClearBandState(context);
    return context;
}

void DestroyOutputContext(DeviceState* device)
{
    if (!device || !device->Output) return;
    OutputContext* context = device->Output;
    // The job output lives inside the context and still needs its buffers, so it is flushed before
    // anything is released.
    FlushOutput(&context->Job);
    // The open handle goes with the library.
    ForgetEngine(context);
    // Frees the queued records through the arrays, so it must run before the loop below frees the
    // arrays themselves.
    ClearBandState(context);
    for (QueuedRecords& queue : context->Objects) {
        FreeGlobal(queue.Records);
        FreeGlobal(queue.Bytes);
    }
    FreeGlobal(context->CompressBuffer);
    GlobalFree(context);
    device->Output = nullptr;
}

// Opens a new handle after CloseRenderPage has zeroed the last one, dropping all band state first.
// With a handle still open it leaves both handle and bands alone.
void OpenRenderPage(OutputContext* context)
{
    if (!context || context->RenderHandle) return;
    ClearBandState(context);
    OpenEngineHandle(context);
}

void CloseRenderPage(OutputContext* context)
{
    if (!context || !context->RenderHandle) return;
    // Without a close entry the handle can only be given up by unloading the library, after which
    // later pages have no engine and print white.
    if (context->pfnClose)
        context->pfnClose(context->RenderHandle);
    else
        ForgetEngine(context);
    context->RenderHandle = 0;
}

// Takes ownership of `record` on every path, including failure. A record that is not a list is
// only queued for its slot; a list is rendered at once, and a final one is also written out. For a
// list TRUE means it was taken, not that it was drawn.
BOOL HandBandRecord(OutputContext* context, BYTE* record, DWORD recordBytes, WORD slot, WORD number, BOOL isList,
                    BOOL final)
{
    if (!context || !record || slot >= OUTPUT_BAND_SLOTS) {
        FreeGlobal(record);
        return FALSE;
    }
    if (!isList) {
        if (QueueRecord(&context->Objects[slot], record, recordBytes)) return TRUE;
        GlobalFree(record);
        return FALSE;
    }
    FreeGlobal(context->BandLists[slot]);
    DWORD width = 0, height = 0;
    // Called here for the width alone, which the white rows below need if the band is refused;
    // RenderBand fills WriteEntries again for itself.
    RecordToWriteBlock(record, recordBytes, context->WriteEntries, RENDER_WRITE_ENTRIES, &width, &height);
    context->BandLists[slot] = record;
    context->BandListBytes[slot] = recordBytes;
    context->CurrentBand = slot;
    if (final) context->FinalFlag = 1;
    BandBitmap* bitmap = &context->BandBitmaps[slot];
    BOOL rendered = RenderBand(context, slot, number, bitmap, context->FinalFlag);
    // A failed write is latched in the job output, which the page hooks see.
    if (final && rendered)
        CompressRaster(context, bitmap);
    else if (final)
        WriteWhiteRows(context, width, bitmap->Lines);
    return TRUE;
}

// Sends the slot's queue and list to the engine under the lock and uses both up, whatever the
// outcome. TRUE leaves a new raster in `bitmap`. Without a list the queue is still sent, but the
// result is FALSE.
BOOL RenderBand(OutputContext* context, WORD slot, WORD number, BandBitmap* bitmap, BOOL final)
{
    if (!context || slot >= OUTPUT_BAND_SLOTS || !bitmap) return FALSE;
    BOOL rendered = FALSE;
    {
        RenderEngineGuard guard;
        QueuedRecords* queue = &context->Objects[slot];
        for (WORD i = 0; i < queue->Count; ++i) {
            UINT entries = RecordToWriteBlock(queue->Records[i], queue->Bytes[i], context->WriteEntries,
                                              RENDER_WRITE_ENTRIES, nullptr, nullptr);
            if (entries && context->pfnWrite) context->pfnWrite(context->RenderHandle, context->WriteEntries, entries);
        }
        BYTE* list = context->BandLists[slot];
        DWORD listBytes = context->BandListBytes[slot];
        void* keptBits = nullptr;
        if (list) {
            bitmap->BandNumber = number;
            // Set before the engine can refuse the list, because HandBandRecord takes the number
            // of white rows from it.
            bitmap->Lines = static_cast<WORD>(ListLines(list, listBytes));
            if (bitmap->Bitmap.bmBits) {
                // The earlier raster goes first, so the new list can draw it back.
                keptBits = bitmap->Bitmap.bmBits;
                // Twelve bytes, big-endian: band number, type, state, a zero byte, height, width.
                // A height of 64 is stored as 00 40 at offset 8. The raster bits follow as the
                // second entry of the same write.
                BYTE* h = context->KeptHeader;
                PutBigEndian32(h, number);
                PutBigEndian16(h + 4, KEPT_RASTER_TYPE);
                h[6] = bitmap->State;
                h[7] = 0;
                PutBigEndian16(h + 8, static_cast<WORD>(bitmap->Bitmap.bmHeight));
                PutBigEndian16(h + 10, static_cast<WORD>(bitmap->Bitmap.bmWidth));
                RenderWriteEntry block[2] = {{0, static_cast<WORD>(KEPT_RASTER_HEADER_BYTES), h},
                                             {0, bitmap->SizeBytes, static_cast<const BYTE*>(keptBits)}};
                if (context->pfnWrite) context->pfnWrite(context->RenderHandle, block, 2);
            }
            DWORD width = 0, height = 0;
            UINT entries =
                RecordToWriteBlock(list, listBytes, context->WriteEntries, RENDER_WRITE_ENTRIES, &width, &height);
            DWORD bytesPerRow = BandRowBytes(width);
            DWORD size = bytesPerRow * height;
            // The size must fit the 16-bit SizeBytes, which is also the entry length when the
            // raster is sent back later. At 600 bytes a row, 109 rows (65400) pass and 110 (66000)
            // are refused. A non-zero result from the list write also refuses the band.
            if (entries && context->pfnWrite && context->pfnExecute && size && size <= 0xFFFF &&
                context->pfnWrite(context->RenderHandle, context->WriteEntries, entries) == 0) {
                void* bits = GlobalAlloc(GPTR, size);
                if (bits) {
                    BITMAP& bm = bitmap->Bitmap;
                    bm.bmType = 0;
                    bm.bmWidth = static_cast<LONG>(width);
                    bm.bmHeight = static_cast<LONG>(height);
                    bm.bmWidthBytes = static_cast<LONG>(bytesPerRow);
                    bm.bmPlanes = 1;
                    bm.bmBitsPixel = 1;
                    bm.bmBits = bits;
                    bitmap->SizeBytes = static_cast<WORD>(size);
                    // The area is shared by all bands, so values from the previous execute are
                    // wiped first.
                    std::memset(context->OutputArea, 0, sizeof(context->OutputArea));
                    context->pfnExecute(context->RenderHandle, bitmap, context->OutputArea);
                    rendered = TRUE;
                    bitmap->State = final ? BAND_STATE_FINAL : 0;
                }
            }
            GlobalFree(list);
            context->BandLists[slot] = nullptr;
            context->BandListBytes[slot] = 0;
            // After a success bmBits already points to the new raster, and after a final list no
            // later one can draw the old raster back, so it goes in both cases.
            if (rendered || final) {
                FreeGlobal(keptBits);
            } else if (keptBits) {
                // A refused list leaves the raster drawn so far.
                bitmap->Bitmap.bmBits = keptBits;
            }
            // The kept raster was just freed; a pointer left here would be freed again by
            // DropBandSlot.
            if (!rendered && final) bitmap->Bitmap.bmBits = nullptr;
        }
        ClearQueue(queue);
    }
    // After a successful list that is not final, CurrentBand stays on this slot because its raster
    // is still held.
    if (final || !rendered) {
        context->CurrentBand = OUTPUT_NO_BAND;
        context->FinalFlag = 0;
    }
    return rendered;
}

// Writes out a band that gets no further list. The raster is used up, so a second call for the
// slot writes white rows; `widthDots` and `rows` count only in that white case.
BOOL WriteKeptRaster(OutputContext* context, WORD slot, DWORD widthDots, DWORD rows)
{
    if (!context || slot >= OUTPUT_BAND_SLOTS) return FALSE;
    BandBitmap* bitmap = &context->BandBitmaps[slot];
    if (bitmap->Bitmap.bmBits) return CompressRaster(context, bitmap);
    return WriteWhiteRows(context, widthDots, rows);
}

BOOL WriteWhiteRows(OutputContext* context, DWORD widthDots, DWORD rows)
{
    if (!context) return FALSE;
    return WriteWhiteBand(&context->Job, context->CompressBuffer, BandRowBytes(widthDots), rows);
}

// Returns one slot to its empty state; the queue's arrays survive for reuse.
void DropBandSlot(OutputContext* context, WORD slot)
{
    if (!context || slot >= OUTPUT_BAND_SLOTS) return;
    ClearQueue(&context->Objects[slot]);
    FreeGlobal(context->BandLists[slot]);
    context->BandLists[slot] = nullptr;
    context->BandListBytes[slot] = 0;
    // Must come before the reset below, which would otherwise lose the only pointer to the raster.
    FreeRaster(&context->BandBitmaps[slot]);
    context->BandBitmaps[slot] = {};
}
