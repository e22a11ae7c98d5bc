// Windows paths on the machine's folders. Drive C: is <machine>/drive_c;
// names ignore case and keep it; nothing resolves outside the machine.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace vnx2::files {

struct ResolvedPath {
    std::u16string windows;  // full Windows path, with the case found on disk for existing parts
    std::string host;        // host path of the same file (may not exist yet)
    bool exists = false;     // the whole path exists
    bool is_directory = false;
};

// Full Windows path of a path that may be relative to the process's current
// directory (GetFullPathNameW rules: "." and ".." folded, "/" taken as "\").
// Returns false with a Win32 error in *error for an invalid name.
bool full_windows_path(std::u16string_view path, std::u16string& full, DWORD* error);

// Maps a Windows path onto the host. Existing components are matched
// ignoring case; the first missing component and what follows keep the
// caller's case. Returns ERROR_SUCCESS, ERROR_PATH_NOT_FOUND when a parent
// folder is missing (the final component may be missing), ERROR_ACCESS_DENIED
// for a path that leaves the machine, or ERROR_INVALID_NAME.
DWORD resolve_path(std::u16string_view path, ResolvedPath& out);

// The Windows path of a host path inside the machine's drives; empty when the
// host path lies outside the machine.
std::u16string windows_path_of_host(const std::string& host);

// The host descriptor behind a file handle (owned by the handle) and the
// access it was opened with; -1 with ERROR_INVALID_HANDLE for other handles.
int host_fd_of_handle(HANDLE file, DWORD* access);

// C:\WINDOWS and C:\WINDOWS\system32 of the machine.
std::u16string windows_directory();
std::u16string system_directory();

// The process's current directory ("C:\" or "C:\DIR", no trailing
// separator below the root), as CreateProcessW hands it to a child that is
// given none.
std::u16string current_directory();

// Host folder of drive C: of this process's machine, canonical; empty
// without a machine.
std::string drive_root();

// Device names ("\\.\NAME") and network names ("\\SERVER\SHARE\...") are
// not files of the drive. A module that serves some of them (mailslots,
// ports) registers the prefix it answers, e.g. u"\\\\.\\mailslot\\"; a
// component "*" in the prefix matches any one component, so
// u"\\\\*\\mailslot\\" takes every computer's. CreateFileW hands the full
// path to the opener of the longest matching prefix; the opener returns a
// handle, or INVALID_HANDLE_VALUE with the last error set.
using DeviceOpener = std::function<HANDLE(const std::u16string& path, DWORD access, DWORD share,
                                          DWORD disposition, DWORD flags_and_attributes)>;
void register_device_namespace(std::u16string prefix, DeviceOpener opener);

}  // namespace vnx2::files
