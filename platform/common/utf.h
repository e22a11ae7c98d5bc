// UTF-8 and UTF-16 conversion for host names, environment, command lines
// and the machine's own texts.
#pragma once

#include <string>
#include <string_view>

namespace vnx2 {

std::string to_utf8(std::u16string_view text);
std::u16string from_utf8(std::string_view text);

}  // namespace vnx2
