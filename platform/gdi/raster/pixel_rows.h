// Row machinery shared by the fills and transfers. Raster operations are
// bitwise, so every ROP3 runs on whole bytes of the destination format as
// d = (d & A) ^ B, where A and B are two-input functions of the pattern and
// source bytes laid out like the destination row (same bit positions).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>
#include "paint.h"

namespace vnx2::raster::rows {

inline int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

inline int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

inline uint32_t get_px(const uint8_t* r, int bpp, int64_t x) {
    switch (bpp) {
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
    case 8: return r[x];
    case 16: return r[2 * x] | (r[2 * x + 1] << 8);
    case 24: return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
    default: return (r[4 * x] | (r[4 * x + 1] << 8) | (r[4 * x + 2] << 16)) & 0xFFFFFF;
    }
}

inline void put_px(uint8_t* r, int bpp, int64_t x, uint32_t v) {
    switch (bpp) {
    case 1: {
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        r[x >> 3] = (v & 1) ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit);
        break;
    }
    case 4:
        r[x >> 1] = (x & 1) ? ((r[x >> 1] & 0xF0) | (v & 0x0F)) : ((r[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8: r[x] = static_cast<uint8_t>(v); break;
    case 16:
        r[2 * x] = static_cast<uint8_t>(v);
        r[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        break;
    case 24:
        r[3 * x] = static_cast<uint8_t>(v);
        r[3 * x + 1] = static_cast<uint8_t>(v >> 8);
        r[3 * x + 2] = static_cast<uint8_t>(v >> 16);
        break;
    default:
        r[4 * x] = static_cast<uint8_t>(v);
        r[4 * x + 1] = static_cast<uint8_t>(v >> 8);
        r[4 * x + 2] = static_cast<uint8_t>(v >> 16);
        r[4 * x + 3] = 0;
        break;
    }
}

// A surface the row kernels can work on.
inline bool usable(const Surface& s) {
    bool depth = s.bpp == 1 || s.bpp == 4 || s.bpp == 8 || s.bpp == 16 || s.bpp == 24 || s.bpp == 32;
    return depth && s.scan0 && s.width > 0 && s.height > 0;
}

inline uint32_t value_mask(int bpp) { return bpp >= 32 ? 0xFFFFFFu : ((1u << bpp) - 1u); }
inline int64_t row_bytes(int32_t width, int bpp) { return (static_cast<int64_t>(width) * bpp + 7) / 8; }

// The bytes a pixel run [x0, x1) touches, with the bits of the first and
// last byte that belong to it.
struct ByteSpan {
    int64_t b0 = 0;
    int64_t b1 = 0;
    uint8_t first = 0xFF;
    uint8_t last = 0xFF;
    int32_t at = 0;   // pixel offset of x0 inside byte b0
};

inline ByteSpan byte_span(int bpp, int32_t x0, int32_t x1) {
    ByteSpan s;
    s.b0 = static_cast<int64_t>(x0) * bpp / 8;
    s.b1 = (static_cast<int64_t>(x1) * bpp + 7) / 8;
    if (bpp == 1) {
        s.first = static_cast<uint8_t>(0xFF >> (x0 & 7));
        s.last = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
        s.at = x0 & 7;
    } else if (bpp == 4) {
        s.first = (x0 & 1) ? 0x0F : 0xFF;
        s.last = ((x1 - 1) & 1) ? 0xFF : 0xF0;
        s.at = x0 & 1;
    }
    return s;
}

// A two-input truth table over (p, s), index p * 2 + s, as word masks.
struct Terms {
    uint64_t m[4] = {0, 0, 0, 0};
};
inline uint64_t eval2(const Terms& t, uint64_t p, uint64_t s) {
    return (t.m[0] & ~p & ~s) | (t.m[1] & ~p & s) | (t.m[2] & p & ~s) | (t.m[3] & p & s);
}

// A ROP3 split into d = (d & a(p, s)) ^ b(p, s).
struct RopTerms {
    Terms a;
    Terms b;
};
inline RopTerms rop_terms(uint8_t rop3) {
    RopTerms t;
    for (int j = 0; j < 4; ++j) {
        bool d0 = (rop3 >> (2 * j)) & 1;
        bool d1 = (rop3 >> (2 * j + 1)) & 1;
        t.b.m[j] = d0 ? ~0ull : 0;
        t.a.m[j] = (d0 != d1) ? ~0ull : 0;
    }
    return t;
}

// Applies fore (where m is 1 or absent) and back (where m is 0) to n bytes
// of d; p, s, m are laid out like d (null: zero for p and s, ones for m).
// Only the `first` bits of d[0] and `last` bits of d[n - 1] change.
void combine_row(uint8_t* d, size_t n, const uint8_t* p, const uint8_t* s, const uint8_t* m,
                 const RopTerms& fore, const RopTerms& back, uint8_t first, uint8_t last);

// Clears the unused fourth byte of 32-bpp pixels [x0, x1) of a row.
inline void clear_x_bytes(uint8_t* row, int32_t x0, int32_t x1) {
    for (int64_t x = x0; x < x1; ++x) row[4 * x + 3] = 0;
}

// Bits [sx, sx + n) of a 1-bpp row of `len` bytes into out from bit `at`
// (0..7); bits outside the row read as 0.
void extract_bits(const uint8_t* row, int64_t len, int64_t sx, int64_t n, uint8_t* out, int32_t at);

// Colour (0x00RRGGBB) of a stored value of a surface, and back.
uint32_t colour_of(const Surface& s, uint32_t value);
uint32_t value_for(const Surface& s, uint32_t colour);
inline uint32_t luminance(uint32_t c) {
    return (((c >> 16) & 0xFF) * 77 + ((c >> 8) & 0xFF) * 150 + (c & 0xFF) * 29) >> 8;
}

// Pattern bits of a brush laid out like destination rows, tiled from the
// brush origin, for the columns [x0, x1) an operation touches; cached per
// pattern row.
class PatternRows {
public:
    PatternRows(const Surface& dst, const Brush* brush, int32_t x0, int32_t x1);
    // The bytes of destination row y from absolute row byte b0 on.
    const uint8_t* at(int32_t y, int64_t b0);
    bool solid() const { return pattern_ == nullptr; }
    uint32_t solid_value() const { return solid_; }
    int64_t first_byte() const { return b_lo_; }
    int64_t end_byte() const { return b_lo_ + static_cast<int64_t>(bytes_); }

private:
    void build(int32_t pattern_row, std::vector<uint8_t>& out) const;
    const uint8_t* row(int32_t y);

    const Surface& dst_;
    const Surface* pattern_ = nullptr;
    uint32_t solid_ = 0;
    Point origin_;
    int64_t b_lo_ = 0;
    size_t bytes_ = 0;
    std::vector<std::vector<uint8_t>> cache_;
    std::vector<bool> built_;
    int32_t current_ = -1;   // when rows are not cached
};

// Source pixels in the destination format through a colour map.
class SourceRows {
public:
    SourceRows(const Surface& src, const ColorMap* map, const Surface& dst);
    // Pixels [sx, sx + n) of source row sy (all inside the source) into out
    // from pixel `at` of out, in the destination format.
    void convert(int32_t sy, int64_t sx, int64_t n, uint8_t* out, int32_t at) const;
    uint32_t map_value(uint32_t v) const;

private:
    enum class Path { Bits, Bytes, Lut, Direct };
    template <int SrcBpp>
    void lut_row(const uint8_t* row, int64_t sx, int64_t n, uint8_t* out, int32_t at) const;
    const Surface& src_;
    const Surface& dst_;
    ColorMap::Kind kind_ = ColorMap::Kind::Identity;
    uint32_t match_ = 0;
    const std::vector<uint32_t>* table_ = nullptr;
    Path path_ = Path::Direct;
    uint8_t bits_xor_ = 0;       // Bits path: 0 copy, 0xFF invert
    int bits_const_ = -1;        // Bits path: -1, or constant 0 / 1
    std::vector<uint32_t> lut_;  // indexed sources
};

// 1-bpp mask bits [mx, mx + n) of a row, as all-ones or all-zero pixels of
// the destination format from pixel `at` of out.
void expand_mask(const uint8_t* row, int64_t len, int64_t mx, int64_t n, int bpp, uint8_t* out, int32_t at);

// Visits the clip's bands inside `area`: f(top, bottom, segments) with the
// x runs of the band (a span of pairs), left to right.
template <class F>
void for_each_band(const Region& clip, const Rect& area, F&& f) {
    using Seg = std::pair<int32_t, int32_t>;
    const auto& rects = clip.rects();
    if (rects.size() == 1) {  // the common case, without allocating
        Rect r = intersect(rects[0], area);
        if (!r.empty()) {
            Seg one{r.left, r.right};
            f(r.top, r.bottom, std::span<const Seg>(&one, 1));
        }
        return;
    }
    std::vector<Seg> segs;
    size_t i = 0;
    while (i < rects.size()) {
        size_t j = i;
        while (j < rects.size() && rects[j].top == rects[i].top && rects[j].bottom == rects[i].bottom) ++j;
        int32_t top = std::max(rects[i].top, area.top);
        int32_t bottom = std::min(rects[i].bottom, area.bottom);
        if (top < bottom) {
            segs.clear();
            for (size_t k = i; k < j; ++k) {
                int32_t x0 = std::max(rects[k].left, area.left);
                int32_t x1 = std::min(rects[k].right, area.right);
                if (x0 < x1) segs.emplace_back(x0, x1);
            }
            if (!segs.empty()) f(top, bottom, std::span<const Seg>(segs));
        }
        i = j;
    }
}

// The ordered-dither threshold (0..254) at a pixel relative to the origin:
// a brightness above it is white.
uint8_t halftone_threshold(int64_t x, int64_t y);

// True when two surfaces' pixel memory overlaps.
bool memory_overlaps(const Surface& a, const Surface& b);

}  // namespace vnx2::raster::rows
