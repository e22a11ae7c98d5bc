// The band lists of one sheet: the current display list of every band, the
// flush of a full band to the render engine with the redraw of its raster,
// and the output of a finished sheet band by band.
#pragma once

#include <windows.h>

#include "device_state.h"
#include "display_list.h"
#include "page_objects.h"

struct SheetBandList {
    BandDisplayList** Bands;  // one per band
    DWORD Rendering;          // 1 while the sheet is output
    BYTE* RowBuffer;          // driver halftoning's rows, made on first use
    SHORT Reserved[4];        // -1
    DeviceState* Device;
    WORD SheetNumber;  // the device's PageCount when the sheet started
    WORD Rows;         // raster rows (TurnLength)
    WORD BandHeight;
    WORD SlotFlags;  // SLOT_ADD_X, SLOT_ADD_Y of the current page
    SHORT SlotX;
    SHORT SlotY;
    // Band count and width of the raster, and for each band the size of its
    // list right after the redraw of its raster (0: no redraw yet).
    WORD BandCount;
    DWORD BandWidth;
    UINT* RedrawBytes;
    // Driver halftoning's error diffusion carried from one bitmap to the
    // next one right below it: the saved error row (made on first use) and
    // the last halftoned bitmap.
    BYTE* ErrorRow;
    DWORD ErrorRowBytes;
    LONG LastHalftoneLeft, LastHalftoneTop, LastHalftoneWidth, LastHalftoneHeight;
};

// Opens the sheet band list at a sheet's first page (device->SheetBands),
// opening a new window of placeholders when the current one is in use.
// FALSE when memory is short (the abort flag is set) or there is no table.
BOOL CreateSheetBandList(DeviceState* device);
// Frees every list of the sheet, the arrays and the row buffer.
void FreeSheetBandList(DeviceState* device);

// The band's current list, created when missing; NULL when it cannot be.
BandDisplayList* BandListForBand(SheetBandList* sheet, WORD band);

// Hands the band's objects and list to the render engine and starts a new
// list that redraws the raster so far; with `final` the band is written.
// Returns the band's list from now on (the old one when nothing was flushed).
BandDisplayList* FlushBand(SheetBandList* sheet, WORD band, BOOL final);

// The band that sheet row `y` of the current page falls in (the slot's y
// offset added when the slot flags ask for it); rows outside the sheet give
// the first or last band.
WORD BandOfRow(const SheetBandList* sheet, LONG y);

// The band's current list with room for `bytes` more: a list that lacks it
// is flushed first (a fresh list starts). NULL when none can be had.
BandDisplayList* BandListWithRoom(SheetBandList* sheet, WORD band, DWORD bytes);

// Outputs the whole sheet: every band once, white where nothing was drawn,
// then three white rows. FALSE when the abort flag is (or becomes) set.
BOOL RenderSheet(SheetBandList* sheet);

// After the window moved: every band's list is replaced by one that only
// redraws its raster under the placeholder's new number.
void RedrawBandsAfterMove(SheetBandList* sheet);
