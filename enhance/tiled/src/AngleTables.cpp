/*
 * Builds the fixed-point cosine and sine tables once, in one 512-entry block, and hands out
 * pointers into it, the sine half 256 entries behind the cosine half.
 */
#include "AngleTables.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

// Cosine entries 0..255, then sine entries 0..255.
using AngleTableBlock = std::array<int32_t, 512>;

int32_t truncated(double value) {
    return static_cast<int32_t>(value);
}

AngleTableBlock buildTables() {
    AngleTableBlock block{};
    int32_t* const cosine = block.data();
    int32_t* const sine = block.data() + 256;
    const double a = std::pow(2.0, 15.0);
    const double pi = std::numbers::pi;
    for (int m = 0; m < 128; ++m) {
        const double angle = m * pi * 0.0078125;
        // Adding 0.5 to non-negative values and -0.5 to negative ones, then truncating toward
        // zero, rounds to nearest: m = 0 gives 32768.5, kept as 32768.
        cosine[m] = truncated((m <= 64 ? 0.5 : -0.5) + a * std::cos(angle));
        sine[m] = truncated(0.5 + a * std::sin(angle));
    }
    // Entries 128..255 hold the angles -k * pi / 128, equal to their m * pi / 128 less 2 * pi, so
    // their sines are negative.
    for (int k = 1; k <= 128; ++k) {
        const double angle = -k * pi * 0.0078125;
        cosine[256 - k] = truncated((k <= 64 ? 0.5 : -0.5) + a * std::cos(angle));
        sine[256 - k] = truncated(-0.5 + a * std::sin(angle));
    }
    return block;
}

const AngleTableBlock& tables() {
    static const AngleTableBlock block = buildTables();
    return block;
}

}  // namespace

const int32_t* QZ_CosTable() {
    return tables().data();
}

const int32_t* QZ_SinTable() {
    return tables().data() + 256;
}
