/*
 * Runs the W restore of a whole image. QZ_ImageRestoreU checks the request, loads the W kernels
 * and fixes the value range. It then chooses a tiling, lays out per-slot buffers, and hands a
 * tile-loading step plus QZ_WTile to the tiled loop, which runs QZ_WS on each tile in a worker
 * thread. ids, set, range and the slot set live on this function's stack, and workers read them
 * through their slots. The two exported entry points differ only in the flags they pass.
 */
#include "WRestore.h"

#include <qzqavconv/SwitchHold.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzEngine.h>
#include <qzrestore/QzRestore.h>
#include <qzrestore/QzStatus.h>

#include <cstring>

#include "CodePathFlags.h"
#include "EnhancementRun.h"
#include "KernelLoading.h"
#include "PackedPath.h"
#include "ResultFormats.h"
#include "SourceCopy.h"
#include "TileLoop.h"
#include "TileScheme.h"
#include "TileTransfer.h"
#include "ValueRange.h"
#include "WKernels.h"
#include "WStage.h"

namespace {

using vrk::qz::kSuccess;

constexpr const char* kRoutine = "QZ_ImageRestoreU";
// Set in flags, this bit takes the range from the element type instead of measuring it from the
// source.
constexpr int32_t kFixedRangeFlag = 0x100;
constexpr int32_t kWFilter = 1;
// The byte length of the wFilter field, which need not end in a terminator.
constexpr int32_t kFieldSize = 16;

}  // namespace

// The slot's x and x2 buffers take the sums, and the descriptor's enh rectangle bounds the pixels
// written. finishWorker runs whatever the status, so the collector waiting on this slot is always
// woken.
void QZ_WTile(QZ_WorkerSlot* slot) {
    const CTileSize& d = slot->descriptor;
    const int32_t status =
        QZ_WS(slot->input, slot->ids[0], slot->ids[1], slot->x, slot->x2, d.enh.y1, d.enh.x1,
              d.enh.y2, d.enh.x2, *slot->wPar, *slot->wSet, slot->output);
    if (status != kSuccess) {
        QZ_LogMessage("QZ_WTile", "Ws failed for tile %d", d.current);
    }
    vrk::qz::finishWorker(*slot, status);
}

int32_t QZ_ImageRestoreU(const void* src, void* dst, int32_t type, const QZ_WPar* wPar, int32_t hgh,
                         int32_t wid, int32_t borderMode, int32_t operation, int32_t flags) {
    // The claim is declared first, so it is released after every other local, including the slot
    // set whose destructor joins the workers.
    const vrk::qz::EnhancementRun claim(kRoutine);
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    // With the bit clear, the range is measured from the source pixels.
    const bool normalise = (flags & kFixedRangeFlag) == 0;
    if (const int32_t status = QZ_ImageRestoreDLLInit(); status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed Initializing DLL");
        return status;
    }
    if (vrk::qz::codePathFlags().softConvolver == 0) {
        return vrk::qz::kConvolverInitFailed;
    }
    if (operation != kWFilter) {
        QZ_LogMessage(kRoutine, "Invalid filter operation.");
        return vrk::qz::kInvalidFilter;
    }
    // Workers read ids through slot.ids. Because slots is declared later, it is destroyed first,
    // so ids outlives every worker.
    int32_t ids[2] = {};
    if (const int32_t status = QZ_GetWFilterIds(ids, type); status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed getting filter names.");
        return status;
    }
    // The extra byte keeps the copied name terminated even when all 16 bytes of the field are
    // used.
    char name[kFieldSize + 1] = {};
    std::memcpy(name, wPar->wFilter, kFieldSize);
    QZ_WKernelSet set{};
    if (const int32_t status = QZ_LoadWKernels(name, type, set); status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed loading filters.");
        return status;
    }
    QZ_CodePathFlags& codePaths = vrk::qz::codePathFlags();
    vrk::qz::chooseResultFormats(codePaths, codePaths.wsFloatResults != 0);
    vrk::qz::packedPath() = 0;
    // The float path, and the W sums in the format the W stage reads,
    // whatever path or mode word an earlier restore or a client left the
    // library with or another thread sends while this one runs: the W
    // stage's sums must not depend on what ran before it or beside it.
    const vrk::conv::SwitchHold convSwitches(vrk::conv::PathModes{}, codePaths.modeWord);
    // The overlap is narrowed to int16. A negative overlap is refused before it can size any tile
    // border.
    const auto overlap = static_cast<int16_t>(QZ_WOverlap(set));
    if (overlap < 0) {
        QZ_LogMessage(kRoutine, "Invlid filter overlap");
        return vrk::qz::kFilterInfoFailed;
    }
    // Either branch below fills range; every slot then gets its address.
    QZ_ValueRange range{0.0f, 0.0f, 1.0f};
    const int32_t rangeStatus =
        normalise ? QZ_MeasureRange(src, type, hgh, wid, range) : vrk::qz::fixedRange(type, range);
    if (rangeStatus != kSuccess) {
        QZ_LogMessage(kRoutine, "Invalid format of image buffers.");
        return rangeStatus;
    }
    int32_t processors = 1;
    int32_t slotLimit = 1;
    QZ_CountProcessors(processors, slotLimit);
    CTileSize descriptor{};
    // The tile step comes from the hold, tying tiling to the path modes fixed above.
    if (const int32_t status =
            vrk::qz::chooseTileSize(hgh, wid, overlap, 0, borderMode, processors, slotLimit,
                                    descriptor, nullptr, convSwitches.tileStep());
        status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed choosing tile size.");
        return status;
    }
    vrk::qz::WorkerSlotSet slots;
    if (const int32_t status =
            vrk::qz::allocWThreadBuffers(type, descriptor, &range, ids, wPar, &set, slots);
        status != kSuccess) {
        QZ_LogMessage(kRoutine, "Failed allocating thread buffers.");
        return status;
    }
    // This runs after the slots took &range, and workers read through that pointer, so they see
    // the adjusted range.
    vrk::qz::wholeNumberRange(range);
    const vrk::qz::SourceCopy source(src, dst, type, hgh, wid);
    // For 8-bit input the tile maximum is a 256th of range.maxAbs; other types pass it unchanged.
    const float tileMax = type == QZ_IM_EL_UC ? range.maxAbs * 0.00390625f : range.maxAbs;
    // The lambda captures source and tileMax by reference; both stay alive until runTiledRestore
    // has returned.
    const vrk::qz::TileLoopJob job{kRoutine,
                                   [&](QZ_WorkerSlot& slot) {
                                       const int32_t status =
                                           QZ_GetTile(source.get(), type, slot.descriptor,
                                                      slot.input, tileMax, false, normalise);
                                       if (status != kSuccess) {
                                           QZ_LogMessage(kRoutine, "Failed getting tile data.");
                                       }
                                       return status;
                                   },
                                   QZ_WTile};
    // On return, locals are destroyed in reverse order: job, source, then slots, whose destructor
    // joins any worker still running. Only after that do set, range and the switch hold go, so no
    // worker reads them once gone.
    return vrk::qz::runTiledRestore(job, descriptor, slots, source.get(), dst, type, hgh, wid,
                                    overlap, borderMode);
}

extern "C" {

QZRESTORE_EXPORT int32_t QZ_WRestore(const void* src, void* dst, int32_t type, const QZ_WPar* wPar,
                                     int32_t hgh, int32_t wid, int32_t borderMode) {
    // Flags 0: the range is always measured from the source.
    return QZ_ImageRestoreU(src, dst, type, wPar, hgh, wid, borderMode, kWFilter, 0);
}

QZRESTORE_EXPORT int32_t QZ_WRestore2(const void* src, void* dst, int32_t type, const QZ_WPar* wPar,
                                      int32_t hgh, int32_t wid, int32_t borderMode, int32_t flags) {
    return QZ_ImageRestoreU(src, dst, type, wPar, hgh, wid, borderMode, kWFilter, flags);
}

}  // extern "C"
