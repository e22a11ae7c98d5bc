// Strings of the A functions: the machine's ANSI code page (CP_ACP).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vnx2::kernel {

std::u16string from_ansi(std::string_view text);
// NULL gives an empty string.
std::u16string from_ansi(const char* text);
std::string to_ansi(std::u16string_view text);

}  // namespace vnx2::kernel
