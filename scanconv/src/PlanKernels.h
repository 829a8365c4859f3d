#pragma once

#include <cstdint>

#include "ConversionPlan.h"
#include "WeightTable.h"

namespace vrk::scanconv {

// One pass of a conversion in output order: the plan built for a frame of
// samplesPerLine x lines bytes, the frame, the output image and the product
// weights. Each pixel a span names becomes (a w0 + b w1 + c w2 + d w3) >> 8
// of its neighbours, the same bytes as the table-order scalar form; the
// other pixels keep their values.
struct PlanJob {
    const ConversionPlan* plan;
    int64_t samplesPerLine;
    int64_t lines;
    const uint8_t* input;
    uint8_t* output;
    const WeightTable* weights;
};

using PlanKernel = void (*)(const PlanJob&);

void convertPlanSse2(const PlanJob& job);
// Runs only on processors with AVX2 (vrk::processorHasAvx2).
void convertPlanAvx2(const PlanJob& job);

// The kernel that converts the job's plan fastest on this processor, timed
// on a blank frame. Every kernel gives the same bytes, so the choice moves
// only the time a conversion takes.
PlanKernel fastestPlanKernel(const ConversionPlan& plan, int64_t samplesPerLine, int64_t lines,
                             const WeightTable& weights);

}  // namespace vrk::scanconv
