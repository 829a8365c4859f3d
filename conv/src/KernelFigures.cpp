/*
 * Looks up figures for an upper-case filter name: its overlap (half the side), a noise factor and
 * four filter scales. Each lookup is a linear scan of constant tables, and the first match wins,
 * so the order of the checks decides which figure a name gets. Catalogue names are lower case and
 * are matched by upper-casing them as they are compared. The test kernels KERN1 .. KERN15 get
 * figures from their number alone.
 */
#include "KernelFigures.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "KernelCatalogue.h"

namespace vrk::conv {
namespace {

// KERN1 stands for side 3; each other number is its own side.
constexpr int32_t kTestKernelNumbers[] = {1, 3, 5, 7, 9, 11, 13, 15};

// Walks both names until either ends, and matches only if both end together. Example: "ORI"
// against "ori1" fails because '\0' differs from '1'. A lower-case letter in upperName never
// matches.
bool equalsUpper(const char* upperName, const char* lowerName) {
    for (; *upperName != '\0' && *lowerName != '\0'; ++upperName, ++lowerName) {
        if (*upperName != std::toupper(static_cast<unsigned char>(*lowerName))) {
            return false;
        }
    }
    return *upperName == *lowerName;
}

// NF of the families named with a two-digit side: index 0 for side 03, 1 for
// 05 ... 6 for 15; 0 where the family has no such side.
struct SizedNoiseFactors {
    const char* prefix;
    float bySide[7];
};

// A 0 entry means the family has no such side, and the lookup moves on to later rows.
constexpr SizedNoiseFactors kSizedNoiseFactors[] = {
    {"ORI1_S", {0, 0.624334f, 0.64001596f, 0.6440324f, 0.6474366f, 0.64821887f, 0.648649f}},
    {"ORI1_3S", {0, 0.6267074f, 0.64139825f, 0.6440324f, 0.6475225f, 0.6480292f, 0.648649f}},
    {"ORI7_S", {0, 0.2374339f, 0.25675723f, 0.2623217f, 0.26394388f, 0.26428148f, 0.26426265f}},
    {"ORI7_3S", {0, 0.2374339f, 0.25675723f, 0.2623217f, 0.26394388f, 0.26428148f, 0.26426265f}},
    {"ORI9_S", {0.60349756f, 0.6632302f, 0.6657428f, 0.6651949f, 0, 0, 0}},
    {"ORI9_3S", {0.6178982f, 0.6635145f, 0.66597337f, 0.6653338f, 0, 0, 0}},
    {"ORI15_S", {0, 0.7870501f, 0.80038595f, 0.80433786f, 0.80593234f, 0.80661076f, 0.8069502f}},
    {"ORI15_3S", {0, 0.7870501f, 0.80038595f, 0.80433786f, 0.80593234f, 0.80661076f, 0.8069502f}},
    {"ORI16_S", {0, 0.47546282f, 0.48684675f, 0.4883185f, 0.48805413f, 0.48778617f, 0.48757485f}},
    {"ORI16_3S", {0, 0.47546282f, 0.48684675f, 0.4883185f, 0.48805413f, 0.48778617f, 0.48757485f}},
    {"ORI17_S", {0.795298f, 0.8138205f, 0.81066173f, 0.8100391f, 0, 0, 0}},
    {"ORI17_3S", {0.795298f, 0.8138205f, 0.81066173f, 0.8100391f, 0, 0, 0}},
    {"HPORI_S", {6.2831855f, 6.2831855f, 6.2831855f, 0, 0, 0, 0}},
    {"HPORI_3S", {6.2831855f, 6.2831855f, 6.2831855f, 0, 0, 0, 0}},
    {"ENH2A_S", {0, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    {"ENH2B_S", {0, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    {"ENH2_S", {0, 0, 1.0f, 1.0f, 1.0f, 1.0f, 3.5699f}},
};

struct NamedNoiseFactor {
    const char* name;
    float value;
};

constexpr NamedNoiseFactor kNamedNoiseFactors[] = {
    {"ORIENT1", 0.648413f}, {"ORIENT7", 0.263398f}, {"ORIENT9", 0.658456f}, {"AVER1", 2.000061f},
    {"AVER3", 0.527924f},   {"AVER5", 0.237416f},   {"AVER7", 0.133657f},   {"AVER9", 0.0855996f},
    {"AVER11", 0.0594657f}, {"AVER15", 0.0334518f}, {"ENH10", 1.0f},        {"ENH11", 1.0f},
};

constexpr float kEnh2NoiseFactor = 3.5699f;

struct NamedFilterScales {
    const char* name;
    float scales[4];
};

constexpr NamedFilterScales kFilterScales[] = {
    {"ENH2", {9.303565e-10f, 3.735013e-09f, 1.4940053e-08f, 3.8204516e-06f}},
    {"ENH10", {1.7397024e-09f, 1.0850061e-07f, 2.772435e-08f, 1.3888067e-05f}},
    {"ENH11", {1.7397024e-09f, 1.3937034e-07f, 3.654559e-08f, 1.783939e-05f}},
    {"ENH2A_S07", {3.2132281e-09f, 1.05599895e-07f, 2.6803209e-08f, 1.3517995e-05f}},
    {"ENH2A_S09", {1.8355959e-09f, 1.0584701e-07f, 2.6798032e-08f, 1.35486525e-05f}},
    {"ENH2A_S11", {1.7520164e-09f, 1.0592833e-07f, 2.6797945e-08f, 1.3558857e-05f}},
    {"ENH2A_S13", {1.7393001e-09f, 1.05938895e-07f, 2.6799622e-08f, 1.3560175e-05f}},
    {"ENH2A_S15", {1.7366862e-09f, 1.0594049e-07f, 2.6800398e-08f, 1.3560378e-05f}},
    {"ENH2B_S07", {3.99087e-09f, 1.07641654e-07f, 2.7114442e-08f, 1.3778356e-05f}},
    {"ENH2B_S09", {3.9142525e-09f, 1.0771517e-07f, 2.712971e-08f, 1.3787523e-05f}},
    {"ENH2B_S11", {3.911424e-09f, 1.0771499e-07f, 2.7132662e-08f, 1.3787507e-05f}},
    {"ENH2B_S13", {3.9151584e-09f, 1.0770954e-07f, 2.7135803e-08f, 1.3786821e-05f}},
    {"ENH2B_S15", {3.916569e-09f, 1.0770738e-07f, 2.713685e-08f, 1.3786545e-05f}},
};

// The 8-char buffer holds the longest name, "KERN15" and its terminator.
bool isTestKernelName(const char* upperName, int32_t* side) {
    for (int32_t number : kTestKernelNumbers) {
        char name[8];
        std::snprintf(name, sizeof(name), "KERN%d", number);
        if (std::strcmp(upperName, name) == 0) {
            *side = number == 1 ? 3 : number;
            return true;
        }
    }
    return false;
}

}  // namespace

// Example: a catalogue set of side 7 gives 3, and "KERN1" gives 1 through side 3.
std::optional<int32_t> overlapOfName(const char* upperName) {
    for (int32_t i = 0; i < kConvKernelSetCount; ++i) {
        const ConvKernelSet& set = kConvKernelSets[i];
        // Sets whose names start with "enh2_s" get no overlap from the catalogue; such names fall
        // through to the test names and then to nullopt.
        if (std::strncmp(set.name, "enh2_s", 6) == 0) {
            continue;
        }
        if (equalsUpper(upperName, set.name)) {
            return (set.side - 1) / 2;
        }
    }
    int32_t side = 0;
    if (isTestKernelName(upperName, &side)) {
        return (side - 1) / 2;
    }
    return std::nullopt;
}

// index matters only for "ENH2": 0 .. 3 give its factor, and a higher index gives nullopt without
// trying the other tables.
std::optional<float> noiseFactorOfName(const char* upperName, uint16_t index) {
    if (std::strcmp(upperName, "ENH2") == 0) {
        return index <= 3 ? std::optional<float>(kEnh2NoiseFactor) : std::nullopt;
    }
    for (const NamedNoiseFactor& entry : kNamedNoiseFactors) {
        if (std::strcmp(upperName, entry.name) == 0) {
            return entry.value;
        }
    }
    int32_t side = 0;
    if (isTestKernelName(upperName, &side)) {
        return 1.0f;
    }
    // Example: "ORI9_S09" matches prefix "ORI9_S", and n = 9 selects bySide[3], 0.6651949.
    for (const SizedNoiseFactors& row : kSizedNoiseFactors) {
        const size_t prefixLength = std::strlen(row.prefix);
        if (std::strncmp(upperName, row.prefix, prefixLength) != 0) {
            continue;
        }
        const char* digits = upperName + prefixLength;
        // Exactly two digits must follow, so "ORI1_S7" is skipped.
        if (!std::isdigit(static_cast<unsigned char>(digits[0])) ||
            !std::isdigit(static_cast<unsigned char>(digits[1])) || digits[2] != '\0') {
            continue;
        }
        const int32_t n = (digits[0] - '0') * 10 + (digits[1] - '0');
        // The checks keep the index within 0 .. 6 and skip sides the family lacks.
        if (n < 3 || n > 15 || n % 2 == 0 || row.bySide[(n - 3) / 2] == 0.0f) {
            continue;
        }
        return row.bySide[(n - 3) / 2];
    }
    return std::nullopt;
}

// Returns the four scales of the exact name, pointing into a static table that lives for the whole
// program, or null.
const float* filterScalesOfName(const char* upperName) {
    for (const NamedFilterScales& entry : kFilterScales) {
        if (std::strcmp(upperName, entry.name) == 0) {
            return entry.scales;
        }
    }
    return nullptr;
}

}  // namespace vrk::conv
