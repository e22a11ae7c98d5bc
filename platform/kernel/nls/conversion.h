// Conversion between code pages and UTF-16 with the rules of
// MultiByteToWideChar and WideCharToMultiByte, for explicit code pages.
// The API functions resolve CP_ACP and its kind first and then call these.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vnx2::nls {

// CP_ACP, CP_OEMCP, CP_MACCP and CP_THREAD_ACP become the code page they
// stand for; other values are returned unchanged.
UINT resolve_code_page(UINT code_page);

// A code page the converters below handle (after resolving).
bool is_supported_code_page(UINT code_page);

// MultiByteToWideChar for a resolved code page: the same arguments, result
// and last errors.
int multibyte_to_wide(UINT code_page, DWORD flags, const char* src, int src_size, char16_t* dst, int dst_size);

// WideCharToMultiByte for a resolved code page.
int wide_to_multibyte(UINT code_page, DWORD flags, const char16_t* src, int src_size, char* dst, int dst_size,
                      const char* default_char, BOOL* used_default_char);

// Whole-string conversions for the platform's own use: unmappable input
// becomes the code page's default character, and nothing fails.
std::u16string to_utf16(UINT code_page, std::string_view text);
std::string from_utf16(UINT code_page, std::u16string_view text);

}  // namespace vnx2::nls
