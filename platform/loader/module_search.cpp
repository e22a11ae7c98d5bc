/*
 * Turns a requested module name into a file on the machine. The helpers work on the text alone,
 * while disk lookups go through the PathResolver passed to search_module(), so the folder order
 * can be exercised without real files. The caller applies with_default_extension() first, since
 * the search appends the name to each folder unchanged. The one piece of shared state is the
 * resolver pointer, an atomic that falls back to the machine's files when null.
 */
#include "loader/module_search.h"

#include "files/paths.h"
#include "loader/text.h"

#include <atomic>
#include <vector>

namespace vnx2::loader {
namespace {

// The machine's files: Windows paths on the machine's drives.
class MachineResolver final : public PathResolver {
public:
    std::optional<FoundFile> find_file(std::u16string_view windows_path) const override
    {
        // Names are made absolute first. A failure there, a missing file and a folder all give the
        // same nullopt, and the error code is dropped.
        std::u16string full;
        DWORD error = 0;
        if (!files::full_windows_path(windows_path, full, &error))
            return std::nullopt;
        files::ResolvedPath resolved;
        if (files::resolve_path(full, resolved) != ERROR_SUCCESS || !resolved.exists || resolved.is_directory)
            return std::nullopt;
        return FoundFile{std::move(resolved.windows), std::move(resolved.host)};
    }

    std::u16string windows_path_of_host(const std::string& host_path) const override
    {
        return files::windows_path_of_host(host_path);
    }

    std::u16string system_directory() const override { return files::system_directory(); }
    std::u16string windows_directory() const override { return files::windows_directory(); }
};

std::atomic<const PathResolver*> g_resolver{nullptr};

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

const PathResolver& path_resolver()
{
    // Acquire pairs with the release store in set_path_resolver(), so a thread that sees a new
    // resolver also sees it fully built.
    const PathResolver* injected = g_resolver.load(std::memory_order_acquire);
    static const MachineResolver machine;
    return injected ? *injected : machine;
}

void set_path_resolver(const PathResolver* resolver)
{
    g_resolver.store(resolver, std::memory_order_release);
}

bool has_path(std::u16string_view name)
{
    for (char16_t c : name) {
        if (is_separator(c) || c == u':')
            return true;
    }
    return false;
}

std::u16string_view file_name_of(std::u16string_view path)
{
    // The colon counts as a separator here, so "C:X.DLL" gives "X.DLL", while folder_of() gives an
    // empty folder for it.
    size_t at = path.find_last_of(u"\\/:");
    return at == std::u16string_view::npos ? path : path.substr(at + 1);
}

std::u16string_view folder_of(std::u16string_view path)
{
    size_t at = path.find_last_of(u"\\/");
    if (at == std::u16string_view::npos)
        return {};
    // Keep the separator of a drive root: "C:\".
    if (at == 2 && path[1] == u':')
        return path.substr(0, 3);
    return path.substr(0, at);
}

std::u16string with_default_extension(std::u16string_view name)
{
    // Only the last component is examined: "C:\A.B\FOO" becomes "C:\A.B\FOO.DLL" although its
    // folder has a dot.
    std::u16string_view file = file_name_of(name);
    if (!file.empty() && file.back() == u'.')
        return std::u16string(name.substr(0, name.size() - 1));
    if (file.find(u'.') == std::u16string_view::npos)
        return std::u16string(name) + u".DLL";
    return std::u16string(name);
}

std::optional<FoundFile> search_module(std::u16string_view name, const SearchFolders& folders,
                                       const PathResolver& resolver)
{
    if (name.empty())
        return std::nullopt;
    if (has_path(name))
        return resolver.find_file(name);

    std::vector<std::u16string> order{folders.caller, folders.program, resolver.system_directory(),
                                      resolver.windows_directory()};
    std::vector<std::u16string> tried;
    for (auto& folder : order) {
        if (folder.empty())
            continue;
        // When the program itself is the caller, both folders are equal; comparing without case
        // spares a second lookup of the same file.
        bool seen = false;
        for (const auto& t : tried)
            seen = seen || equal_ignore_case(t, folder);
        if (seen)
            continue;
        tried.push_back(folder);
        std::u16string candidate = folder;
        if (!is_separator(candidate.back()))
            candidate.push_back(u'\\');
        candidate.append(name);
        if (auto found = resolver.find_file(candidate))
            return found;
    }
    return std::nullopt;
}

}  // namespace vnx2::loader
