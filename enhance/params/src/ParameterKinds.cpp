/*
 * Keeps, for each parameter kind, the byte size of its set and the ID bits it may carry besides
 * the kind, and answers size and ID-acceptance queries from that table. It also converts a Std set
 * into a band record.
 */
#include "ParameterKinds.h"

#include <array>
#include <cstring>

#include "FilterNames.h"

namespace vrk::qz {

namespace {

struct KindRule {
    size_t bytes;
    int32_t variantBits;  // bits besides the kind that an ID may carry
};

// Kinds 1 to 8; index 0 stands for the container line and has no set.
constexpr std::array<KindRule, 9> kKindRules = {{
    {0, 0},
    {sizeof(QZ_StdPar), 0},
    {sizeof(QZ_WEnhPar), 0x100},
    {sizeof(QZ_WPar), 0},
    {sizeof(QZ_DBEnhPar), 0x4000 | 0x8000},
    {sizeof(QZ_LCEnhPar), 0x200 | 0x4000 | 0x8000},
    {sizeof(QZ_MBEnhPar), 0x100},
    {sizeof(QZ_FUSEPar), 0},
    {sizeof(fusebandPars), 0},
}};

}  // namespace

// Kinds outside the table give 0, which QZ_ReadParametersU treats as an unknown kind.
size_t parameterSetSize(int32_t kind) {
    if (kind < kKindStd || kind > kKindFastEnh) {
        return 0;
    }
    return kKindRules[static_cast<size_t>(kind)].bytes;
}

bool parameterIdAccepted(int32_t id) {
    const int32_t kind = parameterKind(id);
    if (kind < kKindStd || kind > kKindFastEnh) {
        return false;
    }
    // Every bit above the low four must be a variant bit of the kind. For the entry with 0x4000 |
    // 0x8000, the bits 0xC000 pass, while 0x100 makes the ID refused.
    return (id & ~0xF & ~kKindRules[static_cast<size_t>(kind)].variantBits) == 0;
}

void stdToBand(const QZ_StdPar& std, fusebandPars& band) {
    // Zeroed first, so the slots only a band has (oriPar[3..4], prePar[2], enhPar[8]) start at 0.
    band = fusebandPars{};
    std::memcpy(band.head, std.head, sizeof band.head);
    std::memcpy(band.oriFilter, std.oriFilter, sizeof band.oriFilter);
    std::memcpy(band.preFilter, std.preFilter, sizeof band.preFilter);
    std::memcpy(band.enhFilter, std.enhFilter, sizeof band.enhFilter);
    band.oriMode = std.oriMode;
    for (int i = 0; i < 3; ++i) {
        band.oriPar[i] = std.oriPar[i];
    }
    for (int i = 0; i < 2; ++i) {
        band.prePar[i] = std.prePar[i];
    }
    for (int i = 0; i < 8; ++i) {
        band.enhPar[i] = std.enhPar[i];
    }
    band.tailPar = std.tailPar;
    // All three algorithm names get the same keyword, chosen by whether QZ_StageOptions returns
    // nonzero for the band as filled so far.
    const char* keyword = QZ_StageOptions(band, 2, 1 << ('S' - 'A')) != 0 ? "std" : "stdtrq";
    std::strcpy(band.oriAlgo, keyword);
    std::strcpy(band.preAlgo, keyword);
    std::strcpy(band.enhAlgo, keyword);
}

}  // namespace vrk::qz
