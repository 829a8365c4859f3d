/*
 * Maps the (done, total) progress reports of the multi-band enhancement onto phased step ranges,
 * keeping one function-local static PhasedProgress per C entry point. The enhancement and
 * filter-band mappers use fixed phase tables. The band mapper builds its phases at run time: a
 * total of -1 sets the whole span from the band count, and a later -2 moves reporting into one
 * band's 50-step slot of that span.
 */
#include "MultiBandProgress.h"

#include <algorithm>

namespace {

constexpr vrk::qz::ProgressPhase kEnhancementPhases[] = {
    {0, 50, 180}, {50, 80, 180}, {130, 50, 180}};
constexpr vrk::qz::ProgressPhase kFilterBandPhases[] = {{0, 50, 130}, {50, 80, 130}};
constexpr int32_t kBandSteps = 50;

}  // namespace

namespace vrk::qz {

PhasedProgress& enhancementProgress() {
    static PhasedProgress progress(kEnhancementPhases);
    return progress;
}

PhasedProgress& bandsProgress() {
    static PhasedProgress progress;
    return progress;
}

PhasedProgress& filterBandProgress() {
    static PhasedProgress progress(kFilterBandPhases);
    return progress;
}

}  // namespace vrk::qz

extern "C" {

int32_t QZ_MBEnhancementProgress(int32_t done, int32_t total) {
    return vrk::qz::enhancementProgress().report(done, total);
}

int32_t QZ_MBBandsProgress(int32_t done, int32_t total) {
    vrk::qz::PhasedProgress& progress = vrk::qz::bandsProgress();
    if (total == -1) {
        // The whole range from now on; band 0 until one is started.
        progress.start({0, kBandSteps, kBandSteps * std::max(done, 1)});
        return 0;
    }
    if (total == -2) {
        // Band k covers steps 50k to 50k + 50 of the span kept from the last -1 call; band 2 of 4
        // covers 100 to 150 of 200.
        progress.start({kBandSteps * done, kBandSteps, progress.running().span});
        return progress.reportStart();
    }
    return progress.report(done, total);
}

int32_t QZ_MBFilterBandProgress(int32_t done, int32_t total) {
    return vrk::qz::filterBandProgress().report(done, total);
}

}  // extern "C"
