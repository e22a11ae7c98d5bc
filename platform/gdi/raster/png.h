// Surfaces to and from PNG files: what `vnx2 render` and the virtual
// printer write and what tests read back.
#pragma once
#include <optional>
#include <string>
#include "surface.h"

namespace vnx2::raster {

// 1 bpp as 1-bit grey when index 0 is black and 1 white (or no palette),
// else by its palette; 4 and 8 bpp by palette; 16, 24 and 32 bpp as RGB.
// False when the file cannot be written.
bool write_png(const Surface& surface, const std::string& path);

// 1-bit grey as 1 bpp (0 black), palettes of 1, 4 or 8 bits as indexed
// surfaces with that palette (2 bits widen to 8), grey as 8 bpp with a grey
// palette, colour as 24 bpp; alpha is dropped. Empty on any error.
std::optional<OwnedSurface> read_png(const std::string& path);

}  // namespace vnx2::raster
