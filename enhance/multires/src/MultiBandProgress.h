#pragma once

#include <qzrestore/QzCallbacks.h>

#include <cstdint>

#include "PhasedProgress.h"

// The progress mappers of the multi-band enhancement. Each forwards to the
// callback it replaced and does nothing when there was none.
extern "C" {
// Phases -1, -2, -3 (decompose, filter, rebuild) onto 180 steps.
int32_t QZ_MBEnhancementProgress(int32_t done, int32_t total);
// (n, -1) announces n bands, (k, -2) starts band k; 50 steps a band.
int32_t QZ_MBBandsProgress(int32_t done, int32_t total);
// Phases -1, -2 (W, then Std) of one band onto 130 steps.
int32_t QZ_MBFilterBandProgress(int32_t done, int32_t total);
}

namespace vrk::qz {

// The state of each mapper, for the scope that installs it.
PhasedProgress& enhancementProgress();
PhasedProgress& bandsProgress();
PhasedProgress& filterBandProgress();

}  // namespace vrk::qz
