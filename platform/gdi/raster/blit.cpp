// Bit-block transfers: source through the colour map, pattern brush and a
// ROP4 with an optional mask, one destination row run at a time.
#include <optional>
#include "pixel_rows.h"

namespace vnx2::raster {
namespace {

// The destination columns or rows [lo, hi) whose source index
// origin + (v - start) lies inside [0, size).
std::pair<int64_t, int64_t> source_window(int64_t start, int64_t origin, int64_t size) {
    // Solves 0 <= origin + (v - start) < size for v. With start 10, origin -3 and size 5 the
    // window is [13, 18): column 13 reads index 0 and column 17 reads index 4. The 64-bit type
    // keeps extreme coordinates from overflowing.
    return {start - origin, start - origin + size};
}

// The origin belongs to the corner of dst_rect, not of `area`, which may already be cut smaller.
// Pixels without a source pixel are dropped and so stay unchanged.
Rect restrict(const Rect& area, const Rect& dst_rect, Point origin, const Surface& s) {
    auto [x0, x1] = source_window(dst_rect.left, origin.x, s.width);
    auto [y0, y1] = source_window(dst_rect.top, origin.y, s.height);
    Rect r{rows::clamp32(x0), rows::clamp32(y0), rows::clamp32(x1), rows::clamp32(y1)};
    return intersect(area, r);
}

}  // namespace

void bit_blt(Surface& dst, const Blit& blit, const Region& clip) {
    if (!rows::usable(dst)) return;
    uint8_t fore = static_cast<uint8_t>(blit.rop4 & 0xFF);
    uint8_t back = static_cast<uint8_t>((blit.rop4 >> 8) & 0xFF);
    // The mask counts only if the two ROPs differ and it is a usable 1 bpp surface; otherwise the
    // low ROP applies everywhere. Folding `back` into `fore` before the tests below keeps an
    // ignored ROP from demanding a source or pattern.
    bool masked = fore != back && blit.mask && rows::usable(*blit.mask) && blit.mask->bpp == 1;
    if (!masked) back = fore;
    // 0xAA is the ROP that leaves the destination as it is.
    if (fore == 0xAA && back == 0xAA) return;
    bool need_src = rop3_uses_source(fore) || rop3_uses_source(back);
    bool need_pat = rop3_uses_pattern(fore) || rop3_uses_pattern(back);
    if (need_src && (!blit.src || !rows::usable(*blit.src))) return;

    Rect area = intersect(blit.dst_rect, dst.rect());
    if (need_src) area = restrict(area, blit.dst_rect, blit.src_origin, *blit.src);
    if (masked) area = restrict(area, blit.dst_rect, blit.mask_origin, *blit.mask);
    if (area.empty() || clip.empty()) return;
    if (!need_src && !masked) {
        // A pattern (or constant) fill: the span filler's whole-row stores.
        const Brush none;
        fill_region(dst, clip.intersected(area), need_pat && blit.brush ? *blit.brush : none, fore);
        return;
    }

    // A source sharing the destination's memory is read from a copy, so the
    // result never depends on the order rows are written.
    const Surface* src = blit.src;
    Point src_origin = blit.src_origin;
    std::optional<OwnedSurface> copy;
    if (need_src && rows::memory_overlaps(dst, *src)) {
        // Only the rows in use are copied, at full width, so just the y origin shifts. With
        // dst_rect.top 10, area.top 12 and src_origin.y 5, copying starts at row 7 and the origin
        // becomes -2; destination row 12 then reads copy row -2 + 2 = 0.
        int32_t sy0 = src_origin.y + (area.top - blit.dst_rect.top);
        int32_t sy1 = sy0 + area.height();
        copy.emplace(src->width, sy1 - sy0, src->bpp);
        copy->surface().palette = src->palette;
        size_t n = static_cast<size_t>(rows::row_bytes(src->width, src->bpp));
        for (int32_t y = sy0; y < sy1; ++y) std::memcpy(copy->surface().row(y - sy0), src->row(y), n);
        src = &copy->surface();
        src_origin.y -= sy0;
    }

    rows::RopTerms tf = rows::rop_terms(fore), tb = rows::rop_terms(back);
    rows::PatternRows pattern(dst, need_pat ? blit.brush : nullptr, area.left, area.right);
    std::optional<rows::SourceRows> source;
    // Built only now, since `src` may have been redirected to the copy above.
    if (need_src) source.emplace(*src, blit.map, dst);
    // Bit 0 of a ROP is its result when pattern, source and destination are all 0. If it is set,
    // as in 0x33, zero unused bytes of 32 bpp pixels would turn into 0xFF, so they are cleared
    // after each run.
    bool x_fix = dst.bpp == 32 && ((fore | back) & 1);
    int bpp = dst.bpp;
    // One scratch row serves all runs, since none is wider than the area; the extra pixels and
    // bytes leave room for the start offset bs.at.
    size_t cap = static_cast<size_t>(rows::row_bytes(area.width() + 8, bpp)) + 16;
    std::vector<uint8_t> sbuf(need_src ? cap : 0), mbuf(masked ? cap : 0);
    int64_t mask_len = masked ? rows::row_bytes(blit.mask->width, 1) : 0;

    rows::for_each_band(clip, area, [&](int32_t top, int32_t bottom, const auto& segs) {
        for (int32_t y = top; y < bottom; ++y) {
            uint8_t* row = dst.row(y);
            
            for (const auto& [x0, x1] : segs) {
                rows::ByteSpan bs = rows::byte_span(bpp, x0, x1);
                size_t n = static_cast<size_t>(bs.b1 - bs.b0);
                // One offset within dst_rect serves both source and mask, each adding its own
                // origin.
                int64_t dx = static_cast<int64_t>(x0) - blit.dst_rect.left;
                int64_t dy = static_cast<int64_t>(y) - blit.dst_rect.top;
                if (need_src)
                    source->convert(static_cast<int32_t>(src_origin.y + dy), src_origin.x + dx, x1 - x0, sbuf.data(),
                                    bs.at);
                if (masked) {
                    const uint8_t* mrow = blit.mask->row(static_cast<int32_t>(blit.mask_origin.y + dy));
                    rows::expand_mask(mrow, mask_len, blit.mask_origin.x + dx, x1 - x0, bpp, mbuf.data(), bs.at);
                }
                // Source and mask are by now in the destination's pixel layout, so the ROP can
                // work on bytes; `n` counts bytes, not pixels.
                rows::combine_row(row + bs.b0, n, need_pat ? pattern.at(y, bs.b0) : nullptr, need_src ? sbuf.data() : nullptr,
                                  masked ? mbuf.data() : nullptr, tf, tb, bs.first, bs.last);
                if (x_fix) rows::clear_x_bytes(row, x0, x1);
            }
        }
    });
}

}  // namespace vnx2::raster
