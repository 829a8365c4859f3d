#pragma once

#include <cstdint>

namespace vrk::qz {

// The cubic resizer's two passes for 8-bit samples in whole numbers. Every
// weight of the 32 phases is a multiple of 2^-16 no larger than 1 in
// magnitude, and a weight times a byte fits a float's 24 bits: the engine's
// float products are exact, their double sum is exactly the integer sum of
// (weight x 65536) x sample over 65536, and truncating it toward zero and
// clamping to 0 .. 255 gives the same byte as the integer sum shifted down
// and clamped. The AVX2 forms compute that, eight outputs per register.

// Horizontal pass over whole groups of eight outputs (dstCols rounded down
// to a multiple of 8; the rest is the caller's): out[k] from the row's
// samples at first[k] .. first[k] + 3, which must be consecutive samples of
// the row, with the weights weightsT[k] of tap T.
void cubicRowBytesAvx2(const uint8_t* row, const int32_t* first, const int32_t* weights0,
                       const int32_t* weights1, const int32_t* weights2, const int32_t* weights3,
                       int32_t dstCols, uint8_t* out);

// Vertical pass over whole groups of eight outputs (likewise): out[m] from
// column m of the four resampled rows with one phase's weights.
void cubicColumnsBytesAvx2(const uint8_t* const* rows, const int32_t* weights, int32_t dstCols,
                           uint8_t* out);

}  // namespace vrk::qz
