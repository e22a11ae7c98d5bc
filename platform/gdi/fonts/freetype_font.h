// Realisation of a logical font with FreeType, without the process cache.
#pragma once
#include <memory>
#include "font.h"

namespace vnx2::gdi::fonts {

// Null when no scalable face can be found or opened.
std::shared_ptr<RealizedFont> realize_with_freetype(const LOGFONTW& logfont, int32_t dpi);

}  // namespace vnx2::gdi::fonts
