// Small helpers the geometry files share: wide integer arithmetic and the
// conversions between 28.4 fixed point and doubles.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <climits>
#include "geometry.h"
#include "path.h"

namespace vnx2::raster::detail {

using int128 = __int128;

inline int64_t floor_div(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t ceil_div(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}
inline int128 floor_div128(int128 a, int128 b) {  // b > 0
    int128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

inline int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
inline int32_t round_fix(double v) {
    if (!(v == v)) return 0;  // NaN
    if (v <= double(INT32_MIN)) return INT32_MIN;
    if (v >= double(INT32_MAX)) return INT32_MAX;
    // Half away from zero, as lround, without the library call: v - trunc(v) is exact.
    int64_t i = static_cast<int64_t>(v);
    const double frac = v - static_cast<double>(i);
    if (frac >= 0.5) ++i;
    else if (frac <= -0.5) --i;
    return static_cast<int32_t>(i);
}
inline FixPoint fix(double x, double y) { return {round_fix(x), round_fix(y)}; }

// Scan conversion without collecting spans: rows(top, bottom, runs, n) for
// stretches of rows [top, bottom) that share the same n runs (x0, x1 pairs,
// left to right, already cut to the clip's columns), top-down.
class RowSink {
public:
    virtual void rows(int32_t top, int32_t bottom, const int32_t* runs, size_t n) = 0;
    // Single-row runs in a batch.
    virtual void spans(const Span* s, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const int32_t run[2] = {s[i].x0, s[i].x1};
            rows(s[i].y, s[i].y + 1, run, 1);
        }
    }

protected:
    ~RowSink() = default;
};
void scan_path(const Path& path, FillRule rule, const Rect& clip, RowSink& sink);
// The winding fill of a path of convex figures all turned the same way (as
// wide pens make them), figure by figure: rows come top-down per figure and
// pixels where figures overlap come more than once, so only for sinks that
// paint the same whatever was there. False (and nothing scanned) for other
// paths.
bool scan_convex_union(const Path& path, const Rect& clip, RowSink& sink);

}  // namespace vnx2::raster::detail
