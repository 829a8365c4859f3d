#pragma once

#include <vrk_utils/NumericGuards.h>

#include <cstdint>

namespace vrk::seq {

// Value i of an n-point ramp from a to b, the division truncating toward
// zero; a alone for fewer than 2 points.
inline int rampValue(int from, int to, int i, int points) {
    if (points < 2) {
        return from;
    }
    const int64_t step = static_cast<int64_t>(i) * (static_cast<int64_t>(to) - from) / (points - 1);
    return vrk::saturateToInt(from + step);
}

}  // namespace vrk::seq
