// Where LoadLibraryW finds a module by name: the folder of the calling
// module, the program's folder, the system directory, the Windows
// directory. Paths come from a resolver, the machine's files by default and
// an injected one in tests.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace vnx2::loader {

struct FoundFile {
    std::u16string windows;  // full Windows path, as the file system spells it
    std::string host;        // the same file on the host
};

class PathResolver {
public:
    virtual ~PathResolver() = default;
    // The existing file (not folder) at a Windows path; nullopt otherwise.
    virtual std::optional<FoundFile> find_file(std::u16string_view windows_path) const = 0;
    // The Windows path of a host path; empty when it lies outside the machine.
    virtual std::u16string windows_path_of_host(const std::string& host_path) const = 0;
    virtual std::u16string system_directory() const = 0;
    virtual std::u16string windows_directory() const = 0;
};

// The resolver in use: the machine's files unless a test replaced it.
const PathResolver& path_resolver();
// Replaces the resolver; nullptr restores the machine's. The resolver must
// outlive its use.
void set_path_resolver(const PathResolver* resolver);

// True when a name holds a folder part ("\", "/" or a drive).
bool has_path(std::u16string_view name);
// The last component of a path.
std::u16string_view file_name_of(std::u16string_view path);
// The folder of a path without the trailing separator ("C:\APP" of "C:\APP\X.DLL").
std::u16string_view folder_of(std::u16string_view path);
// LoadLibrary's naming rule: a name without extension gets ".DLL"; a
// trailing "." means "no extension" and is dropped.
std::u16string with_default_extension(std::u16string_view name);

struct SearchFolders {
    std::u16string caller;   // folder of the module that asked; may be empty
    std::u16string program;  // folder of the program; may be empty
};

// Finds a module file. A name with a path is used as given; a bare name is
// looked up in the caller's folder, the program's folder, the system and
// the Windows directory, in that order. The name's extension rule must
// already be applied.
std::optional<FoundFile> search_module(std::u16string_view name, const SearchFolders& folders,
                                       const PathResolver& resolver);

}  // namespace vnx2::loader
