/*
 * Moves rectangles of pixels between whole images and the box buffers of a QZ_FUSEMask record, and
 * works on byte masks. QZ_GetMaskRoi copies the record's box out of an image into plane 0.
 * QZ_PutMaskRoi copies an image to dst and writes a box back into it, either whole or only where
 * plane 2's byte cut is non-zero. Both check the box against the image and the planes against the
 * box before copying, because QZ_CopyRect and the write-back check no bounds themselves. The
 * remaining functions find a mask's bounding box, grow a mask, and resample it by nearest sample.
 */
#include "MaskRegion.h"

#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <cstddef>
#include <cstring>

#include "ElementTypes.h"

namespace {

// Index of the plane that holds the blend cut.
constexpr int32_t kBoxCutPlane = 2;

bool planeHolds(const QZ_MaskPlane& plane, int32_t height, int32_t width) {
    return plane.data != nullptr && plane.height == height && plane.width == width;
}

// The box must lie inside the image, and the planes that describe it must
// match it: a record built for another image would otherwise send the copies
// past either buffer.
bool boxFits(const QZ_FUSEMask& record, int32_t hgh, int32_t wid) {
    // The test is written as top <= hgh - height so that no sum can overflow. With hgh = 100 and
    // height = 30, top may run from 0 to 70.
    return record.top >= 0 && record.left >= 0 && record.height > 0 && record.width > 0 &&
           record.top <= hgh - record.height && record.left <= wid - record.width;
}

}  // namespace

// Copies rows x columns elements, starting at (top, left) of an image wid elements wide, into dst
// packed with no padding. No argument is checked against the image size. With wid = 640, top = 10,
// left = 20 and 2-byte elements, the first source row begins at byte (10 x 640 + 20) x 2 = 12840.
int32_t QZ_CopyRect(const void* src, int32_t /*hgh*/, int32_t wid, int32_t type, void* dst,
                    int32_t top, int32_t left, int32_t rows, int32_t columns) {
    const int32_t e = vrk::qz::elementSize(type);
    if (e == 0) {
        return vrk::qz::kInvalidImageFormat;
    }
    const auto* in = static_cast<const uint8_t*>(src);
    auto* out = static_cast<uint8_t*>(dst);
    const size_t rowBytes = static_cast<size_t>(columns) * e;
    for (int32_t r = 0; r < rows; ++r) {
        std::memcpy(out + static_cast<size_t>(r) * rowBytes,
                    in + (static_cast<size_t>(top + r) * wid + left) * e, rowBytes);
    }
    return vrk::qz::kSuccess;
}

int32_t QZ_GetMaskRoi(const void* src, int32_t hgh, int32_t wid, int32_t type,
                      const QZ_FUSEMask* record) {
    if (!vrk::qz::isImageType(type)) {
        return vrk::qz::kInvalidImageFormat;
    }
    if (!boxFits(*record, hgh, wid) ||
        !planeHolds(record->planes[0], record->height, record->width)) {
        QZ_LogMessage("QZ_GetMaskRoi", "Mask box does not fit the image");
        return vrk::qz::kInvalidBufferSize;
    }
    return QZ_CopyRect(src, hgh, wid, type, record->planes[0].data, record->top, record->left,
                       record->height, record->width);
}

int32_t QZ_PutMaskRoi(const void* src, int32_t hgh, int32_t wid, void* dst, int32_t type,
                      const QZ_FUSEMask* record, const void* boxData, int32_t blend) {
    if (!vrk::qz::isImageType(type)) {
        return vrk::qz::kInvalidImageFormat;
    }
    const QZ_MaskPlane& cut = record->planes[kBoxCutPlane];
    // A caller-supplied box replaces plane 0, which then needs no check. The cut plane is needed
    // only when blending.
    if (!boxFits(*record, hgh, wid) ||
        (boxData == nullptr && !planeHolds(record->planes[0], record->height, record->width)) ||
        (blend != 0 && !planeHolds(cut, record->height, record->width))) {
        QZ_LogMessage("QZ_PutMaskRoi", "Mask box does not fit the image");
        return vrk::qz::kInvalidBufferSize;
    }
    const size_t e = static_cast<size_t>(vrk::qz::elementSize(type));
    const auto* in = static_cast<const uint8_t*>(src);
    auto* out = static_cast<uint8_t*>(dst);
    const auto* box =
        static_cast<const uint8_t*>(boxData != nullptr ? boxData : record->planes[0].data);
    // When src and dst are the same buffer the image is already in place, so only the box is
    // written.
    if (in != out) {
        std::memcpy(out, in, static_cast<size_t>(hgh) * wid * e);
    }
    const size_t boxRowBytes = static_cast<size_t>(record->width) * e;
    for (int32_t r = 0; r < record->height; ++r) {
        const size_t at = (static_cast<size_t>(record->top + r) * wid + record->left) * e;
        const uint8_t* boxRow = box + static_cast<size_t>(r) * boxRowBytes;
        if (blend == 0) {
            std::memcpy(out + at, boxRow, boxRowBytes);
            continue;
        }
        // The cut holds one byte per box pixel, so its rows are width bytes long whatever the
        // element size.
        const uint8_t* cutRow = cut.data + static_cast<size_t>(r) * record->width;
        for (int32_t c = 0; c < record->width; ++c) {
            if (cutRow[c] != 0) {
                std::memcpy(out + at + c * e, boxRow + c * e, e);
            }
        }
    }
    return vrk::qz::kSuccess;
}

int32_t QZ_MaskBoundingBox(const uint8_t* mask, int32_t hgh, int32_t wid, int32_t* top,
                           int32_t* height, int32_t* left, int32_t* width) {
    // The bounds start beyond either end so that the first non-zero sample sets all four. lastRow
    // is simply the latest row seen, because rows are scanned in order. Non-zero samples at (2, 5)
    // and (4, 3) give top 2, height 3, left 3, width 3.
    int32_t firstRow = hgh, lastRow = -1, firstCol = wid, lastCol = -1;
    for (int32_t r = 0; r < hgh; ++r) {
        const uint8_t* row = mask + static_cast<size_t>(r) * wid;
        for (int32_t c = 0; c < wid; ++c) {
            if (row[c] != 0) {
                firstRow = r < firstRow ? r : firstRow;
                lastRow = r;
                firstCol = c < firstCol ? c : firstCol;
                lastCol = c > lastCol ? c : lastCol;
            }
        }
    }
    // A mask with no non-zero sample yields the whole image as its box.
    if (lastRow < 0) {
        firstRow = 0;
        lastRow = hgh - 1;
        firstCol = 0;
        lastCol = wid - 1;
    }
    // This is reached only when hgh or wid is zero or negative.
    if (lastRow - firstRow + 1 <= 0 || lastCol - firstCol + 1 <= 0) {
        return vrk::qz::kInvalidBufferSize;
    }
    *top = firstRow;
    *height = lastRow - firstRow + 1;
    *left = firstCol;
    *width = lastCol - firstCol + 1;
    return vrk::qz::kSuccess;
}

// Each pass grows the mask by one sample in every direction, diagonals included. The row sweeps
// widen each run by one column per side, then the column sweeps extend that widened result up and
// down. So one pass turns a single sample into a 3 x 3 block, and two passes into 5 x 5. New
// samples are set to 1 and existing values are kept. The pass count is returned as given, and zero
// or fewer passes change nothing.
int32_t QZ_MaskDilate(uint8_t* bytes, int32_t rows, int32_t columns, int32_t passes) {
    for (int32_t p = 0; p < passes; ++p) {
        for (int32_t r = 0; r < rows; ++r) {
            uint8_t* row = bytes + static_cast<size_t>(r) * columns;
            // The left-to-right sweep looks only at the sample to the right, which this sweep has
            // not yet changed, so growth stops at one column per sweep.
            for (int32_t c = 0; c + 1 < columns; ++c) {
                if (row[c + 1] != 0 && row[c] == 0) {
                    row[c] = 1;
                }
            }
            for (int32_t c = columns - 1; c > 0; --c) {
                if (row[c - 1] != 0 && row[c] == 0) {
                    row[c] = 1;
                }
            }
        }
        for (int32_t c = 0; c < columns; ++c) {
            uint8_t* col = bytes + c;
            for (int32_t r = 0; r + 1 < rows; ++r) {
                if (col[static_cast<size_t>(r + 1) * columns] != 0 &&
                    col[static_cast<size_t>(r) * columns] == 0) {
                    col[static_cast<size_t>(r) * columns] = 1;
                }
            }
            for (int32_t r = rows - 1; r > 0; --r) {
                if (col[static_cast<size_t>(r - 1) * columns] != 0 &&
                    col[static_cast<size_t>(r) * columns] == 0) {
                    col[static_cast<size_t>(r) * columns] = 1;
                }
            }
        }
    }
    return passes;
}

int32_t QZ_MaskShrink(const uint8_t* src, int32_t srcRows, int32_t srcColumns, uint8_t* dst,
                      int32_t dstRows, int32_t dstColumns) {
    for (int32_t i = 0; i < dstRows; ++i) {
        // The 64-bit products keep i x srcRows from overflowing. With srcRows = 10 and dstRows =
        // 4, the source rows picked are 0, 2, 5 and 7.
        const int64_t si = static_cast<int64_t>(i) * srcRows / dstRows;
        for (int32_t j = 0; j < dstColumns; ++j) {
            const int64_t sj = static_cast<int64_t>(j) * srcColumns / dstColumns;
            dst[static_cast<size_t>(i) * dstColumns + j] = src[si * srcColumns + sj];
        }
    }
    return vrk::qz::kSuccess;
}
