// The graphics driver's record of one device context, on a private heap of
// its own, with the allocation helper whose first failure aborts the job's
// rendering, and the geometry of a sheet's raster.
#pragma once

#include <windows.h>

#include "devmode.h"
#include "papers.h"

struct PageObjectTable;
struct SheetBandList;
struct OutputContext;

constexpr DWORD DEVICE_STATE_SIGNATURE = 0x564E5844;  // "VNXD"
constexpr SIZE_T DEVICE_HEAP_INITIAL_SIZE = 8192;

// Flag word bits; no other bit is ever set.
constexpr DWORD DEVICE_FLAG_DOCUMENT_OPEN = 0x4;
constexpr DWORD DEVICE_FLAG_PAGE_OPEN = 0x8000;
constexpr DWORD DEVICE_FLAG_CONTINUED = 0x100000;      // continues a document of an earlier state
constexpr DWORD DEVICE_FLAG_FIRST_START_PAGE = 0x400000;

constexpr WORD BAND_HEIGHT_600 = 104;
constexpr WORD BAND_HEIGHT_300 = 208;
constexpr DWORD SHEET_TRAILING_WHITE_ROWS = 3;
constexpr UINT DEVICE_ROW_SCRATCH_BYTES = 2052;
constexpr BYTE IDLE_HANDOVER_ROP = 0xCC;
constexpr WORD IDLE_HANDOVER_PATTERN = 0x8140;

struct DeviceState {
    DWORD Signature;
    HANDLE Heap;
    HANDLE PrinterHandle;
    LPWSTR DocumentName;
    HMODULE ModuleHandle;
    HDEV EngineDevice;
    DWORD Flags;
    DriverDevmode Devmode;
    DWORD PageCount;
    LONG LogicalDpi;
    PaperRow DocumentPaper;
    DWORD CompatFlags;
    LONG Collate;
    WORD Model;
    DWORD Landscape;
    WORD Resolution;
    SHORT Copies;
    LONG DefaultSource;
    WORD BandHeight;
    WORD HalftoneMode;
    BYTE* HalftoneData;
    WORD HalftoneRecordCount;  // records in HalftoneData
    SHORT BrightnessOffset;
    SHORT Contrast;
    SHORT SheetScale;
    SHORT ImageRefinement;
    DWORD TonerSave;
    DWORD DriverHalftone;
    SHORT TonerDensity;
    LONG StyleStep;
    DWORD Bidi;
    HPALETTE Palette;
    HSURF Surface;
    PageObjectTable* PageObjects;
    WORD OverheadFactor;
    SheetBandList* SheetBands;
    DWORD AbortFlag;
    DWORD CurrentRop;
    WCHAR PaperName[32];
    DWORD FillRepeat;
    BYTE LastForegroundRop;
    DWORD LastClipId;
    DWORD Signature2;
    WORD Duplex;
    LONG NoEmfSpooling;
    DWORD Reserved;  // always 0
    LONG EnginePageFlag;
    LONG PrintOnMismatch;
    BYTE OverlayMode;
    PaperRow SheetPaper;
    SHORT NupMode;
    WORD NupOrder;
    WORD PagesPerSheet;
    DWORD Turned;
    SHORT TurnWidth;
    SHORT TurnLength;
    OutputContext* Output;
    BYTE Matrix16Set1[256];
    BYTE Matrix16Set2[256];
    BYTE Matrix8Set1[64];
    BYTE Matrix8Set2[64];
    BYTE MediaType;
    // What a DrvBitBlt that asks the engine to halftone its source hands to
    // the DrvCopyBits coming back: 0xCC and 0x8140 when idle.
    BYTE HandOverRop;
    WORD HandOverPattern;
    // Inline rows of bitmaps are assembled here (the widest page row).
    BYTE RowScratch[DEVICE_ROW_SCRATCH_BYTES];
};

// Pages on a sheet for pages-per-sheet mode 0..4 (1, 2, 4, 8, 9); 1 for
// any other mode.
WORD PagesPerSheetOfMode(SHORT nupMode);

// Not null, and both signatures hold "VNXD".
BOOL IsDeviceState(const void* pointer);

// A zero-filled block from `heap`, or NULL; a failure sets the device
// state's AbortFlag when one is given (it is never cleared).
void* AllocDeviceMemory(HANDLE heap, SIZE_T size, DeviceState* device);

// Creates the private heap (8192 bytes to start, growing) and the
// zero-filled device state on it with both signatures, the heap, the
// printer and the module. NULL leaves no heap behind.
DeviceState* NewDeviceState(HANDLE printer, HMODULE module);

// Destroys the private heap, which frees the device state and everything
// allocated from it. A pointer that is not a device state is left alone.
void DestroyDeviceState(DeviceState* device);

// The raster of a sheet: TurnLength rows of the row bytes of TurnWidth + 1
// dots, cut into bands of BandHeight rows, the last holding the rest.
struct SheetRaster {
    DWORD WidthDots;
    DWORD BytesPerRow;
    DWORD Rows;
    DWORD BandHeight;
    DWORD BandCount;
};
// FALSE when the device has no rows, width or band height.
BOOL GetSheetRaster(const DeviceState* device, SheetRaster* raster);
// First row and row count of band `band`; 0 rows past the last band.
DWORD SheetBandRows(const SheetRaster* raster, DWORD band, DWORD* firstRow);
