// The A forms' strings: the machine's ANSI code page (CP_ACP).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vnx2::files {

std::u16string from_ansi(const char* text);
std::u16string from_ansi(std::string_view text);
std::string to_ansi(std::u16string_view text);

// copy_path_out's rule in bytes of the ANSI form.
DWORD copy_ansi_path_out(const std::u16string& text, LPSTR buffer, DWORD size);

}  // namespace vnx2::files
