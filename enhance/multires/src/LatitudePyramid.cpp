/*
 * Builds the separable filters of the latitude pyramid: 5-tap smoothing, halving by pair averages,
 * and doubling by linear interpolation. Each 2-D routine filters the rows into scratch and then
 * the columns from scratch into dst. Smooth5 needs scratch and dst of rows x columns. Reduce2
 * writes rows/2 x columns/2 and needs rows x columns/2 of scratch. Expand2 writes 2rows x 2columns
 * and needs rows x 2columns of scratch.
 */
#include "LatitudePyramid.h"

#include <cstddef>

namespace {

constexpr float kTaps[5] = {0.05f, 0.25f, 0.4f, 0.25f, 0.05f};

// One line of n samples step apart.
void smoothLine(const float* in, float* out, int32_t n, ptrdiff_t step) {
    // Interior points use the reciprocal of the full tap sum. Near an edge the sum is divided by
    // the weight of the taps that fall inside, so at i = 0 the weights 0.4 + 0.25 + 0.05 = 0.7
    // still average to the input level.
    const float inner = 1.0f / (kTaps[0] + kTaps[1] + kTaps[2] + kTaps[3] + kTaps[4]);
    for (int32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        float weight = 0.0f;
        for (int32_t k = -2; k <= 2; ++k) {
            const int32_t j = i + k;
            if (j >= 0 && j < n) {
                sum += kTaps[k + 2] * in[j * step];
                weight += kTaps[k + 2];
            }
        }
        out[i * step] = i >= 2 && i + 2 < n ? sum * inner : sum / weight;
    }
}

// out has 2n samples.
void expandLine(const float* in, float* out, int32_t n, ptrdiff_t inStep, ptrdiff_t outStep) {
    // The ends are copied, and each pair between them is weighted 3:1 and 1:3. With n = 2 and
    // inputs a, b the output is a, (3a+b)/4, (a+3b)/4, b. With n = 1 both outputs are in[0].
    out[0] = in[0];
    for (int32_t k = 0; k + 1 < n; ++k) {
        const float a = in[k * inStep];
        const float b = in[(k + 1) * inStep];
        out[(2 * k + 1) * outStep] = 0.25f * (3.0f * a + b);
        out[(2 * k + 2) * outStep] = 0.25f * (a + 3.0f * b);
    }
    out[(2 * n - 1) * outStep] = in[(n - 1) * inStep];
}

}  // namespace

void QZ_Smooth5(const float* src, float* scratch, float* dst, int32_t rows, int32_t columns) {
    for (int32_t r = 0; r < rows; ++r) {
        const size_t at = static_cast<size_t>(r) * columns;
        smoothLine(src + at, scratch + at, columns, 1);
    }
    for (int32_t c = 0; c < columns; ++c) {
        smoothLine(scratch + c, dst + c, rows, columns);
    }
}

void QZ_Reduce2(const float* src, int32_t rows, int32_t columns, float* scratch, float* dst) {
    // With an odd column or row count the last column or row is dropped.
    const int32_t half = columns / 2;
    for (int32_t r = 0; r < rows; ++r) {
        const float* in = src + static_cast<size_t>(r) * columns;
        float* out = scratch + static_cast<size_t>(r) * half;
        for (int32_t j = 0; j < half; ++j) {
            out[j] = 0.5f * (in[2 * j] + in[2 * j + 1]);
        }
    }
    for (int32_t i = 0; i < rows / 2; ++i) {
        const float* a = scratch + static_cast<size_t>(2 * i) * half;
        const float* b = a + half;
        float* out = dst + static_cast<size_t>(i) * half;
        for (int32_t j = 0; j < half; ++j) {
            out[j] = 0.5f * (a[j] + b[j]);
        }
    }
}

void QZ_Expand2(const float* src, int32_t rows, int32_t columns, float* scratch, float* dst) {
    const int32_t wide = 2 * columns;
    for (int32_t r = 0; r < rows; ++r) {
        expandLine(src + static_cast<size_t>(r) * columns, scratch + static_cast<size_t>(r) * wide,
                   columns, 1, 1);
    }
    for (int32_t c = 0; c < wide; ++c) {
        // The scratch rows are 2 x columns wide, and dst rows have the same width, so the column
        // pass uses that stride for both.
        expandLine(scratch + c, dst + c, rows, wide, wide);
    }
}
