/*
 * Translates between ServiceConfig objects and registry values, with one key per service. Reads go
 * through the store each time and nothing is cached here, so edits made to the keys by others show
 * up at the next call. Lookups enumerate the subkeys to get the stored spelling of a name, then
 * read the values of that key. Writes that touch several values run in a store transaction and
 * stop at the first error code. The byte helpers at the top define how strings, numbers and string
 * lists look in value data.
 */
#include "services/manager/service_database.h"

#include "common/case_fold.h"

#include <winerror.h>
#include <winnt.h>

#include <algorithm>
#include <cstring>

namespace vnx2::services {
namespace {

// UTF-16 data with its terminator, which comes from the zero-filled extra unit: "ab" takes 6
// bytes.
std::vector<uint8_t> string_bytes(std::u16string_view text)
{
    std::vector<uint8_t> out((text.size() + 1) * 2, 0);
    std::memcpy(out.data(), text.data(), text.size() * 2);
    return out;
}

std::vector<uint8_t> dword_bytes(uint32_t value)
{
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

// Accepts data with no terminator or with several. An odd last byte is dropped by the division,
// and the result may be empty.
std::u16string string_of(const registry::Value& value)
{
    std::u16string text(value.data.size() / 2, u'\0');
    std::memcpy(text.data(), value.data.data(), text.size() * 2);
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

}  // namespace

// Each string ends in a null and one more null ends the list: {"A", "BC"} gives 6 units, 12 bytes.
// An empty list is a single null. An empty string inside the list would read back as its end.
std::vector<uint8_t> multi_sz_bytes(const std::vector<std::u16string>& strings)
{
    std::u16string all;
    for (const auto& s : strings) {
        all += s;
        all += u'\0';
    }
    all += u'\0';
    std::vector<uint8_t> out(all.size() * 2);
    std::memcpy(out.data(), all.data(), out.size());
    return out;
}

std::vector<std::u16string> multi_sz_strings(const std::vector<uint8_t>& data)
{
    std::vector<std::u16string> out;
    std::u16string current;
    // Stops at the first empty string, which is the list's end mark, and ignores an odd last byte.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == u'\0') {
            if (current.empty())
                break;
            out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next one
            // is collected.
            current.clear();
        } else {
            current += c;
        }
    }
    // Keeps a last string whose terminator is missing.
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

std::u16string driver_image_path(const std::u16string& path)
{
    bool dos_full = path.size() >= 3 && path[1] == u':' && path[2] == u'\\' &&
                    ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    return dos_full ? u"\\??\\" + path : path;
}

std::u16string ServiceDatabase::key_of(std::u16string_view name) const
{
    return std::u16string(kServicesKey) + u"\\" + std::u16string(name);
}

// Returns an empty list when the Services key cannot be opened. Subkeys for which read finds no
// Type are left out.
std::vector<ServiceConfig> ServiceDatabase::all()
{
    std::vector<ServiceConfig> out;
    registry::KeyId services = 0;
    if (store_.open_path(kServicesKey, services) != ERROR_SUCCESS)
        return out;
    registry::Subkey subkey;
    for (uint32_t i = 0; store_.enum_key(services, i, subkey) == ERROR_SUCCESS; ++i)
        if (auto config = read(subkey.name))
            out.push_back(std::move(*config));
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return name_less(a.name, b.name); });
    return out;
}

std::optional<ServiceConfig> ServiceDatabase::find(std::u16string_view name)
{
    registry::KeyId services = 0;
    if (name.empty() || store_.open_path(kServicesKey, services) != ERROR_SUCCESS)
        return std::nullopt;
    registry::Subkey subkey;
    // Walks the keys instead of opening the name directly, so the returned config carries the name
    // as stored, whatever case the caller used. A matching key without a Type still gives nothing.
    for (uint32_t i = 0; store_.enum_key(services, i, subkey) == ERROR_SUCCESS; ++i)
        if (names_equal(subkey.name, name))
            return read(subkey.name);
    return std::nullopt;
}

std::optional<ServiceConfig> ServiceDatabase::read(const std::u16string& name)
{
    std::u16string key = key_of(name);
    registry::Value value;
    // Leaves out untouched when the value is missing or shorter than 4 bytes, so the defaults of
    // ServiceConfig stand for absent numbers.
    auto dword = [&](std::u16string_view value_name, uint32_t& out) {
        if (store_.get_value(key, value_name, value) != ERROR_SUCCESS || value.data.size() < 4)
            return false;
        std::memcpy(&out, value.data.data(), 4);
        return true;
    };
    auto text = [&](std::u16string_view value_name) {
        return store_.get_value(key, value_name, value) == ERROR_SUCCESS ? string_of(value) : std::u16string();
    };
    auto list = [&](std::u16string_view value_name) {
        return store_.get_value(key, value_name, value) == ERROR_SUCCESS ? multi_sz_strings(value.data)
                                                                         : std::vector<std::u16string>();
    };
    ServiceConfig config;
    // Type decides whether the key is a service at all, so it is read first and is the one value
    // whose absence fails the read.
    if (!dword(u"Type", config.type))
        return std::nullopt;
    config.name = name;
    dword(u"Start", config.start);
    dword(u"ErrorControl", config.error_control);
    config.image_path = text(u"ImagePath");
    config.display_name = text(u"DisplayName");
    if (config.display_name.empty())
        config.display_name = name;
    config.group = text(u"Group");
    config.depend_on_service = list(u"DependOnService");
    config.depend_on_group = list(u"DependOnGroup");
    config.object_name = text(u"ObjectName");
    uint32_t flag = 0;
    // A DeleteFlag that exists but holds 0 does not mark the service.
    config.marked_for_delete = dword(u"DeleteFlag", flag) && flag != 0;
    return config;
}

// Returns the first failing code, after which no further value is attempted. DeleteFlag is not
// among the values, so writing a config neither sets nor clears the mark.
uint32_t ServiceDatabase::write(const ServiceConfig& c)
{
    std::u16string key = key_of(c.name);
    return store_.in_transaction([&]() -> uint32_t {
        auto put = [&](std::u16string_view name, uint32_t type, const std::vector<uint8_t>& data) {
            return store_.set_value(key, name, type, data);
        };
        auto put_or_drop = [&](std::u16string_view name, uint32_t type, bool present, const std::vector<uint8_t>& data) {
            if (present)
                return put(name, type, data);
            uint32_t rc = store_.delete_value(key, name);
            // A value that was not there is already in the wanted state, so that counts as
            // success.
            return rc == ERROR_FILE_NOT_FOUND ? static_cast<uint32_t>(ERROR_SUCCESS) : rc;
        };
        uint32_t rc = put(u"Type", REG_DWORD, dword_bytes(c.type));
        if (!rc)
            rc = put(u"Start", REG_DWORD, dword_bytes(c.start));
        if (!rc)
            rc = put(u"ErrorControl", REG_DWORD, dword_bytes(c.error_control));
        if (!rc)
            rc = put(u"ImagePath", REG_EXPAND_SZ, string_bytes(c.image_path));
        if (!rc)
            rc = put(u"DisplayName", REG_SZ, string_bytes(c.display_name));
        if (!rc)
            rc = put_or_drop(u"Group", REG_SZ, !c.group.empty(), string_bytes(c.group));
        if (!rc)
            rc = put_or_drop(u"DependOnService", REG_MULTI_SZ, !c.depend_on_service.empty(),
                             multi_sz_bytes(c.depend_on_service));
        if (!rc)
            rc = put_or_drop(u"DependOnGroup", REG_MULTI_SZ, !c.depend_on_group.empty(),
                             multi_sz_bytes(c.depend_on_group));
        if (!rc)
            rc = put_or_drop(u"ObjectName", REG_SZ, !c.object_name.empty(), string_bytes(c.object_name));
        return rc;
    });
}

// Sets the flag and leaves the rest of the key in place, so the service can still be found and
// queried until the manager removes it.
uint32_t ServiceDatabase::mark_for_delete(const std::u16string& name)
{
    return store_.set_value(key_of(name), u"DeleteFlag", REG_DWORD, dword_bytes(1));
}

// Takes the whole tree, so the Enum subkey of a legacy driver goes too.
uint32_t ServiceDatabase::remove(const std::u16string& name) { return store_.delete_tree(key_of(name)); }

uint32_t ServiceDatabase::write_legacy_enum(const std::u16string& name)
{
    std::u16string upper = fold_name(name);
    std::u16string key = key_of(name) + u"\\Enum";
    return store_.in_transaction([&]() -> uint32_t {
        // A driver named "Beep" gets "Root\LEGACY_BEEP\0000". The values are fixed for a given
        // name, so a repeated start writes the same ones again.
        uint32_t rc = store_.set_value(key, u"0", REG_SZ, string_bytes(u"Root\\LEGACY_" + upper + u"\\0000"));
        if (!rc)
            rc = store_.set_value(key, u"Count", REG_DWORD, dword_bytes(1));
        if (!rc)
            rc = store_.set_value(key, u"NextInstance", REG_DWORD, dword_bytes(1));
        return rc;
    });
}

std::vector<std::u16string> ServiceDatabase::group_order()
{
    registry::Value value;
    // A list that cannot be read gives an empty order, in which case the manager sorts no group
    // ahead of another.
    if (store_.get_value(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ServiceGroupOrder", u"List", value) !=
        ERROR_SUCCESS)
        return {};
    return multi_sz_strings(value.data);
}

}  // namespace vnx2::services
