// Hands a computed string to the caller the way the locale functions do:
// with its terminator, the size needed when the capacity is 0, and
// ERROR_INSUFFICIENT_BUFFER when it does not fit.
#pragma once

#include <windows.h>

#include <string_view>

namespace vnx2::nls {

int deliver(std::u16string_view text, LPWSTR out, int capacity);

// The same for an ANSI function: text is converted to the code page first
// and sizes are in bytes.
int deliver(UINT code_page, std::u16string_view text, LPSTR out, int capacity);

}  // namespace vnx2::nls
