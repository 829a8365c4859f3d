#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vrk::scanconv {

// Weights of the four input samples around a pixel, w0 in the lowest 16 bits:
// w0 line L sample s, w1 line L + 1 sample s, w2 line L sample s + 1,
// w3 line L + 1 sample s + 1. One aligned 64-bit load fetches an entry.
struct alignas(8) BilinearWeights {
    uint16_t w0;
    uint16_t w1;
    uint16_t w2;
    uint16_t w3;
};
static_assert(sizeof(BilinearWeights) == 8);

// Entry i belongs to line fraction i >> 4 and sample fraction i & 15.
using WeightTable = std::array<BilinearWeights, 256>;

// Fills the table. The product form (weights summing to 256) serves the
// 8-bit conversion; the separable form (16 - line fraction, line fraction,
// sample fraction, 16 - sample fraction) serves the threshold conversion.
// Returns false when given no table.
bool buildWeightTable(WeightTable* table, bool separable);

}  // namespace vrk::scanconv
