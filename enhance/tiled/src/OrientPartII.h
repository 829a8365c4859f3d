#pragma once

#include <qzrestore/QzParameterSets.h>

#include <cstdint>

#include "FilterPlan.h"
#include "ImageBuffer.h"

// The second half of the orientation stage: the eight convolution responses
// of every pixel of a rectangle become the double-angle orientation vector
// (out0 on the cosine axis, out1 on the sine axis) and a magnitude (out2),
// each a signed 16-bit plane.

namespace vrk::qz {

// What a part II form reads and writes. The results hold eight responses
// per pixel in request order, interleaved by filter or, with the plan's
// planarResults, one plane per filter; int32 or, with oriFloat, float32.
struct OrientPartIIArgs {
    const QZ_ImageBuffer* tile;  // element type and norm
    const QZ_ImageBuffer* results;
    const fusebandPars* band;
    float maxAbs;
    int32_t firstRow;
    int32_t firstCol;
    int32_t lastRow;
    int32_t lastCol;
    QZ_ImageBuffer* out0;
    QZ_ImageBuffer* out1;
    QZ_ImageBuffer* out2;
    const QZ_ImageBuffer* mask;  // passed through, not read
    const QZ_FilterPlan* plan;
    // Added twice to the angle before the table lookup; chosen by the stage
    // for this call alone.
    float rotation;
};

// The four forms of the four-wide part II.
enum class SimdOrientForm {
    Stdpol,          // angle and table lookup, codes 0 and 9
    StdNph,          // vector straight from the pair differences, codes 1 and 4
    Nag,             // magnitude only, code 3
    ThreeDirStdNph,  // codes 1 and 4 on the three-direction and hp sets
};

// Implementations of one four-wide form: all give the same results, the
// plain one computing lane by lane what the registers compute.
enum class LanePath { Plain, Sse2, Avx2 };

// The implementation the process's SIMD level allows: plain below SSE2 (a
// forced processor type included), AVX2 at AVX2.
LanePath lanePathForProcessor();

// A four-wide form on a chosen implementation.
int32_t simdOrientPartII(SimdOrientForm form, LanePath path, const OrientPartIIArgs& args);

}  // namespace vrk::qz

// The portable form of the angle formula (codes 0 and 9): double precision,
// one pixel at a time, exactly the rectangle; serves those codes on a
// processor without SSE.
int32_t QZ_OrientPartII(const vrk::qz::OrientPartIIArgs& args);

// The four-wide forms in single precision on the implementation the
// processor allows (lane by lane without SSE): whole groups of four columns
// aligned on the results' first column, written where the output planes
// have them.
int32_t QZ_SIMDOrientPartII(vrk::qz::SimdOrientForm form, const vrk::qz::OrientPartIIArgs& args);
