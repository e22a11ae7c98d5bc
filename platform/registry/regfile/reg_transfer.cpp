// Export and import of .reg files through the Reg* functions, so that they
// see and change the registry as any program of the machine does.
#include "registry/regfile/reg_file.h"

#include "common/utf.h"
#include "registry/store/key_names.h"

#include <windows.h>

namespace vnx2::registry {
namespace {

// Goes through a signed 32-bit type to get sign extension, as the Windows headers do for these
// handles: 0x80000002 becomes 0xFFFFFFFF80000002 in 64 bits. Zero extension would give a different
// handle value.
HKEY predefined_handle(PredefinedKey key)
{
    return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(key))));
}

// Codes without a text of their own appear as a decimal number.
std::string describe(LONG rc)
{
    switch (rc) {
    case ERROR_FILE_NOT_FOUND:
        return "no such key";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_KEY_DELETED:
        return "the key was deleted meanwhile";
    case ERROR_NOT_READY:
        return "the machine's server cannot be reached";
    default:
        return "error " + std::to_string(rc);
    }
}

std::string named(std::u16string_view path, LONG rc) { return to_utf8(path) + ": " + describe(rc); }

// Closes the key at the end of a scope.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle()
    {
        if (key_)
            RegCloseKey(key_);
    }
    // A copy would be a second owner and close the same key twice.
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    // Hands out the raw slot without closing what it holds, so use it for one open call per
    // KeyHandle.
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Enumerates by index until ERROR_NO_MORE_ITEMS. The longest name and data are asked for again
// before each value, because another program may change the key in between.
bool export_values(HKEY key, const std::u16string& path, RegFileKey& out, std::string& error)
{
    for (DWORD index = 0;; ++index) {
        DWORD longest_name = 0;
        DWORD longest_data = 0;
        LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest_name,
                                   &longest_data, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            error = named(path, rc);
            return false;
        }
        // RegQueryInfoKeyW reports the longest name without its terminator, while RegEnumValueW
        // needs room for it, hence the extra unit.
        std::u16string name(longest_name + 1, u'\0');
        std::vector<uint8_t> data(longest_data);
        DWORD name_length = longest_name + 1;
        DWORD size = longest_data;
        DWORD type = 0;
        rc = RegEnumValueW(key, index, name.data(), &name_length, nullptr, &type, data.data(), &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            return true;
        if (rc == ERROR_MORE_DATA) {
            // At index 0 this wraps to the largest DWORD and the loop's increment brings it back
            // to 0. Without the step back, the retry would skip the value.
            --index;  // the value grew between the two calls: again
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            error = named(path, rc);
            return false;
        }
        // Both counts now tell what was returned, the name without its terminator, so the spare
        // room at the end is cut off.
        name.resize(name_length);
        data.resize(size);
        out.values.push_back({std::move(name), false, type, std::move(data)});
    }
}

// Works depth first and adds a key before its children, so an import meets parents before their
// subkeys. Each level keeps its key open while the levels below it run.
bool export_key(HKEY key, const std::u16string& path, RegFile& file, std::string& error)
{
    RegFileKey entry;
    entry.path = path;
    if (!export_values(key, path, entry, error))
        return false;
    file.keys.push_back(std::move(entry));
    for (DWORD index = 0;; ++index) {
        WCHAR name[kMaxKeyNameLength + 1];
        // RegEnumKeyExW takes the buffer size here and overwrites it with the name's length, so it
        // is set anew on each turn.
        DWORD length = kMaxKeyNameLength + 1;
        LONG rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return true;
        if (rc != ERROR_SUCCESS) {
            error = named(path, rc);
            return false;
        }
        std::u16string child_path = path + u"\\" + std::u16string(name, length);
        // Lives for one turn of the loop, so a child is closed before the next one is opened.
        KeyHandle child;
        rc = RegOpenKeyExW(key, name, 0, KEY_READ, child.out());
        if (rc == ERROR_FILE_NOT_FOUND)
            continue;  // deleted meanwhile
        if (rc != ERROR_SUCCESS) {
            error = named(child_path, rc);
            return false;
        }
        if (!export_key(child.get(), child_path, file, error))
            return false;
    }
}

bool export_path(std::u16string_view key_path, RegFile& file, std::string& error)
{
    std::u16string_view rest;
    auto root = split_root(key_path, rest);
    if (!root) {
        error = to_utf8(key_path) + ": the key does not start with a root key (HKEY_LOCAL_MACHINE ...)";
        return false;
    }
    // Starts from predefined_name rather than the caller's text, so the paths in the file carry
    // the root name in that form however it was given.
    std::u16string path(predefined_name(*root));
    std::vector<std::u16string_view> names;
    if (split_key_path(rest, names) != 0) {
        error = to_utf8(key_path) + ": bad key path";
        return false;
    }
    std::u16string subkey;
    for (auto name : names) {
        path += u'\\';
        path += name;
        // For the names A and B, subkey ends as A\B, and path as the root's name followed by \A\B.
        // With no names subkey stays empty, and the call below opens the root itself.
        subkey += (subkey.empty() ? u"" : u"\\") + std::u16string(name);
    }
    KeyHandle key;
    LONG rc = RegOpenKeyExW(predefined_handle(*root), subkey.c_str(), 0, KEY_READ, key.out());
    if (rc != ERROR_SUCCESS) {
        error = named(path, rc);
        return false;
    }
    return export_key(key.get(), path, file, error);
}

// RegDeleteKeyW refuses a key that still has subkeys, so the children go first, by recursion. The
// handle for listing them sits in an inner scope and is closed before the key itself is deleted.
// What was deleted before a failure stays deleted.
LONG delete_tree(HKEY parent, const std::u16string& subkey)
{
    {
        KeyHandle key;
        LONG rc = RegOpenKeyExW(parent, subkey.c_str(), 0, KEY_READ, key.out());
        if (rc != ERROR_SUCCESS)
            return rc;
        for (;;) {
            WCHAR name[kMaxKeyNameLength + 1];
            DWORD length = kMaxKeyNameLength + 1;
            // The index stays 0 because each deleted child moves the others up; a counting index
            // would skip some of them.
            rc = RegEnumKeyExW(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            if (rc != ERROR_SUCCESS)
                return rc;
            rc = delete_tree(key.get(), std::u16string(name, length));
            if (rc != ERROR_SUCCESS)
                return rc;
        }
    }
    return RegDeleteKeyW(parent, subkey.c_str());
}

bool import_key(const RegFileKey& entry, std::string& error)
{
    std::u16string_view rest;
    auto root = split_root(entry.path, rest);
    if (!root) {
        error = to_utf8(entry.path) + ": not a key path";
        return false;
    }
    std::u16string subkey(rest);
    HKEY root_key = predefined_handle(*root);
    if (entry.remove) {
        LONG rc = delete_tree(root_key, subkey);
        // A missing key passes, so importing the same file twice does not fail on a key that the
        // first import removed.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            error = named(entry.path, rc);
            return false;
        }
        return true;
    }
    KeyHandle key;
    // The right to set values is requested only when there are value lines. A bare key line can
    // then pass on an existing key that the user may read but not write.
    REGSAM access = entry.values.empty() ? KEY_QUERY_VALUE : KEY_QUERY_VALUE | KEY_SET_VALUE;
    LONG rc = RegCreateKeyExW(root_key, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key.out(),
                              nullptr);
    if (rc != ERROR_SUCCESS) {
        error = named(entry.path, rc);
        return false;
    }
    // Values are applied in file order, so with two lines for one name the later one wins.
    for (const auto& value : entry.values) {
        if (value.remove) {
            rc = RegDeleteValueW(key.get(), value.name.c_str());
            // A value that is already absent counts as deleted.
            if (rc == ERROR_FILE_NOT_FOUND)
                rc = ERROR_SUCCESS;
        } else {
            rc = RegSetValueExW(key.get(), value.name.c_str(), 0, value.type, value.data.data(),
                                static_cast<DWORD>(value.data.size()));
        }
        if (rc != ERROR_SUCCESS) {
            error = to_utf8(entry.path) + ": value \"" + to_utf8(value.name) + "\": " + describe(rc);
            return false;
        }
    }
    return true;
}

}  // namespace

bool export_registry(std::u16string_view key_path, std::vector<uint8_t>& out, std::string& error)
{
    RegFile file;
    if (key_path.empty()) {
        // Both trees are added to the same RegFile, so the output is one file with one header.
        if (!export_path(u"HKEY_LOCAL_MACHINE", file, error) || !export_path(u"HKEY_USERS", file, error))
            return false;
    } else if (!export_path(key_path, file, error)) {
        return false;
    }
    // Written once the whole export has succeeded; on failure out keeps its old content.
    out = write_reg_file(file);
    return true;
}

bool import_registry(const std::vector<uint8_t>& file, std::string& error)
{
    RegFile parsed;
    if (!read_reg_file(file, parsed, error))
        return false;
    // File order matters: a [-key] line followed by [key] replaces the whole key. Nothing is
    // rolled back, so entries applied before a failing one stay in the registry.
    for (const auto& key : parsed.keys)
        if (!import_key(key, error))
            return false;
    return true;
}

}  // namespace vnx2::registry
