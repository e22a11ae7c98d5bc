// Small routines of the settings library.
#include "settings_helpers.h"

BOOL MapFileReadOnly(LPCWSTR fileName, const void** view, const void** viewAgain, DWORD* size)
{
    if (!fileName || !view || !viewAgain) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *view = nullptr;
    *viewAgain = nullptr;
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    // The size is optional; without it the length is never queried.
    if (size) {
        *size = GetFileSize(file, nullptr);
        if (*size == INVALID_FILE_SIZE) {
            CloseHandle(file);
            return FALSE;
        }
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // The mapping keeps the file open and the view keeps the mapping, so both handles can go
    // early. An empty file cannot be mapped and has already failed above.
    CloseHandle(file);
    if (!mapping)
        return FALSE;
    void* mapped = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (!mapped)
        return FALSE;
    *view = mapped;
    *viewAgain = mapped;
    return TRUE;
}

void CopyWideStringN(WCHAR* destination, LPCWSTR source, size_t n)
{
    if (!destination || n == 0)
        return;
    size_t i = 0;
    if (source)
        for (; i + 1 < n && source[i]; ++i)
            destination[i] = source[i];
    // This loop also writes the terminator, since the copy stops at n - 1 at the latest: n = 4
    // with "Letter" leaves "Let" and one zero.
    for (; i < n; ++i)
        destination[i] = 0;
}

LONG ScaleByRatio(LONG a, LONG b, LONG c)
{
    if (c == 0)
        return 0;
    long long product = static_cast<long long>(a) * b;
    return static_cast<LONG>(product / c);
}

DWORD GetHalftonePatternSize(DWORD x, DWORD y, BOOL smaller)
{
    // The lower resolution decides: 600 x 1200 uses 600 and gives 7, while 300 x 300 gives 5.
    DWORD m = x < y ? x : y;
    DWORD size;
    if (m >= 2400)
        size = 15;
    else if (m >= 1800)
        size = 13;
    else if (m >= 1200)
        size = 11;
    else if (m >= 900)
        size = 9;
    else if (m >= 400)
        size = 7;
    else if (m < 180)
        size = 3;
    else
        size = 5;
    // The sizes run from 3 to 15 and are odd, so the smaller ones stay odd and positive, from 1 to
    // 13.
    return smaller ? size - 2 : size;
}
