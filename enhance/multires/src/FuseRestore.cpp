/*
 * Restores an image by splitting it into a reduced low band and a full-size detail band, restoring
 * each in the image's own type, and merging them back. The exported entry checks the mask box, the
 * reduction factor and the reduced mask planes, sizes every buffer from a FuseGeometry, then runs
 * splitIntoBands, restoreLowBand, restoreDetailBand and mergeIntoImage in that order, each reading
 * what the one before left in the shared FuseBuffers. With a mask record only its box is worked
 * on. Up to four intermediate bands can be copied out through PartOutputs.
 */
#include <qzrestore/QzBandRestore.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/QzRestore.h>
#include <qzrestore/QzStatus.h>

#include <algorithm>
#include <cstring>

#include "AlignedArray.h"
#include "BandSplit.h"
#include "ElementTypeDispatch.h"
#include "ElementTypes.h"
#include "EnhancementRun.h"
#include "ImageArithmetic.h"
#include "MaskRegion.h"
#include "ReduceExpand.h"

namespace {

constexpr const char* kRoutine = "QZ_ImageRestoreFUSE";
constexpr int32_t kRestoreBandA = 1;
constexpr int32_t kRestoreBandB = 2;
constexpr int32_t kMaskedRestore = 256;

// Must list the planes in the same order as the mask builder, since both index QZ_FUSEMask::planes
// by these values.
enum Plane { kWork, kStored, kCut, kExpanded, kHalf, kThird, kHalfExpanded, kThirdExpanded };

using vrk::qz::AlignedArray;
using vrk::qz::BandProgressScope;

int32_t failed(int32_t status, const char* message) {
    QZ_LogMessage(kRoutine, "%s", message);
    return status;
}

bool planeIs(const QZ_MaskPlane& plane, int32_t height, int32_t width) {
    return plane.data != nullptr && plane.height == height && plane.width == width;
}

// The four optional outputs: filled with their background, then the band
// converted into the box (the whole image without a mask).
class PartOutputs {
  public:
    // partResult is allocated only when some part output is non-null, and write touches it only
    // for a non-null out with a mask.
    PartOutputs(int32_t hgh, int32_t wid, int32_t type, const QZ_FUSEMask* mask,
                uint8_t* partResult)
        : m_hgh(hgh), m_wid(wid), m_type(type), m_mask(mask), m_part(partResult) {}

    void write(void* out, const float* band, int32_t boxH, int32_t boxW, int32_t offset) const {
        if (out == nullptr) {
            return;
        }
        // The whole image is filled first, so pixels outside the box keep the background;
        // QZ_IM_EL_SS always gets 0, other types the band's offset.
        const size_t n = static_cast<size_t>(m_hgh) * m_wid;
        const int32_t background = m_type == QZ_IM_EL_SS ? 0 : offset;
        // The type was checked before the restoration began.
        vrk::qz::withElementType(m_type, vrk::qz::ImageElements{}, [&](auto element) {
            using T = typename decltype(element)::type;
            std::fill_n(static_cast<T*>(out), n, static_cast<T>(background));
        });
        const auto value = static_cast<float>(offset);
        if (m_mask == nullptr) {
            QZ_ImConvert(band, boxH, boxW, QZ_IM_EL_FLT, out, m_type, value, 0, 0);
            return;
        }
        // With a mask the box is converted into the scratch block, and QZ_PutMaskRoi, given out as
        // both source and destination, places it by the mask record.
        QZ_ImConvert(band, boxH, boxW, QZ_IM_EL_FLT, m_part, m_type, value, 0, 0);
        QZ_PutMaskRoi(out, m_hgh, m_wid, out, m_type, m_mask, m_part, 0);
    }

  private:
    int32_t m_hgh;
    int32_t m_wid;
    int32_t m_type;
    const QZ_FUSEMask* m_mask;
    uint8_t* m_part;
};

// The box worked on (the mask's, or the whole image) and the band
// reduced from it, with the mask planes the reduced band restores under.
struct FuseGeometry {
    int32_t boxH = 0;
    int32_t boxW = 0;
    int32_t factor = 0;
    int32_t smallH = 0;
    int32_t smallW = 0;
    // Null without a mask; otherwise the half or third planes picked by chooseReducedMaskPlanes.
    const QZ_MaskPlane* smallMask = nullptr;
    const QZ_MaskPlane* smallExpanded = nullptr;

    // Counted in size_t so the product of two int32 sides cannot overflow.
    size_t bigCount() const { return static_cast<size_t>(boxH) * boxW; }
    size_t smallCount() const { return static_cast<size_t>(smallH) * smallW; }
};

// The float bands of a run and the image-type buffers each restore reads
// and writes.
struct FuseBuffers {
    AlignedArray<float> input, reduced, restoredLow, expanded, band;
    AlignedArray<uint8_t> bandAIn, bandAOut, bandBIn, bandBOut;

    // Float buffers hold one value per pixel; the byte buffers take e bytes per pixel, band A's at
    // the reduced size and band B's at the box size. Allocation stops at the first failure.
    bool allocate(const FuseGeometry& g, int32_t e) {
        return input.allocate(g.bigCount()) && reduced.allocate(g.smallCount()) &&
               restoredLow.allocate(g.smallCount()) && expanded.allocate(g.bigCount()) &&
               band.allocate(g.bigCount()) && bandAIn.allocate(g.smallCount() * e) &&
               bandAOut.allocate(g.smallCount() * e) && bandBIn.allocate(g.bigCount() * e) &&
               bandBOut.allocate(g.bigCount() * e);
    }
};

// The box is the mask's when one is given, and must lie inside the image
// with its cut and expanded planes of the box's size.
int32_t checkMaskBox(const QZ_FUSEMask* mask, int32_t hgh, int32_t wid, FuseGeometry& g) {
    g.boxH = mask != nullptr ? mask->height : hgh;
    g.boxW = mask != nullptr ? mask->width : wid;
    // Comparing top with hgh - boxH avoids forming top + boxH: with 100 rows and a box of 40, top
    // may reach 60 and 61 is refused. Without a mask the box is the whole image and nothing is
    // checked.
    if (mask != nullptr && (mask->top < 0 || mask->left < 0 || g.boxH <= 0 || g.boxW <= 0 ||
                            mask->top > hgh - g.boxH || mask->left > wid - g.boxW ||
                            !planeIs(mask->planes[kCut], g.boxH, g.boxW) ||
                            !planeIs(mask->planes[kExpanded], g.boxH, g.boxW))) {
        return failed(vrk::qz::kInvalidBufferSize, "Mask box does not fit the image");
    }
    return vrk::qz::kSuccess;
}

// The reduced band's size; 12 for a factor below 1 or a band smaller than
// 4 x 4.
int32_t sizeReducedBand(const QZ_FUSEPar* set, FuseGeometry& g) {
    const float factorValue = set->downSamplFactor;
    // The factor is truncated, so 2.5 works as 2; values below 1, from 1000 up, or NaN give 0 and
    // are refused below.
    g.factor = factorValue >= 1.0f && factorValue < 1000.0f ? static_cast<int32_t>(factorValue) : 0;
    // An image without rows or columns reduces to nothing; it is refused by
    // the size check below, before any buffer is sized from it.
    if (g.factor >= 1 && g.boxH > 0 && g.boxW > 0) {
        QZ_ReducedSize(g.boxH, g.boxW, g.factor, &g.smallH, &g.smallW);
    }
    if (g.factor < 1 || g.smallH < 4 || g.smallW < 4) {
        QZ_LogMessage(kRoutine,
                      "Invalid down sample parameter: par->downSamplFactor=%d => hgh=%d, wid=%d, "
                      "lpSizeY=%d, lpSizeX=%d",
                      g.factor, g.boxH, g.boxW, g.smallH, g.smallW);
        return vrk::qz::kInvalidBufferSize;
    }
    return vrk::qz::kSuccess;
}

// With a mask the reduced band restores under the mask's half or third
// plane, which must match the reduced size.
int32_t chooseReducedMaskPlanes(const QZ_FUSEPar* set, const QZ_FUSEMask* mask, FuseGeometry& g) {
    if (mask == nullptr) {
        return vrk::qz::kSuccess;
    }
    // Only a factor of exactly 2.0 picks the half planes; any other goes to the third planes, and
    // the size check then decides whether they fit.
    const bool half = set->downSamplFactor == 2.0f;
    g.smallMask = &mask->planes[half ? kHalf : kThird];
    g.smallExpanded = &mask->planes[half ? kHalfExpanded : kThirdExpanded];
    if (!planeIs(*g.smallMask, g.smallH, g.smallW) ||
        !planeIs(*g.smallExpanded, g.smallH, g.smallW)) {
        return failed(vrk::qz::kInvalidBufferSize, "Mask planes do not fit the reduced band");
    }
    return vrk::qz::kSuccess;
}

// The box in float, reduced into the low band and expanded back, and the
// detail split off against the expanded low band (left in band).
int32_t splitIntoBands(const void* src, int32_t hgh, int32_t wid, int32_t type,
                       const QZ_FUSEPar* set, const QZ_FUSEMask* mask, const FuseGeometry& g,
                       FuseBuffers& b, const PartOutputs& parts, void* lowOut, void* detailOut) {
    const void* boxInput = src;
    int32_t status = 0;
    // QZ_GetMaskRoi is given src and the mask, and the box is then read from the record's work
    // plane.
    if (mask != nullptr) {
        if ((status = QZ_GetMaskRoi(src, hgh, wid, type, mask)) != 0) {
            return failed(status, "Failed Getting region of intrest");
        }
        boxInput = mask->planes[kWork].data;
    }
    if ((status = QZ_ImConvert(boxInput, g.boxH, g.boxW, type, b.input.data(), QZ_IM_EL_FLT, 0.0f,
                               0, 0)) != 0) {
        return failed(status, "Failed converting image");
    }
    // input keeps the box in float for the final merge; reduced keeps the low band for
    // restoreLowBand.
    if ((status = QZ_ResampleDownX23(b.input.data(), b.reduced.data(), g.boxH, g.boxW, g.smallH,
                                     g.smallW, QZ_IM_EL_FLT, g.factor, set->reduceSigma)) != 0) {
        return failed(status, "Failed QZ_ResampleDownX23");
    }
    // band holds the expanded low band only until the split, so lowOut must be written between the
    // two calls.
    if ((status = QZ_ResampleUpX23(b.reduced.data(), b.band.data(), g.smallH, g.smallW, g.boxH,
                                   g.boxW, QZ_IM_EL_FLT, g.factor, set->expandS, set->expandT)) !=
        0) {
        return failed(status, "Failed QZ_ResampleUpX23");
    }
    parts.write(lowOut, b.band.data(), g.boxH, g.boxW, 0);
    if ((status = QZ_SplitBands(b.input.data(), b.band.data(), static_cast<int32_t>(g.bigCount()),
                                QZ_IM_EL_FLT)) != 0) {
        return failed(status, "Failed splitting bands");
    }
    parts.write(detailOut, b.band.data(), g.boxH, g.boxW, vrk::qz::detailOffset(type));
    return vrk::qz::kSuccess;
}

// The reduced band restored in the image's type when the set asks for it,
// then expanded to the box.
int32_t restoreLowBand(int32_t type, const QZ_FUSEPar* set, int32_t borderMode,
                       const FuseGeometry& g, FuseBuffers& b, const PartOutputs& parts,
                       void* restoredLowOut) {
    int32_t status = 0;
    // Band A is converted to the image type, restored by QZ_ImageRestore3 at the reduced size
    // under the reduced mask planes (null without a mask), then converted back to float.
    if ((set->flags & kRestoreBandA) != 0) {
        QZ_ImConvert(b.reduced.data(), g.smallH, g.smallW, QZ_IM_EL_FLT, b.bandAIn.data(), type,
                     0.0f, 0, 0);
        if ((status = QZ_ImageRestore3(
                 b.bandAIn.data(), b.bandAOut.data(), type, &set->bandA, g.smallH, g.smallW,
                 borderMode, kMaskedRestore, g.smallMask != nullptr ? g.smallMask->data : nullptr,
                 g.smallExpanded != nullptr ? g.smallExpanded->data : nullptr)) != 0) {
            return failed(status, "Failed restoring image, step A");
        }
        QZ_ImConvert(b.bandAOut.data(), g.smallH, g.smallW, type, b.restoredLow.data(),
                     QZ_IM_EL_FLT, 0.0f, 0, 0);
    } else {
        // Without flag A the reduced band passes on unchanged.
        std::copy_n(b.reduced.data(), g.smallCount(), b.restoredLow.data());
    }
    // Expanded with the same factor and settings as in the split, so the result has the box size
    // of band for the merge.
    if ((status =
             QZ_ResampleUpX23(b.restoredLow.data(), b.expanded.data(), g.smallH, g.smallW, g.boxH,
                              g.boxW, QZ_IM_EL_FLT, g.factor, set->expandS, set->expandT)) != 0) {
        return failed(status, "Failed QZ_ResampleUpX23");
    }
    parts.write(restoredLowOut, b.expanded.data(), g.boxH, g.boxW, 0);
    return vrk::qz::kSuccess;
}

// The detail band restored in the image's type around its mid value when
// the set asks for it.
int32_t restoreDetailBand(int32_t type, const QZ_FUSEPar* set, int32_t borderMode,
                          const QZ_FUSEMask* mask, const FuseGeometry& g, FuseBuffers& b,
                          const PartOutputs& parts, void* restoredDetailOut) {
    const int32_t detailOffset = vrk::qz::detailOffset(type);
    // The type's detail offset is passed to both conversions, into and out of the image type; band
    // B restores at the box size under the cut and expanded planes, or none without a mask.
    if ((set->flags & kRestoreBandB) != 0) {
        const auto offset = static_cast<float>(detailOffset);
        QZ_ImConvert(b.band.data(), g.boxH, g.boxW, QZ_IM_EL_FLT, b.bandBIn.data(), type, offset, 0,
                     0);
        if (const int32_t status = QZ_ImageRestore3(
                b.bandBIn.data(), b.bandBOut.data(), type, &set->bandB, g.boxH, g.boxW, borderMode,
                kMaskedRestore, mask != nullptr ? mask->planes[kCut].data : nullptr,
                mask != nullptr ? mask->planes[kExpanded].data : nullptr);
            status != 0) {
            return failed(status, "Failed restoring image, step B");
        }
        QZ_ImConvert(b.bandBOut.data(), g.boxH, g.boxW, type, b.band.data(), QZ_IM_EL_FLT, offset,
                     0, 0);
    }
    // Without flag B the split detail is written out and merged as it is.
    parts.write(restoredDetailOut, b.band.data(), g.boxH, g.boxW, detailOffset);
    return vrk::qz::kSuccess;
}

// The bands merged with the set's gain and written to dst, limited to lo
// .. hi; with a mask only its box changes, and only its masked pixels when
// limits are given.
int32_t mergeIntoImage(const void* src, void* dst, int32_t hgh, int32_t wid, int32_t type,
                       const QZ_FUSEPar* set, int32_t lo, int32_t hi, const QZ_FUSEMask* mask,
                       const FuseGeometry& g, FuseBuffers& b) {
    // Combines the expanded low band and the detail with the set's gain, against the float input
    // and, with a mask, the cut plane; the merged box is then read from band.
    QZ_MergeBands(b.expanded.data(), b.band.data(), static_cast<int32_t>(g.bigCount()),
                  QZ_IM_EL_FLT, set->gain, b.input.data(),
                  mask != nullptr ? mask->planes[kCut].data : nullptr, type);
    int32_t status = 0;
    if (mask != nullptr) {
        // With a mask the merged box is converted into the work plane, clipped to lo..hi, and
        // QZ_PutMaskRoi writes dst from src and that plane; its last argument is 1 whenever either
        // limit is nonzero.
        if ((status = QZ_ImConvert(b.band.data(), g.boxH, g.boxW, QZ_IM_EL_FLT,
                                   mask->planes[kWork].data, type, 0.0f, lo, hi)) != 0) {
            return failed(status, "Failed converting image");
        }
        if ((status = QZ_PutMaskRoi(src, hgh, wid, dst, type, mask, nullptr, lo != 0 || hi != 0)) !=
            0) {
            return failed(status, "Failed putting region of intrest");
        }
    } else if ((status = QZ_ImConvert(b.band.data(), g.boxH, g.boxW, QZ_IM_EL_FLT, dst, type, 0.0f,
                                      lo, hi)) != 0) {
        return failed(status, "Failed converting image");
    }
    return vrk::qz::kSuccess;
}

}  // namespace

extern "C" {

QZRESTORE_EXPORT int32_t QZ_ImageRestoreFUSE(const void* src, void* dst, int32_t type,
                                             const QZ_FUSEPar* set, int32_t hgh, int32_t wid,
                                             int32_t lo, int32_t hi, int32_t borderMode,
                                             const QZ_FUSEMask* mask, void* lowOut, void* detailOut,
                                             void* restoredLowOut, void* restoredDetailOut) {
    // The claim lives for the whole call; a refused claim's status is returned without logging.
    const vrk::qz::EnhancementRun claim(kRoutine);
    if (const int32_t refused = claim.status(); refused != vrk::qz::kSuccess) {
        return refused;
    }
    // Sizes are narrowed to signed 16 bits: a width of 40000 becomes -25536, and without a mask
    // sizeReducedBand refuses it because no reduced size is computed.
    hgh = static_cast<int16_t>(hgh);
    wid = static_cast<int16_t>(wid);
    if (!vrk::qz::isImageType(type)) {
        return failed(vrk::qz::kInvalidImageFormat, "Invalid image type");
    }
    // Bytes per pixel, used for every image-type buffer.
    const int32_t e = vrk::qz::elementSize(type);
    FuseGeometry g;
    if (const int32_t status = checkMaskBox(mask, hgh, wid, g); status != vrk::qz::kSuccess) {
        return status;
    }
    if (const int32_t status = sizeReducedBand(set, g); status != vrk::qz::kSuccess) {
        return status;
    }
    const bool anyPart = lowOut != nullptr || detailOut != nullptr || restoredLowOut != nullptr ||
                         restoredDetailOut != nullptr;
    AlignedArray<uint8_t> partResult;
    if (anyPart && !partResult.allocate(static_cast<size_t>(hgh) * wid * e)) {
        return failed(vrk::qz::kNoMemory, "Failed allocating partResultData buffer");
    }
    if (const int32_t status = chooseReducedMaskPlanes(set, mask, g); status != vrk::qz::kSuccess) {
        return status;
    }
    FuseBuffers b;
    if (!b.allocate(g, e)) {
        return failed(vrk::qz::kNoMemory, "Failed allocating float buffers");
    }

    // The scope is held to the end of the call; phases 1 to 4 mark the split, the two restorations
    // and the merge, and a true step stops the run with kUserAborted.
    BandProgressScope progress;
    BandProgressScope::phase(1);
    const PartOutputs parts(hgh, wid, type, mask, partResult.data());
    if (const int32_t status =
            splitIntoBands(src, hgh, wid, type, set, mask, g, b, parts, lowOut, detailOut);
        status != vrk::qz::kSuccess) {
        return status;
    }
    // Stopping here leaves dst untouched, though part outputs written by the split stay written.
    if (BandProgressScope::step(2, 2)) {
        return failed(vrk::qz::kUserAborted, "User aborted, step A2");
    }

    BandProgressScope::phase(2);
    if (const int32_t status = restoreLowBand(type, set, borderMode, g, b, parts, restoredLowOut);
        status != vrk::qz::kSuccess) {
        return status;
    }

    BandProgressScope::phase(3);
    if (const int32_t status =
            restoreDetailBand(type, set, borderMode, mask, g, b, parts, restoredDetailOut);
        status != vrk::qz::kSuccess) {
        return status;
    }

    BandProgressScope::phase(4);
    if (BandProgressScope::step(1, 2)) {
        return failed(vrk::qz::kUserAborted, "User aborted, step B1");
    }
    // The last report comes before dst is written, so that a run stopped
    // there leaves the caller's image as it was.
    if (BandProgressScope::step(2, 2)) {
        return failed(vrk::qz::kUserAborted, "User aborted, step B2");
    }
    return mergeIntoImage(src, dst, hgh, wid, type, set, lo, hi, mask, g, b);
}

}  // extern "C"
