/*
 * Burst window shapes, and conversions between taps and the signed coefficient field that a
 * positive mask defines, using the highest bit the mask covers as the sign bit.
 */
#include "FirMath.h"

#include <vrk_utils/NumericGuards.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace vrk::seq {
namespace {

// The sign bit of the field that a positive mask covers.
uint32_t signBit(int32_t mask) {
    uint32_t top = 1;
    // Finds the highest power of two not above mask, stopping before the shift would overflow;
    // mask 4095 gives 2048.
    while ((top << 1) != 0 && (top << 1) <= static_cast<uint32_t>(mask)) {
        top <<= 1;
    }
    return top;
}

}  // namespace

double burstWindow(int kind, double x) {
    const double pi = std::numbers::pi;
    switch (kind) {
        case 2:
            return 0.5 - 0.5 * std::cos(pi * x);
        case 3:
            return 0.54 - 0.46 * std::cos(pi * x);
        case 4:
            return 0.42 - 0.5 * std::cos(pi * x) + 0.08 * std::cos(2.0 * pi * x);
        default:
            return 1.0;
    }
}

std::vector<double> burstEnvelope(int kind, int n) {
    std::vector<double> envelope(n > 0 ? n : 0);
    const int h = n / 2;
    for (int i = 0; i < n; ++i) {
        // A one-tap burst has only its middle.
        const double x = h > 0 ? static_cast<double>(h - std::abs(i - h)) / h : 1.0;
        envelope[i] = burstWindow(kind, x);
    }
    return envelope;
}

int32_t signedTap(int32_t tap, int32_t mask) {
    const uint32_t field = static_cast<uint32_t>(tap) & static_cast<uint32_t>(mask);
    if (mask <= 0) {
        return static_cast<int32_t>(field);
    }
    const uint32_t top = signBit(mask);
    if ((field & top) == 0) {
        return static_cast<int32_t>(field);
    }
    // With mask 4095, field 4095 reads as 4095 - 4096 = -1.
    return static_cast<int32_t>(static_cast<int64_t>(field) - 2 * static_cast<int64_t>(top));
}

int32_t saturatedTap(double value, int32_t mask) {
    const int32_t tap = vrk::truncateToInt(value);
    if (mask <= 0) {
        return tap & mask;
    }
    const int64_t top = signBit(mask);
    // With mask 4095, 3000 clamps to 2047, and -5000 clamps to -2048, which is stored as 2048.
    return static_cast<int32_t>(std::clamp<int64_t>(tap, -top, top - 1)) & mask;
}

}  // namespace vrk::seq
