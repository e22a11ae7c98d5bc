// The wide-character registry functions: each is one request to the
// machine server, which owns the keys and checks the access.
#include "registry/client/registry_client.h"

#include "machine/client/connection.h"

#include <cstring>

using namespace vnx2;
using namespace vnx2::registry::client;

namespace vnx2::registry::client {

// HKEY_LOCAL_MACHINE arrives as 0xFFFFFFFF80000002 and leaves as 0x80000002. The upper half is cut
// off only when it is a true sign extension, so 0xFFFFFFFF00000005 stays too large and is refused.
// On false, wire is left as it was.
bool wire_handle(HKEY key, uint32_t& wire)
{
    auto value = reinterpret_cast<uintptr_t>(key);
    // The predefined keys are negative 32-bit numbers widened to 64 bits.
    if ((value >> 32) == 0xFFFFFFFFu && (value & 0x80000000u))
        value &= 0xFFFFFFFFu;
    if (value == 0 || value > 0xFFFFFFFFu)
        return false;
    wire = static_cast<uint32_t>(value);
    return true;
}

bool is_predefined(uint32_t wire) { return wire >= 0x80000000u && wire <= 0x80000006u; }

// NULL becomes an empty string, so both reach the server alike; functions that must tell them
// apart test the pointer first.
std::u16string wide(LPCWSTR text)
{
    std::u16string out;
    if (text)
        for (; *text; ++text)
            out += *text;
    return out;
}

LONG fetch_value(uint32_t key, std::u16string name, uint32_t max_data, FetchedValue& value)
{
    protocol::QueryValue::Args args;
    args.key = key;
    args.name = std::move(name);
    args.max_data = max_data;
    auto reply = machine::call<protocol::QueryValue>(args);
    if (reply.status != ERROR_SUCCESS)
        return static_cast<LONG>(reply.status);
    value.type = reply.type;
    value.size = reply.size;
    // Compared before reply.data is moved away. A 10-byte value asked for with max_data 0 comes
    // back incomplete with size 10; an empty value is complete whatever the limit.
    value.complete = reply.data.size() == reply.size;
    value.data = std::move(reply.data);
    return ERROR_SUCCESS;
}

// When lpData is set, data must hold all size bytes; callers turn incomplete replies away first.
// *lpcbData is read as the capacity and written as the size: capacity 4 for 10 bytes copies
// nothing, stores 10 and returns ERROR_MORE_DATA. Without lpcbData there is nothing to report and
// the answer is success.
LONG copy_out(const void* data, uint32_t size, LPBYTE lpData, LPDWORD lpcbData)
{
    if (!lpcbData)
        return ERROR_SUCCESS;
    if (lpData) {
        if (size > *lpcbData) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        // An empty value may come with a null data pointer, which memcpy must not get.
        if (size)
            std::memcpy(lpData, data, size);
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

}  // namespace vnx2::registry::client

namespace {

// Sets key from the reply even on failure, so callers must test the result before using it.
LONG open_key(uint32_t parent, std::u16string subkey, REGSAM access, uint32_t& key)
{
    protocol::OpenKey::Args args;
    args.parent = parent;
    args.subkey = std::move(subkey);
    args.access = access;
    auto reply = machine::call<protocol::OpenKey>(args);
    key = reply.key;
    return static_cast<LONG>(reply.status);
}

LONG create_key(uint32_t parent, std::u16string subkey, REGSAM access, uint32_t& key, bool& created)
{
    protocol::CreateKey::Args args;
    args.parent = parent;
    args.subkey = std::move(subkey);
    args.access = access;
    auto reply = machine::call<protocol::CreateKey>(args);
    key = reply.key;
    created = reply.created;
    return static_cast<LONG>(reply.status);
}

void close_key(uint32_t key)
{
    protocol::CloseKey::Args args;
    args.key = key;
    machine::call<protocol::CloseKey>(args);
}

// Uses the flush request as a probe: its status tells whether the server accepts the handle.
LONG check_key(uint32_t key)
{
    protocol::FlushKey::Args args;
    args.key = key;
    return static_cast<LONG>(machine::call<protocol::FlushKey>(args).status);
}

LONG set_value(uint32_t key, std::u16string name, DWORD type, const BYTE* data, DWORD size)
{
    protocol::SetValue::Args args;
    args.key = key;
    args.name = std::move(name);
    args.type = type;
    // data may be null when size is 0; args.data then stays empty.
    if (size)
        args.data.assign(data, data + size);
    return static_cast<LONG>(machine::call<protocol::SetValue>(args).status);
}

// A key opened for one call, closed after it unless it is the caller's own.
class TemporaryKey {
public:
    TemporaryKey() = default;
    ~TemporaryKey()
    {
        if (owned_)
            close_key(key_);
    }
    // A copy would close the same key twice.
    TemporaryKey(const TemporaryKey&) = delete;
    TemporaryKey& operator=(const TemporaryKey&) = delete;

    // Meant for one call per object, as key_ is overwritten without closing what it held. An empty
    // subkey borrows the parent: owned_ stays false, so the destructor leaves the caller's handle
    // open, and the access argument goes unused because no key is opened.
    LONG open(uint32_t parent, LPCWSTR subkey, REGSAM access, bool create)
    {
        if (!subkey || !*subkey) {
            key_ = parent;
            return ERROR_SUCCESS;
        }
        bool created = false;
        LONG rc = create ? create_key(parent, wide(subkey), access, key_, created)
                         : open_key(parent, wide(subkey), access, key_);
        // Set only on success, so a failed open leaves nothing to close.
        owned_ = rc == ERROR_SUCCESS;
        return rc;
    }
    uint32_t key() const { return key_; }

private:
    uint32_t key_ = 0;
    bool owned_ = false;
};

}  // namespace

extern "C" {

// Unlike RegOpenKeyW, sends an empty subkey to the server too. The unnamed options argument is
// ignored, and *phkResult is cleared first so that a failure past that point leaves NULL.
LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    uint32_t parent = 0;
    if (!wire_handle(hKey, parent))
        return ERROR_INVALID_HANDLE;
    uint32_t key = 0;
    LONG rc = open_key(parent, wide(lpSubKey), samDesired, key);
    if (rc == ERROR_SUCCESS)
        *phkResult = make_handle(key);
    return rc;
}

// With no subkey the caller gets hKey itself back, not a new handle, once the server has confirmed
// it. The result and hKey are then one handle, to be closed once.
LONG WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    if (!lpSubKey || !*lpSubKey) {
        uint32_t key = 0;
        if (!wire_handle(hKey, key))
            return ERROR_INVALID_HANDLE;
        LONG rc = check_key(key);
        *phkResult = rc == ERROR_SUCCESS ? hKey : nullptr;
        return rc;
    }
    return RegOpenKeyExW(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

// The unnamed arguments, class, options and security attributes among them, have no effect. NULL
// for lpSubKey is an error, while an empty string goes to the server.
LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                            LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult || !lpSubKey)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    uint32_t parent = 0;
    if (!wire_handle(hKey, parent))
        return ERROR_INVALID_HANDLE;
    uint32_t key = 0;
    bool created = false;
    LONG rc = create_key(parent, wide(lpSubKey), samDesired, key, created);
    if (rc != ERROR_SUCCESS)
        return rc;
    *phkResult = make_handle(key);
    if (lpdwDisposition)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    // Caught here because RegCreateKeyExW refuses NULL; RegOpenKeyW hands hKey back instead.
    if (!lpSubKey || !*lpSubKey)
        return RegOpenKeyW(hKey, lpSubKey, phkResult);
    return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, nullptr, phkResult,
                           nullptr);
}

LONG WINAPI RegCloseKey(HKEY hKey)
{
    uint32_t key = 0;
    if (!wire_handle(hKey, key))
        return ERROR_INVALID_HANDLE;
    protocol::CloseKey::Args args;
    args.key = key;
    return static_cast<LONG>(machine::call<protocol::CloseKey>(args).status);
}

LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    protocol::DeleteKey::Args args;
    if (!wire_handle(hKey, args.parent))
        return ERROR_INVALID_HANDLE;
    args.subkey = wide(lpSubKey);
    return static_cast<LONG>(machine::call<protocol::DeleteKey>(args).status);
}

LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData)
{
    uint32_t key = 0;
    if (!wire_handle(hKey, key))
        return ERROR_INVALID_HANDLE;
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    FetchedValue value;
    // The capacity doubles as max_data, so data too large for the buffer is not sent; with no
    // buffer the limit is 0 and the reply serves for its size alone. The check above makes reading
    // *lpcbData valid.
    LONG rc = fetch_value(key, wide(lpValueName), lpData ? *lpcbData : 0, value);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (lpType)
        *lpType = value.type;
    // Must come before copy_out, whose copy needs the whole data. With no buffer an incomplete
    // reply is expected, and copy_out just stores the size.
    if (lpData && !value.complete) {
        *lpcbData = value.size;
        return ERROR_MORE_DATA;
    }
    return copy_out(value.data.data(), value.size, lpData, lpcbData);
}

// The reserved argument is unnamed and ignored. A null lpData is allowed only with a size of 0,
// which sends an empty value.
LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    uint32_t key = 0;
    if (!wire_handle(hKey, key))
        return ERROR_INVALID_HANDLE;
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    return set_value(key, wide(lpValueName), dwType, lpData, cbData);
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    protocol::DeleteValue::Args args;
    if (!wire_handle(hKey, args.key))
        return ERROR_INVALID_HANDLE;
    args.name = wide(lpValueName);
    return static_cast<LONG>(machine::call<protocol::DeleteValue>(args).status);
}

LONG WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    protocol::EnumKey::Args args;
    if (!wire_handle(hKey, args.key))
        return ERROR_INVALID_HANDLE;
    if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass))
        return ERROR_INVALID_PARAMETER;
    args.index = dwIndex;
    auto reply = machine::call<protocol::EnumKey>(args);
    if (reply.status != ERROR_SUCCESS)
        return static_cast<LONG>(reply.status);
    // *lpcchName counts WCHARs, on entry with the terminator and on return without: Software needs
    // room for 9 and returns 8. On ERROR_MORE_DATA it is left unchanged, so the caller must choose
    // a larger buffer itself.
    if (reply.name.size() + 1 > *lpcchName)
        return ERROR_MORE_DATA;
    std::memcpy(lpName, reply.name.data(), reply.name.size() * sizeof(WCHAR));
    lpName[reply.name.size()] = 0;
    *lpcchName = static_cast<DWORD>(reply.name.size());
    // Keys have no class here.
    if (lpClass && *lpcchClass)
        lpClass[0] = 0;
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpftLastWriteTime) {
        // The 64-bit time is split into the two halves of a FILETIME: 0x0000000100000002 gives low
        // 2 and high 1.
        lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(reply.last_write);
        lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(reply.last_write) >> 32);
    }
    return ERROR_SUCCESS;
}

LONG WINAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName)
{
    if (!lpName)
        return ERROR_INVALID_PARAMETER;
    // The capacity came by value, so the length written back ends in this local copy and the
    // caller finds the name's end by its terminator.
    DWORD size = cchName;
    return RegEnumKeyExW(hKey, dwIndex, lpName, &size, nullptr, nullptr, nullptr, nullptr);
}

LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    protocol::EnumValue::Args args;
    if (!wire_handle(hKey, args.key))
        return ERROR_INVALID_HANDLE;
    if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    args.index = dwIndex;
    args.max_data = lpData ? *lpcbData : 0;
    auto reply = machine::call<protocol::EnumValue>(args);
    if (reply.status != ERROR_SUCCESS)
        return static_cast<LONG>(reply.status);
    // When the name does not fit, nothing has been written, neither size nor type. When only the
    // data does not fit, name, type and needed size are already set along with ERROR_MORE_DATA. A
    // caller that asks for the size first must restore *lpcchValueName before the second call.
    if (reply.name.size() + 1 > *lpcchValueName)
        return ERROR_MORE_DATA;
    std::memcpy(lpValueName, reply.name.data(), reply.name.size() * sizeof(WCHAR));
    lpValueName[reply.name.size()] = 0;
    *lpcchValueName = static_cast<DWORD>(reply.name.size());
    if (lpType)
        *lpType = reply.type;
    if (lpData && reply.data.size() != reply.size) {
        *lpcbData = reply.size;
        return ERROR_MORE_DATA;
    }
    return copy_out(reply.data.data(), reply.size, lpData, lpcbData);
}

// Each output pointer is optional and tested on its own. Class lengths and the security descriptor
// size are reported as 0.
LONG WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                             LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                             LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                             PFILETIME lpftLastWriteTime)
{
    protocol::QueryInfoKey::Args args;
    if (!wire_handle(hKey, args.key))
        return ERROR_INVALID_HANDLE;
    if (lpReserved || (lpClass && !lpcchClass))
        return ERROR_INVALID_PARAMETER;
    auto reply = machine::call<protocol::QueryInfoKey>(args);
    if (reply.status != ERROR_SUCCESS)
        return static_cast<LONG>(reply.status);
    if (lpClass && *lpcchClass)
        lpClass[0] = 0;
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpcSubKeys)
        *lpcSubKeys = reply.subkeys;
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = reply.max_subkey_name;
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = reply.values;
    if (lpcbMaxValueNameLen)
        *lpcbMaxValueNameLen = reply.max_value_name;
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = reply.max_value_data;
    if (lpcbSecurityDescriptor)
        *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) {
        lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(reply.last_write);
        lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(reply.last_write) >> 32);
    }
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData)
{
    uint32_t parent = 0;
    if (!wire_handle(hKey, parent))
        return ERROR_INVALID_HANDLE;
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    TemporaryKey key;
    // A nonzero result returns here, so a missing subkey stays ERROR_FILE_NOT_FOUND; only a
    // missing default value is turned into an empty string below.
    if (LONG rc = key.open(parent, lpSubKey, KEY_QUERY_VALUE, false))
        return rc;
    // lpcbData is signed here; zero or a negative count gives no room.
    DWORD room = lpcbData && *lpcbData > 0 ? static_cast<DWORD>(*lpcbData) : 0;
    FetchedValue value;
    LONG rc = fetch_value(key.key(), u"", lpData ? room : 0, value);
    if (rc == ERROR_FILE_NOT_FOUND) {
        // A key without a default value reads as an empty string.
        value = FetchedValue{REG_SZ, 2, {0, 0}, true};
        rc = ERROR_SUCCESS;
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!lpcbData)
        return ERROR_SUCCESS;
    if (lpData && !value.complete) {
        *lpcbData = static_cast<LONG>(value.size);
        return ERROR_MORE_DATA;
    }
    rc = copy_out(value.data.data(), value.size, reinterpret_cast<LPBYTE>(lpData), &room);
    *lpcbData = static_cast<LONG>(room);
    return rc;
}

LONG WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD)
{
    uint32_t parent = 0;
    if (!wire_handle(hKey, parent))
        return ERROR_INVALID_HANDLE;
    if (dwType != REG_SZ || !lpData)
        return ERROR_INVALID_PARAMETER;
    TemporaryKey key;
    // Unlike the query, creates a missing subkey before writing its default value.
    if (LONG rc = key.open(parent, lpSubKey, KEY_SET_VALUE, true))
        return rc;
    // The string and its terminator, whatever cbData says.
    std::u16string text = wide(lpData);
    // c_str() ends in a zero, so size() + 1 units can be read: abc is sent as 8 bytes.
    return set_value(key.key(), u"", REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

LONG WINAPI RegFlushKey(HKEY hKey)
{
    uint32_t key = 0;
    if (!wire_handle(hKey, key))
        return ERROR_INVALID_HANDLE;
    return check_key(key);
}

LONG WINAPI RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult)
{
    // The null subkey turns into an empty one, so this asks for HKEY_CURRENT_USER itself with the
    // given rights.
    return RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, samDesired, phkResult);
}

}  // extern "C"
