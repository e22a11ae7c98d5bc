// Stretching transfers: nearest-neighbour scaling with the stretch modes,
// mirroring, halftoning into one bit, then the ROP as in bit_blt. Mapping
// arithmetic is 128-bit so extreme factors cannot overflow.
#include <optional>
#include "pixel_rows.h"

namespace vnx2::raster {
namespace {

// One axis of the mapping from destination to source coordinates.
struct Axis {
    // dn is a divisor, so it has to be at least 1; stretch_blt turns empty rectangles away before
    // it makes an Axis.
    int64_t d0 = 0, dn = 1;   // destination start and extent (ordered)
    int64_t s0 = 0, sn = 1;   // source start and extent (ordered)
    bool flip = false;
    int32_t limit = 1;        // source size: indices are clamped to it

    // Counts from the start of the destination, or from its end when mirrored: with d0 = 10 and dn
    // = 4, d = 10 gives 0 plain and 3 flipped.
    int64_t index(int64_t d) const {
        int64_t i = d - d0;
        return flip ? dn - 1 - i : i;
    }
    // The product of two 32-bit extents can pass 2^63, hence the wider type. As num is not
    // negative, the truncating division is a floor.
    int64_t scale(int64_t num) const {  // floor(num * sn / dn), num >= 0
        return static_cast<int64_t>((static_cast<__int128>(num) * sn) / dn);
    }
    int64_t clamp(int64_t s) const { return std::clamp<int64_t>(s, 0, limit - 1); }
    // The source pixel whose centre maps nearest to this pixel's centre.
    int64_t sample(int64_t d) const {
        int64_t j = index(d);
        // (j + 1/2) * sn / dn in whole numbers: 2 pixels onto 4 give 0, 0, 1, 1, and 8 onto 2 give
        // 2 and 6.
        return clamp(s0 + static_cast<int64_t>((static_cast<__int128>(2 * j + 1) * sn) / (2 * dn)));
    }
    // All source pixels falling on this destination pixel (shrinking).
    std::pair<int64_t, int64_t> box(int64_t d) const {
        // A box ends where the next one starts, so no source pixel is missed or counted twice: 5
        // onto 2 gives [0, 2) and [2, 5).
        int64_t j = index(d);
        int64_t lo = std::max<int64_t>(s0 + scale(j), 0);
        int64_t hi = std::min<int64_t>(s0 + scale(j + 1), limit);
        // Nothing is left when the box lies outside the source or when enlarging gives it no
        // width. The nearest clamped pixel stands in, so the result is never empty.
        if (lo >= hi) {
            int64_t s = sample(d);
            return {s, s + 1};
        }
        return {lo, hi};
    }
    bool shrinks() const { return sn > dn; }
};

Axis make_axis(int32_t d_a, int32_t d_b, int32_t s_a, int32_t s_b, int32_t limit) {
    Axis a;
    a.d0 = std::min(d_a, d_b);
    a.dn = static_cast<int64_t>(std::max(d_a, d_b)) - a.d0;
    a.s0 = std::min(s_a, s_b);
    a.sn = static_cast<int64_t>(std::max(s_a, s_b)) - a.s0;
    // Two reversals cancel: 10..0 from 0..10 mirrors, 10..0 from 10..0 does not.
    a.flip = (d_b < d_a) != (s_b < s_a);
    a.limit = limit;
    return a;
}

// Picks at most `cap` evenly spread indices of [lo, hi).
template <class F>
void spread(int64_t lo, int64_t hi, int64_t cap, F&& f) {
    int64_t n = hi - lo;
    if (n <= cap) {
        for (int64_t i = lo; i < hi; ++i) f(i);
    } else {
        // Takes the middle of each of cap equal parts: 16 values with cap 8 give offsets 1, 3, 5
        // up to 15. With n > cap the parts are wider than one, so no index repeats.
        for (int64_t k = 0; k < cap; ++k) f(lo + (2 * k + 1) * n / (2 * cap));
    }
}

// Writes one pixel per destination column from a row already in the destination format. lo and hi
// count from the first pixel of acc, at is the pixel where the output starts, and hi matters only
// when combine is set.
template <int Bpp>
void resample(const uint8_t* acc, uint8_t* out, int32_t at, const std::vector<int64_t>& lo,
              const std::vector<int64_t>& hi, bool combine, bool and_mode) {
    size_t n = lo.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = rows::get_px(acc, Bpp, lo[i]);
        if (combine) {
            for (int64_t c = lo[i] + 1; c < hi[i]; ++c) {
                uint32_t w = rows::get_px(acc, Bpp, c);
                v = and_mode ? (v & w) : (v | w);
            }
        }
        rows::put_px(out, Bpp, at + static_cast<int64_t>(i), v);
    }
}

// Keeps the scaled row from one destination row to the next. band() fixes the column table,
// rebuilds the row or its brightness only when the source rows or the extent change, then applies
// the ROP to each segment. Both surfaces and the Stretch are held by reference and must outlive
// it; st.src must not be null.
class Stretcher {
public:
    // source_ is built from src_, so src_ must stay declared before it. A ROP with bit 0 set turns
    // all-zero operands into ones, which at 32 bpp would fill the unused fourth byte; x_fix_ marks
    // that case.
    Stretcher(Surface& dst, const Stretch& st, const Axis& ax, const Axis& ay, StretchMode mode, uint8_t rop3,
              const Rect& area)
        : dst_(dst), st_(st), src_(*st.src), ax_(ax), ay_(ay), mode_(mode), terms_(rows::rop_terms(rop3)),
          pattern_(dst, rop3_uses_pattern(rop3) ? st.brush : nullptr, area.left, area.right), source_(src_, st.map, dst),
          need_pat_(rop3_uses_pattern(rop3)), x_fix_(dst.bpp == 32 && (rop3 & 1)) {
        halftone_ = mode == StretchMode::Halftone;
        bool combining = mode == StretchMode::And || mode == StretchMode::Or;
        // Halftoning averages what a reduction drops; AND and OR fold it.
        box_x_ = (combining || halftone_) && ax.shrinks();
        box_y_ = (combining || halftone_) && ay.shrinks();
        if (halftone_) {
            if (src_.bpp <= 8) {
                lum_lut_.resize(size_t{1} << src_.bpp);
                for (uint32_t i = 0; i < lum_lut_.size(); ++i)
                    lum_lut_[i] = static_cast<uint8_t>(rows::luminance(rows::colour_of(src_, i)));
            }
            // The index that paints bright dots: 1 unless the palette's first colour is the
            // brighter one. A palette of fewer than two entries, or a tie, keeps 1.
            white_ = 1;
            if (dst.palette.size() >= 2 && rows::luminance(dst.palette[0]) > rows::luminance(dst.palette[1]))
                white_ = 0;
        }
    }

    // Draws rows that share one list of segments. The list must not be empty and must run left to
    // right, because the extent is taken from its first and last entries.
    void band(int32_t top, int32_t bottom, const std::span<const std::pair<int32_t, int32_t>>& segs) {
        int32_t ux0 = segs.front().first, ux1 = segs.back().second;
        // srow_ starts at destination byte ext.b0, so its bytes line up with the destination's;
        // ext.at is the pixel offset of ux0 within it.
        rows::ByteSpan ext = rows::byte_span(dst_.bpp, ux0, ux1);
        columns(ux0, ux1);
        for (int32_t y = top; y < bottom; ++y) {
            std::pair<int64_t, int64_t> rows_in = box_y_ ? ay_.box(y) : std::pair{ay_.sample(y), ay_.sample(y) + 1};
            Key key{rows_in.first, rows_in.second, ux0, ux1};
            if (halftone_) {
                // Brightness depends on the source rows and the extent and is kept between rows;
                // the thresholds change with y, so dithering runs on every row.
                if (!(key_ == key)) brightness(rows_in);
                dither(y, ux0, ux1, ext);
            } else if (!(key_ == key)) {
                scaled_row(rows_in, ux0, ux1, ext);
            }
            key_ = key;
            uint8_t* row = dst_.row(y);
            for (const auto& [x0, x1] : segs) {
                rows::ByteSpan bs = rows::byte_span(dst_.bpp, x0, x1);
                rows::combine_row(row + bs.b0, static_cast<size_t>(bs.b1 - bs.b0), need_pat_ ? pattern_.at(y, bs.b0) : nullptr,
                                  srow_.data() + (bs.b0 - ext.b0), nullptr, terms_, terms_, bs.first, bs.last);
                if (x_fix_) rows::clear_x_bytes(row, x0, x1);
            }
        }
    }

private:
    // What the kept row was made from. Row -1 cannot come out of an Axis, so the first row is
    // always built.
    struct Key {
        int64_t r0 = -1, r1 = -1;
        int32_t x0 = 0, x1 = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // Buffers grow and never shrink, with 16 bytes to spare. Growing may move the data, so take
    // data() after this call.
    void ensure(std::vector<uint8_t>& v, int64_t bytes) {
        if (static_cast<int64_t>(v.size()) < bytes + 16) v.resize(static_cast<size_t>(bytes + 16));
    }

    // Source columns of each destination column of [ux0, ux1), relative to
    // the first needed (c_lo_): [lo, hi) folded or averaged, lo alone sampled.
    void columns(int32_t ux0, int32_t ux1) {
        if (cols_x0_ == ux0 && cols_x1_ == ux1) return;
        cols_x0_ = ux0;
        cols_x1_ = ux1;
        size_t n = static_cast<size_t>(ux1 - ux0);
        lo_.resize(n);
        hi_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            int64_t x = ux0 + static_cast<int64_t>(i);
            auto r = box_x_ ? ax_.box(x) : std::pair{ax_.sample(x), ax_.sample(x) + 1};
            lo_[i] = r.first;
            hi_[i] = r.second;
        }
        // The mapping rises steadily, or falls when mirrored, so the smallest and largest columns
        // are at the two ends.
        c_lo_ = std::min(lo_.front(), lo_.back());
        c_hi_ = std::max(hi_.front(), hi_.back());
        for (size_t i = 0; i < n; ++i) {
            // Counting from c_lo_ lets the indices address accum_ and srclum_, which hold only the
            // columns needed.
            lo_[i] -= c_lo_;
            hi_[i] -= c_lo_;
        }
        // The last test fails when clamping at the source's edge repeats a column, as the range is
        // then shorter than n; a plain copy would be wrong there.
        one_to_one_ = ax_.sn == ax_.dn && !ax_.flip && c_hi_ - c_lo_ == static_cast<int64_t>(n);
    }

    // Source rows [r0, r1) in the destination format, scaled onto [ux0, ux1).
    void scaled_row(std::pair<int64_t, int64_t> rows_in, int32_t ux0, int32_t ux1, const rows::ByteSpan& ext) {
        int bpp = dst_.bpp;
        ensure(srow_, ext.b1 - ext.b0);
        int64_t n = c_hi_ - c_lo_;
        if (one_to_one_) {
            accumulate(rows_in, c_lo_, n, srow_, ext.at);
            return;
        }
        ensure(accum_, rows::row_bytes(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX - 64)), bpp));
        accumulate(rows_in, c_lo_, n, accum_, 0);
        bool fold = box_x_ && !halftone_, and_mode = mode_ == StretchMode::And;
        switch (bpp) {
        case 1: resample<1>(accum_.data(), srow_.data(), ext.at, lo_, hi_, fold, and_mode); break;
        case 4: resample<4>(accum_.data(), srow_.data(), ext.at, lo_, hi_, fold, and_mode); break;
        case 8: resample<8>(accum_.data(), srow_.data(), ext.at, lo_, hi_, fold, and_mode); break;
        case 16: resample<16>(accum_.data(), srow_.data(), ext.at, lo_, hi_, fold, and_mode); break;
        case 24: resample<24>(accum_.data(), srow_.data(), ext.at, lo_, hi_, fold, and_mode); break;
        default: resample<32>(accum_.data(), srow_.data(), ext.at, lo_, hi_, fold, and_mode); break;
        }
    }

    // Converts source columns [c, c + n) of rows [r0, r1) into out from pixel
    // `at`, combining the rows with AND or OR.
    void accumulate(std::pair<int64_t, int64_t> rows_in, int64_t c, int64_t n, std::vector<uint8_t>& out, int32_t at) {
        int bpp = dst_.bpp;
        source_.convert(static_cast<int32_t>(rows_in.first), c, n, out.data(), at);
        if (rows_in.second - rows_in.first <= 1) return;
        // Whole bytes from the start of out, with the leading pixels before at counted in: at = 5
        // and n = 10 at 1 bpp make 2 bytes.
        int64_t bytes = (static_cast<int64_t>(at) * bpp + n * bpp + 7) / 8;
        ensure(tmp_, bytes);
        // More than one row comes here only in the And and Or modes, so anything but And means Or.
        bool and_mode = mode_ == StretchMode::And;
        for (int64_t r = rows_in.first + 1; r < rows_in.second; ++r) {
            source_.convert(static_cast<int32_t>(r), c, n, tmp_.data(), at);
            uint8_t* o = out.data();
            const uint8_t* t = tmp_.data();
            if (and_mode)
                for (int64_t i = 0; i < bytes; ++i) o[i] &= t[i];
            else
                for (int64_t i = 0; i < bytes; ++i) o[i] |= t[i];
        }
    }

    // Brightness of source columns [c_lo_, c_hi_) of one row into srclum_.
    void row_brightness(int64_t sy) {
        const uint8_t* row = src_.row(static_cast<int32_t>(sy));
        int64_t n = c_hi_ - c_lo_;
        srclum_.resize(static_cast<size_t>(n));
        uint8_t* out = srclum_.data();
        switch (src_.bpp) {
        case 1:
            for (int64_t i = 0; i < n; ++i) out[i] = lum_lut_[rows::get_px(row, 1, c_lo_ + i)];
            break;
        case 4:
            for (int64_t i = 0; i < n; ++i) out[i] = lum_lut_[rows::get_px(row, 4, c_lo_ + i)];
            break;
        case 8:
            for (int64_t i = 0; i < n; ++i) out[i] = lum_lut_[row[c_lo_ + i]];
            break;
        case 24:
        case 32: {
            int64_t step = src_.bpp / 8;
            const uint8_t* p = row + c_lo_ * step;
            // The bytes are B, G, R. The weights add up to 256, so white stays 255 after the
            // shift, and pure green gives 255 * 150 / 256 = 149.
            for (int64_t i = 0; i < n; ++i, p += step)
                out[i] = static_cast<uint8_t>((p[2] * 77u + p[1] * 150u + p[0] * 29u) >> 8);
            break;
        }
        default:
            for (int64_t i = 0; i < n; ++i)
                out[i] = static_cast<uint8_t>(rows::luminance(rows::colour_of(src_, rows::get_px(row, src_.bpp, c_lo_ + i))));
            break;
        }
    }

    // Brightness of the source under each destination column, averaged
    // over (a spread of) the source pixels when reducing.
    void brightness(std::pair<int64_t, int64_t> rows_in) {
        size_t n = lo_.size();
        sum_.assign(n, 0);
        count_.assign(n, 0);
        // At most 8 rows and 8 columns are read for a pixel, 64 samples, however large the
        // reduction.
        spread(rows_in.first, rows_in.second, 8, [&](int64_t sy) {
            row_brightness(sy);
            const uint8_t* l = srclum_.data();
            for (size_t i = 0; i < n; ++i) {
                if (!box_x_) {
                    sum_[i] += l[lo_[i]];
                    ++count_[i];
                    continue;
                }
                spread(lo_[i], hi_[i], 8, [&](int64_t sx) {
                    sum_[i] += l[sx];
                    ++count_[i];
                });
            }
        });
        lum_.resize(n);
        // Half the count is added to round to nearest: a sum of 10 over 4 samples gives 3.
        for (size_t i = 0; i < n; ++i)
            lum_[i] = static_cast<uint8_t>(count_[i] ? (sum_[i] + count_[i] / 2) / count_[i] : 0);
    }

    void dither(int32_t y, int32_t ux0, int32_t ux1, const rows::ByteSpan& ext) {
        ensure(srow_, ext.b1 - ext.b0);
        uint8_t* out = srow_.data();
        // Measured from the halftone origin, so the dots line up across bands and across calls
        // with the same origin.
        int64_t ty = static_cast<int64_t>(y) - st_.halftone_origin.y;
        uint8_t thr[8];
        for (int k = 0; k < 8; ++k) thr[k] = rows::halftone_threshold(k, ty);
        int64_t tx = static_cast<int64_t>(ux0) - st_.halftone_origin.x;
        uint8_t flip = white_ == 1 ? 0 : 0xFF;
        const uint8_t* lum = lum_.data();
        int64_t n = ux1 - ux0, at = ext.at;
        // Output byte o holds pixels i = 8 * o + b - at, whose screen column
        // (tx + i) mod 8 depends on b alone.
        uint8_t rot[8];
        // Masking with 7 gives a column from 0 to 7 even for a negative offset: tx = 3, at = 5, b
        // = 0 gives -2 & 7 = 6.
        for (int b = 0; b < 8; ++b) rot[b] = thr[(tx - at + b) & 7];
        for (int64_t o = 0, bytes = ext.b1 - ext.b0; o < bytes; ++o) {
            int64_t i0 = 8 * o - at;
            unsigned bits = 0;
            // A byte wholly inside the row skips the range test that the first and last ones may
            // need. The leftmost pixel is the top bit.
            if (i0 >= 0 && i0 + 8 <= n) {
                const uint8_t* l = lum + i0;
                for (int b = 0; b < 8; ++b) bits |= static_cast<unsigned>(l[b] > rot[b]) << (7 - b);
            } else {
                for (int b = 0; b < 8; ++b) {
                    int64_t i = i0 + b;
                    if (i >= 0 && i < n) bits |= static_cast<unsigned>(lum[i] > rot[b]) << (7 - b);
                }
            }
            out[o] = static_cast<uint8_t>(bits ^ flip);
        }
    }

    Surface& dst_;
    const Stretch& st_;
    const Surface& src_;
    Axis ax_, ay_;
    StretchMode mode_;
    rows::RopTerms terms_;
    rows::PatternRows pattern_;
    rows::SourceRows source_;
    bool need_pat_ = false;
    bool x_fix_ = false;
    bool halftone_ = false;
    bool box_x_ = false;
    bool box_y_ = false;
    int white_ = 1;
    std::vector<uint8_t> lum_lut_;
    std::vector<uint8_t> lum_, srclum_;
    std::vector<uint64_t> sum_, count_;
    std::vector<uint8_t> srow_, accum_, tmp_;
    std::vector<int64_t> lo_, hi_;
    int64_t c_lo_ = 0, c_hi_ = 0;
    int32_t cols_x0_ = 0, cols_x1_ = 0;
    bool one_to_one_ = false;
    Key key_;
};

}  // namespace

void stretch_blt(Surface& dst, const Stretch& st, const Region& clip) {
    if (!rows::usable(dst) || clip.empty()) return;
    uint8_t rop3 = static_cast<uint8_t>(st.rop4 & 0xFF);
    const Rect& d = st.dst_rect;
    // Ordered for clipping and filling only; the axes get the raw corners, since those tell
    // whether to mirror.
    Rect drect{std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right),
               std::max(d.top, d.bottom)};
    if (drect.empty()) return;
    if (!rop3_uses_source(rop3)) {
        Blit b;
        b.dst_rect = drect;
        b.brush = st.brush;
        b.rop4 = rop3;
        bit_blt(dst, b, clip);
        return;
    }
    const Surface* src = st.src;
    if (!src || !rows::usable(*src)) return;
    const Rect& s = st.src_rect;
    if (s.left == s.right || s.top == s.bottom) return;
    Axis ax = make_axis(d.left, d.right, s.left, s.right, src->width);
    Axis ay = make_axis(d.top, d.bottom, s.top, s.bottom, src->height);
    Rect area = intersect(drect, dst.rect());
    if (area.empty()) return;

    StretchMode mode = st.mode;
    if (mode == StretchMode::Halftone && dst.bpp != 1) mode = StretchMode::Delete;
    // AND and OR of palette indices mean nothing: those drop pixels.
    if ((mode == StretchMode::And || mode == StretchMode::Or) && (dst.bpp == 4 || dst.bpp == 8))
        mode = StretchMode::Delete;

    // A source sharing the destination's memory is read from a copy.
    std::optional<OwnedSurface> copy;
    Stretch local = st;
    if (rows::memory_overlaps(dst, *src)) {
        // Writing a row could otherwise change source rows still to be read. Rows are copied one
        // by one because the two strides may differ in size and sign.
        copy.emplace(src->width, src->height, src->bpp);
        copy->surface().palette = src->palette;
        size_t n = static_cast<size_t>(rows::row_bytes(src->width, src->bpp));
        for (int32_t y = 0; y < src->height; ++y) std::memcpy(copy->surface().row(y), src->row(y), n);
        local.src = &copy->surface();
    }
    // worker refers to local and, through it, to copy, so both are declared before it and outlive
    // it.
    Stretcher worker(dst, local, ax, ay, mode, rop3, area);
    rows::for_each_band(clip, area, [&](int32_t top, int32_t bottom, const auto& segs) { worker.band(top, bottom, segs); });
}

}  // namespace vnx2::raster
