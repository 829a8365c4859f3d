#pragma once

#include "OrientFormSetup.h"
#include "OrientPartII.h"

namespace vrk::qz::orient {

// The forms eight lanes at a time; only where the processor has AVX2.
void runOrientFormAvx2(SimdOrientForm form, const OrientFormSetup& setup);

}  // namespace vrk::qz::orient
