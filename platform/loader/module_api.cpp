// LoadLibrary, GetProcAddress, FreeLibrary and the module handle and name
// functions over the module registry.
#include "loader/modules.h"
#include "loader/text.h"

#include <algorithm>

namespace {

using vnx2::loader::ModuleKind;
using vnx2::loader::ModuleRegistry;

constexpr DWORD kLoadFlags = DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE |
                             LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_IGNORE_CODE_AUTHZ_LEVEL;
constexpr DWORD kHandleExFlags = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                                 GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;

HMODULE load_library(LPCWSTR name, HANDLE file, DWORD flags, const void* caller)
{
    if (!name || !*name || file || (flags & ~kLoadFlags)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string_view view(name, vnx2::loader::bounded_length(name));
    return ModuleRegistry::instance().load(view, flags, caller);
}

std::shared_ptr<vnx2::loader::Module> loaded_by_name(LPCWSTR name)
{
    auto& registry = ModuleRegistry::instance();
    if (!name)
        return registry.program();
    return registry.find_loaded(std::u16string_view(name, vnx2::loader::bounded_length(name)));
}

}  // namespace

// Maps a DLL into the process and attaches it on its first load; returns its
// handle, or NULL with ERROR_MOD_NOT_FOUND, ERROR_BAD_EXE_FORMAT or ERROR_DLL_INIT_FAILED.
extern "C" __attribute__((noinline)) HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
{
    return load_library(lpLibFileName, nullptr, 0, __builtin_return_address(0));
}

// LoadLibraryW with DONT_RESOLVE_DLL_REFERENCES (no entry point call),
// LOAD_LIBRARY_AS_DATAFILE (resources only) or LOAD_WITH_ALTERED_SEARCH_PATH.
extern "C" __attribute__((noinline)) HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile,
                                                                   DWORD dwFlags)
{
    return load_library(lpLibFileName, hFile, dwFlags, __builtin_return_address(0));
}

// The address of a function or variable the module itself exports, by
// name; NULL with ERROR_PROC_NOT_FOUND for a missing name or an ordinal.
extern "C" FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    auto module = ModuleRegistry::instance().find(hModule);
    if (!module)
        return nullptr;
    void* symbol = IS_INTRESOURCE(lpProcName) ? nullptr : vnx2::loader::exported_symbol(*module, lpProcName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

// Drops one reference; the last detaches and unmaps the DLL. FALSE with
// ERROR_MOD_NOT_FOUND for a handle that names no module.
extern "C" BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    return ModuleRegistry::instance().free(hLibModule) ? TRUE : FALSE;
}

// FreeLibrary, then ExitThread: for a thread of the DLL that ends it.
extern "C" void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode)
{
    FreeLibrary(hLibModule);
    ExitThread(dwExitCode);
}

// The handle of a mapped module by file name or full path (NULL: the
// program), without a reference; NULL with ERROR_MOD_NOT_FOUND.
extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName)
{
    auto module = loaded_by_name(lpModuleName);
    return module ? module->handle() : nullptr;
}

// GetModuleHandleW with a reference (unless UNCHANGED_REFCOUNT), pinning
// (PIN) or by an address inside the module (FROM_ADDRESS).
extern "C" BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule)
{
    if (phModule)
        *phModule = nullptr;
    const bool pin = dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN;
    const bool unchanged = dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    const bool by_address = dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    if ((dwFlags & ~kHandleExFlags) || (pin && unchanged) || (by_address && !lpModuleName) || !phModule) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& registry = ModuleRegistry::instance();
    auto module = by_address ? registry.find_by_address(lpModuleName) : loaded_by_name(lpModuleName);
    if (!module)
        return FALSE;
    if (!unchanged)
        registry.add_reference(*module, pin);
    *phModule = module->handle();
    return TRUE;
}

// Copies the module's full Windows path and returns its length. A buffer
// that is too small gets nSize characters, unterminated, as Windows XP does:
// the result is nSize with ERROR_INSUFFICIENT_BUFFER.
extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    auto module = ModuleRegistry::instance().find(hModule);
    if (!module)
        return 0;
    if (module->kind == ModuleKind::DataFile) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!lpFilename && nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string& path = module->windows_path;
    if (path.size() < nSize) {
        std::copy(path.begin(), path.end(), lpFilename);
        lpFilename[path.size()] = 0;
        return static_cast<DWORD>(path.size());
    }
    std::copy_n(path.begin(), nSize, lpFilename);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

// Accepted for any mapped module: thread notifications are not sent here.
extern "C" BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule)
{
    auto module = hLibModule ? ModuleRegistry::instance().find(hLibModule) : nullptr;
    if (!module || module->kind == ModuleKind::DataFile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ModuleRegistry::instance().disable_thread_calls(*module);
    return TRUE;
}
