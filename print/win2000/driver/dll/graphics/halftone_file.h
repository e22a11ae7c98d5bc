// The halftone data file beside the driver: where it is found, and how a
// device state loads its pattern set and threshold matrices from it.
#pragma once

#include <windows.h>
#include <winspool.h>

#include "halftone_format.h"

// String ids of the file name in the graphics driver's string table.
constexpr UINT IDS_HALFTONE_FILE_MODEL = 101;
constexpr UINT IDS_HALFTONE_FILE_OTHER = 102;

// The device state's halftoning fields filled from the file.
struct HalftoneTables {
    BYTE* HalftoneData;       // private-heap copy of the selected pattern set
    DWORD HalftoneDataSize;   // bytes
    WORD PatternCount;        // records in it
    BYTE Matrix16Set1[HALFTONE_MATRIX16_BYTES];
    BYTE Matrix16Set2[HALFTONE_MATRIX16_BYTES];
    BYTE Matrix8Set1[HALFTONE_MATRIX8_BYTES];  // scaled to 0..255
    BYTE Matrix8Set2[HALFTONE_MATRIX8_BYTES];
};

// What LoadHalftoneFile needs of the device state.
struct HalftoneFileRequest {
    HANDLE Printer;            // for GetPrinterDriverW
    HMODULE Module;            // the graphics driver, for its string table
    LPCWSTR DeviceName;        // the devmode's device name
    LPCWSTR ModelDriverName;   // the model's driver name
    LONG Resolution;           // 300 or 600
    SHORT HalftoneMode;
    HANDLE Heap;               // the device state's private heap
    CRITICAL_SECTION* Lock;    // HalftoneFileLock
};

// The pattern set of a resolution and halftone mode: 600 dpi 3 for mode 2,
// else 1; 300 dpi 2 for mode 2, else 0.
DWORD HalftoneSetIndex(LONG resolution, SHORT halftoneMode);

// Builds the file's path: the data file path up to its last "\", the
// subfolder and "\" when given, then the file name of string `stringId`.
// FALSE with ERROR_INVALID_PARAMETER (no path, no "\", no string) or
// ERROR_INSUFFICIENT_BUFFER.
BOOL BuildHalftoneFilePath(HMODULE module, UINT stringId, LPCWSTR subfolder, LPCWSTR dataFilePath, LPWSTR path,
                           DWORD pathChars);

// Checks a file image for set `set` and fills the tables, the set copied
// onto `heap`. FALSE with ERROR_INVALID_DATA when the image is malformed
// (tables untouched), ERROR_NOT_ENOUGH_MEMORY when the copy fails.
BOOL ReadHalftoneImage(const BYTE* image, SIZE_T size, DWORD set, HANDLE heap, HalftoneTables* tables);

// Maps the file read-only under `lock` and reads it; FALSE with the error of
// the file functions or of ReadHalftoneImage. The lock is left on every path.
BOOL LoadHalftoneFileFromPath(LPCWSTR path, DWORD set, HANDLE heap, CRITICAL_SECTION* lock, HalftoneTables* tables);

// Finds the file in the folder of the printer driver's data file and loads
// the device's set; FALSE when the driver information, the path or the file
// fails (the device state is then not created).
BOOL LoadHalftoneFile(const HalftoneFileRequest* request, HalftoneTables* tables);

// Frees the set copy; the matrices stay.
void FreeHalftoneTables(HANDLE heap, HalftoneTables* tables);
