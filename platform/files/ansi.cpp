/*
 * Copies a path's ANSI form with its terminator, or returns the size needed, terminator included,
 * when it does not fit.
 */
#include "files/ansi.h"

#include <cstring>

namespace vnx2::files {

DWORD copy_ansi_path_out(const std::u16string& text, LPSTR buffer, DWORD size)
{
    std::string ansi = to_ansi(text);
    if (!buffer || size < ansi.size() + 1)
        return static_cast<DWORD>(ansi.size() + 1);
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    return static_cast<DWORD>(ansi.size());
}

}  // namespace vnx2::files
