// Wide pens: the stroke as a set of convex pieces (a rectangle per line,
// a piece per join and per cap), all turned the same way round so that the
// winding fill paints their union.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry_internal.h"
#include "path.h"

namespace vnx2::raster {

namespace {

struct V {
    double x = 0, y = 0;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator*(V a, double k) { return {a.x * k, a.y * k}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double cross(V a, V b) { return a.x * b.y - a.y * b.x; }
double length(V a) { return std::hypot(a.x, a.y); }
V normal(V d) { return {-d.y, d.x}; }  // d a unit vector

// Limits the work a degenerate dash pattern can ask for.
constexpr double kMaxDashes = 1 << 20;

class Outline {
public:
    Outline(const GeometricPen& pen, Path& out) : pen_(pen), out_(out) {
        hw_ = 8.0 * std::max(pen.width, 1);
        // Chord error of a quarter pixel at most on the round parts.
        const double tol = 3.0;
        int n = 8;
        if (hw_ > tol) n = static_cast<int>(std::ceil(std::numbers::pi / std::acos(1 - tol / hw_)));
        circle_steps_ = std::clamp(n, 8, 1024);
        // Every round join is the same circle: its offsets once.
        const int steps = fan_steps(2 * std::numbers::pi);
        circle_.resize(static_cast<size_t>(steps) + 1);
        for (int i = 0; i <= steps; ++i) {
            const double a = 0.0 + 2 * std::numbers::pi * i / steps;
            circle_[i] = {hw_ * std::cos(a), hw_ * std::sin(a)};
        }
    }

    // An open polyline (points distinct in turn); `hint` is the direction
    // its caps take when it is a single point.
    void open(const std::vector<V>& p, V hint) {
        if (p.size() == 1) {
            dot_cap(p[0], hint);
            return;
        }
        for (size_t i = 0; i + 1 < p.size(); ++i) segment(p[i], p[i + 1]);
        for (size_t i = 1; i + 1 < p.size(); ++i) join(p[i - 1], p[i], p[i + 1]);
        cap(p[0], unit(p[0] - p[1]));
        const size_t n = p.size();
        cap(p[n - 1], unit(p[n - 1] - p[n - 2]));
    }

    void closed(const std::vector<V>& p) {
        const size_t n = p.size();
        if (n == 1) {
            dot_cap(p[0], {1, 0});
            return;
        }
        for (size_t i = 0; i < n; ++i) segment(p[i], p[(i + 1) % n]);
        if (n > 2)
            for (size_t i = 0; i < n; ++i) join(p[(i + n - 1) % n], p[i], p[(i + 1) % n]);
    }

private:
    static V unit(V d) {
        const double l = length(d);
        return l > 0 ? d * (1 / l) : V{1, 0};
    }

    void polygon(std::initializer_list<V> pts) { polygon(pts.begin(), pts.size()); }
    // A closed figure turned counter-clockwise (positive area).
    void polygon(const V* pts, size_t n) {
        double area = 0;
        for (size_t i = 0; i < n; ++i) area += cross(pts[i], pts[i + 1 == n ? 0 : i + 1]);
        fixed_.resize(n);
        if (area < 0)
            for (size_t i = 0; i < n; ++i) fixed_[i] = detail::fix(pts[n - 1 - i].x, pts[n - 1 - i].y);
        else
            for (size_t i = 0; i < n; ++i) fixed_[i] = detail::fix(pts[i].x, pts[i].y);
        out_.add_closed_figure(fixed_.data(), n);
    }

    void segment(V a, V b) {
        const V n = normal(unit(b - a)) * hw_;
        polygon({a + n, b + n, b - n, a - n});
    }

    int fan_steps(double sweep) const {
        return std::max(2, static_cast<int>(std::ceil(circle_steps_ * std::abs(sweep) / (2 * std::numbers::pi))));
    }

    // A fan of the circle round c from angle a0 through sweep.
    void fan(V c, double a0, double sweep, bool with_centre) {
        const int steps = fan_steps(sweep);
        fan_.clear();
        if (with_centre) fan_.push_back(c);
        for (int i = 0; i <= steps; ++i) {
            const double a = a0 + sweep * i / steps;
            fan_.push_back({c.x + hw_ * std::cos(a), c.y + hw_ * std::sin(a)});
        }
        polygon(fan_.data(), fan_.size());
    }

    // The whole circle round c, as fan(c, 0, 2 pi, false) makes it.
    void circle(V c) {
        fan_.resize(circle_.size());
        for (size_t i = 0; i < circle_.size(); ++i) fan_[i] = {c.x + circle_[i].x, c.y + circle_[i].y};
        polygon(fan_.data(), fan_.size());
    }

    void join(V a, V v, V b) {
        const V d1 = unit(v - a), d2 = unit(b - v);
        const double turn = cross(d1, d2);
        if (std::abs(turn) < 1e-12 && dot(d1, d2) > 0) return;  // straight on
        if (pen_.join == LineJoin::Round) {
            circle(v);
            return;
        }
        // The outer side is where the corners of the two lines leave a gap.
        const double side = turn > 0 ? -1 : 1;
        const V n1 = normal(d1) * side, n2 = normal(d2) * side;
        const V p1 = v + n1 * hw_, p2 = v + n2 * hw_;
        if (pen_.join == LineJoin::Miter) {
            const V bis = n1 + n2;
            const double b2 = dot(bis, bis);
            // Miter length over width is 1 / cos(turn / 2) = 2 / |n1 + n2|.
            if (b2 > 1e-12 && 2 / std::sqrt(b2) <= std::max(pen_.miter_limit, 1.0f)) {
                polygon({v, p1, v + bis * (2 * hw_ / b2), p2});
                return;
            }
        }
        polygon({v, p1, p2});
    }

    // The cap at end point p, the line leaving it in direction `out`.
    void cap(V p, V out) {
        const V n = normal(out) * hw_;
        switch (pen_.cap) {
        case LineCap::Flat: return;
        case LineCap::Square: {
            const V e = out * hw_;
            polygon({p + n, p + n + e, p - n + e, p - n});
            return;
        }
        case LineCap::Round: fan(p, std::atan2(n.y, n.x), -std::numbers::pi, true); return;
        }
    }

    void dot_cap(V p, V dir) {
        cap(p, dir);
        cap(p, dir * -1);
    }

    const GeometricPen& pen_;
    Path& out_;
    double hw_ = 8;
    int circle_steps_ = 8;
    std::vector<V> circle_;       // offsets of the round join's points
    std::vector<V> fan_;          // scratch
    std::vector<FixPoint> fixed_; // scratch
};

// Splits a polyline into its dashes along the pattern.
class Dasher {
public:
    explicit Dasher(const std::vector<uint32_t>& dashes) {
        for (uint32_t d : dashes) runs_.push_back(16.0 * d);
        if (runs_.size() % 2 == 1) runs_.insert(runs_.end(), runs_.begin(), runs_.end());
        for (double r : runs_) period_ += r;
    }
    bool solid() const { return runs_.empty() || period_ <= 0; }
    double period() const { return period_; }

    template <class Emit>
    void run(const std::vector<V>& p, bool closed, Emit&& emit) {
        const size_t n = closed ? p.size() : p.size() - 1;
        std::vector<V> dash;
        size_t index = 0;
        double left = runs_[0];
        V dir = unit(p[1] - p[0]);
        // Moves to the next run; zero-length runs drawn on are dots at q.
        auto next_run = [&](V q) {
            do {
                index = (index + 1) % runs_.size();
                left = runs_[index];
                if (left <= 0 && index % 2 == 0) emit(std::vector<V>{q}, dir);
            } while (left <= 0);
        };
        if (left <= 0) {
            emit(std::vector<V>{p[0]}, dir);
            next_run(p[0]);
        }
        if (index % 2 == 0) dash.push_back(p[0]);
        for (size_t i = 0; i < n; ++i) {
            const V a = p[i], b = p[(i + 1) % p.size()];
            const double len = length(b - a);
            dir = (b - a) * (1 / len);
            double at = 0;
            while (len - at >= left) {
                at += left;
                const V q = a + dir * at;
                if (index % 2 == 0) {
                    dash.push_back(q);
                    flush(dash, dir, emit);
                }
                next_run(q);
                if (index % 2 == 0) dash.assign(1, q);
            }
            left -= len - at;
            if (index % 2 == 0) dash.push_back(b);
        }
        if (index % 2 == 0) flush(dash, dir, emit);
    }

private:
    static V unit(V d) {
        const double l = length(d);
        return l > 0 ? d * (1 / l) : V{1, 0};
    }
    static bool same(V a, V b) { return a.x == b.x && a.y == b.y; }
    template <class Emit>
    static void flush(std::vector<V>& dash, V dir, Emit& emit) {
        std::vector<V> clean;
        for (V q : dash)
            if (clean.empty() || !same(clean.back(), q)) clean.push_back(q);
        if (!clean.empty()) emit(clean, dir);
        dash.clear();
    }

    std::vector<double> runs_;
    double period_ = 0;
};

}  // namespace

Path widen(const Path& input, const GeometricPen& pen) {
    Path out;
    const Path path = input.flattened();
    Outline outline(pen, out);
    Dasher dasher(pen.dashes);
    const auto& pts = path.points();
    std::vector<V> p;
    for (const Path::Figure& f : path.figures()) {
        p.clear();
        for (size_t k = 0; k < f.count; ++k) {
            const FixPoint q = pts[f.first + k];
            const V v{double(q.x), double(q.y)};
            if (p.empty() || p.back().x != v.x || p.back().y != v.y) p.push_back(v);
        }
        if (f.closed && p.size() > 1 && p.back().x == p.front().x && p.back().y == p.front().y) p.pop_back();
        if (p.empty()) continue;
        double total = 0;
        for (size_t i = 0; i + 1 < p.size(); ++i) total += length(p[i + 1] - p[i]);
        if (f.closed && p.size() > 1) total += length(p.front() - p.back());
        const bool dashed = !dasher.solid() && p.size() > 1 && total / dasher.period() <= kMaxDashes;
        if (!dashed) {
            if (f.closed) outline.closed(p);
            else outline.open(p, {1, 0});
            continue;
        }
        dasher.run(p, f.closed, [&](const std::vector<V>& dash, V dir) { outline.open(dash, dir); });
    }
    return out;
}

}  // namespace vnx2::raster
