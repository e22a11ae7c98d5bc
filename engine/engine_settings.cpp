// Registry readers and writers of the engine (one open, query, close each;
// the default on any failure).
#include "engine_settings.h"

#include <cstring>
#include <string>

namespace {

// Reads and writes the engine's registry values under HKEY_LOCAL_MACHINE, building each key path
// by joining names with backslashes. The numeric readers share one lenient helper and fall back to
// a default, while the driver name reader and the port mode writer report failure through the last
// error. Each call opens and closes its own key, so nothing is cached and a changed value is seen
// at the next read.
std::u16string Join(LPCWSTR a, LPCWSTR b)
{
    std::u16string s(a);
    s += u'\\';
    if (b) s += b;
    return s;
}

// A value read into 32 bits whatever its registry type ("any").
bool ReadAny(const std::u16string& key, LPCWSTR name, DWORD* value, DWORD* type = nullptr)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    // A value longer than 64 bytes makes the query fail, which counts as missing.
    BYTE data[64] = {};
    DWORD size = sizeof(data), t = 0;
    LONG rc = RegQueryValueExW(h, name, nullptr, &t, data, &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return false;
    // Starts at zero so that a short value is widened: the single byte 05 reads as 5. A string is
    // taken by its raw bytes, so the text "1" reads as 0x31, not 1.
    DWORD v = 0;
    std::memcpy(&v, data, size < sizeof(v) ? size : sizeof(v));
    *value = v;
    if (type) *type = t;
    return true;
}

}  // namespace

WORD ReadUsbReadTimeOut(LPCWSTR printer)
{
    DWORD v = DEFAULT_USB_READ_TIMEOUT;
    if (printer && !ReadAny(Join(PACKAGE_KEY, printer), u"UsbReadTimeOut", &v)) v = DEFAULT_USB_READ_TIMEOUT;
    // A stored 70000 becomes 70000 - 65536 = 4464.
    return static_cast<WORD>(v & 0xFFFF);
}

DWORD ReadStatusSense(LPCWSTR printer)
{
    DWORD v = DEFAULT_STATUS_SENSE;
    // The inner path is a temporary that lives until the whole condition has been evaluated, so
    // its c_str() stays valid for the outer Join.
    if (!printer || !ReadAny(Join(Join(PACKAGE_KEY, printer).c_str(), u"PSW"), u"StatusSense", &v))
        return DEFAULT_STATUS_SENSE;
    return v;
}

BOOL WritePortModeValues(const PortModeBlock* block, LPCWSTR port)
{
    if (!block || !port) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HKEY h = nullptr;
    // Creates the port's key when it does not exist yet.
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Join(MONITOR_KEY, port).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr);
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return FALSE;
    }
    // Copied into DWORDs so that the four bytes written match REG_DWORD whatever the width of the
    // fields.
    DWORD mode = block->CurrentMode, attribute = block->Attribute;
    rc = RegSetValueExW(h, u"CurrentMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof(mode));
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(h, u"Attribute", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&attribute),
                            sizeof(attribute));
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return FALSE;
    }
    return TRUE;
}

DWORD ReadPortModeSetting(LPCWSTR port)
{
    DWORD v = 0, type = 0;
    // type is tested last because it is filled only by a successful read.
    if (!port || !ReadAny(Join(MONITOR_KEY, port), u"Mode", &v, &type) || type != REG_DWORD) return DEFAULT_PORT_MODE;
    return v;
}

LPWSTR ReadPrinterDriverName(LPCWSTR printer)
{
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HKEY h = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Join(SPOOLER_PRINTERS_KEY, printer).c_str(), 0, KEY_READ, &h);
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return nullptr;
    }
    DWORD size = 0, type = 0;
    // The first query gets only the type and the size in bytes, for the allocation.
    rc = RegQueryValueExW(h, u"Printer Driver", nullptr, &type, nullptr, &size);
    LPWSTR name = nullptr;
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // One zeroed unit more than the stored size ends the name even if the value was saved
        // without a terminator. "Bench Driver" stored with its terminator is 26 bytes, so 28 are
        // allocated.
        name = static_cast<LPWSTR>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size + sizeof(WCHAR)));
        if (!name) rc = ERROR_NOT_ENOUGH_MEMORY;
        else rc = RegQueryValueExW(h, u"Printer Driver", nullptr, &type, reinterpret_cast<LPBYTE>(name), &size);
        if (rc != ERROR_SUCCESS && name) {
            HeapFree(GetProcessHeap(), 0, name);
            name = nullptr;
        }
    } else if (rc == ERROR_SUCCESS) {
        // A value of another type is reported as if it were missing.
        rc = ERROR_FILE_NOT_FOUND;
    }
    RegCloseKey(h);
    // Set after the key is closed, so that the close cannot replace the error that EMON_Open
    // passes on.
    if (!name) SetLastError(static_cast<DWORD>(rc));
    return name;
}
