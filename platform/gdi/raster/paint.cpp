// Brush fills of spans, rectangles and regions with any ROP3 that does not
// read the source (the source reads as 0).
#include "pixel_rows.h"

namespace vnx2::raster {
namespace {

class Filler {
public:
    Filler(Surface& dst, const Brush& brush, uint8_t rop3, int32_t x0, int32_t x1)
        : dst_(dst), pattern_(dst, rop3_uses_pattern(rop3) ? &brush : nullptr, x0, x1), terms_(rows::rop_terms(rop3)) {
        noop_ = rop3 == 0xAA;
        store_ = !rop3_uses_destination(rop3);
        x_fix_ = dst.bpp == 32 && (rop3 & 1);
        if (store_) {
            // The result depends on the pattern alone.
            if (pattern_.solid() && dst.bpp == 1) {
                uint64_t p = pattern_.solid_value() ? ~0ull : 0;
                solid_bit_ = static_cast<uint8_t>(rows::eval2(terms_.b, p, 0) & 0xFF);
            }
        }
    }

    void span(int32_t y, int32_t x0, int32_t x1) {
        if (noop_) return;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, dst_.width);
        if (y < 0 || y >= dst_.height || x0 >= x1) return;
        uint8_t* row = dst_.row(y);
        rows::ByteSpan bs = rows::byte_span(dst_.bpp, x0, x1);
        size_t n = static_cast<size_t>(bs.b1 - bs.b0);
        if (store_ && pattern_.solid() && dst_.bpp == 1) {
            store_bytes(row + bs.b0, n, nullptr, solid_bit_, bs);
            return;
        }
        if (store_ && pattern_.solid() && dst_.bpp == 32 && result_is_pattern()) {
            uint32_t v = pattern_.solid_value() & 0xFFFFFF;
            uint8_t* d = row + bs.b0;
            if ((reinterpret_cast<uintptr_t>(d) & 3) == 0) {
                std::fill_n(reinterpret_cast<uint32_t*>(d), x1 - x0, v);
                return;
            }
        }
        if (store_ && pattern_.solid() && dst_.bpp == 8 && result_is_pattern()) {
            std::memset(row + bs.b0, static_cast<int>(pattern_.solid_value() & 0xFF), n);
            return;
        }
        if (bs.b0 < pattern_.first_byte() || bs.b1 > pattern_.end_byte()) return;  // outside the promised columns
        if (store_) {
            store_bytes(row + bs.b0, n, result_row(y) + (bs.b0 - pattern_.first_byte()), 0, bs);
        } else {
            rows::combine_row(row + bs.b0, n, pattern_.at(y, bs.b0), nullptr, nullptr, terms_, terms_, bs.first,
                              bs.last);
            if (x_fix_) rows::clear_x_bytes(row, x0, x1);
        }
    }

private:
    bool result_is_pattern() const {
        // PATCOPY: b(p, s) == p.
        return terms_.b.m[0] == 0 && terms_.b.m[1] == 0 && terms_.b.m[2] == ~0ull && terms_.b.m[3] == ~0ull;
    }

    // The pattern-only result for row y (from the pattern's first byte),
    // computed once per pattern row.
    const uint8_t* result_row(int32_t y) {
        const uint8_t* p = pattern_.at(y, pattern_.first_byte());
        if (result_is_pattern()) return p;
        if (last_pattern_ != p) {
            size_t n = static_cast<size_t>(pattern_.end_byte() - pattern_.first_byte());
            result_.assign(n + 8, 0);
            for (size_t i = 0; i < n; ++i) result_[i] = static_cast<uint8_t>(rows::eval2(terms_.b, p[i], 0));
            if (dst_.bpp == 32)  // first_byte is a pixel boundary
                for (size_t i = 3; i < n; i += 4) result_[i] = 0;
            last_pattern_ = p;
        }
        return result_.data();
    }

    static void store_bytes(uint8_t* d, size_t n, const uint8_t* src, uint8_t fill, const rows::ByteSpan& bs) {
        uint8_t d0 = d[0], dn = d[n - 1];
        if (src) std::memcpy(d, src, n);
        else std::memset(d, fill, n);
        if (n == 1) {
            uint8_t keep = static_cast<uint8_t>(bs.first & bs.last);
            d[0] = static_cast<uint8_t>((d[0] & keep) | (d0 & ~keep));
        } else {
            d[0] = static_cast<uint8_t>((d[0] & bs.first) | (d0 & ~bs.first));
            d[n - 1] = static_cast<uint8_t>((d[n - 1] & bs.last) | (dn & ~bs.last));
        }
    }

    Surface& dst_;
    rows::PatternRows pattern_;
    rows::RopTerms terms_;
    bool noop_ = false;
    bool store_ = false;
    bool x_fix_ = false;
    uint8_t solid_bit_ = 0;
    const uint8_t* last_pattern_ = nullptr;
    std::vector<uint8_t> result_;
};

}  // namespace

void fill_spans(Surface& dst, std::span<const Span> spans, const Brush& brush, uint8_t rop3) {
    if (!rows::usable(dst)) return;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const Span& s : spans)
        if (s.x0 < s.x1) {
            lo = std::min(lo, s.x0);
            hi = std::max(hi, s.x1);
        }
    if (lo >= hi) return;
    Filler f(dst, brush, rop3, lo, hi);
    for (const Span& s : spans) f.span(s.y, s.x0, s.x1);
}

void fill_rect(Surface& dst, const Rect& area, const Brush& brush, uint8_t rop3) {
    if (!rows::usable(dst)) return;
    Rect r = intersect(area, dst.rect());
    if (r.empty()) return;
    Filler f(dst, brush, rop3, r.left, r.right);
    for (int32_t y = r.top; y < r.bottom; ++y) f.span(y, r.left, r.right);
}

void fill_region(Surface& dst, const Region& area, const Brush& brush, uint8_t rop3) {
    if (!rows::usable(dst) || area.empty()) return;
    Filler f(dst, brush, rop3, area.bounds().left, area.bounds().right);
    rows::for_each_band(area, dst.rect(), [&](int32_t top, int32_t bottom, const auto& segs) {
        for (int32_t y = top; y < bottom; ++y)
            for (const auto& [x0, x1] : segs) f.span(y, x0, x1);
    });
}

}  // namespace vnx2::raster
