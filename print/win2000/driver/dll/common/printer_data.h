// The driver's printer data: the interface library's "PrinterData" record
// with its size value, the values only the graphics driver reads, and the
// printer and driver information queries.
#pragma once

#include "devmode.h"

#define PRINTER_DATA_VERSION 0x0500
#define PRINTER_DATA_SIZE 92
#define PRINTER_DATA_METRIC 0x1u
#define PRINTER_DATA_HALFTONE 0x2u

// The value "PrinterData" (REG_BINARY, little-endian).
struct PrinterData {
    WORD Version;
    WORD Size;
    DWORD Flags;
    BYTE Reserved[84];
};
static_assert(sizeof(PrinterData) == PRINTER_DATA_SIZE && offsetof(PrinterData, Flags) == 4, "PrinterData layout");

// Index of the size/data value pairs of ReadPrinterDataBlob.
#define PRINTER_DATA_FONT_SUBSTITUTES 0
#define PRINTER_DATA_TRAY_FORMS 1
#define PRINTER_DATA_RECORD 2

// The value "CurDevHTInfo".
struct DevHtInfo {
    DWORD HTFlags;
    DWORD HTPatternSize;
    DWORD DevPelsDPI;
    COLORINFO ColorInfo;
};
static_assert(sizeof(DevHtInfo) == 132 && offsetof(DevHtInfo, ColorInfo) == 12, "DevHtInfo is 132 bytes");
#define MAX_HT_PATTERN_SIZE 15
#define FALLBACK_HT_PATTERN_SIZE 5

// Defaults of the values the graphics driver reads.
#define DEFAULT_BIDI 1
#define DEFAULT_MODEL 2
#define DEFAULT_HALFTONE 1
#define DEFAULT_OVERHEAD 1

// Reads the size value of pair index, then a zero-filled block (process heap)
// of that size with the data value; NULL when either is missing.
BYTE* ReadPrinterDataBlob(HANDLE printer, DWORD* size, INT index);
// Writes the size value (REG_DWORD), then the data (REG_BINARY); TRUE when both were written.
BOOL WritePrinterDataBlob(HANDLE printer, const void* data, DWORD size, INT index);

// The stored record when it reads whole and is of this version, else a new default.
void GetPrinterDataRecord(HANDLE printer, PrinterData* record);
void BuildDefaultPrinterData(HANDLE printer, PrinterData* record);
// Writes "FreeMem", "PrinterHT" and the record with its size.
BOOL StorePrinterData(HANDLE printer, const PrinterData* record, DWORD size);

// GetPrinterW / GetPrinterDriverW information in a zero-filled block of the
// process heap (HeapFree it), or NULL.
BYTE* QueryPrinterInfo(HANDLE printer, DWORD level);
BYTE* QueryDriverInfo(HANDLE printer, DWORD level);

// A decimal REG_SZ value read into 128 bytes, or the default when it is
// missing or holds no digits.
LONG ReadPrinterDataNumber(HANDLE printer, LPCWSTR valueName, LONG defaultValue);
// "BIDI", "MODEL" and "HALFTONE" into the working devmode.
void ReadDriverPrinterData(HANDLE printer, DriverDevmode* devmode);
// "OVERHEAD" x 256 / 100.
WORD ReadOverheadFactor(HANDLE printer);

// "CurDevHTInfo" when it reads with exactly 132 bytes (pattern size above 15
// replaced by 5); FALSE otherwise.
BOOL ReadDevHTInfo(HANDLE printer, DevHtInfo* info);
// The built-in halftone information for a resolution.
void GetBuiltinDevHTInfo(DWORD resolution, DevHtInfo* info);

// The system ANSI code page conversions. A size of 0 or less means the
// source's length plus one; the output's last place is always the terminator.
INT AnsiToWide(WCHAR* out, LPCSTR text, INT chars);
INT WideToAnsi(CHAR* out, LPCWSTR text, INT bytes);
