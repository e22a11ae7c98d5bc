// FindFirstFileW and FindNextFileW: a listing of one folder taken when the
// search starts, filtered by the wildcard name and ordered as the machine's
// file system orders names.
#include "files/ansi.h"
#include "files/internal.h"
#include "files/names.h"
#include "files/path_syntax.h"
#include "files/wildcard.h"
#include "kernel/handles.h"
#include "kernel/utf.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace vnx2::files {
namespace {

// Turns a wildcard pattern into a stored list of entries that a search handle walks one at a time.
// find_first splits the pattern, resolves its folder, asks the machine server for the names and
// keeps the matches in a FindObject behind a kernel handle. find_next looks that object up again
// and takes the following entry. The exported W and A functions share both helpers and differ only
// in text conversion and in the fill overload that writes the caller's structure. A search starts
// with FindFirstFile, continues with FindNextFile and ends with FindClose.
struct FoundEntry {
    std::u16string name;
    uint32_t attributes = 0;
    uint64_t size = 0;
    int64_t creation_time = 0;
    int64_t access_ns = 0;
    int64_t write_ns = 0;
};

// The entries never change after construction; only the position moves. Files created or deleted
// later therefore don't alter a running search.
class FindObject final : public kernel::KernelObject {
public:
    explicit FindObject(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
    kernel::ObjectKind kind() const override { return kernel::ObjectKind::FindFile; }

    // The next entry, or false when the listing is done.
    bool next(FoundEntry& out)
    {
        // Reading and advancing the index happen under one lock, so two threads sharing a handle
        // get different entries.
        std::lock_guard lock(mutex_);
        if (index_ >= entries_.size())
            return false;
        out = entries_[index_++];
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<FoundEntry> entries_;
    size_t index_ = 0;
};

// Needs a name shorter than MAX_PATH, since the copy below has no bound of its own; find_first
// drops longer names before they are stored.
void fill(const FoundEntry& entry, WIN32_FIND_DATAW& data)
{
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = entry.attributes;
    // A creation time of 0 means none is kept, and creation_filetime then uses the write time.
    data.ftCreationTime = creation_filetime(entry.creation_time, entry.write_ns);
    data.ftLastAccessTime = filetime_of_host_ns(entry.access_ns);
    data.ftLastWriteTime = filetime_of_host_ns(entry.write_ns);
    // The 64-bit size is split in two halves: 0x100000005 bytes gives high 1 and low 5.
    data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(entry.size);
    // The extra character copies the terminator that c_str() supplies.
    std::memcpy(data.cFileName, entry.name.c_str(), (entry.name.size() + 1) * sizeof(WCHAR));
}

void fill(const FoundEntry& entry, WIN32_FIND_DATAA& data)
{
    // The wide overload does the time and size conversions, so both forms report the same values;
    // only the name is converted here.
    WIN32_FIND_DATAW wide;
    fill(entry, wide);
    data = WIN32_FIND_DATAA{};
    data.dwFileAttributes = wide.dwFileAttributes;
    data.ftCreationTime = wide.ftCreationTime;
    data.ftLastAccessTime = wide.ftLastAccessTime;
    data.ftLastWriteTime = wide.ftLastWriteTime;
    data.nFileSizeHigh = wide.nFileSizeHigh;
    data.nFileSizeLow = wide.nFileSizeLow;
    std::string name = to_ansi(entry.name);
    // The length limit in find_first counts UTF-16 units, while this buffer counts bytes, and the
    // converted name may need more of them. Cutting at MAX_PATH - 1 leaves room for the
    // terminator.
    name.resize(std::min<size_t>(name.size(), MAX_PATH - 1));
    std::memcpy(data.cFileName, name.c_str(), name.size() + 1);
}

// Splits the caller's pattern into its folder and its final name, which
// keeps its dots (the folder goes through the full-path rules).
bool split_pattern(std::u16string_view pattern, std::u16string& folder, std::u16string& name)
{
    size_t slash = pattern.find_last_of(u"\\/");
    size_t colon = pattern.size() >= 2 && pattern[1] == u':' ? 1 : std::u16string_view::npos;
    // A separator wins over the drive colon. "C:\dir\*.txt" gives "C:\dir\" and "*.txt", "C:*.txt"
    // gives "C:" and "*.txt", and a bare "*.txt" searches ".".
    size_t cut = slash != std::u16string_view::npos ? slash : colon;
    if (cut == std::u16string_view::npos) {
        folder = u".";
        name = pattern;
    } else {
        // The separator stays with the folder, so "C:\*" resolves "C:\", the root, and not "C:",
        // which would mean the current folder of that drive.
        folder = pattern.substr(0, cut + 1);
        name = pattern.substr(cut + 1);
    }
    return !name.empty();
}

// On success `first` holds the first match and the returned handle owns the rest. On failure the
// result is INVALID_HANDLE_VALUE, not null.
HANDLE find_first(LPCWSTR pattern, FoundEntry& first)
{
    if (!pattern)
        return fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    std::u16string folder_text, name;
    if (!split_pattern(kernel::wide_string(pattern), folder_text, name))
        return fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    ResolvedPath folder;
    DWORD error = resolve_path(folder_text, folder);
    // What failed to resolve is the folder, so "file not found" becomes "path not found";
    // ERROR_FILE_NOT_FOUND is left for a folder that exists but has no match.
    if (error != ERROR_SUCCESS)
        return fail(error == ERROR_FILE_NOT_FOUND ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : error,
                    INVALID_HANDLE_VALUE);
    // resolve_path succeeds for a missing final component, so existence has to be tested
    // separately.
    if (!folder.exists || !folder.is_directory)
        return fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    protocol::FileList::Args args;
    args.folder = folder.host;
    auto reply = machine::call<protocol::FileList>(args);
    if (reply.status != 0)
        return fail(reply.status, INVALID_HANDLE_VALUE);
    bool wild = has_wildcards(name);
    // Used only without wildcards: "readme." then finds "readme". A wildcard pattern keeps its
    // ending dots for wildcard_match.
    std::u16string exact(strip_trailing_dots_and_spaces(name));
    std::vector<FoundEntry> found;
    for (size_t i = 0; i < reply.names.size(); ++i) {
        std::u16string entry_name = from_utf8(reply.names[i]);
        // A name of MAX_PATH or more units would not fit cFileName with its terminator, so the
        // entry is left out of the listing.
        if (entry_name.size() >= MAX_PATH)
            continue;
        bool match = wild ? wildcard_match(name, entry_name) : names_equal(exact, entry_name);
        if (!match)
            continue;
        FoundEntry entry;
        entry.name = std::move(entry_name);
        // The reply carries parallel arrays indexed like names. One that is shorter yields 0 for
        // the entry instead of a read past its end.
        entry.attributes = i < reply.attributes.size() ? reply.attributes[i] : 0;
        entry.size = i < reply.sizes.size() ? reply.sizes[i] : 0;
        entry.creation_time = i < reply.creation_times.size() ? reply.creation_times[i] : 0;
        entry.access_ns = i < reply.access_ns.size() ? reply.access_ns[i] : 0;
        entry.write_ns = i < reply.write_ns.size() ? reply.write_ns[i] : 0;
        found.push_back(std::move(entry));
    }
    // "." and ".." come before all other names, whatever name_less would make of their dots.
    auto rank = [](const std::u16string& n) { return n == u"." ? 0 : n == u".." ? 1 : 2; };
    std::sort(found.begin(), found.end(), [&](const FoundEntry& a, const FoundEntry& b) {
        if (rank(a.name) != rank(b.name))
            return rank(a.name) < rank(b.name);
        return name_less(a.name, b.name);
    });
    if (found.empty())
        return fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    auto object = std::make_shared<FindObject>(std::move(found));
    // The list is not empty here, so this succeeds and moves the index to 1; the first
    // FindNextFile call then returns the second match.
    object->next(first);
    HANDLE handle = kernel::insert_handle(object);
    if (!handle)
        return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

bool find_next(HANDLE handle, FoundEntry& entry)
{
    auto object = kernel::lookup_handle_as<FindObject>(handle, kernel::ObjectKind::FindFile);
    if (!object)
        return false;
    // The index stays at the end, so further calls keep reporting ERROR_NO_MORE_FILES.
    if (!object->next(entry))
        return fail(ERROR_NO_MORE_FILES, false);
    return true;
}

}  // namespace
}  // namespace vnx2::files

using namespace vnx2;
using files::fail;

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    // Tested before the search, so no handle is created that the caller would have no data for.
    if (!data)
        return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    files::FoundEntry first;
    HANDLE handle = files::find_first(pattern, first);
    if (handle != INVALID_HANDLE_VALUE)
        files::fill(first, *data);
    return handle;
}

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    if (!data)
        return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    if (!pattern)
        return fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    std::u16string wide = files::from_ansi(pattern);
    files::FoundEntry first;
    HANDLE handle = files::find_first(wide.c_str(), first);
    if (handle != INVALID_HANDLE_VALUE)
        files::fill(first, *data);
    return handle;
}

BOOL WINAPI FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data)
{
    // Tested before find_next, so a call with a null buffer does not use up an entry.
    if (!data)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    files::FoundEntry entry;
    if (!files::find_next(handle, entry))
        return FALSE;
    files::fill(entry, *data);
    return TRUE;
}

BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data)
{
    if (!data)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    files::FoundEntry entry;
    if (!files::find_next(handle, entry))
        return FALSE;
    files::fill(entry, *data);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE handle)
{
    // The lookup by kind comes first, so a handle to another kind of object is not closed through
    // this function.
    if (!kernel::lookup_handle_as<files::FindObject>(handle, kernel::ObjectKind::FindFile))
        return FALSE;
    return kernel::remove_handle(handle) ? TRUE : FALSE;
}

}  // extern "C"
