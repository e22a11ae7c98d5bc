// What the files module's sources share inside the core library.
#pragma once

#include "files/paths.h"
#include "machine/client/connection.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace vnx2::files {

void set_current_directory(const std::u16string& path);

// The opener registered for a device or network path, or nullptr.
const DeviceOpener* find_device_opener(std::u16string_view full_path);

// A Windows path resolved for an operation: ERROR_SUCCESS, or the error to
// report (sets nothing).
DWORD resolve_for_use(LPCWSTR path, ResolvedPath& out);

// The machine FILETIME of a host time (nanoseconds since 1970).
FILETIME filetime_of_host_ns(int64_t ns);
inline int64_t filetime_value(const FILETIME& time)
{
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}
inline FILETIME filetime_of(int64_t value)
{
    return FILETIME{static_cast<DWORD>(static_cast<uint64_t>(value)), static_cast<DWORD>(static_cast<uint64_t>(value) >> 32)};
}
// A file's creation time: the one the machine keeps, else its write time.
inline FILETIME creation_filetime(int64_t creation_time, int64_t write_ns)
{
    return creation_time ? filetime_of(creation_time) : filetime_of_host_ns(write_ns);
}

// Copies `text` and its terminator into a caller's buffer of `size`
// characters with the rule of the directory functions: the length without
// terminator when it fits, else the size needed with the terminator.
DWORD copy_path_out(const std::u16string& text, LPWSTR buffer, DWORD size);

// The serial number of drive C:.
DWORD volume_serial_number();

// Sets the last error and returns `result`.
template <class T>
T fail(DWORD error, T result)
{
    SetLastError(error);
    return result;
}

}  // namespace vnx2::files
