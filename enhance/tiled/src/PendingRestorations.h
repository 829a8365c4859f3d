#pragma once

#include <qzrestore/QzFuseMask.h>
#include <qzrestore/QzParameterSets.h>

#include <cstdint>

// The band restorations that the dispatcher runs for the DBEnh, LCEnh, MBEnh
// and FUSE kinds. They are referenced weakly: a library built without one of
// them still loads, and the dispatcher refuses that kind (31) instead.
extern "C" {

__attribute__((weak)) int32_t QZ_ImageRestoreDB2(const void* src, void* dst, int32_t type,
                                                 const QZ_DBEnhPar* set, int32_t hgh, int32_t wid,
                                                 int32_t borderMode);
__attribute__((weak)) int32_t QZ_ImageRestoreFUSE(const void* src, void* dst, int32_t type,
                                                  const QZ_FUSEPar* set, int32_t hgh, int32_t wid,
                                                  int32_t lo, int32_t hi, int32_t borderMode,
                                                  void* mask, void* lowOut, void* detailOut,
                                                  void* restoredLowOut, void* restoredDetailOut);
__attribute__((weak)) int32_t QZ_MBEnhancement(const void* src, int32_t type, int32_t hgh,
                                               int32_t wid, double resolution,
                                               const QZ_MBEnhPar* set, void* dst);

}  // extern "C"
