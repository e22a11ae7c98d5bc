/*
 * Keeps the process-wide table of modules and maps, counts, looks up and unmaps them. load() tries
 * the table, then the built-in system names, then the disk; it records a file for its resources
 * alone or opens it with dlopen and calls its entry point. free() undoes this at the last
 * reference, and destroying a library's record closes it. loader_lock_ covers loading, freeing and
 * entry point calls, program_lock_ the creation of the program's record, table_lock_ the lists.
 * They are taken in that order, and table_lock_ is released before an entry point or the image
 * hook runs.
 */
#include "loader/modules.h"

#include "loader/elf_image.h"
#include "loader/image_use.h"
#include "loader/loader.h"
#include "loader/text.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

void (*vnx2_image_use_hook)(const char* host_path, int in_use) = nullptr;

namespace vnx2::loader {
namespace {

// System DLLs whose functions the platform library itself provides.
constexpr std::u16string_view kSystemModules[] = {
    u"KERNEL32.DLL", u"USER32.DLL",   u"GDI32.DLL",    u"ADVAPI32.DLL", u"WINSPOOL.DRV", u"SHELL32.DLL",
    u"COMCTL32.DLL", u"COMDLG32.DLL", u"OLE32.DLL",    u"OLEAUT32.DLL", u"SHLWAPI.DLL",  u"VERSION.DLL",
    u"RPCRT4.DLL",   u"NTDLL.DLL",    u"WINMM.DLL",    u"NETAPI32.DLL", u"MPR.DLL",      u"SETUPAPI.DLL",
    u"IMM32.DLL",    u"MSVCRT.DLL",   u"WS2_32.DLL",   u"SPOOLSS.DLL",  u"COMPSTUI.DLL",
};

// Tried in this order by load(); the first name the DLL itself defines becomes its entry point,
// and the others are then not called.
constexpr const char* kEntryPointNames[] = {"DllEntryPoint", "DllMain", "DllInitialize"};

thread_local std::string t_last_load_error;

// Host paths are compared as strings to decide whether two files are the same, so links must be
// resolved first. A path that cannot be resolved is kept as given.
std::string real_path(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer))
        return buffer;
    return path;
}

// The link map pointer serves as the identity of a loaded object: two dlopen handles, or a handle
// and an address, belong to the same object when their maps are equal.
const void* link_map_of(void* handle)
{
    struct link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    return map;
}

const void* link_map_of_address(const void* address, std::string* file = nullptr)
{
    Dl_info info{};
    void* map = nullptr;
    if (!address || !dladdr1(address, &info, &map, RTLD_DL_LINKMAP))
        return nullptr;
    if (file && info.dli_fname)
        *file = info.dli_fname;
    return map;
}

// A symbol the object itself defines; dlsym alone would also find symbols
// of the libraries it depends on, which Windows' export tables do not.
void* own_symbol(void* handle, const void* map, const char* name)
{
    // Clears any earlier error of this thread. The lookup result is then judged by the object that
    // holds the address, so a symbol found in a dependency counts as missing.
    dlerror();
    void* symbol = dlsym(handle, name);
    if (!symbol || link_map_of_address(symbol) != map)
        return nullptr;
    return symbol;
}

// The Windows path of a host file; outside the machine, the host path
// written with backslashes, so that folder arithmetic still works.
void set_windows_path(Module& module)
{
    // For a host file "/opt/x/y.so" outside the machine, the path becomes "\opt\x\y.so" and
    // on_machine stays false, which keeps search_folder_of() from offering that folder to the
    // search.
    module.windows_path = path_resolver().windows_path_of_host(module.host_path);
    module.on_machine = !module.windows_path.empty();
    if (module.on_machine)
        return;
    module.windows_path = utf8_to_utf16(module.host_path);
    std::replace(module.windows_path.begin(), module.windows_path.end(), u'/', u'\\');
}

// The folder of a module for the search; empty when it is not on the machine.
std::u16string search_folder_of(const Module& module)
{
    return module.on_machine ? std::u16string(folder_of(module.windows_path)) : std::u16string();
}

// Consumes image.resources by moving it into the parser. A section that does not parse gives null,
// the same as no section, so the module still loads but without resources.
std::shared_ptr<const ResourceDirectory> resources_of(ElfImage& image)
{
    if (!image.has_resources)
        return nullptr;
    auto parsed = parse_res(std::move(image.resources));
    if (!parsed)
        return nullptr;
    return std::make_shared<const ResourceDirectory>(std::move(*parsed));
}

void report_image_use(const std::string& host, bool in_use)
{
    // The pointer is copied once, so the test and the call use the same hook.
    if (auto hook = vnx2_image_use_hook)
        hook(host.c_str(), in_use ? 1 : 0);
}

std::string platform_library_path()
{
    std::string file;
    // The address of this very function lies in the platform library, so asking the dynamic linker
    // who owns it yields the library's own file.
    link_map_of_address(reinterpret_cast<const void*>(&platform_library_path), &file);
    return file;
}

}  // namespace

Module::~Module()
{
    // Only a Library record closes its handle. Program and System records also hold one, but they
    // stand for objects that must stay mapped.
    if (kind == ModuleKind::Library && dl_handle)
        dlclose(dl_handle);
}

ModuleRegistry& ModuleRegistry::instance()
{
    static ModuleRegistry* registry = new ModuleRegistry;  // outlives static destructors
    return *registry;
}

std::shared_ptr<Module> ModuleRegistry::make_program(const std::string& host_path)
{
    auto module = std::make_shared<Module>();
    module->kind = ModuleKind::Program;
    module->host_path = real_path(host_path);
    set_windows_path(*module);
    // A null name opens the program itself, with a handle that also searches the libraries loaded
    // with it. The link map stored next is what lets own_symbol() narrow this to the program's own
    // symbols.
    module->dl_handle = dlopen(nullptr, RTLD_NOW);
    module->link_map = link_map_of(module->dl_handle);
    module->pinned = true;
    ElfImage image;
    if (read_elf_file(module->host_path, image) == ERROR_SUCCESS)
        module->resources = resources_of(image);
    return module;
}

std::shared_ptr<Module> ModuleRegistry::program()
{
    {
        std::lock_guard table(table_lock_);
        if (program_)
            return program_;
    }
    // The second check under program_lock_ makes threads that arrive together share one record.
    // table_lock_ is not held while the record is built, because that reads the file from disk.
    std::lock_guard creating(program_lock_);
    {
        std::lock_guard table(table_lock_);
        if (program_)
            return program_;
    }
    char buffer[PATH_MAX];
    // readlink does not write a terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string self = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("/proc/self/exe");
    auto module = make_program(self);
    {
        std::lock_guard table(table_lock_);
        program_ = module;
    }
    report_image_use(module->host_path, true);
    return module;
}

void ModuleRegistry::register_program(const std::string& host_path)
{
    std::lock_guard creating(program_lock_);
    std::shared_ptr<Module> old;
    {
        std::lock_guard table(table_lock_);
        old = program_;
    }
    // Registering the file that is already the program keeps the record, so its handle does not
    // change.
    if (old && old->host_path == real_path(host_path))
        return;
    auto module = make_program(host_path);
    {
        std::lock_guard table(table_lock_);
        program_ = module;
        // The old record stays valid for handles given out before.
        if (old)
            retired_programs_.push_back(old);
    }
    if (old)
        report_image_use(old->host_path, false);
    report_image_use(module->host_path, true);
}

// The caller must hold table_lock_. Retired program records are searched last, and free() then
// accepts their handles without doing anything, since their kind is Program.
std::shared_ptr<Module> ModuleRegistry::find_locked(HMODULE module) const
{
    if (program_ && program_->handle() == module)
        return program_;
    for (const auto& m : modules_) {
        if (m->handle() == module)
            return m;
    }
    for (const auto& m : retired_programs_) {
        if (m->handle() == module)
            return m;
    }
    return nullptr;
}

std::shared_ptr<Module> ModuleRegistry::find(HMODULE module)
{
    // NULL means the program here, as in the resource functions of Windows; free() does not come
    // through this path and rejects NULL.
    if (!module)
        return program();
    std::lock_guard table(table_lock_);
    auto found = find_locked(module);
    if (!found)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return found;
}

std::shared_ptr<Module> ModuleRegistry::resource_owner(const void* entry)
{
    // Makes sure program_ is set, since owns() dereferences it below. It must come before the
    // lock, because program() takes table_lock_ itself.
    program();
    std::lock_guard table(table_lock_);
    auto owns = [&](const std::shared_ptr<Module>& m) { return m->resources && m->resources->owns(entry); };
    if (owns(program_))
        return program_;
    for (const auto* list : {&modules_, &retired_programs_}) {
        for (const auto& m : *list) {
            if (owns(m))
                return m;
        }
    }
    return nullptr;
}

// The caller must hold table_lock_. A bare name is compared with file names, a name with a folder
// part with full Windows paths. Files loaded as data do not count as loaded modules, so they are
// skipped.
std::shared_ptr<Module> ModuleRegistry::find_loaded_locked(std::u16string_view file) const
{
    bool by_path = has_path(file);
    auto matches = [&](const Module& m) {
        if (m.kind == ModuleKind::DataFile)
            return false;
        return by_path ? equal_ignore_case(m.windows_path, file) : equal_ignore_case(m.file_name(), file);
    };
    if (program_ && matches(*program_))
        return program_;
    for (const auto& m : modules_) {
        if (matches(*m))
            return m;
    }
    return nullptr;
}

std::shared_ptr<Module> ModuleRegistry::find_loaded(std::u16string_view name)
{
    program();
    std::u16string file = with_default_extension(name);
    {
        std::lock_guard table(table_lock_);
        if (auto found = find_loaded_locked(file))
            return found;
    }
    // A built-in system DLL gets its record on first request, so asking for the handle of "user32"
    // works without an earlier LoadLibrary. It becomes "user32.DLL" and matches the table without
    // regard to case.
    if (!has_path(file)) {
        if (auto system = system_module(file))
            return system;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

std::shared_ptr<Module> ModuleRegistry::system_module(std::u16string_view file_name)
{
    auto known = std::find_if(std::begin(kSystemModules), std::end(kSystemModules),
                              [&](std::u16string_view name) { return equal_ignore_case(name, file_name); });
    if (known == std::end(kSystemModules))
        return nullptr;
    // Held from the search to publish(), so two threads cannot create two records for one name.
    // load() already owns this lock when it calls here, so it has to be one that a thread can take
    // again.
    std::lock_guard loader(loader_lock_);
    {
        std::lock_guard table(table_lock_);
        for (const auto& m : modules_) {
            if (m->kind == ModuleKind::System && equal_ignore_case(m->file_name(), *known))
                return m;
        }
    }
    auto module = std::make_shared<Module>();
    module->kind = ModuleKind::System;
    module->host_path = platform_library_path();
    std::u16string folder = path_resolver().system_directory();
    module->windows_path = folder + u"\\" + std::u16string(*known);
    // RTLD_NOLOAD only returns a handle to the library that is already mapped. Every system record
    // therefore shares one link map, and a function is found through any of the system names.
    module->dl_handle = dlopen(module->host_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    module->link_map = link_map_of(module->dl_handle);
    module->pinned = true;
    publish(module);
    return module;
}

std::shared_ptr<Module> ModuleRegistry::find_by_address(const void* address)
{
    auto program_module = program();
    const void* map = link_map_of_address(address);
    if (!map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    {
        std::lock_guard table(table_lock_);
        if (program_module->link_map == map)
            return program_module;
        for (const auto& m : modules_) {
            // System records are passed over because they all carry the same link map, and the
            // first one in the list would depend on load order. An address in the platform library
            // is reported as KERNEL32.DLL below.
            if (m->link_map == map && m->kind != ModuleKind::System)
                return m;
        }
    }
    if (map == link_map_of_address(reinterpret_cast<const void*>(&platform_library_path)))
        return system_module(u"KERNEL32.DLL");
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Finds the caller from its return address. When no object holds that address, the caller folder
// stays empty and search_module() skips it.
SearchFolders ModuleRegistry::search_folders(const void* caller)
{
    SearchFolders folders;
    auto program_module = program();
    folders.program = search_folder_of(*program_module);
    std::string file;
    const void* map = link_map_of_address(caller, &file);
    if (!map)
        return folders;
    {
        std::lock_guard table(table_lock_);
        if (program_module->link_map == map) {
            folders.caller = folders.program;
            return folders;
        }
        for (const auto& m : modules_) {
            if (m->link_map == map && m->kind == ModuleKind::Library) {
                folders.caller = search_folder_of(*m);
                return folders;
            }
        }
    }
    // A caller the loader did not map (the platform library itself).
    if (!file.empty())
        folders.caller = std::u16string(folder_of(path_resolver().windows_path_of_host(real_path(file))));
    return folders;
}

void ModuleRegistry::publish(const std::shared_ptr<Module>& module)
{
    std::lock_guard table(table_lock_);
    modules_.push_back(module);
}

// The caller must hold its own shared pointer to the module, since erasing the table's copy could
// otherwise destroy it in mid-function. One file can have two records, loaded first as data and
// then as a library; the hook hears 0 only when the second one goes.
void ModuleRegistry::unpublish(const Module& module)
{
    bool still_mapped = false;
    {
        std::lock_guard table(table_lock_);
        std::erase_if(modules_, [&](const auto& m) { return m.get() == &module; });
        for (const auto& m : modules_)
            still_mapped = still_mapped || (m->kind != ModuleKind::System && m->host_path == module.host_path);
        still_mapped = still_mapped || (program_ && program_->host_path == module.host_path);
    }
    if (!still_mapped && module.kind != ModuleKind::System)
        report_image_use(module.host_path, false);
}

// The caller must hold loader_lock_, which guards the count. Pinned modules are not counted,
// because free() does not release them.
HMODULE ModuleRegistry::reuse(Module& module)
{
    if (!module.pinned)
        ++module.references;
    return module.handle();
}

HMODULE ModuleRegistry::load(std::u16string_view name, DWORD flags, const void* caller)
{
    std::lock_guard loader(loader_lock_);
    // Only a failed dlopen fills this text, so a name that is not found on disk leaves it empty.
    t_last_load_error.clear();
    const bool as_data = (flags & LOAD_LIBRARY_AS_DATAFILE) != 0;
    std::u16string file = with_default_extension(name);

    // For a bare name, a module already loaded wins over any file in the search folders, and a
    // built-in system DLL wins over a file of the same name on disk.
    if (!has_path(file)) {
        std::shared_ptr<Module> loaded;
        {
            std::lock_guard table(table_lock_);
            loaded = find_loaded_locked(file);
        }
        if (!loaded)
            loaded = system_module(file);
        if (loaded)
            return reuse(*loaded);
    }

    auto found = search_module(file, search_folders(caller), path_resolver());
    if (!found) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::string host = real_path(found->host);
    {
        // The same file under another name or path is the same module.
        std::lock_guard table(table_lock_);
        std::shared_ptr<Module> same;
        if (program_ && program_->host_path == host)
            same = program_;
        for (const auto& m : modules_) {
            if (same)
                break;
            // A record loaded as data has no code behind it, so it can serve another data request
            // but not a normal load. The reverse is allowed: a data request may share a library's
            // record.
            bool usable = m->kind != ModuleKind::System && (m->kind != ModuleKind::DataFile || as_data);
            if (usable && m->host_path == host)
                same = m;
        }
        if (same)
            return reuse(*same);
    }

    ElfImage image;
    if (DWORD error = read_elf_file(host, image); error != ERROR_SUCCESS) {
        SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_MOD_NOT_FOUND : error);
        return nullptr;
    }
    auto module = std::make_shared<Module>();
    module->host_path = host;
    module->windows_path = found->windows;
    module->resources = resources_of(image);

    // A program cannot be opened with dlopen like a library, so it is kept for its resources only.
    // Neither kind gets a dl_handle here, and no entry point is looked up.
    if (as_data || image.is_program) {
        module->kind = as_data ? ModuleKind::DataFile : ModuleKind::Image;
        publish(module);
        report_image_use(host, true);
        return module->handle();
    }

    dlerror();
    // RTLD_NOW makes a missing function fail here instead of at its first call, and RTLD_LOCAL
    // keeps the DLL's symbols from satisfying libraries loaded later.
    void* handle = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        t_last_load_error = why ? why : "dlopen failed";
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const void* map = link_map_of(handle);
    {
        // A second path (a link) to an object the dynamic linker already has.
        std::lock_guard table(table_lock_);
        for (const auto& m : modules_) {
            if (m->kind == ModuleKind::Library && m->link_map == map) {
                // Each dlopen adds to the linker's own count. The existing record keeps one handle
                // for its whole life, so the extra one is given back at once.
                dlclose(handle);
                return reuse(*m);
            }
        }
    }
    module->kind = ModuleKind::Library;
    module->dl_handle = handle;
    module->link_map = map;
    for (const char* entry_name : kEntryPointNames) {
        if (void* symbol = own_symbol(handle, map, entry_name)) {
            module->entry = reinterpret_cast<PDLL_ENTRY_POINT>(symbol);
            break;
        }
    }
    // Published before the entry point runs, so that the DLL can find its own handle by name or
    // address from inside it.
    publish(module);
    report_image_use(host, true);

    // With DONT_RESOLVE_DLL_REFERENCES attached stays false, so free() and detach_all() send no
    // detach to a DLL that was never told of its attach.
    if (module->entry && !(flags & DONT_RESOLVE_DLL_REFERENCES)) {
        module->attached = true;
        if (!module->entry(module->handle(), DLL_PROCESS_ATTACH, nullptr)) {
            // Windows tells the DLL it is leaving before it unloads it.
            module->attached = false;
            module->entry(module->handle(), DLL_PROCESS_DETACH, nullptr);
            unpublish(*module);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;  // the record, and with it the DLL, goes with `module`
        }
    }
    return module->handle();
}

bool ModuleRegistry::free(HMODULE handle)
{
    std::lock_guard loader(loader_lock_);
    std::shared_ptr<Module> module;
    {
        std::lock_guard table(table_lock_);
        module = handle ? find_locked(handle) : nullptr;
    }
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    if (module->pinned || module->kind == ModuleKind::Program || module->kind == ModuleKind::System)
        return true;
    // With two references the first call leaves 1 and returns; the second reaches 0 and goes on to
    // detach. A count already at 0 means the detach is under way, for instance when the entry
    // point frees its own DLL, and it must not start again.
    if (module->references == 0 || --module->references > 0)
        return true;
    if (module->attached) {
        // Cleared before the call so that a nested detach_all() does not notify the DLL twice. The
        // record is still in the table, so the entry point can look itself up.
        module->attached = false;
        module->entry(module->handle(), DLL_PROCESS_DETACH, nullptr);
    }
    unpublish(*module);
    return true;  // the DLL closes with its record, normally here
}

// A pin is permanent: no method here clears it, and from then on free() succeeds without lowering
// the count.
void ModuleRegistry::add_reference(Module& module, bool pin)
{
    std::lock_guard loader(loader_lock_);
    if (pin)
        module.pinned = true;
    else
        reuse(module);
}

void ModuleRegistry::disable_thread_calls(Module& module)
{
    std::lock_guard loader(loader_lock_);
    module.thread_calls_disabled = true;
}

void ModuleRegistry::detach_all()
{
    std::lock_guard loader(loader_lock_);
    std::vector<std::shared_ptr<Module>> modules;
    {
        std::lock_guard table(table_lock_);
        // The loop runs on a copy because an entry point may load or free modules and change the
        // list. The copied pointers also keep each DLL mapped until the loop is over.
        modules = modules_;
    }
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        Module& module = **it;
        if (module.kind != ModuleKind::Library || !module.attached)
            continue;
        // Clearing the flag makes a second call harmless and stops a later free() from sending
        // another detach.
        module.attached = false;
        module.entry(module.handle(), DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
    }
}

// Lists a file once even when it is mapped both as data and as a library. The program appears only
// if its record exists already; this method does not create it.
std::vector<std::string> ModuleRegistry::images_in_use()
{
    std::lock_guard table(table_lock_);
    std::vector<std::string> paths;
    auto add = [&](const Module& m) {
        if (m.kind != ModuleKind::System && std::find(paths.begin(), paths.end(), m.host_path) == paths.end())
            paths.push_back(m.host_path);
    };
    if (program_)
        add(*program_);
    for (const auto& m : modules_)
        add(*m);
    return paths;
}

void* exported_symbol(const Module& module, const char* name)
{
    // Modules kept for their resources have no handle and so export nothing, which GetProcAddress
    // reports as ERROR_PROC_NOT_FOUND.
    if (!module.dl_handle)
        return nullptr;
    return own_symbol(module.dl_handle, module.link_map, name);
}

void register_program(const std::string& host_path) { ModuleRegistry::instance().register_program(host_path); }

void detach_all_modules() { ModuleRegistry::instance().detach_all(); }

std::string last_load_error() { return t_last_load_error; }

std::vector<std::string> images_in_use() { return ModuleRegistry::instance().images_in_use(); }

}  // namespace vnx2::loader
