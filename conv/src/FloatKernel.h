#pragma once

#include <vrk_utils/SimdLevel.h>

#include <cstddef>
#include <cstdint>

// The float path's kernel layout and its row computation.
//
// Kernel expansion: an N x N kernel (N odd, 3..15) sits in the centre of a
// 15 x 15 float kernel K (coefficient c becomes c x 2^-15), from which the
// phase layout T is built: for row r, group g of 4 input columns and phase q,
// the 4 floats T[r][q][4g .. 4g + 3] with T[r][q][j] = K[r][j - 1 - q] (0
// outside the kernel), stored row, group, phase, lane: 1200 floats.
//
// Row computation: for four adjacent outputs x + q, four accumulators of 4
// single-precision lanes add, for every kernel row r in ascending order and
// every group g in ascending order, the products of the 4 staged values at
// column x + 4g with T[r][q][4g ..]; the result is
// (((lane 0 + lane 1) + lane 2) + lane 3) x scale. Every product and sum is
// rounded to single precision, so all implementations below give the same
// bits; products whose kernel floats are all zero are skipped, which changes
// no result.

constexpr int32_t kExpandedSide = 15;
constexpr int32_t kPhaseLayoutFloats = 15 * 5 * 4 * 4;

// Builds the phase layout into layout (at least 1200 floats) and stores 15 in
// *expandedSide; -1 (nothing written) for a side other than 3, 5, ..., 15.
int32_t Conv_expand_kernel(const int16_t* coefficients, int32_t side, int32_t* expandedSide,
                           float* layout);

namespace vrk::conv {

bool isFloatPathSide(int32_t side);

// The 15 x 15 centred float kernel K held in a phase layout.
void centredKernelFromLayout(const float* layout, float* centred);

// One output row: results[0 .. w - 1] (w a multiple of 4) from the staged
// rows starting at base[firstRead], where firstRead is the index of the
// staged value that kernel row 0, column group 0 of output column 0 reads
// (row y + 1 of the band, plus the column offset).
struct FloatRowArgs {
    const float* layout;   // the phase layout (the portable twin reads it)
    const float* centred;  // the same kernel as 15 x 15 floats (the SIMD versions)
    int32_t side;
    const float* base;
    ptrdiff_t firstRead;
    int32_t pitch;
    int32_t w;
    float scale;
    float* results;
};

using FloatRowFunction = void (*)(const FloatRowArgs& args);

// The portable twin, the SSE version, the AVX2 version (two 4-pixel groups
// per register) and the AVX-512 version (four), none with fused
// multiply-add; all give identical bits.
void floatRowScalar(const FloatRowArgs& args);
void floatRowSse(const FloatRowArgs& args);
void floatRowAvx2(const FloatRowArgs& args);
void floatRowAvx512(const FloatRowArgs& args);

// The fastest version the level allows: the twin without SIMD at the
// scalar level.
FloatRowFunction selectFloatRow(vrk::SimdLevel level);

// Two output rows at once: the one of args and the next one (firstRead one
// pitch further) into secondResults, each with the bits of the single-row
// versions. AVX2 and AVX-512 only: they broadcast each kernel float once for
// both rows.
using FloatRowPairFunction = void (*)(const FloatRowArgs& args, float* secondResults);
void floatRowPairAvx2(const FloatRowArgs& args, float* secondResults);
void floatRowPairAvx512(const FloatRowArgs& args, float* secondResults);

// The pair version of the level from AVX2 up, else null (the rows are
// computed one by one).
FloatRowPairFunction selectFloatRowPair(vrk::SimdLevel level);

}  // namespace vrk::conv
