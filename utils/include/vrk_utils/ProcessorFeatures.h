#pragma once

#include <cpuid.h>

namespace vrk {

// What the processor offers the SIMD paths. Header-only, so that the
// libraries that link nothing of the system ask it the same way.

// True when the processor has the identification instruction. On 32-bit
// processors this is the identification flag (bit 21 of the flags register)
// that can be toggled; every x86-64 processor has the instruction, and
// __get_cpuid_max reports the highest leaf it answers.
inline bool processorHasCpuid() {
    return __get_cpuid_max(0, nullptr) != 0;
}

// True when identification leaf 1 reports SSE (EDX bit 25).
inline bool processorHasSse() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        return false;
    }
    return (edx & (1u << 25)) != 0;
}

// True when identification leaf 1 reports SSE2 (EDX bit 26).
inline bool processorHasSse2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        return false;
    }
    return (edx & (1u << 26)) != 0;
}

// The extended-state components the operating system saves on a context
// switch (XCR0), read only once leaf 1 reports OSXSAVE and AVX: 0 otherwise.
inline unsigned osSavedVectorState() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        return 0;
    }
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (!osxsave || !avx) {
        return 0;
    }
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    return xcr0Low;
}

// Identification leaf 7 EBX, 0 where the processor does not answer it.
inline unsigned extendedFeaturesEbx() {
    if (__get_cpuid_max(0, nullptr) < 7) {
        return 0;
    }
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return ebx;
}

// True when the processor and the operating system support AVX2 (leaf 7
// EBX bit 5, with the XMM and YMM state saved).
inline bool processorHasAvx2() {
    return (osSavedVectorState() & 0x6u) == 0x6u && (extendedFeaturesEbx() & (1u << 5)) != 0;
}

// True when the processor and the operating system support AVX-512
// Foundation (leaf 7 EBX bit 16), with the XMM, YMM, mask-register and both
// upper ZMM states saved (XCR0 bits 1, 2, 5, 6, 7): a processor with the
// instructions under a system that does not save the 512-bit registers
// would lose them on every switch of task.
inline bool processorHasAvx512() {
    return (osSavedVectorState() & 0xE6u) == 0xE6u && processorHasAvx2() &&
           (extendedFeaturesEbx() & (1u << 16)) != 0;
}

}  // namespace vrk
