#pragma once

#include <qzrestore/QzParameterSets.h>
#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// The tiled restorations of an image of element type 0, 1 or 2 (hgh rows of
// wid pixels, taken as 16-bit values) into a destination of the same type
// and size. Source and destination may be the same image. Border modes: 0
// and 1 tile only the inner image (1 then blends the frame with the
// source), 2 reads zeros outside the image, 3 repeats the nearest edge
// pixel, 4 wraps around. Flag 0x100 normalises by the type's full range
// instead of the measured one. Each returns a status once every thread it
// started has ended; the destination is complete only on 0.
//
// A processor without SSE runs portable forms of the stages, in double
// precision on convolution results truncated to integers, where the SIMD
// forms work in single precision on the results as they come. Where a value
// lies at a step of the set's tables or of the certainty levels, the two
// take neighbouring steps: on a few pixels of an image the portable result
// may differ from the SIMD one by up to 1/16 of the type's range (on 16-bit
// images, signed or not, a thousand and more), most by 1. Neither wraps a
// value round.
//
// From SSE2 up (SSE2, AVX2 and AVX-512, the processor's own level or one the
// process is held to; processor type 4, or automatic detection on any
// x86-64 processor) every restore gives one image. At SSE without SSE2
// (type 3) a restore that SSE2 runs on the convolution library's packed
// integer path (an 8-bit image, an orientation algorithm other than STDTRQ)
// convolves in floats instead, and its image may differ from the SSE2 one;
// every other restore gives the SSE2 image there too.
//
// Each is a run (QzCallbacks.h): from one of the engine's callbacks it is
// refused with 36.
extern "C" {

// The three-stage restore of a band record; mask and expMask (8-bit images
// of the same size) are used only when both are given.
QZRESTORE_EXPORT int32_t QZ_ImageRestore3(const void* src, void* dst, int32_t type,
                                          const fusebandPars* names, int32_t hgh, int32_t wid,
                                          int32_t borderMode, int32_t flags, const uint8_t* mask,
                                          const uint8_t* expMask);
// The three-stage restore of a Std set.
QZRESTORE_EXPORT int32_t QZ_ImageRestore2(const void* src, void* dst, int32_t type,
                                          const QZ_StdPar* std, int32_t hgh, int32_t wid,
                                          int32_t borderMode, int32_t flags);
QZRESTORE_EXPORT int32_t QZ_ImageRestore(const void* src, void* dst, int32_t type,
                                         const QZ_StdPar* std, int32_t hgh, int32_t wid,
                                         int32_t borderMode);

// The W filter restore.
QZRESTORE_EXPORT int32_t QZ_WRestore(const void* src, void* dst, int32_t type, const QZ_WPar* wPar,
                                     int32_t hgh, int32_t wid, int32_t borderMode);
QZRESTORE_EXPORT int32_t QZ_WRestore2(const void* src, void* dst, int32_t type, const QZ_WPar* wPar,
                                      int32_t hgh, int32_t wid, int32_t borderMode, int32_t flags);

}  // extern "C"
