#pragma once

#include <cmath>
#include <cstdint>

namespace vrk::qz {

// The integer part (toward zero) of x; NaN and values beyond the 64-bit
// range, which have none, give 0.
inline int64_t integerPart(float x) {
    constexpr float kLimit = 9.2e18f;
    return x > -kLimit && x < kLimit ? static_cast<int64_t>(x) : 0;
}

// The integer part of x clamped to lo..hi; NaN gives 0 clamped.
inline int32_t integerPartClamped(float x, int32_t lo, int32_t hi) {
    if (std::isnan(x)) {
        return lo > 0 ? lo : (hi < 0 ? hi : 0);
    }
    if (x >= static_cast<float>(hi)) {
        return hi;
    }
    if (x <= static_cast<float>(lo)) {
        return lo;
    }
    return static_cast<int32_t>(x);
}

}  // namespace vrk::qz
