// Glyph and mask painting: the brush and ROP3 where the mask has ink. On
// 1 bpp with a solid brush the mask is shifted into place a byte at a time.
#include "pixel_rows.h"

namespace vnx2::raster {
namespace {

void draw_mask_mono_solid(Surface& dst, Point tl, const Mask& mask, const Rect& area, const Region& clip,
                          uint8_t and_bits, uint8_t xor_bits) {
    // Destination byte k takes mask bits from 8 * (k + qoff) + r on. Bits
    // outside the mask lie outside `area`, so the edge masks drop them; the
    // index checks only keep reads inside the row.
    const int64_t mlen = (static_cast<int64_t>(mask.width) + 7) / 8;
    const int64_t qoff = rows::floor_div(-static_cast<int64_t>(tl.x), 8);
    const int r = static_cast<int>(rows::floor_mod(-static_cast<int64_t>(tl.x), 8));
    const unsigned keep = and_bits, ink = xor_bits;
    const uint8_t* const bits = mask.bits;
    const ptrdiff_t mstride = mask.stride;
    rows::for_each_band(clip, area, [=, &dst](int32_t top, int32_t bottom, const auto& segs) {
        for (int32_t y = top; y < bottom; ++y) {
            const uint8_t* m = bits + static_cast<ptrdiff_t>(y - tl.y) * mstride;
            auto at = [m, mlen](int64_t i) -> unsigned {
                return static_cast<uint64_t>(i) < static_cast<uint64_t>(mlen) ? m[i] : 0u;
            };
            uint8_t* d = dst.row(y);
            for (const auto& [x0, x1] : segs) {
                const int64_t b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
                const unsigned first = 0xFFu >> (x0 & 7);
                const unsigned last = (0xFF00u >> (((x1 - 1) & 7) + 1)) & 0xFF;
                const int64_t j = qoff + b0;
                uint8_t* out = d + b0;
                const int64_t count = b1 - b0 + 1;
                unsigned next = at(j);
                for (int64_t k = 0; k < count; ++k) {
                    unsigned cur = next;
                    next = at(j + k + 1);
                    unsigned sel = r ? (((cur << 8) | next) >> (8 - r)) & 0xFF : cur;
                    if (k == 0) sel &= first;
                    if (k == count - 1) sel &= last;
                    out[k] = static_cast<uint8_t>((out[k] & (keep | ~sel)) ^ (ink & sel));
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
