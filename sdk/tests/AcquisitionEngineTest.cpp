// The engine behind ravo, for what a client cannot see through the handle:
// the driver objects it keeps over many inits.
#include <gtest/gtest.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_utils/SleepClock.h>

#include <string>

#include "AcquisitionEngine.h"

namespace {

void noSleep(int) {}

class AcquisitionEngineTest : public ::testing::Test {
  protected:
    void SetUp() override { m_previousSleep = vrk::setSleepFunction(&noSleep); }
    void TearDown() override {
        vrk::board::uninstallSimulatedBoard();
        vrk::setSleepFunction(m_previousSleep);
    }

    // A healthy board of the third generation, or none at all.
    void plugBoard(bool present) {
        vrk::board::BoardConfig config;
        config.faults.noKernelDevice = !present;
        m_installed = vrk::board::installSimulatedBoard(config);
    }

    // Inits that find no board, with their lines on stderr swallowed.
    void failInits(AcquisitionEngine& engine, int count) {
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < count; ++i) {
            EXPECT_FALSE(init(engine));
        }
        ::testing::internal::GetCapturedStderr();
    }

    static bool init(AcquisitionEngine& engine) {
        return engine.init(RAVO_SETTINGS_DIR, 3, 3, 0, 1, 1, 0, 16);
    }

  private:
    vrk::board::InstalledBoards m_installed;
    vrk::SleepFunction m_previousSleep = nullptr;
};

// A client that polls init while it waits for a board.
TEST_F(AcquisitionEngineTest, InitsThatFindNoBoardKeepNoDriverButTheNewest) {
    AcquisitionEngine engine;
    EXPECT_EQ(engine.driverObjects(), 0);
    plugBoard(false);
    failInits(engine, 200);
    EXPECT_EQ(engine.driverObjects(), 1);

    plugBoard(true);
    ASSERT_TRUE(init(engine));
    EXPECT_EQ(engine.driverObjects(), 1);
    EXPECT_TRUE(engine.isInitialized());
    EXPECT_TRUE(engine.activateProbeConnector(0));
}

// Once an init has bound the sequencer to its driver, that driver stays
// while later inits fail before binding it again, and goes once one
// succeeds.
TEST_F(AcquisitionEngineTest, TheSequencersDriverStaysUntilAnInitBindsANewOne) {
    AcquisitionEngine engine;
    plugBoard(true);
    ASSERT_TRUE(init(engine));
    ASSERT_TRUE(engine.shutdown());

    plugBoard(false);
    failInits(engine, 200);
    EXPECT_EQ(engine.driverObjects(), 2);

    plugBoard(true);
    ASSERT_TRUE(init(engine));
    EXPECT_EQ(engine.driverObjects(), 1);
    EXPECT_TRUE(engine.activateProbeConnector(0));
    EXPECT_TRUE(engine.addTGC(0.5));
    EXPECT_TRUE(engine.beginSequence());
}

}  // namespace
