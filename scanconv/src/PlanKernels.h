#pragma once

#include <cstdint>

#include "ConversionPlan.h"
#include "WeightTable.h"

namespace vrk::scanconv {

// One pass of a conversion in output order: the plan built for a frame of
// samplesPerLine x lines bytes, the frame, the output image, the product
// weights and room for the frame's line pairs (linePairBytes). Each pixel a
// span names becomes (a w0 + b w1 + c w2 + d w3) >> 8 of its neighbours, the
// same bytes as the table-order scalar form; the other pixels keep their
// values.
struct PlanJob {
    const ConversionPlan* plan;
    int64_t samplesPerLine;
    int64_t lines;
    const uint8_t* input;
    uint8_t* output;
    const WeightTable* weights;
    uint8_t* linePairs;
};

// The kernels first pair each sample of the frame but its last line with the
// sample one line below: byte 2 o holds sample o, byte 2 o + 1 sample
// o + samplesPerLine. The four bytes at 2 o are then a, b, c, d of the
// pixel whose upper-left neighbour is o, in the order of the weight lanes,
// and one load fetches them.
inline int64_t linePairBytes(int64_t samplesPerLine, int64_t lines) {
    return 2 * (lines - 1) * samplesPerLine;
}
void pairLines(const uint8_t* input, int64_t samplesPerLine, int64_t lines, uint8_t* linePairs);

using PlanKernel = void (*)(const PlanJob&);

void convertPlanSse2(const PlanJob& job);
// Runs only where vrk::simdLevel() answers AVX2.
void convertPlanAvx2(const PlanJob& job);

// The kernel that converts the job's plan fastest on this processor, timed
// on a blank frame. Every kernel gives the same bytes, so the choice moves
// only the time a conversion takes.
PlanKernel fastestPlanKernel(const ConversionPlan& plan, int64_t samplesPerLine, int64_t lines,
                             const WeightTable& weights);

}  // namespace vrk::scanconv
