#pragma once

#include <atomic>
#include <cstdint>

namespace vrk::qz {

// Set by every restore: 1 when its orientation keyword is not "STDTRQ". It
// selects the convolution library's packed-integer path and, with SSE2, the
// buffer copies' SIMD forms.
std::atomic<int32_t>& packedPath();

}  // namespace vrk::qz
