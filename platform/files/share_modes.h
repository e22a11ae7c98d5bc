// The share-mode rule of Windows files: an open names what it will do
// (access) and what it lets later opens do (share); two opens of one file
// coexist only if each one's access is shared by the other. Opens that touch
// neither data nor the file's existence (attribute queries) take no part.
// Header-only: the machine server applies it to every open of the machine.
#pragma once

#include <winnt.h>

#include <cstdint>

namespace vnx2::files {

// Generic rights of a file open, as the file object's specific rights.
constexpr uint32_t map_generic_file_access(uint32_t access)
{
    uint32_t mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (access & GENERIC_READ)
        mapped |= FILE_GENERIC_READ;
    if (access & GENERIC_WRITE)
        mapped |= FILE_GENERIC_WRITE;
    if (access & GENERIC_EXECUTE)
        mapped |= FILE_GENERIC_EXECUTE;
    if (access & (GENERIC_ALL | MAXIMUM_ALLOWED))
        mapped |= FILE_ALL_ACCESS;
    return mapped;
}

constexpr uint32_t kReadRights = FILE_READ_DATA | FILE_EXECUTE;
constexpr uint32_t kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA;

// Whether an open takes part in share checks at all.
constexpr bool takes_share_part(uint32_t access)
{
    return (access & (kReadRights | kWriteRights | DELETE)) != 0;
}

// Whether `held` (an open already there) lets `wanted` through, and the
// reverse: both directions must hold.
constexpr bool shares_compatible(uint32_t held_access, uint32_t held_share, uint32_t wanted_access,
                                 uint32_t wanted_share)
{
    if (!takes_share_part(held_access) || !takes_share_part(wanted_access))
        return true;
    auto allows = [](uint32_t share, uint32_t access) {
        if ((access & kReadRights) && !(share & FILE_SHARE_READ))
            return false;
        if ((access & kWriteRights) && !(share & FILE_SHARE_WRITE))
            return false;
        if ((access & DELETE) && !(share & FILE_SHARE_DELETE))
            return false;
        return true;
    };
    return allows(held_share, wanted_access) && allows(wanted_share, held_access);
}

}  // namespace vnx2::files
