#pragma once

#include <cstdint>
#include <vector>

namespace vrk::qz {

// The Gaussian taps w(0) .. w(h) of the band limit for sigma (h = 2.5 sigma
// clamped to 3 .. 63), normalised so that the 2h + 1 taps sum to 1.
std::vector<float> limitBandTaps(float sigma);

// One worker's rows of the band limit: for each row a vertical pass into a
// padded row buffer, then a horizontal pass into dst. The plain and the AVX2
// forms give the same results; 1 when the row buffer cannot be allocated.
int32_t limitBandRowsPlain(const float* src, float* dst, int32_t hgh, int32_t wid,
                           const std::vector<float>& taps, int32_t first, int32_t last);
int32_t limitBandRowsAvx2(const float* src, float* dst, int32_t hgh, int32_t wid,
                          const std::vector<float>& taps, int32_t first, int32_t last);

}  // namespace vrk::qz
