#pragma once

namespace vrk::qz {

// The forms of the band and low-pass filters follow the process's one SIMD
// level (<vrk_utils/SimdLevel.h>), which the engine's forced processor type
// sets. Every SIMD form gives the same results as its plain twin.

// True when the level allows the SSE forms.
bool sseEnabled();

// True when the level is AVX2, for the wider forms.
bool avx2Enabled();

}  // namespace vrk::qz
