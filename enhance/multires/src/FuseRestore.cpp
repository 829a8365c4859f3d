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
#include "ImageArithmetic.h"
#include "MaskRegion.h"
#include "ReduceExpand.h"

namespace {

constexpr const char* kRoutine = "QZ_ImageRestoreFUSE";
constexpr int32_t kRestoreBandA = 1;
constexpr int32_t kRestoreBandB = 2;
constexpr int32_t kMaskedRestore = 256;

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
    PartOutputs(int32_t hgh, int32_t wid, int32_t type, const QZ_FUSEMask* mask,
                uint8_t* partResult)
        : m_hgh(hgh), m_wid(wid), m_type(type), m_mask(mask), m_part(partResult) {}

    void write(void* out, const float* band, int32_t boxH, int32_t boxW, int32_t offset) const {
        if (out == nullptr) {
            return;
        }
        const size_t n = static_cast<size_t>(m_hgh) * m_wid;
        const int32_t background = m_type == QZ_IM_EL_SS ? 0 : offset;
        switch (m_type) {
            case QZ_IM_EL_UC:
                std::fill_n(static_cast<uint8_t*>(out), n, static_cast<uint8_t>(background));
                break;
            case QZ_IM_EL_US:
                std::fill_n(static_cast<uint16_t*>(out), n, static_cast<uint16_t>(background));
                break;
            default:
                std::fill_n(static_cast<int16_t*>(out), n, static_cast<int16_t>(background));
                break;
        }
        const auto value = static_cast<float>(offset);
        if (m_mask == nullptr) {
            QZ_ImConvert(band, boxH, boxW, QZ_IM_EL_FLT, out, m_type, value, 0, 0);
            return;
        }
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

}  // namespace

extern "C" {

QZRESTORE_EXPORT int32_t QZ_ImageRestoreFUSE(const void* src, void* dst, int32_t type,
                                             const QZ_FUSEPar* set, int32_t hgh, int32_t wid,
                                             int32_t lo, int32_t hi, int32_t borderMode,
                                             const QZ_FUSEMask* mask, void* lowOut, void* detailOut,
                                             void* restoredLowOut, void* restoredDetailOut) {
    hgh = static_cast<int16_t>(hgh);
    wid = static_cast<int16_t>(wid);
    if (type < 0 || type > 2) {
        return failed(vrk::qz::kInvalidImageFormat, "Invalid image type");
    }
    const int32_t e = QZ_ElementSize(type);
    const int32_t boxH = mask != nullptr ? mask->height : hgh;
    const int32_t boxW = mask != nullptr ? mask->width : wid;
    if (mask != nullptr &&
        (mask->top < 0 || mask->left < 0 || boxH <= 0 || boxW <= 0 || mask->top > hgh - boxH ||
         mask->left > wid - boxW || !planeIs(mask->planes[kCut], boxH, boxW) ||
         !planeIs(mask->planes[kExpanded], boxH, boxW))) {
        return failed(vrk::qz::kInvalidBufferSize, "Mask box does not fit the image");
    }
    const float factorValue = set->downSamplFactor;
    const int32_t factor =
        factorValue >= 1.0f && factorValue < 1000.0f ? static_cast<int32_t>(factorValue) : 0;
    // An image without rows or columns reduces to nothing; it is refused by
    // the size check below, before any buffer is sized from it.
    int32_t smallH = 0, smallW = 0;
    if (factor >= 1 && boxH > 0 && boxW > 0) {
        QZ_ReducedSize(boxH, boxW, factor, &smallH, &smallW);
    }
    if (factor < 1 || smallH < 4 || smallW < 4) {
        QZ_LogMessage(kRoutine,
                      "Invalid down sample parameter: par->downSamplFactor=%d => hgh=%d, wid=%d, "
                      "lpSizeY=%d, lpSizeX=%d",
                      factor, boxH, boxW, smallH, smallW);
        return vrk::qz::kInvalidBufferSize;
    }
    const bool anyPart = lowOut != nullptr || detailOut != nullptr || restoredLowOut != nullptr ||
                         restoredDetailOut != nullptr;
    AlignedArray<uint8_t> partResult;
    if (anyPart && !partResult.allocate(static_cast<size_t>(hgh) * wid * e)) {
        return failed(vrk::qz::kNoMemory, "Failed allocating partResultData buffer");
    }
    // With a mask the reduced band restores under the mask's half or third
    // plane, which must match the reduced size.
    const bool half = factorValue == 2.0f;
    const QZ_MaskPlane* smallMask = nullptr;
    const QZ_MaskPlane* smallExpanded = nullptr;
    if (mask != nullptr) {
        smallMask = &mask->planes[half ? kHalf : kThird];
        smallExpanded = &mask->planes[half ? kHalfExpanded : kThirdExpanded];
        if (!planeIs(*smallMask, smallH, smallW) || !planeIs(*smallExpanded, smallH, smallW)) {
            return failed(vrk::qz::kInvalidBufferSize, "Mask planes do not fit the reduced band");
        }
    }

    const size_t bigCount = static_cast<size_t>(boxH) * boxW;
    const size_t smallCount = static_cast<size_t>(smallH) * smallW;
    AlignedArray<float> input, reduced, restoredLow, expanded, band;
    AlignedArray<uint8_t> bandAIn, bandAOut, bandBIn, bandBOut;
    if (!input.allocate(bigCount) || !reduced.allocate(smallCount) ||
        !restoredLow.allocate(smallCount) || !expanded.allocate(bigCount) ||
        !band.allocate(bigCount) || !bandAIn.allocate(smallCount * e) ||
        !bandAOut.allocate(smallCount * e) || !bandBIn.allocate(bigCount * e) ||
        !bandBOut.allocate(bigCount * e)) {
        return failed(vrk::qz::kNoMemory, "Failed allocating float buffers");
    }

    BandProgressScope progress;
    BandProgressScope::phase(1);
    const PartOutputs parts(hgh, wid, type, mask, partResult.data());
    const int32_t detailOffset = vrk::qz::detailOffset(type);
    const void* boxInput = src;
    int32_t status = 0;
    if (mask != nullptr) {
        if ((status = QZ_GetMaskRoi(src, hgh, wid, type, mask)) != 0) {
            return failed(status, "Failed Getting region of intrest");
        }
        boxInput = mask->planes[kWork].data;
    }
    if ((status = QZ_ImConvert(boxInput, boxH, boxW, type, input.data(), QZ_IM_EL_FLT, 0.0f, 0,
                               0)) != 0) {
        return failed(status, "Failed converting image");
    }
    if ((status = QZ_ResampleDownX23(input.data(), reduced.data(), boxH, boxW, smallH, smallW,
                                     QZ_IM_EL_FLT, factor, set->reduceSigma)) != 0) {
        return failed(status, "Failed QZ_ResampleDownX23");
    }
    if ((status = QZ_ResampleUpX23(reduced.data(), band.data(), smallH, smallW, boxH, boxW,
                                   QZ_IM_EL_FLT, factor, set->expandS, set->expandT)) != 0) {
        return failed(status, "Failed QZ_ResampleUpX23");
    }
    parts.write(lowOut, band.data(), boxH, boxW, 0);
    if ((status = QZ_SplitBands(input.data(), band.data(), static_cast<int32_t>(bigCount),
                                QZ_IM_EL_FLT)) != 0) {
        return failed(status, "Failed splitting bands");
    }
    parts.write(detailOut, band.data(), boxH, boxW, detailOffset);
    if (BandProgressScope::step(2, 2)) {
        return failed(vrk::qz::kUserAborted, "User aborted, step A2");
    }

    BandProgressScope::phase(2);
    if ((set->flags & kRestoreBandA) != 0) {
        QZ_ImConvert(reduced.data(), smallH, smallW, QZ_IM_EL_FLT, bandAIn.data(), type, 0.0f, 0,
                     0);
        if ((status = QZ_ImageRestore3(
                 bandAIn.data(), bandAOut.data(), type, &set->bandA, smallH, smallW, borderMode,
                 kMaskedRestore, smallMask != nullptr ? smallMask->data : nullptr,
                 smallExpanded != nullptr ? smallExpanded->data : nullptr)) != 0) {
            return failed(status, "Failed restoring image, step A");
        }
        QZ_ImConvert(bandAOut.data(), smallH, smallW, type, restoredLow.data(), QZ_IM_EL_FLT, 0.0f,
                     0, 0);
    } else {
        std::copy_n(reduced.data(), smallCount, restoredLow.data());
    }
    if ((status = QZ_ResampleUpX23(restoredLow.data(), expanded.data(), smallH, smallW, boxH, boxW,
                                   QZ_IM_EL_FLT, factor, set->expandS, set->expandT)) != 0) {
        return failed(status, "Failed QZ_ResampleUpX23");
    }
    parts.write(restoredLowOut, expanded.data(), boxH, boxW, 0);

    BandProgressScope::phase(3);
    if ((set->flags & kRestoreBandB) != 0) {
        const auto offset = static_cast<float>(detailOffset);
        QZ_ImConvert(band.data(), boxH, boxW, QZ_IM_EL_FLT, bandBIn.data(), type, offset, 0, 0);
        if ((status = QZ_ImageRestore3(
                 bandBIn.data(), bandBOut.data(), type, &set->bandB, boxH, boxW, borderMode,
                 kMaskedRestore, mask != nullptr ? mask->planes[kCut].data : nullptr,
                 mask != nullptr ? mask->planes[kExpanded].data : nullptr)) != 0) {
            return failed(status, "Failed restoring image, step B");
        }
        QZ_ImConvert(bandBOut.data(), boxH, boxW, type, band.data(), QZ_IM_EL_FLT, offset, 0, 0);
    }
    parts.write(restoredDetailOut, band.data(), boxH, boxW, detailOffset);

    BandProgressScope::phase(4);
    if (BandProgressScope::step(1, 2)) {
        return failed(vrk::qz::kUserAborted, "User aborted, step B1");
    }
    QZ_MergeBands(expanded.data(), band.data(), static_cast<int32_t>(bigCount), QZ_IM_EL_FLT,
                  set->gain, input.data(), mask != nullptr ? mask->planes[kCut].data : nullptr,
                  type);
    if (mask != nullptr) {
        if ((status = QZ_ImConvert(band.data(), boxH, boxW, QZ_IM_EL_FLT, mask->planes[kWork].data,
                                   type, 0.0f, lo, hi)) != 0) {
            return failed(status, "Failed converting image");
        }
        if ((status = QZ_PutMaskRoi(src, hgh, wid, dst, type, mask, nullptr, lo != 0 || hi != 0)) !=
            0) {
            return failed(status, "Failed putting region of intrest");
        }
    } else if ((status = QZ_ImConvert(band.data(), boxH, boxW, QZ_IM_EL_FLT, dst, type, 0.0f, lo,
                                      hi)) != 0) {
        return failed(status, "Failed converting image");
    }
    if (BandProgressScope::step(2, 2)) {
        return failed(vrk::qz::kUserAborted, "User aborted, step B2");
    }
    return vrk::qz::kSuccess;
}

}  // extern "C"
