#pragma once

#include <vrk_utils/vrk_utils_export.h>

#include <cstddef>
#include <cstdint>

// What _cpuid reports of the processor. The record crosses the library
// boundary: its layout is fixed.
struct ProcessorInfo {
    char vendor[13];     // 12-character vendor text of CPUID leaf 0 and a NUL
    char modelName[30];  // NUL-terminated
    char padding;
    int32_t family;
    int32_t model;
    int32_t stepping;
    int32_t feature;    // feature bits, as returned
    int32_t osSupport;  // always 0
    int32_t checks;     // feature bits examined: always 15
};

static_assert(sizeof(ProcessorInfo) == 68);
static_assert(offsetof(ProcessorInfo, modelName) == 13);
static_assert(offsetof(ProcessorInfo, family) == 44);
static_assert(offsetof(ProcessorInfo, checks) == 64);

// Feature bits.
inline constexpr int32_t CPU_FEATURE_MMX = 1;
inline constexpr int32_t CPU_FEATURE_SSE = 2;
inline constexpr int32_t CPU_FEATURE_SSE2 = 4;
inline constexpr int32_t CPU_FEATURE_3DNOW = 8;

// Identifies the processor with CPUID: returns its feature bits, 0 when it
// has no CPUID. A null record is allowed; otherwise it is filled in.
VRK_UTILS_EXPORT int _cpuid(ProcessorInfo* info);

namespace vrk {

// The raw CPUID registers _cpuid decodes.
struct CpuidRegisters {
    uint32_t vendor[3] = {};           // leaf 0: EBX, EDX, ECX
    uint32_t signature = 0;            // leaf 1: EAX
    uint32_t features = 0;             // leaf 1: EDX
    uint32_t highestExtendedLeaf = 0;  // leaf 0x80000000: EAX
    uint32_t extendedFeatures = 0;     // leaf 0x80000001: EDX, when that leaf exists
};

// Reads the registers; false when the processor has no CPUID.
VRK_UTILS_EXPORT bool readCpuidRegisters(CpuidRegisters& registers);

// Decodes read registers into the record (when given) and returns the
// feature bits.
VRK_UTILS_EXPORT int decodeCpuidRegisters(const CpuidRegisters& registers, ProcessorInfo* info);

}  // namespace vrk
