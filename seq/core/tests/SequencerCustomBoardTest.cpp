#include <gtest/gtest.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_board/FpgaMemoryPort.h>
#include <vrk_board/TableMemories.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/SequencerCustom.h>
#include <vrk_utils/DataBlock.h>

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
