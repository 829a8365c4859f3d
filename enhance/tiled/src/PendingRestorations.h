#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

// The multi-band enhancement that the dispatcher runs for the MBEnh kind. It
// is referenced weakly: a library built without it still loads, and the
// dispatcher refuses that kind (31) instead.
extern "C" {

__attribute__((weak)) int32_t QZ_MBEnhancement(const void* src, int32_t type, int32_t hgh,
                                               int32_t wid, double resolution,
                                               const QZ_MBEnhPar* set, void* dst);

}  // extern "C"
