// What the loader needs of the national language functions: ANSI
// conversions for the A functions and the user's language for resources.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace vnx2::loader {

// text in the ANSI code page (CP_ACP); nullopt when it cannot be converted.
std::optional<std::string> to_ansi(std::u16string_view text);
// A terminated ANSI string as UTF-16; nullopt when it cannot be converted.
std::optional<std::u16string> from_ansi(const char* text);

// The language FindResourceW and LoadStringW prefer: the user's.
LANGID user_language();

}  // namespace vnx2::loader
