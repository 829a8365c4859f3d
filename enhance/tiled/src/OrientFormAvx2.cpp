// Built for AVX2: everything this unit compiles has internal linkage, so
// none of it can stand in for code of the other units.
#include "OrientFormAvx2.h"

#include "OrientLaneKernels.h"

namespace vrk::qz::orient {

void runOrientFormAvx2(SimdOrientForm form, const OrientFormSetup& setup) {
    runForm<Avx2Lanes>(form, setup);
}

}  // namespace vrk::qz::orient
