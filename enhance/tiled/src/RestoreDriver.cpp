#include <qzqavconv/KernelQueries.h>
#include <qzqavconv/SwitchHold.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzEngine.h>
#include <qzrestore/QzRestore.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cstring>

#include "CodePathFlags.h"
#include "CpuDetection.h"
#include "EnhTransfer.h"
#include "EnhanceTile.h"
#include "EnhancementRun.h"
#include "FilterNames.h"
#include "KernelLoading.h"
#include "PackedPath.h"
#include "SourceCopy.h"
#include "TileLoop.h"
#include "TileScheme.h"
#include "TileTransfer.h"
#include "ValueRange.h"
#include "WorkerSlots.h"

namespace {

using vrk::qz::kSuccess;

constexpr const char* kRoutine = "QZ_ImageRestore";
constexpr int32_t kFieldSize = 16;
constexpr int32_t kFixedRangeFlag = 0x100;
constexpr int32_t kOptionB = 1 << 1;
constexpr int32_t kOptionC = 1 << 2;
constexpr int32_t kOptionM = 1 << 12;
constexpr int32_t kOptionN = 1 << 13;
constexpr int32_t kOptionS = 1 << 18;
constexpr int32_t kResultsExtraX = 8;

// A name field as a terminated text: a field may fill all 16 bytes.
struct FieldText {
    explicit FieldText(const char (&field)[kFieldSize]) {
        std::memcpy(text, field, kFieldSize);
        text[kFieldSize] = '\0';
    }
    char text[kFieldSize + 1];
};

// The convolution library's path for this restore: the packed integer
// path, prescaled unless the pre-enhancement asks otherwise, needs SSE2.
// Each choice is a whole setting, whatever path an earlier restore left
// the library on: the band's result must not depend on what ran before it.
vrk::conv::PathModes convolutionPath(const fusebandPars& names, bool packed) {
    if (QZ_HasSSE2() == 1 && packed) {
        const int32_t pre = QZ_StageOptions(names, 2, -1);
        if ((pre & kOptionB) != 0) {
            return {};
        }
        if ((pre & kOptionC) != 0) {
            return {.integerPath = true};
        }
        return {.integerPath = true, .prescaledAveraging = true};
    }
    return {};
}

void copyField(char (&to)[kFieldSize], const char* text) {
    std::memset(to, 0, kFieldSize);
    std::strncpy(to, text, kFieldSize - 1);
}

// The engine is started and can convolve, and the band's options are ones
// it knows.
int32_t checkEngineAndBand(const fusebandPars& band) {
    if (const int32_t status = QZ_ImageRestoreDLLInit(); status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed Initializing DLL");
        return status;
    }
    if (vrk::qz::codePathFlags().softConvolver == 0) {
        return vrk::qz::kConvolverInitFailed;
    }
    if (QZ_CheckBandOptions(band) != 0) {
        return vrk::qz::kOutOfRange;
    }
    return kSuccess;
}

// The enhancement's option N turns the choice of range around, its option
// M turns the border mode off.
void applyEnhOptions(const fusebandPars& band, bool& normalise, int32_t& borderMode) {
    const int32_t enhOptions = QZ_StageOptions(band, 3, -1);
    if ((enhOptions & kOptionN) != 0) {
        normalise = !normalise;
    }
    if ((enhOptions & kOptionM) != 0) {
        borderMode = 0;
    }
}

// The tiles' overlap: the larger of the orientation and pre-enhancement
// filters together and the enhancement filter.
int32_t filterOverlap(const fusebandPars& band, int32_t& overlap) {
    const FieldText oriName(band.oriFilter);
    const FieldText preName(band.preFilter);
    const FieldText enhName(band.enhFilter);
    const auto sum =
        static_cast<int16_t>(QZ_GetOverlap(oriName.text) + QZ_GetOverlap(preName.text));
    const auto enh = static_cast<int16_t>(QZ_GetOverlap(enhName.text));
    if (sum < 0 || enh < 0) {
        QZ_LogMessage(kRoutine, "Invlid filter overlap");
        return vrk::qz::kFilterInfoFailed;
    }
    overlap = std::max(sum, enh);
    return kSuccess;
}

// The range the tiles are normalised by: measured over the image, or the
// type's full range.
QZ_ValueRange restoreRange(const void* src, int32_t type, int32_t hgh, int32_t wid,
                           bool normalise) {
    // An invalid type is refused by the kernel load that follows.
    QZ_ValueRange range{0.0f, 0.0f, 1.0f};
    if (normalise) {
        QZ_MeasureRange(src, type, hgh, wid, range);
    } else {
        vrk::qz::fixedRange(type, range);
    }
    return range;
}

// The packed integer path takes 8-bit images only, on a started convolver
// that accepted the engine's convolution mode and a processor with SSE.
// Without the mode the stages read whole-number results, which that path's
// stages cannot be given: the restore is refused, not run into a blank
// image.
// Each refusal is traced: reached through a band restoration it would
// otherwise surface only as that band's failure.
int32_t checkPackedPath(const fusebandPars& band, int32_t type) {
    const FieldText oriAlgo(band.oriAlgo);
    if (type != QZ_IM_EL_UC) {
        QZ_LogMessage(kRoutine,
                      "Orientation algorithm \"%s\" takes 8-bit images only (type %d given).",
                      oriAlgo.text, type);
        return vrk::qz::kInvalidImageFormat;
    }
    const QZ_CodePathFlags& flags = vrk::qz::codePathFlags();
    if (flags.softConvolver == 0 || flags.convModeAccepted == 0) {
        QZ_LogMessage(kRoutine,
                      "Orientation algorithm \"%s\" needs the convolution mode, which the "
                      "convolver refused.",
                      oriAlgo.text);
        return vrk::qz::kConvolverOpenFailed;
    }
    if (QZ_HasSSE() == 0) {
        QZ_LogMessage(kRoutine, "Orientation algorithm \"%s\" needs a processor with SSE.",
                      oriAlgo.text);
        return vrk::qz::kCpuNotSupported;
    }
    return kSuccess;
}

// The tile scheme, the band's kernels and its enhancement transfer, each
// failure with its own message.
int32_t prepareTiles(const fusebandPars& band, int32_t type, int32_t hgh, int32_t wid,
                     int32_t overlap, int32_t borderMode, int32_t processors, int32_t slotLimit,
                     int32_t tileStep, CTileSize& descriptor, float* transfer) {
    const FieldText preName(band.preFilter);
    const int32_t preOverlap = static_cast<int16_t>(QZ_GetOverlap(preName.text));
    if (const int32_t status =
            vrk::qz::chooseTileSize(hgh, wid, overlap, preOverlap, borderMode, processors,
                                    slotLimit, descriptor, &band, tileStep);
        status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed choosing tile size.");
        return status;
    }
    if (const int32_t status = QZ_LoadKernels(band, type); status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed loading filters.");
        return status;
    }
    if (const int32_t status = QZ_BuildEnhTransfer(band, transfer); status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed calculating enh transfer functions.");
        return status;
    }
    return kSuccess;
}

// What a tile is read from: the image, and the two masks when both are
// given.
struct TileSources {
    const void* image;
    int32_t type;
    const uint8_t* mask;
    const uint8_t* expMask;
    bool masks;
    float tileMax;
    bool packed;
    bool normalise;
};

// The slot's tile of each mask, then of the image.
int32_t readTile(const TileSources& from, QZ_WorkerSlot& slot) {
    if (from.masks) {
        if (const int32_t status = QZ_GetTile(from.mask, QZ_IM_EL_UC, slot.descriptor, slot.mask,
                                              65535.0f, false, from.normalise);
            status != kSuccess) {
            QZ_LogMessage(kRoutine, "Failed getting mask data.");
            return status;
        }
        if (const int32_t status = QZ_GetTile(from.expMask, QZ_IM_EL_UC, slot.descriptor,
                                              slot.expandedMask, 65535.0f, false, from.normalise);
            status != kSuccess) {
            QZ_LogMessage(kRoutine, "Failed getting expanded mask data.");
            return status;
        }
    }
    const int32_t status = QZ_GetTile(from.image, from.type, slot.descriptor, slot.input,
                                      from.tileMax, from.packed, from.normalise);
    if (status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed getting tile data.");
    }
    return status;
}

}  // namespace

extern "C" {

QZRESTORE_EXPORT int32_t QZ_ImageRestore3(const void* src, void* dst, int32_t type,
                                          const fusebandPars* names, int32_t hgh, int32_t wid,
                                          int32_t borderMode, int32_t flags, const uint8_t* mask,
                                          const uint8_t* expMask) {
    const vrk::qz::EnhancementRun claim(kRoutine);
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    bool normalise = (flags & kFixedRangeFlag) == 0;
    QZ_ClearPreOptionSwitches();
    const fusebandPars& band = *names;
    if (const int32_t status = checkEngineAndBand(band); status != kSuccess) {
        return status;
    }
    applyEnhOptions(band, normalise, borderMode);
    int32_t ids[13] = {};
    if (const int32_t status = QZ_GetFilterIds(band, ids, type); status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed getting filter names.");
        return status;
    }
    QZ_SetFilterOptions(band);
    const bool packed = QZ_PreOptionSwitches(band) != 0;
    vrk::qz::packedPath() = packed ? 1 : 0;
    int32_t overlap = 0;
    if (const int32_t status = filterOverlap(band, overlap); status != kSuccess) {
        return status;
    }

    const QZ_ValueRange range = restoreRange(src, type, hgh, wid, normalise);
    int32_t processors = 1;
    int32_t slotLimit = 1;
    QZ_CountProcessors(processors, slotLimit);
    if (packed) {
        if (const int32_t status = checkPackedPath(band, type); status != kSuccess) {
            return status;
        }
    }
    // From here to the last tile the library works with this path, the
    // output modes the stages read and its SIMD decision, whatever other
    // threads switch meanwhile: tiles cut for one path and convolved on
    // another are refused, tiles convolved on different paths do not fit
    // together, and results read in another format than given are wrong.
    const vrk::conv::SwitchHold convSwitches(convolutionPath(band, packed),
                                             vrk::qz::codePathFlags().modeWord);
    CTileSize descriptor{};
    float transfer[3 * kEnhTransferEntries] = {};
    if (const int32_t status =
            prepareTiles(band, type, hgh, wid, overlap, borderMode, processors, slotLimit,
                         convSwitches.tileStep(), descriptor, transfer);
        status != kSuccess) {
        return status;
    }

    const bool masks = mask != nullptr && expMask != nullptr;
    vrk::qz::WorkerSlotSet slots;
    if (const int32_t status = QZ_AllocThreadBuffers(type, descriptor, kResultsExtraX, &range, ids,
                                                     &band, transfer, slots, masks);
        status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed allocating thread buffers.");
        return status;
    }
    const vrk::qz::SourceCopy source(src, dst, type, hgh, wid);
    const float tileMax = type == QZ_IM_EL_UC ? range.maxAbs * 0.00390625f : range.maxAbs;
    const TileSources from{.image = source.get(),
                           .type = type,
                           .mask = mask,
                           .expMask = expMask,
                           .masks = masks,
                           .tileMax = tileMax,
                           .packed = packed,
                           .normalise = normalise};
    const vrk::qz::TileLoopJob job{
        kRoutine, [&from](QZ_WorkerSlot& slot) { return readTile(from, slot); }, QZ_EnhanceTile};
    return vrk::qz::runTiledRestore(job, descriptor, slots, source.get(), dst, type, hgh, wid,
                                    overlap, borderMode);
}

QZRESTORE_EXPORT int32_t QZ_ImageRestore2(const void* src, void* dst, int32_t type,
                                          const QZ_StdPar* std, int32_t hgh, int32_t wid,
                                          int32_t borderMode, int32_t flags) {
    fusebandPars band{};
    std::memcpy(band.head, std->head, sizeof band.head);
    std::memcpy(band.oriFilter, std->oriFilter, kFieldSize);
    std::memcpy(band.preFilter, std->preFilter, kFieldSize);
    std::memcpy(band.enhFilter, std->enhFilter, kFieldSize);
    band.oriMode = std->oriMode;
    std::copy(std::begin(std->oriPar), std::end(std->oriPar), band.oriPar);
    std::copy(std::begin(std->prePar), std::end(std->prePar), band.prePar);
    std::copy(std::begin(std->enhPar), std::end(std->enhPar), band.enhPar);
    band.tailPar = std->tailPar;
    int32_t preOptions = 0;
    QZ_OptionBits(band.preFilter, &preOptions);
    const char* keyword = (preOptions & kOptionS) != 0 ? "std" : "stdtrq";
    copyField(band.oriAlgo, keyword);
    copyField(band.preAlgo, keyword);
    copyField(band.enhAlgo, keyword);
    return QZ_ImageRestore3(src, dst, type, &band, hgh, wid, borderMode, flags, nullptr, nullptr);
}

QZRESTORE_EXPORT int32_t QZ_ImageRestore(const void* src, void* dst, int32_t type,
                                         const QZ_StdPar* std, int32_t hgh, int32_t wid,
                                         int32_t borderMode) {
    return QZ_ImageRestore2(src, dst, type, std, hgh, wid, borderMode, 0);
}

}  // extern "C"
