#pragma once

#include <climits>
#include <cmath>

namespace vrk {

// Truncates toward zero. NaN gives 0 and values outside the int range stick
// to its bounds: converting them directly would be undefined.
inline int truncateToInt(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace vrk
