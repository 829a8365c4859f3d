#include "SimdSupport.h"

#include "CpuDetection.h"

namespace vrk::qz {

bool sseEnabled() {
    return QZ_HasSSE() != 0;
}

bool avx2Enabled() {
    // The compiler's run-time check looks at the processor's feature bits
    // and at the operating system's saving of the wide registers.
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    return avx2 && sseEnabled();
}

}  // namespace vrk::qz
