#pragma once

#include <cstdint>

namespace vrk::qz {

// The 1 2 3 2 1 low pass of one element type in plain form: sums over the
// five samples around each sample along its row (or across rows), edge
// samples repeated, the sum times 1/9 in double truncated toward zero.
template <typename T>
void lowPass12321Plain(const T* src, T* dst, int32_t hgh, int32_t wid, bool acrossRows);

// The four-wide SSE form for unsigned 16-bit images: the sum in float, s / 9
// in single precision truncated, the same quotients as the plain form. 1
// when its float scratch rows cannot be allocated, else 0.
int32_t lowPass12321Sse(const uint16_t* src, uint16_t* dst, int32_t hgh, int32_t wid,
                        bool acrossRows);

// True when the environment variable "QZ_LP_VERTICAL_12321_ONLY" exists (any
// value): a two-band restoration that low-passes its input first then
// returns the low-passed image alone.
bool lowPassOnlyRequested();

}  // namespace vrk::qz
