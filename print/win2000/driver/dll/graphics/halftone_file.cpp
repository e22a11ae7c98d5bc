// Loading the halftone data file. The whole image is checked before anything
// is copied, so a malformed file leaves the device state's tables as they were.
#include "halftone_file.h"

#include <cstring>

namespace {

// Finds the halftone data file beside the printer driver, maps it read-only, and turns one of its
// pattern sets and its threshold matrices into the caller's tables. LoadHalftoneFile picks the set
// and asks the spooler for the driver's folder. BuildHalftoneFilePath then makes the path,
// LoadHalftoneFileFromPath maps the file under the lock, and ReadHalftoneImage checks and copies
// it. The tables own a heap copy of the set, so the mapping can go as soon as the load returns.
// Failures come back as FALSE, with the reason in the thread's last error.
constexpr int kFileNameChars = 260;  // at most 259 characters and the terminator
// A well-formed file of four sets takes 90,744 bytes, far below this bound.
constexpr LONGLONG kLargestFile = 16 * 1024 * 1024;

// Counts characters without the terminator; s must not be null.
DWORD Length(LPCWSTR s)
{
    DWORD n = 0;
    while (s[n]) ++n;
    return n;
}

// A read-only view of a whole file, unmapped and closed on every path.
class FileView {
public:
    ~FileView()
    {
        // Release runs in reverse order of Open. Each member starts at its own "none" value, so a
        // partly failed Open releases just what it got.
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    BOOL Open(LPCWSTR path)
    {
        // Sharing for reading alone keeps others from opening the file for writing while it is
        // mapped and checked.
        file_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return FALSE;
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file_, &size)) return FALSE;
        // An empty file cannot be mapped, so it is turned down here with the same error as a
        // malformed one.
        if (size.QuadPart <= 0 || size.QuadPart > kLargestFile) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        size_ = static_cast<SIZE_T>(size.QuadPart);
        mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!mapping_) return FALSE;
        // Offset 0 and length 0 map the whole file, so size_ bytes can be read from view_.
        view_ = static_cast<const BYTE*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
        return view_ != nullptr;
    }
    const BYTE* Data() const { return view_; }
    SIZE_T Size() const { return size_; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    const BYTE* view_ = nullptr;
    SIZE_T size_ = 0;
};

// Holds a critical section for the length of a scope. A null lock is accepted and means no
// locking.
class LockHolder {
public:
    explicit LockHolder(CRITICAL_SECTION* lock) : lock_(lock)
    {
        if (lock_) EnterCriticalSection(lock_);
    }
    ~LockHolder()
    {
        if (lock_) LeaveCriticalSection(lock_);
    }
    // A copy would leave the critical section a second time.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    CRITICAL_SECTION* lock_;
};

}  // namespace

// Any resolution but 600 counts as 300 dpi. The odd results for 600 matter: HalftoneRecordsOfSet
// expects 264 records in odd sets and 72 in even ones.
DWORD HalftoneSetIndex(LONG resolution, SHORT halftoneMode)
{
    if (resolution == 600) return halftoneMode == 2 ? 3 : 1;
    return halftoneMode == 2 ? 2 : 0;
}

BOOL BuildHalftoneFilePath(HMODULE module, UINT stringId, LPCWSTR subfolder, LPCWSTR dataFilePath, LPWSTR path,
                           DWORD pathChars)
{
    if (!dataFilePath || !dataFilePath[0] || !path || !pathChars) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // LoadStringW returns the length without the terminator and cuts a longer string to fit.
    WCHAR name[kFileNameChars];
    int nameChars = LoadStringW(module, stringId, name, kFileNameChars);
    if (nameChars <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD folderChars = 0;  // up to and with the last "\"
    for (DWORD i = 0; dataFilePath[i]; ++i)
        if (dataFilePath[i] == u'\\') folderChars = i + 1;
    if (!folderChars) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The extra character is the backslash that follows the subfolder.
    DWORD subChars = (subfolder && subfolder[0]) ? Length(subfolder) + 1 : 0;
    // For "C:\drv\a.dll", subfolder "x" and name "h.bin" this is 7 + 2 + 5 = 14, so path needs 15
    // characters. Lengths are settled before the first write, so a failing call leaves path alone.
    DWORD total = folderChars + subChars + static_cast<DWORD>(nameChars);
    if (total + 1 > pathChars) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    WCHAR* p = path;
    std::memcpy(p, dataFilePath, folderChars * sizeof(WCHAR));
    p += folderChars;
    if (subChars) {
        std::memcpy(p, subfolder, (subChars - 1) * sizeof(WCHAR));
        p += subChars - 1;
        *p++ = u'\\';
    }
    std::memcpy(p, name, nameChars * sizeof(WCHAR));
    p[nameChars] = 0;
    return TRUE;
}

// The tables must be zeroed or filled by an earlier load, because the old HalftoneData pointer is
// freed here.
BOOL ReadHalftoneImage(const BYTE* image, SIZE_T size, DWORD set, HANDLE heap, HalftoneTables* tables)
{
    if (!tables || !heap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HalftoneFileView view{};
    if (CheckHalftoneFile(image, size, set, &view) != HalftoneFileError::None) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // The new copy is allocated before the old one is freed, so running out of memory keeps the
    // earlier set usable.
    auto* copy = static_cast<BYTE*>(HeapAlloc(heap, 0, view.SetSize));
    if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::memcpy(copy, view.Set, view.SetSize);
    // This clears the pointer, size and count, so it has to come before they are set.
    FreeHalftoneTables(heap, tables);
    tables->HalftoneData = copy;
    tables->HalftoneDataSize = view.SetSize;
    // Exact division, as the checker has compared the size with whole records: 9,648 / 134 = 72
    // and 35,376 / 134 = 264.
    tables->PatternCount = static_cast<WORD>(view.SetSize / HALFTONE_RECORD_BYTES);
    std::memcpy(tables->Matrix16Set1, view.Matrix16[0], HALFTONE_MATRIX16_BYTES);
    std::memcpy(tables->Matrix16Set2, view.Matrix16[1], HALFTONE_MATRIX16_BYTES);
    for (UINT i = 0; i < HALFTONE_MATRIX8_BYTES; ++i) {
        // The 8 x 8 values go from 64 levels to bytes: 32 gives 127 and 64 gives 255. The 16 x 16
        // ones above are taken as they are.
        tables->Matrix8Set1[i] = ScaleMatrix8Value(view.Matrix8[0][i]);
        tables->Matrix8Set2[i] = ScaleMatrix8Value(view.Matrix8[1][i]);
    }
    return TRUE;
}

BOOL LoadHalftoneFileFromPath(LPCWSTR path, DWORD set, HANDLE heap, CRITICAL_SECTION* lock, HalftoneTables* tables)
{
    if (!path || !tables) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Declared before the file view and so destroyed after it: the file is unmapped and closed
    // before the lock is left.
    LockHolder held(lock);
    FileView file;
    if (!file.Open(path)) return FALSE;
    return ReadHalftoneImage(file.Data(), file.Size(), set, heap, tables);
}

BOOL LoadHalftoneFile(const HalftoneFileRequest* request, HalftoneTables* tables)
{
    if (!request || !tables || !request->Heap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD set = HalftoneSetIndex(request->Resolution, request->HalftoneMode);
    DWORD needed = 0;
    // The first call has no buffer and is expected to fail, giving the size in needed. Success or
    // another error means there is no usable size.
    if (GetPrinterDriverW(request->Printer, nullptr, 2, nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(DRIVER_INFO_2W))
        return FALSE;
    // The block holds the structure and the strings it points to, so it must live until the path
    // is built.
    auto* info = static_cast<BYTE*>(HeapAlloc(request->Heap, HEAP_ZERO_MEMORY, needed));
    if (!info) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    BOOL ok = GetPrinterDriverW(request->Printer, nullptr, 2, info, needed, &needed);
    if (ok) {
        const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info);
        // Just the folder part is used, so the driver's own path serves when no data file is
        // named.
        LPCWSTR dataFile = driver->pDataFile && driver->pDataFile[0] ? driver->pDataFile : driver->pDriverPath;
        bool model = request->DeviceName && request->ModelDriverName &&
                     lstrcmpiW(request->DeviceName, request->ModelDriverName) == 0;
        WCHAR path[MAX_PATH];
        ok = BuildHalftoneFilePath(request->Module, model ? IDS_HALFTONE_FILE_MODEL : IDS_HALFTONE_FILE_OTHER,
                                   nullptr, dataFile, path, MAX_PATH) &&
             LoadHalftoneFileFromPath(path, set, request->Heap, request->Lock, tables);
    }
    // Kept across HeapFree, which may change the last error the caller is to see.
    DWORD error = GetLastError();
    HeapFree(request->Heap, 0, info);
    SetLastError(error);
    return ok;
}

// The heap must be the one the copy came from. Clearing the fields makes a second call harmless.
void FreeHalftoneTables(HANDLE heap, HalftoneTables* tables)
{
    if (!tables) return;
    if (tables->HalftoneData && heap) HeapFree(heap, 0, tables->HalftoneData);
    tables->HalftoneData = nullptr;
    tables->HalftoneDataSize = 0;
    tables->PatternCount = 0;
}
