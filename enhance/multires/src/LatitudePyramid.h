#pragma once

#include <cstdint>

// The float pyramid steps of the latitude correction; images are packed
// rows x columns arrays, scratch holds as many values as the widest
// intermediate.

// Five-tap smoothing (0.05, 0.25, 0.4, 0.25, 0.05) along rows into scratch,
// then down columns into dst; taps that fall outside the image are left out
// and the rest renormalised.
void QZ_Smooth5(const float* src, float* scratch, float* dst, int32_t rows, int32_t columns);

// The mean of each 2 x 2 block: rows / 2 x columns / 2 values.
void QZ_Reduce2(const float* src, int32_t rows, int32_t columns, float* scratch, float* dst);

// Doubling by quarter-position interpolation: 2 rows x 2 columns values;
// scratch holds rows x 2 columns.
void QZ_Expand2(const float* src, int32_t rows, int32_t columns, float* scratch, float* dst);
