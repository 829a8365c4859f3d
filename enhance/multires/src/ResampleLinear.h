#pragma once

#include <cstdint>

// Bilinear resampling of a float region (srcRows x srcCols from srcY, srcX,
// rows srcStride elements apart) into a float region of dst, pixel centres
// onto pixel centres, on two threads. The total row counts are not used.
// 0; 1 when the tables cannot be allocated; 15 when a thread cannot start.
int32_t QZ_ResampleLinear(const float* src, int32_t srcTotalRows, int32_t srcStride, int32_t srcY,
                          int32_t srcX, int32_t srcRows, int32_t srcCols, float* dst,
                          int32_t dstTotalRows, int32_t dstStride, int32_t dstY, int32_t dstX,
                          int32_t dstRows, int32_t dstCols);
