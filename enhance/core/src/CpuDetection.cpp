#include "CpuDetection.h"

#include <vrk_utils/SimdLevel.h>

int32_t QZ_HasCPUID() {
    // A processor forced to have no SSE is taken to lack the instruction too.
    return vrk::simdLevel() != vrk::SimdLevel::Scalar && vrk::processorHasCpuid() ? 1 : 0;
}

int32_t QZ_HasSSE() {
    return vrk::simdLevel() >= vrk::SimdLevel::Sse ? 1 : 0;
}

int32_t QZ_HasSSE2() {
    return vrk::simdLevel() >= vrk::SimdLevel::Sse2 ? 1 : 0;
}

void QZ_SetCPUType(int32_t type) {
    vrk::forceSimdLevel(vrk::ceilingOfProcessorType(type));
}
