// Built for AVX2: everything this unit compiles has internal linkage, so
// none of it can stand in for code of the other units.
#include "EnhFormAvx2.h"

#include "EnhLaneKernels.h"

namespace vrk::qz::enh {

void runEnhFormAvx2(const EnhFormSetup& setup) {
    runEnhForm<orient::Avx2Lanes>(setup);
}

}  // namespace vrk::qz::enh
