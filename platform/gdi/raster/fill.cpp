// Polygon scan conversion: an active edge table stepped row by row with
// exact integer x (the ceiling of the edge's crossing of the row's centre
// line, kept as quotient and remainder), so that shared edges split pixels
// the same way for both polygons. Rows outside the clip are never visited.
// A row's runs are the pixels where the edges left of them wind (or count,
// for the alternate rule) to non-zero, so the order of edges that cross at
// the same pixel does not matter. Between rows where edges start or end,
// edges that keep their order bound the same runs and are only stepped.
// Wide-pen outlines (many small convex pieces turned one way) can also be
// scanned piece by piece, each piece between its two sides.
#include <algorithm>
#include <climits>
#include <type_traits>

#include "geometry_internal.h"
#include "path.h"

namespace vnx2::raster {

using detail::ceil_div;
using detail::clamp32;
using detail::int128;

namespace {

struct Edge {
    // At the current row: first pixel whose centre is at or right of the
    // crossing, and how far the crossing is below that (N = q*D - r).
    int64_t q, r, D, step_q, step_r;
    int32_t y_end;           // rows [y_first, y_end) whose centres it crosses
    int32_t dir;             // +1 downwards in the figure, -1 upwards
    int32_t x0, y0;          // top end, 28.4
    int64_t dx, dy;          // dy > 0
    int32_t y_first;

    void start(int32_t row) {
        D = 16 * dy;
        const int64_t ry = int64_t{row} * 16 - y0;
        const int64_t dn = 16 * dx;
        constexpr int64_t kSmall = int64_t{1} << 30;
        if (x0 > -kSmall && x0 < kSmall && dy < kSmall && ry > -kSmall && ry < kSmall && dx > -kSmall &&
            dx < kSmall) {
            // Products below 2^60: the same quotient without 128-bit division.
            const int64_t n = int64_t{x0} * dy + ry * dx;
            int64_t qq = n / D;
            if (n % D != 0 && n > 0) ++qq;
            q = qq;
            r = qq * D - n;
        } else {
            const int128 n = int128(x0) * dy + int128(ry) * dx;
            int128 qq = n / D;
            if (n % D != 0 && n > 0) ++qq;
            q = static_cast<int64_t>(qq);
            r = static_cast<int64_t>(qq * D - n);
        }
        // Steep edges (most of them) move less than a pixel a row.
        if (dn >= 0 && dn < D) step_q = 0;
        else if (dn < 0 && -dn <= D) step_q = -1;
        else step_q = detail::floor_div(dn, D);
        step_r = dn - step_q * D;
    }
    void step() {
        q += step_q;
        r -= step_r;
        if (r < 0) {
            r += D;
            ++q;
        }
    }
};

struct Scratch {
    std::vector<Edge> edges;
    std::vector<uint32_t> order;   // edges by first row
    std::vector<uint32_t> counts;  // counting sort
    std::vector<Edge*> active;
    std::vector<int32_t> runs;     // x0, x1 pairs
    std::vector<uint32_t> pairs;   // the active edges that start and end each run
    std::vector<FixPoint> points;  // a figure's distinct points
    std::vector<Span> batch;       // spans on their way to the sink
};

// Fills are frequent and small: keep the tables between calls. Reached once
// a call (a thread-local in a shared library costs a lookup each time).
[[gnu::noinline]] Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Edges crossing a row centre below `from` and above `to`, ordered by first
// row; returns how many. The tables only grow.
size_t build_edges(const Path& path, int64_t from, int64_t to, Scratch& s) {
    size_t total = 0;
    for (const Path::Figure& f : path.figures())
        if (f.count >= 2) total += f.count;
    if (s.edges.size() < total) s.edges.resize(total);
    Edge* out = s.edges.data();
    size_t n = 0;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    const FixPoint* pts = path.points().data();
    for (const Path::Figure& f : path.figures()) {
        if (f.count < 2) continue;
        const FixPoint* fp = pts + f.first;
        for (size_t k = 0; k < f.count; ++k) {
            const FixPoint a = fp[k];
            const FixPoint b = fp[k + 1 == f.count ? 0 : k + 1];
            if (a.y == b.y) continue;
            const bool down = a.y < b.y;
            const FixPoint t = down ? a : b;
            const FixPoint u = down ? b : a;
            const int32_t y_first = clamp32(ceil_div(t.y, kFixOne));
            const int32_t y_end = clamp32(ceil_div(u.y, kFixOne));
            if (y_first >= y_end || y_end <= from || y_first >= to) continue;
            Edge& e = out[n++];
            e.x0 = t.x;
            e.y0 = t.y;
            e.dx = int64_t{u.x} - t.x;
            e.dy = int64_t{u.y} - t.y;
            e.dir = down ? 1 : -1;
            e.y_first = y_first;
            e.y_end = y_end;
            lo = std::min(lo, y_first);
            hi = std::max(hi, y_first);
        }
    }
    if (s.order.size() < n) s.order.resize(n);
    if (n == 0) return 0;
    uint32_t* order = s.order.data();
    const uint64_t range = uint64_t(int64_t{hi} - lo) + 1;
    if (range <= 4 * uint64_t{n} + 1024) {
        // Counting sort: first rows of a fill lie close together.
        s.counts.assign(range + 1, 0);
        uint32_t* c = s.counts.data();
        for (size_t i = 0; i < n; ++i) ++c[out[i].y_first - lo + 1];
        for (size_t i = 1; i <= range; ++i) c[i] += c[i - 1];
        for (size_t i = 0; i < n; ++i) order[c[out[i].y_first - lo]++] = static_cast<uint32_t>(i);
    } else {
        for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
        std::sort(order, order + n, [out](uint32_t a, uint32_t b) { return out[a].y_first < out[b].y_first; });
    }
    return n;
}

// The scan proper over the `count` edges build_edges left in s.
void scan_edges(Scratch& s, size_t count, FillRule rule, const Rect& clip, detail::RowSink& sink) {
    // A row has at most one run and one pair per two edges.
    if (s.runs.size() < count + 2) s.runs.resize(count + 2);
    if (s.pairs.size() < count + 2) s.pairs.resize(count + 2);
    if (s.active.size() < count) s.active.resize(count);
    int32_t* const runs = s.runs.data();
    uint32_t* const pairs = s.pairs.data();
    Edge** const act = s.active.data();
    Edge* const edges = s.edges.data();
    const uint32_t* const order = s.order.data();
    const int32_t left = clip.left, right = clip.right, bottom = clip.bottom;
    size_t n = 0;    // active edges
    size_t nr = 0;   // run ends
    size_t np = 0;   // pair ends

    auto add_run = [&](int64_t a, int64_t b) {
        a = std::max<int64_t>(a, left);
        b = std::min<int64_t>(b, right);
        if (a >= b) return;
        if (nr > 0 && runs[nr - 1] >= a) {
            runs[nr - 1] = static_cast<int32_t>(std::max<int64_t>(runs[nr - 1], b));
            return;
        }
        runs[nr++] = static_cast<int32_t>(a);
        runs[nr++] = static_cast<int32_t>(b);
    };
    auto make_runs = [&] {
        nr = 0;
        for (size_t k = 0; k < np; k += 2) add_run(act[pairs[k]]->q, act[pairs[k + 1]]->q);
    };

    size_t next = 0;
    auto key_row = [edges, order](size_t i) { return edges[order[i]].y_first; };
    int32_t y = std::max(clip.top, key_row(0));
    while (y < bottom) {
        for (; next < count && key_row(next) <= y; ++next) {
            Edge& e = edges[order[next]];
            if (e.y_end <= y) continue;
            e.start(y);
            act[n++] = &e;
        }
        if (n == 0) {
            if (next >= count) break;
            y = std::max(y + 1, key_row(next));
            continue;
        }
        // Nearly sorted from the previous row.
        for (size_t i = 1; i < n; ++i) {
            Edge* e = act[i];
            const int64_t q = e->q;
            size_t j = i;
            while (j > 0 && act[j - 1]->q > q) {
                act[j] = act[j - 1];
                --j;
            }
            act[j] = e;
        }
        // The runs, and which edges bound them (indices into act).
        np = 0;
        bool still = true;
        int32_t until = bottom;
        if (rule == FillRule::Alternate) {
            for (size_t i = 0; i + 1 < n; i += 2) {
                pairs[np++] = static_cast<uint32_t>(i);
                pairs[np++] = static_cast<uint32_t>(i + 1);
            }
            for (size_t i = 0; i < n; ++i) {
                still = still && act[i]->step_q == 0 && act[i]->step_r == 0;
                until = std::min(until, act[i]->y_end);
            }
        } else {
            int winding = 0;
            uint32_t start = 0;
            for (size_t i = 0; i < n; ++i) {
                const Edge* e = act[i];
                const int before = winding;
                winding += e->dir;
                if (before == 0 && winding != 0) {
                    start = static_cast<uint32_t>(i);
                } else if (before != 0 && winding == 0) {
                    pairs[np++] = start;
                    pairs[np++] = static_cast<uint32_t>(i);
                }
                still = still && e->step_q == 0 && e->step_r == 0;
                until = std::min(until, e->y_end);
            }
        }
        make_runs();
        if (next < count) until = std::min(until, key_row(next));
        // No edge starts or ends before `until`.
        if (still) {
            // All edges vertical: the rows keep these runs.
            until = std::max(until, y + 1);
            until = std::min(until, bottom);
            if (nr) sink.rows(y, until, runs, nr / 2);
        } else {
            const int32_t event = std::min(until, bottom);
            if (nr) sink.rows(y, y + 1, runs, nr / 2);
            // Until then the edges keep their order as long as they do not
            // cross, and so bound the same runs.
            until = y + 1;
            bool crossed = false;
            while (until < event) {
                for (size_t i = 0; i < n; ++i) act[i]->step();
                for (size_t i = 1; i < n && !crossed; ++i) crossed = act[i - 1]->q > act[i]->q;
                if (crossed) break;
                make_runs();
                if (nr) sink.rows(until, until + 1, runs, nr / 2);
                ++until;
            }
            if (crossed) {
                // Edges are at row `until` already; sort them there.
                y = until;
                continue;
            }
        }
        // Edges that end here leave; the others move to the next row.
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            Edge* e = act[i];
            if (e->y_end <= until) continue;
            if (!still) e->step();
            act[kept++] = e;
        }
        n = kept;
        y = until;
    }
}

// How a figure winds: 0 when it covers no pixel centre (fewer than three
// distinct points), +1 or -1 when it is a convex polygon turning that way
// (winding that way once inside, 0 outside), 2 otherwise.
int figure_shape(const FixPoint* pts, size_t count, std::vector<FixPoint>& p) {
    p.clear();
    constexpr int32_t kLimit = 1 << 29;  // keeps the products below 2^62
    for (size_t i = 0; i < count; ++i) {
        const FixPoint q = pts[i];
        if (q.x <= -kLimit || q.x >= kLimit || q.y <= -kLimit || q.y >= kLimit) return 2;
        if (p.empty() || !(p.back() == q)) p.push_back(q);
    }
    while (p.size() > 1 && p.back() == p.front()) p.pop_back();
    const size_t m = p.size();
    if (m < 3) return 0;
    bool left = false, right = false;
    int changes = 0, last_dy = 0;
    for (size_t i = 0; i < m; ++i) {
        const size_t j = i + 1 == m ? 0 : i + 1, k = j + 1 == m ? 0 : j + 1;
        const FixPoint a = p[i], b = p[j], c = p[k];
        const int64_t ux = int64_t{b.x} - a.x, uy = int64_t{b.y} - a.y;
        const int64_t vx = int64_t{c.x} - b.x, vy = int64_t{c.y} - b.y;
        const int64_t turn = ux * vy - uy * vx;
        if (turn > 0) left = true;
        else if (turn < 0) right = true;
        else if (ux * vx + uy * vy < 0) return 2;  // doubles back on itself
        if (left && right) return 2;
        if (uy != 0) {
            const int dy = uy > 0 ? 1 : -1;
            if (last_dy != 0 && dy != last_dy) ++changes;
            last_dy = dy;
        }
    }
    // Round once: down once and up once (the first edge's direction closes the count).
    int first_dy = 0;
    for (size_t i = 0; i < m && first_dy == 0; ++i) {
        const int64_t uy = int64_t{p[i + 1 == m ? 0 : i + 1].y} - p[i].y;
        if (uy != 0) first_dy = uy > 0 ? 1 : -1;
    }
    if (last_dy != 0 && first_dy != last_dy) ++changes;
    if (changes != 2 || !(left || right)) return 2;
    return left ? 1 : -1;
}

// One convex figure (figure_shape not 0 or 2): its edges going down and
// those going up each cross every row of the figure once, so a row's run
// lies between the two edges crossing it.
void scan_convex(const FixPoint* pts, size_t count, const Rect& clip, Scratch& s, detail::RowSink& sink) {
    if (s.edges.size() < count) s.edges.resize(count);
    if (s.active.size() < count) s.active.resize(count);
    Edge* const edges = s.edges.data();
    Edge** const down = s.active.data();
    size_t nd = 0, ne = 0;
    Edge** up = down + count;  // up edges fill the table from the end
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (size_t k = 0; k < count; ++k) {
        const FixPoint a = pts[k];
        const FixPoint b = pts[k + 1 == count ? 0 : k + 1];
        if (a.y == b.y) continue;
        const bool is_down = a.y < b.y;
        const FixPoint t = is_down ? a : b;
        const FixPoint u = is_down ? b : a;
        const int32_t y_first = clamp32(ceil_div(t.y, kFixOne));
        const int32_t y_end = clamp32(ceil_div(u.y, kFixOne));
        if (y_first >= y_end || y_end <= clip.top || y_first >= clip.bottom) continue;
        Edge& e = edges[ne++];
        e.x0 = t.x;
        e.y0 = t.y;
        e.dx = int64_t{u.x} - t.x;
        e.dy = int64_t{u.y} - t.y;
        e.dir = is_down ? 1 : -1;
        e.y_first = y_first;
        e.y_end = y_end;
        if (is_down) down[nd++] = &e;
        else *--up = &e;
        top = std::min(top, y_first);
        bottom = std::max(bottom, y_end);
    }
    const size_t nu = static_cast<size_t>(down + count - up);
    if (nd == 0 || nu == 0) return;
    auto by_row = [](Edge** list, size_t n) {
        for (size_t i = 1; i < n; ++i) {
            Edge* e = list[i];
            size_t j = i;
            while (j > 0 && list[j - 1]->y_first > e->y_first) {
                list[j] = list[j - 1];
                --j;
            }
            list[j] = e;
        }
    };
    by_row(down, nd);
    by_row(up, nu);
    int32_t y = std::max(top, clip.top);
    const int32_t end = std::min(bottom, clip.bottom);
    const int64_t left = clip.left, right = clip.right;
    constexpr size_t kBatch = 128;
    if (s.batch.size() < kBatch) s.batch.resize(kBatch);
    Span* const batch = s.batch.data();
    size_t nb = 0;
    size_t id = 0, iu = 0;
    while (y < end) {
        // The edges of either side crossing row y.
        while (id < nd && down[id]->y_end <= y) ++id;
        while (iu < nu && up[iu]->y_end <= y) ++iu;
        if (id >= nd || iu >= nu) break;
        Edge* d = down[id];
        Edge* u = up[iu];
        if (d->y_first > y || u->y_first > y) {
            // Not both sides yet (no convex figure has such rows).
            y = std::min(std::max(d->y_first, u->y_first), end);
            continue;
        }
        d->start(y);
        u->start(y);
        const int32_t stop = std::min({d->y_end, u->y_end, end});
        int64_t dq = d->q, dr = d->r, uq = u->q, ur = u->r;
        const int64_t dsq = d->step_q, dsr = d->step_r, dD = d->D;
        const int64_t usq = u->step_q, usr = u->step_r, uD = u->D;
        for (; y < stop; ++y) {
            int64_t lo = dq < uq ? dq : uq;
            int64_t hi = dq < uq ? uq : dq;
            lo = lo < left ? left : lo;
            hi = hi > right ? right : hi;
            if (lo < hi) {
                batch[nb++] = {y, static_cast<int32_t>(lo), static_cast<int32_t>(hi)};
                if (nb == kBatch) {
                    sink.spans(batch, nb);
                    nb = 0;
                }
            }
            // Edge::step without branches (the carries come at random).
            dq += dsq;
            dr -= dsr;
            const int64_t dc = dr >> 63;
            dr += dD & dc;
            dq -= dc;
            uq += usq;
            ur -= usr;
            const int64_t uc = ur >> 63;
            ur += uD & uc;
            uq -= uc;
        }
    }
    if (nb) sink.spans(batch, nb);
}

}  // namespace

namespace detail {

void scan_path(const Path& input, FillRule rule, const Rect& clip, RowSink& sink) {
    if (clip.empty() || input.empty()) return;
    Path flat;
    const Path* path = &input;
    if (input.has_curves()) {
        flat = input.flattened();
        path = &flat;
    }
    Scratch& s = scratch();
    const size_t count = build_edges(*path, clip.top, clip.bottom, s);
    if (count) scan_edges(s, count, rule, clip, sink);
}

bool scan_convex_union(const Path& path, const Rect& clip, RowSink& sink) {
    if (clip.empty() || path.empty()) return true;
    if (path.has_curves()) return false;
    Scratch& s = scratch();
    const auto& figures = path.figures();
    const FixPoint* pts = path.points().data();
    // The winding fill is the union of the figures when each winds 0 or the
    // same way once: then every figure can be scanned on its own.
    int turn = 0;
    for (const Path::Figure& f : figures) {
        const int shape = figure_shape(pts + f.first, f.count, s.points);
        if (shape == 0) continue;
        if (shape == 2 || (turn != 0 && shape != turn)) return false;
        turn = shape;
    }
    for (const Path::Figure& f : figures)
        if (f.count >= 3) scan_convex(pts + f.first, f.count, clip, s, sink);
    return true;
}

}  // namespace detail


namespace {

template <class F>
class LambdaSink final : public detail::RowSink {
public:
    explicit LambdaSink(F& f) : f_(f) {}
    void rows(int32_t top, int32_t bottom, const int32_t* runs, size_t n) override { f_(top, bottom, runs, n); }

private:
    F& f_;
};

template <class F>
void scan(const Path& path, FillRule rule, const Rect& clip, F&& f) {
    LambdaSink<std::remove_reference_t<F>> sink(f);
    detail::scan_path(path, rule, clip, sink);
}

}  // namespace

std::vector<Span> fill_spans(const Path& path, FillRule rule, const Rect& clip) {
    std::vector<Span> out;
    scan(path, rule, clip, [&](int32_t top, int32_t bottom, const int32_t* runs, size_t n) {
        for (int32_t y = top; y < bottom; ++y)
            for (size_t i = 0; i < n; ++i) out.push_back({y, runs[2 * i], runs[2 * i + 1]});
    });
    return out;
}

Region fill_region(const Path& path, FillRule rule) {
    std::vector<Rect> rects;
    size_t prev = 0, prev_n = 0;
    int32_t prev_bottom = INT32_MIN;
    scan(path, rule, Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         [&](int32_t top, int32_t bottom, const int32_t* runs, size_t n) {
             if (prev_bottom == top && prev_n == n) {
                 bool same = true;
                 for (size_t i = 0; i < n && same; ++i)
                     same = rects[prev + i].left == runs[2 * i] && rects[prev + i].right == runs[2 * i + 1];
                 if (same) {
                     for (size_t i = 0; i < n; ++i) rects[prev + i].bottom = bottom;
                     prev_bottom = bottom;
                     return;
                 }
             }
             prev = rects.size();
             prev_n = n;
             prev_bottom = bottom;
             for (size_t i = 0; i < n; ++i) rects.push_back({runs[2 * i], top, runs[2 * i + 1], bottom});
         });
    return Region::from_banded(std::move(rects));
}

}  // namespace vnx2::raster
