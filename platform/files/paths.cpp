// Windows path names of a process: full paths from relative ones, the
// current directory, and the mapping of drive C: onto the machine folder.
#include "files/paths.h"

#include "files/host_paths.h"
#include "files/path_syntax.h"
#include "kernel/utf.h"
#include "machine/client/connection.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <vector>

namespace vnx2::files {
namespace {

// Holds the process's current directory and translates between Windows paths and host paths under
// the machine's drive folder. resolve_path makes a path full against that directory, splits it
// into components and maps them below drive_root; windows_path_of_host goes the other way. The
// current directory and the cached drive root are shared by all threads, each behind its own
// mutex.
class CurrentDirectory {
public:
    std::u16string get()
    {
        // The start folder is read on the first call, under the lock, so threads racing here see
        // one finished value.
        std::lock_guard lock(mutex_);
        if (!initialised_) {
            initialised_ = true;
            const auto* start = machine::process_start();
            // A program started without one begins in system32, as a
            // program the system starts does.
            path_ = (start && !start->current_directory.empty()) ? start->current_directory
                                                                  : std::u16string(u"C:\\WINDOWS\\system32");
            path_ = without_trailing_separator(path_);
        }
        return path_;
    }

    void set(std::u16string path)
    {
        std::lock_guard lock(mutex_);
        // Marks the value as set even if get() never ran; otherwise the first get() would replace
        // it with the start folder.
        initialised_ = true;
        path_ = without_trailing_separator(std::move(path));
    }

private:
    static std::u16string without_trailing_separator(std::u16string path)
    {
        // Length 3 is a drive root such as "C:\", which keeps its backslash; "C:\a\" becomes
        // "C:\a".
        while (path.size() > 3 && path.back() == u'\\')
            path.pop_back();
        if (path.size() == 2 && path[1] == u':')
            path += u'\\';
        return path;
    }

    std::mutex mutex_;
    bool initialised_ = false;
    std::u16string path_;
};

CurrentDirectory& current()
{
    static auto* instance = new CurrentDirectory;  // used until the process ends
    return *instance;
}

}  // namespace

std::u16string current_directory() { return current().get(); }

void set_current_directory(const std::u16string& path) { current().set(path); }

std::string drive_root()
{
    static std::mutex mutex;
    static std::string machine;
    static std::string root;
    // The folder named by VNX2_MACHINE, which the machine's server serves.
    std::string current = machine::machine_root();
    std::lock_guard lock(mutex);
    if (current.empty())
        return {};
    // The host lookup runs again when the machine folder changes or the last attempt found no
    // drive_c, so a folder created later is still picked up.
    if (current != machine || root.empty()) {
        machine = current;
        root = canonical_host_path(current + "/drive_c");
    }
    return root;
}

bool full_windows_path(std::u16string_view path, std::u16string& full, DWORD* error)
{
    // `error` is optional and receives ERROR_SUCCESS too.
    DWORD code = make_full_path(path, current_directory(), full);
    if (error)
        *error = code;
    return code == ERROR_SUCCESS;
}

// Only paths on C: resolve. A missing final component is still ERROR_SUCCESS, with `exists` false,
// so callers must test that flag.
DWORD resolve_path(std::u16string_view path, ResolvedPath& out)
{
    out = ResolvedPath{};
    std::u16string full;
    DWORD error = make_full_path(path, current_directory(), full);
    if (error != ERROR_SUCCESS)
        return error;
    switch (path_kind(full)) {
    case PathKind::Unc:
        return ERROR_BAD_NETPATH;
    case PathKind::Device:
        return ERROR_FILE_NOT_FOUND;
    case PathKind::Drive:
        break;
    }
    char16_t drive = 0;
    std::vector<std::u16string> components;
    split_drive_path(full, drive, components);
    // split_drive_path folds the letter to upper case, so "c:\a" passes. If the split fails,
    // `drive` can't be C and the path is refused here.
    if (drive != u'C')
        return ERROR_PATH_NOT_FOUND;
    std::string root = drive_root();
    if (root.empty())
        return machine::kServerUnavailable;
    HostMapping mapping;
    DWORD status = map_on_host(root, components, mapping);
    // Filled in even when the mapping failed, so `out` then holds the part reached before the
    // error.
    out.host = mapping.host;
    out.exists = mapping.exists;
    out.is_directory = mapping.is_directory;
    // Rebuilt from the names found on disk: "c:\windows" comes back as "C:\WINDOWS" if the folder
    // is stored that way.
    out.windows = u"C:\\";
    for (size_t i = 0; i < mapping.names.size(); ++i) {
        if (i)
            out.windows += u'\\';
        out.windows += mapping.names[i];
    }
    return status;
}

std::u16string windows_path_of_host(const std::string& host)
{
    std::string root = drive_root();
    if (root.empty())
        return {};
    std::string canonical = canonical_host_path(host);
    if (canonical.empty()) {
        // A file that does not exist yet: place it by its folder.
        auto slash = host.rfind('/');
        if (slash == std::string::npos)
            return {};
        std::string folder = canonical_host_path(host.substr(0, slash));
        if (folder.empty())
            return {};
        // `slash` is the last separator, so the canonical folder gets "/new.txt" appended and
        // links in the parent are still resolved.
        canonical = folder + host.substr(slash);
    }
    if (!host_path_within(canonical, root))
        return {};
    std::u16string windows = u"C:\\";
    std::u16string rest = from_utf8(std::string_view(canonical).substr(root.size()));
    // `rest` is empty for the drive root and otherwise begins with "/", which is dropped because
    // "C:\" already has its separator: "/a/b" gives "C:\a\b".
    for (char16_t c : rest.empty() ? rest : rest.substr(1))
        windows += c == u'/' ? u'\\' : c;
    return windows;
}

std::u16string windows_directory() { return u"C:\\WINDOWS"; }
std::u16string system_directory() { return u"C:\\WINDOWS\\system32"; }

}  // namespace vnx2::files
