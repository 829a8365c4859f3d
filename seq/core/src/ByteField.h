#pragma once

#include <algorithm>
#include <cstdint>

namespace vrk::seq {

// A value narrowed to an unsigned 8-bit board field: beyond the field's ends
// it stops there, so that a larger setting never sends a smaller byte.
inline uint8_t saturateToByte(int64_t value) {
    return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

}  // namespace vrk::seq
