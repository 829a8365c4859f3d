#pragma once

#include "EnhFormSetup.h"

namespace vrk::qz::enh {

// The forms eight lanes at a time; only where the processor has AVX2.
void runEnhFormAvx2(const EnhFormSetup& setup);

}  // namespace vrk::qz::enh
