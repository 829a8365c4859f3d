/*
 * Carries out one image enhancement chosen by the kind of its parameter set. QZ_ImageEnhancement
 * reads a parameter file's text, turns it into a set and passes it to QZ_ImageEnhancement2, which
 * claims the run, asks the format hook and switches on the set's kind. The Std, W, WEnh and fast
 * kinds write into an image of their own that reaches dst only on success. The WEnh and LCEnh
 * kinds chain two passes through an intermediate image and report progress through one shared
 * phased mapper. An LCEnh run copies its level tables into file-scope storage, which
 * QZ_LCLevelGain and QZ_LCLevelPower read back while the latitude correction calls them.
 */
#include "EnhancementDispatch.h"

#include <qzrestore/QzBandRestore.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzEnhancement.h>
#include <qzrestore/QzLatitude.h>
#include <qzrestore/QzMultiBand.h>
#include <qzrestore/QzParameterFiles.h>
#include <qzrestore/QzRestore.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "CallbackState.h"
#include "ElementTypes.h"
#include "EnhancementRun.h"
#include "FreeDeleter.h"
#include "ParameterFileText.h"
#include "ParameterKinds.h"
#include "PhasedProgress.h"

namespace {

// The routine name under which every failure here is traced.
constexpr const char* kRoutine = "QZ_ImageEnhancement";
// The border mode passed to every restoration this file starts.
constexpr int32_t kBorderMode = 3;
// The WEnh ID that runs the Std pass before the W pass; the plain WEnh ID runs W first.
constexpr int32_t kStdFirst = 0x102;
// A parameter file is read up to this many bytes.
constexpr size_t kMaxFileText = 65536;
// Size of each level table, and also the most levels a correction can hold here.
constexpr int32_t kLevelTableSize = 1000;

// The two passes of a WEnh set onto one range of 130 (phases 1, 2), those
// of an LCEnh set onto one of 150 (phases 3, 4).
constexpr vrk::qz::ProgressPhase kTwoPassPhases[] = {
    {0, 50, 130}, {50, 80, 130}, {0, 50, 150}, {50, 100, 150}};

// Built on first use and shared by every two-pass run and by QZ_TwoPassProgress, so phase
// announcements and reports reach the same mapper.
vrk::qz::PhasedProgress& twoPassProgress() {
    static vrk::qz::PhasedProgress progress(kTwoPassPhases);
    return progress;
}

// The level callbacks receive only level and levels and cannot reach the set, so the running LCEnh
// set's tables are copied here before the correction starts.
struct LevelTables {
    int32_t count = 0;
    float gain[kLevelTableSize] = {};
    float power[kLevelTableSize] = {};
};
LevelTables g_levels;

// Installs the two-pass mapper for the life of the scope; the client's
// callback is back in place on every way out.
class TwoPassScope {
  public:
    // Announcing the first phase with a negative total sets the mapper before any pass reports. A
    // WEnh run starts at phase 1 and an LCEnh run at phase 3.
    explicit TwoPassScope(int32_t firstPhase) : m_scope(twoPassProgress(), QZ_TwoPassProgress) {
        QZ_TwoPassProgress(0, -firstPhase);
    }

  private:
    vrk::qz::PhasedProgressScope m_scope;
};

// A Std restoration whose failure is traced before its status is returned unchanged.
int32_t restoreStd(const void* in, void* out, int32_t type, const QZ_StdPar& set, int16_t hgh,
                   int16_t wid) {
    const int32_t status = QZ_ImageRestore(in, out, type, &set, hgh, wid, kBorderMode);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(kRoutine, "Failed restoring image [Std]");
    }
    return status;
}

int32_t restoreW(const void* in, void* out, int32_t type, const QZ_WPar& set, int16_t hgh,
                 int16_t wid, const char* failure) {
    const int32_t status = QZ_WRestore(in, out, type, &set, hgh, wid, kBorderMode);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(kRoutine, "%s", failure);
    }
    return status;
}

// Traces an ID that no branch of the dispatcher runs.
int32_t unhandled(int32_t id) {
    QZ_LogMessage(kRoutine, "Unhandled parameter file format %d", id);
    return vrk::qz::kUnrecognizedParameterFile;
}

// The bytes of an image of an image buffer's type (type 7 cannot be held);
// 0 for any other type.
size_t imageBytes(int32_t type, int16_t hgh, int16_t wid) {
    // Negative sizes count as zero. For example, a 4-byte element at 100 x 50 gives 20,000 bytes.
    const vrk::qz::ElementTypeFacts* facts = vrk::qz::elementTypeFacts(type);
    const size_t element = facts != nullptr && facts->bufferType ? facts->size : 0;
    return element * static_cast<size_t>(std::max<int16_t>(hgh, 0)) *
           static_cast<size_t>(std::max<int16_t>(wid, 0));
}

// An image between two passes; null when it cannot be had.
void* allocateImage(int32_t type, int16_t hgh, int16_t wid) {
    const vrk::qz::ElementTypeFacts* facts = vrk::qz::elementTypeFacts(type);
    if (facts == nullptr || !facts->bufferType) {
        return nullptr;
    }
    // At least one byte is asked for, so an empty image still gets a block; malloc(0) may return
    // null, which would read as a failed allocation.
    return std::malloc(std::max<size_t>(imageBytes(type, hgh, wid), 1));
}

// The tiled restores write dst tile by tile, and a run that is stopped or
// fails leaves it partly written: they run into an image of their own that
// reaches dst only when the whole run succeeds. Another type is refused by
// the restore before it writes anything.
template <typename Restore>
int32_t restoreWhole(void* dst, int32_t type, int16_t hgh, int16_t wid, const char* allocFailure,
                     Restore restore) {
    // No private copy is needed here, because the restore refuses this type before it writes to
    // dst.
    if (!vrk::qz::isImageType(type)) {
        return restore(dst);
    }
    const std::unique_ptr<void, vrk::qz::FreeDeleter> whole(allocateImage(type, hgh, wid));
    if (!whole) {
        QZ_LogMessage(kRoutine, "%s", allocFailure);
        return vrk::qz::kNoMemory;
    }
    const int32_t status = restore(whole.get());
    if (status == vrk::qz::kSuccess) {
        // dst is written only here, after the whole run has succeeded.
        std::memcpy(dst, whole.get(), imageBytes(type, hgh, wid));
    }
    return status;
}

// id is 2 or 0x102: the dispatcher refuses the kind's other IDs before an
// image is taken for the run.
int32_t enhanceWEnh(const void* src, void* dst, int32_t type, int16_t hgh, int16_t wid,
                    const QZ_WEnhPar& set, int32_t id) {
    // With ID 0x102 the Std pass goes into middle and the W pass into dst; with ID 2 the order is
    // reversed.
    const bool stdFirst = id == kStdFirst;
    const std::unique_ptr<void, vrk::qz::FreeDeleter> middle(allocateImage(type, hgh, wid));
    if (!middle) {
        QZ_LogMessage(kRoutine,
                      stdFirst ? "Failed allocating memory [EW]" : "Failed allocating memory [WE]");
        return vrk::qz::kNoMemory;
    }
    const TwoPassScope scope(1);
    const char* wFailure = "Failed restoring image [WE]";
    int32_t status = stdFirst ? restoreStd(src, middle.get(), type, set.std, hgh, wid)
                              : restoreW(src, middle.get(), type, set.w, hgh, wid, wFailure);
    if (status != vrk::qz::kSuccess) {
        return status;
    }
    // Announces phase 2 so that the second pass's reports map into the upper part of the 130
    // range.
    QZ_TwoPassProgress(0, -2);
    status = stdFirst ? restoreW(middle.get(), dst, type, set.w, hgh, wid, wFailure)
                      : restoreStd(middle.get(), dst, type, set.std, hgh, wid);
    return status;
}

int32_t enhanceLCEnh(const void* src, void* dst, int32_t type, int16_t hgh, int16_t wid,
                     const QZ_LCEnhPar& set, int32_t id) {
    // The two-band pass goes to an image of its own: dst is written only by
    // a latitude correction that succeeds, so that a refused pass leaves it
    // as it was. Another type is refused by the two-band pass before it
    // writes anything.
    const bool known = vrk::qz::isImageType(type);
    const std::unique_ptr<void, vrk::qz::FreeDeleter> middle(known ? allocateImage(type, hgh, wid)
                                                                   : nullptr);
    if (known && !middle) {
        QZ_LogMessage(kRoutine, "Failed allocating memory [LC]");
        return vrk::qz::kNoMemory;
    }
    // For an unknown type, dst is passed straight through, since the two-band pass refuses that
    // type without writing.
    void* const bands = known ? middle.get() : dst;
    const TwoPassScope scope(3);
    int32_t status = QZ_ImageRestoreDB2(src, bands, type, &set.dbEnh, hgh, wid, kBorderMode);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(kRoutine, "Failed restoring image [LC,1]");
        return status;
    }
    // Switches the mapper to phase 4 before the latitude correction reports.
    QZ_TwoPassProgress(0, -4);
    // The count is kept within the tables: a set read from a file holds at
    // most 1000 levels, one built in memory might claim more.
    g_levels.count = std::clamp(set.levels, 0, kLevelTableSize);
    // The full tables are copied whatever the count, so every index levelEntry can reach holds the
    // set's own value.
    std::memcpy(g_levels.gain, set.levelGain, sizeof g_levels.gain);
    std::memcpy(g_levels.power, set.levelPower, sizeof g_levels.power);
    double slope = 0.0;
    double offset = 0.0;
    // The correction calls QZ_LCLevelGain and QZ_LCLevelPower, which read g_levels, so the tables
    // must be filled before this call.
    status = QZ_LatitudeCorrectU(bands, hgh, wid, dst, type, QZ_LCLevelGain, QZ_LCLevelPower,
                                 &slope, &offset, id);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(kRoutine, "Failed restoring image [LC,2]");
    }
    return status;
}

// Aligns the finest level with the last filled entry. For example, with count 5 and levels 3,
// level 3 reads index 4 and level 0 reads index 1. With count 2, levels 5 and level 1 the index is
// -2, so entry 0 is used. A level above levels is held at the last table slot.
double levelEntry(const float* table, int32_t level, int32_t levels) {
    const int64_t i = static_cast<int64_t>(g_levels.count) - 1 + level - levels;
    if (i < 0) {
        return table[0];
    }
    return table[std::min<int64_t>(i, kLevelTableSize - 1)];
}

}  // namespace

// Runs before any kind is dispatched, so a refused ID never reaches a restoration.
int32_t QZ_CallPFTHook(int32_t id) {
    return vrk::qz::parameterSetRefused(id) ? vrk::qz::kUnsupportedParameterFile
                                            : vrk::qz::kSuccess;
}

// Passes each report to the shared mapper, which applies the phase set by the last negative total.
int32_t QZ_TwoPassProgress(int32_t done, int32_t total) {
    return twoPassProgress().report(done, total);
}

double QZ_LCLevelGain(int32_t level, int32_t levels) {
    return levelEntry(g_levels.gain, level, levels);
}

double QZ_LCLevelPower(int32_t level, int32_t levels) {
    return levelEntry(g_levels.power, level, levels);
}

namespace vrk::qz {

// The four trailing nulls pass no further inputs or outputs to the FUSE restoration.
int32_t restoreFuse(const void* src, void* dst, int32_t type, const QZ_FUSEPar* set, int16_t hgh,
                    int16_t wid, int32_t min, int32_t max, const QZ_FUSEMask* mask) {
    return QZ_ImageRestoreFUSE(src, dst, type, set, hgh, wid, min, max, kBorderMode, mask, nullptr,
                               nullptr, nullptr, nullptr);
}

}  // namespace vrk::qz

// Only the Std, W, WEnh and fast kinds write dst through restoreWhole. DBEnh, MBEnh and FUSE write
// it directly, and LCEnh keeps its own intermediate image. Kinds that break out of the switch
// share the trace at the end.
int32_t QZ_ImageEnhancement2(const void* src, void* dst, int32_t type, int16_t hgh, int16_t wid,
                             void* set, int32_t id, double resolution) {
    // The claim is held for the whole function; a refused claim returns its own status with
    // nothing touched.
    const vrk::qz::EnhancementRun claim(kRoutine);
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    if (QZ_CallPFTHook(id) != vrk::qz::kSuccess) {
        return vrk::qz::kUnsupportedParameterFile;
    }
    int32_t status = vrk::qz::kSuccess;
    const char* failure = nullptr;
    switch (vrk::qz::parameterKind(id)) {
        case vrk::qz::kKindStd:
            return restoreWhole(
                dst, type, hgh, wid, "Failed allocating memory [Std]", [&](void* out) {
                    return restoreStd(src, out, type, *static_cast<const QZ_StdPar*>(set), hgh,
                                      wid);
                });
        case vrk::qz::kKindWEnh:
            // Only the plain WEnh ID and 0x102 run. Any other variant bits are refused before an
            // image is allocated.
            if (id != vrk::qz::kKindWEnh && id != kStdFirst) {
                return unhandled(id);
            }
            return restoreWhole(
                dst, type, hgh, wid,
                id == kStdFirst ? "Failed allocating memory [EW]" : "Failed allocating memory [WE]",
                [&](void* out) {
                    return enhanceWEnh(src, out, type, hgh, wid,
                                       *static_cast<const QZ_WEnhPar*>(set), id);
                });
        case vrk::qz::kKindW:
            return restoreWhole(
                dst, type, hgh, wid, "Failed allocating memory [W]", [&](void* out) {
                    return restoreW(src, out, type, *static_cast<const QZ_WPar*>(set), hgh, wid,
                                    "Failed restoring image [W]");
                });
        case vrk::qz::kKindDBEnh:
            failure = "Failed restoring image [DB]";
            status = QZ_ImageRestoreDB2(src, dst, type, static_cast<const QZ_DBEnhPar*>(set), hgh,
                                        wid, kBorderMode);
            break;
        case vrk::qz::kKindLCEnh:
            return enhanceLCEnh(src, dst, type, hgh, wid, *static_cast<const QZ_LCEnhPar*>(set),
                                id);
        case vrk::qz::kKindMBEnh: {
            failure = "Failed restoring image [MBEnh]";
            auto* mb = static_cast<QZ_MBEnhPar*>(set);
            // A resolution of 0.0 means the set's own resolution is used.
            status = QZ_MBEnhancement(src, type, hgh, wid,
                                      resolution == 0.0 ? mb->resolution : resolution, mb, dst);
            break;
        }
        case vrk::qz::kKindFUSE:
            failure = "Failed restoring image [FUSE]";
            // With min and max both 0, min >= max holds, so nothing is clipped; no mask is passed.
            status = vrk::qz::restoreFuse(src, dst, type, static_cast<const QZ_FUSEPar*>(set), hgh,
                                          wid, 0, 0, nullptr);
            break;
        case vrk::qz::kKindFastEnh:
            failure = "Failed restoring image [FAST ENHANCEMENT]";
            status = restoreWhole(
                dst, type, hgh, wid, "Failed allocating memory [FAST ENHANCEMENT]", [&](void* out) {
                    return QZ_ImageRestore3(src, out, type, static_cast<const fusebandPars*>(set),
                                            hgh, wid, kBorderMode, 0, nullptr, nullptr);
                });
            break;
        default:
            return unhandled(id);
    }
    // Only the breaking cases get here, and each of them has set failure first.
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(kRoutine, "%s", failure);
    }
    return status;
}

int32_t QZ_ImageEnhancement(const void* src, void* dst, int32_t type, int16_t hgh, int16_t wid,
                            const char* path, double resolution) {
    const vrk::qz::EnhancementRun claim(kRoutine);
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    std::string text;
    bool opened = false;
    try {
        // The text is read up to kMaxFileText bytes; a failed allocation while reading is reported
        // as no memory.
        opened = vrk::qz::readParameterFileText(path, kMaxFileText, text);
    } catch (const std::bad_alloc&) {
        return vrk::qz::kNoMemory;
    }
    if (!opened) {
        QZ_LogMessage(kRoutine, "Failed opening parameter file \"%s\"", path);
        return vrk::qz::kParameterFileNotFound;
    }
    int32_t id = 0;
    void* set = nullptr;
    // On success this fills set with a block that the unique_ptr below frees once the enhancement
    // returns, on every path.
    const int32_t status = QZ_ReadParametersU(text.data(), &id, &set);
    if (status != vrk::qz::kSuccess) {
        QZ_LogMessage(kRoutine, "Failed interpreting contents of parameter file \"%s\"", path);
        return status;
    }
    const std::unique_ptr<void, vrk::qz::FreeDeleter> owned(set);
    return QZ_ImageEnhancement2(src, dst, type, hgh, wid, set, id, resolution);
}
