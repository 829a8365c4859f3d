#pragma once

#include <cmath>
#include <cstdint>

namespace vrk::qz {

// Conversions of computed values into integer samples. The value is clamped
// to [lo, hi] before it is converted, so that an out-of-range value or an
// infinity saturates instead of being undefined; NaN gives lo.

// Integer part (toward zero) of x, clamped to [lo, hi].
inline int32_t truncateClamped(double x, int32_t lo, int32_t hi) {
    if (!(x > lo)) {
        return lo;
    }
    if (x > hi) {
        return hi;
    }
    return static_cast<int32_t>(x);
}

// x rounded to the nearest integer, halves away from zero, clamped to
// [lo, hi].
inline int32_t roundClamped(double x, int32_t lo, int32_t hi) {
    if (!(x > lo)) {
        return lo;
    }
    if (x > hi) {
        return hi;
    }
    return static_cast<int32_t>(x >= 0.0 ? x + 0.5 : x - 0.5);
}

}  // namespace vrk::qz
