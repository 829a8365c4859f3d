/*
 * Identifies the processor: on x86 builds readCpuidRegisters runs the cpuid instruction for the
 * vendor, signature and feature leaves, and elsewhere it fails. decodeCpuidRegisters turns those
 * registers into MMX, SSE, SSE2 and 3DNow feature flags. Given a ProcessorInfo, it also fills in
 * family, model, stepping, the vendor text and a model name taken from a table. _cpuid chains the
 * two and returns the feature flags, or 0 when the registers cannot be read.
 */
#include <vrk_utils/CpuIdentification.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr uint32_t kExtendedBase = 0x80000000u;
constexpr uint32_t kExtendedFeatureLeaf = 0x80000001u;
constexpr int32_t kExaminedFeatures = 15;

struct ModelName {
    const char* vendor;
    int family;
    int firstModel;  // -1: any model
    int lastModel;
    const char* name;
};

// Searched in order, and the first match wins; a family of -1 matches any family of the vendor.
constexpr ModelName kModelNames[] = {
    {"AuthenticAMD", 4, -1, -1, "AMD Am486"},
    {"AuthenticAMD", 5, 0, 3, "AMD K5"},
    {"AuthenticAMD", 5, 6, 7, "AMD K6"},
    {"AuthenticAMD", 5, 8, 8, "AMD K6-2"},
    {"AuthenticAMD", 5, 9, 15, "AMD K6-3"},
    {"AuthenticAMD", 6, -1, -1, "AMD ATHLON"},
    {"GenuineIntel", 4, 0, 1, "INTEL 486DX"},
    {"GenuineIntel", 4, 2, 2, "INTEL 486SX"},
    {"GenuineIntel", 4, 3, 3, "INTEL 486DX2"},
    {"GenuineIntel", 4, 4, 4, "INTEL 486SL"},
    {"GenuineIntel", 4, 5, 5, "INTEL 486SX2"},
    {"GenuineIntel", 4, 7, 7, "INTEL 486DX2E"},
    {"GenuineIntel", 4, 8, 8, "INTEL 486DX4"},
    {"GenuineIntel", 5, 1, 3, "INTEL Pentium"},
    {"GenuineIntel", 5, 4, 4, "INTEL Pentium-MMX"},
    {"GenuineIntel", 6, 1, 1, "INTEL Pentium-Pro"},
    {"GenuineIntel", 6, 3, 3, "INTEL Pentium-II"},
    {"GenuineIntel", 6, 5, 5, "INTEL Pentium-II"},
    {"GenuineIntel", 6, 6, 6, "INTEL Celeron"},
    {"GenuineIntel", 6, 7, 8, "INTEL Pentium-III"},
    {"GenuineIntel", 6, 10, 10, "INTEL Pentium-III"},
    {"GenuineIntel", 15, 0, 0, "INTEL Pentium-4"},
    {"CyrixInstead", -1, -1, -1, "Cyrix"},
    {"CentaurHauls", -1, -1, -1, "Centaur"},
};

const char* modelNameOf(const char* vendor, int family, int model) {
    for (const ModelName& entry : kModelNames) {
        if (std::strncmp(vendor, entry.vendor, 12) != 0)
            continue;
        if (entry.family != -1 && entry.family != family)
            continue;
        // For example, GenuineIntel family 6 model 8 falls in the range 7 to 8 and gives INTEL
        // Pentium-III; a model outside every range listed for its vendor and family gives Unknown.
        if (entry.firstModel != -1 && (model < entry.firstModel || model > entry.lastModel)) {
            continue;
        }
        return entry.name;
    }
    return "Unknown";
}

int32_t featureBits(const vrk::CpuidRegisters& r) {
    int32_t bits = 0;
    if (r.features & (1u << 23))
        bits |= CPU_FEATURE_MMX;
    if (r.features & (1u << 25))
        bits |= CPU_FEATURE_SSE;
    if (r.features & (1u << 26))
        bits |= CPU_FEATURE_SSE2;
    // The extended feature leaf means something only where it exists.
    if (r.highestExtendedLeaf >= kExtendedFeatureLeaf && (r.extendedFeatures & (1u << 31))) {
        bits |= CPU_FEATURE_3DNOW;
    }
    return bits;
}

}  // namespace

namespace vrk {

bool readCpuidRegisters(CpuidRegisters& registers) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // A highest basic leaf of 0, which is also what is reported where cpuid is unavailable, fails
    // before the registers are touched.
    if (__get_cpuid_max(0, nullptr) == 0)
        return false;
    // Zeroed first, so signature and features stay 0 when leaf 1 does not exist.
    registers = CpuidRegisters{};
    __cpuid(0, eax, ebx, ecx, edx);
    // The twelve vendor characters come in the order EBX, EDX, ECX.
    registers.vendor[0] = ebx;
    registers.vendor[1] = edx;
    registers.vendor[2] = ecx;
    if (eax >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        registers.signature = eax;
        registers.features = edx;
    }
    __cpuid(kExtendedBase, eax, ebx, ecx, edx);
    registers.highestExtendedLeaf = eax;
    if (registers.highestExtendedLeaf >= kExtendedFeatureLeaf) {
        __cpuid(kExtendedFeatureLeaf, eax, ebx, ecx, edx);
        registers.extendedFeatures = edx;
    }
    return true;
#else
    (void)registers;
    return false;
#endif
}

int decodeCpuidRegisters(const CpuidRegisters& registers, ProcessorInfo* info) {
    const int32_t features = featureBits(registers);
    if (info == nullptr)
        return features;

    // Zeroing the record also ends modelName with a NUL, since strncpy below copies at most one
    // byte less than the field holds.
    std::memset(info, 0, sizeof(*info));
    info->feature = features;
    info->osSupport = 0;
    const uint32_t signature = registers.signature;
    // As the processors' own documentation reads the signature: the extended
    // family counts only on top of a base family of 15, and it is added to
    // it; the extended model is the upper half of the model of families 6 and
    // 15, whatever the base model.
    const int32_t baseFamily = static_cast<int32_t>((signature >> 8) & 0xF);
    const int32_t baseModel = static_cast<int32_t>((signature >> 4) & 0xF);
    info->family = baseFamily;
    if (baseFamily == 15)
        info->family += static_cast<int32_t>((signature >> 20) & 0xFF);
    info->model = baseModel;
    if (baseFamily == 6 || baseFamily == 15)
        info->model |= static_cast<int32_t>((signature >> 12) & 0xF0);
    info->stepping = static_cast<int32_t>(signature & 0xF);
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < 4; ++b) {
            // Each register gives four characters, lowest byte first.
            info->vendor[4 * i + b] = static_cast<char>(registers.vendor[i] >> (8 * b));
        }
    }
    std::strncpy(info->modelName, modelNameOf(info->vendor, info->family, info->model),
                 sizeof(info->modelName) - 1);
    info->checks = kExaminedFeatures;
    return features;
}

}  // namespace vrk

// Returns 0 where the registers cannot be read, which is also what a processor with none of the
// examined features gives.
int _cpuid(ProcessorInfo* info) {
    vrk::CpuidRegisters registers;
    if (!vrk::readCpuidRegisters(registers))
        return 0;
    return vrk::decodeCpuidRegisters(registers, info);
}
