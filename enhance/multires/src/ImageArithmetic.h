#pragma once

#include <cstdint>

// Conversions and element-wise arithmetic of the band restorations. Float
// images are type 7; the integer types are 0, 1 and 2.

// Float to integer: v = x + offset (types 0 and 1; type 2 requires offset 0),
// limited to (lo, hi) when either is non-zero, else to the type's range,
// rounded halves away from zero. Integer to float (dst type 7, lo = hi = 0):
// x - offset (type 2 requires offset 0). 20 for anything else.
int32_t QZ_ImConvert(const void* src, int32_t hgh, int32_t wid, int32_t srcType, void* dst,
                     int32_t dstType, float offset, int32_t lo, int32_t hi);
// The same without offset or limits: float to type 0, 1, 2 saturates.
int32_t QZ_ImConvert(const void* src, int32_t hgh, int32_t wid, int32_t srcType, void* dst,
                     int32_t dstType);

// dst = a + b and dst = a - b in float (type 7 only); dst may be a or b.
int32_t QZ_ImAdd(const float* a, const float* b, int32_t hgh, int32_t wid, int32_t type,
                 float* dst);
int32_t QZ_ImSubtract(const float* a, const float* b, int32_t hgh, int32_t wid, int32_t type,
                      float* dst);

// dst = scale x src in extended precision, rounded and saturated to the type
// (0, 1, 2 or 7); dst may be src.
int32_t QZ_ImMultSc(const void* src, double scale, int32_t hgh, int32_t wid, int32_t type,
                    void* dst);

// The mean of all hgh x wid elements of type 0, 1, 2 or 7 (0 for an empty
// image).
int32_t QZ_ImMean(const void* src, int32_t hgh, int32_t wid, int32_t type, double* mean);
