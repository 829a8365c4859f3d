#include "PlanKernels.h"

#include <vrk_utils/SimdLevel.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vrk::scanconv {

namespace {

// Rounds of timing; in each, every kernel runs once, so that a burst of
// load from elsewhere falls on all of them alike. Each kernel's fastest run
// counts.
constexpr int kTimedRounds = 7;

// The AVX2 form is taken only when it wins by more than this share: a near
// tie is not worth a choice that a burst of load could decide.
constexpr double kAvx2Margin = 0.9;

double secondsOf(PlanKernel kernel, const PlanJob& job) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    kernel(job);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// Gathers are fast on some processors and slower than single loads on
// others, so the AVX2 form is taken only where the process's SIMD level
// allows it and it clearly wins on the plan at hand. SSE2 is the lowest form:
// every x86-64 processor has it, so a lower forced level also gets it.
PlanKernel fastestPlanKernel(const ConversionPlan& plan, int64_t samplesPerLine, int64_t lines,
                             const WeightTable& weights) {
    if (simdLevel() < SimdLevel::Avx2 || plan.spans.empty())
        return &convertPlanSse2;
    const std::vector<uint8_t> frame(static_cast<size_t>(samplesPerLine * lines), 0);
    std::vector<uint8_t> image(size_t{plan.spans.back().pixel} + plan.spans.back().count, 0);
    std::vector<uint8_t> linePairs(static_cast<size_t>(linePairBytes(samplesPerLine, lines)));
    const PlanJob job{&plan,        samplesPerLine, lines,           frame.data(),
                      image.data(), &weights,       linePairs.data()};
    // The first run brings the plan and the frame into the caches.
    double sse2 = secondsOf(&convertPlanSse2, job);
    double avx2 = secondsOf(&convertPlanAvx2, job);
    for (int round = 0; round < kTimedRounds; ++round) {
        sse2 = std::min(sse2, secondsOf(&convertPlanSse2, job));
        avx2 = std::min(avx2, secondsOf(&convertPlanAvx2, job));
    }
    return avx2 < kAvx2Margin * sse2 ? &convertPlanAvx2 : &convertPlanSse2;
}

}  // namespace vrk::scanconv
