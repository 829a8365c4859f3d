#include <gtest/gtest.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/SleepClock.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "../../core/tests/SequencerTestSupport.h"
#include "support/BModeHostParameters.h"
#include "support/SimulatedBoardTest.h"

namespace {

using modestest::kUntouched;
using modestest::settingsPath;
using modestest::wordAt;

constexpr int kTag = 4;

// The Doppler line's settings a host sends: the line in the image's middle,
// a 1 mm sample volume 20 mm deep, a 400 us PRP.
void setDoppler(modestest::BModeHostParameters& host, int live) {
    host.set(1000, 64);
    host.set(1001, 10000);
    host.set(1002, 0);
    host.set(1003, 20000);
    host.set(1004, 1000);
    host.set(1005, 0);
    host.set(1401, 5000000);
    host.set(1402, 4);
    host.set(1403, live);
    host.set(1404, VRK_CURVE(20, 50, 80, 50));
    host.set(1405, VRK_CURVE(100, 100, 100, 50));
    host.set(1406, 50);
    host.set(1407, 400);
    host.set(1408, 0);
    host.set(1413, 1);
    for (int id : {1414, 1415, 1416}) {
        host.set(id, 5);
    }
    host.set(1436, 14);
    host.set(1437, 40000);
    const int cw[][2] = {{6000, 4},  {6001, 4},       {6002, 11},   {6003, 47},
                         {6004, 24}, {6005, 32},      {6006, 1000}, {6007, 100000},
                         {6009, 0},  {6012, 5000000}, {6013, 1},    {6014, 1023}};
    for (const auto& value : cw) {
        host.set(value[0], value[1]);
    }
}

// The Doppler modes on the simulated board as a host runs them: the
// factory's sequencer, updated from the host's parameters, run for two
// sequences.
class SequencerDopplerBoardTest : public modestest::SimulatedBoardTest {
  protected:
    void SetUp() override {
        SimulatedBoardTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(collection.create(16 << 20, driver->getWinDriverHandle()));
        ASSERT_TRUE(cine.create(16 << 20));
    }

    std::unique_ptr<Sequencer> make(int mode) {
        std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(mode));
        EXPECT_NE(sequencer, nullptr);
        if (sequencer != nullptr) {
            EXPECT_TRUE(sequencer->Create(driver.get(), &collection, &cine, &probe));
            sequencer->SetFwPath(settingsPath().c_str());
            host.install(*sequencer);
        }
        return sequencer;
    }

    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    modestest::BModeHostParameters host;
};

TEST_F(SequencerDopplerBoardTest, EachModesFramesArriveInTheirBlocks) {
    struct Case {
        const char* what;
        int mode;
        int live;
        bool bFrames;  // block 0 receives B frames
        int unit;      // bytes of a tagged line of block 1
        bool many;     // block 1's frame holds more than one line
    };
    const Case cases[] = {
        {"PW duplex", 3, 2, true, 52 + kTag, true},
        {"PW Doppler only", 3, 1, false, 52 + kTag, false},
        {"CW", 11, 1, false, 4 + kTag, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Sequencer> sequencer = make(c.mode);
        ASSERT_NE(sequencer, nullptr);
        setDoppler(host, c.live);
        ASSERT_TRUE(sequencer->UpdateSequencing(true));

        DataBlock* bBlock = sequencer->GetCineBlock(0);
        DataBlock* dBlock = sequencer->GetCineBlock(1);
        const int bFrame = bBlock->GetFrameSize(true);
        for (DataBlock* block : *sequencer->GetDatablocks()) {
            std::memset(block->GetBegin(true), kUntouched,
                        static_cast<size_t>(block->GetActualEnd(true) - block->GetBegin(true)));
        }
        sequencer->SetupForTransfer(true);
        ASSERT_NE(sequencer->GetFirstDMAAddr(), 0);
        ASSERT_TRUE(driver->run(sequencer->GetFirstDMAAddr(), false, false));
        auto& engine = board().area<vrk::board::DmaEngine>();
        const vrk::board::FramePlan plan = engine.plan();
        const size_t bBytes = c.bFrames ? static_cast<size_t>(bFrame) : 0;
        ASSERT_GE(plan.frameBytes(), bBytes);
        const size_t dBytes = plan.frameBytes() - bBytes;
        ASSERT_EQ(dBytes % static_cast<size_t>(c.unit), 0u);
        const int units = static_cast<int>(dBytes / static_cast<size_t>(c.unit));
        ASSERT_GE(units, 1);
        EXPECT_EQ(units > 1, c.many) << units;

        ASSERT_EQ(engine.step(2), 2);
        if (c.bFrames) {
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(wordAt(bBlock->GetBegin(true) + k * bFrame), static_cast<uint32_t>(k));
            }
        } else {
            EXPECT_EQ(bBlock->GetBegin(true)[0], kUntouched);
        }
        // Every Doppler line carries its sequence's number.
        for (int k = 0; k < 2 * units; ++k) {
            EXPECT_EQ(wordAt(dBlock->GetBegin(true) + k * c.unit), static_cast<uint32_t>(k / units))
                << k;
        }
        EXPECT_EQ(dBlock->GetBegin(true)[2 * units * c.unit], kUntouched);
        EXPECT_TRUE(board().anomalies().empty());
        ASSERT_TRUE(driver->stop());
        sequencer->ReleaseTransfer();
    }
}

}  // namespace
