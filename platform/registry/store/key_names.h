// Names of keys and values: they ignore case and keep it, and key paths are
// backslash-separated runs of names below one of the predefined roots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vnx2::registry {

// Windows' limits on one key name and one value name, in characters.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// The upper-case form of one UTF-16 code unit for comparisons: Latin,
// Latin-1, Latin Extended-A, Greek and Cyrillic; other units are their own.
char16_t fold_char(char16_t c);
std::u16string fold_name(std::u16string_view name);
bool names_equal(std::u16string_view a, std::u16string_view b);

// Splits a relative key path into its names. A path that starts with a
// backslash gives ERROR_BAD_PATHNAME, a name longer than 255 characters
// ERROR_INVALID_PARAMETER; empty names between backslashes are skipped.
uint32_t split_key_path(std::u16string_view path, std::vector<std::u16string_view>& names);

// The predefined keys, by their handle values (HKEY_CLASSES_ROOT ...).
enum class PredefinedKey : uint32_t {
    ClassesRoot = 0x80000000u,
    CurrentUser = 0x80000001u,
    LocalMachine = 0x80000002u,
    Users = 0x80000003u,
    PerformanceData = 0x80000004u,
    CurrentConfig = 0x80000005u,
    DynData = 0x80000006u,
};

// Where a predefined key lives in the store: below HKEY_LOCAL_MACHINE or
// HKEY_USERS, at this relative path (the user's SID for HKEY_CURRENT_USER).
struct PredefinedTarget {
    bool users = false;
    std::u16string path;
};
std::optional<PredefinedTarget> predefined_target(PredefinedKey key, std::u16string_view user_sid);

// The full name of a predefined key ("HKEY_LOCAL_MACHINE").
std::u16string_view predefined_name(PredefinedKey key);

// Splits "HKEY_LOCAL_MACHINE\SOFTWARE\..." (or HKLM, HKCU, HKCR, HKU, HKCC)
// into its root and the rest of the path; nothing for an unknown root.
std::optional<PredefinedKey> split_root(std::u16string_view full_path, std::u16string_view& rest);

}  // namespace vnx2::registry
