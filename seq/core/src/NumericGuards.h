#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Conversions shared by the table builders. Converting NaN, infinity or an
// out-of-range double to an integer is undefined, and degenerate input
// (a zero sound speed, a curve without length) produces exactly such values:
// every double that becomes a table value passes through here.
namespace vrk_seq_detail {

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

}  // namespace vrk_seq_detail
