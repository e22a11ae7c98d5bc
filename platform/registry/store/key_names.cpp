#include "registry/store/key_names.h"

#include <winerror.h>

#include <array>

namespace vnx2::registry {
namespace {

// Pairs where the capital is the even code unit and the small letter the
// odd one after it.
bool in_even_pair_range(char16_t c)
{
    return (c >= 0x0100 && c <= 0x012F) || (c >= 0x0132 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177) ||
           (c >= 0x03D8 && c <= 0x03EF) || (c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) ||
           (c >= 0x04D0 && c <= 0x052F);
}

// Pairs where the capital is the odd code unit.
bool in_odd_pair_range(char16_t c)
{
    return (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E) || (c >= 0x04C1 && c <= 0x04CE);
}

char16_t fold_greek(char16_t c)
{
    if ((c >= 0x03B1 && c <= 0x03C1) || (c >= 0x03C3 && c <= 0x03CB))
        return static_cast<char16_t>(c - 0x20);
    switch (c) {
    case 0x0371: return 0x0370;
    case 0x0373: return 0x0372;
    case 0x0377: return 0x0376;
    case 0x037B: return 0x03FD;
    case 0x037C: return 0x03FE;
    case 0x037D: return 0x03FF;
    case 0x03AC: return 0x0386;
    case 0x03AD: return 0x0388;
    case 0x03AE: return 0x0389;
    case 0x03AF: return 0x038A;
    case 0x03C2: return 0x03A3;  // final sigma
    case 0x03CC: return 0x038C;
    case 0x03CD: return 0x038E;
    case 0x03CE: return 0x038F;
    case 0x03D0: return 0x0392;
    case 0x03D1: return 0x0398;
    case 0x03D5: return 0x03A6;
    case 0x03D6: return 0x03A0;
    case 0x03D7: return 0x03CF;
    case 0x03F0: return 0x039A;
    case 0x03F1: return 0x03A1;
    case 0x03F2: return 0x03F9;
    case 0x03F3: return 0x037F;
    case 0x03F5: return 0x0395;
    case 0x03F8: return 0x03F7;
    case 0x03FB: return 0x03FA;
    default: return c;
    }
}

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

char16_t fold_char(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    if (c < 0x100) {
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            return static_cast<char16_t>(c - 0x20);
        if (c == 0xFF)
            return 0x0178;
        if (c == 0xB5)
            return 0x039C;  // micro sign folds with Greek mu
        return c;
    }
    if (c < 0x180) {
        if (in_even_pair_range(c))
            return static_cast<char16_t>(c & ~1u);
        if (in_odd_pair_range(c))
            return (c & 1u) ? c : static_cast<char16_t>(c - 1);
        if (c == 0x0131)
            return u'I';  // dotless i
        if (c == 0x017F)
            return u'S';  // long s
        return c;
    }
    if (c >= 0x0370 && c < 0x0400)
        return in_even_pair_range(c) ? static_cast<char16_t>(c & ~1u) : fold_greek(c);
    if (c >= 0x0400 && c < 0x0530) {
        if (c >= 0x0430 && c <= 0x044F)
            return static_cast<char16_t>(c - 0x20);
        if (c >= 0x0450 && c <= 0x045F)
            return static_cast<char16_t>(c - 0x50);
        if (c == 0x04CF)
            return 0x04C0;
        if (in_even_pair_range(c))
            return static_cast<char16_t>(c & ~1u);
        if (in_odd_pair_range(c))
            return (c & 1u) ? c : static_cast<char16_t>(c - 1);
        return c;
    }
    return c;
}

std::u16string fold_name(std::u16string_view name)
{
    std::u16string out(name);
    for (auto& c : out)
        c = fold_char(c);
    return out;
}

bool names_equal(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold_char(a[i]) != fold_char(b[i]))
            return false;
    return true;
}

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
            rest = end == std::u16string_view::npos ? std::u16string_view() : full_path.substr(end + 1);
            return root.key;
        }
    }
    return std::nullopt;
}

}  // namespace vnx2::registry
