/*
 * Runs the M and RF sequencer modes end to end on the simulated board. Each test builds a
 * sequencer from the factory, installs host parameters and updates sequencing. It then starts the
 * driver at the first DMA address and steps the DMA engine through two sequences. Blocks are
 * filled with kUntouched beforehand, so any byte that still holds it afterwards was never written.
 * The engine's frame plan gives the bytes one sequence sends, and the tag word at the start of
 * each frame or line gives the number of the sequence that wrote it. Each case stops the driver
 * and releases the transfer before the next sequencer is built.
 */
#include <gtest/gtest.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/SleepClock.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../core/tests/SequencerTestSupport.h"
#include "../../core/tests/SimulatedBoardTest.h"
#include "support/BModeHostParameters.h"
#include "support/ModeOnBoard.h"
#include "support/SettingsPath.h"

namespace {

using modestest::settingsPath;
using vrk::seq::test::kUntouched;
using vrk::seq::test::wordAt;

// Bytes of the tag word that leads each frame or tagged line; wordAt reads it back as the sequence
// number.
constexpr int kTag = 4;
// 104 samples of sample volume: 3800 microns at 38 microns a sample (100),
// raised to a multiple of 8.
constexpr int kSvBytes = 104;

// The M and RF modes on the simulated board as a host runs them: the
// factory's sequencer, updated from the host's parameters, run for two
// sequences.
class SequencerMAndRFBoardTest : public vrk::seq::test::SimulatedBoardTest {};

// Splits each sequence's plan into block 0's B frame and what is left for block 1. After two
// sequences it checks that each receiving block holds exactly the tagged units written and nothing
// past them.
TEST_F(SequencerMAndRFBoardTest, EachModesFramesArriveInTheirBlocks) {
    struct Case {
        const char* what;
        int mode;
        // Value for host parameter 1005, M Mode: 1 gives the M-only case, where block 0 receives
        // nothing.
        int mMode;
        // Value for 5500, RF Enabled: 0 B only, 1 RF only, 2 both; mode 18 must still get both
        // when the host gives 0.
        int rfEnabled;
        bool bFrames;       // block 0 receives B frames
        int secondUnit;     // bytes of a tagged line of block 1; 0: block 1 receives nothing
        bool mInterleaved;  // block 1's frame holds one M line per period
    };
    // For the RF cases the unit is a whole frame: 128 lines of 2048 two-byte samples behind one
    // tag.
    const Case cases[] = {
        {"M interleaved", 1, 0, 0, true, kSvBytes + kTag, true},
        {"M only", 1, 1, 0, false, kSvBytes + kTag, false},
        {"B lines only", 12, 0, 0, true, 0, false},
        {"RF lines only", 12, 0, 1, false, 128 * 2048 * 2 + kTag, false},
        {"B and RF lines", 12, 0, 2, true, 128 * 2048 * 2 + kTag, false},
        {"B and RF whatever the host says", 18, 0, 0, true, 128 * 2048 * 2 + kTag, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelProbe probe = vrk::seq::test::linearProbe();
        CineMemory collection;
        CineMemory cine;
        // Each case builds fresh 16 MiB memories, so no case can see another case's frames.
        ASSERT_TRUE(collection.create(16 << 20, driver->getWinDriverHandle()));
        ASSERT_TRUE(cine.create(16 << 20));
        std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(c.mode));
        ASSERT_NE(sequencer, nullptr);
        ASSERT_TRUE(sequencer->Create(driver.get(), &collection, &cine, &probe));
        sequencer->SetFwPath(settingsPath().c_str());
        modestest::BModeHostParameters host;
        // Line position 64, period 2000, no steering, sample volume start 5000 and size 3800 (100
        // samples, 104 after rounding), then the case's M mode and RF choice.
        host.set(1000, 64);
        host.set(1001, 2000);
        host.set(1002, 0);
        host.set(1003, 5000);
        host.set(1004, 3800);
        host.set(1005, c.mMode);
        host.set(5500, c.rfEnabled);
        host.install(*sequencer);
        ASSERT_TRUE(sequencer->UpdateSequencing(true));

        DataBlock* bBlock = sequencer->GetCineBlock(0);
        DataBlock* second = sequencer->GetCineBlock(1);
        // A B frame is 128 lines of 1024 one-byte samples plus the tag: 131072 + 4 = 131076 bytes.
        const int bFrame = bBlock->GetFrameSize(true);
        ASSERT_EQ(bFrame, 128 * 1024 + kTag);
        // Marks each block's whole area up to its actual end, so the checks below catch any write,
        // including a stray one into the wrong block.
        for (DataBlock* block : *sequencer->GetDatablocks()) {
            std::memset(block->GetBegin(true), kUntouched,
                        static_cast<size_t>(block->GetActualEnd(true) - block->GetBegin(true)));
        }

        sequencer->SetupForTransfer(true);
        ASSERT_NE(sequencer->GetFirstDMAAddr(), 0);
        ASSERT_TRUE(driver->run(sequencer->GetFirstDMAAddr(), false, false));
        auto& engine = board().area<vrk::board::DmaEngine>();
        const vrk::board::FramePlan plan = engine.plan();
        // In the M-only and RF-only cases nothing goes to block 0, so the whole plan belongs to
        // block 1.
        const size_t bBytes = c.bFrames ? static_cast<size_t>(bFrame) : 0;
        ASSERT_GE(plan.frameBytes(), bBytes);
        // Example: M only sends 108 bytes a sequence, one unit of 104 samples plus tag; M
        // interleaved sends the B frame plus one tagged M line per period, so more than one unit.
        const size_t secondBytes = plan.frameBytes() - bBytes;
        int units = 0;
        if (c.secondUnit > 0) {
            ASSERT_EQ(secondBytes % static_cast<size_t>(c.secondUnit), 0u);
            units = static_cast<int>(secondBytes / static_cast<size_t>(c.secondUnit));
            EXPECT_EQ(units > 1, c.mInterleaved) << units;
        } else {
            EXPECT_EQ(secondBytes, 0u);
        }

        // step(2) must report two sequences run, which makes every later offset exact.
        ASSERT_EQ(engine.step(2), 2);
        if (c.bFrames) {
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(wordAt(bBlock->GetBegin(true) + k * bFrame), static_cast<uint32_t>(k));
            }
            // The byte just past the second frame must stay untouched: the engine wrote exactly
            // two frames.
            EXPECT_EQ(bBlock->GetBegin(true)[2 * bFrame], kUntouched);
        } else {
            EXPECT_EQ(bBlock->GetBegin(true)[0], kUntouched);
        }
        if (units > 0) {
            // Every line of block 1 carries its sequence's number.
            for (int k = 0; k < 2 * units; ++k) {
                // Unit k belongs to sequence k / units: with 3 units a sequence, units 0 to 2
                // carry 0 and units 3 to 5 carry 1.
                EXPECT_EQ(wordAt(second->GetBegin(true) + k * c.secondUnit),
                          static_cast<uint32_t>(k / units))
                    << k;
            }
            EXPECT_EQ(second->GetBegin(true)[2 * units * c.secondUnit], kUntouched);
        } else {
            EXPECT_EQ(second->GetBegin(true)[0], kUntouched);
        }
        // The board must record no anomalies during the run.
        EXPECT_TRUE(board().anomalies().empty());
        ASSERT_TRUE(driver->stop());
        sequencer->ReleaseTransfer();
    }
}

// The M line as the board sends it against the M block that receives it:
// every sample of the sample volume, in the block's one byte a sample,
// whatever the B image's sample width.
TEST_F(SequencerMAndRFBoardTest, TheMLineFillsItsBlockLineInEitherSampleWidth) {
    // Runs once with 8-bit and once with 16-bit B samples, set through parameter 502; the M line's
    // size must not change with it.
    for (const bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        modestest::ModeOnBoard mode;
        ASSERT_TRUE(mode.create(*driver, 1));
        Sequencer* sequencer = mode.sequencer.get();
        modestest::BModeHostParameters host;
        host.set(502, sixteenBit ? 1 : 0);
        host.set(1000, 64);
        host.set(1001, 2000);
        host.set(1003, 5000);
        host.set(1004, 3800);
        host.set(1005, 1);
        host.install(*sequencer);
        ASSERT_TRUE(sequencer->UpdateSequencing(true));

        const DataBlock& mBlock = *sequencer->GetCineBlock(1);
        // 104 one-byte samples whatever 502 says, and a frame of one tagged line.
        ASSERT_EQ(mBlock.GetLineSize(), kSvBytes);
        ASSERT_EQ(mBlock.GetFrameSize(true), kSvBytes + kTag);
        sequencer->SetupForTransfer(true);
        ASSERT_TRUE(driver->run(sequencer->GetFirstDMAAddr(), false, false));
        auto& engine = board().area<vrk::board::DmaEngine>();
        int mLines = 0;
        // Counts the plan's M lines and checks that each sends kSvBytes; dataBytes / sampleBytes
        // equals dataBytes only when sampleBytes is 1.
        for (const vrk::board::FramePlan::Line& line : engine.plan().lines) {
            if (line.kind == vrk::board::FramePlan::Kind::M) {
                ++mLines;
                EXPECT_EQ(line.dataBytes, static_cast<uint32_t>(kSvBytes));
                EXPECT_EQ(line.dataBytes / line.sampleBytes, static_cast<uint32_t>(kSvBytes));
            }
        }
        // M Mode 1 is M only, so each sequence holds a single M line.
        EXPECT_EQ(mLines, 1);
        ASSERT_EQ(engine.step(2), 2);
        for (int k = 0; k < 2; ++k) {
            const unsigned char* line = mBlock.GetBegin(true) + k * (kSvBytes + kTag);
            EXPECT_EQ(wordAt(line), static_cast<uint32_t>(k));
            // The last sample of each line holds the generator's M pattern, which shows the line
            // was filled to its end and not cut short.
            EXPECT_EQ(line[kTag + kSvBytes - 1],
                      vrk::board::FrameGenerator::patternOf(vrk::board::FramePlan::Kind::M));
        }
        EXPECT_TRUE(board().anomalies().empty());
        ASSERT_TRUE(driver->stop());
        sequencer->ReleaseTransfer();
    }
}

}  // namespace
