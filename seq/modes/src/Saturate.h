#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vrk::seq {

// A computed tick count or size narrowed to a 32-bit field: out-of-range
// values stop at the field's ends instead of wrapping.
inline int32_t saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace vrk::seq
