// Regions as y-x banded rectangles; every set operation is one sweep down
// the bands of both operands, merging x runs per band and coalescing bands
// that end up with the same runs.
#include "region.h"

#include <algorithm>
#include <climits>

namespace vnx2::raster {

namespace {

// Builds, combines and queries pixel areas kept as a list of rectangles sorted top-down and,
// within a band, left to right without overlap. The set operations go through sweep, which cuts
// the y axis into slabs with two BandCursors and hands the runs of each slab to combine_runs; the
// builders and the clip to one rectangle feed their runs in directly. Both routes end in a
// BandWriter, which needs its calls in begin, run, end order and its input sorted to keep the list
// in that form. Queries binary-search the list and so depend on that form, and the stored bounds
// must be set whenever the list is.
enum class Op { Union, Intersect, Subtract, Xor };

// Each operation gives false when both inputs are false, so gaps and the space outside both
// operands stay empty. Only Subtract depends on which operand comes first.
bool apply(Op op, bool a, bool b) {
    switch (op) {
    case Op::Union: return a || b;
    case Op::Intersect: return a && b;
    case Op::Subtract: return a && !b;
    case Op::Xor: return a != b;
    }
    return false;
}

// A band: rects [first, last) of one region sharing top and bottom.
struct BandCursor {
    const std::vector<Rect>* rects;
    size_t first = 0;
    size_t last = 0;

    // Points into the caller's vector, which must outlive the cursor and not change while it is in
    // use.
    explicit BandCursor(const std::vector<Rect>& r) : rects(&r) { seek(0); }
    bool done() const { return first >= rects->size(); }
    int32_t top() const { return (*rects)[first].top; }
    int32_t bottom() const { return (*rects)[first].bottom; }
    // Finds the end of the band by its shared top. At the end of the list the size test fails
    // first, so nothing is read and done() becomes true.
    void seek(size_t at) {
        first = at;
        last = at;
        while (last < rects->size() && (*rects)[last].top == (*rects)[first].top) ++last;
    }
    void next() { seek(last); }
};

// Builds banded output, coalescing a new band into the previous one when
// they touch and carry the same x runs.
class BandWriter {
public:
    explicit BandWriter(std::vector<Rect>& out) : out_(out) {}

    // Bands must arrive top-down without overlapping, because end() compares a band only with the
    // one written just before it.
    void begin(int32_t top, int32_t bottom) {
        band_start_ = out_.size();
        top_ = top;
        bottom_ = bottom;
    }
    // Runs must come in ascending x0. Overlapping or touching ones merge: (0, 5) then (5, 8)
    // leaves one rectangle from 0 to 8. The size test keeps the first run of a band from merging
    // into a rectangle of the band above.
    void run(int32_t x0, int32_t x1) {
        if (x0 >= x1) return;
        if (out_.size() > band_start_ && out_.back().right >= x0) {
            out_.back().right = std::max(out_.back().right, x1);
            return;
        }
        out_.push_back({x0, top_, x1, bottom_});
    }
    void end() {
        const size_t n = out_.size() - band_start_;
        if (n == 0) return;
        // The distance between the two starts is the previous band's rectangle count, so both
        // bands have n runs. The bottom test stops a merge across a vertical gap, which also
        // covers empty bands, as those leave prev_start_ alone.
        if (prev_start_ != npos && band_start_ - prev_start_ == n && out_[prev_start_].bottom == top_) {
            bool same = true;
            for (size_t i = 0; i < n && same; ++i) {
                const Rect& p = out_[prev_start_ + i];
                const Rect& c = out_[band_start_ + i];
                same = p.left == c.left && p.right == c.right;
            }
            if (same) {
                // The earlier band grows down and the new copy is dropped. prev_start_ stays put,
                // so a third equal band can join the same rectangles.
                for (size_t i = 0; i < n; ++i) out_[prev_start_ + i].bottom = bottom_;
                out_.resize(band_start_);
                return;
            }
        }
        prev_start_ = band_start_;
    }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);
    std::vector<Rect>& out_;
    // Index in out_ where the open band begins; rectangles from here on are the ones run() may
    // still extend.
    size_t band_start_ = 0;
    // Index of the last band kept, or npos before there is one.
    size_t prev_start_ = npos;
    int32_t top_ = 0;
    int32_t bottom_ = 0;
};

// Combines the sorted, disjoint x runs of two bands.
void combine_runs(Op op, const Rect* a, size_t na, const Rect* b, size_t nb, BandWriter& w) {
    size_t ia = 0, ib = 0;
    bool in_a = false, in_b = false, in = false;
    int32_t start = 0;
    for (;;) {
        // The next edge is the right one when inside a run, else the left one. INT64_MAX marks a
        // used-up list and cannot clash with a 32-bit coordinate.
        const int64_t xa = ia < na ? (in_a ? a[ia].right : a[ia].left) : INT64_MAX;
        const int64_t xb = ib < nb ? (in_b ? b[ib].right : b[ib].left) : INT64_MAX;
        const int64_t x = std::min(xa, xb);
        if (x == INT64_MAX) break;
        if (xa == x) {
            in_a = !in_a;
            if (!in_a) ++ia;
        }
        // Not an else: edges of both operands at the same x must toggle before the result is
        // evaluated. A union of [0, 5) and [5, 10) then never turns off at 5.
        if (xb == x) {
            in_b = !in_b;
            if (!in_b) ++ib;
        }
        const bool now = apply(op, in_a, in_b);
        if (now != in) {
            if (now) start = static_cast<int32_t>(x);
            else w.run(start, static_cast<int32_t>(x));
            in = now;
        }
        // Past the end of one operand the rest is decided by the other alone.
        if (ia >= na && !in_a && (op == Op::Intersect || op == Op::Subtract)) break;
    }
}

// Band order gives top and bottom from the first and last rectangles; left and right need the full
// scan.
Rect bounds_of(const std::vector<Rect>& rects) {
    if (rects.empty()) return {};
    Rect b{INT32_MAX, rects.front().top, INT32_MIN, rects.back().bottom};
    for (const Rect& r : rects) {
        b.left = std::min(b.left, r.left);
        b.right = std::max(b.right, r.right);
    }
    return b;
}

// Each pass handles one slab in which neither operand changes band. Bands 0..10 and 5..15 give the
// slabs 0..5, 5..10 and 10..15, and the writer joins neighbours that come out alike.
std::vector<Rect> sweep(Op op, const std::vector<Rect>& a, const std::vector<Rect>& b) {
    std::vector<Rect> out;
    out.reserve(a.size() + b.size());
    BandWriter w(out);
    BandCursor ca(a), cb(b);
    // Everything above y is already written. 64 bits let the start value lie below every possible
    // top.
    int64_t y = INT64_MIN;
    while (!ca.done() || !cb.done()) {
        // Drop bands already passed.
        if (!ca.done() && ca.bottom() <= y) { ca.next(); continue; }
        if (!cb.done() && cb.bottom() <= y) { cb.next(); continue; }
        if (ca.done() && (op == Op::Intersect || op == Op::Subtract)) break;
        if (cb.done() && op == Op::Intersect) break;
        // The top of what is left of the current band: a band partly consumed by earlier slabs
        // resumes at y.
        const int64_t ta = ca.done() ? INT64_MAX : std::max<int64_t>(ca.top(), y);
        const int64_t tb = cb.done() ? INT64_MAX : std::max<int64_t>(cb.top(), y);
        const int64_t top = std::min(ta, tb);
        const bool a_on = ta == top;
        const bool b_on = tb == top;
        // The slab ends at the nearest change: the bottom of a band that is on, or the top of one
        // yet to begin.
        int64_t bottom = INT64_MAX;
        if (a_on) bottom = std::min<int64_t>(bottom, ca.bottom());
        else if (!ca.done()) bottom = std::min(bottom, ta);
        if (b_on) bottom = std::min<int64_t>(bottom, cb.bottom());
        else if (!cb.done()) bottom = std::min(bottom, tb);
        w.begin(static_cast<int32_t>(top), static_cast<int32_t>(bottom));
        // An operand absent from the slab passes a count of zero, so its null pointer is never
        // read.
        const Rect* ra = a_on ? &a[ca.first] : nullptr;
        const Rect* rb = b_on ? &b[cb.first] : nullptr;
        combine_runs(op, ra, a_on ? ca.last - ca.first : 0, rb, b_on ? cb.last - cb.first : 0, w);
        w.end();
        y = bottom;
    }
    return out;
}

}  // namespace

Region::Region(const Rect& r) {
    if (!r.empty()) {
        rects_.push_back(r);
        bounds_ = r;
    }
}

// Spans may come in any order, overlap or repeat; sorting by y and x0 gives the writer the order
// it needs. Each row becomes a band one pixel high, and equal adjacent rows coalesce into taller
// ones.
Region Region::from_spans(std::span<const Span> spans) {
    std::vector<Span> sorted;
    sorted.reserve(spans.size());
    for (const Span& s : spans)
        if (s.x0 < s.x1) sorted.push_back(s);
    std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) {
        return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
    });
    Region r;
    BandWriter w(r.rects_);
    for (size_t i = 0; i < sorted.size();) {
        const int32_t y = sorted[i].y;
        w.begin(y, y + 1);
        for (; i < sorted.size() && sorted[i].y == y; ++i) w.run(sorted[i].x0, sorted[i].x1);
        w.end();
    }
    r.bounds_ = bounds_of(r.rects_);
    return r;
}

Region Region::from_rects(std::span<const Rect> rects) {
    // Sweep the distinct y edges keeping the rectangles that cover each slab.
    std::vector<Rect> live;
    live.reserve(rects.size());
    std::vector<int32_t> ys;
    ys.reserve(rects.size() * 2);
    for (const Rect& r : rects) {
        if (r.empty()) continue;
        live.push_back(r);
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    std::sort(live.begin(), live.end(), [](const Rect& a, const Rect& b) { return a.top < b.top; });
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    Region out;
    BandWriter w(out.rects_);
    std::vector<std::pair<int32_t, int32_t>> active;  // x runs of rects covering the slab
    std::vector<const Rect*> covering;
    size_t next = 0;
    // Between two neighbouring edges a rectangle covers the slab entirely or not at all, so its x
    // extent alone is enough.
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        const int32_t top = ys[k], bottom = ys[k + 1];
        covering.erase(std::remove_if(covering.begin(), covering.end(),
                                      [&](const Rect* r) { return r->bottom <= top; }),
                       covering.end());
        while (next < live.size() && live[next].top <= top) covering.push_back(&live[next++]);
        // A slab nothing covers is a vertical gap between rectangles.
        if (covering.empty()) continue;
        active.clear();
        for (const Rect* r : covering) active.emplace_back(r->left, r->right);
        std::sort(active.begin(), active.end());
        w.begin(top, bottom);
        for (const auto& [x0, x1] : active) w.run(x0, x1);
        w.end();
    }
    out.bounds_ = bounds_of(out.rects_);
    return out;
}

// Takes the list as given, without sorting or merging, so the caller must supply disjoint
// rectangles in band order.
Region Region::from_banded(std::vector<Rect> rects) {
    Region r;
    r.rects_ = std::move(rects);
    r.bounds_ = bounds_of(r.rects_);
    return r;
}

// Three binary searches: the first band ending below p, the end of that band, then the first run
// ending right of p. Right and bottom edges are exclusive.
bool Region::contains(Point p) const {
    // Bottoms never decrease down the bands.
    auto it = std::partition_point(rects_.begin(), rects_.end(), [&](const Rect& r) { return r.bottom <= p.y; });
    if (it == rects_.end() || it->top > p.y) return false;
    const int32_t top = it->top;
    auto band_end = std::partition_point(it, rects_.end(), [&](const Rect& r) { return r.top == top; });
    auto hit = std::partition_point(it, band_end, [&](const Rect& r) { return r.right <= p.x; });
    return hit != band_end && hit->left <= p.x;
}

// The search skips bands ending at or above r, and the scan stops at the first band starting below
// it. Strict comparisons mean that merely touching edges do not count.
bool Region::intersects(const Rect& r) const {
    if (r.empty() || empty() || intersect(r, bounds_).empty()) return false;
    auto it = std::partition_point(rects_.begin(), rects_.end(), [&](const Rect& q) { return q.bottom <= r.top; });
    for (; it != rects_.end() && it->top < r.bottom; ++it)
        if (it->left < r.right && it->right > r.left) return true;
    return false;
}

Region Region::united(const Region& other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    Region r;
    r.rects_ = sweep(Op::Union, rects_, other.rects_);
    r.bounds_ = bounds_of(r.rects_);
    return r;
}

Region Region::intersected(const Region& other) const {
    if (empty() || other.empty() || intersect(bounds_, other.bounds_).empty()) return {};
    // A single rectangle equals its bounds, so the cheaper clip below replaces the sweep;
    // intersection is symmetric, so either operand can take that role.
    if (other.is_rect()) return intersected(other.bounds_);
    if (is_rect()) return other.intersected(bounds_);
    Region r;
    r.rects_ = sweep(Op::Intersect, rects_, other.rects_);
    r.bounds_ = bounds_of(r.rects_);
    return r;
}

Region Region::intersected(const Rect& clip) const {
    if (empty() || clip.empty()) return {};
    const Rect& b = bounds_;
    if (clip.left <= b.left && clip.top <= b.top && clip.right >= b.right && clip.bottom >= b.bottom) return *this;
    Region r;
    // Clipping can make different bands equal, so the result is coalesced again: runs [0, 10) and
    // [0, 20) in touching bands both become [0, 8) under a clip ending at 8. Runs outside the clip
    // arrive with x0 >= x1 and are dropped.
    BandWriter w(r.rects_);
    auto it = std::partition_point(rects_.begin(), rects_.end(), [&](const Rect& q) { return q.bottom <= clip.top; });
    while (it != rects_.end() && it->top < clip.bottom) {
        // The unclipped top identifies the band in the inner loop.
        const int32_t top = it->top;
        w.begin(std::max(top, clip.top), std::min(it->bottom, clip.bottom));
        for (; it != rects_.end() && it->top == top; ++it)
            w.run(std::max(it->left, clip.left), std::min(it->right, clip.right));
        w.end();
    }
    r.bounds_ = bounds_of(r.rects_);
    return r;
}

Region Region::subtracted(const Region& other) const {
    // With disjoint bounds there is nothing to remove.
    if (empty() || other.empty() || intersect(bounds_, other.bounds_).empty()) return *this;
    Region r;
    r.rects_ = sweep(Op::Subtract, rects_, other.rects_);
    r.bounds_ = bounds_of(r.rects_);
    return r;
}

Region Region::xored(const Region& other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    Region r;
    r.rects_ = sweep(Op::Xor, rects_, other.rects_);
    r.bounds_ = bounds_of(r.rects_);
    return r;
}

Region Region::offset(int32_t dx, int32_t dy) const {
    if (empty() || (dx == 0 && dy == 0)) return *this;
    auto move = [](int32_t v, int32_t d) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
    };
    std::vector<Rect> moved;
    moved.reserve(rects_.size());
    for (const Rect& q : rects_)
        moved.push_back({move(q.left, dx), move(q.top, dy), move(q.right, dx), move(q.bottom, dy)});
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    // Every rectangle lies within the bounds, so if these fit after the move, no rectangle was
    // clamped and the band order is intact. The plain 32-bit sums for the new bounds then cannot
    // overflow either.
    const bool clamped = !fits(int64_t{bounds_.left} + dx) || !fits(int64_t{bounds_.right} + dx) ||
                         !fits(int64_t{bounds_.top} + dy) || !fits(int64_t{bounds_.bottom} + dy);
    if (clamped) return from_rects(moved);  // clamping may have collapsed or joined rectangles
    Region r;
    r.rects_ = std::move(moved);
    r.bounds_ = {bounds_.left + dx, bounds_.top + dy, bounds_.right + dx, bounds_.bottom + dy};
    return r;
}

}  // namespace vnx2::raster
