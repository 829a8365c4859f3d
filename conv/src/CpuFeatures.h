#pragma once

// Processor identification for the SIMD decisions.

// True when the processor has the identification instruction.
bool cpu_has_cpuid();
// True when identification leaf 1 reports SSE (EDX bit 25).
bool cpu_has_sse();

namespace qzconv {
// True when the processor and the operating system support AVX2 (leaf 7
// EBX bit 5, with the YMM state enabled), for the wider dispatch.
bool cpuHasAvx2();
}  // namespace qzconv
