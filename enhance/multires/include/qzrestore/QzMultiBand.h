#pragma once

#include <qzrestore/QzParameterSets.h>
#include <qzrestore/qzrestore_export.h>

#include <cstddef>
#include <cstdint>

// The multi-band enhancement: an image split into up to 20 frequency bands
// by an MBEnh set, each band filtered (W and/or Std restore) and amplified,
// and the bands added up again. The three steps work on band records so that
// single bands can be filtered again without a new decomposition. Each
// step, and the whole, is a run (QzCallbacks.h): from one of the engine's
// callbacks it is refused with 36. Image
// sizes hgh and wid are taken as signed 16-bit values, as by the tiled
// restorations (QzRestore.h): only their low 16 bits count, read with a
// sign, so a height of 65544 is read as 8 rows, and one of 32768 to 65535
// is read as negative and refused with 12.

// One band image, owned by its record (32-byte aligned).
struct QZ_MBandSlot {
    int32_t valid;
    int32_t hgh;
    int32_t wid;
    int32_t type;
    void* data;
};

// Slot 0 holds the coarsest residual in the source type; slots first + 1 ..
// last the detail bands in signed 16-bit, slot last at the full size.
struct QZ_MBands {
    int32_t reserved;
    int32_t hgh;
    int32_t wid;
    QZ_MBandSlot slots[20];
    double mean;  // mean of the residual over the type's full scale
    int32_t last;
    int32_t first;
    double resolution;
    double coarseLimit;
};

static_assert(sizeof(QZ_MBandSlot) == 24);
static_assert(offsetof(QZ_MBands, slots) == 16);
static_assert(offsetof(QZ_MBands, mean) == 496);
static_assert(offsetof(QZ_MBands, last) == 504);
static_assert(offsetof(QZ_MBands, first) == 508);
static_assert(offsetof(QZ_MBands, resolution) == 512);
static_assert(offsetof(QZ_MBands, coarseLimit) == 520);
static_assert(sizeof(QZ_MBands) == 528);

extern "C" {

// Clears every field. 0.
QZRESTORE_EXPORT int32_t QZ_MBandsInit(QZ_MBands* bands);
// Frees every slot's data and clears its valid flag; sizes stay. 0.
QZRESTORE_EXPORT int32_t QZ_MBandsDestroy(QZ_MBands* bands);
// Clears slot k's valid flag; 32 for a slot outside 0 .. 19, else 0.
QZRESTORE_EXPORT int32_t QZ_MBandsInvalidateBand(QZ_MBands* bands, int32_t k);
// Clears every slot's valid flag. 0.
QZRESTORE_EXPORT int32_t QZ_MBandsInvalidateAll(QZ_MBands* bands);
// The valid flag of slot k; 0 outside 0 .. 19.
QZRESTORE_EXPORT int32_t QZ_MBandsIsBandValid(const QZ_MBands* bands, int32_t k);
// 1 when slot 0 and every detail slot in use are valid.
QZRESTORE_EXPORT int32_t QZ_MBandsIsAllValid(const QZ_MBands* bands);

// The range of resolutions that the set's bands cover for an image.
QZRESTORE_EXPORT void QZ_MBGetDisplayRange(const QZ_MBEnhPar* set, int32_t hgh, int32_t wid,
                                           double resolution, double* lo, double* hi);

// Splits an image of hgh x wid elements of type 0, 1 or 2 (QzElementType.h:
// unsigned 8-bit, unsigned or signed 16-bit) into bands. 32 for a band
// count outside 1 .. 20 or band limits that are not positive or descend
// (equal limits give bands of equal size), 12 for an image or bands without
// elements or a resolution not above 0, 20 for another type, 1 when memory
// runs out (the bands are then freed).
QZRESTORE_EXPORT int32_t QZ_MBEnhDecomposeBands(const void* src, int32_t type, int32_t hgh,
                                                int32_t wid, double resolution,
                                                const QZ_MBEnhPar* set, QZ_MBands* bands);
// Filters every band of in that is not yet valid in out. Each band's W set
// in the caller's set receives its offset before it runs: band 0 the
// residual's mean, every other band 0.0.
QZRESTORE_EXPORT int32_t QZ_MBEnhFilterBands(const QZ_MBands* in, QZ_MBEnhPar* set, QZ_MBands* out);
// Filters slot k again.
QZRESTORE_EXPORT int32_t QZ_MBEnhFilterBand(const QZ_MBands* in, QZ_MBEnhPar* set, QZ_MBands* out,
                                            int32_t k);
// Adds the filtered bands up into dst (full size, slot 0's type).
QZRESTORE_EXPORT int32_t QZ_MBEnhReconstructBands(const QZ_MBands* out, const QZ_MBEnhPar* set,
                                                  void* dst);
// The three steps.
QZRESTORE_EXPORT int32_t QZ_MBEnhancement(const void* src, int32_t type, int32_t hgh, int32_t wid,
                                          double resolution, QZ_MBEnhPar* set, void* dst);

}  // extern "C"
