#pragma once

#include <qzrestore/QzParameterSets.h>
#include <qzrestore/qzrestore_export.h>

#include <cstddef>
#include <cstdint>

// The region mask of the FUSE restoration: the bounding box of the mask's
// non-zero bytes (the whole image when it has none) widened by the filters'
// reach, and the planes derived from it. Mask bytes: 0 outside, anything
// else inside.

// One plane of the record: owned bytes (zero-filled when allocated), width
// and height in elements. An empty plane has a null pointer and zero sizes.
struct QZ_MaskPlane {
    uint8_t* data;
    int32_t width;
    int32_t height;
};

// Planes: 0 work plane (the box's image data, up to 2 bytes per element),
// 1 the stored mask (whole image), 2 the mask cut to the box, 3 the box cut
// dilated by the band A reach, 4 and 5 the box cut dilated and shrunk to
// half and third size, 6 and 7 those dilated by the margin.
struct QZ_FUSEMask {
    int32_t top;
    int32_t height;
    int32_t left;
    int32_t width;
    QZ_MaskPlane planes[8];
};

static_assert(sizeof(QZ_MaskPlane) == 16);
static_assert(offsetof(QZ_MaskPlane, width) == 8);
static_assert(sizeof(QZ_FUSEMask) == 144);
static_assert(offsetof(QZ_FUSEMask, planes) == 16);

extern "C" {

// Empties the eight planes; the box fields stay as they are. 0.
QZRESTORE_EXPORT int32_t QZ_InitFUSEMask(QZ_FUSEMask* record);

// Builds the record from a mask image (hgh x wid bytes), or rebuilds it from
// the stored mask when mask is null (after the FUSE sets changed). sets
// points at count contiguous FUSE sets whose reach widens the box. 12 for a
// reduction factor other than 2.0 or 3.0, hgh or wid not above 0 or a
// missing stored mask of this size, 27 for an unknown filter name: these
// leave the record as it was. 1 when memory runs out, which leaves the
// record empty.
QZRESTORE_EXPORT int32_t QZ_CreateFUSEMask(const uint8_t* mask, int32_t hgh, int32_t wid,
                                           const QZ_FUSEPar* sets, int32_t count,
                                           QZ_FUSEMask* record);

// Frees every plane and empties the record. 0.
QZRESTORE_EXPORT int32_t QZ_DestroyFUSEMask(QZ_FUSEMask* record);

}  // extern "C"
