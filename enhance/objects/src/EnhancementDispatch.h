#pragma once

#include <qzrestore/QzFuseMask.h>
#include <qzrestore/QzParameterSets.h>

#include <cstdint>

// 31 when the installed parameter-format hook refuses the ID, else 0.
int32_t QZ_CallPFTHook(int32_t id);

// The progress mapper of the two-pass kinds. A negative total announces a
// phase (-1, -2: the WEnh passes, range 130; -3, -4: the LCEnh passes,
// range 150); a report with a positive total is mapped into the phase's
// share of the range and handed to the client's callback that was installed
// when the pass began.
int32_t QZ_TwoPassProgress(int32_t done, int32_t total);

// The gain and exponent of a level of the running latitude correction, from
// the tables of its LCEnh set: the finest level takes the last entry, each
// coarser level the one before, levels past the first entry that entry.
double QZ_LCLevelGain(int32_t level, int32_t levels);
double QZ_LCLevelPower(int32_t level, int32_t levels);

namespace vrk::qz {

// The FUSE restoration within [min, max], inside the region mask when one is
// given.
int32_t restoreFuse(const void* src, void* dst, int32_t type, const QZ_FUSEPar* set, int16_t hgh,
                    int16_t wid, int32_t min, int32_t max, const QZ_FUSEMask* mask);

}  // namespace vrk::qz
