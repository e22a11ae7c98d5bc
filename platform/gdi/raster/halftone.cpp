// Ordered-dither halftoning to one bit: an 8 x 8 recursive (Bayer) matrix
// of 64 levels, anchored at a halftone origin.
#include "pixel_rows.h"

namespace vnx2::raster {
namespace rows {

uint8_t halftone_threshold(int64_t x, int64_t y) {
    static constexpr uint8_t kOrder[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
    };
    // Spreads the levels 0..63 over 2..254, so with the strict comparison in halftone_to_mono
    // luminance 0 never sets a bit and 255 always does. Luminance 128 beats levels 0 to 31 (31 * 4
    // + 2 = 126), half the matrix.
    return static_cast<uint8_t>(kOrder[floor_mod(y, 8)][floor_mod(x, 8)] * 4 + 2);
}

}  // namespace rows

// Writes only the top-left area both surfaces share; a destination that isn't one bit deep is left
// untouched.
void halftone_to_mono(const Surface& src, Surface& dst, Point origin) {
    if (!rows::usable(src) || !rows::usable(dst) || dst.bpp != 1) return;
    int32_t w = std::min(src.width, dst.width), h = std::min(src.height, dst.height);
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> lut;
    // At most 256 pixel values exist here, so each luminance is worked out once, not per pixel.
    if (src.bpp <= 8) {
        lut.resize(size_t{1} << src.bpp);
        for (uint32_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint8_t>(rows::luminance(rows::colour_of(src, i)));
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = src.row(y);
        uint8_t* out = dst.row(y);
        // Widened first, so subtracting a far-off origin can't overflow.
        int64_t ty = static_cast<int64_t>(y) - origin.y;
        for (int32_t x0 = 0; x0 < w; x0 += 8) {
            uint8_t byte = 0, keep = 0;
            for (int32_t x = x0; x < std::min(x0 + 8, w); ++x) {
                uint32_t v = rows::get_px(in, src.bpp, x);
                uint32_t lum = src.bpp <= 8 ? lut[v] : rows::luminance(rows::colour_of(src, v));
                uint8_t bit = static_cast<uint8_t>(0x80 >> (x - x0));
                keep |= bit;
                if (lum > rows::halftone_threshold(static_cast<int64_t>(x) - origin.x, ty)) byte |= bit;
            }
            // Bits past the width survive: with w = 10 the second byte has keep = 0xC0, and its
            // low six bits stay.
            out[x0 >> 3] = static_cast<uint8_t>((out[x0 >> 3] & ~keep) | byte);
        }
    }
}

}  // namespace vnx2::raster
