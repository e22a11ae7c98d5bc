// Colours between COLORREFs, surface pixel values and the translations of
// bit-block transfers (mono sources take the text and background colours,
// colour sources to mono compare with the background colour).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include <windows.h>
#include "gdi/raster/paint.h"
#include "gdi/raster/surface.h"

namespace vnx2::gdi::engine {

// 0x00RRGGBB of a COLORREF; PALETTEINDEX through `palette` (0x00RRGGBB
// entries) when there is one.
uint32_t rgb_of(COLORREF color, const std::vector<uint32_t>* palette = nullptr);
inline uint32_t swap_rb(uint32_t c) { return (c & 0x00FF00) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16); }
inline COLORREF colorref_of_rgb(uint32_t rgb) { return swap_rb(rgb & 0xFFFFFF); }

// The stored value of a colour on a surface: the nearest palette entry up
// to 8 bpp, 5-5-5 at 16 bpp, the colour itself at 24 and 32 bpp.
uint32_t pixel_of_rgb(const raster::Surface& surface, uint32_t rgb);
uint32_t rgb_of_pixel(const raster::Surface& surface, uint32_t pixel);
size_t nearest_index(const std::vector<uint32_t>& palette, uint32_t rgb);

// How a source's pixels become a destination's, as BitBlt translates them.
struct BlitColors {
    COLORREF text_color = 0;
    COLORREF bk_color = 0xFFFFFF;
};
// False when no map of the rasteriser covers the pair (direct colour into
// an indexed format other than mono); convert_source then gives a copy of
// the source in the destination's format.
bool blit_map(const raster::Surface& src, const raster::Surface& dst, const BlitColors& colors,
              raster::ColorMap& out);
std::unique_ptr<raster::OwnedSurface> convert_source(const raster::Surface& src, const raster::Surface& dst,
                                                     const BlitColors& colors);

}  // namespace vnx2::gdi::engine
