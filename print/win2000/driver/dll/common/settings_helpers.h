// Small routines of the settings library that both driver libraries carry:
// the read-only file mapping, the bounded string copy, ratio arithmetic and
// the halftone pattern size.
#pragma once

#include <windows.h>

// Maps a file read-only. The view goes to both outputs and stays until the
// caller unmaps it; the file and mapping handles are closed at once.
BOOL MapFileReadOnly(LPCWSTR fileName, const void** view, const void** viewAgain, DWORD* size);

// Copies at most n - 1 characters, terminates, zero-fills the rest of the
// n-character destination; n = 0 does nothing.
void CopyWideStringN(WCHAR* destination, LPCWSTR source, size_t n);

// a * b / c truncated toward zero. The product is taken in 64 bits, so it
// never overflows; a quotient beyond 32 bits wraps. c = 0 gives 0.
LONG ScaleByRatio(LONG a, LONG b, LONG c);

// The halftone pattern size for device resolutions x and y; two less when
// smaller is set.
DWORD GetHalftonePatternSize(DWORD x, DWORD y, BOOL smaller = FALSE);
