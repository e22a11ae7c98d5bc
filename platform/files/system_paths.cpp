// Path names of a process and the machine's standard folders, drives and
// volumes: full names, the current directory, temporary files, free space.
#include "files/ansi.h"
#include "files/internal.h"
#include "files/names.h"
#include "files/path_syntax.h"
#include "kernel/clock.h"
#include "kernel/process_environment.h"
#include "kernel/utf.h"
#include "machine/client/machine.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vnx2::files {
namespace {

// Empty input becomes a lone backslash, and a path that already ends in one is left alone: "C:\"
// stays "C:\", "C:\a" becomes "C:\a\".
std::u16string with_separator(std::u16string path)
{
    if (path.empty() || path.back() != u'\\')
        path += u'\\';
    return path;
}

// A path that fails to resolve counts as no folder. The resolver's error code is dropped, so
// callers choose the error they report.
bool existing_folder(const std::u16string& path)
{
    ResolvedPath resolved;
    return resolve_path(path, resolved) == ERROR_SUCCESS && resolved.exists && resolved.is_directory;
}

// TMP is asked before TEMP, and the first that names an existing folder on a drive wins. The fixed
// fallback is returned without checking that it exists. Either way the result ends in a backslash,
// so callers can append a file name directly.
std::u16string temp_path()
{
    for (const char16_t* name : {u"TMP", u"TEMP"}) {
        auto value = kernel::get_environment_variable(name);
        std::u16string full;
        DWORD error = 0;
        if (value && !value->empty() && full_windows_path(*value, full, &error) &&
            path_kind(full) == PathKind::Drive && existing_folder(full))
            return with_separator(full);
    }
    return u"C:\\WINDOWS\\Temp\\";
}

// Whether a root name ("C:", "C:\", NULL for the current drive) is drive C.
bool names_drive_c(LPCWSTR root, bool& known)
{
    // Tells the caller whether the text had the form of a drive at all. "D:\" gives false with
    // known set, a text without a colon in second place gives false with known cleared, and
    // GetVolumeInformationW picks its error by that difference.
    known = true;
    // Three characters reduce a current directory such as "C:\work" to its root "C:\".
    std::u16string text = root ? kernel::wide_string(root) : current_directory().substr(0, 3);
    if (text.size() >= 2 && text[1] == u':') {
        if (fold_upper(text[0]) != u'C')
            return false;
        // Anything longer than the root is refused: "C:" and "C:\" pass, "C:\dir" does not.
        return text.size() == 2 || text.substr(2) == u"\\";
    }
    known = false;
    return false;
}

// The folder has no final backslash, except at the root of a drive, where "C:" alone would no
// longer mean the root. "C:\tools\app.exe" has its last backslash at 8 and gives "C:\tools";
// "C:\app.exe" has it at 2 and gives "C:\". An image name without a backslash gives an empty
// string, which SearchPathW skips.
std::u16string application_folder()
{
    std::u16string image;
    if (const auto* start = machine::process_start())
        image = start->image;
    if (image.empty())
        image = windows_path_of_host("/proc/self/exe");
    size_t slash = image.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : image.substr(0, slash == 2 ? 3 : slash);
}

// Empty entries are dropped, so "C:\a;;C:\b;" gives two folders. Entries are otherwise taken as
// they stand, without trimming blanks or quotes.
std::vector<std::u16string> split_list(const std::u16string& list)
{
    std::vector<std::u16string> out;
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(u';', at);
        if (end == std::u16string::npos)
            end = list.size();
        if (end > at)
            out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Digits come out lowest first and are put in front; there are no leading zeros, so 0x1A3 gives
// "1A3". The loop runs at least once, so that zero gives "0" and not an empty string.
std::u16string hex(UINT value)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value);
    return out;
}

UINT copy_uint_path(const std::u16string& text, LPWSTR buffer, UINT size)
{
    return static_cast<UINT>(copy_path_out(text, buffer, size));
}

}  // namespace

// On success returns the length without the terminator; with a null or short buffer it writes
// nothing and returns the size needed, terminator included. For "C:\a" a size of 5 returns 4, and
// a size of 4 returns 5. The two results can't coincide, so callers detect a finished copy by
// comparing with the text's length.
DWORD copy_path_out(const std::u16string& text, LPWSTR buffer, DWORD size)
{
    if (!buffer || size < text.size() + 1)
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(text.size());
}

DWORD volume_serial_number()
{
    // Stable for a machine, different between machines.
    uint32_t hash = 2166136261u;
    // Each UTF-16 unit of the computer name is mixed in, with the product wrapping at 32 bits.
    // Without a current machine the starting value is the result.
    if (const auto* m = machine::current_machine())
        for (char16_t c : m->computer_name)
            hash = (hash ^ c) * 16777619u;
    return hash;
}

}  // namespace vnx2::files

using namespace vnx2;
using files::fail;

extern "C" {

DWORD WINAPI GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part)
{
    if (!name)
        return fail(ERROR_INVALID_PARAMETER, 0u);
    std::u16string full;
    DWORD error = 0;
    if (!files::full_windows_path(kernel::wide_string(name), full, &error))
        return fail(error, 0u);
    DWORD n = files::copy_path_out(full, buffer, size);
    // Equality means the copy took place, since a null or short buffer yields one more than the
    // length. Only then is buffer usable as the base of file_part; otherwise file_part is left
    // untouched.
    if (n == full.size() && file_part) {
        size_t offset = files::file_part_offset(full);
        *file_part = offset == std::u16string::npos ? nullptr : buffer + offset;
    }
    return n;
}

DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part)
{
    if (!name)
        return fail(ERROR_INVALID_PARAMETER, 0u);
    std::u16string full;
    DWORD error = 0;
    if (!files::full_windows_path(files::from_ansi(name), full, &error))
        return fail(error, 0u);
    DWORD n = files::copy_ansi_path_out(full, buffer, size);
    // The byte length can differ from full.size(), so success is judged against the buffer's size
    // here and not by equality as in the wide version.
    if (buffer && n < size && file_part) {
        // The offset counts UTF-16 units, but the buffer holds ANSI bytes. Converting the part
        // before the file name gives its length in bytes, which is larger wherever a character
        // takes two bytes.
        size_t offset = files::file_part_offset(full);
        *file_part = offset == std::u16string::npos
                         ? nullptr
                         : buffer + files::to_ansi(std::u16string_view(full).substr(0, offset)).size();
    }
    return n;
}

DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    return files::copy_path_out(files::current_directory(), buffer, size);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    return files::copy_ansi_path_out(files::current_directory(), buffer, size);
}

// Every check comes before the change, so a failed call leaves the current directory as it was. A
// missing name and a name that is not a folder are reported with different errors.
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR name)
{
    if (!name)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    std::u16string full;
    DWORD error = 0;
    if (!files::full_windows_path(kernel::wide_string(name), full, &error))
        return fail(error, FALSE);
    files::ResolvedPath resolved;
    error = files::resolve_path(full, resolved);
    if (error != ERROR_SUCCESS)
        return fail(error, FALSE);
    if (!resolved.exists)
        return fail(ERROR_FILE_NOT_FOUND, FALSE);
    if (!resolved.is_directory)
        return fail(ERROR_DIRECTORY, FALSE);
    // The full name is stored, not the caller's text, which may have been relative to the
    // directory being replaced.
    files::set_current_directory(full);
    return TRUE;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR name)
{
    // Null has to be caught here: the converted string's pointer is never null, so the wide
    // version could not see it.
    if (!name)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    return SetCurrentDirectoryW(files::from_ansi(name).c_str());
}

DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) { return files::copy_path_out(files::temp_path(), buffer, size); }

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) { return files::copy_ansi_path_out(files::temp_path(), buffer, size); }

// A nonzero unique only builds a name and does not look whether it is taken. Zero searches for a
// free number and leaves an empty file behind under that name, which reserves it for the caller.
// The number is returned, with 0 for failure.
UINT WINAPI GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR out)
{
    if (!folder || !out)
        return fail(ERROR_INVALID_PARAMETER, 0u);
    std::u16string full;
    DWORD error = 0;
    // Whatever is wrong with the folder is reported as ERROR_DIRECTORY; the more exact code in
    // error is not passed on.
    if (!files::full_windows_path(kernel::wide_string(folder), full, &error) || !files::existing_folder(full))
        return fail(ERROR_DIRECTORY, 0u);
    // At most three characters of the prefix are used: "setup" with number 0x1A3 in C:\Temp gives
    // "C:\Temp\set1A3.TMP".
    std::u16string head = files::with_separator(full) + kernel::wide_string(prefix).substr(0, 3);
    auto name_of = [&](UINT number) { return head + files::hex(number) + u".TMP"; };
    auto give = [&](const std::u16string& name, UINT number) -> UINT {
        // The caller passes no size, so out must hold MAX_PATH characters. The limit leaves room
        // for the terminator within them.
        if (name.size() >= MAX_PATH)
            return fail(ERROR_BUFFER_OVERFLOW, 0u);
        std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        return number;
    };
    if (unique) {
        // Only the low 16 bits go into the name, while the caller gets its own number back:
        // 0x12345 names the file with "2345" and returns 0x12345.
        std::u16string name = name_of(unique & 0xFFFF);
        return give(name, unique);
    }
    // Numbers from the clock, then the next free one, as Windows does.
    UINT start = static_cast<UINT>(kernel::machine_milliseconds());
    // The loop visits each 16-bit number once, wrapping at the top: from 0xFFFE it goes on to
    // 0xFFFF, 0 and 1. Zero is passed over because returning it would mean failure.
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT number = (start + i) & 0xFFFF;
        if (number == 0)
            continue;
        std::u16string name = name_of(number);
        // Tested before the file is created, so that no file is left behind whose name can't be
        // handed out.
        if (name.size() >= MAX_PATH)
            return fail(ERROR_BUFFER_OVERFLOW, 0u);
        // CREATE_NEW checks and creates in one step, so two callers that reach the same number
        // can't both get it.
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            // Clears the code that earlier, taken names left behind.
            SetLastError(ERROR_SUCCESS);
            return give(name, number);
        }
        // A taken name, for which denied access also counts, moves on to the next number. Any
        // other failure would repeat for each number, so it ends the search with the code
        // CreateFileW set.
        DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED)
            return 0;
    }
    return fail(ERROR_FILE_EXISTS, 0u);
}

UINT WINAPI GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR out)
{
    if (!folder || !out)
        return fail(ERROR_INVALID_PARAMETER, 0u);
    WCHAR name[MAX_PATH];
    // Held in a variable so that the pointer passed below stays valid during the call.
    std::u16string wide_prefix = files::from_ansi(prefix);
    UINT number = GetTempFileNameW(files::from_ansi(folder).c_str(), prefix ? wide_prefix.c_str() : nullptr, unique,
                                   name);
    if (number == 0)
        return 0;
    std::string ansi = files::to_ansi(name);
    // The wide name fits, but its ANSI form can need more bytes than it had characters, so the
    // length is tested again.
    if (ansi.size() >= MAX_PATH)
        return fail(ERROR_BUFFER_OVERFLOW, 0u);
    std::memcpy(out, ansi.c_str(), ansi.size() + 1);
    return number;
}

UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    return files::copy_uint_path(files::system_directory(), buffer, size);
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    return files::copy_ansi_path_out(files::system_directory(), buffer, size);
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return files::copy_uint_path(files::windows_directory(), buffer, size);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    return files::copy_ansi_path_out(files::windows_directory(), buffer, size);
}

UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return files::copy_uint_path(files::windows_directory(), buffer, size);
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                PULARGE_INTEGER free_bytes)
{
    // A null folder means the current directory. The folder is only checked: the figures come from
    // the host file system under the drive's root and are the same for each folder.
    std::u16string full = files::current_directory();
    DWORD error = 0;
    if (folder && !files::full_windows_path(kernel::wide_string(folder), full, &error))
        return fail(error, FALSE);
    if (files::path_kind(full) != files::PathKind::Drive)
        return fail(ERROR_BAD_NETPATH, FALSE);
    if (!files::existing_folder(full))
        return fail(ERROR_PATH_NOT_FOUND, FALSE);
    struct statvfs fs {};
    if (::statvfs(files::drive_root().c_str(), &fs) != 0)
        return fail(ERROR_NOT_READY, FALSE);
    // f_bavail leaves out blocks reserved for privileged users, f_bfree below includes them.
    // Widening before the multiplication keeps large disks from overflowing.
    if (available)
        available->QuadPart = static_cast<ULONGLONG>(fs.f_bavail) * fs.f_frsize;
    if (total)
        total->QuadPart = static_cast<ULONGLONG>(fs.f_blocks) * fs.f_frsize;
    if (free_bytes)
        free_bytes->QuadPart = static_cast<ULONGLONG>(fs.f_bfree) * fs.f_frsize;
    return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                              LPDWORD free_clusters, LPDWORD total_clusters)
{
    ULARGE_INTEGER available{}, total{};
    // Checks the root and sets the last error; the byte counts are then turned into clusters.
    if (!GetDiskFreeSpaceExW(root, &available, &total, nullptr))
        return FALSE;
    struct statvfs fs {};
    ::statvfs(files::drive_root().c_str(), &fs);
    DWORD sector = 512;
    // A host block of 4096 bytes gives 8 sectors of 512. The minimum of 1 covers blocks smaller
    // than a sector, and keeps the cluster size from being zero in the divisions below.
    DWORD per_cluster = std::max<DWORD>(1, static_cast<DWORD>(fs.f_frsize / sector));
    uint64_t cluster = static_cast<uint64_t>(sector) * per_cluster;
    if (sectors_per_cluster)
        *sectors_per_cluster = per_cluster;
    if (bytes_per_sector)
        *bytes_per_sector = sector;
    // The count has only 32 bits, so it stops at the maximum instead of wrapping; with 4096-byte
    // clusters that happens at about 16 TiB.
    if (free_clusters)
        *free_clusters = static_cast<DWORD>(std::min<uint64_t>(available.QuadPart / cluster, 0xFFFFFFFFu));
    if (total_clusters)
        *total_clusters = static_cast<DWORD>(std::min<uint64_t>(total.QuadPart / cluster, 0xFFFFFFFFu));
    return TRUE;
}

UINT WINAPI GetDriveTypeW(LPCWSTR root)
{
    bool known = false;
    if (files::names_drive_c(root, known))
        return DRIVE_FIXED;
    // A well-formed name of another drive ends here, as does a null root when the current
    // directory is not on drive C.
    if (known || !root)
        return DRIVE_NO_ROOT_DIR;
    // A folder of drive C: (a mounted folder on Windows) is on the fixed disk.
    std::u16string text = kernel::wide_string(root);
    std::u16string full;
    DWORD error = 0;
    if (!text.empty() && text.back() == u'\\' && files::full_windows_path(text, full, &error) &&
        files::path_kind(full) == files::PathKind::Drive && files::fold_upper(full[0]) == u'C' &&
        files::existing_folder(full))
        return DRIVE_FIXED;
    return DRIVE_NO_ROOT_DIR;
}

// Bit 0 stands for A, so bit 2 is C, the one drive there is.
DWORD WINAPI GetLogicalDrives(void) { return 1u << 2; }

DWORD WINAPI GetLogicalDriveStringsW(DWORD size, LPWSTR buffer)
{
    static const WCHAR drives[] = u"C:\\\0";
    // Three characters, the terminator of the string and the terminator of the list. The returned
    // length leaves out the last one and is 4.
    DWORD needed = 5;
    if (!buffer || size < needed)
        return needed;
    std::memcpy(buffer, drives, needed * sizeof(WCHAR));
    return needed - 1;
}

BOOL WINAPI GetVolumeInformationW(LPCWSTR root, LPWSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                                  LPDWORD max_component, LPDWORD flags, LPWSTR file_system, DWORD file_system_size)
{
    bool known = false;
    if (!files::names_drive_c(root, known))
        return fail(known ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME, FALSE);
    const std::u16string name;
    const std::u16string system = u"NTFS";
    // Both buffers are checked before either is written, so a short one leaves all outputs
    // untouched. "NTFS" needs 5 characters with its terminator.
    if ((volume_name && volume_name_size < name.size() + 1) || (file_system && file_system_size < system.size() + 1))
        return fail(ERROR_BAD_LENGTH, FALSE);
    if (volume_name)
        std::memcpy(volume_name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    if (file_system)
        std::memcpy(file_system, system.c_str(), (system.size() + 1) * sizeof(WCHAR));
    if (serial)
        *serial = files::volume_serial_number();
    if (max_component)
        *max_component = 255;
    if (flags)
        *flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS | FILE_FILE_COMPRESSION |
                 FILE_VOLUME_QUOTAS | FILE_SUPPORTS_SPARSE_FILES | FILE_SUPPORTS_REPARSE_POINTS |
                 FILE_SUPPORTS_OBJECT_IDS | FILE_SUPPORTS_ENCRYPTION;
    return TRUE;
}

// The machine has no short (8.3) names: a path's short name is its long one.
DWORD WINAPI GetShortPathNameW(LPCWSTR long_path, LPWSTR short_path, DWORD size)
{
    if (!long_path)
        return fail(ERROR_INVALID_PARAMETER, 0u);
    std::u16string path = kernel::wide_string(long_path);
    files::ResolvedPath resolved;
    DWORD error = files::resolve_path(path, resolved);
    if (error != ERROR_SUCCESS)
        return fail(error, 0u);
    if (!resolved.exists)
        return fail(ERROR_FILE_NOT_FOUND, 0u);
    // Resolving served only to prove that the path exists. The caller's text is returned as given,
    // so a relative path stays relative.
    return files::copy_path_out(path, short_path, size);
}

// With short and long names equal, both directions are the same check and copy.
DWORD WINAPI GetLongPathNameW(LPCWSTR short_path, LPWSTR long_path, DWORD size)
{
    return GetShortPathNameW(short_path, long_path, size);
}

DWORD WINAPI SearchPathW(LPCWSTR path, LPCWSTR file_name, LPCWSTR extension, DWORD size, LPWSTR buffer,
                         LPWSTR* file_part)
{
    if (!file_name || !*file_name)
        return fail(ERROR_INVALID_PARAMETER, 0u);
    std::u16string name = kernel::wide_string(file_name);
    size_t last = name.find_last_of(u"\\/");
    // Only the last component decides whether an extension is missing: "my.dir\tool" with ".exe"
    // becomes "my.dir\tool.exe", though the folder has a dot.
    std::u16string base = last == std::u16string::npos ? name : name.substr(last + 1);
    if (extension && base.find(u'.') == std::u16string::npos)
        name += kernel::wide_string(extension);
    std::vector<std::u16string> candidates;
    // A name that carries a folder or drive is tried alone, without the search list.
    if (name.find_first_of(u"\\/:") != std::u16string::npos) {
        candidates.push_back(name);
    } else {
        std::vector<std::u16string> folders;
        // A given path replaces the whole default list, PATH included.
        if (path) {
            folders = files::split_list(kernel::wide_string(path));
        } else {
            // The order matters, since the first folder that has the name wins.
            folders.push_back(files::application_folder());
            folders.push_back(files::current_directory());
            folders.push_back(files::system_directory());
            folders.push_back(files::windows_directory() + u"\\system");
            folders.push_back(files::windows_directory());
            if (auto value = kernel::get_environment_variable(u"PATH"))
                for (auto& folder : files::split_list(*value))
                    folders.push_back(folder);
        }
        for (const auto& folder : folders)
            if (!folder.empty())
                candidates.push_back(files::with_separator(folder) + name);
    }
    // A candidate that can't be resolved is passed over like a missing one. The first that exists
    // ends the search even if the buffer is too small; the needed size is returned then.
    for (const auto& candidate : candidates) {
        std::u16string full;
        DWORD error = 0;
        files::ResolvedPath resolved;
        if (!files::full_windows_path(candidate, full, &error) || files::resolve_path(full, resolved) != ERROR_SUCCESS ||
            !resolved.exists)
            continue;
        DWORD n = files::copy_path_out(full, buffer, size);
        if (n == full.size() && file_part) {
            size_t offset = files::file_part_offset(full);
            *file_part = offset == std::u16string::npos ? nullptr : buffer + offset;
        }
        return n;
    }
    return fail(ERROR_FILE_NOT_FOUND, 0u);
}

}  // extern "C"
