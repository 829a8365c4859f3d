#include <gtest/gtest.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/SleepClock.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../core/tests/SequencerTestSupport.h"
#include "../../core/tests/SimulatedBoardTest.h"
#include "support/BModeHostParameters.h"
#include "support/SettingsPath.h"

namespace {

using modestest::settingsPath;
using vrk::seq::test::kUntouched;
using vrk::seq::test::wordAt;

// The bytes of one frame of a block: every block of a colour mode holds the
// same number of collection frames, and a frame of the Doppler block is
// several tagged lines.
int frameOf(const DataBlock& block, int frames) {
    return frames > 0 ? static_cast<int>((block.GetActualEnd(true) - block.GetBegin(true)) / frames)
                      : 0;
}

// The colour modes on the simulated board as a host runs them: the
// factory's sequencer, updated from the host's parameters, run for two
// sequences.
class SequencerColorBoardTest : public vrk::seq::test::SimulatedBoardTest {};

TEST_F(SequencerColorBoardTest, EachModesFramesArriveInTheLiveImagesBlocks) {
    struct Case {
        const char* what;
        int mode;
        int activeDisplay;
        size_t bBlock;      // the live image's B (or RF) block
        size_t colorBlock;  // the live image's colour block
        int triplexMode;
    };
    const Case cases[] = {
        {"colour", 2, 0, 0, 1, 0},
        {"colour, mode 13", 13, 0, 0, 1, 0},
        {"colour RF", 17, 0, 0, 1, 0},
        {"dual colour, first image live", 9, 0, 0, 1, 0},
        {"dual colour, second image live", 9, 1, 2, 3, 0},
        {"triplex, colour flow", 4, 0, 0, 2, 0},
        {"triplex, live", 4, 0, 0, 2, 2},
        // The CW line that opens each burst receives nothing, as the pulsed
        // one does, so the frame fits the Doppler block.
        {"CW triplex, live", 16, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
        host.set(1000, 64);
        host.set(1001, 1000);
        host.set(1004, 1000);
        host.set(1407, 250);
        host.set(1413, 1);
        host.set(4500, c.triplexMode);
        // The CW groups, clear of each other; the other modes do not ask.
        host.set(1401, 5000000);
        const int cw[][2] = {{6002, 40}, {6003, 80},   {6004, 16},
                             {6005, 16}, {6006, 1000}, {6007, 100000}};
        for (const auto& value : cw) {
            host.set(value[0], value[1]);
        }
        host.set(3500, VRK_RECT(32, 0, 95, 361));
        host.set(3501, 64);
        host.set(3502, 20000000);
        host.set(3503, 5000000);
        host.set(3504, 200);
        host.set(3505, 8);
        host.set(5500, 1);
        host.set(5000, c.activeDisplay);
        host.set(5001, VRK_RECT(16, 0, 47, 500));
        host.set(5002, VRK_RECT(0, 0, 127, 800));
        host.install(*sequencer);
        ASSERT_TRUE(sequencer->UpdateSequencing(true));

        const std::vector<DataBlock*>& blocks = *sequencer->GetDatablocks();
        for (DataBlock* block : blocks) {
            std::memset(block->GetBegin(true), kUntouched,
                        static_cast<size_t>(block->GetActualEnd(true) - block->GetBegin(true)));
        }
        DataBlock* bBlock = blocks[c.bBlock];
        DataBlock* colorBlock = blocks[c.colorBlock];
        std::vector<DataBlock*> live = {bBlock, colorBlock};
        // The live triplex frame's Doppler lines go to block 1, each line
        // tagged; its frame is every line of the sequence.
        if (c.triplexMode == 2) {
            live.push_back(blocks[1]);
        }
        const int frames = bBlock->GetNumFitFrames(true);
        ASSERT_GT(frames, 0);
        size_t frameBytes = 0;
        for (const DataBlock* block : live) {
            frameBytes += static_cast<size_t>(frameOf(*block, frames));
        }

        sequencer->SetupForTransfer(true);
        ASSERT_NE(sequencer->GetFirstDMAAddr(), 0);
        ASSERT_TRUE(driver->run(sequencer->GetFirstDMAAddr(), false, false));
        auto& engine = board().area<vrk::board::DmaEngine>();
        // A frame is the frames of the live blocks.
        EXPECT_EQ(engine.plan().frameBytes(), frameBytes);

        ASSERT_EQ(engine.step(2), 2);
        for (DataBlock* block : live) {
            const int frame = frameOf(*block, frames);
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(wordAt(block->GetBegin(true) + k * frame), static_cast<uint32_t>(k));
                // The frame is written to its end.
                EXPECT_NE(block->GetBegin(true)[k * frame + frame - 1], kUntouched);
            }
            if (block->GetNumFitFrames(true) > 2) {
                EXPECT_EQ(block->GetBegin(true)[2 * frame], kUntouched);
            }
        }
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (std::find(live.begin(), live.end(), blocks[b]) == live.end()) {
                EXPECT_EQ(blocks[b]->GetBegin(true)[0], kUntouched) << b;
            }
        }
        EXPECT_TRUE(board().anomalies().empty());
        ASSERT_TRUE(driver->stop());
        sequencer->ReleaseTransfer();
    }
}

}  // namespace
