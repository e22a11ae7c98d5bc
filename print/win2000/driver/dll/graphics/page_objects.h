// The page object table of an open document: the numbered objects that band
// display lists refer to (patterns, bitmaps and one raster placeholder per
// band slot), the reuse of patterns by record, and the restart of the
// numbering when it runs out.
#pragma once

#include <windows.h>

#include "device_state.h"
#include "display_list.h"

constexpr UINT PAGE_OBJECT_ITEMS = 2049;
constexpr WORD PAGE_OBJECT_LAST_NUMBER = 2046;
constexpr WORD PAGE_OBJECT_NUMBER_LIMIT = 2047;  // reaching it restarts the numbering
constexpr UINT PATTERN_INDEX_ENTRIES = 264;
constexpr WORD WINDOW_SLOTS_600 = 80;
constexpr WORD WINDOW_SLOTS_300 = 20;
constexpr DWORD COMPAT_NO_PATTERN_REUSE = 0x1000;  // no pattern survives a sheet

struct PageObjectTable {
    DWORD Valid;  // cleared when a hand-over cannot be built
    DisplayObject* Items[PAGE_OBJECT_ITEMS];
    WORD PatternIndex[PATTERN_INDEX_ENTRIES];  // pattern record -> object number, 0 = none
    WORD Reserved;                             // 0xFFFF
    WORD NextNumber;
    WORD WindowStart;
    WORD WindowEnd;
    void* Accounting;  // not kept: nothing reads it
    RenderWriteBlock SerialiseBlock;
    DeviceState* Device;
    DWORD SheetPending;
    DWORD SheetDone;
    WORD SheetPageCount;
    // The objects and band lists live here, so that the table can pass to
    // another device state (whose heap outlives neither) at a reset.
    HANDLE ObjectHeap;
};

// Window slots of a resolution: 80 at 600 dpi, 20 at 300 dpi.
WORD WindowSlots(WORD resolution);

// Creates the table of the device's document (device->PageObjects) and reads
// the printer data "OVERHEAD" into OverheadFactor. FALSE when memory is
// short.
BOOL CreatePageObjectTable(DeviceState* device);
// Frees every object and the table; the device's PageObjects becomes none.
void DestroyPageObjectTable(DeviceState* device);

// The pattern record of an identifier's low 15 bits: hatches 0..5 give
// 1..6, 0x100..0x140 give 7..71, 0x300..0x400 give 7..263, else 0.
WORD PatternRecordOfId(WORD id);

// The id a band list carries for pattern `id`: engine-known ids as they are
// (0x8300 and 0x8400 as white and black), halftone patterns as the number
// of their object, made on first use. 0 when memory ran out.
WORD PatternNumber(PageObjectTable* table, WORD id);

// A pattern object of the 128-byte pattern, numbered NextNumber.
PatternObject* NewBrushPattern(PageObjectTable* table, const BYTE* pattern);
// A bitmap object with zero-filled data for `band` of the open sheet.
BitmapObject* NewTableBitmap(PageObjectTable* table, BYTE startBit, WORD width, WORD rows, WORD band);

// Restarts the numbering when NextNumber + count reaches 2047; TRUE when it
// restarted.
BOOL EnsureRoom(PageObjectTable* table, WORD count);
// Outputs the sheet's bands so far (rasters kept), frees every object
// outside the window and moves the window to slot 0 when it does not
// overlap the old one.
void RestartPageObjects(PageObjectTable* table);

// Frees every object outside the window; clears PatternIndex.
void FreeObjectsOutsideWindow(PageObjectTable* table);
// Stores `object` under its number; an earlier object there is freed.
void StoreObject(PageObjectTable* table, WORD number, DisplayObject* object);
