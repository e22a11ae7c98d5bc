// The registry functions the files module calls (the registry module's, in
// the same library). Weak, so that a build without that module still links;
// without them the calls fail as a registry that refuses would.
#pragma once

#include <windows.h>

extern "C" {
__attribute__((weak)) LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                                  DWORD dwOptions, REGSAM samDesired,
                                                  LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                                  LPDWORD lpdwDisposition);
__attribute__((weak)) LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                                PHKEY phkResult);
__attribute__((weak)) LONG WINAPI RegCloseKey(HKEY hKey);
__attribute__((weak)) LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                                   LPBYTE lpData, LPDWORD lpcbData);
__attribute__((weak)) LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                                 const BYTE* lpData, DWORD cbData);
__attribute__((weak)) LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
__attribute__((weak)) LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
__attribute__((weak)) LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                                LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
}

namespace vnx2::files {

inline bool registry_available()
{
    return RegCreateKeyExW && RegOpenKeyExW && RegCloseKey && RegQueryValueExW && RegSetValueExW &&
           RegDeleteValueW && RegDeleteKeyW && RegEnumValueW;
}

// A key handle closed at the end of its scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (key_ && RegCloseKey)
            RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace vnx2::files
