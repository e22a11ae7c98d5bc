// What the registry functions of the core library share: key handles as the
// machine server knows them, and the ANSI code page conversions.
#pragma once

#include <windows.h>

#include "kernel/ansi.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vnx2::registry::client {

// The server's number of a key handle. False for NULL and for values that
// are no key (handles are 32-bit; the predefined ones come sign-extended).
bool wire_handle(HKEY key, uint32_t& wire);
inline HKEY make_handle(uint32_t wire) { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(wire)); }
bool is_predefined(uint32_t wire);

std::u16string wide(LPCWSTR text);
using kernel::from_ansi;
using kernel::to_ansi;

// String types, which the A functions convert.
inline bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A value as the server answers: data is present when it fitted `max_data`.
struct FetchedValue {
    uint32_t type = 0;
    uint32_t size = 0;
    std::vector<uint8_t> data;
    bool complete = false;
};
LONG fetch_value(uint32_t key, std::u16string name, uint32_t max_data, FetchedValue& value);

// Hands out data as RegQueryValueExW does: NULL lpData gives only the size,
// a short buffer ERROR_MORE_DATA with the size needed.
LONG copy_out(const void* data, uint32_t size, LPBYTE lpData, LPDWORD lpcbData);

}  // namespace vnx2::registry::client
