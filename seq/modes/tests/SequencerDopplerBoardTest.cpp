#include <gtest/gtest.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_board/CwTransmitter.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_board/VcaChips.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/SleepClock.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "../../core/tests/SequencerTestSupport.h"
#include "../../core/tests/SimulatedBoardTest.h"
#include "support/BModeHostParameters.h"
#include "support/CwReceivePhases.h"
#include "support/DopplerHostParameters.h"
#include "support/SettingsPath.h"

namespace {

using modestest::setDoppler;
using modestest::settingsPath;
using vrk::seq::test::kUntouched;
using vrk::seq::test::wordAt;

constexpr int kTag = 4;

// The Doppler modes on the simulated board as a host runs them: the
// factory's sequencer, updated from the host's parameters, run for two
// sequences.
class SequencerDopplerBoardTest : public vrk::seq::test::SimulatedBoardTest {
  protected:
    explicit SequencerDopplerBoardTest(vrk::seq::test::BoardSetup setup = {})
        : SimulatedBoardTest(setup) {}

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

// CW Doppler on a board of each generation: only the third has a CW
// transmitter, and only there may the update say the sequence is ready.
class SequencerDopplerCwBoardTest : public SequencerDopplerBoardTest,
                                    public ::testing::WithParamInterface<int> {
  protected:
    SequencerDopplerCwBoardTest() : SequencerDopplerBoardTest({.generation = GetParam()}) {}
};

TEST_P(SequencerDopplerCwBoardTest, CwIsReadyOnlyOnABoardWithACwTransmitter) {
    const bool transmitter = GetParam() == 3;
    std::unique_ptr<Sequencer> sequencer = make(11);
    ASSERT_NE(sequencer, nullptr);
    setDoppler(host, 1);
    testing::internal::CaptureStderr();
    const bool ready = sequencer->UpdateSequencing(true);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ready, transmitter);
    EXPECT_EQ(errors.find("SequencerDoppler::LoadCW() CW VCA failure\n") != std::string::npos,
              !transmitter)
        << errors;
    if (transmitter) {
        sequencer->SetupForTransfer(true);
        ASSERT_TRUE(driver->run(sequencer->GetFirstDMAAddr(), false, false));
        EXPECT_TRUE(board().area<vrk::board::CwTransmitter>().transmitting());
        ASSERT_TRUE(driver->stop());
        sequencer->ReleaseTransfer();
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, SequencerDopplerCwBoardTest, ::testing::Values(2, 3));

// The VCA level of a phase in 50 ns steps, as the driver assigns it to a
// channel when no level has a limit: the step's lower half keeps the level
// below, the upper half goes to the next.
int vcaLevelOf(double phaseNs) {
    const int x = static_cast<int>(phaseNs);
    return x / 50 + 1 + (x % 50 <= 25 ? 0 : 1);
}

// The 32 channel levels of the last frames chips 0 (channels 0 to 15) and 1
// (16 to 31) received: words 1 to 4 and 6 to 9, two 4-bit levels each.
std::array<int, 32> vcaLevelsOnTheBoard(const vrk::board::VcaChips& chips) {
    std::array<int, 32> levels{};
    levels.fill(-1);
    for (int half = 0; half < 2; ++half) {
        if (chips.frames(half).empty()) {
            continue;
        }
        const vrk::board::VcaChips::Frame& frame = chips.frames(half).back();
        for (int w = 0; w < 8; ++w) {
            const uint8_t word = frame[static_cast<size_t>(w < 4 ? 1 + w : 2 + w)];
            levels[static_cast<size_t>(16 * half + 2 * w)] = word & 0x0F;
            levels[static_cast<size_t>(16 * half + 2 * w + 1)] = word >> 4;
        }
    }
    return levels;
}

// The levels the board's VCAs receive in CW mode are those of the phases
// worked out from the probe's geometry at the sound speed set.
TEST_F(SequencerDopplerBoardTest, CwVcaLevelsAreThoseOfTheGeometricReceivePhases) {
    struct Case {
        int soundSpeed;
        int receiveCentre;
    };
    const Case cases[] = {{1540, 47}, {1450, 47}, {1540, 60}};
    constexpr int kFocusDepth = 30000;
    constexpr double kFrequency = 5000000;
    constexpr double kPeriodNs = 200;
    // The board's levels come from whole nanoseconds of delays in tenths of
    // a micron: a phase this close to a level's edge may fall either side.
    constexpr double kPhaseTolerance = 1.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.soundSpeed) + " m/s, receive centre " +
                     std::to_string(c.receiveCentre));
        std::unique_ptr<Sequencer> sequencer = make(11);
        ASSERT_NE(sequencer, nullptr);
        setDoppler(host, 1);
        host.set(8, c.soundSpeed);
        host.set(6003, c.receiveCentre);
        host.set(6006, kFocusDepth);
        host.set(6007, kFocusDepth);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(sequencer->UpdateSequencing(true));
        testing::internal::GetCapturedStdout();
        const std::array<int, 32> levels =
            vcaLevelsOnTheBoard(board().area<vrk::board::VcaChips>());
        const std::array<double, 32> phases = modestest::cwReceivePhases(
            probe.elements, probe.pitch, c.receiveCentre, kFocusDepth, c.soundSpeed, kFrequency);
        for (int channel = 0; channel < 32; ++channel) {
            const double phase = phases[static_cast<size_t>(channel)];
            bool matches = false;
            for (double shift : {-kPhaseTolerance, 0.0, kPhaseTolerance}) {
                const double shifted = std::fmod(phase + shift + kPeriodNs, kPeriodNs);
                matches = matches || vcaLevelOf(shifted) == levels[static_cast<size_t>(channel)];
            }
            EXPECT_TRUE(matches) << "channel " << channel << ": level "
                                 << levels[static_cast<size_t>(channel)] << ", phase " << phase;
        }
    }
}

}  // namespace
