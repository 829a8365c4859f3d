#pragma once

#include <qzrestore/QzMultiresFilters.h>

#include <cstdint>

// The row and column steps of the reduction and expansion by 2 or 3
// (QZ_ResampleDownX23, QZ_ResampleUpX23), plain and AVX2.

namespace vrk::qz {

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

}  // namespace vrk::qz
