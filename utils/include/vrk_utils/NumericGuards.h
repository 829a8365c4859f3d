#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Conversions to int that stay defined whatever the input. Converting NaN,
// infinity or an out-of-range double to an integer is undefined, and
// degenerate input (a zero sound speed, a curve without length) produces
// exactly such values: every double that becomes a table value or a count
// passes through here.
namespace vrk {

// Truncates toward zero, saturating at the int range; NaN gives 0.
inline int truncateToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

// Narrows a wide intermediate result, saturating at the int range.
inline int saturateToInt(int64_t value) {
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

}  // namespace vrk
