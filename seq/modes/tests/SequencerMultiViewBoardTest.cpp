/*
 * Runs the multi-view and sweep modes end to end on the simulated board and checks that frames
 * land only in the block of the active display. Host rectangles set each display's lines and
 * samples, 2000 and 4000 choose the active display, and 3000 gives the sweeps per sequence. Every
 * test fills the blocks with kUntouched, runs two sequences through the DMA engine and reads the
 * tag words back. It then stops the driver and releases the transfer.
 */
#include <gtest/gtest.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/SleepClock.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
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

// The display and sweep modes on the simulated board as a host runs them:
// the factory's sequencer, updated from the host's parameters, run for two
// sequences.
class SequencerMultiViewBoardTest : public vrk::seq::test::SimulatedBoardTest {};

// The table pairs display 0 with 500's 128 × 1024 rectangle, display 1 with 2001 and 4001's 64 ×
// 512, and display 3 with 2501's 16 × 256, each in the block of the same index.
TEST_F(SequencerMultiViewBoardTest, EachModesFramesArriveInTheActiveDisplaysBlock) {
    struct Case {
        int mode;
        int display;  // the active display, -1 for a mode without displays
        int sweeps;   // frames per sequence
        int block;    // the block that receives them
        int lines;
        int samples;
    };
    // Mode 8 has no display and sends three sweeps a sequence to block 0; mode 10 sends two to
    // block 1.
    const Case cases[] = {
        {6, 1, 1, 1, 64, 512},    {7, 3, 1, 3, 16, 256},  {7, 0, 1, 0, 128, 1024},
        {8, -1, 3, 0, 128, 1024}, {10, 1, 2, 1, 64, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QelProbe probe = vrk::seq::test::linearProbe();
        CineMemory collection;
        CineMemory cine;
        ASSERT_TRUE(collection.create(16 << 20, driver->getWinDriverHandle()));
        ASSERT_TRUE(cine.create(16 << 20));
        std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(c.mode));
        ASSERT_NE(sequencer, nullptr);
        ASSERT_TRUE(sequencer->Create(driver.get(), &collection, &cine, &probe));
        sequencer->SetFwPath(settingsPath().c_str());
        modestest::BModeHostParameters host;
        host.set(500, VRK_RECT(0, 0, 127, 1024));
        host.set(2001, VRK_RECT(0, 0, 63, 512));
        host.set(4001, VRK_RECT(0, 0, 63, 512));
        host.set(2500, VRK_RECT(0, 0, 31, 256));
        host.set(2501, VRK_RECT(0, 0, 15, 256));
        host.set(2000, c.display);
        host.set(4000, c.display);
        host.set(3000, c.sweeps);
        host.set(3001, 1500);
        host.set(3002, 0);
        host.install(*sequencer);
        ASSERT_TRUE(sequencer->UpdateSequencing(true));

        DataBlock* block = sequencer->GetCineBlock(c.block);
        const int frameBytes = block->GetFrameSize(true);
        // Lines × samples plus the 4-byte tag: 64 × 512 + 4 = 32772 for display 1.
        ASSERT_EQ(frameBytes, c.lines * c.samples + 4);
        // Every block but the receiving one must keep what it holds.
        const std::vector<DataBlock*>& blocks = *sequencer->GetDatablocks();
        for (DataBlock* other : blocks) {
            std::memset(other->GetBegin(true), kUntouched,
                        static_cast<size_t>(other->GetActualEnd(true) - other->GetBegin(true)));
        }

        sequencer->SetupForTransfer(true);
        ASSERT_NE(sequencer->GetFirstDMAAddr(), 0);
        ASSERT_TRUE(driver->run(sequencer->GetFirstDMAAddr(), false, false));
        auto& engine = board().area<vrk::board::DmaEngine>();
        const vrk::board::FramePlan plan = engine.plan();
        // A sequence holds every sweep's frame back to back.
        EXPECT_EQ(plan.frameBytes(), static_cast<size_t>(c.sweeps) * frameBytes);
        // The rate counts sweeps, not sequences: sweeps frames per plan.ticks × 25 ns.
        EXPECT_NEAR(c.sweeps * 1e9 / (static_cast<double>(plan.ticks) * 25.0),
                    sequencer->GetFR(false), 1e-9);

        ASSERT_EQ(engine.step(2), 2);
        // Each sweep fills one frame and carries its sequence's number.
        for (int k = 0; k < 2 * c.sweeps; ++k) {
            // With 3 sweeps, frames 0 to 2 read 0 and frames 3 to 5 read 1.
            EXPECT_EQ(wordAt(block->GetBegin(true) + k * frameBytes),
                      static_cast<uint32_t>(k / c.sweeps))
                << k;
        }
        const unsigned char* next = block->GetBegin(true) + 2 * c.sweeps * frameBytes;
        EXPECT_EQ(next[0], kUntouched);
        // Every other block is checked at its first byte and at the start of its second frame.
        for (DataBlock* other : blocks) {
            if (other != block) {
                EXPECT_EQ(other->GetBegin(true)[0], kUntouched);
                EXPECT_EQ(other->GetBegin(true)[other->GetFrameSize(true)], kUntouched);
            }
        }
        EXPECT_TRUE(board().anomalies().empty());
        ASSERT_TRUE(driver->stop());
        sequencer->ReleaseTransfer();
    }
}

// A display beyond the blocks would leave the chain without a transfer: the
// update is refused rather than a run started that fills nothing.
TEST_F(SequencerMultiViewBoardTest, ADisplayWithoutABlockIsNotLoaded) {
    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    ASSERT_TRUE(collection.create(8 << 20, driver->getWinDriverHandle()));
    ASSERT_TRUE(cine.create(8 << 20));
    std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(7));
    ASSERT_TRUE(sequencer->Create(driver.get(), &collection, &cine, &probe));
    sequencer->SetFwPath(settingsPath().c_str());
    modestest::BModeHostParameters host;
    // Display 5 has no block, so the full update must fail.
    host.set(2000, 5);
    host.set(2001, VRK_RECT(0, 0, 63, 512));
    host.set(2500, VRK_RECT(0, 0, 31, 256));
    host.set(2501, VRK_RECT(0, 0, 15, 256));
    host.install(*sequencer);
    EXPECT_FALSE(sequencer->UpdateSequencing(true));
    // Display 2 has a block; a later partial update is accepted and yields a DMA chain.
    host.set(2000, 2);
    ASSERT_TRUE(sequencer->UpdateSequencing(false));
    sequencer->SetupForTransfer(true);
    EXPECT_NE(sequencer->GetFirstDMAAddr(), 0);
    sequencer->ReleaseTransfer();
}

// Switching the live display leaves the other displays' blocks as they were:
// their lines, line size and frame, and the frames they keep. Every block
// holds as many frames as the chain runs, whichever of them receives the
// frames.
TEST_F(SequencerMultiViewBoardTest, SwitchingTheLiveDisplayKeepsTheOtherBlocksAndTheirFrames) {
    struct Case {
        const char* what;
        int mode;
        int display;    // the display switched to
        VRK_RECT rect;  // its rectangle
    };
    const Case cases[] = {
        {"dual B", 6, 1, VRK_RECT(0, 0, 63, 512)},
        {"quad B, a deeper display 3", 7, 3, VRK_RECT(0, 0, 127, 2048)},
        {"dual BX", 10, 1, VRK_RECT(0, 0, 63, 512)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modestest::ModeOnBoard mode;
        ASSERT_TRUE(mode.create(*driver, c.mode));
        Sequencer* sequencer = mode.sequencer.get();
        modestest::BModeHostParameters host;
        host.set(500, VRK_RECT(0, 0, 127, 1024));
        // Only the display switched to gets the case's rectangle; 4001 always gets it.
        host.set(2001, c.display == 1 ? c.rect : VRK_RECT(0, 0, 63, 512));
        host.set(4001, c.rect);
        host.set(2500, VRK_RECT(0, 0, 31, 256));
        host.set(2501, c.display == 3 ? c.rect : VRK_RECT(0, 0, 15, 256));
        host.set(2000, 0);
        host.set(4000, 0);
        host.set(3000, 1);
        host.set(3001, 1500);
        host.set(3002, 0);
        host.install(*sequencer);

        const std::vector<DataBlock*>& blocks = *sequencer->GetDatablocks();
        // Runs two sequences into live and checks their tags. With more than two frames in a ring,
        // the two sequences fill frames 0 and 1 without the ring turning.
        auto runTwoFrames = [&](const DataBlock& live) {
            const int frame = live.GetFrameSize(true);
            // The chain's frames fit every block, and every block's ring
            // turns with the chain.
            const int frames = mode.collection.getDmaController()->getNumFrames();
            ASSERT_GT(frames, 2);
            for (const DataBlock* block : blocks) {
                // Every block, live or not, must fit the chain's frame count so that all rings
                // stay in step.
                EXPECT_EQ(block->GetNumFitFrames(true), frames);
            }
            sequencer->SetupForTransfer(true);
            ASSERT_TRUE(driver->run(sequencer->GetFirstDMAAddr(), false, false));
            auto& engine = board().area<vrk::board::DmaEngine>();
            EXPECT_EQ(engine.plan().frameBytes(), static_cast<size_t>(frame));
            ASSERT_EQ(engine.step(2), 2);
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(wordAt(live.GetBegin(true) + k * frame), static_cast<uint32_t>(k));
            }
            EXPECT_TRUE(board().anomalies().empty());
            ASSERT_TRUE(driver->stop());
            sequencer->ReleaseTransfer();
        };

        ASSERT_TRUE(sequencer->UpdateSequencing(true));
        const DataBlock& first = *blocks[0];
        const int lines = first.GetNumLines();
        const int lineSize = first.GetLineSize();
        const int frame = first.GetFrameSize(true);
        // Display 0 runs first: block 0's 128 × 1024 frame plus tag.
        ASSERT_EQ(frame, 128 * 1024 + 4);
        mode.markUntouched();
        runTwoFrames(first);
        // Keeps a copy of frame 1, written by sequence 1, to compare with after the switch.
        const std::vector<unsigned char> kept(first.GetBegin(true) + frame,
                                              first.GetBegin(true) + 2 * frame);

        host.set(2000, c.display);
        host.set(4000, c.display);
        // The partial update must leave block 0's geometry as it was.
        ASSERT_TRUE(sequencer->UpdateSequencing(false));
        EXPECT_EQ(first.GetNumLines(), lines);
        EXPECT_EQ(first.GetLineSize(), lineSize);
        EXPECT_EQ(first.GetFrameSize(true), frame);
        const DataBlock& live = *blocks[static_cast<size_t>(c.display)];
        VRK_RECT liveLines;
        // The live frame size is the converted rectangle's width in lines times its depth, plus
        // the tag.
        vrk_utils::ConvertRect(c.rect, 128, mode.probe.elements, liveLines);
        EXPECT_EQ(live.GetFrameSize(true), vrk_utils::RectWidth(liveLines) * c.rect.bottom + 4);
        runTwoFrames(live);
        // Block 0's last frame reads back as it was, at its own stride.
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), first.GetBegin(true) + frame));
        EXPECT_EQ(wordAt(first.GetBegin(true) + frame), 1u);
    }
}

}  // namespace
