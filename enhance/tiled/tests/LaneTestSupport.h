#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "OrientPartII.h"

namespace vrk::qz::testing {

inline bool avx2Available() {
    return __builtin_cpu_supports("avx2") != 0;
}

// The implementations of the four-wide forms this processor can run.
inline std::vector<LanePath> lanePaths() {
    std::vector<LanePath> paths = {LanePath::Plain, LanePath::Sse2};
    if (avx2Available()) {
        paths.push_back(LanePath::Avx2);
    }
    return paths;
}

// A model value as the stage stores it: the integer itself, or the bits of
// the float.
inline int32_t rawBits(double value, bool floats) {
    if (!floats) {
        return static_cast<int32_t>(value);
    }
    const float f = static_cast<float>(value);
    int32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

}  // namespace vrk::qz::testing
