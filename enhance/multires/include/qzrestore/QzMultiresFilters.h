#pragma once

#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// Whole-image operations of the multi-resolution restorations. Images are
// packed row-major arrays (hgh rows of wid elements, no padding) of one
// element type (QzElementType.h); source and destination are distinct
// arrays. Each returns an engine status (QzStatus.h).
extern "C" {

// Resizes a rectangle of an image of type 0, 1 or 2 onto a rectangle of
// another image of the same type by cubic convolution (Catmull-Rom, 32
// phases). A rectangle is (first row, first column, rows, columns) of its
// image; only the destination rectangle is written. 19 when a rectangle does
// not lie inside its image, 20 for another type, 1 when memory runs out.
QZRESTORE_EXPORT int32_t QZ_ResampleCubic(const void* src, int32_t srcHgh, int32_t srcWid,
                                          int32_t srcY, int32_t srcX, int32_t srcRows,
                                          int32_t srcCols, void* dst, int32_t dstHgh,
                                          int32_t dstWid, int32_t dstY, int32_t dstX,
                                          int32_t dstRows, int32_t dstCols, int32_t type);

// Smooths an image of type 0, 1 or 2 with a normalised Gaussian of half width
// h (0 to 25) whose full width at half maximum is h samples; edge samples
// repeat outward and results are rounded to the type. 21 for a half width
// outside 0 .. 25, 20 for another type.
QZRESTORE_EXPORT int32_t QZ_GaussFilter(const void* src, void* dst, int32_t type, int32_t hgh,
                                        int32_t wid, int32_t halfWidth);

// The 1 2 3 2 1 smoothing (sum 9, quotient truncated) of an image of type 0,
// 1 or 2, along each row, or across rows when acrossRows is set; edge samples
// repeat outward. 20 for another type, 1 when memory runs out.
QZRESTORE_EXPORT int32_t QZ_LowPass12321(const void* src, void* dst, int32_t hgh, int32_t wid,
                                         int32_t type, bool acrossRows);

// Separable Gaussian low pass of a float image (type 7) with the given sigma
// (half width 2.5 sigma truncated and held to 3 .. 63, so 7 to 127 taps);
// edge samples repeat outward. Runs on the caller and a helper thread when
// one is free. 20 for another type, 21 for a sigma that is not positive, 1
// when memory runs out.
QZRESTORE_EXPORT int32_t QZ_FiltLimitBand(const float* src, int32_t hgh, int32_t wid, int32_t type,
                                          float* dst, float sigma);

// Bilinear resampling of a whole float image (type 7) to dstHgh x dstWid,
// pixel centres mapped onto pixel centres. Runs on the caller and a helper
// thread when one is free. 20 for another type, 1 when memory runs out.
QZRESTORE_EXPORT int32_t QZ_FiltResample(const float* src, int32_t hgh, int32_t wid, int32_t type,
                                         float* dst, int32_t dstHgh, int32_t dstWid);

// The reduction of the FUSE restoration: a Gaussian prefilter of sigma
// (half width 2.5 sigma clamped to 1 .. 3: 3, 5 or 7 taps) of a float image
// (type 7, hgh x wid) sampled at every factor-th row and column into dst,
// whose size must be QZ_ReducedSize's (else 12); edge samples repeat
// outward. Runs on the caller and a helper thread when one is free. 20 for
// another type or a factor other than 2 or 3, 21 for a sigma that is not
// positive, 1 when memory runs out.
QZRESTORE_EXPORT int32_t QZ_ResampleDownX23(const float* src, float* dst, int32_t hgh, int32_t wid,
                                            int32_t dstHgh, int32_t dstWid, int32_t type,
                                            int32_t factor, float sigma);

// The expansion of the FUSE restoration: the small float image (type 7)
// interpolated into the large one, by 2 with the weights (-s, s + 0.5,
// s + 0.5, -s), by 3 with (t, 1 - t); the small image must be the large
// one's reduced size (else 12). Runs on the caller and a helper thread when
// one is free. 20 for another type or factor, 1 when memory runs out.
QZRESTORE_EXPORT int32_t QZ_ResampleUpX23(const float* src, float* dst, int32_t smallHgh,
                                          int32_t smallWid, int32_t largeHgh, int32_t largeWid,
                                          int32_t type, int32_t factor, float s, float t);

// The size of an image reduced by factor: ceil(hgh / factor) x
// ceil(wid / factor).
QZRESTORE_EXPORT void QZ_ReducedSize(int32_t hgh, int32_t wid, int32_t factor, int32_t* smallHgh,
                                     int32_t* smallWid);

}  // extern "C"
