// The process's module list. An HMODULE is the address of a Module record;
// records are shared so that a reader holding one is safe from a concurrent
// last FreeLibrary.
#pragma once

#include <windows.h>

#include "loader/module_search.h"
#include "loader/resources.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vnx2::loader {

enum class ModuleKind {
    Program,   // the process's own executable
    Library,   // a DLL mapped with dlopen
    Image,     // a program file loaded with LoadLibrary: resources, no code
    DataFile,  // LOAD_LIBRARY_AS_DATAFILE: resources only
    System,    // a system DLL name (KERNEL32.DLL ...) served by the platform library
};

struct Module {
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    // A DLL is closed with its record, so that a reader still holding the
    // record after the last FreeLibrary never uses a closed handle.
    ~Module();

    ModuleKind kind = ModuleKind::Library;
    std::string host_path;        // real path on the host
    std::u16string windows_path;  // what GetModuleFileNameW reports
    bool on_machine = true;       // windows_path is a path of the machine (not a host path shown as one)
    void* dl_handle = nullptr;
    const void* link_map = nullptr;
    PDLL_ENTRY_POINT entry = nullptr;
    std::shared_ptr<const ResourceDirectory> resources;  // null: no resource section

    // Changed only under the loader lock.
    uint32_t references = 1;
    bool pinned = false;
    bool attached = false;
    bool thread_calls_disabled = false;

    HMODULE handle() const { return reinterpret_cast<HMODULE>(const_cast<Module*>(this)); }
    std::u16string_view file_name() const { return file_name_of(windows_path); }
};

// A symbol the module itself exports (GetProcAddress); nullptr otherwise.
void* exported_symbol(const Module& module, const char* name);

class ModuleRegistry {
public:
    static ModuleRegistry& instance();

    // LoadLibraryExW; caller is an address inside the calling module.
    HMODULE load(std::u16string_view name, DWORD flags, const void* caller);
    // FreeLibrary.
    bool free(HMODULE module);

    // The record of a handle (NULL: the program); nullptr with
    // ERROR_MOD_NOT_FOUND for a handle that names no module.
    std::shared_ptr<Module> find(HMODULE module);
    // A mapped image by GetModuleHandleW's rules (file name or full path).
    std::shared_ptr<Module> find_loaded(std::u16string_view name);
    // The image that holds an address.
    std::shared_ptr<Module> find_by_address(const void* address);
    std::shared_ptr<Module> program();
    // The module whose resource directory holds an HRSRC; nullptr otherwise.
    std::shared_ptr<Module> resource_owner(const void* entry);

    // GetModuleHandleExW's reference: PIN or one more count.
    void add_reference(Module& module, bool pin);
    void disable_thread_calls(Module& module);

    // The folders a bare name is searched in for a caller at that address.
    SearchFolders search_folders(const void* caller);

    void register_program(const std::string& host_path);
    void detach_all();
    std::vector<std::string> images_in_use();

private:
    ModuleRegistry() = default;

    std::shared_ptr<Module> make_program(const std::string& host_path);
    std::shared_ptr<Module> system_module(std::u16string_view file_name);
    std::shared_ptr<Module> find_locked(HMODULE module) const;
    std::shared_ptr<Module> find_loaded_locked(std::u16string_view file) const;
    HMODULE reuse(Module& module);
    void publish(const std::shared_ptr<Module>& module);
    void unpublish(const Module& module);

    std::recursive_mutex loader_lock_;  // held across a load or unload, entry points included
    std::mutex program_lock_;           // creating the program's record
    mutable std::mutex table_lock_;     // the lists below
    std::shared_ptr<Module> program_;
    std::vector<std::shared_ptr<Module>> modules_;  // in load order
    std::vector<std::shared_ptr<Module>> retired_programs_;  // replaced by register_program
};

}  // namespace vnx2::loader
