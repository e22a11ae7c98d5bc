// Operations on files by name: attributes, deleting, copying, moving, and
// folders. The machine server carries out those that change names, so that
// share modes and files in use hold for every process of the machine.
#include "files/ansi.h"
#include "files/delayed_moves.h"
#include "files/internal.h"
#include "files/names.h"
#include "files/path_syntax.h"
#include "kernel/utf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vnx2::files {
namespace {

constexpr DWORD kRequestAborted = 1235;  // ERROR_REQUEST_ABORTED

// Resolves a name that must exist; sets the last error and returns false
// otherwise.
bool resolve_existing(LPCWSTR path, ResolvedPath& out)
{
    DWORD error = resolve_for_use(path, out);
    if (error != ERROR_SUCCESS)
        return fail(error, false);
    if (!out.exists)
        return fail(ERROR_FILE_NOT_FOUND, false);
    return true;
}

// Asks the server by host path instead of by open id. `out` is overwritten even on failure, so use
// it only after true.
bool stat_by_name(const std::string& host, protocol::FileStat::Reply& out)
{
    protocol::FileStat::Args args;
    args.host = host;
    out = machine::call<protocol::FileStat>(args);
    if (out.status != 0)
        return fail(out.status, false);
    return true;
}

// R cannot be deduced from its nested Args type, so callers must name the request explicitly.
// Suits requests whose reply matters only for its status.
template <class R>
BOOL call_status(const typename R::Args& args)
{
    auto reply = machine::call<R>(args);
    if (reply.status != 0)
        return fail(reply.status, FALSE);
    return TRUE;
}

// Keeps the spelling of the caller's path, which move_file needs for a change of case. Empty if
// the path has no file part.
std::u16string final_component(const std::u16string& full)
{
    size_t offset = file_part_offset(full);
    return offset == std::u16string::npos ? std::u16string() : full.substr(offset);
}

// Drops the last slash and what follows: "/d/a.txt" gives "/d". A name directly under the root
// gives an empty string, to which the caller adds the slash again.
std::string host_parent(const std::string& host) { return host.substr(0, host.rfind('/')); }

// Whether `path` is this process's current directory or holds it.
bool holds_current_directory(const std::u16string& full)
{
    std::u16string cwd = current_directory();
    // The separator test keeps siblings apart. For C:\a, of 4 characters, a current directory of
    // C:\a\b has a backslash at index 4 and matches, while C:\ab has a "b" there and does not.
    return names_equal(cwd, full) ||
           (cwd.size() > full.size() && names_equal(std::u16string_view(cwd).substr(0, full.size()), full) &&
            cwd[full.size()] == u'\\');
}

// Copies through ordinary file handles, so the share modes apply to both ends. Attributes and
// write time come from a stat made before the source is opened. `progress` and `cancel` may be
// null, but the names may not.
BOOL copy_file(LPCWSTR source, LPCWSTR target, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
               bool fail_if_exists)
{
    ResolvedPath from, to;
    if (!resolve_existing(source, from))
        return FALSE;
    if (from.is_directory)
        return fail(ERROR_ACCESS_DENIED, FALSE);
    DWORD error = resolve_for_use(target, to);
    if (error != ERROR_SUCCESS)
        return fail(error, FALSE);
    if (to.exists && to.is_directory)
        return fail(ERROR_ACCESS_DENIED, FALSE);
    protocol::FileStat::Reply state;
    if (!stat_by_name(from.host, state))
        return FALSE;
    // The copy gets the source's attributes (read-only too) and write time.
    DWORD attributes = state.attributes & ~(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY);
    // Others may go on reading the source during the copy but not write to it, while the target is
    // opened without any sharing.
    HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return FALSE;
    // NORMAL was masked out above because it is only meaningful alone, and ARCHIVE is added here
    // to every copy.
    HANDLE out = CreateFileW(target, GENERIC_WRITE, 0, nullptr, fail_if_exists ? CREATE_NEW : CREATE_ALWAYS,
                             attributes | FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        // Saved first, because CloseHandle may change the last error.
        DWORD code = GetLastError();
        CloseHandle(in);
        return fail(code, FALSE);
    }
    LARGE_INTEGER total{}, done{};
    total.QuadPart = static_cast<LONGLONG>(state.size);
    bool quiet = progress == nullptr;
    DWORD verdict = PROGRESS_CONTINUE;
    // The callback hears of the copy once before any data moves, and its verdict is obeyed before
    // the first read.
    if (!quiet)
        verdict = progress(total, done, total, done, 1, CALLBACK_STREAM_SWITCH, in, out, data);
    std::vector<char> buffer(1 << 16);
    BOOL ok = TRUE;
    DWORD code = ERROR_SUCCESS;
    // Moves up to 65536 bytes per pass. A source of 150000 bytes takes passes of 65536, 65536 and
    // 18928, then a read of 0 ends the loop.
    while (ok) {
        // Quiet means to carry on without further callbacks, so it becomes a plain continue.
        // `cancel` is still checked on each pass.
        if (verdict == PROGRESS_QUIET) {
            quiet = true;
            verdict = PROGRESS_CONTINUE;
        }
        // Checked before the read that finds the end, so a cancel given after the last chunk still
        // aborts the copy.
        if (verdict == PROGRESS_CANCEL || verdict == PROGRESS_STOP || (cancel && *cancel)) {
            ok = FALSE;
            code = kRequestAborted;
            break;
        }
        DWORD n = 0, written = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
            ok = FALSE;
            code = GetLastError();
            break;
        }
        if (n == 0)
            break;
        if (!WriteFile(out, buffer.data(), n, &written, nullptr) || written != n) {
            ok = FALSE;
            code = GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_DISK_FULL);
            break;
        }
        done.QuadPart += n;
        if (!quiet)
            verdict = progress(total, done, total, done, 1, CALLBACK_CHUNK_FINISHED, in, out, data);
    }
    if (ok) {
        // Straight from the source's host time, so that no clock mapping
        // rounds it.
        timespec times[2];
        // Only the write time is carried over. It must be set after the last write, which would
        // change it again, and before the handle that lends the descriptor is closed.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(state.write_ns / 1000000000);
        times[1].tv_nsec = static_cast<long>(state.write_ns % 1000000000);
        DWORD access = 0;
        int fd = host_fd_of_handle(out, &access);
        if (fd >= 0)
            ::futimens(fd, times);
    }
    // Both handles are closed before the clean-up below, as the target was opened without sharing
    // and would count as in use.
    CloseHandle(in);
    CloseHandle(out);
    if (!ok) {
        // A stopped copy leaves nothing behind (read-only or not).
        ResolvedPath made;
        // Resolved again because `to` describes the target as it was before the copy created it.
        // The results of the clean-up are ignored, so the caller gets the error that stopped the
        // copy.
        if (resolve_for_use(target, made) == ERROR_SUCCESS && made.exists) {
            protocol::FileSetAttributes::Args clear;
            clear.host = made.host;
            machine::call<protocol::FileSetAttributes>(clear);
            protocol::FileDelete::Args remove;
            remove.host = made.host;
            machine::call<protocol::FileDelete>(remove);
        }
        return fail(code, FALSE);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Either records the move for later or has the server rename now, with copy and delete as the
// fallback across devices.
BOOL move_file(LPCWSTR source, LPCWSTR target, DWORD flags)
{
    if (!source)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    // Handled before the check for a null target, because only a delayed move may come without
    // one. The source is not checked for existence here; just the full names are recorded.
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        if (flags & MOVEFILE_COPY_ALLOWED)
            return fail(ERROR_INVALID_PARAMETER, FALSE);
        DWORD error = 0;
        std::u16string from, to;
        if (!full_windows_path(kernel::wide_string(source), from, &error))
            return fail(error, FALSE);
        if (target && !full_windows_path(kernel::wide_string(target), to, &error))
            return fail(error, FALSE);
        // A missing target is passed on as nullopt, kept distinct from an empty name.
        error = record_delayed_move(from, target ? std::optional<std::u16string>(to) : std::nullopt,
                                    (flags & MOVEFILE_REPLACE_EXISTING) != 0);
        if (error != ERROR_SUCCESS)
            return fail(error, FALSE);
        return TRUE;
    }
    if (!target)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    ResolvedPath from, to;
    if (!resolve_existing(source, from))
        return FALSE;
    DWORD error = resolve_for_use(target, to);
    if (error != ERROR_SUCCESS)
        return fail(error, FALSE);
    std::string to_host = to.host;
    // For a move from C:\d\readme.txt to C:\d\README.TXT both names resolve to the same host file.
    // The host target is therefore rebuilt from the source's folder and the new spelling;
    // otherwise the server would be asked to move a file onto itself.
    if (to.exists && to_host == from.host) {
        // The same file under another spelling: a change of case.
        std::u16string full;
        full_windows_path(kernel::wide_string(target), full, &error);
        to_host = host_parent(from.host) + "/" + to_utf8(final_component(full));
        // The spelling is the same as well, so there is nothing to rename.
        if (to_host == from.host)
            return TRUE;
    }
    protocol::FileMove::Args args;
    args.from = from.host;
    args.to = to_host;
    args.replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    auto reply = machine::call<protocol::FileMove>(args);
    // Only files take this route; a folder keeps the server's error. The source is deleted only
    // after a complete copy, and if that delete fails, both files remain and the call reports
    // failure.
    if (reply.status == ERROR_NOT_SAME_DEVICE && (flags & MOVEFILE_COPY_ALLOWED) && !from.is_directory) {
        if (!copy_file(source, target, nullptr, nullptr, nullptr, !(flags & MOVEFILE_REPLACE_EXISTING)))
            return FALSE;
        return DeleteFileW(source);
    }
    if (reply.status != 0)
        return fail(reply.status, FALSE);
    return TRUE;
}

}  // namespace
}  // namespace vnx2::files

using namespace vnx2;
using files::fail;

extern "C" {

// The name is resolved first, so a missing file fails with ERROR_FILE_NOT_FOUND before the server
// is asked.
DWORD WINAPI GetFileAttributesW(LPCWSTR name)
{
    files::ResolvedPath path;
    if (!files::resolve_existing(name, path))
        return INVALID_FILE_ATTRIBUTES;
    protocol::FileStat::Reply state;
    if (!files::stat_by_name(path.host, state))
        return INVALID_FILE_ATTRIBUTES;
    return state.attributes;
}

DWORD WINAPI GetFileAttributesA(LPCSTR name)
{
    if (!name)
        return fail(ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
    // The converted string is a temporary that lives until the end of this statement, which covers
    // the whole call.
    return GetFileAttributesW(files::from_ansi(name).c_str());
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    if (level != GetFileExInfoStandard || !information)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    files::ResolvedPath path;
    if (!files::resolve_existing(name, path))
        return FALSE;
    protocol::FileStat::Reply state;
    if (!files::stat_by_name(path.host, state))
        return FALSE;
    // Filled locally and copied out at the end, so a failing call leaves the caller's buffer
    // untouched.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    data.dwFileAttributes = state.attributes;
    data.ftCreationTime = files::creation_filetime(state.creation_time, state.write_ns);
    data.ftLastAccessTime = files::filetime_of_host_ns(state.access_ns);
    data.ftLastWriteTime = files::filetime_of_host_ns(state.write_ns);
    // Splits the 64-bit size: 5368709120 bytes give a high part of 1 and a low part of 1073741824.
    data.nFileSizeHigh = static_cast<DWORD>(state.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(state.size);
    *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information) = data;
    return TRUE;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR name, DWORD attributes)
{
    files::ResolvedPath path;
    if (!files::resolve_existing(name, path))
        return FALSE;
    protocol::FileSetAttributes::Args args;
    args.host = path.host;
    args.attributes = attributes;
    // Read-only and in-use rules are left to the server, whose status becomes the last error.
    return files::call_status<protocol::FileSetAttributes>(args);
}

BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes)
{
    if (!name)
        return fail(ERROR_PATH_NOT_FOUND, FALSE);
    return SetFileAttributesW(files::from_ansi(name).c_str(), attributes);
}

BOOL WINAPI DeleteFileW(LPCWSTR name)
{
    files::ResolvedPath path;
    if (!files::resolve_existing(name, path))
        return FALSE;
    // Folders are refused here with ERROR_ACCESS_DENIED; RemoveDirectoryW is the call for them.
    if (path.is_directory)
        return fail(ERROR_ACCESS_DENIED, FALSE);
    protocol::FileDelete::Args args;
    args.host = path.host;
    return files::call_status<protocol::FileDelete>(args);
}

BOOL WINAPI DeleteFileA(LPCSTR name)
{
    if (!name)
        return fail(ERROR_PATH_NOT_FOUND, FALSE);
    return DeleteFileW(files::from_ansi(name).c_str());
}

BOOL WINAPI CopyFileExW(LPCWSTR source, LPCWSTR target, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                        DWORD flags)
{
    if (!source || !target)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    // Only the fail-if-exists flag is looked at; other flags have no effect on the copy.
    return files::copy_file(source, target, progress, data, cancel, (flags & COPY_FILE_FAIL_IF_EXISTS) != 0);
}

BOOL WINAPI CopyFileW(LPCWSTR source, LPCWSTR target, BOOL fail_if_exists)
{
    if (!source || !target)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    return files::copy_file(source, target, nullptr, nullptr, nullptr, fail_if_exists != FALSE);
}

BOOL WINAPI CopyFileA(LPCSTR source, LPCSTR target, BOOL fail_if_exists)
{
    if (!source || !target)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    return CopyFileW(files::from_ansi(source).c_str(), files::from_ansi(target).c_str(), fail_if_exists);
}

BOOL WINAPI MoveFileExW(LPCWSTR source, LPCWSTR target, DWORD flags) { return files::move_file(source, target, flags); }

// MoveFile may copy across volumes, as MoveFileEx does with COPY_ALLOWED.
BOOL WINAPI MoveFileW(LPCWSTR source, LPCWSTR target)
{
    return files::move_file(source, target, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI MoveFileExA(LPCSTR source, LPCSTR target, DWORD flags)
{
    if (!source)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    std::u16string to = files::from_ansi(target);
    // A null target must stay null instead of becoming an empty string, since move_file reads it
    // as "no target" for a delayed move.
    return MoveFileExW(files::from_ansi(source).c_str(), target ? to.c_str() : nullptr, flags);
}

BOOL WINAPI MoveFileA(LPCSTR source, LPCSTR target) { return MoveFileExA(source, target, MOVEFILE_COPY_ALLOWED); }

// Uses resolve_for_use because the last component is expected not to exist yet.
BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES)
{
    files::ResolvedPath path;
    DWORD error = files::resolve_for_use(name, path);
    if (error != ERROR_SUCCESS)
        return fail(error, FALSE);
    // An existing file of that name gives the same error as an existing folder.
    if (path.exists)
        return fail(ERROR_ALREADY_EXISTS, FALSE);
    protocol::FileCreateDirectory::Args args;
    args.host = path.host;
    return files::call_status<protocol::FileCreateDirectory>(args);
}

BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security)
{
    if (!name)
        return fail(ERROR_PATH_NOT_FOUND, FALSE);
    return CreateDirectoryW(files::from_ansi(name).c_str(), security);
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR name)
{
    files::ResolvedPath path;
    if (!files::resolve_existing(name, path))
        return FALSE;
    // Reached only for a name that exists, so ERROR_DIRECTORY means that it is a file.
    if (!path.is_directory)
        return fail(ERROR_DIRECTORY, FALSE);
    // A process's current directory is held open.
    if (files::holds_current_directory(path.windows))
        return fail(ERROR_SHARING_VIOLATION, FALSE);
    protocol::FileRemoveDirectory::Args args;
    args.host = path.host;
    return files::call_status<protocol::FileRemoveDirectory>(args);
}

BOOL WINAPI RemoveDirectoryA(LPCSTR name)
{
    if (!name)
        return fail(ERROR_PATH_NOT_FOUND, FALSE);
    return RemoveDirectoryW(files::from_ansi(name).c_str());
}

}  // extern "C"
