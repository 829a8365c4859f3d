#pragma once

namespace vrk::qz {

// True when the engine's processor detection allows the SSE forms of the
// band and low-pass filters (a forced processor type without SSE turns them
// off).
bool sseEnabled();

// True when the SSE forms are allowed and the processor and the operating
// system support AVX2, for the wider forms. Every SIMD form gives the same
// results as its plain twin.
bool avx2Enabled();

}  // namespace vrk::qz
