/*
 * Tests the engine's callback registry through its C setters and the internal helpers that call
 * the hooks. Each setter hands back the previous hook. QZ_LogMessage formats a report and forwards
 * it to the hook or, by trace level, echoes it to standard error. The progress and parameter-kind
 * hooks decide cancellation and refusal, and QZ_InsideCallback answers 1 only while a hook runs.
 * The hooks and trace level are process-wide state, so the fixture resets them after every test,
 * and the recording hooks store into globals that the tests read back.
 */
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CallbackState.h"

namespace {

// Filled by recordReport and cleared in SetUp, so each test sees only its own reports.
std::vector<std::pair<std::string, std::string>> g_reports;

void recordReport(const char* routine, const char* message) {
    g_reports.emplace_back(routine, message);
}

int32_t progressA(int32_t, int32_t) {
    return 0;
}
int32_t progressB(int32_t, int32_t) {
    return 1;
}
// A non-zero answer marks the set as refused, so ID 3 is refused and ID 4 accepted.
int32_t refuseOdd(int32_t id) {
    return id & 1;
}

// What QZ_InsideCallback answered inside each hook.
std::vector<int32_t> g_inside;
void traceInside(const char*, const char*) {
    g_inside.push_back(QZ_InsideCallback());
}
int32_t progressInside(int32_t, int32_t) {
    g_inside.push_back(QZ_InsideCallback());
    return 0;
}
int32_t kindInside(int32_t) {
    g_inside.push_back(QZ_InsideCallback());
    return 0;
}

class QzCallbacksTest : public ::testing::Test {
  protected:
    void SetUp() override { g_reports.clear(); }
    // The hooks and trace level outlive a test, so they are reset here; a hook left installed
    // would feed the globals read by later tests.
    void TearDown() override {
        QZ_SetupErrorTraceCallback(nullptr);
        QZ_SetupProgressCallback(nullptr);
        QZ_SetupPFTCallback(nullptr);
        vrk::qz::callbackState().traceLevel = 0;
    }
};

TEST_F(QzCallbacksTest, SettersReturnThePreviousCallback) {
    EXPECT_EQ(QZ_SetupProgressCallback(progressA), nullptr);
    EXPECT_EQ(QZ_SetupProgressCallback(progressB), &progressA);
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), &progressB);

    EXPECT_EQ(QZ_SetupErrorTraceCallback(recordReport), nullptr);
    EXPECT_EQ(QZ_SetupErrorTraceCallback(nullptr), &recordReport);

    EXPECT_EQ(QZ_SetupPFTCallback(refuseOdd), nullptr);
    EXPECT_EQ(QZ_SetupPFTCallback(nullptr), &refuseOdd);
}

TEST_F(QzCallbacksTest, ReportReachesTheCallbackFormatted) {
    QZ_SetupErrorTraceCallback(recordReport);
    QZ_LogMessage("QZ_EnhanceTile", "Orient failed for tile %d", 12);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].first, "QZ_EnhanceTile");
    EXPECT_EQ(g_reports[0].second, "Orient failed for tile 12");
}

TEST_F(QzCallbacksTest, LongReportIsCutAtTheBuffer) {
    QZ_SetupErrorTraceCallback(recordReport);
    const std::string longText(3000, 'x');
    // The 3000 formatted characters reach the hook as 1023, cut before the callback sees them.
    QZ_LogMessage("QZ_ImageRestore", "%s", longText.c_str());
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].second, std::string(1023, 'x'));
}

TEST_F(QzCallbacksTest, TraceLevelOneEchoesToStandardError) {
    testing::internal::CaptureStderr();
    // At trace level 0 with no hook installed this message goes nowhere, so only the second one
    // appears in the capture.
    QZ_LogMessage("QZ_ChooseTileSize", "Failed choosing tile size.");
    vrk::qz::callbackState().traceLevel = 1;
    QZ_LogMessage("QZ_ChooseTileSize", "tile %d", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nMessage from QZ_ChooseTileSize:\"tile 3\"\n");
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(QzCallbacksTest, ProgressAndParameterKindHooks) {
    EXPECT_EQ(vrk::qz::reportProgress(1, 2), 0) << "no callback: nothing to cancel";
    EXPECT_FALSE(vrk::qz::parameterSetRefused(3)) << "no hook: every set accepted";
    QZ_SetupProgressCallback(progressB);
    QZ_SetupPFTCallback(refuseOdd);
    EXPECT_EQ(vrk::qz::reportProgress(1, 2), 1);
    EXPECT_TRUE(vrk::qz::parameterSetRefused(3));
    EXPECT_FALSE(vrk::qz::parameterSetRefused(4));
}

TEST_F(QzCallbacksTest, EachHookIsToldItIsInsideACallback) {
    // SetUp clears only g_reports, so this test clears g_inside itself.
    g_inside.clear();
    QZ_SetupErrorTraceCallback(traceInside);
    QZ_SetupProgressCallback(progressInside);
    QZ_SetupPFTCallback(kindInside);
    EXPECT_EQ(QZ_InsideCallback(), 0);
    QZ_LogMessage("QZ_EnhanceTile", "Orient failed for tile %d", 12);
    vrk::qz::reportProgress(1, 2);
    vrk::qz::parameterSetRefused(3);
    EXPECT_EQ(g_inside, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(QZ_InsideCallback(), 0) << "the scopes ended with the hooks";
}

TEST_F(QzCallbacksTest, RestorerReinstallsTheCallersCallback) {
    QZ_SetupProgressCallback(progressA);
    {
        // The restorer keeps the hook installed at its construction and reinstalls it when it goes
        // out of scope, undoing the switch to progressB.
        vrk::qz::ProgressCallbackRestorer restorer;
        EXPECT_EQ(restorer.kept(), &progressA);
        QZ_SetupProgressCallback(progressB);
    }
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), &progressA);
}

}  // namespace
