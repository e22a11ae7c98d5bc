// Wide strings of the interface.
#pragma once

#include <windows.h>

#include "common/utf.h"

#include <string>

namespace vnx2::kernel {

using vnx2::from_utf8;
using vnx2::to_utf8;

// Length of a zero-terminated wide string; 0 for nullptr.
size_t wide_length(LPCWSTR text);
inline std::u16string wide_string(LPCWSTR text) { return text ? std::u16string(text, wide_length(text)) : std::u16string(); }

}  // namespace vnx2::kernel
