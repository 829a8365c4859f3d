#pragma once

#include <cstdint>

// Which parts of the phase layout can hold non-zero floats, by the number p
// of zero rows and columns around an N x N kernel (p = (15 - N) / 2).
namespace vrk::conv {

constexpr int32_t layoutIndex(int32_t r, int32_t g, int32_t q, int32_t lane) {
    return ((r * 5 + g) * 4 + q) * 4 + lane;
}

// Phase q of group g reads kernel columns 4g - 1 - q .. 4g + 2 - q; it is
// computed when one of them lies in p .. 14 - p.
constexpr bool phaseActive(int32_t p, int32_t g, int32_t q) {
    return 4 * g + 2 - q >= p && 4 * g - 1 - q <= 14 - p;
}

constexpr bool groupActive(int32_t p, int32_t g) {
    return phaseActive(p, g, 0) || phaseActive(p, g, 1) || phaseActive(p, g, 2) ||
           phaseActive(p, g, 3);
}

// The SSE version from output column xFirst on (the AVX2 version's tail).
struct FloatRowArgs;
void floatRowSseFrom(const FloatRowArgs& args, int32_t xFirst);

}  // namespace vrk::conv
