#pragma once

#include <qzrestore/QzFuseMask.h>

#include <cstdint>

// The rectangle and mask-plane operations under the FUSE mask.

// Copies rows x columns elements from (top, left) of a row-major image of
// wid columns into dst, packed. 20 for an unknown type.
int32_t QZ_CopyRect(const void* src, int32_t hgh, int32_t wid, int32_t type, void* dst, int32_t top,
                    int32_t left, int32_t rows, int32_t columns);

// Copies the record's box of src (hgh x wid, type 0, 1 or 2) into the work
// plane. 20 for another type, 12 when the box does not lie inside the image
// or the work plane does not hold it.
int32_t QZ_GetMaskRoi(const void* src, int32_t hgh, int32_t wid, int32_t type,
                      const QZ_FUSEMask* record);

// dst = src outside the box; inside it the box data (null: the work plane),
// or with blend set, per pixel the box data where the box cut is non-zero
// and src elsewhere. src and dst may be the same image. 20 for a type other
// than 0, 1, 2; 12 when the box or its planes do not fit the image.
int32_t QZ_PutMaskRoi(const void* src, int32_t hgh, int32_t wid, void* dst, int32_t type,
                      const QZ_FUSEMask* record, const void* boxData, int32_t blend);

// The rows and columns that hold non-zero bytes; the whole image when none
// does. 12 when the box would be empty.
int32_t QZ_MaskBoundingBox(const uint8_t* mask, int32_t hgh, int32_t wid, int32_t* top,
                           int32_t* height, int32_t* left, int32_t* width);

// In-place 3 x 3 dilations (new bytes are 1); returns passes.
int32_t QZ_MaskDilate(uint8_t* bytes, int32_t rows, int32_t columns, int32_t passes);

// Nearest-sample shrink of src into dst. 0.
int32_t QZ_MaskShrink(const uint8_t* src, int32_t srcRows, int32_t srcColumns, uint8_t* dst,
                      int32_t dstRows, int32_t dstColumns);
