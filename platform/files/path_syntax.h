// The syntax of Windows path names, apart from any machine: full paths
// from relative ones, DOS device names, the kinds of full path.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vnx2::files {

enum class PathKind {
    Drive,   // C:\...
    Unc,     // \\server\share\...
    Device,  // \\.\name
};

PathKind path_kind(std::u16string_view full);

// GetFullPathNameW's rules: "/" is "\", "." and ".." fold (never above a
// drive's root or a share), trailing dots and spaces of names drop, a
// relative path joins `current_directory` (a full drive path), a DOS device
// name (NUL, CON, COM1, LPT1 ...) in any folder becomes "\\.\NAME". A path
// that starts with a single "/" is a host path and is refused with
// ERROR_ACCESS_DENIED. Returns ERROR_SUCCESS or the Win32 error.
DWORD make_full_path(std::u16string_view path, std::u16string_view current_directory, std::u16string& full);

// The device a final path component names ("nul.txt" -> "NUL"), or empty.
std::u16string dos_device_name(std::u16string_view component);

// Offset of the final component of a full path, or npos when the path
// ends with a separator.
size_t file_part_offset(std::u16string_view full);

}  // namespace vnx2::files
