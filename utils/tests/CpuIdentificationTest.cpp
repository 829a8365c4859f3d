/*
 * Tests the decoding of CPUID register values into a ProcessorInfo record and a set of feature
 * flags. Register sets are built by hand from a vendor string, a signature word and feature bits.
 * This lets the tests check model names, signature fields, extended family and model bits, and the
 * gating of the extended feature leaf without the host processor. The last test runs the real
 * instruction through _cpuid.
 */
#include <gtest/gtest.h>
#include <vrk_utils/CpuIdentification.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Packs the vendor text four characters to a word, first character in the lowest byte, across
// three words. Shorter text is padded with zeros, and longer text is cut at 12.
vrk::CpuidRegisters registersOf(const char* vendor, uint32_t signature, uint32_t features = 0) {
    vrk::CpuidRegisters r;
    char text[12] = {};
    std::memcpy(text, vendor, std::min<size_t>(std::strlen(vendor), 12));
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < 4; ++b) {
            r.vendor[i] |= uint32_t{static_cast<unsigned char>(text[4 * i + b])} << (8 * b);
        }
    }
    r.signature = signature;
    r.features = features;
    return r;
}

// Family in bits 8-11, model in bits 4-7.
uint32_t signatureOf(uint32_t family, uint32_t model) {
    // Stepping and every extended field stay 0.
    return family << 8 | model << 4;
}

TEST(CpuIdentification, ModelNames) {
    struct Case {
        const char* vendor;
        uint32_t family, model;
        const char* name;
    };
    const Case cases[] = {
        {"AuthenticAMD", 4, 9, "AMD Am486"},
        {"AuthenticAMD", 5, 3, "AMD K5"},
        {"AuthenticAMD", 5, 4, "Unknown"},
        {"AuthenticAMD", 5, 7, "AMD K6"},
        {"AuthenticAMD", 5, 8, "AMD K6-2"},
        {"AuthenticAMD", 5, 12, "AMD K6-3"},
        {"AuthenticAMD", 6, 2, "AMD ATHLON"},
        {"GenuineIntel", 4, 1, "INTEL 486DX"},
        {"GenuineIntel", 4, 6, "Unknown"},
        {"GenuineIntel", 4, 7, "INTEL 486DX2E"},
        {"GenuineIntel", 4, 8, "INTEL 486DX4"},
        {"GenuineIntel", 5, 2, "INTEL Pentium"},
        {"GenuineIntel", 5, 4, "INTEL Pentium-MMX"},
        {"GenuineIntel", 6, 1, "INTEL Pentium-Pro"},
        {"GenuineIntel", 6, 5, "INTEL Pentium-II"},
        {"GenuineIntel", 6, 6, "INTEL Celeron"},
        {"GenuineIntel", 6, 10, "INTEL Pentium-III"},
        {"GenuineIntel", 6, 9, "Unknown"},
        {"GenuineIntel", 15, 0, "INTEL Pentium-4"},
        {"CyrixInstead", 5, 2, "Cyrix"},
        {"CentaurHauls", 6, 9, "Centaur"},
        {"SomeoneElse!", 6, 1, "Unknown"},
    };
    for (const Case& c : cases) {
        ProcessorInfo info;
        vrk::decodeCpuidRegisters(registersOf(c.vendor, signatureOf(c.family, c.model)), &info);
        EXPECT_STREQ(info.modelName, c.name) << c.vendor << " " << c.family << " " << c.model;
        EXPECT_EQ(std::string(info.vendor), c.vendor);
    }
}

TEST(CpuIdentification, SignatureFieldsAndExtendedBits) {
    ProcessorInfo info;
    // Filling with 0x77 first shows that the decoder writes every checked field, padding and the
    // name's terminator included.
    std::memset(&info, 0x77, sizeof info);
    // Stepping 3, model 15 with extended model 1, family 6.
    vrk::decodeCpuidRegisters(registersOf("GenuineIntel", 0x000106F3), &info);
    EXPECT_EQ(info.family, 6);
    EXPECT_EQ(info.model, 0x1F);
    EXPECT_EQ(info.stepping, 3);
    EXPECT_EQ(info.padding, 0);
    EXPECT_EQ(info.osSupport, 0);
    EXPECT_EQ(info.checks, 15);
    EXPECT_EQ(info.modelName[29], 0);
}

// Signature words as processors report them: the extended family is added
// to a base family of 15, and the extended model sits above the base model
// of families 6 and 15 only.
TEST(CpuIdentification, SignatureWordsDecodeAsTheProcessorsDocumentThem) {
    struct Case {
        const char* vendor;
        uint32_t signature;
        int family, model, stepping;
        const char* name;
    };
    const Case cases[] = {
        {"GenuineIntel", 0x000A0671, 6, 167, 1, "Unknown"},   // family 6 model 0xA7
        {"GenuineIntel", 0x00010676, 6, 0x17, 6, "Unknown"},  // not a Pentium-III
        {"GenuineIntel", 0x000106F3, 6, 0x1F, 3, "Unknown"},  // base model 15
        {"GenuineIntel", 0x00000683, 6, 8, 3, "INTEL Pentium-III"},
        {"GenuineIntel", 0x00000F07, 15, 0, 7, "INTEL Pentium-4"},
        {"GenuineIntel", 0x00000F41, 15, 4, 1, "Unknown"},
        {"GenuineIntel", 0x00100F00, 16, 0, 0, "Unknown"},       // extended family 1
        {"AuthenticAMD", 0x00A20F10, 0x19, 0x21, 0, "Unknown"},  // family 0x19
        {"AuthenticAMD", 0x00870F10, 0x17, 0x71, 0, "Unknown"},
        {"AuthenticAMD", 0x00110F21, 16, 0x12, 1, "Unknown"},
        {"AuthenticAMD", 0x00000622, 6, 2, 2, "AMD ATHLON"},
        // Extended bits of other families are not part of their numbers.
        {"AuthenticAMD", 0x0F010580, 5, 8, 0, "AMD K6-2"},
        {"GenuineIntel", 0x00F10412, 4, 1, 2, "INTEL 486DX"},
    };
    // For example, 0x000A0671 puts extended model 0xA over model 7 for 0xA7 = 167. In 0x00A20F10,
    // extended family 0x0A plus 15 gives 0x19, and extended model 2 over model 1 gives 0x21.
    for (const Case& c : cases) {
        // Tags every failure in the loop with the vendor and the signature in hex.
        SCOPED_TRACE(testing::Message() << c.vendor << " " << std::hex << c.signature);
        ProcessorInfo info;
        vrk::decodeCpuidRegisters(registersOf(c.vendor, c.signature), &info);
        EXPECT_EQ(info.family, c.family);
        EXPECT_EQ(info.model, c.model);
        EXPECT_EQ(info.stepping, c.stepping);
        EXPECT_STREQ(info.modelName, c.name);
    }
}

TEST(CpuIdentification, FeatureBits) {
    const uint32_t mmx = 1u << 23;
    const uint32_t sse = 1u << 25;
    const uint32_t sse2 = 1u << 26;
    // Bits 23, 25 and 26 of the feature word are MMX, SSE and SSE2; bit 31 of the extended
    // features stands for CPU_FEATURE_3DNOW.
    vrk::CpuidRegisters r = registersOf("AuthenticAMD", signatureOf(6, 4), mmx | sse2);
    r.extendedFeatures = 1u << 31;

    // The extended feature leaf counts only where the processor has it.
    r.highestExtendedLeaf = 0x80000000u;
    // A highest extended leaf of 0x80000000 means leaf 0x80000001 is absent, so its bit 31 is
    // ignored. With a null record, only the flags are returned.
    EXPECT_EQ(vrk::decodeCpuidRegisters(r, nullptr), CPU_FEATURE_MMX | CPU_FEATURE_SSE2);
    r.highestExtendedLeaf = 0x80000001u;
    ProcessorInfo info;
    EXPECT_EQ(vrk::decodeCpuidRegisters(r, &info),
              CPU_FEATURE_MMX | CPU_FEATURE_SSE2 | CPU_FEATURE_3DNOW);
    // The record's feature field holds the same flags as the return value, which combine to 13
    // here.
    EXPECT_EQ(info.feature, 13);

    r.features = sse;
    r.extendedFeatures = 0;
    EXPECT_EQ(vrk::decodeCpuidRegisters(r, nullptr), CPU_FEATURE_SSE);
}

TEST(CpuIdentification, ThisProcessor) {
    // Every x86-64 processor has SSE2.
    EXPECT_NE(_cpuid(nullptr) & CPU_FEATURE_SSE2, 0);
    ProcessorInfo info;
    const int features = _cpuid(&info);
    EXPECT_EQ(info.feature, features);
    EXPECT_EQ(std::strlen(info.vendor), 12u);
    EXPECT_EQ(info.checks, 15);
}

}  // namespace
