// Pattern rows, source conversion and bit extraction for the row kernels.
#include <algorithm>
#include <numeric>
#include "pixel_rows.h"

namespace vnx2::raster::rows {

// Copies n bits starting at bit sx of row so that they begin at bit `at` of out, leftmost bit
// highest. Whole bytes are written, so the bits of out around the range are overwritten too.
// Source bits outside the len bytes of row read as zero.
void extract_bits(const uint8_t* row, int64_t len, int64_t sx, int64_t n, uint8_t* out, int32_t at) {
    if (n <= 0) return;
    // Can be negative when sx is less than at, hence the floor division. With sx = 10, at = 3 and
    // n = 8, base is 7, so q = 0, r = 7 and out[0] joins the last bit of row[0] to the top seven
    // of row[1].
    int64_t base = sx - at;                 // source bit landing on out bit 0
    int64_t count = (at + n + 7) / 8;
    int64_t q = floor_div(base, 8);
    int r = static_cast<int>(base - q * 8);
    auto byte = [&](int64_t i) -> unsigned { return (i >= 0 && i < len) ? row[i] : 0u; };
    if (r == 0) {
        if (q >= 0 && q + count <= len) {
            std::memcpy(out, row + q, static_cast<size_t>(count));
        } else {
            for (int64_t k = 0; k < count; ++k) out[k] = static_cast<uint8_t>(byte(q + k));
        }
        return;
    }
    int64_t k = 0;
    // Unguarded middle where both source bytes lie inside the row.
    int64_t safe_from = std::max<int64_t>(0, -q);
    // Each output byte also needs byte q + k + 1, so the middle stops one byte before the row's
    // end. The guarded loops on either side supply zeros.
    int64_t safe_to = std::min<int64_t>(count, len - 1 - q);
    for (; k < std::min(safe_from, count); ++k)
        out[k] = static_cast<uint8_t>((byte(q + k) << r) | (byte(q + k + 1) >> (8 - r)));
    const uint8_t* src = row + q;
    for (; k < safe_to; ++k) out[k] = static_cast<uint8_t>((src[k] << r) | (src[k + 1] >> (8 - r)));
    for (; k < count; ++k) out[k] = static_cast<uint8_t>((byte(q + k) << r) | (byte(q + k + 1) >> (8 - r)));
}

// Widens each mask bit to a full destination pixel of ones or zeros, the form in which combine
// blends bit by bit. Mask bits past len count as clear.
void expand_mask(const uint8_t* row, int64_t len, int64_t mx, int64_t n, int bpp, uint8_t* out, int32_t at) {
    if (bpp == 1) {
        extract_bits(row, len, mx, n, out, at);
        return;
    }
    uint32_t ones = bpp >= 24 ? 0xFFFFFFu : value_mask(bpp);
    for (int64_t i = 0; i < n; ++i) {
        int64_t b = mx + i;
        bool ink = (b >> 3) < len && ((row[b >> 3] >> (7 - (b & 7))) & 1);
        int64_t x = at + i;
        // At 32 bpp all four bytes are set, the top one included, so the mask covers the whole
        // pixel.
        if (bpp == 32) {
            uint8_t v = ink ? 0xFF : 0;
            std::memset(out + 4 * x, v, 4);
        } else {
            put_px(out, bpp, x, ink ? ones : 0);
        }
    }
}

// Turns a stored pixel value into 0xRRGGBB. Palette entries come first; an index beyond the
// palette falls back to black or white at 1 bpp and to an even grey ramp at other low depths, so 9
// at 4 bpp gives 153 in each channel.
uint32_t colour_of(const Surface& s, uint32_t value) {
    if (s.bpp <= 8) {
        if (value < s.palette.size()) return s.palette[value] & 0xFFFFFF;
        if (s.bpp == 1) return value ? 0xFFFFFF : 0;
        uint32_t levels = (1u << s.bpp) - 1;
        uint32_t g = (value & levels) * 255 / levels;
        return (g << 16) | (g << 8) | g;
    }
    if (s.bpp == 16) {
        // Repeating the top bits in the low ones stretches 5 bits over the full range: 31 becomes
        // 255 and 16 becomes 132.
        auto wide = [](uint32_t c5) { return (c5 << 3) | (c5 >> 2); };
        return (wide((value >> 10) & 31) << 16) | (wide((value >> 5) & 31) << 8) | wide(value & 31);
    }
    return value & 0xFFFFFF;
}

// The reverse of colour_of, as near as the surface's depth and palette allow.
uint32_t value_for(const Surface& s, uint32_t colour) {
    colour &= 0xFFFFFF;
    if (s.bpp <= 8) {
        if (s.palette.empty()) {
            uint32_t levels = (1u << s.bpp) - 1;
            // Adding 127 rounds to the nearest level. At 1 bpp a luminance of 127 gives 0 and 128
            // gives 1.
            return (luminance(colour) * levels + 127) / 255;
        }
        uint32_t best = 0;
        int64_t best_d = INT64_MAX;
        // Entries that the pixel depth cannot index are left out, so the result always fits a
        // pixel.
        for (size_t i = 0; i < s.palette.size() && i <= value_mask(s.bpp); ++i) {
            uint32_t p = s.palette[i];
            int64_t dr = static_cast<int64_t>((p >> 16) & 0xFF) - ((colour >> 16) & 0xFF);
            int64_t dg = static_cast<int64_t>((p >> 8) & 0xFF) - ((colour >> 8) & 0xFF);
            int64_t db = static_cast<int64_t>(p & 0xFF) - (colour & 0xFF);
            int64_t d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lowest index when several entries are equally near.
            if (d < best_d) {
                best_d = d;
                best = static_cast<uint32_t>(i);
            }
        }
        return best;
    }
    if (s.bpp == 16)
        return (((colour >> 19) & 31) << 10) | (((colour >> 11) & 31) << 5) | ((colour >> 3) & 31);
    return colour;
}

// Compares the address ranges the surfaces span, not their pixels, so two surfaces whose rows
// interleave in one buffer count as overlapping. Ranges that merely touch do not.
bool memory_overlaps(const Surface& a, const Surface& b) {
    auto range = [](const Surface& s) {
        const uint8_t* first = s.scan0;
        const uint8_t* last = s.scan0 + static_cast<ptrdiff_t>(s.height > 0 ? s.height - 1 : 0) * s.stride;
        // With a negative stride the last row has the lowest address.
        const uint8_t* lo = std::min(first, last);
        const uint8_t* hi = std::max(first, last) + row_bytes(s.width, s.bpp);
        return std::pair{reinterpret_cast<uintptr_t>(lo), reinterpret_cast<uintptr_t>(hi)};
    };
    if (!a.scan0 || !b.scan0 || a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
    auto [alo, ahi] = range(a);
    auto [blo, bhi] = range(b);
    return alo < bhi && blo < ahi;
}

// ---------------------------------------------------------------------------

PatternRows::PatternRows(const Surface& dst, const Brush* brush, int32_t x0, int32_t x1) : dst_(dst) {
    x0 = std::clamp(x0, 0, std::max(dst.width, 0));
    x1 = std::clamp(x1, x0, std::max(dst.width, 0));
    // The cached rows start at the byte holding pixel x0, not at x0 itself: at 1 bpp, x0 = 13
    // starts at byte 1, which is pixel 8.
    b_lo_ = static_cast<int64_t>(x0) * dst.bpp / 8;
    bytes_ = static_cast<size_t>(row_bytes(x1, dst.bpp) - b_lo_);
    if (brush) {
        origin_ = brush->origin;
        // A pattern that is not usable falls back to the brush's solid value.
        if (brush->pattern && usable(*brush->pattern))
            pattern_ = brush->pattern;
        else
            solid_ = brush->solid & value_mask(dst.bpp);
    }
    size_t rows = pattern_ ? static_cast<size_t>(pattern_->height) : 1;
    // Keep every pattern row when that costs little; big patterns rebuild.
    if (rows * bytes_ <= (size_t{32} << 20)) {
        cache_.resize(rows);
        // A non-empty built_ also tells row() that each pattern row has its own buffer. Otherwise
        // one buffer is shared, and a pointer from row() or at() holds its contents only until a
        // different pattern row is requested.
        built_.assign(rows, false);
    } else {
        cache_.resize(1);
    }
}

// b0 is a byte offset from the start of the destination row, so it must not be less than b_lo_.
const uint8_t* PatternRows::at(int32_t y, int64_t b0) { return row(y) + (b0 - b_lo_); }

const uint8_t* PatternRows::row(int32_t y) {
    // Floor modulo keeps the tiling unbroken above the origin: with origin 5 and height 8, y = 3
    // picks pattern row 6.
    int32_t py = pattern_ ? static_cast<int32_t>(floor_mod(static_cast<int64_t>(y) - origin_.y, pattern_->height)) : 0;
    if (!built_.empty()) {
        if (!built_[py]) {
            build(py, cache_[py]);
            built_[py] = true;
        }
        return cache_[py].data();
    }
    if (current_ != py) {
        build(py, cache_[0]);
        current_ = py;
    }
    return cache_[0].data();
}

// Draws one period pixel by pixel, then fills the rest by copying bytes.
void PatternRows::build(int32_t py, std::vector<uint8_t>& out) const {
    out.assign(bytes_ + 8, 0);
    int bpp = dst_.bpp;
    int64_t x_first = b_lo_ * 8 / bpp;                       // pixel at the first byte's start
    int64_t width = static_cast<int64_t>(bytes_) * 8 / bpp;  // pixels the bytes hold
    if (width <= 0) return;
    int64_t w = pattern_ ? pattern_->width : 1;
    // The row repeats every `period` pixels, a whole number of bytes.
    int64_t g = std::gcd(w * bpp, int64_t{8});
    // A pattern 5 pixels wide at 4 bpp takes 20 bits, so two copies are needed to end on a byte: a
    // period of 10 pixels, or 5 bytes.
    int64_t period = w * (8 / g);
    int64_t period_bytes = period * bpp / 8;
    int64_t direct = std::min(period, width);
    if (pattern_) {
        const uint8_t* prow = pattern_->row(py);
        int pbpp = pattern_->bpp;
        uint32_t mask = value_mask(bpp);
        // The starting column is measured from the brush origin, so the pattern's phase does not
        // depend on x0.
        int64_t px = floor_mod(x_first - origin_.x, w);
        for (int64_t x = 0; x < direct; ++x) {
            // Pattern values are cut to the destination depth, not converted as colours.
            put_px(out.data(), bpp, x, get_px(prow, pbpp, px) & mask);
            if (++px == w) px = 0;
        }
    } else {
        for (int64_t x = 0; x < direct; ++x) put_px(out.data(), bpp, x, solid_);
    }
    if (direct < width) {
        size_t have = static_cast<size_t>(period_bytes);
        while (have < bytes_) {
            // The filled part doubles on each pass and stays a whole number of periods until the
            // last copy. A chunk never exceeds what is already filled, so memcpy's ranges cannot
            // overlap.
            size_t chunk = std::min(have, bytes_ - have);
            std::memcpy(out.data() + have, out.data(), chunk);
            have += chunk;
        }
    }
}

// ---------------------------------------------------------------------------

SourceRows::SourceRows(const Surface& src, const ColorMap* map, const Surface& dst) : src_(src), dst_(dst) {
    if (map) {
        kind_ = map->kind;
        match_ = map->match;
        // Points into the caller's map, which must outlive this object because map_value may read
        // the table during convert().
        table_ = &map->table;
    }
    if (kind_ == ColorMap::Kind::Identity && src.bpp == dst.bpp) {
        path_ = src.bpp == 1 ? Path::Bits : (src.bpp >= 8 ? Path::Bytes : Path::Lut);
    } else if (kind_ == ColorMap::Kind::Table && src.bpp == 1 && dst.bpp == 1) {
        uint32_t t0 = table_->size() > 0 ? (*table_)[0] & 1 : 0;
        uint32_t t1 = table_->size() > 1 ? (*table_)[1] & 1 : 0;
        path_ = Path::Bits;
        // A two-entry table between 1 bpp surfaces can only give a constant, a copy or an
        // inversion. Entries 1 and 0 invert; missing entries count as 0.
        if (t0 == t1) bits_const_ = static_cast<int>(t0);
        else bits_xor_ = t0 ? 0xFF : 0;
    } else if (src.bpp <= 8) {
        path_ = Path::Lut;
    } else {
        path_ = Path::Direct;
    }
    if (path_ == Path::Lut) {
        lut_.resize(size_t{1} << src.bpp);
        // At most 256 entries, so even a palette search in value_for runs once per source value
        // instead of once per pixel.
        for (uint32_t i = 0; i < lut_.size(); ++i) lut_[i] = map_value(i);
    }
}

uint32_t SourceRows::map_value(uint32_t v) const {
    uint32_t mask = value_mask(dst_.bpp);
    switch (kind_) {
    case ColorMap::Kind::Identity: return v & mask;
    case ColorMap::Kind::Table: return (v < table_->size() ? (*table_)[v] : 0) & mask;
    // Pixels equal to the match value become 1, all others 0.
    case ColorMap::Kind::ToMono: return (v & value_mask(src_.bpp)) == (match_ & value_mask(src_.bpp)) ? 1 : 0;
    case ColorMap::Kind::ToDirect: return value_for(dst_, colour_of(src_, v)) & mask;
    }
    return 0;
}

// The source depth is a template argument so that get_px receives it as a constant in these inner
// loops.
template <int SrcBpp>
void SourceRows::lut_row(const uint8_t* row, int64_t sx, int64_t n, uint8_t* out, int32_t at) const {
    const uint32_t* lut = lut_.data();
    switch (dst_.bpp) {
    case 32:
        for (int64_t i = 0; i < n; ++i) {
            uint32_t v = lut[get_px(row, SrcBpp, sx + i)];
            uint8_t* o = out + 4 * (at + i);
            o[0] = static_cast<uint8_t>(v);
            o[1] = static_cast<uint8_t>(v >> 8);
            o[2] = static_cast<uint8_t>(v >> 16);
            // The fourth byte is cleared, not left as it was.
            o[3] = 0;
        }
        return;
    case 24:
        for (int64_t i = 0; i < n; ++i) {
            uint32_t v = lut[get_px(row, SrcBpp, sx + i)];
            uint8_t* o = out + 3 * (at + i);
            o[0] = static_cast<uint8_t>(v);
            o[1] = static_cast<uint8_t>(v >> 8);
            o[2] = static_cast<uint8_t>(v >> 16);
        }
        return;
    case 8:
        for (int64_t i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(lut[get_px(row, SrcBpp, sx + i)]);
        return;
    default:
        for (int64_t i = 0; i < n; ++i) put_px(out, dst_.bpp, at + i, lut[get_px(row, SrcBpp, sx + i)]);
        return;
    }
}

// Writes n pixels from column sx of source row sy to out, starting at pixel `at`. Only the Bits
// path tolerates columns outside the row; the others index it directly, so sx and n must already
// be clipped to the source.
void SourceRows::convert(int32_t sy, int64_t sx, int64_t n, uint8_t* out, int32_t at) const {
    if (n <= 0) return;
    const uint8_t* row = src_.row(sy);
    int bpp = dst_.bpp;
    switch (path_) {
    case Path::Bits: {
        if (bits_const_ >= 0) {
            // A constant result needs no source bits, so the row is not read.
            std::memset(out, bits_const_ ? 0xFF : 0, static_cast<size_t>((at + n + 7) / 8));
            return;
        }
        extract_bits(row, row_bytes(src_.width, 1), sx, n, out, at);
        if (bits_xor_)
            for (int64_t k = 0, e = (at + n + 7) / 8; k < e; ++k) out[k] = static_cast<uint8_t>(~out[k]);
        return;
    }
    case Path::Bytes: {
        int64_t b = bpp / 8;
        std::memcpy(out + at * b, row + sx * b, static_cast<size_t>(n * b));
        return;
    }
    case Path::Lut: {
        switch (src_.bpp) {
        case 1: lut_row<1>(row, sx, n, out, at); return;
        case 4: lut_row<4>(row, sx, n, out, at); return;
        default: lut_row<8>(row, sx, n, out, at); return;
        }
    }
    case Path::Direct: {
        int sbpp = src_.bpp;
        if (kind_ == ColorMap::Kind::ToMono && bpp == 1) {
            uint32_t match = match_ & value_mask(sbpp);
            for (int64_t i = 0; i < n; ++i) {
                int64_t x = at + i;
                // Bits are changed one at a time here, so neighbours outside the range keep their
                // values, unlike in the Bits path.
                uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
                if (get_px(row, sbpp, sx + i) == match) out[x >> 3] |= bit;
                else out[x >> 3] &= static_cast<uint8_t>(~bit);
            }
            return;
        }
        // Both depths hold the same 8-bit channels, so going through colour_of and value_for would
        // change nothing.
        if ((kind_ == ColorMap::Kind::ToDirect || kind_ == ColorMap::Kind::Identity) && sbpp >= 24 && bpp >= 24) {
            for (int64_t i = 0; i < n; ++i) put_px(out, bpp, at + i, get_px(row, sbpp, sx + i));
            return;
        }
        // Remembers the last conversion, since runs of one colour are common and value_for may
        // search a palette. Starting with the real result for 0 means no separate first-pixel case
        // is needed.
        uint32_t last_in = 0, last_out = map_value(0);
        for (int64_t i = 0; i < n; ++i) {
            uint32_t v = get_px(row, sbpp, sx + i);
            if (v != last_in) {
                last_in = v;
                last_out = map_value(v);
            }
            put_px(out, bpp, at + i, last_out);
        }
        return;
    }
    }
}

}  // namespace vnx2::raster::rows
