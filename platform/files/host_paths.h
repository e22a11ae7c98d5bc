// Windows names onto the host folders of a machine's drive: each existing
// component is matched ignoring case, and nothing may lead outside the
// drive's folder. Header-only: the machine server maps names too (delayed
// renames at boot).
#pragma once

#include "common/utf.h"
#include "files/names.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vnx2::files {

// Win32 codes of the mapping (kept numeric: the server has no windows.h).
namespace host_error {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidName = 123;
}  // namespace host_error

struct HostMapping {
    std::string host;               // host path (may not exist yet)
    std::vector<std::u16string> names;  // the components, with the case found on disk
    bool exists = false;
    bool is_directory = false;
};

// The canonical form of a host folder, or empty when it does not exist.
inline std::string canonical_host_path(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

inline bool host_path_within(const std::string& path, const std::string& folder)
{
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// The entry of `folder` whose name equals `name` ignoring case: the exact
// spelling first, else the first match in listing order. Empty if none.
inline std::string find_entry_ignoring_case(const std::string& folder, std::u16string_view name)
{
    std::string exact = folder + "/" + to_utf8(name);
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0)
        return to_utf8(name);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    std::u16string best;
    std::string best_host;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view host_name = entry->d_name;
        if (host_name == "." || host_name == "..")
            continue;
        std::u16string wide = from_utf8(host_name);
        if (names_equal(wide, name) && (best_host.empty() || name_less(wide, best))) {
            best = wide;
            best_host = host_name;
        }
    }
    ::closedir(dir);
    return best_host;
}

// Maps the components below a drive's root (already folded of "." and
// "..") onto `drive_root`, a canonical host folder. A missing final
// component is allowed; a missing or non-folder parent is not.
inline uint32_t map_on_host(const std::string& drive_root, const std::vector<std::u16string>& components,
                            HostMapping& out)
{
    out = HostMapping{};
    out.host = drive_root;
    out.exists = true;
    out.is_directory = true;
    for (size_t i = 0; i < components.size(); ++i) {
        const auto& component = components[i];
        if (!valid_component(component))
            return host_error::kInvalidName;
        bool last = i + 1 == components.size();
        if (!out.exists || !out.is_directory)
            return host_error::kPathNotFound;
        std::string found = find_entry_ignoring_case(out.host, component);
        if (found.empty()) {
            out.host += "/" + to_utf8(component);
            out.names.push_back(component);
            out.exists = false;
            out.is_directory = false;
            if (!last)
                return host_error::kPathNotFound;
            continue;
        }
        out.host += "/" + found;
        out.names.push_back(from_utf8(found));
        struct stat st {};
        if (::lstat(out.host.c_str(), &st) != 0)
            return host_error::kPathNotFound;
        if (S_ISLNK(st.st_mode)) {
            // A link may point anywhere on the drive, never off it.
            std::string target = canonical_host_path(out.host);
            if (target.empty() || !host_path_within(target, drive_root))
                return host_error::kAccessDenied;
            if (::stat(out.host.c_str(), &st) != 0)
                return host_error::kAccessDenied;
        }
        out.is_directory = S_ISDIR(st.st_mode);
        if (!last && !out.is_directory)
            return host_error::kPathNotFound;
    }
    return host_error::kSuccess;
}

// Splits "C:\A\B" (a full path on a drive) into the drive letter and the
// components; false for other forms.
inline bool split_drive_path(std::u16string_view path, char16_t& drive, std::vector<std::u16string>& components)
{
    if (path.size() < 2 || path[1] != u':')
        return false;
    drive = fold_upper(path[0]);
    if (drive < u'A' || drive > u'Z')
        return false;
    components.clear();
    std::u16string current;
    for (size_t i = 2; i < path.size(); ++i) {
        char16_t c = path[i];
        if (c == u'\\' || c == u'/') {
            if (!current.empty())
                components.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        components.push_back(std::move(current));
    return true;
}

}  // namespace vnx2::files
