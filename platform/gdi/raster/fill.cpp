// Polygon scan conversion: an active edge table stepped row by row with
// exact integer x (the ceiling of the edge's crossing of the row's centre
// line, kept as quotient and remainder), so that shared edges split pixels
// the same way for both polygons. Rows outside the clip are never visited.
#include <algorithm>
#include <climits>

#include "geometry_internal.h"
#include "path.h"

namespace vnx2::raster {

using detail::ceil_div;
using detail::clamp32;
using detail::int128;

namespace {

struct Edge {
    int64_t x0, y0, dx, dy;  // dy > 0, 28.4
    int32_t dir;             // +1 downwards in the figure, -1 upwards
    int32_t y_first, y_end;  // rows [y_first, y_end) whose centres it crosses
    // At the current row: first pixel whose centre is at or right of the
    // crossing, and how far the crossing is below that (N = q*D - r).
    int64_t q = 0, r = 0, D = 0, step_q = 0, step_r = 0;

    void start(int32_t row) {
        D = 16 * dy;
        const int128 n = int128(x0) * dy + int128(int64_t{row} * 16 - y0) * dx;
        int128 qq = n / D;
        if (n % D != 0 && n > 0) ++qq;
        q = static_cast<int64_t>(qq);
        r = static_cast<int64_t>(qq * D - n);
        const int64_t dn = 16 * dx;
        step_q = detail::floor_div(dn, D);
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
    std::vector<Edge*> active;
    std::vector<int32_t> runs;  // x0, x1 pairs
};

Scratch& scratch() {
    // Fills are frequent and small: keep the tables between calls.
    thread_local Scratch s;
    return s;
}

void build_edges(const Path& path, std::vector<Edge>& edges) {
    edges.clear();
    const auto& pts = path.points();
    for (const Path::Figure& f : path.figures()) {
        if (f.count < 2) continue;
        for (size_t k = 0; k < f.count; ++k) {
            const FixPoint a = pts[f.first + k];
            const FixPoint b = pts[f.first + (k + 1) % f.count];
            if (a.y == b.y) continue;
            Edge e{};
            const bool down = a.y < b.y;
            const FixPoint& t = down ? a : b;
            const FixPoint& u = down ? b : a;
            e.x0 = t.x;
            e.y0 = t.y;
            e.dx = int64_t{u.x} - t.x;
            e.dy = int64_t{u.y} - t.y;
            e.dir = down ? 1 : -1;
            e.y_first = clamp32(ceil_div(t.y, kFixOne));
            e.y_end = clamp32(ceil_div(u.y, kFixOne));
            if (e.y_first < e.y_end) edges.push_back(e);
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y_first < b.y_first; });
}

// Calls emit(top, bottom, runs) for stretches of rows [top, bottom) that
// share the same runs (pairs of x0, x1 clipped to the clip's columns).
template <class Emit>
void scan(const Path& input, FillRule rule, const Rect& clip, Emit&& emit) {
    if (clip.empty() || input.empty()) return;
    Path flat;
    const Path* path = &input;
    if (input.has_curves()) {
        flat = input.flattened();
        path = &flat;
    }
    Scratch& s = scratch();
    build_edges(*path, s.edges);
    if (s.edges.empty()) return;
    std::vector<Edge*>& active = s.active;
    std::vector<int32_t>& runs = s.runs;
    active.clear();

    size_t next = 0;
    int64_t y = std::max<int64_t>(clip.top, s.edges.front().y_first);
    while (y < clip.bottom) {
        while (next < s.edges.size() && s.edges[next].y_first <= y) {
            Edge& e = s.edges[next++];
            if (e.y_end <= y) continue;
            e.start(static_cast<int32_t>(y));
            active.push_back(&e);
        }
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Edge* e) { return e->y_end <= y; }),
                     active.end());
        if (active.empty()) {
            if (next >= s.edges.size()) break;
            y = std::max<int64_t>(y + 1, s.edges[next].y_first);
            continue;
        }
        // Nearly sorted from the previous row.
        for (size_t i = 1; i < active.size(); ++i) {
            Edge* e = active[i];
            size_t j = i;
            while (j > 0 && active[j - 1]->q > e->q) {
                active[j] = active[j - 1];
                --j;
            }
            active[j] = e;
        }
        runs.clear();
        auto add_run = [&](int64_t a, int64_t b) {
            a = std::max<int64_t>(a, clip.left);
            b = std::min<int64_t>(b, clip.right);
            if (a >= b) return;
            if (!runs.empty() && runs.back() >= a) {
                runs.back() = static_cast<int32_t>(std::max<int64_t>(runs.back(), b));
                return;
            }
            runs.push_back(static_cast<int32_t>(a));
            runs.push_back(static_cast<int32_t>(b));
        };
        if (rule == FillRule::Alternate) {
            for (size_t i = 0; i + 1 < active.size(); i += 2) add_run(active[i]->q, active[i + 1]->q);
        } else {
            int winding = 0;
            int64_t start = 0;
            for (const Edge* e : active) {
                const int before = winding;
                winding += e->dir;
                if (before == 0 && winding != 0) start = e->q;
                else if (before != 0 && winding == 0) add_run(start, e->q);
            }
        }
        // Rows keep these runs until an edge starts or ends, if all edges are vertical.
        int64_t until = y + 1;
        bool still = true;
        for (const Edge* e : active) still = still && e->dx == 0;
        if (still) {
            until = clip.bottom;
            for (const Edge* e : active) until = std::min<int64_t>(until, e->y_end);
            if (next < s.edges.size()) until = std::min<int64_t>(until, s.edges[next].y_first);
            until = std::max(until, y + 1);
        }
        until = std::min<int64_t>(until, clip.bottom);
        if (!runs.empty()) emit(static_cast<int32_t>(y), static_cast<int32_t>(until), runs);
        if (!still)
            for (Edge* e : active) e->step();
        y = until;
    }
}

}  // namespace

std::vector<Span> fill_spans(const Path& path, FillRule rule, const Rect& clip) {
    std::vector<Span> out;
    scan(path, rule, clip, [&](int32_t top, int32_t bottom, const std::vector<int32_t>& runs) {
        for (int32_t y = top; y < bottom; ++y)
            for (size_t i = 0; i < runs.size(); i += 2) out.push_back({y, runs[i], runs[i + 1]});
    });
    return out;
}

Region fill_region(const Path& path, FillRule rule) {
    std::vector<Rect> rects;
    size_t prev = 0, prev_n = 0;
    int32_t prev_bottom = INT32_MIN;
    scan(path, rule, Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         [&](int32_t top, int32_t bottom, const std::vector<int32_t>& runs) {
             const size_t n = runs.size() / 2;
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
