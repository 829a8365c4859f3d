#pragma once

#include <qzrestore/QzFuseMask.h>
#include <qzrestore/QzParameterSets.h>
#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// Restorations that split an image of type 0, 1 or 2 into a smooth low band
// and a detail band, restore each band with its own tiled restore and merge
// them with a gain on the detail. hgh and wid are taken as signed 16-bit
// values: only their low 16 bits count, read with a sign, so a size of
// 32768 to 65535 is read as negative and refused with 12.
// Progress of a run is reported in 24 steps; a non-zero answer stops it
// (29). Each returns once every thread it started has ended and every
// buffer is freed; dst is complete only on 0. Each is a run
// (QzCallbacks.h): from one of the engine's callbacks it is refused with 36.
extern "C" {

// The two-band restoration: the image shrunk to globalScale percent (1 to
// 100) is smoothed (smoothSize, the Gaussian's half width), its low band
// taken at scale percent, the bands restored with setA (low) and setB
// (detail) and merged as low + gain x detail. Flags: 0x100 leaves the low
// band unrestored, 1 the detail band; 2 outputs the restored low band alone,
// 4 the restored detail band alone (around the type's mid value). 12 for a
// globalScale outside 1 .. 100, a scale above 100 or a low band smaller than
// 4 x 4; 20 for another type. A run that does not return 0 leaves dst as
// it was.
QZRESTORE_EXPORT int32_t QZ_ImageRestoreDB(const void* src, void* dst, int32_t type,
                                           const QZ_StdPar* setA, const QZ_StdPar* setB,
                                           int32_t hgh, int32_t wid, int32_t borderMode,
                                           int32_t smoothSize, int32_t scale, float gain,
                                           int32_t flags, int32_t globalScale);

// The two-band restoration of a DBEnh set; an ID with 0x4000 or 0x8000 runs
// the 1 2 3 2 1 low pass first (across rows with 0x8000), and returns it
// alone when the environment holds "QZ_LP_VERTICAL_12321_ONLY".
QZRESTORE_EXPORT int32_t QZ_ImageRestoreDB2(const void* src, void* dst, int32_t type,
                                            const QZ_DBEnhPar* set, int32_t hgh, int32_t wid,
                                            int32_t borderMode);

// The two-band restoration with one Std set for both bands.
QZRESTORE_EXPORT int32_t QZ_ImageRes2Band(const void* src, void* dst, int32_t type,
                                          const QZ_StdPar* set, int32_t hgh, int32_t wid,
                                          int32_t borderMode, int32_t smoothSize, int32_t scale,
                                          float gain, int32_t flags, int32_t globalScale);

// The FUSE restoration in float: the low band reduced and expanded by the
// set's factor (2 or 3), the bands restored with the set's band records as
// its flags ask (bit 0 band A, bit 1 band B) and merged with the set's gain.
// With a mask only its box is worked on and only its masked pixels merged.
// lo and hi limit the output (both 0: the type's range); with a mask and
// limits given, only the masked pixels of the box change. The four optional
// outputs (image size, the image's type) receive the low band, the detail
// (around the type's mid value), the restored low band and the restored
// detail. 12 for a factor below 1, a reduced band smaller than 4 x 4 or a
// mask that does not fit the image; 20 for a factor the expansion refuses.
// A run that does not return 0 leaves dst as it was; the part outputs hold
// what the run reached.
QZRESTORE_EXPORT int32_t QZ_ImageRestoreFUSE(const void* src, void* dst, int32_t type,
                                             const QZ_FUSEPar* set, int32_t hgh, int32_t wid,
                                             int32_t lo, int32_t hi, int32_t borderMode,
                                             const QZ_FUSEMask* mask, void* lowOut, void* detailOut,
                                             void* restoredLowOut, void* restoredDetailOut);

}  // extern "C"
