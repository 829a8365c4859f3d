#pragma once

#include <vrk_utils/ProcessorFeatures.h>

#include <cstdint>
#include <vector>

#include "ConversionKernels.h"
#include "ConversionPlan.h"
#include "PlanKernels.h"

namespace vrk::scanconv {

// Every form of the 8-bit conversion this processor runs, each taking a
// table-order job: the scalar reference, and each output-order kernel over
// the plan rearranged from the job's table (false when no plan can be made).
using ConversionForm = bool (*)(const ConversionJob& job, int64_t outputPixels);

template <PlanKernel kernel>
bool convertThroughPlan(const ConversionJob& job, int64_t outputPixels) {
    ConversionPlan plan;
    if (!buildConversionPlan({job.table, job.table + job.entries}, job.samplesPerLine, job.lines,
                             outputPixels, plan)) {
        return false;
    }
    std::vector<uint8_t> linePairs(
        static_cast<size_t>(linePairBytes(job.samplesPerLine, job.lines)));
    kernel({&plan, job.samplesPerLine, job.lines, job.input, job.output, job.weights,
            linePairs.data()});
    return true;
}

inline bool convertScalar(const ConversionJob& job, int64_t) {
    convertFrameScalar(job);
    return true;
}

inline std::vector<ConversionForm> conversionForms() {
    std::vector<ConversionForm> forms = {&convertScalar, &convertThroughPlan<convertPlanSse2>};
    if (processorHasAvx2())
        forms.push_back(&convertThroughPlan<convertPlanAvx2>);
    return forms;
}

}  // namespace vrk::scanconv
