#include "PlanKernels.h"

#include <vrk_utils/ProcessorFeatures.h>

#include <chrono>
#include <vector>

namespace vrk::scanconv {

namespace {

// Repetitions of each timed kernel; the fastest counts, so that a wait for
// the processor does not decide.
constexpr int kTimedRuns = 3;

double fastestRun(PlanKernel kernel, const PlanJob& job) {
    using Clock = std::chrono::steady_clock;
    kernel(job);  // brings the plan and the frame into the caches
    double fastest = 0.0;
    for (int run = 0; run < kTimedRuns; ++run) {
        const Clock::time_point start = Clock::now();
        kernel(job);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (run == 0 || seconds < fastest)
            fastest = seconds;
    }
    return fastest;
}

}  // namespace

// Gathers are fast on some processors and slower than single loads on
// others, so the AVX2 form is taken only where it wins on the plan at hand.
PlanKernel fastestPlanKernel(const ConversionPlan& plan, int64_t samplesPerLine, int64_t lines,
                             const WeightTable& weights) {
    if (!processorHasAvx2() || plan.spans.empty())
        return &convertPlanSse2;
    const std::vector<uint8_t> frame(static_cast<size_t>(samplesPerLine * lines), 0);
    std::vector<uint8_t> image(size_t{plan.spans.back().pixel} + plan.spans.back().count, 0);
    const PlanJob job{&plan, samplesPerLine, lines, frame.data(), image.data(), &weights};
    const double sse2 = fastestRun(&convertPlanSse2, job);
    const double avx2 = fastestRun(&convertPlanAvx2, job);
    return avx2 < sse2 ? &convertPlanAvx2 : &convertPlanSse2;
}

}  // namespace vrk::scanconv
