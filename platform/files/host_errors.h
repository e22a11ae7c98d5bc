// Host errno values as the Win32 codes a file operation reports.
// Header-only: client and machine server both map them.
#pragma once

#include <winerror.h>

#include <cerrno>
#include <cstdint>

namespace vnx2::files {

// Maps an errno value through a fixed switch that can also run at compile time; several host
// errors share one Win32 code, so the mapping can't be reversed.
constexpr uint32_t win32_error_of_errno(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // Opening a folder for writing as a file gives EISDIR, which is reported like a permission
    // failure.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY: return ERROR_BUSY;
    // A file over the host's size limit is reported like a full disk.
    case EFBIG: return ERROR_DISK_FULL;
    case ESPIPE: return ERROR_SEEK_ON_DEVICE;
    case EPIPE: return ERROR_BROKEN_PIPE;
    // An errno without a case still becomes an error, never ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace vnx2::files
