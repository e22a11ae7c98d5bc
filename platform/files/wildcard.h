// The wildcards of FindFirstFileW on long names: "*" any run, "?" one
// character, ignoring case; "*.*" and a final ".*" also take names without
// an extension, and a final "." asks for names without one.
#pragma once

#include <string_view>

namespace vnx2::files {

bool wildcard_match(std::u16string_view pattern, std::u16string_view name);
bool has_wildcards(std::u16string_view pattern);

}  // namespace vnx2::files
