/*
 * Translates between COLORREFs, 0x00RRGGBB values and the values stored on a surface, with
 * 0x00RRGGBB as the common middle form. Single colours go through rgb_of and pixel_of_rgb, and
 * rgb_of_pixel leads back, with a loss at the lower depths. For whole transfers, blit_map
 * describes the translation as a table or rule for the rasteriser, while convert_source applies
 * the colour functions pixel by pixel and returns a new surface.
 */
#include "colors.h"

namespace vnx2::gdi::engine {

uint32_t rgb_of(COLORREF color, const std::vector<uint32_t>* palette) {
    // A high byte of 1 marks a palette index in the low 16 bits. An index without a palette or
    // past its end gives black. Other high bytes are ignored, and the rest is read as a colour
    // with red in the low byte: 0x000000FF becomes 0xFF0000.
    if ((color & 0xFF000000) == 0x01000000) {
        size_t index = color & 0xFFFF;
        if (palette && index < palette->size()) return (*palette)[index] & 0xFFFFFF;
        return 0;
    }
    return swap_rb(color & 0xFFFFFF);
}

size_t nearest_index(const std::vector<uint32_t>& palette, uint32_t rgb) {
    size_t best = 0;
    int64_t best_distance = INT64_MAX;
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    for (size_t i = 0; i < palette.size(); ++i) {
        int dr = r - static_cast<int>((palette[i] >> 16) & 0xFF);
        int dg = g - static_cast<int>((palette[i] >> 8) & 0xFF);
        int db = b - static_cast<int>(palette[i] & 0xFF);
        int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
        // The strict comparison keeps the lowest index among equally near entries, so duplicate
        // palette colours resolve to the first. An empty palette returns 0, which is not a usable
        // index there.
        if (d < best_distance) {
            best_distance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

uint32_t pixel_of_rgb(const raster::Surface& surface, uint32_t rgb) {
    rgb &= 0xFFFFFF;
    switch (surface.bpp) {
    case 1:
    case 4:
    case 8:
        if (surface.palette.empty()) {
            // Without a colour table: gray levels.
            uint32_t gray = (((rgb >> 16) & 0xFF) * 30 + ((rgb >> 8) & 0xFF) * 59 + (rgb & 0xFF) * 11) / 100;
            // The weights add up to 100, so white stays 255. The shift keeps the top bits: 255
            // becomes 15 at 4 bpp and 1 at 1 bpp.
            return gray >> (8 - surface.bpp);
        }
        return static_cast<uint32_t>(nearest_index(surface.palette, rgb));
    // Each channel keeps its top five bits: 0xFF8000 gives red 31 and green 16, stored as 0x7E00.
    case 16: return (((rgb >> 19) & 0x1F) << 10) | (((rgb >> 11) & 0x1F) << 5) | ((rgb >> 3) & 0x1F);
    default: return rgb;
    }
}

uint32_t rgb_of_pixel(const raster::Surface& surface, uint32_t pixel) {
    switch (surface.bpp) {
    case 1:
    case 4:
    case 8:
        if (pixel < surface.palette.size()) return surface.palette[pixel] & 0xFFFFFF;
        if (surface.palette.empty()) {
            // Scales the highest pixel value to 255, so 15 at 4 bpp comes back as white. Only an
            // empty palette means gray; an index past the end of a real one gives black.
            uint32_t v = pixel * 255 / ((1u << surface.bpp) - 1);
            return v << 16 | v << 8 | v;
        }
        return 0;
    case 16: {
        uint32_t r = ((pixel >> 10) & 0x1F) * 255 / 31, g = ((pixel >> 5) & 0x1F) * 255 / 31,
                 b = (pixel & 0x1F) * 255 / 31;
        return r << 16 | g << 8 | b;
    }
    default: return pixel & 0xFFFFFF;
    }
}

namespace {

bool indexed(int32_t bpp) { return bpp <= 8; }

// Colour of each source index as the destination sees it.
std::vector<uint32_t> source_colors(const raster::Surface& src, const raster::Surface& dst,
                                    const BlitColors& colors) {
    size_t n = size_t{1} << src.bpp;
    std::vector<uint32_t> out(n);
    // A mono source takes the text and background colours only on a destination that is not mono.
    // Between two mono surfaces the source's own palette counts.
    if (src.bpp == 1 && dst.bpp != 1) {
        out[0] = rgb_of(colors.text_color);
        out[1] = rgb_of(colors.bk_color);
        return out;
    }
    for (size_t i = 0; i < n; ++i) out[i] = rgb_of_pixel(src, static_cast<uint32_t>(i));
    return out;
}

}  // namespace

bool blit_map(const raster::Surface& src, const raster::Surface& dst, const BlitColors& colors,
              raster::ColorMap& out) {
    // Returning true without setting a kind leaves the default map, used where source values can
    // be stored unchanged.
    out = {};
    if (dst.bpp == 1 && src.bpp != 1) {
        // Colour to mono: the background colour becomes white, all else black.
        uint32_t bk = rgb_of(colors.bk_color);
        if (indexed(src.bpp)) {
            out.kind = raster::ColorMap::Kind::Table;
            auto cols = source_colors(src, dst, colors);
            for (uint32_t c : cols) out.table.push_back(c == bk ? 1u : 0u);
        } else {
            out.kind = raster::ColorMap::Kind::ToMono;
            // Direct pixels are compared in the source's own format, so the background colour is
            // first reduced to it; at 16 bpp that drops the low three bits of each channel.
            out.match = pixel_of_rgb(src, bk);
        }
        return true;
    }
    if (indexed(src.bpp)) {
        // Equal depth is not enough for indexed surfaces: with different palettes the same index
        // means another colour, and a table is needed.
        if (src.bpp == dst.bpp && src.bpp != 1 && src.palette == dst.palette) return true;
        if (src.bpp == 1 && dst.bpp == 1 && src.palette == dst.palette) return true;
        out.kind = raster::ColorMap::Kind::Table;
        for (uint32_t c : source_colors(src, dst, colors)) out.table.push_back(pixel_of_rgb(dst, c));
        return true;
    }
    if (src.bpp == dst.bpp) return true;
    if (!indexed(dst.bpp)) {
        out.kind = raster::ColorMap::Kind::ToDirect;
        return true;
    }
    return false;
}

std::unique_ptr<raster::OwnedSurface> convert_source(const raster::Surface& src, const raster::Surface& dst,
                                                     const BlitColors& colors) {
    auto out = std::make_unique<raster::OwnedSurface>(src.width, src.height, dst.bpp);
    raster::Surface& o = out->surface();
    // Sharing the destination's palette lets a later blit_map on the copy find equal formats and
    // equal palettes.
    o.palette = dst.palette;
    if (dst.bpp == 1 && src.bpp != 1) {
        uint32_t bk = rgb_of(colors.bk_color);
        for (int32_t y = 0; y < src.height; ++y)
            for (int32_t x = 0; x < src.width; ++x)
                o.set_pixel(x, y, rgb_of_pixel(src, src.pixel(x, y)) == bk ? 1 : 0);
        return out;
    }
    // Cache the last colour: images have runs.
    uint32_t last_in = 0xFFFFFFFF, last_out = 0;
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x) {
            uint32_t p = src.pixel(x, y);
            if (p != last_in) {
                last_in = p;
                uint32_t rgb = src.bpp == 1 ? (p ? rgb_of(colors.bk_color) : rgb_of(colors.text_color))
                                            : rgb_of_pixel(src, p);
                last_out = pixel_of_rgb(dst, rgb);
            }
            o.set_pixel(x, y, last_out);
        }
    return out;
}

}  // namespace vnx2::gdi::engine
