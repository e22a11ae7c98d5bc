// The ANSI registry functions: names, and the data of the string types,
// converted with the machine's ANSI code page around the wide functions.
#include "registry/client/registry_client.h"

#include "machine/client/connection.h"

#include <cstring>
#include <vector>

using namespace vnx2;
using namespace vnx2::registry::client;

namespace {

// A name argument as the wide functions take it: NULL stays NULL.
class WideName {
public:
    // null_ remembers a NULL argument, as the converted text alone could not tell it from an empty
    // name. The difference matters: RegCreateKeyExW rejects NULL but takes an empty string.
    explicit WideName(LPCSTR text) : null_(!text), text_(from_ansi(text)) {}
    // Points into text_, so it is valid only while this object lives.
    LPCWSTR get() const { return null_ ? nullptr : text_.c_str(); }

private:
    bool null_;
    std::u16string text_;
};

}  // namespace

extern "C" {

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult)
{
    // The temporary lives to the end of the full expression, so the pointer holds through the
    // call.
    return RegOpenKeyExW(hKey, WideName(lpSubKey).get(), ulOptions, samDesired, phkResult);
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD dwOptions, REGSAM samDesired,
                            LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    return RegCreateKeyExW(hKey, WideName(lpSubKey).get(), Reserved, nullptr, dwOptions, samDesired,
                           lpSecurityAttributes, phkResult, lpdwDisposition);
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData)
{
    uint32_t key = 0;
    if (!wire_handle(hKey, key))
        return ERROR_INVALID_HANDLE;
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    // The converted size is known only from the whole data.
    FetchedValue value;
    // UINT32_MAX sets no practical limit, even for a caller that passes no buffer and wants just
    // the size.
    LONG rc = fetch_value(key, from_ansi(lpValueName), UINT32_MAX, value);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!value.complete)
        return ERROR_MORE_DATA;
    // Set before the copy, so the caller learns the type even when copy_out answers
    // ERROR_MORE_DATA.
    if (lpType)
        *lpType = value.type;
    if (!is_string_type(value.type))
        return copy_out(value.data.data(), value.size, lpData, lpcbData);
    // The bytes are copied into real char16_t units rather than cast in place; the division drops
    // an odd last byte. The size handed out is the ANSI one: 6 stored bytes holding abc become 3.
    std::u16string text(value.data.size() / 2, u'\0');
    std::memcpy(text.data(), value.data.data(), text.size() * sizeof(char16_t));
    std::string ansi = to_ansi(text);
    return copy_out(ansi.data(), static_cast<uint32_t>(ansi.size()), lpData, lpcbData);
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    WideName name(lpValueName);
    if (!is_string_type(dwType))
        return RegSetValueExW(hKey, name.get(), Reserved, dwType, lpData, cbData);
    // The view carries cbData as its length, so the input need not end in a zero. The size passed
    // on is counted again in UTF-16 bytes: 4 ASCII characters become 8 bytes.
    std::u16string text = from_ansi(std::string_view(reinterpret_cast<const char*>(lpData), cbData));
    return RegSetValueExW(hKey, name.get(), Reserved, dwType, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(char16_t)));
}

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                          LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass))
        return ERROR_INVALID_PARAMETER;
    WCHAR name[256];
    DWORD length = 256;
    LONG rc = RegEnumKeyExW(hKey, dwIndex, name, &length, nullptr, nullptr, nullptr, lpftLastWriteTime);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The room check counts ANSI bytes plus the terminator, so it has to follow the conversion.
    // When it fails, neither lpName nor the count has been written.
    std::string ansi = to_ansi(std::u16string_view(name, length));
    if (ansi.size() + 1 > *lpcchName)
        return ERROR_MORE_DATA;
    std::memcpy(lpName, ansi.c_str(), ansi.size() + 1);
    *lpcchName = static_cast<DWORD>(ansi.size());
    if (lpClass && *lpcchClass)
        lpClass[0] = 0;
    if (lpcchClass)
        *lpcchClass = 0;
    return ERROR_SUCCESS;
}

}  // extern "C"
