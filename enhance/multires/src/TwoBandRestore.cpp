/*
 * Two-band restoration of an image. The image may first be shrunk by globalScale, then it is
 * Gauss-filtered, reduced to scale percent and enlarged back to form a low band. The working image
 * is split against that low band. The small band is restored with one parameter set and the
 * full-size band with another, and the two are merged with gain. The result goes to dst, resized
 * back if the image was shrunk. BandProgressScope phases 1 to 4 frame the work, and each step
 * check that returns true ends the run as a user abort. QZ_ImageRes2Band uses one parameter set
 * for both bands, and QZ_ImageRestoreDB2 can low-pass the source first.
 */
#include <qzrestore/QzBandRestore.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/QzRestore.h>
#include <qzrestore/QzStatus.h>

#include <cstring>

#include "AlignedArray.h"
#include "BandSplit.h"
#include "ElementTypes.h"
#include "EnhancementRun.h"
#include "LowPass12321.h"
#include "MaskRegion.h"

namespace {

// The reduced low band is at most the working size.
constexpr int32_t kMaxScalePercent = 100;

constexpr const char* kRoutine = "QZ_ImageRestoreDB";
// 0x100, 1, 2 and 4 are tested in flags. 0x4000 and 0x8000 are tested in QZ_DBEnhPar::id.
constexpr int32_t kKeepLowBand = 0x100;
constexpr int32_t kKeepDetail = 1;
constexpr int32_t kLowBandOnly = 2;
constexpr int32_t kDetailOnly = 4;
constexpr int32_t kLowPassAlongRows = 0x4000;
constexpr int32_t kLowPassAcrossRows = 0x8000;

using vrk::qz::AlignedArray;
using vrk::qz::BandProgressScope;

// Whole image to whole image through the type-dispatching cubic resizer; an unknown type gives
// kInvalidImageFormat.
int32_t resample(const void* src, int32_t hgh, int32_t wid, void* dst, int32_t dstHgh,
                 int32_t dstWid, int32_t type) {
    return QZ_ResampleCubic(src, hgh, wid, 0, 0, hgh, wid, dst, dstHgh, dstWid, 0, 0, dstHgh,
                            dstWid, type);
}

// Logs under kRoutine and passes the status through, so each failure returns in one statement.
int32_t failed(int32_t status, const char* message) {
    QZ_LogMessage(kRoutine, "%s", message);
    return status;
}

}  // namespace

extern "C" {

QZRESTORE_EXPORT int32_t QZ_ImageRestoreDB(const void* src, void* dst, int32_t type,
                                           const QZ_StdPar* setA, const QZ_StdPar* setB,
                                           int32_t hgh, int32_t wid, int32_t borderMode,
                                           int32_t smoothSize, int32_t scale, float gain,
                                           int32_t flags, int32_t globalScale) {
    // A non-success status from the claim is returned before any argument is examined.
    const vrk::qz::EnhancementRun claim(kRoutine);
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    // Sizes are taken as signed 16-bit values. For example, 40000 becomes -25536, which leads to
    // the size refusal below.
    hgh = static_cast<int16_t>(hgh);
    wid = static_cast<int16_t>(wid);
    // e is the element size in bytes, 0 for an unknown type.
    const int32_t e = vrk::qz::isImageType(type) ? vrk::qz::elementSize(type) : 0;
    if (e == 0) {
        return failed(vrk::qz::kInvalidImageFormat, "Invalid image type");
    }
    // The image is shrunk by globalScale, never enlarged, and the sizes are
    // checked before anything is taken.
    if (globalScale < 1 || globalScale > 100) {
        QZ_LogMessage(kRoutine, "Invalid scaling parameter: globalScale=%d%%", globalScale);
        return vrk::qz::kInvalidBufferSize;
    }
    // globalScale is at most 100 and hgh at most 32767 here, so the product fits 32 bits. Example:
    // hgh = 1000, globalScale = 50 gives bigH = 500, and scale = 25 then gives smallH = 125.
    const int32_t bigH = static_cast<int16_t>(globalScale * hgh / 100);
    const int32_t bigW = static_cast<int16_t>(globalScale * wid / 100);
    // scale is not yet checked, so the product is formed in 64 bits.
    const int32_t smallH = static_cast<int16_t>(static_cast<int64_t>(scale) * bigH / 100);
    const int32_t smallW = static_cast<int16_t>(static_cast<int64_t>(scale) * bigW / 100);
    // The low band is a reduction of the working image: a scale above 100 %
    // would enlarge it instead, to sizes (up to 32767 squared) that cost
    // gigabytes and minutes and restore nothing better.
    if (smallH < 4 || smallW < 4 || scale > kMaxScalePercent) {
        QZ_LogMessage(kRoutine,
                      "Invalid scaling parameter: scale=%d%%, globalScale=%d%% => hgh=%d, wid=%d, "
                      "lpSizeY=%d, lpSizeX=%d",
                      scale, globalScale, bigH, bigW, smallH, smallW);
        return vrk::qz::kInvalidBufferSize;
    }
    const size_t smallBytes = static_cast<size_t>(smallH) * smallW * e;
    const size_t bigCount = static_cast<size_t>(bigH) * bigW;
    const size_t bigBytes = bigCount * e;
    // Every step works in buffers of its own and dst is written last: a
    // refused band, a failed step or a cancellation leaves the caller's
    // image as it was, also when it is the source.
    AlignedArray<uint8_t> small1, small2, large, work;
    // small1 holds the reduced band and small2 its restored copy. large holds the filtered, then
    // split, then enlarged image, and work holds the shrunk input and later the result.
    const bool allocated = small1.allocate(smallBytes) && small2.allocate(smallBytes) &&
                           large.allocate(bigBytes) && work.allocate(bigBytes);

    BandProgressScope progress;
    BandProgressScope::phase(1);
    if (!allocated) {
        return failed(vrk::qz::kNoMemory, "Failed allocating buffers");
    }
    // input is src itself at 100 %, otherwise the shrunk copy in work.
    const void* input = src;
    int32_t status = 0;
    if (globalScale != 100) {
        if ((status = resample(src, hgh, wid, work.data(), bigH, bigW, type)) != 0) {
            return failed(status, "Failed resizing image");
        }
        input = work.data();
    }
    if ((status = QZ_GaussFilter(input, large.data(), type, bigH, bigW, smoothSize)) != 0) {
        return failed(status, "Failed filtering image");
    }
    if (BandProgressScope::step(1, 2)) {
        return failed(vrk::qz::kUserAborted, "User aborted, step A1");
    }
    // The Gauss output is reduced into small1 and enlarged back over itself in large. small1 keeps
    // the reduction for step A.
    if ((status = resample(large.data(), bigH, bigW, small1.data(), smallH, smallW, type)) != 0 ||
        (status = resample(small1.data(), smallH, smallW, large.data(), bigH, bigW, type)) != 0) {
        return failed(status, "Failed resizing image");
    }
    // After this call, large is read as the image restored with setB in step B.
    if ((status = QZ_SplitBands(input, large.data(), static_cast<int32_t>(bigCount), type)) != 0) {
        return failed(status, "Failed splitting bands");
    }
    if (BandProgressScope::step(2, 2)) {
        return failed(vrk::qz::kUserAborted, "User aborted, step A2");
    }

    // The input is not read again: its buffer takes the result.
    uint8_t* result = work.data();
    BandProgressScope::phase(2);
    // Bit 0x100 passes the reduced band on unrestored instead of restoring it with setA.
    if ((flags & kKeepLowBand) != 0) {
        std::memcpy(small2.data(), small1.data(), smallBytes);
    } else if ((status = QZ_ImageRestore(small1.data(), small2.data(), type, setA, smallH, smallW,
                                         borderMode)) != 0) {
        return failed(status, "Failed restoring image, step A");
    }
    BandProgressScope::phase(3);
    // Bit 1 copies large to result unrestored instead of restoring it with setB.
    if ((flags & kKeepDetail) != 0) {
        std::memcpy(result, large.data(), bigBytes);
    } else if ((status = QZ_ImageRestore(large.data(), result, type, setB, bigH, bigW,
                                         borderMode)) != 0) {
        return failed(status, "Failed restoring image, step B");
    }
    // Bit 4 leaves result as the step B output alone. Otherwise large, no longer needed, receives
    // the restored small band enlarged to working size.
    if ((flags & kDetailOnly) == 0) {
        BandProgressScope::phase(4);
        if ((status = resample(small2.data(), smallH, smallW, large.data(), bigH, bigW, type)) !=
            0) {
            return failed(status, "Failed resizing image");
        }
        // Bit 2 discards step B and keeps only the enlarged low band.
        if ((flags & kLowBandOnly) != 0) {
            std::memcpy(result, large.data(), bigBytes);
        } else {
            if (BandProgressScope::step(1, 2)) {
                return failed(vrk::qz::kUserAborted, "User aborted, step B1");
            }
            QZ_MergeBands(large.data(), result, static_cast<int32_t>(bigCount), type, gain, nullptr,
                          nullptr, type);
        }
    }
    // Checked on every path, including when bit 4 skipped the merge.
    if (BandProgressScope::step(2, 2)) {
        return failed(vrk::qz::kUserAborted, "User aborted, step B2");
    }
    // At 100 % the working size is the caller's size, so a copy suffices. Otherwise the result is
    // resized back to hgh x wid.
    if (globalScale == 100) {
        std::memcpy(dst, result, bigBytes);
    } else if ((status = resample(result, bigH, bigW, dst, hgh, wid, type)) != 0) {
        return failed(status, "Failed resizing image");
    }
    return vrk::qz::kSuccess;
}

// Both bands are restored with the same parameter set.
QZRESTORE_EXPORT int32_t QZ_ImageRes2Band(const void* src, void* dst, int32_t type,
                                          const QZ_StdPar* set, int32_t hgh, int32_t wid,
                                          int32_t borderMode, int32_t smoothSize, int32_t scale,
                                          float gain, int32_t flags, int32_t globalScale) {
    return QZ_ImageRestoreDB(src, dst, type, set, set, hgh, wid, borderMode, smoothSize, scale,
                             gain, flags, globalScale);
}

QZRESTORE_EXPORT int32_t QZ_ImageRestoreDB2(const void* src, void* dst, int32_t type,
                                            const QZ_DBEnhPar* set, int32_t hgh, int32_t wid,
                                            int32_t borderMode) {
    const vrk::qz::EnhancementRun claim(kRoutine);
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    // Neither low-pass bit set: the request goes straight to the two-band routine with the set's
    // fields.
    if ((set->id & (kLowPassAlongRows | kLowPassAcrossRows)) == 0) {
        return QZ_ImageRestoreDB(src, dst, type, &set->lowBand, &set->detailBand, hgh, wid,
                                 borderMode, set->smoothSize, set->scale, set->gain, set->flags,
                                 set->globalScale);
    }
    hgh = static_cast<int16_t>(hgh);
    wid = static_cast<int16_t>(wid);
    // The type is checked first, so an unknown type reports kInvalidImageFormat even when the
    // sizes are also bad.
    if (!vrk::qz::isImageType(type) || hgh <= 0 || wid <= 0) {
        return !vrk::qz::isImageType(type) ? vrk::qz::kInvalidImageFormat
                                           : vrk::qz::kInvalidBufferSize;
    }
    const size_t bytes = static_cast<size_t>(hgh) * wid * vrk::qz::elementSize(type);
    AlignedArray<uint8_t> lowPassed;
    if (!lowPassed.allocate(bytes)) {
        return vrk::qz::kNoMemory;
    }
    // When both bits are set, the pass runs across rows.
    const bool acrossRows = (set->id & kLowPassAcrossRows) != 0;
    int32_t status = QZ_LowPass12321(src, lowPassed.data(), hgh, wid, type, acrossRows);
    if (status != 0) {
        return status;
    }
    // When a low-pass-only run is requested, the filtered image is the result and no band
    // restoration runs.
    if (vrk::qz::lowPassOnlyRequested()) {
        std::memcpy(dst, lowPassed.data(), bytes);
        return vrk::qz::kSuccess;
    }
    // The low-passed copy is the source of the band restoration; src is not read again.
    return QZ_ImageRestoreDB(lowPassed.data(), dst, type, &set->lowBand, &set->detailBand, hgh, wid,
                             borderMode, set->smoothSize, set->scale, set->gain, set->flags,
                             set->globalScale);
}

}  // extern "C"
