// How a device state gets its settings: the working devmode, the page
// geometry of the document paper and the physical sheet, the scales, the
// pages-per-sheet state, the band height and the halftone data.
#pragma once

#include <windows.h>

#include "device_state.h"
#include "papers.h"

// The fit-to-page scale in percent from document row a to sheet row b of
// the paper table (rows 9 to 11 are the custom papers), held to 10..200.
// Indices outside the table and empty custom rectangles give 100.
INT FitToPageScale(const DriverDevmode* devmode, INT a, INT b);

// A paper row converted to dots at resolution r (landscape turns it first):
// sizes by the row's unit, the printable extents less one, the offsets.
void ConvertPaperRow(PaperRow* row, LONG r, BOOL landscape);

// Steps of the configuration that need nothing but the working devmode
// (already merged and held to range) and the loaded paper table: scales,
// both paper rows, the copies of devmode fields, the turn, pages per sheet
// and band height. The devmode's scale field gets the scale before the
// pages-per-sheet reduction.
void ApplyDeviceSettings(DeviceState* device, const PaperSizeTable* table);

// Builds the device state's settings from the printer's stored devmode, the
// application's devmode (read only; may be NULL), the paper table of the
// module, the printer data and the halftone file (loaded under `lock`).
// FALSE when the paper table or the halftone data cannot be loaded.
BOOL ConfigureDevice(DeviceState* device, const DEVMODEW* appDevmode, LPCWSTR deviceName, CRITICAL_SECTION* lock);

// A reset that keeps the copies of the document's first device state.
constexpr DWORD COMPAT_KEEP_COPIES_ON_RESET = 0x10000000;

// The new device state takes over the old one's open document: page count,
// overhead factor, the document flag with the continued flag, the page
// object table and the output context (the old state keeps neither). TRUE;
// nothing changes when no document is open. A resolution change inside a
// document is refused (FALSE, ERROR_INVALID_PARAMETER, nothing handed over).
BOOL HandOverDocument(DeviceState* old, DeviceState* fresh);
