#pragma once

#include <qzrestore/qzrestore_export.h>

#include <cstdint>

// Runs any parameter set on an image of element type 0, 1 or 2 (hgh rows of
// wid pixels) into a destination of the same type and size, through the
// restoration its kind names, with border mode 3. The parameter-format hook
// may refuse the ID first (31). The WEnh kind (two passes) and the LCEnh kind
// (two-band restore, then latitude correction) report their two passes to
// the progress callback as one range, 0..130 and 0..150. A call that does
// not return 0, one stopped by the progress callback (29) among them, leaves
// dst as it was. src and dst may be the same image (not two overlapping
// ones). Each call is a run (QzCallbacks.h): one enhancement at a time runs
// in the process, a call from another thread waiting for the running one, a
// call from one of the engine's callbacks refused with 36.
extern "C" {

// set is a set of kind id & 0xF; a multi-band set receives its bands'
// offsets (see QZ_MBEnhFilterBands). resolution 0.0 lets a multi-band set
// use its own.
QZRESTORE_EXPORT int32_t QZ_ImageEnhancement2(const void* src, void* dst, int32_t type, int16_t hgh,
                                              int16_t wid, void* set, int32_t id,
                                              double resolution);
// The same with the first parameter block of the file at path.
QZRESTORE_EXPORT int32_t QZ_ImageEnhancement(const void* src, void* dst, int32_t type, int16_t hgh,
                                             int16_t wid, const char* path, double resolution);

}  // extern "C"
