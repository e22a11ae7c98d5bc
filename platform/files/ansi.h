// The A forms' strings: the machine's ANSI code page (CP_ACP).
#pragma once

#include <windows.h>

#include "kernel/ansi.h"

#include <string>
#include <string_view>

namespace vnx2::files {

using kernel::from_ansi;
using kernel::to_ansi;

// copy_path_out's rule in bytes of the ANSI form.
DWORD copy_ansi_path_out(const std::u16string& text, LPSTR buffer, DWORD size);

}  // namespace vnx2::files
