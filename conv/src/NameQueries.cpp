/*
 * Answers the name queries of the C interface. Each query records its routine number, cuts the
 * name at its colon, upper-cases it and looks it up in the figure tables. QZ_GetOverlap also
 * accepts a few command names that set or report the shared path modes.
 */
#include <qzqavconv/KernelQueries.h>

#include <cctype>
#include <cstring>

#include "ConvState.h"
#include "KernelFigures.h"
#include "NameBase.h"

namespace {

constexpr int32_t kUnknownOverlap = -32768;
constexpr double kUnknownFigure = -32768.0;
constexpr float kScaleOfOtherNames = 1.1920929e-07f;   // 2^-23
constexpr float kScaleOfHigherIndex = 5.9604645e-08f;  // 2^-24

void toUpper(char* text) {
    for (; *text != '\0'; ++text) {
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
    }
}

}  // namespace

extern "C" {

int32_t QZ_GetOverlap(const char* name) {
    convState().routineId = 11;
    std::unique_ptr<char[]> base = Conv_name_base(name);
    if (!base) {
        return kUnknownOverlap;
    }
    toUpper(base.get());
    // Set names the tables know win over the command names below, which are tried only when no
    // overlap is found.
    if (const auto overlap = vrk::conv::overlapOfName(base.get())) {
        return *overlap;
    }
    // These three names change the shared path modes and answer 0 instead of an overlap.
    if (std::strcmp(base.get(), "PMA_OFF") == 0) {
        vrk::conv::clearPathModes();
        return 0;
    }
    if (std::strcmp(base.get(), "PMA_CONV") == 0) {
        vrk::conv::setIntegerPathMode();
        return 0;
    }
    if (std::strcmp(base.get(), "PMA_PMK") == 0) {
        vrk::conv::setPrescaledAveragingMode();
        return 0;
    }
    if (std::strcmp(base.get(), "CONV_TILES") == 0) {
        // CONV_TILES reports the tile step of the current modes instead of an overlap.
        return vrk::conv::tileStepOf(vrk::conv::pathModes());
    }
    return kUnknownOverlap;
}

double QZ_GetFiltScale(const char* name, uint16_t index, int32_t) {
    convState().routineId = 12;
    std::unique_ptr<char[]> base = Conv_name_base(name);
    if (!base) {
        return kUnknownFigure;
    }
    toUpper(base.get());
    const float* scales = vrk::conv::filterScalesOfName(base.get());
    if (scales == nullptr) {
        // A name without scale figures gets 2^-23 at any index, while a set with figures gets
        // 2^-24 beyond index 3.
        return kScaleOfOtherNames;
    }
    return index <= 3 ? scales[index] : kScaleOfHigherIndex;
}

double QZ_GetNF(const char* name, uint16_t index, int32_t) {
    convState().routineId = 13;
    std::unique_ptr<char[]> base = Conv_name_base(name);
    if (!base) {
        return kUnknownFigure;
    }
    toUpper(base.get());
    const auto figure = vrk::conv::noiseFactorOfName(base.get(), index);
    // A name with no noise factor gives the unknown figure, the same value as a failed copy.
    return figure ? static_cast<double>(*figure) : kUnknownFigure;
}

}  // extern "C"
