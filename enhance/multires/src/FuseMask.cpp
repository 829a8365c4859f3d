/*
 * Builds and releases the mask record that the band restoration works under. QZ_CreateFUSEMask
 * checks the parameter sets, finds the mask's bounding box and widens it by a margin, then
 * replaces the record's planes: the full-size mask stays in the stored plane, the box is cut out,
 * and dilated copies are made at the box size and at the half and third reduced sizes. A later
 * call may pass no mask and reuse a stored plane of the same size.
 */
#include <qzqavconv/KernelQueries.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzFuseMask.h>
#include <qzrestore/QzMultiresFilters.h>
#include <qzrestore/QzStatus.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "MaskRegion.h"

namespace {

constexpr const char* kRoutine = "QZ_CreateFUSEMask";
constexpr int32_t kDefaultMargin = 15;
constexpr int32_t kFieldSize = 16;

// Indexes record->planes; the restoration reads these planes by the same values, so both
// enumerations must keep this order.
enum Plane { kWork, kStored, kCut, kExpanded, kHalf, kThird, kHalfExpanded, kThirdExpanded };

void freePlane(QZ_MaskPlane& plane) {
    std::free(plane.data);
    plane = QZ_MaskPlane{nullptr, 0, 0};
}

bool allocatePlane(QZ_MaskPlane& plane, int32_t height, int32_t width, int32_t elementBytes) {
    // One byte beyond the pixels is always requested, so a plane of zero rows or columns still
    // gets a non-null block; calloc leaves every pixel 0.
    plane.data = static_cast<uint8_t*>(
        std::calloc(static_cast<size_t>(height) * width * elementBytes + 1, 1));
    if (plane.data == nullptr) {
        return false;
    }
    plane.height = height;
    plane.width = width;
    return true;
}

// The overlap of a name field, which may fill all 16 bytes.
int32_t overlapOf(const char (&field)[kFieldSize]) {
    // A name filling all 16 bytes has no terminator; the zeroed 17th byte supplies one before the
    // lookup.
    char name[kFieldSize + 1] = {};
    std::memcpy(name, field, kFieldSize);
    // The result is narrowed to a signed 16-bit value, so any result with bit 15 set reads as
    // negative and the caller refuses it.
    return static_cast<int16_t>(QZ_GetOverlap(name));
}

// plane `to` = plane `from` dilated `passes` times (same size).
void dilatedCopy(const QZ_MaskPlane& from, QZ_MaskPlane& to, int32_t passes) {
    std::memcpy(to.data, from.data, static_cast<size_t>(from.height) * from.width);
    QZ_MaskDilate(to.data, to.height, to.width, passes);
}

// Empties the whole record, stored plane included, so a failed build never leaves a part-made set
// of planes behind.
int32_t fail(QZ_FUSEMask* record, int32_t status, const char* message) {
    QZ_LogMessage(kRoutine, "%s", message);
    QZ_DestroyFUSEMask(record);
    return status;
}

}  // namespace

extern "C" {

QZRESTORE_EXPORT int32_t QZ_InitFUSEMask(QZ_FUSEMask* record) {
    for (QZ_MaskPlane& plane : record->planes) {
        plane = QZ_MaskPlane{nullptr, 0, 0};
    }
    return vrk::qz::kSuccess;
}

// Frees whatever the planes point to, so the record must have been initialised or built before;
// afterwards every plane is null with zero size.
QZRESTORE_EXPORT int32_t QZ_DestroyFUSEMask(QZ_FUSEMask* record) {
    for (QZ_MaskPlane& plane : record->planes) {
        freePlane(plane);
    }
    return QZ_InitFUSEMask(record);
}

QZRESTORE_EXPORT int32_t QZ_CreateFUSEMask(const uint8_t* mask, int32_t hgh, int32_t wid,
                                           const QZ_FUSEPar* sets, int32_t count,
                                           QZ_FUSEMask* record) {
    // These become the largest prefilter overlap of bands A and B over all sets, never below 1.
    int32_t reachA = 1;
    int32_t reachB = 1;
    for (int32_t i = 0; i < count; ++i) {
        const QZ_FUSEPar& set = sets[i];
        if (set.downSamplFactor != 2.0f && set.downSamplFactor != 3.0f) {
            QZ_LogMessage(kRoutine, "Invalid scaling parameter");
            return vrk::qz::kInvalidBufferSize;
        }
        const int32_t a = overlapOf(set.bandA.preFilter);
        const int32_t b = overlapOf(set.bandB.preFilter);
        if (a < 0 || b < 0) {
            QZ_LogMessage(kRoutine, "Invalid filter overlap");
            return vrk::qz::kFilterInfoFailed;
        }
        reachA = a > reachA ? a : reachA;
        reachB = b > reachB ? b : reachB;
    }
    // The box margin follows band B's reach; with no set a fixed 15 pixels is used.
    const int32_t margin = count > 0 ? reachB : kDefaultMargin;

    QZ_MaskPlane& stored = record->planes[kStored];
    if (mask == nullptr &&
        (stored.data == nullptr || stored.height != hgh || stored.width != wid)) {
        QZ_LogMessage(kRoutine, "No stored mask of this size");
        return vrk::qz::kInvalidBufferSize;
    }
    const uint8_t* source = mask != nullptr ? mask : stored.data;
    int32_t top = 0, height = 0, left = 0, width = 0;
    if (hgh <= 0 || wid <= 0 ||
        QZ_MaskBoundingBox(source, hgh, wid, &top, &height, &left, &width) != 0) {
        QZ_LogMessage(kRoutine, "Failed calculating bounding box");
        return vrk::qz::kInvalidBufferSize;
    }
    // Widens the box by margin on each side, clipped to the image: a box at top 30 of height 5 in
    // 100 rows with margin 15 becomes top 15, height 35.
    top = top - margin > 0 ? top - margin : 0;
    left = left - margin > 0 ? left - margin : 0;
    height = height + 2 * margin < hgh - top ? height + 2 * margin : hgh - top;
    width = width + 2 * margin < wid - left ? width + 2 * margin : wid - left;
    int32_t halfH = 0, halfW = 0, thirdH = 0, thirdW = 0;
    QZ_ReducedSize(height, width, 2, &halfH, &halfW);
    QZ_ReducedSize(height, width, 3, &thirdH, &thirdW);

    if (mask != nullptr) {
        // The mask image may be the record's own stored plane: it is copied
        // before the record lets go of its planes.
        QZ_MaskPlane copy{nullptr, 0, 0};
        if (!allocatePlane(copy, hgh, wid, 1)) {
            return fail(record, vrk::qz::kNoMemory, "Failed allocating org buffer");
        }
        std::memcpy(copy.data, mask, static_cast<size_t>(hgh) * wid);
        QZ_DestroyFUSEMask(record);
        stored = copy;
        source = stored.data;
    } else {
        // The stored plane is the source of this build, so it alone is kept; every other plane is
        // freed and made again.
        for (int32_t p : {kWork, kCut, kExpanded, kHalf, kThird, kHalfExpanded, kThirdExpanded}) {
            freePlane(record->planes[p]);
        }
    }
    QZ_MaskPlane* planes = record->planes;
    if (!allocatePlane(planes[kCut], height, width, 1)) {
        return fail(record, vrk::qz::kNoMemory, "Failed allocating org buffer");
    }
    if (!allocatePlane(planes[kExpanded], height, width, 1)) {
        return fail(record, vrk::qz::kNoMemory, "Failed allocating exp buffer");
    }
    if (!allocatePlane(planes[kWork], height, width, 2)) {
        return fail(record, vrk::qz::kNoMemory, "Failed allocating small WA buffer");
    }
    if (!allocatePlane(planes[kHalf], halfH, halfW, 1) ||
        !allocatePlane(planes[kHalfExpanded], halfH, halfW, 1)) {
        return fail(record, vrk::qz::kNoMemory, "Failed allocating small 2 buffer");
    }
    if (!allocatePlane(planes[kThird], thirdH, thirdW, 1) ||
        !allocatePlane(planes[kThirdExpanded], thirdH, thirdW, 1)) {
        return fail(record, vrk::qz::kNoMemory, "Failed allocating small 3 buffer");
    }
    // Cuts the widened box out of the full-size mask into the cut plane.
    const int32_t status =
        QZ_CopyRect(source, hgh, wid, 0, planes[kCut].data, top, left, height, width);
    if (status != 0) {
        return fail(record, status, "Failed Copying intersection");
    }

    // expanded is scratch for the two shrinks: the cut dilated twice feeds the half plane, four
    // times the third plane, and only the last dilation by reachA stays in it. Each reduced plane
    // is dilated by margin into its own expanded plane.
    dilatedCopy(planes[kCut], planes[kExpanded], 2);
    QZ_MaskShrink(planes[kExpanded].data, height, width, planes[kHalf].data, halfH, halfW);
    dilatedCopy(planes[kHalf], planes[kHalfExpanded], margin);
    dilatedCopy(planes[kCut], planes[kExpanded], 4);
    QZ_MaskShrink(planes[kExpanded].data, height, width, planes[kThird].data, thirdH, thirdW);
    dilatedCopy(planes[kThird], planes[kThirdExpanded], margin);
    dilatedCopy(planes[kCut], planes[kExpanded], reachA);

    record->top = top;
    record->height = height;
    record->left = left;
    record->width = width;
    return vrk::qz::kSuccess;
}

}  // extern "C"
