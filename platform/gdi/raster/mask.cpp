// Glyph and mask painting: the brush and ROP3 where the mask has ink. On
// 1 bpp with a solid brush the mask is shifted into place eight bytes at a time.
#include <bit>

#include "pixel_rows.h"

namespace vnx2::raster {
namespace {

// Eight bytes, the first most significant.
uint64_t load_msb_first(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}

// A word whose most significant byte comes first, as memory holds words.
uint64_t to_memory_order(uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
    return w;
}

// The first n (1 to 8) bytes of v, in memory order, without touching the rest.
void store_bytes(uint8_t* d, uint64_t v, int64_t n) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
    if (n == 8) {
        std::memcpy(d, b, 8);
    } else if (n >= 4) {
        std::memcpy(d, b, 4);
        std::memcpy(d + n - 4, b + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(d, b, 2);
        std::memcpy(d + n - 2, b + n - 2, 2);
    } else {
        d[0] = b[0];
    }
}

void draw_mask_mono_solid(Surface& dst, Point tl, const Mask& mask, const Rect& area, const Region& clip,
                          uint8_t and_bits, uint8_t xor_bits) {
    // Destination byte k takes mask bits from 8 * (k + qoff) + r on. Bits
    // outside the mask lie outside `area`, so the edge masks drop them; the
    // index checks only keep reads inside the mask.
    const int64_t mlen = (static_cast<int64_t>(mask.width) + 7) / 8;
    const int64_t qoff = rows::floor_div(-static_cast<int64_t>(tl.x), 8);
    const int r = static_cast<int>(rows::floor_mod(-static_cast<int64_t>(tl.x), 8));
    const uint64_t keep = and_bits * 0x0101010101010101ull, ink = xor_bits * 0x0101010101010101ull;
    const uint8_t* const bits = mask.bits;
    const ptrdiff_t mstride = mask.stride;
    const int64_t mrows = mask.height;
    uint8_t* const scan0 = dst.scan0;
    const ptrdiff_t stride = dst.stride;
    const int64_t row_len = rows::row_bytes(dst.width, 1);
    rows::for_each_band(clip, area, [=](int32_t top, int32_t bottom, const auto& segs) {
        for (const auto& [x0, x1] : segs) {
            const int64_t b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
            const uint64_t first = 0xFFu >> (x0 & 7);
            const uint64_t last = (0xFF00u >> (((x1 - 1) & 7) + 1)) & 0xFF;
            const int64_t count = b1 - b0 + 1;
            // Eight destination bytes at a time: mask bytes i .. i + 8 shifted
            // into place in one word, the first byte most significant.
            for (int64_t k = 0; k < count; k += 8) {
                const int64_t n = std::min<int64_t>(8, count - k);
                uint64_t edge = ~uint64_t{0};
                if (k == 0) edge &= ~((~first & 0xFF) << 56);
                if (k + n == count) edge &= ~((~last & 0xFF) << (56 - 8 * (n - 1)));
                const int64_t i = qoff + b0 + k;
                const bool whole_word = b0 + k + 8 <= row_len;
                for (int32_t y = top; y < bottom; ++y) {
                    const int64_t mrow = static_cast<int64_t>(y) - tl.y;
                    const uint8_t* m = bits + static_cast<ptrdiff_t>(mrow) * mstride;
                    // Bytes readable from m on: the rest of the mask, not only
                    // this row. Bits read past the row lie right of the mask, so
                    // right of the area: the edge mask drops them or they are not
                    // stored.
                    const int64_t readable = (mrows - 1 - mrow) * mstride + mlen;
                    uint64_t w = 0;
                    unsigned ninth = 0;
                    if (i >= 0 && i + 9 <= readable) {
                        w = load_msb_first(m + i);
                        ninth = m[i + 8];
                    } else if (i == -1 && readable >= 8) {
                        // The mask starts inside the first destination byte.
                        w = load_msb_first(m);
                        ninth = static_cast<unsigned>(w & 0xFF);
                        w >>= 8;
                    } else {
                        auto at = [m, mlen](int64_t t) -> unsigned {
                            return static_cast<uint64_t>(t) < static_cast<uint64_t>(mlen) ? m[t] : 0u;
                        };
                        for (int t = 0; t < 8; ++t) w = w << 8 | at(i + t);
                        ninth = at(i + 8);
                    }
                    const uint64_t sel = (r ? (w << r) | (ninth >> (8 - r)) : w) & edge;
                    uint8_t* out = scan0 + static_cast<ptrdiff_t>(y) * stride + b0 + k;
                    if (whole_word) {
                        // As one word in memory order; only the run's n bytes are stored.
                        const uint64_t s8 = to_memory_order(sel);
                        uint64_t v;
                        std::memcpy(&v, out, 8);
                        v = (v & (keep | ~s8)) ^ (ink & s8);
                        store_bytes(out, v, n);
                    } else {
                        for (int64_t t = 0; t < n; ++t) {
                            const uint64_t s1 = (sel >> (56 - 8 * t)) & 0xFF;
                            out[t] = static_cast<uint8_t>((out[t] & (keep | ~s1)) ^ (ink & s1));
                        }
                    }
                }
            }
        }
    });
}

}  // namespace

void draw_mask(Surface& dst, Point top_left, const Mask& mask, const Brush& brush, uint8_t rop3,
               const Region& clip) {
    if (!rows::usable(dst) || !mask.bits || mask.width <= 0 || mask.height <= 0 || rop3 == 0xAA || clip.empty()) return;
    Rect box{top_left.x, top_left.y, rows::clamp32(static_cast<int64_t>(top_left.x) + mask.width),
             rows::clamp32(static_cast<int64_t>(top_left.y) + mask.height)};
    Rect area = intersect(box, dst.rect());
    if (area.empty()) return;
    rows::RopTerms t = rows::rop_terms(rop3);
    bool need_pat = rop3_uses_pattern(rop3);
    if (dst.bpp == 1 && (!need_pat || !brush.pattern)) {
        uint64_t p = (need_pat && (brush.solid & 1)) ? ~0ull : 0;
        uint8_t a = static_cast<uint8_t>(rows::eval2(t.a, p, 0));
        uint8_t b = static_cast<uint8_t>(rows::eval2(t.b, p, 0));
        draw_mask_mono_solid(dst, top_left, mask, area, clip, a, b);
        return;
    }
    rows::PatternRows pattern(dst, need_pat ? &brush : nullptr, area.left, area.right);
    rows::RopTerms keep = rows::rop_terms(0xAA);
    int bpp = dst.bpp;
    bool x_fix = bpp == 32 && (rop3 & 1);
    int64_t mlen = (static_cast<int64_t>(mask.width) + 7) / 8;
    std::vector<uint8_t> mbuf(static_cast<size_t>(rows::row_bytes(area.width() + 8, bpp)) + 16);
    rows::for_each_band(clip, area, [&](int32_t top, int32_t bottom, const auto& segs) {
        for (int32_t y = top; y < bottom; ++y) {
            const uint8_t* m = mask.bits + static_cast<ptrdiff_t>(y - top_left.y) * mask.stride;
            uint8_t* row = dst.row(y);
            for (const auto& [x0, x1] : segs) {
                rows::ByteSpan bs = rows::byte_span(bpp, x0, x1);
                rows::expand_mask(m, mlen, static_cast<int64_t>(x0) - top_left.x, x1 - x0, bpp, mbuf.data(), bs.at);
                rows::combine_row(row + bs.b0, static_cast<size_t>(bs.b1 - bs.b0), need_pat ? pattern.at(y, bs.b0) : nullptr,
                                  nullptr, mbuf.data(), t, keep, bs.first, bs.last);
                if (x_fix) rows::clear_x_bytes(row, x0, x1);
            }
        }
    });
}

}  // namespace vnx2::raster
