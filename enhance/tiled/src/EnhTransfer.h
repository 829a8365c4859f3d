#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

// The three transfer tables of the enhancement stage, 256 floats each and
// back to back: T0 the gain over the averaged magnitude, T1 and T2 the
// isotropic and oriented shares over the anisotropy. Built once per restore
// from the band's enhancement parameters; the tiles only read them.
constexpr int32_t kEnhTransferEntries = 256;

// Fills tables (3 x 256 floats); always 0.
int32_t QZ_BuildEnhTransfer(const fusebandPars& band, float* tables);

namespace vrk::qz {

// The smooth step from (xa, ya) to (xb, yb) with steepness g, clamped
// outside, and raised to the power q keeping its sign.
double enhSmoothStep(double x, double g, double xa, double xb, double ya, double yb, double q);

}  // namespace vrk::qz
