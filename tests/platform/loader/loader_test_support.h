// Shared pieces of the loader tests: a temporary folder that stands in for
// drive C: (through the loader's injectable path resolver), the record of
// entry-point calls the test DLLs make, and the fixtures' paths.
#pragma once

#include <windows.h>

#include "loader/module_search.h"
#include "loader/text.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace ldrtest {

inline const char* const kDllA = LDRTEST_DLL_A;          // LDRRESA.DLL: resources, DllEntryPoint
inline const char* const kDllB = LDRTEST_DLL_B;          // LDRRESB.DLL: resources, DllMain
inline const char* const kDllNoRes = LDRTEST_DLL_NORES;  // LDRNORES.DLL: no resources, DllInitialize
inline const char* const kDllNoVer = LDRTEST_DLL_NOVER;  // LDRNOVER.DLL: strings, no version
inline const char* const kExe = LDRTEST_EXE;             // LDRTESTX.EXE: a program with resources

// A host folder mapped as drive C:, names matched ignoring case.
class HostDrive final : public vnx2::loader::PathResolver {
public:
    HostDrive()
    {
        char pattern[] = "/tmp/vnx2-loader-XXXXXX";
        root_ = ::mkdtemp(pattern);
        std::filesystem::create_directories(root_ + "/WINDOWS/system32");
        vnx2::loader::set_path_resolver(this);
    }
    ~HostDrive() override
    {
        vnx2::loader::set_path_resolver(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    HostDrive(const HostDrive&) = delete;
    HostDrive& operator=(const HostDrive&) = delete;

    // Copies a host file to a Windows path ("C:\APP\X.DLL"), making folders.
    void copy_in(const std::string& host_file, std::u16string_view windows_path)
    {
        std::filesystem::path target = host_of(windows_path);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(host_file, target, std::filesystem::copy_options::overwrite_existing);
    }
    void write_file(std::u16string_view windows_path, const std::string& contents)
    {
        std::filesystem::path target = host_of(windows_path);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << contents;
    }
    std::string host_of(std::u16string_view windows_path) const
    {
        std::string rest = vnx2::loader::utf16_to_utf8(windows_path.substr(3));
        for (auto& c : rest)
            c = c == '\\' ? '/' : c;
        return root_ + "/" + rest;
    }
    const std::string& root() const { return root_; }

    std::optional<vnx2::loader::FoundFile> find_file(std::u16string_view path) const override
    {
        if (path.size() < 3 || (path[0] != u'C' && path[0] != u'c') || path[1] != u':' || path[2] != u'\\')
            return std::nullopt;
        std::string host = root_;
        std::u16string windows = u"C:";
        bool is_file = false;
        size_t at = 3;
        while (at <= path.size()) {
            size_t stop = std::min(path.find(u'\\', at), path.size());
            std::u16string_view part = path.substr(at, stop - at);
            at = stop + 1;
            if (part.empty())
                continue;
            auto match = entry_named(host, part);
            if (!match)
                return std::nullopt;
            host += "/" + *match;
            windows += u"\\" + vnx2::loader::utf8_to_utf16(*match);
            is_file = !std::filesystem::is_directory(host);
            if (is_file && at <= path.size())
                return std::nullopt;  // a file used as a folder
        }
        if (!is_file)
            return std::nullopt;
        return vnx2::loader::FoundFile{windows, host};
    }
    std::u16string windows_path_of_host(const std::string& host) const override
    {
        if (host.rfind(root_ + "/", 0) != 0)
            return {};
        std::u16string path = u"C:\\" + vnx2::loader::utf8_to_utf16(host.substr(root_.size() + 1));
        std::replace(path.begin(), path.end(), u'/', u'\\');
        return path;
    }
    std::u16string system_directory() const override { return u"C:\\WINDOWS\\system32"; }
    std::u16string windows_directory() const override { return u"C:\\WINDOWS"; }

private:
    static std::optional<std::string> entry_named(const std::string& folder, std::u16string_view name)
    {
        std::optional<std::string> found;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                if (vnx2::loader::equal_ignore_case(vnx2::loader::utf8_to_utf16(entry->d_name), name)) {
                    found = entry->d_name;
                    break;
                }
            }
            ::closedir(dir);
        }
        return found;
    }

    std::string root_;
};

// One call of a test DLL's entry point.
struct EntryCall {
    std::string dll;
    std::string entry;
    HINSTANCE instance;
    DWORD reason;
    bool reserved;  // lpReserved was non-null

    bool operator==(const EntryCall&) const = default;
    friend void PrintTo(const EntryCall& c, std::ostream* os)
    {
        *os << c.dll << "!" << c.entry << "(" << c.instance << ", " << c.reason << ", " << c.reserved << ")";
    }
};

// What the test DLLs have reported; `fail_attach_of` makes that DLL's
// DLL_PROCESS_ATTACH return FALSE.
struct EntryLog {
    std::mutex mutex;
    std::vector<EntryCall> calls;
    std::string fail_attach_of;
};
EntryLog& entry_log();

// Clears the log on construction, for one test.
struct EntryLogScope {
    EntryLogScope()
    {
        std::lock_guard lock(entry_log().mutex);
        entry_log().calls.clear();
        entry_log().fail_attach_of.clear();
    }
    ~EntryLogScope() { entry_log().fail_attach_of.clear(); }
    std::vector<EntryCall> calls()
    {
        std::lock_guard lock(entry_log().mutex);
        return entry_log().calls;
    }
    void fail_attach_of(const std::string& dll)
    {
        std::lock_guard lock(entry_log().mutex);
        entry_log().fail_attach_of = dll;
    }
};

// A GetProcAddress result as the function type it has.
template <class Function>
Function proc_as(FARPROC proc)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

// A test name made of a behaviour's words ("a full path" -> "a_full_path").
inline std::string behaviour_name(const char* behaviour)
{
    std::string name;
    for (const char* p = behaviour; *p; ++p)
        name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
}

inline std::string read_host_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Frees a module at the end of a scope.
class ModuleGuard {
public:
    explicit ModuleGuard(HMODULE module) : module_(module) {}
    ~ModuleGuard()
    {
        if (module_)
            FreeLibrary(module_);
    }
    ModuleGuard(const ModuleGuard&) = delete;
    ModuleGuard& operator=(const ModuleGuard&) = delete;
    HMODULE get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }

private:
    HMODULE module_;
};

}  // namespace ldrtest
