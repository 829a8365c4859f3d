#include <gtest/gtest.h>
#include <vrk_board/CwTransmitter.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_board/FpgaMemoryPort.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_board/MotorController.h>
#include <vrk_board/TableMemories.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/SequencerCustom.h>
#include <vrk_utils/DataBlock.h>

#include <functional>
#include <string>
#include <vector>

#include "SequencerTestSupport.h"
#include "SimulatedBoardTest.h"

namespace {

using vrk::seq::test::lineOptions;
using vrk::seq::test::receiveAt;
using vrk::seq::test::transmitAt;
using vrk::seq::test::wordAt;

// A custom sequence on the simulated board, from the first line to frames
// in the collection memory, the way the acquisition engine drives it: here
// behind the second PCI interface and without DDR memory.
class SequencerCustomBoardTest : public vrk::seq::test::SimulatedBoardTest {
  protected:
    SequencerCustomBoardTest() : SimulatedBoardTest({.pciVersion = 2, .ddr = false}) {}
};

// One sequencer on the board, run frame by frame.
class SequencerCustomRunTest : public SequencerCustomBoardTest {
  protected:
    // The sequencer bound to the board, with one gain entry.
    void bind() {
        ASSERT_TRUE(collection.create(1 << 20, driver->getWinDriverHandle()));
        ASSERT_TRUE(cine.create(1 << 20));
        ASSERT_TRUE(sequencer.Create(driver.get(), &collection, &cine, &probe));
        ASSERT_TRUE(sequencer.AddTGC(0.5));
    }

    // Adds a line at an element; its bytes or -1.
    int addLine(int element, const customSequenceInfo& options) {
        shootInfo shoot = transmitAt(element);
        focusInfo focus = receiveAt(element);
        return sequencer.AddCustomLine(0, &focus, &shoot, options);
    }

    // Runs the loaded sequence for one frame and stops; the frame as it
    // landed in the collection memory.
    std::vector<unsigned char> runOneFrame() {
        collection.erase();
        sequencer.SetupForTransfer(true);
        std::vector<unsigned char> frame;
        if (!driver->run(sequencer.GetFirstDMAAddr(), false, false)) {
            ADD_FAILURE() << "the board did not start";
            sequencer.ReleaseTransfer();
            return frame;
        }
        EXPECT_EQ(board().area<vrk::board::DmaEngine>().step(1), 1);
        transmitting = board().area<vrk::board::CwTransmitter>().transmitting();
        const unsigned char* begin = sequencer.GetCineBlock(0)->GetBegin(true);
        frame.assign(begin, begin + sequencer.GetFrameSize());
        EXPECT_TRUE(driver->stop());
        sequencer.ReleaseTransfer();
        return frame;
    }

    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    SequencerCustom sequencer;
    // Whether the CW transmitter was on during the last run.
    bool transmitting = false;
};

TEST_F(SequencerCustomBoardTest, FramesLandAtTheDataBlocksStrideAndTheChainLoops) {
    QelProbe probe = vrk::seq::test::linearProbe();
    constexpr int kLines = 4;
    constexpr int kLineBytes = 2000;  // 1000 samples of a B line
    constexpr int kFrameBytes = kLines * kLineBytes + 4;
    constexpr int kSlots = 5;
    CineMemory collection;
    CineMemory cine;
    ASSERT_TRUE(collection.create(kSlots * kFrameBytes + 100, driver->getWinDriverHandle()));
    ASSERT_TRUE(cine.create(1 << 20));

    SequencerCustom sequencer;
    ASSERT_TRUE(sequencer.Create(driver.get(), &collection, &cine, &probe));
    sequencer.SetPower(15, 10, 10);
    ASSERT_TRUE(sequencer.AddTGC(0.5));
    ASSERT_TRUE(sequencer.BeginSequence(true));
    for (int line = 0; line < kLines; ++line) {
        shootInfo shoot = transmitAt(40 + 10 * line);
        focusInfo focus = receiveAt(40 + 10 * line);
        const int bytes = sequencer.AddCustomLine(0, &focus, &shoot, lineOptions(19250));
        ASSERT_EQ(bytes, line == 0 ? kLineBytes + 4 : kLineBytes);
    }
    ASSERT_EQ(sequencer.EndSequence(), kFrameBytes);

    // The gain table reached the board as its 1000 words: a gain of 0.5 is
    // 1500, scaled down to 850 on this generation, beside the digital 64.
    auto& memories = board().area<vrk::board::TableMemories>();
    EXPECT_EQ(memories.word(vrk::board::TableMemories::Coefficients, 999), (64u << 16) | 850u);
    EXPECT_EQ(memories.word(vrk::board::TableMemories::Coefficients, 1000), 0u);

    DataBlock* block = sequencer.GetCineBlock(0);
    ASSERT_EQ(block->GetFrameSize(true), kFrameBytes);
    ASSERT_EQ(block->GetNumFitFrames(true), kSlots);

    collection.erase();
    sequencer.SetupForTransfer(true);
    ASSERT_NE(sequencer.GetFirstDMAAddr(), 0);
    ASSERT_TRUE(driver->run(sequencer.GetFirstDMAAddr(), false, false));
    auto& engine = board().area<vrk::board::DmaEngine>();
    EXPECT_EQ(engine.plan().frameBytes(), static_cast<size_t>(kFrameBytes));

    ASSERT_EQ(engine.step(3), 3);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(wordAt(block->GetBegin(true) + k * kFrameBytes), k);
    }
    // Past the last slot the chain starts again at the first.
    ASSERT_EQ(engine.step(4), 4);
    const uint32_t expected[kSlots] = {5, 6, 2, 3, 4};
    for (int k = 0; k < kSlots; ++k) {
        EXPECT_EQ(wordAt(block->GetBegin(true) + k * kFrameBytes), expected[k]) << k;
    }
    EXPECT_TRUE(board().anomalies().empty());

    ASSERT_TRUE(driver->stop());
    sequencer.ReleaseTransfer();
    EXPECT_FALSE(engine.active());

    // A new sequence is loaded while stopped; a running board refuses it.
    ASSERT_TRUE(sequencer.BeginSequence(true));
    shootInfo shoot = transmitAt(64);
    focusInfo focus = receiveAt(64);
    ASSERT_GT(sequencer.AddCustomLine(0, &focus, &shoot, lineOptions(19250)), 0);
    ASSERT_EQ(sequencer.EndSequence(), kLineBytes + 4);
    sequencer.SetupForTransfer(true);
    ASSERT_TRUE(driver->run(sequencer.GetFirstDMAAddr(), false, false));
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(sequencer.AddCustomLine(0, &focus, &shoot, lineOptions(19250)), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sequencer.EndSequence(), -1);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(driver->stop());
    sequencer.ReleaseTransfer();
}

// A decimated line is sampled at 40 MHz / 2^decimation, the rate its size
// is reckoned at: read at that rate, the phantom's point reflectors lie at
// their depths. Sample s of a line of decimation d lies at s x 2^d x 19.25
// microns (1540 m/s), less the board's receive latency of 20 ticks.
TEST_F(SequencerCustomRunTest, DecimatedLinesShowTheReflectorsAtTheirDepths) {
    bind();
    constexpr double kSampleMicrons = 19.25;
    constexpr double kLatencyMicrons = 20 * kSampleMicrons;
    for (int decimation = 0; decimation <= 3; ++decimation) {
        SCOPED_TRACE("decimation " + std::to_string(decimation));
        ASSERT_TRUE(sequencer.BeginSequence(true));
        customSequenceInfo options = lineOptions(40000);
        options.decimation = decimation;
        ASSERT_GT(addLine(64, options), 0);
        ASSERT_GT(sequencer.EndSequence(), 0);
        const std::vector<unsigned char> frame = runOneFrame();
        ASSERT_EQ(frame.size(), static_cast<size_t>(sequencer.GetFrameSize()));
        // One line: every reflector lies across it. Two bytes a B sample,
        // each holding the echo, after the 4-byte tag.
        const size_t samples = (frame.size() - 4) / 2;
        for (const auto& reflector : vrk::board::FrameGenerator::reflectors()) {
            const int echo = 250 - static_cast<int>(reflector.depthMicrons / 1000);
            std::vector<size_t> hits;
            for (size_t s = 0; s < samples; ++s) {
                if (frame[4 + 2 * s] == echo) {
                    hits.push_back(s);
                }
            }
            ASSERT_FALSE(hits.empty()) << reflector.depthMicrons << " microns not in the line";
            const double centre = (hits.front() + hits.back()) / 2.0;
            const double depthMm =
                (centre * (1 << decimation) * kSampleMicrons + kLatencyMicrons) / 1000.0;
            EXPECT_NEAR(depthMm, reflector.depthMicrons / 1000.0, 0.25);
        }
    }
}

// The CW transmitter runs with a sequence that has an accepted
// transmit-only line, and with no other: neither the sequence before nor a
// refused transmit-only line leaves it on.
TEST_F(SequencerCustomRunTest, OnlyAnAcceptedTransmitOnlyLineRunsTheCwTransmitter) {
    bind();
    customSequenceInfo push = lineOptions(0);
    push.extendedTransmit = true;
    push.lineDuration = 100000;
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GE(addLine(40, push), 0);
    ASSERT_GT(addLine(64, lineOptions(19250)), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    runOneFrame();
    EXPECT_TRUE(transmitting);

    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(64, lineOptions(19250)), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    runOneFrame();
    EXPECT_FALSE(transmitting) << "left on by the sequence before";

    ASSERT_TRUE(sequencer.BeginSequence(true));
    customSequenceInfo refused = push;
    refused.lineDuration = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(addLine(40, refused), -1);
    testing::internal::GetCapturedStderr();
    ASSERT_GT(addLine(64, lineOptions(19250)), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    runOneFrame();
    EXPECT_FALSE(transmitting) << "turned on by a refused line";
}

// A motor word holds its steps in bits 0-5, below the step flag (bit 6)
// and the direction (bit 7, forward): 63 steps a frame reach the motor's
// memory as such, and 64, which no word holds, are refused and leave the
// motor off.
TEST_F(SequencerCustomRunTest, MotorStepsBeyondAWordAreRefused) {
    bind();
    auto& motor = board().area<vrk::board::MotorController>();
    ASSERT_TRUE(sequencer.SetupMotor(true, 4, 63));
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(64, lineOptions(19250)), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    ASSERT_EQ(motor.tableLength(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(motor.memory().word(i), 63u | 0x40u | (i < 4 ? 0x80u : 0u)) << i;
    }

    for (int steps : {64, 100, 128}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(sequencer.SetupMotor(true, 4, steps));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "SequencerCustom::SetupMotor() Invalid motor settings\n")
            << steps;
    }
    const uint64_t loads = motor.memory().writes();
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(64, lineOptions(19250)), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    EXPECT_EQ(motor.memory().writes(), loads) << "motor words loaded for a refused set-up";
}

// A collection memory made anew under the bound sequencer took the DMA
// controller that the sequence's frames are described to: each step of a
// sequence begun before is refused with its line, and once Create binds the
// memories again a sequence runs into the new memory.
TEST_F(SequencerCustomRunTest, ASequenceOverACollectionMadeAnewIsRefusedUntilCreate) {
    const struct {
        const char* call;
        std::function<bool()> refused;
    } steps[] = {
        {"BeginSequence", [this] { return !sequencer.BeginSequence(true); }},
        {"AddCustomLine", [this] { return addLine(64, lineOptions(19250)) == -1; }},
        {"EndSequence", [this] { return sequencer.EndSequence() == -1; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        bind();
        ASSERT_TRUE(sequencer.BeginSequence(true));
        ASSERT_GT(addLine(64, lineOptions(19250)), 0);
        ASSERT_TRUE(collection.create(1 << 19, driver->getWinDriverHandle()));
        testing::internal::CaptureStderr();
        EXPECT_TRUE(step.refused());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "SequencerCustom::" + std::string(step.call) +
                      "() A frame memory was freed or made anew since Create\n");
    }
    ASSERT_TRUE(sequencer.Create(driver.get(), &collection, &cine, &probe));
    ASSERT_TRUE(sequencer.AddTGC(0.5));
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(64, lineOptions(19250)), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    const std::vector<unsigned char> frame = runOneFrame();
    ASSERT_FALSE(frame.empty());
    EXPECT_GE(sequencer.GetCineBlock(0)->GetBegin(true), collection.getBase());
}

// The compression memory has a 14-bit address: a table of another length
// is refused with a message, and the board keeps the one accepted before,
// whole (a longer table would have overwritten its first entries).
TEST_F(SequencerCustomBoardTest, CompressionTablesOfAnotherLengthAreRefused) {
    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    ASSERT_TRUE(collection.create(1 << 20, driver->getWinDriverHandle()));
    SequencerCustom sequencer;
    ASSERT_TRUE(sequencer.Create(driver.get(), &collection, nullptr, &probe));
    ASSERT_TRUE(sequencer.AddTGC(0.5));

    std::vector<char> accepted(16384);
    for (size_t i = 0; i < accepted.size(); ++i) {
        accepted[i] = static_cast<char>(255 - i / 64);
    }
    ASSERT_TRUE(sequencer.LoadCompressionTable(accepted.data(), 16384));
    std::vector<char> other(32768, 7);
    for (int length : {32768, 16383, 100}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(sequencer.LoadCompressionTable(other.data(), length)) << length;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "SequencerCustom::LoadCompressionTable() The table must hold 16384 entries\n");
    }

    ASSERT_TRUE(sequencer.BeginSequence(true));
    shootInfo shoot = transmitAt(64);
    focusInfo focus = receiveAt(64);
    ASSERT_GT(sequencer.AddCustomLine(0, &focus, &shoot, lineOptions(19250)), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    const auto& memory = board().area<vrk::board::FpgaMemoryPort>();
    for (uint32_t i = 0; i < 16384; ++i) {
        ASSERT_EQ(memory.word(16, i), 255 - i / 64) << i;
    }
}

}  // namespace
