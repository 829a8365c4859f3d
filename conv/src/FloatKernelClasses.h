#pragma once

#include <cstdint>

// How the wide row versions fold their four class accumulators into one sum
// per pixel with the bits of the SSE version. Column i of the kernel adds
// into the accumulator of class i mod 4; lane l of a register holds a pixel
// of phase l mod 4, whatever the register's width.
namespace vrk::conv {

// Whether kernel columns P .. 14 - P hold one of class c (i mod 4 = c). A
// class without columns keeps its accumulator at +0.0.
constexpr bool classActive(int32_t p, int32_t c) {
    for (int32_t i = p; i <= 14 - p; ++i) {
        if ((i & 3) == c) {
            return true;
        }
    }
    return false;
}

constexpr int32_t activeClasses(int32_t p) {
    return int32_t{classActive(p, 0)} + classActive(p, 1) + classActive(p, 2) + classActive(p, 3);
}

// The class added at position j of the final sum of a pixel of phase q:
// lane j of the layout holds class (j - 1 - q) mod 4, and the lanes are added
// in order 0, 1, 2, 3. Classes without columns are left out: adding their
// +0.0 changes no sum (no class sum is -0.0, it starts at +0.0).
constexpr int32_t classAt(int32_t p, int32_t q, int32_t j) {
    int32_t seen = 0;
    for (int32_t lane = 0; lane < 4; ++lane) {
        const int32_t c = (lane - 1 - q) & 3;
        if (classActive(p, c)) {
            if (seen == j) {
                return c;
            }
            ++seen;
        }
    }
    return -1;
}

// The lanes of a register of `lanes` floats whose position j takes class c.
constexpr int32_t laneMask(int32_t p, int32_t j, int32_t c, int32_t lanes) {
    int32_t mask = 0;
    for (int32_t lane = 0; lane < lanes; ++lane) {
        if (classAt(p, lane & 3, j) == c) {
            mask |= 1 << lane;
        }
    }
    return mask;
}

}  // namespace vrk::conv
