/*
 * Compares and splits registry names and maps the predefined roots to places in the store.
 * Comparison is passed on to the shared case folding. One table of root names serves both
 * directions: split_root goes from a written path to a root, predefined_name from a root to its
 * full name. predefined_target then tells which store root and relative path stand for that root.
 */
#include "registry/store/key_names.h"

#include "common/case_fold.h"

#include <winerror.h>

#include <array>

namespace vnx2::registry {
namespace {

struct RootName {
    std::u16string_view name;
    std::u16string_view abbreviation;
    PredefinedKey key;
};

constexpr std::array<RootName, 5> kRootNames{{
    {u"HKEY_CLASSES_ROOT", u"HKCR", PredefinedKey::ClassesRoot},
    {u"HKEY_CURRENT_USER", u"HKCU", PredefinedKey::CurrentUser},
    {u"HKEY_LOCAL_MACHINE", u"HKLM", PredefinedKey::LocalMachine},
    {u"HKEY_USERS", u"HKU", PredefinedKey::Users},
    {u"HKEY_CURRENT_CONFIG", u"HKCC", PredefinedKey::CurrentConfig},
}};

}  // namespace

// The store writes folded names into its database, so a change of the folding could make keys and
// values already stored there impossible to find.
char16_t fold_char(char16_t c) { return fold_upper(c); }

std::u16string fold_name(std::u16string_view name) { return vnx2::fold_name(name); }

bool names_equal(std::u16string_view a, std::u16string_view b) { return vnx2::names_equal(a, b); }

// The names are views into path, whose buffer has to outlive them. An empty path gives no names
// and succeeds, which the store takes as the base key itself.
uint32_t split_key_path(std::u16string_view path, std::vector<std::u16string_view>& names)
{
    names.clear();
    if (!path.empty() && path.front() == u'\\')
        return ERROR_BAD_PATHNAME;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        auto name = path.substr(start, end - start);
        if (name.size() > kMaxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// With an empty SID, CurrentUser would come out as HKEY_USERS itself, so callers have to rule that
// out first, as RegistryStore::resolve does.
std::optional<PredefinedTarget> predefined_target(PredefinedKey key, std::u16string_view user_sid)
{
    switch (key) {
    case PredefinedKey::ClassesRoot:
        return PredefinedTarget{false, u"SOFTWARE\\Classes"};
    case PredefinedKey::CurrentUser:
        return PredefinedTarget{true, std::u16string(user_sid)};
    case PredefinedKey::LocalMachine:
        return PredefinedTarget{false, u""};
    case PredefinedKey::Users:
        return PredefinedTarget{true, u""};
    case PredefinedKey::CurrentConfig:
        return PredefinedTarget{false, u"SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current"};
    default:
        return std::nullopt;
    }
}

std::u16string_view predefined_name(PredefinedKey key)
{
    for (const auto& root : kRootNames)
        if (root.key == key)
            return root.name;
    return u"";
}

std::optional<PredefinedKey> split_root(std::u16string_view full_path, std::u16string_view& rest)
{
    size_t end = full_path.find(u'\\');
    auto first = full_path.substr(0, end);
    for (const auto& root : kRootNames) {
        if (names_equal(first, root.name) || names_equal(first, root.abbreviation)) {
            // Without the test, npos + 1 would wrap to 0 and hand back the root's own name as the
            // rest.
            rest = end == std::u16string_view::npos ? std::u16string_view() : full_path.substr(end + 1);
            return root.key;
        }
    }
    return std::nullopt;
}

}  // namespace vnx2::registry
