#include <gtest/gtest.h>
#include <qzrestore/QzCallbacks.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "PhasedProgress.h"

namespace {

using Calls = std::vector<std::pair<int32_t, int32_t>>;
Calls g_calls;
int32_t g_answer = 0;

int32_t record(int32_t done, int32_t total) {
    g_calls.emplace_back(done, total);
    return g_answer;
}

constexpr vrk::qz::ProgressPhase kOuterPhases[] = {{0, 50, 180}, {50, 80, 180}};
constexpr vrk::qz::ProgressPhase kInnerPhases[] = {{0, 24, 24}};

vrk::qz::PhasedProgress& outerProgress() {
    static vrk::qz::PhasedProgress progress(kOuterPhases);
    return progress;
}
vrk::qz::PhasedProgress& innerProgress() {
    static vrk::qz::PhasedProgress progress(kInnerPhases);
    return progress;
}
int32_t outerMapper(int32_t done, int32_t total) {
    return outerProgress().report(done, total);
}
int32_t innerMapper(int32_t done, int32_t total) {
    return innerProgress().report(done, total);
}

// Each phase's reports land in its share of one range, the product taken
// before the division and wide enough for any count; reports before a phase,
// of no total or of a phase the table lacks are passed over. The callback's
// answer comes back, and the caller's callback is in place afterwards.
TEST(PhasedProgress, PhasesMapIntoTheirShareOfOneRange) {
    g_calls.clear();
    QZ_SetupProgressCallback(record);
    {
        const vrk::qz::PhasedProgressScope scope(outerProgress(), outerMapper);
        EXPECT_EQ(outerMapper(1, 2), 0);
        EXPECT_EQ(outerMapper(0, -1), 0);
        EXPECT_EQ(outerMapper(1, 2), 0);
        EXPECT_EQ(outerMapper(1, 0), 0);
        EXPECT_EQ(outerMapper(0, -3), 0);
        EXPECT_EQ(outerMapper(0, -2), 0);
        EXPECT_EQ(outerMapper(3, 4), 0);
        EXPECT_EQ(outerMapper(2'000'000'000, 2'000'000'000), 0);
        g_answer = 1;
        EXPECT_EQ(outerMapper(INT32_MAX, INT32_MAX), 1);
        g_answer = 0;
    }
    EXPECT_EQ(g_calls, (Calls{{25, 180}, {110, 180}, {130, 180}, {130, 180}}));
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), record);
}

// A mapped operation inside another reports through both mappers; when it
// ends, the outer mapper is installed again in the phase it was in. With no
// callback to hand on to, nothing is recorded.
TEST(PhasedProgress, InnerMapperReportsThroughTheOuterOne) {
    g_calls.clear();
    QZ_SetupProgressCallback(record);
    {
        const vrk::qz::PhasedProgressScope outer(outerProgress(), outerMapper);
        outerMapper(0, -2);
        {
            const vrk::qz::PhasedProgressScope inner(innerProgress(), innerMapper);
            innerMapper(0, -1);
            EXPECT_EQ(innerMapper(1, 2), 0);
            EXPECT_EQ(innerMapper(2, 2), 0);
        }
        EXPECT_EQ(QZ_SetupProgressCallback(outerMapper), outerMapper);
        outerMapper(1, 2);
    }
    EXPECT_EQ(g_calls, (Calls{{90, 180}, {130, 180}, {90, 180}}));
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), record);

    g_calls.clear();
    {
        const vrk::qz::PhasedProgressScope scope(outerProgress(), outerMapper);
        EXPECT_EQ(outerMapper(0, -1), 0);
        EXPECT_EQ(outerMapper(1, 2), 0);
    }
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), nullptr);
}

}  // namespace
