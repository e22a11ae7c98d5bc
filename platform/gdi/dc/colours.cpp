// Colours of the dc core: the default palettes of indexed bitmaps, the
// system palette, nearest colours and the stored pixel values of surfaces.
#include <array>
#include "dc_state.h"
#include "objects.h"

namespace vnx2::gdi {

namespace {

// The twenty static colours: ten at the start and ten at the end of an
// 8-bpp palette (0x00RRGGBB).
constexpr std::array<uint32_t, 10> kStaticLow = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                                 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
constexpr std::array<uint32_t, 10> kStaticHigh = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                                  0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Depths other than 1 and 4 get the 256-entry table. Entry order matters, since stored pixels are
// indices into it.
std::vector<uint32_t> make_palette(int bpp) {
    switch (bpp) {
    case 1:
        return {0x000000, 0xFFFFFF};
    case 4:
        return {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    default: {
        std::vector<uint32_t> p(kStaticLow.begin(), kStaticLow.end());
        // A 6x6x6 colour cube and a grey ramp between the static colours.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back(static_cast<uint32_t>((r * 51) << 16 | (g * 51) << 8 | (b * 51)));
        // The low colours and the cube make 10 + 216 = 226 entries, so i runs from 1 to 20 and the
        // greys from 12 to 242. Black and white are left out, being present already; the ten high
        // colours then complete 256.
        for (int i = 1; p.size() < 246; ++i) {
            uint32_t v = static_cast<uint32_t>(i * 255 / 21);
            p.push_back(v << 16 | v << 8 | v);
        }
        p.insert(p.end(), kStaticHigh.begin(), kStaticHigh.end());
        return p;
    }
    }
}

}  // namespace

const std::vector<uint32_t>& default_palette(int bpp) {
    // The tables are built once, on the first call, and live until the process ends, so callers
    // may hold the returned reference.
    static const std::vector<uint32_t> mono = make_palette(1);
    static const std::vector<uint32_t> vga = make_palette(4);
    static const std::vector<uint32_t> full = make_palette(8);
    return bpp <= 1 ? mono : bpp <= 4 ? vga : full;
}

// Holds only the twenty static colours, so the high ones sit at 10 to 19 here, not at 246 to 255
// as in the 8-bit palette.
const std::vector<PALETTEENTRY>& default_system_palette() {
    static const std::vector<PALETTEENTRY> entries = [] {
        std::vector<PALETTEENTRY> e;
        auto add = [&](uint32_t rgb) {
            e.push_back({static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb), 0});
        };
        for (uint32_t c : kStaticLow) add(c);
        for (uint32_t c : kStaticHigh) add(c);
        return e;
    }();
    return entries;
}

// Has to run after entries change: draw_state hands out a pointer to colours, which would
// otherwise show the old palette.
void PaletteObject::update_colours() {
    colours.clear();
    for (const auto& e : entries)
        colours.push_back(static_cast<uint32_t>(e.peRed) << 16 | static_cast<uint32_t>(e.peGreen) << 8 | e.peBlue);
}

// Smallest squared distance wins and a tie goes to the lower index. On the black and white palette
// 0x808080 is 3 * 128^2 = 49152 from black and 3 * 127^2 = 48387 from white, so it gives 1. An
// empty palette gives 0.
uint32_t nearest_index(const std::vector<uint32_t>& palette, uint32_t rgb) {
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    uint32_t best = 0;
    int64_t best_distance = INT64_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        int dr = static_cast<int>((palette[i] >> 16) & 0xFF) - r;
        int dg = static_cast<int>((palette[i] >> 8) & 0xFF) - g;
        int db = static_cast<int>(palette[i] & 0xFF) - b;
        int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<uint32_t>(i);
            if (d == 0) break;
        }
    }
    return best;
}

uint32_t pixel_of_rgb(const raster::Surface& surface, uint32_t rgb) {
    switch (surface.bpp) {
    case 1:
    case 4:
    case 8:
        return nearest_index(surface.palette.empty() ? default_palette(surface.bpp) : surface.palette, rgb);
    case 16:
        // Packs 5-5-5 by dropping the low three bits of each channel: 0xFF8040 becomes 0x7E08.
        return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x03E0) | ((rgb >> 3) & 0x001F);
    default:
        return rgb & 0xFFFFFF;
    }
}

uint32_t rgb_of_pixel(const raster::Surface& surface, uint32_t value) {
    switch (surface.bpp) {
    case 1:
    case 4:
    case 8: {
        const auto& p = surface.palette.empty() ? default_palette(surface.bpp) : surface.palette;
        // An index past the palette reads as black.
        return value < p.size() ? p[value] : 0;
    }
    case 16: {
        // 5 bits widen to 8 by repeating the high bits.
        uint32_t r = (value >> 10) & 0x1F, g = (value >> 5) & 0x1F, b = value & 0x1F;
        // A full 31 widens to 255 and 16 to 132, so 0x7E08 comes back as 0xFF8442, not the
        // 0xFF8040 it was made from.
        r = (r << 3) | (r >> 2);
        g = (g << 3) | (g >> 2);
        b = (b << 3) | (b >> 2);
        return r << 16 | g << 8 | b;
    }
    default:
        return value & 0xFFFFFF;
    }
}

uint32_t resolve_colour(const DeviceContext* dc, COLORREF colour) {
    if ((colour >> 24) == 0x01) {
        // PALETTEINDEX: an entry of the selected palette.
        std::shared_ptr<PaletteObject> palette;
        // The cast is unchecked and relies on this handle naming a palette. Without a context or a
        // palette object the system palette serves.
        if (dc && dc->state) palette = std::static_pointer_cast<PaletteObject>(lookup_object(dc->state->palette));
        const auto& entries = palette ? palette->entries : default_system_palette();
        size_t i = colour & 0xFFFF;
        // An index out of range falls back to the first entry.
        if (i >= entries.size()) i = 0;
        return static_cast<uint32_t>(entries[i].peRed) << 16 | static_cast<uint32_t>(entries[i].peGreen) << 8 |
               entries[i].peBlue;
    }
    // Any other top byte is dropped, so a PALETTERGB colour is treated as plain RGB.
    return rgb_of(colour & 0xFFFFFF);
}

}  // namespace vnx2::gdi
