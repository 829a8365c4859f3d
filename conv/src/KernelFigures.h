#pragma once

#include <cstdint>
#include <optional>

// The figures that the name queries answer, by upper-case base name.
namespace vrk::conv {

// Half-width of a set the overlap query knows (every set but ENH2_S07 to
// ENH2_S15, and the test kernels).
std::optional<int32_t> overlapOfName(const char* upperName);
// Noise factor; index matters for ENH2 only.
std::optional<float> noiseFactorOfName(const char* upperName, uint16_t index);
// The four filter scales of an enhancement set with figures, or null.
const float* filterScalesOfName(const char* upperName);

}  // namespace vrk::conv
