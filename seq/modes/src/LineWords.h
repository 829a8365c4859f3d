#pragma once

#include <algorithm>
#include <cstdint>

#include "Saturate.h"

namespace vrk::seq {

// The board sends a line's data in whole 32-bit words: its rayline counts
// them, not bytes. A line, every transfer of it and the data block that
// holds it are sized in those words, so that frame after frame lands where
// the block expects it; the bytes past the samples asked for carry the
// next samples of the same line.
inline int32_t wholeWordBytes(int64_t bytes) {
    constexpr int64_t kWordBytes = 4;
    return saturate((std::max<int64_t>(bytes, 0) + kWordBytes - 1) / kWordBytes * kWordBytes);
}

// 16-bit samples in whole words: an even count.
inline int32_t wholeWordSamples16(int64_t samples) {
    return saturate(wholeWordBytes(2 * samples) / 2);
}

}  // namespace vrk::seq
