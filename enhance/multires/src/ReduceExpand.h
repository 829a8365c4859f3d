#pragma once

#include <cstdint>

// The reduction and expansion by 2 or 3 of the FUSE restoration, on float
// images (type 7), each on two threads.

// Gaussian prefilter of sigma (3, 5 or 7 taps) sampled at every factor-th row
// and column of src (hgh x wid) into dst (dstHgh x dstWid, the reduced size).
// 20 for another type or a factor other than 2 or 3, 12 when dst is not the
// reduced size, 21 for a sigma that is not positive, 1 when memory runs out,
// 15 when a thread cannot start.
int32_t QZ_ResampleDownX23(const float* src, float* dst, int32_t hgh, int32_t wid, int32_t dstHgh,
                           int32_t dstWid, int32_t type, int32_t factor, float sigma);

// Interpolating expansion of the small image into the large one: by 2 with
// the weights (-s, s + 0.5, s + 0.5, -s), by 3 with (t, 1 - t). The small
// image must be the reduced size of the large one (else 12). 20 for another
// type or factor, 1 when memory runs out, 15 when a thread cannot start.
int32_t QZ_ResampleUpX23(const float* src, float* dst, int32_t smallHgh, int32_t smallWid,
                         int32_t largeHgh, int32_t largeWid, int32_t type, int32_t factor, float s,
                         float t);

namespace vrk::multires {

// Plain forms of the two row steps that have AVX2 twins (factor 2), for the
// tests that hold them equal. `padded` points at column 0 of a row whose
// entries from -4 to wid + 3 hold the repeated edge samples.
void reduceRowByTwoPlain(const float* padded, const float* taps, int32_t u, float* out,
                         int32_t dstWid);
void expandRowByTwoPlain(const float* padded, int32_t smallWid, float s, float* out,
                         int32_t largeWid);

// The vertical steps: rows[3 + k] is the source row at offset k (-u .. u)
// for the reduction; rows[0 .. 3] are the small rows i - 1 .. i + 2 for the
// odd row of the expansion by 2.
void reduceColumnsPlain(const float* const* rows, const float* taps, int32_t u, int32_t wid,
                        float* out);
void expandColumnsByTwoPlain(const float* const* rows, float s, int32_t wid, float* out);

// The AVX2 twins; the scratch holds 2 (wid / 2 + 8) floats.
void reduceColumnsAvx2(const float* const* rows, const float* taps, int32_t u, int32_t wid,
                       float* out);
void expandColumnsByTwoAvx2(const float* const* rows, float s, int32_t wid, float* out);
void reduceRowByTwoAvx2(const float* padded, int32_t wid, const float* taps, int32_t u, float* out,
                        int32_t dstWid, float* scratch);
void expandRowByTwoAvx2(const float* padded, int32_t smallWid, float s, float* out,
                        int32_t largeWid);

}  // namespace vrk::multires
