#pragma once

// Processor identification for the SIMD decisions; the wider dispatch asks
// vrk::processorHasAvx2 (<vrk_utils/ProcessorFeatures.h>).

// True when the processor has the identification instruction.
bool cpu_has_cpuid();
// True when identification leaf 1 reports SSE (EDX bit 25).
bool cpu_has_sse();
