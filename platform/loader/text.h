// Small text helpers of the loader: host paths in UTF-16 and the case
// folding that module and resource names compare under (CharUpperW's).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vnx2::loader {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

char16_t upper_char(char16_t c);
std::u16string to_upper(std::u16string_view text);
bool equal_ignore_case(std::u16string_view a, std::u16string_view b);

// Length of a terminated UTF-16 string, at most limit characters.
size_t bounded_length(const WCHAR* text, size_t limit = 32767);

}  // namespace vnx2::loader
