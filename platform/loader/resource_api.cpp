// FindResource and its relatives, and string tables, over the resource
// directories of loaded modules.
#include "loader/modules.h"
#include "loader/nls_bridge.h"
#include "loader/resources.h"

#include <algorithm>

namespace {

using vnx2::loader::Module;
using vnx2::loader::ModuleRegistry;
using vnx2::loader::ResourceDirectory;
using vnx2::loader::ResourceEntry;
using vnx2::loader::ResourceId;

constexpr int kStringsPerBlock = 16;

// The directory of a module, or nullptr with the reason as last error.
const ResourceDirectory* directory_of(const std::shared_ptr<Module>& module)
{
    if (!module)
        return nullptr;
    if (!module->resources || module->resources->empty()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return module->resources.get();
}

const ResourceEntry* find_entry(const std::shared_ptr<Module>& module, LPCWSTR type, LPCWSTR name, WORD language)
{
    const ResourceDirectory* directory = directory_of(module);
    if (!directory)
        return nullptr;
    auto type_id = ResourceId::from_param(type);
    if (!type_id) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    auto name_id = ResourceId::from_param(name);
    if (!name_id) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // LANG_NEUTRAL/SUBLANG_NEUTRAL asks for the caller's own language.
    if (language == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL))
        language = vnx2::loader::user_language();
    DWORD error = 0;
    const ResourceEntry* entry = directory->find(*type_id, *name_id, language, &error);
    if (!entry)
        SetLastError(error);
    return entry;
}

// String uID of a module: a view into its string table block.
bool find_string(HINSTANCE instance, UINT id, std::u16string_view& out)
{
    if (id > 0xFFFF) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    auto module = ModuleRegistry::instance().find(instance);
    const WORD block = static_cast<WORD>(id / kStringsPerBlock + 1);
    const ResourceEntry* entry = find_entry(module, RT_STRING, MAKEINTRESOURCEW(block), 0);
    if (!entry) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    // Sixteen counted strings; a count of 0 is a string that is not there.
    auto data = module->resources->data(*entry);
    size_t at = 0;
    for (UINT index = 0; index <= id % kStringsPerBlock; ++index) {
        if (data.size() - at < 2) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return false;
        }
        size_t length = data[at] | (data[at + 1] << 8);
        at += 2;
        if (length > (data.size() - at) / 2) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return false;
        }
        if (index == id % kStringsPerBlock) {
            if (length == 0) {
                SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
                return false;
            }
            // Resource data starts DWORD aligned (see parse_res): this is aligned.
            out = std::u16string_view(reinterpret_cast<const char16_t*>(data.data() + at), length);
            return true;
        }
        at += length * 2;
    }
    return false;
}

template <class Callback>
BOOL enumerate(const std::vector<ResourceId>& ids, Callback callback)
{
    for (const auto& id : ids) {
        if (!callback(id)) {
            SetLastError(ERROR_SUCCESS);  // what Windows XP leaves when the callback stops
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

namespace vnx2::loader {

std::span<const uint8_t> find_resource_data(HMODULE module, LPCWSTR type, LPCWSTR name, WORD lang)
{
    auto record = ModuleRegistry::instance().find(module);
    const ResourceEntry* entry = find_entry(record, type, name, lang);
    if (!entry)
        return {};
    return record->resources->data(*entry);
}

}  // namespace vnx2::loader

// Finds a resource of a module (NULL: the program) in the user's language
// or the nearest one present; NULL with ERROR_RESOURCE_*_NOT_FOUND.
extern "C" HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType)
{
    auto module = ModuleRegistry::instance().find(hModule);
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(find_entry(module, lpType, lpName, 0)));
}

// FindResourceW for a language: exact, the same primary language, neutral,
// US English, then the first one present.
extern "C" HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage)
{
    auto module = ModuleRegistry::instance().find(hModule);
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(find_entry(module, lpType, lpName, wLanguage)));
}

// The address of a found resource's bytes (valid while the module is
// loaded); NULL with ERROR_INVALID_HANDLE for an unknown HRSRC.
extern "C" HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo)
{
    auto& registry = ModuleRegistry::instance();
    if (!registry.find(hModule))
        return nullptr;
    auto owner = hResInfo ? registry.resource_owner(hResInfo) : nullptr;
    if (!owner) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const auto* entry = reinterpret_cast<const ResourceEntry*>(hResInfo);
    return const_cast<uint8_t*>(owner->resources->data(*entry).data());
}

extern "C" LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

// Size in bytes of a found resource; 0 with ERROR_INVALID_HANDLE.
extern "C" DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo)
{
    auto& registry = ModuleRegistry::instance();
    if (!registry.find(hModule))
        return 0;
    auto owner = hResInfo ? registry.resource_owner(hResInfo) : nullptr;
    if (!owner) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(reinterpret_cast<const ResourceEntry*>(hResInfo)->size);
}

// Resources live as long as their module: nothing to free.
extern "C" BOOL WINAPI FreeResource(HGLOBAL hResData) { return FALSE; }

// Calls lpEnumFunc for each resource type of a module, names first and
// then ids; FALSE when the callback stops or the module has no resources.
extern "C" BOOL WINAPI EnumResourceTypesW(HMODULE hModule, ENUMRESTYPEPROCW lpEnumFunc, LONG_PTR lParam)
{
    auto module = ModuleRegistry::instance().find(hModule);
    const ResourceDirectory* directory = directory_of(module);
    if (!directory)
        return FALSE;
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return enumerate(directory->types(),
                     [&](const ResourceId& type) { return lpEnumFunc(hModule, type.as_param(), lParam); });
}

// Calls lpEnumFunc for each name of a resource type; FALSE with
// ERROR_RESOURCE_TYPE_NOT_FOUND when the module has no such type.
extern "C" BOOL WINAPI EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc,
                                          LONG_PTR lParam)
{
    auto module = ModuleRegistry::instance().find(hModule);
    const ResourceDirectory* directory = directory_of(module);
    if (!directory)
        return FALSE;
    auto type = ResourceId::from_param(lpType);
    std::vector<ResourceId> names = type ? directory->names(*type) : std::vector<ResourceId>{};
    if (names.empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return enumerate(names, [&](const ResourceId& name) {
        return lpEnumFunc(hModule, type->as_param(), name.as_param(), lParam);
    });
}

// Calls lpEnumFunc for each language of a resource.
extern "C" BOOL WINAPI EnumResourceLanguagesW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName,
                                              ENUMRESLANGPROCW lpEnumFunc, LONG_PTR lParam)
{
    auto module = ModuleRegistry::instance().find(hModule);
    const ResourceDirectory* directory = directory_of(module);
    if (!directory)
        return FALSE;
    auto type = ResourceId::from_param(lpType);
    auto name = ResourceId::from_param(lpName);
    if (!type || directory->names(*type).empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    std::vector<WORD> languages = name ? directory->languages(*type, *name) : std::vector<WORD>{};
    if (languages.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return FALSE;
    }
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (WORD language : languages) {
        if (!lpEnumFunc(hModule, type->as_param(), name->as_param(), language, lParam)) {
            SetLastError(ERROR_SUCCESS);
            return FALSE;
        }
    }
    return TRUE;
}

extern "C" int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax)
{
    if (!lpBuffer || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string_view text;
    if (!find_string(hInstance, uID, text)) {
        if (cchBufferMax > 0)
            lpBuffer[0] = 0;
        return 0;
    }
    if (cchBufferMax == 0) {
        *reinterpret_cast<const WCHAR**>(lpBuffer) = text.data();
        return static_cast<int>(text.size());
    }
    size_t count = std::min(text.size(), static_cast<size_t>(cchBufferMax - 1));
    std::copy_n(text.begin(), count, lpBuffer);
    lpBuffer[count] = 0;
    return static_cast<int>(count);
}

extern "C" int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax)
{
    if (!lpBuffer || cchBufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    lpBuffer[0] = 0;
    std::u16string_view text;
    if (!find_string(hInstance, uID, text))
        return 0;
    auto ansi = vnx2::loader::to_ansi(text);
    if (!ansi)
        return 0;
    size_t count = std::min(ansi->size(), static_cast<size_t>(cchBufferMax - 1));
    std::copy_n(ansi->begin(), count, lpBuffer);
    lpBuffer[count] = 0;
    return static_cast<int>(count);
}
