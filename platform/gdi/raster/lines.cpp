// Cosmetic lines. Each line is turned into the first octant (major axis u
// going right, minor axis v going down, 0 <= dv <= du) by flips and a swap;
// there the pixel of column c is the row nearest to the line at c, a tie
// going to the smaller device coordinate of the minor axis, and column c
// is drawn when the line leaves that pixel's diamond between its start
// (included) and its end (excluded). Rows are stepped with exact integers,
// so a clipped line starts at the pixels the whole line would draw.
#include <algorithm>
#include <climits>
#include <cmath>

#include "geometry_internal.h"
#include "path.h"

namespace vnx2::raster {

using detail::ceil_div;
using detail::floor_div;
using detail::int128;

namespace {

class StylePattern {
public:
    explicit StylePattern(const CosmeticStyle* style) {
        if (!style) return;
        alternate_ = style->alternate;
        step_ = std::max<uint32_t>(style->style_step, 1);
        for (uint32_t r : style->runs) runs_.push_back(uint64_t{r} * step_);
        // An odd count repeats with on and off exchanged.
        if (runs_.size() % 2 == 1) runs_.insert(runs_.end(), runs_.begin(), runs_.end());
        for (uint64_t r : runs_) length_ += r;
        if (length_ == 0) runs_.clear();
    }
    bool solid() const { return !alternate_ && runs_.empty(); }
    uint64_t period() const { return alternate_ ? 2 : length_; }

    // Position the pattern at pixel `pos`; then on() and advance() per pixel.
    void seek(uint64_t pos) {
        if (alternate_ || runs_.empty()) {
            pos_ = pos;
            return;
        }
        pos %= length_;
        index_ = 0;
        while (pos >= runs_[index_]) pos -= runs_[index_++];
        left_ = runs_[index_] - pos;
    }
    bool on() const {
        if (alternate_) return pos_ % 2 == 0;
        if (runs_.empty()) return true;
        return index_ % 2 == 0;
    }
    void advance() {
        if (alternate_ || runs_.empty()) {
            ++pos_;
            return;
        }
        if (--left_ == 0) {
            do index_ = (index_ + 1) % runs_.size();
            while (runs_[index_] == 0);
            left_ = runs_[index_];
        }
    }

private:
    bool alternate_ = false;
    uint32_t step_ = 1;
    std::vector<uint64_t> runs_;
    uint64_t length_ = 0;
    size_t index_ = 0;
    uint64_t left_ = 0;
    uint64_t pos_ = 0;
};

// Collects pixels into spans, joining a pixel to the span it extends.
class SpanSink {
public:
    explicit SpanSink(std::vector<Span>& out) : out_(out) {}
    void pixel(int32_t x, int32_t y) {
        if (open_ && cur_.y == y) {
            if (x == cur_.x1) {
                ++cur_.x1;
                return;
            }
            if (x == cur_.x0 - 1) {
                --cur_.x0;
                return;
            }
        }
        flush();
        cur_ = {y, x, x + 1};
        open_ = true;
    }
    void flush() {
        if (open_) out_.push_back(cur_);
        open_ = false;
    }

private:
    std::vector<Span>& out_;
    Span cur_;
    bool open_ = false;
};

struct Octant {
    bool flip_x, flip_y, swap;
    // Device pixel of canonical pixel (u, v).
    void device(int64_t u, int64_t v, int64_t& x, int64_t& y) const {
        int64_t a = swap ? v : u, b = swap ? u : v;
        x = flip_x ? -a : a;
        y = flip_y ? -b : b;
    }
};

// Canonical range [lo, hi) of a device range [d0, d1) on an axis.
void canonical_range(int64_t d0, int64_t d1, bool flip, int64_t& lo, int64_t& hi) {
    if (flip) {
        lo = -d1 + 1;
        hi = -d0 + 1;
    } else {
        lo = d0;
        hi = d1;
    }
}

// Draws one line through sink(x, y, index along the major axis) for the
// pixels the style has on; returns the pixels it counts along its major axis.
template <class Sink>
uint64_t draw_line(FixPoint p0, FixPoint p1, const Rect& clip, StylePattern& style, uint64_t state,
                   Sink&& sink) {
    int64_t x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
    Octant o{x1 < x0, y1 < y0, false};
    if (o.flip_x) x0 = -x0, x1 = -x1;
    if (o.flip_y) y0 = -y0, y1 = -y1;
    o.swap = (y1 - y0) > (x1 - x0);
    const int64_t U0 = o.swap ? y0 : x0, U1 = o.swap ? y1 : x1;
    const int64_t V0 = o.swap ? x0 : y0, V1 = o.swap ? x1 : y1;
    const int64_t du = U1 - U0, dv = V1 - V0;
    if (du == 0) return 0;
    // Ties go to the smaller device coordinate: the smaller v unless v was flipped.
    const bool minor_flipped = o.swap ? o.flip_x : o.flip_y;
    const int64_t D = 16 * du;
    // Row of column c: floor(N / D) with N as below (ceil for the tie going up in v).
    auto numerator = [&](int64_t c) -> int128 {
        const int128 base = int128(16 * c - U0) * dv;
        return minor_flipped ? base + int128(V0 + 8) * du : base + int128(V0 - 8) * du + (D - 1);
    };
    auto row = [&](int64_t c) { return static_cast<int64_t>(detail::floor_div128(numerator(c), D)); };
    const double m = double(dv) / double(du);
    // Where the line leaves the diamond of column c's pixel, in 28.4.
    auto exit_u = [&](int64_t c) {
        double f = (double(V0) + (double(16 * c) - double(U0)) * m - 16.0 * double(row(c))) / 16.0;
        f = std::clamp(f, -0.5, 0.5);
        const double t = f >= -m / 2 ? (0.5 - f) / (1 + m) : (0.5 + f) / (1 - m);
        return 16.0 * (double(c) + t);
    };
    int64_t cmin = floor_div(U0, 16) - 1;
    while (exit_u(cmin) < double(U0)) ++cmin;
    int64_t cmax = ceil_div(U1, 16) + 1;
    while (cmax >= cmin && exit_u(cmax) >= double(U1)) --cmax;
    if (cmax < cmin) return 0;
    const uint64_t count = static_cast<uint64_t>(cmax - cmin + 1);

    int64_t ulo, uhi, vlo, vhi;
    if (o.swap) {
        canonical_range(clip.top, clip.bottom, o.flip_y, ulo, uhi);
        canonical_range(clip.left, clip.right, o.flip_x, vlo, vhi);
    } else {
        canonical_range(clip.left, clip.right, o.flip_x, ulo, uhi);
        canonical_range(clip.top, clip.bottom, o.flip_y, vlo, vhi);
    }
    int64_t c = std::max(cmin, ulo);
    const int64_t c_last = std::min(cmax, uhi - 1);
    if (c > c_last) return count;
    // Rows run down from the first column; skip columns whose rows are all above the clip.
    if (row(c) < vlo && dv > 0) {
        // First column with N(c) = N(0) + 16 c dv >= vlo * D.
        const int128 need = int128(vlo) * D - numerator(0);
        const int128 step = int128(16) * dv;
        int128 first = -detail::floor_div128(-need, step);
        first = std::clamp<int128>(first, INT64_MIN / 32, INT64_MAX / 32);
        c = std::max<int64_t>(c, static_cast<int64_t>(first));
    }
    if (c > c_last) return count;
    style.seek(state + static_cast<uint64_t>(c - cmin));
    int128 n = numerator(c);
    int64_t r = static_cast<int64_t>(detail::floor_div128(n, D));
    int64_t rem = static_cast<int64_t>(n - int128(r) * D);
    const int64_t step = 16 * dv;  // <= D
    for (; c <= c_last; ++c) {
        if (r >= vhi) break;
        if (r >= vlo && style.on()) {
            int64_t x, y;
            o.device(c, r, x, y);
            sink(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<uint64_t>(c - cmin));
        }
        style.advance();
        rem += step;
        if (rem >= D) {
            rem -= D;
            ++r;
        }
    }
    return count;
}

}  // namespace

std::vector<Span> stroke_cosmetic_spans(const Path& input, const Rect& clip, CosmeticStyle* style) {
    std::vector<Span> out;
    if (input.empty()) return out;
    Path flat;
    const Path* path = &input;
    if (input.has_curves()) {
        flat = input.flattened();
        path = &flat;
    }
    StylePattern pattern(style);
    uint64_t state = style ? style->state : 0;
    const Rect none{};
    const Rect& area = clip.empty() ? none : clip;
    SpanSink sink(out);
    const auto& pts = path->points();
    for (const Path::Figure& f : path->figures()) {
        const size_t lines = f.closed ? f.count : f.count - 1;
        if (f.count < 2) continue;
        for (size_t k = 0; k < lines; ++k) {
            const FixPoint a = pts[f.first + k];
            const FixPoint b = pts[f.first + (k + 1) % f.count];
            const uint64_t drawn = draw_line(a, b, area, pattern, state,
                                             [&](int32_t x, int32_t y, uint64_t) { sink.pixel(x, y); });
            state += drawn;
            if (!pattern.solid()) state %= pattern.period();
        }
    }
    sink.flush();
    if (style) style->state = static_cast<uint32_t>(state);
    return out;
}

uint64_t cosmetic_line_pixels(FixPoint a, FixPoint b, const Rect& clip, std::vector<LinePixel>& out) {
    out.clear();
    StylePattern solid(nullptr);
    const Rect none{};
    return draw_line(a, b, clip.empty() ? none : clip, solid, 0, [&](int32_t x, int32_t y, uint64_t index) {
        out.push_back({x, y, static_cast<uint32_t>(index)});
    });
}

}  // namespace vnx2::raster
