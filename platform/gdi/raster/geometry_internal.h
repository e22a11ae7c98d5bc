// Small helpers the geometry files share: wide integer arithmetic and the
// conversions between 28.4 fixed point and doubles.
#pragma once
#include <cmath>
#include <cstdint>
#include <climits>
#include "geometry.h"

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
    return static_cast<int32_t>(std::lround(v));
}
inline FixPoint fix(double x, double y) { return {round_fix(x), round_fix(y)}; }

}  // namespace vnx2::raster::detail
