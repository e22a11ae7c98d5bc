// Brush fills of spans, rectangles and regions with any ROP3 that does not
// read the source (the source reads as 0).
#include "geometry_internal.h"
#include "path.h"
#include "pixel_rows.h"

namespace vnx2::raster {
namespace {

// Paints horizontal runs on one surface with one brush and one ROP3. The constructor sorts the
// ROP3 into a no-op, a plain store (the result ignores the destination) or a read-modify-write,
// and span() branches on those flags. The columns x0 to x1 given to the constructor must cover
// every later run, because pattern bytes are looked up within that range.
class Filler {
public:
    Filler(Surface& dst, const Brush& brush, uint8_t rop3, int32_t x0, int32_t x1)
        : dst_(dst), pattern_(dst, rop3_uses_pattern(rop3) ? &brush : nullptr, x0, x1), terms_(rows::rop_terms(rop3)) {
        noop_ = rop3 == 0xAA;
        store_ = !rop3_uses_destination(rop3);
        // Where pattern, source and destination bits are all 0 the result is bit 0 of the ROP3. An
        // odd one such as 0x55 (invert) would turn the unused fourth byte of a 32-bpp pixel from
        // 0x00 into 0xFF, so it has to be cleared after combining.
        x_fix_ = dst.bpp == 32 && (rop3 & 1);
        if (store_) {
            // The result depends on the pattern alone.
            if (pattern_.solid() && dst.bpp == 1) {
                // The single solid bit is widened to a full word so that one evaluation serves all
                // eight pixels of a byte. With ROP3 0xF0 and a solid value of 1, solid_bit_
                // becomes 0xFF; with 0x0F it becomes 0x00.
                uint64_t p = pattern_.solid_value() ? ~0ull : 0;
                solid_bit_ = static_cast<uint8_t>(rows::eval2(terms_.b, p, 0) & 0xFF);
                mono_store_ = !noop_;
            }
        }
    }

    // The run is half open, x1 excluded, and is cut to the surface here, so callers may pass rows
    // and columns outside it. Empty runs paint nothing.
    void span(int32_t y, int32_t x0, int32_t x1) {
        if (mono_store_) {
            mono_span(y, x0, x1);
            return;
        }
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
            // Whole-pixel stores need a 4-byte aligned address, which depends on the surface's
            // memory and stride. An unaligned row falls through to the general store below, with
            // the same pixels as the result.
            if ((reinterpret_cast<uintptr_t>(d) & 3) == 0) {
                std::fill_n(reinterpret_cast<uint32_t*>(d), x1 - x0, v);
                return;
            }
        }
        if (store_ && pattern_.solid() && dst_.bpp == 8 && result_is_pattern()) {
            std::memset(row + bs.b0, static_cast<int>(pattern_.solid_value() & 0xFF), n);
            return;
        }
        // Such a run is dropped whole, not cut. The solid shortcuts above return before this test
        // and do not depend on the column range.
        if (bs.b0 < pattern_.first_byte() || bs.b1 > pattern_.end_byte()) return;  // outside the promised columns
        if (store_) {
            store_bytes(row + bs.b0, n, result_row(y) + (bs.b0 - pattern_.first_byte()), 0, bs);
        } else {
            // There is no mask, so the same terms are passed for both of its values.
            rows::combine_row(row + bs.b0, n, pattern_.at(y, bs.b0), nullptr, nullptr, terms_, terms_, bs.first,
                              bs.last);
            if (x_fix_) rows::clear_x_bytes(row, x0, x1);
        }
    }

    bool mono_store() const { return mono_store_; }
    bool idempotent() const { return store_ || noop_; }
    // One bit a pixel, the same byte everywhere: the common case of text and
    // line art on a page. Kept apart from the surface so that the byte stores
    // do not make the compiler read the surface's fields again.
    struct Mono {
        uint8_t* scan0;
        ptrdiff_t stride;
        int32_t width, height;
        uint8_t fill;

        // Pixel 0 of a byte is its top bit. For x0 = 3 and x1 = 13, b0 is 0 and b1 is 1; first is
        // 0x1F (pixels 3 to 7) and last is 0xF8 (pixels 8 to 12).
        [[gnu::always_inline]] void span(int32_t y, int32_t x0, int32_t x1) const {
            x0 = x0 < 0 ? 0 : x0;
            x1 = x1 > width ? width : x1;
            if (y < 0 || y >= height || x0 >= x1) return;
            uint8_t* row = scan0 + y * stride;
            const int32_t b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
            const uint8_t first = static_cast<uint8_t>(0xFF >> (x0 & 7));
            const uint8_t last = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
            if (b0 == b1) {
                // Both ends share a byte, so both masks apply at once: x0 = 2 and x1 = 5 give 0x3F
                // & 0xF8 = 0x38, pixels 2 to 4.
                const uint8_t keep = first & last;
                row[b0] = static_cast<uint8_t>((fill & keep) | (row[b0] & ~keep));
                return;
            }
            row[b0] = static_cast<uint8_t>((fill & first) | (row[b0] & ~first));
            // The count is 0 when the two edge bytes are neighbours, and fill_bytes then writes
            // nothing.
            fill_bytes(row + b0 + 1, b1 - b0 - 1, fill);
            row[b1] = static_cast<uint8_t>((fill & last) | (row[b1] & ~last));
        }
    };
    // Meaningful only when mono_store() is true, as solid_bit_ is not computed otherwise.
    Mono mono() const { return {dst_.scan0, dst_.stride, dst_.width, dst_.height, solid_bit_}; }
    void mono_span(int32_t y, int32_t x0, int32_t x1) const { mono().span(y, x0, x1); }

    // n bytes of v; short runs (most of a line's) in a few overlapping stores.
    static void fill_bytes(uint8_t* d, int32_t n, uint8_t v) {
        if (n >= 16) {
            if (n > 64) {
                std::memset(d, v, static_cast<size_t>(n));
                return;
            }
            const uint64_t w = v * 0x0101010101010101ull;
            for (int32_t i = 0; i + 8 <= n; i += 8) std::memcpy(d + i, &w, 8);
            // The last store ends exactly at n and may overlap the loop's: for n = 20 the loop
            // covers bytes 0 to 15 and this one 12 to 19.
            std::memcpy(d + n - 8, &w, 8);
        } else if (n >= 8) {
            const uint64_t w = v * 0x0101010101010101ull;
            std::memcpy(d, &w, 8);
            std::memcpy(d + n - 8, &w, 8);
        } else if (n >= 4) {
            const uint32_t w = v * 0x01010101u;
            std::memcpy(d, &w, 4);
            std::memcpy(d + n - 4, &w, 4);
        } else if (n >= 2) {
            const uint16_t w = static_cast<uint16_t>(v * 0x0101u);
            std::memcpy(d, &w, 2);
            std::memcpy(d + n - 2, &w, 2);
        } else if (n == 1) {
            d[0] = v;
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
        // The address of the pattern row is the cache key, so successive lines that get the same
        // address reuse result_.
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

    // Writes all n bytes, then puts back the bits of the edge bytes that lie outside the run.
    // Needs n of at least 1, which span() ensures by rejecting empty runs. A null src means a
    // constant fill.
    static void store_bytes(uint8_t* d, size_t n, const uint8_t* src, uint8_t fill, const rows::ByteSpan& bs) {
        // Both edge bytes must be read before the bulk write destroys them.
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

    // Held by reference: the surface must outlive the Filler.
    Surface& dst_;
    rows::PatternRows pattern_;
    rows::RopTerms terms_;
    bool noop_ = false;
    bool store_ = false;
    bool x_fix_ = false;
    bool mono_store_ = false;
    uint8_t solid_bit_ = 0;
    const uint8_t* last_pattern_ = nullptr;
    std::vector<uint8_t> result_;
};

// Paints scan-converted rows as they come, cut to the clip region's bands.
class RowPainter final : public detail::RowSink {
public:
    // The filler and the rectangle list are held by reference, so both must stay alive and
    // unchanged while painting.
    RowPainter(Filler& filler, const Region& clip)
        : filler_(filler), rect_(clip.is_rect()), mono_(filler.mono_store()), rects_(clip.rects()) {}

    // Every row from top to bottom - 1 gets the same n runs, stored as x0, x1 pairs. With a clip
    // of several rectangles the runs must come left to right, because r never moves back within a
    // row.
    void rows(int32_t top, int32_t bottom, const int32_t* runs, size_t n) override {
        // A single rectangle needs no cutting here: fill_path limits the scan to the clip's
        // bounds, which are then the clip itself.
        if (rect_) {
            if (mono_) {
                const Filler::Mono m = filler_.mono();
                for (int32_t y = top; y < bottom; ++y)
                    for (size_t i = 0; i < n; ++i) m.span(y, runs[2 * i], runs[2 * i + 1]);
                return;
            }
            for (int32_t y = top; y < bottom; ++y)
                for (size_t i = 0; i < n; ++i) filler_.span(y, runs[2 * i], runs[2 * i + 1]);
            return;
        }
        for (int32_t y = top; y < bottom; ++y) {
            const size_t band = band_of(y);
            if (band == kNone) continue;
            size_t r = band;
            const int32_t band_top = rects_[band].top;
            for (size_t i = 0; i < n; ++i) {
                const int32_t x0 = runs[2 * i], x1 = runs[2 * i + 1];
                // Rectangles wholly left of this run are left of the next ones too.
                while (r < rects_.size() && rects_[r].top == band_top && rects_[r].right <= x0) ++r;
                // k runs ahead while r stays, since a rectangle may also meet the next run. With
                // rectangles 0-10 and 20-30 and runs 5-25 and 27-40, the first run paints 5-10 and
                // 20-25, the second 27-30.
                for (size_t k = r; k < rects_.size() && rects_[k].top == band_top && rects_[k].left < x1; ++k)
                    filler_.span(y, std::max(x0, rects_[k].left), std::min(x1, rects_[k].right));
            }
        }
    }

    void spans(const Span* s, size_t n) override {
        if (rect_ && mono_) {
            const Filler::Mono m = filler_.mono();
            for (size_t i = 0; i < n; ++i) m.span(s[i].y, s[i].x0, s[i].x1);
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            const int32_t run[2] = {s[i].x0, s[i].x1};
            rows(s[i].y, s[i].y + 1, run, 1);
        }
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // First rectangle of the band holding row y; rows mostly come top-down.
    size_t band_of(int32_t y) {
        // Backing up is needed only if the preceding rectangle ends below y. If it does not, y
        // lies in the gap between two bands and the cursor is already right. The binary search
        // relies on bottoms never decreasing along the list.
        if (band_ < rects_.size() && rects_[band_].top > y && band_ > 0 && rects_[band_ - 1].bottom > y) {
            // Back up (a new figure higher up): the first rectangle ending below y.
            band_ = static_cast<size_t>(
                std::partition_point(rects_.begin(), rects_.end(), [&](const Rect& r) { return r.bottom <= y; }) -
                rects_.begin());
        } else if (band_ >= rects_.size() && !rects_.empty() && rects_.back().bottom > y) {
            // The cursor had run past the last band, but y is above that band's end, so the search
            // starts afresh.
            band_ = static_cast<size_t>(
                std::partition_point(rects_.begin(), rects_.end(), [&](const Rect& r) { return r.bottom <= y; }) -
                rects_.begin());
        }
        // Moves on by whole bands, so band_ stays on the first rectangle of a band.
        while (band_ < rects_.size() && rects_[band_].bottom <= y) {
            const int32_t t = rects_[band_].top;
            while (band_ < rects_.size() && rects_[band_].top == t) ++band_;
        }
        // In a gap the cursor keeps pointing at the next band, ready for later rows.
        if (band_ >= rects_.size() || rects_[band_].top > y) return kNone;
        return band_;
    }

    Filler& filler_;
    const bool rect_;
    const bool mono_;
    const std::vector<Rect>& rects_;
    // Cursor kept between calls; equal to rects_.size() once past the last band.
    size_t band_ = 0;
};

}  // namespace

void fill_path(Surface& dst, const Path& path, FillRule rule, const Region& clip, const Brush& brush, uint8_t rop3) {
    if (!rows::usable(dst) || path.empty() || clip.empty()) return;
    // Limits the pattern columns to those that path, clip and surface share.
    const Rect cols = intersect(intersect(path.bounds(), clip.bounds()), dst.rect());
    if (cols.empty()) return;
    Filler f(dst, brush, rop3, cols.left, cols.right);
    RowPainter painter(f, clip);
    // Painting a pixel twice changes nothing when the result ignores the
    // destination: wide-pen outlines then need no sorting of their pieces.
    if (rule == FillRule::Winding && f.idempotent() && detail::scan_convex_union(path, clip.bounds(), painter)) return;
    // Reached for even-odd fills, for ROP3s that read the destination, and when the convex scan
    // returns false. An XOR such as 0x5A would undo itself on a pixel painted twice. The scan sees
    // just the clip's bounds; the painter does the exact cutting.
    detail::scan_path(path, rule, clip.bounds(), painter);
}

// Overlapping spans are painted once each, so a ROP3 that reads the destination is applied
// repeatedly there.
void fill_spans(Surface& dst, std::span<const Span> spans, const Brush& brush, uint8_t rop3) {
    if (!rows::usable(dst)) return;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const Span& s : spans)
        if (s.x0 < s.x1) {
            lo = std::min(lo, s.x0);
            hi = std::max(hi, s.x1);
        }
    // With no span of positive width, lo is still INT32_MAX and hi INT32_MIN, so this also covers
    // an empty list.
    if (lo >= hi) return;
    Filler f(dst, brush, rop3, lo, hi);
    for (const Span& s : spans) f.span(s.y, s.x0, s.x1);
}

void fill_rect(Surface& dst, const Rect& area, const Brush& brush, uint8_t rop3) {
    if (!rows::usable(dst)) return;
    // Cutting first keeps the pattern columns down to the visible part.
    Rect r = intersect(area, dst.rect());
    if (r.empty()) return;
    Filler f(dst, brush, rop3, r.left, r.right);
    for (int32_t y = r.top; y < r.bottom; ++y) f.span(y, r.left, r.right);
}

void fill_region(Surface& dst, const Region& area, const Brush& brush, uint8_t rop3) {
    if (!rows::usable(dst) || area.empty()) return;
    Filler f(dst, brush, rop3, area.bounds().left, area.bounds().right);
    // Bands arrive already cut to the surface, within the columns promised above.
    rows::for_each_band(area, dst.rect(), [&](int32_t top, int32_t bottom, const auto& segs) {
        for (int32_t y = top; y < bottom; ++y)
            for (const auto& [x0, x1] : segs) f.span(y, x0, x1);
    });
}

}  // namespace vnx2::raster
