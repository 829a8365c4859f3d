/*
 * Maps the process's SIMD level from vrk::simdLevel onto the filters' two queries.
 */
#include "SimdSupport.h"

#include <vrk_utils/SimdLevel.h>

namespace vrk::qz {

bool sseEnabled() {
    return vrk::simdLevel(vrk::SimdLevel::Sse) == vrk::SimdLevel::Sse;
}

bool avx2Enabled() {
    return vrk::simdLevel() == vrk::SimdLevel::Avx2;
}

}  // namespace vrk::qz
