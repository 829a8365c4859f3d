#pragma once

#include <cstdint>

#include "ConvWorkDescriptor.h"

// The integer multiply-add path: samples shifted to at most 10 significant
// bits, multiplied by the 16-bit coefficients and summed exactly in 32 bits
// (wrapping), each sum converted once to single precision. It writes float
// planes of the float path's layout (8 zero margins on each side of a row).
//
// Shift control word: bit 0x100 set shifts each sample arithmetically (as
// signed 16-bit) by the low 8 bits (16 and more act as 15); clear, each
// sample is shifted logically (as unsigned 16-bit) by 8.

constexpr int32_t kControlPlain = 8;
constexpr int32_t kControlPrescaled = 0x106;

// Pads the image (7 copies of a row's first sample on the left, 9 of its last
// on the right, 8 rows above and below) and interleaves it for four row
// quarters at once; records both buffers in the session (the session close
// releases them) and hands out the interleaved one. Non-zero when the
// buffers cannot be had. Row length: a positive multiple of 32.
int32_t pmaddwd_prepare_input(const void* samples, int32_t rowLength, int32_t rows, int32_t control,
                              const int16_t** interleaved);
int32_t pmaddwd_pad_input(const int16_t* samples, int32_t rowLength, int32_t rows, int16_t* padded,
                          int32_t paddedRowLength, int32_t pad);
int32_t pmaddwd_interleave_rows(const int16_t* padded, int16_t* interleaved, int32_t rowLength,
                                int32_t rows, int32_t control);

// One filter from the descriptor's interleaved input into its output plane.
// Status -1 (nothing written) for a side other than 1, 3, ..., 15.
int32_t pmaddwd_filter(ConvWorkDescriptor* descriptor);

// The kernel centred in 15 x 15; stores 15 in *sideOut.
int32_t pmaddwd_center_kernel(const int16_t* coefficients, int32_t side, int16_t* centred,
                              int32_t* sideOut);
// The multiply-add table: 15 rows of 8 blocks of two 8-word vectors,
// C0 = K(r, 2m), K(r, 2m + 1) and C1 = K(r, 2m - 1), K(r, 2m), each pair
// repeated 4 times (K is 0 outside columns 0..14).
int32_t pmaddwd_relayout_kernel(const int16_t* coefficients, int32_t side, int16_t* table,
                                int32_t* sideOut);
// Runs the AVX2 loop where the processor has it, else the SSE2 loop: both
// give the same bits.
int32_t pmaddwd_convolve(const int16_t* interleaved, float* plane, int32_t rowLength, int32_t rows,
                         int32_t side, const int16_t* table);

namespace vrk::conv {

constexpr int32_t kPmaddwdTableWords = 15 * 8 * 16;

bool isIntegerPathSide(int32_t side);
int16_t shiftSample(int16_t sample, int32_t control);

// The loops behind pmaddwd_interleave_rows (the AVX2 one runs only where
// the processor has it), and its portable twin.
void interleaveRowsSse2(const int16_t* padded, int16_t* interleaved, int32_t rowLength,
                        int32_t rows, int32_t control);
void interleaveRowsAvx2(const int16_t* padded, int16_t* interleaved, int32_t rowLength,
                        int32_t rows, int32_t control);
void interleaveRowsScalar(const int16_t* padded, int16_t* interleaved, int32_t rowLength,
                          int32_t rows, int32_t control);

// The multiply-add loops behind pmaddwd_convolve; the AVX2 one runs only
// where the processor has it.
void integerConvolveSse2(const int16_t* interleaved, float* plane, int32_t rowLength, int32_t rows,
                         int32_t side, const int16_t* table);
void integerConvolveAvx2(const int16_t* interleaved, float* plane, int32_t rowLength, int32_t rows,
                         int32_t side, const int16_t* table);

// The portable twin of pmaddwd_convolve: the same sums straight from the
// padded (unshifted) image.
void integerConvolveScalar(const int16_t* padded, float* plane, int32_t rowLength, int32_t rows,
                           const int16_t* coefficients, int32_t side, int32_t control);

}  // namespace vrk::conv
