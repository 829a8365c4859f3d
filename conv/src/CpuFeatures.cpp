/*
 * Forwards the library's processor questions to the process-wide feature queries.
 */
#include "CpuFeatures.h"

#include <vrk_utils/ProcessorFeatures.h>

bool cpu_has_cpuid() {
    return vrk::processorHasCpuid();
}

bool cpu_has_sse() {
    return vrk::processorHasSse();
}
