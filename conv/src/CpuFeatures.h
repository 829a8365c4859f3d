#pragma once

// Processor identification in the library's own terms; the SIMD forms are
// chosen by the process's one level (<vrk_utils/SimdLevel.h>).

// True when the processor has the identification instruction.
bool cpu_has_cpuid();
// True when identification leaf 1 reports SSE (EDX bit 25).
bool cpu_has_sse();
