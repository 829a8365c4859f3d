#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

#include "FilterPlan.h"
#include "ImageBuffer.h"
#include "OrientPartII.h"

// The second half of the enhancement stage: per pixel, the four responses
// of the enhancement set (LP, HP, H1, H2) are blended under the averaged
// orientation planes and the transfer tables into the output tile.

namespace vrk::qz {

// What a part II form reads and writes. The results hold four responses
// per pixel in request order, interleaved by filter or, with the plan's
// planarResults, one plane per filter; int32 or, with enhFloat, float32.
// The pre planes are int32 or, with preFloat, float32.
struct EnhPartIIArgs {
    const QZ_ImageBuffer* tile;  // the samples (read by the tile's own type) and norm
    const QZ_ImageBuffer* results;
    const QZ_ImageBuffer* pre[3];  // vector cosine part, sine part, magnitude
    int32_t firstRow;
    int32_t firstCol;
    int32_t lastRow;
    int32_t lastCol;
    const fusebandPars* band;
    const float* tables;  // T0, T1, T2, 256 floats each
    QZ_ImageBuffer* output;
    const QZ_ImageBuffer* mask;  // passed through, not read
    const QZ_FilterPlan* plan;
    // Undoes the rotation of the orientation form that made the planes;
    // chosen by the stage for this call alone.
    float rotation;
};

// The two four-wide forms.
enum class SimdEnhForm {
    Steered,  // the portable formula in single precision: codes 0 and 9
    Fuse,     // the direct and isotropic formulas of the other codes
};

// A four-wide form on a chosen implementation (LanePath of the orientation
// stage: the same processor choice).
int32_t simdEnhancePartII(SimdEnhForm form, LanePath path, const EnhPartIIArgs& args);

}  // namespace vrk::qz

// The portable form of the steered formula (codes 0 and 9): double
// precision, one pixel at a time, exactly the rectangle; serves those codes
// on a processor without SSE.
int32_t QZ_EnhancePartII(const vrk::qz::EnhPartIIArgs& args);

// The four-wide forms in single precision on the implementation the
// processor allows (lane by lane without SSE): whole groups of four columns
// aligned on the results' first column, written where the output has them.
int32_t QZ_SIMDEnhancePartII(vrk::qz::SimdEnhForm form, const vrk::qz::EnhPartIIArgs& args);
