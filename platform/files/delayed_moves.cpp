/*
 * Adds one rename or deletion to the registry's list of pending renames by reading the whole list,
 * appending an entry and writing it all back. Every failure it detects is returned as
 * ERROR_ACCESS_DENIED.
 */
#include "files/delayed_moves.h"

#include "files/pending_renames.h"
#include "files/registry_calls.h"

#include <cstring>
#include <vector>

namespace vnx2::files {

DWORD record_delayed_move(const std::u16string& source, const std::optional<std::u16string>& target, bool replace)
{
    if (!registry_available())
        return ERROR_ACCESS_DENIED;
    RegistryKey key;
    // Only administrators may write the Session Manager key.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, key.out(), nullptr) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    std::vector<PendingRename> entries;
    DWORD type = 0, size = 0;
    // The first query only asks for type and size; a missing value or one of another type leaves
    // the list empty.
    if (RegQueryValueExW(key.get(), kPendingRenamesValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size >= sizeof(WCHAR)) {
        std::u16string data(size / sizeof(WCHAR), u'\0');
        if (RegQueryValueExW(key.get(), kPendingRenamesValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                             &size) == ERROR_SUCCESS)
            entries = parse_pending_renames(std::u16string_view(data).substr(0, size / sizeof(WCHAR)));
    }
    PendingRename entry;
    entry.source = nt_path(source);
    // The "!" before the target marks that an existing file may be replaced; without a target the
    // entry stands for a deletion.
    if (target)
        entry.target = (replace ? u"!" : u"") + nt_path(*target);
    entries.push_back(std::move(entry));
    std::u16string data = format_pending_renames(entries);
    if (RegSetValueExW(key.get(), kPendingRenamesValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size() * sizeof(WCHAR))) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

}  // namespace vnx2::files
