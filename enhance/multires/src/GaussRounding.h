#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "SampleConversion.h"

namespace vrk::qz {

// The soft convolution's rounding of a weighted sum into the element type:
// unsigned types take trunc(c + 0.5), the signed type rounds halves away
// from zero. The kernel sums to 1, so sums stay in the type's range; the
// clamp only guards the conversion.
template <typename T>
inline T gaussRound(double c) {
    constexpr int32_t lo = std::numeric_limits<T>::min();
    constexpr int32_t hi = std::numeric_limits<T>::max();
    if constexpr (std::is_signed_v<T>) {
        return static_cast<T>(roundClamped(c, lo, hi));
    } else {
        return static_cast<T>(truncateClamped(c + 0.5, lo, hi));
    }
}

}  // namespace vrk::qz
