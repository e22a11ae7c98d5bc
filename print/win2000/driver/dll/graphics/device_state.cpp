// The device state's allocation and identity checks.
#include "device_state.h"

WORD PagesPerSheetOfMode(SHORT nupMode)
{
    constexpr WORD kPages[5] = {1, 2, 4, 8, 9};
    return nupMode >= 0 && nupMode <= 4 ? kPages[nupMode] : 1;
}

BOOL IsDeviceState(const void* pointer)
{
    if (!pointer) return FALSE;
    auto* device = static_cast<const DeviceState*>(pointer);
    return device->Signature == DEVICE_STATE_SIGNATURE && device->Signature2 == DEVICE_STATE_SIGNATURE;
}

void* AllocDeviceMemory(HANDLE heap, SIZE_T size, DeviceState* device)
{
    // A null heap counts as a failed allocation and also sets the abort flag.
    void* block = heap ? HeapAlloc(heap, HEAP_ZERO_MEMORY, size) : nullptr;
    if (!block && device) device->AbortFlag = 1;
    return block;
}

DeviceState* NewDeviceState(HANDLE printer, HMODULE module)
{
    HANDLE heap = HeapCreate(0, DEVICE_HEAP_INITIAL_SIZE, 0);
    if (!heap) return nullptr;
    // No device exists yet to carry an abort flag, so null is passed and the failure is handled
    // here by destroying the heap.
    auto* device = static_cast<DeviceState*>(AllocDeviceMemory(heap, sizeof(DeviceState), nullptr));
    if (!device) {
        HeapDestroy(heap);
        return nullptr;
    }
    device->Signature = DEVICE_STATE_SIGNATURE;
    device->Signature2 = DEVICE_STATE_SIGNATURE;
    device->Heap = heap;
    device->PrinterHandle = printer;
    device->ModuleHandle = module;
    device->HandOverRop = IDLE_HANDOVER_ROP;
    device->HandOverPattern = IDLE_HANDOVER_PATTERN;
    return device;
}

void DestroyDeviceState(DeviceState* device)
{
    if (!IsDeviceState(device)) return;
    // The state lives on this heap, so the handle is read out before anything is destroyed.
    HANDLE heap = device->Heap;
    // A stale pointer to the freed state must not pass the check.
    device->Signature = 0;
    device->Signature2 = 0;
    if (heap) HeapDestroy(heap);
}

BOOL GetSheetRaster(const DeviceState* device, SheetRaster* raster)
{
    if (!device || !raster) return FALSE;
    *raster = {};
    // TurnWidth holds the extent less one, so 0 still means one dot and only negative values are
    // refused.
    if (device->TurnLength <= 0 || device->TurnWidth < 0 || !device->BandHeight) return FALSE;
    raster->WidthDots = static_cast<DWORD>(device->TurnWidth) + 1;
    // Rows are padded to whole 32-bit words: 4800 dots give 4831 >> 3 = 603, masked to 600 bytes.
    raster->BytesPerRow = ((raster->WidthDots + 31) >> 3) & 0xFFFCu;
    raster->Rows = static_cast<DWORD>(device->TurnLength);
    raster->BandHeight = device->BandHeight;
    // Rounds up so that a partial band counts: 6399 rows in bands of 104 make 62 bands.
    raster->BandCount = (raster->Rows + raster->BandHeight - 1) / raster->BandHeight;
    return TRUE;
}

DWORD SheetBandRows(const SheetRaster* raster, DWORD band, DWORD* firstRow)
{
    if (firstRow) *firstRow = 0;
    if (!raster || band >= raster->BandCount) return 0;
    DWORD first = band * raster->BandHeight;
    DWORD end = first + raster->BandHeight;
    // The last band is cut at the sheet's end: band 61 of 6399 rows starts at 6344 and has 55
    // rows, not 104.
    if (end > raster->Rows) end = raster->Rows;
    if (firstRow) *firstRow = first;
    return end - first;
}
