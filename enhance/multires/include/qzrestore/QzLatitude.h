#pragma once

#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// Latitude correction: the contrast of an image compressed or expanded level
// by level of a pyramid of detail levels, each detail mapped through a power
// law whose gain and exponent the two level functions give for (level,
// levels), level counting from the coarsest (levels) down to the finest (1).
// The level functions count as callbacks of the engine (QzCallbacks.h), and
// the correction is a run: from one of the engine's callbacks it is refused
// with 36.
typedef double (*QZ_LevelCurveFn)(int32_t level, int32_t levels);

extern "C" {

// src and dst: hgh x wid images of type 0, 1 or 2, possibly the same image.
// Flag 0x200 scales the level gains by the type's full range and leaves out
// the final stretch that otherwise puts the rebuilt image's 1 % and 99 %
// points on those of the input; slope and offset receive that stretch (0.0
// and 0.0 without it) on success. Progress goes to the installed callback
// in 3 x levels + 2 steps; a non-zero answer stops the run (29). 20 for
// another type, 12 for an empty image, 1 when memory runs out or the
// padded work of the size cannot be had (before anything is read), 32 when a
// level's gain or exponent is not a number or takes the image beyond the
// float range; slope, offset and dst are left alone on every failure.
QZRESTORE_EXPORT int32_t QZ_LatitudeCorrectU(const void* src, int32_t hgh, int32_t wid, void* dst,
                                             int32_t type, QZ_LevelCurveFn gain,
                                             QZ_LevelCurveFn exponent, double* slope,
                                             double* offset, int32_t flags);
// With flags 5 (the stretch on).
QZRESTORE_EXPORT int32_t QZ_LatitudeCorrect(const void* src, int32_t hgh, int32_t wid, void* dst,
                                            int32_t type, QZ_LevelCurveFn gain,
                                            QZ_LevelCurveFn exponent, double* slope,
                                            double* offset);
// For unsigned 16-bit images.
QZRESTORE_EXPORT int32_t QZ_LatitudeCorrection(const void* src, int32_t hgh, int32_t wid, void* dst,
                                               QZ_LevelCurveFn gain, QZ_LevelCurveFn exponent,
                                               double* slope, double* offset);

}  // extern "C"
