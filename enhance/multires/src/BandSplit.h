#pragma once

#include <qzrestore/QzCallbacks.h>

#include <cstdint>

#include "PhasedProgress.h"

// The split into a low band and a detail band and the merge back, shared by
// the two-band and FUSE restorations, and the progress mapper of both.

namespace vrk::qz {

// The detail band's mid value: 128 for type 0, 32768 for type 1, 0 for
// type 2 and float.
int32_t detailOffset(int32_t type);

}  // namespace vrk::qz

// band (in: the low band) := the detail of source around the type's mid
// value, saturated for the integer types 0, 1, 2; type 7 keeps the plain
// difference. 20 for another type.
int32_t QZ_SplitBands(const void* source, void* band, int32_t count, int32_t type);

// band (in: the detail) := gain x (detail - offset) + low. Integer types
// truncate toward zero and saturate; type 7 stays unrounded and is limited
// to the range of rangeType, the element type of the image being restored.
// Where a mask byte is 0 the source value is kept (type 0, and type 7 when
// the source is given). 20 for another type.
int32_t QZ_MergeBands(const void* low, void* band, int32_t count, int32_t type, float gain,
                      const void* source, const uint8_t* mask, int32_t rangeType);

extern "C" {

// Maps the progress of the four phases of a band restoration (announced with
// totals -1 .. -4) onto 24 steps of the callback it replaced.
int32_t QZ_BandRestoreProgress(int32_t done, int32_t total);

}  // extern "C"

namespace vrk::qz {

// Installs the band mapper for the lifetime of the scope and reinstalls the
// callback it replaced on every way out.
class BandProgressScope {
  public:
    BandProgressScope();

    // Starts phase 1 to 4.
    static void phase(int32_t n) { QZ_BandRestoreProgress(0, -n); }
    // Marks a step of the restoration itself; true when the caller asks to
    // stop.
    static bool step(int32_t done, int32_t total) {
        return QZ_BandRestoreProgress(done, total) != 0;
    }

  private:
    PhasedProgressScope m_scope;
};

}  // namespace vrk::qz
