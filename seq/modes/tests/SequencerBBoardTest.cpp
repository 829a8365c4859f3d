#include <gtest/gtest.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_board/DmaEngine.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/SleepClock.h>
#include <wensa/wensa.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../core/tests/SequencerTestSupport.h"
#include "../../core/tests/SimulatedBoardTest.h"
#include "support/BModeHostParameters.h"
#include "support/ColourHostParameters.h"
#include "support/ModeOnBoard.h"
#include "support/SettingsPath.h"

namespace {

using modestest::settingsPath;
using vrk::seq::test::wordAt;

// B mode on the simulated board as a host runs it: the factory's
// sequencer bound to the driver and the memories, updated from the host's
// parameters, run, and its frames scan-converted.
class SequencerBBoardTest : public vrk::seq::test::SimulatedBoardTest {};

TEST_F(SequencerBBoardTest, FramesArriveAtTheComputedRateAndShowThePointTargetWhereItLies) {
    constexpr int kLines = 128;
    constexpr int kSamples = 1024;
    constexpr int kSamplingFrequency = 20000000;
    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    ASSERT_TRUE(collection.create(8 << 20, driver->getWinDriverHandle()));
    ASSERT_TRUE(cine.create(8 << 20));

    std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(0));
    ASSERT_NE(sequencer, nullptr);
    ASSERT_TRUE(sequencer->Create(driver.get(), &collection, &cine, &probe));
    sequencer->SetFwPath(settingsPath().c_str());
    modestest::BModeHostParameters host;
    host.set(500, VRK_RECT(0, 0, kLines - 1, kSamples));
    host.set(507, kSamplingFrequency);
    host.set(506, 1);  // one zone: every line is one rayline of all its samples
    host.install(*sequencer);
    ASSERT_TRUE(sequencer->UpdateSequencing(true));

    DataBlock* block = sequencer->GetCineBlock(0);
    const int frameBytes = block->GetFrameSize(true);
    ASSERT_EQ(frameBytes, kLines * kSamples + 4);

    collection.erase();
    sequencer->SetupForTransfer(true);
    ASSERT_NE(sequencer->GetFirstDMAAddr(), 0);
    sequencer->initMotorParams(0);
    ASSERT_TRUE(driver->run(sequencer->GetFirstDMAAddr(), false, false));
    auto& engine = board().area<vrk::board::DmaEngine>();
    // The board runs the loaded sequence at the rate the sequencer computed.
    const vrk::board::FramePlan plan = engine.plan();
    EXPECT_EQ(plan.frameBytes(), static_cast<size_t>(frameBytes));
    EXPECT_NEAR(1e9 / (static_cast<double>(plan.ticks) * 25.0), sequencer->GetFR(false), 1e-9);
    EXPECT_GT(sequencer->GetFR(false), 1.0);

    ASSERT_EQ(engine.step(3), 3);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(wordAt(block->GetBegin(true) + k * frameBytes), k);
    }
    EXPECT_TRUE(board().anomalies().empty());
    ASSERT_TRUE(driver->stop());
    sequencer->ReleaseTransfer();

    // The linear probe's geometry: 128 lines over 127 pitches, 38.5 microns
    // a sample; 100 microns a pixel, the array's centre at column 256.
    constexpr int kWidth = 512;
    constexpr int kHeight = 448;
    constexpr int kPixel = 100;
    constexpr int kOriginColumn = kWidth / 2;
    wensa converter;
    ASSERT_TRUE(converter.init(kWidth, kHeight, kSamples, kLines, 0, kSamples - 1, 0, kLines - 1,
                               kSamplingFrequency, kLines, 0, 0, kOriginColumn, 0, kPixel, kPixel,
                               probe.elements, probe.pitch, 0, 0, 0));
    std::vector<unsigned char> image(kWidth * kHeight, 0);
    unsigned char* frame = block->GetBegin(true) + frameBytes + 4;
    ASSERT_TRUE(converter.scanConvert(frame, image.data()));

    // The phantom's first target, at its place across the lines and its
    // depth in millimetres.
    const vrk::board::FrameGenerator::Reflector target =
        vrk::board::FrameGenerator::reflectors().front();
    const double line = target.across * kLines / 1024.0 - 0.5;
    const double pitch = probe.pitch;
    const double x =
        -(probe.elements - 1) / 2.0 * pitch + line * pitch * (probe.elements - 1) / (kLines - 1.0);
    const double depth = target.depthMicrons;
    const double expectedColumn = kOriginColumn + x / kPixel;
    const double expectedRow = depth / kPixel;
    double sumColumn = 0.0;
    double sumRow = 0.0;
    int bright = 0;
    for (int row = static_cast<int>(expectedRow) - 20; row <= expectedRow + 20; ++row) {
        for (int column = static_cast<int>(expectedColumn) - 20; column <= expectedColumn + 20;
             ++column) {
            if (image[static_cast<size_t>(row * kWidth + column)] >= 230) {
                sumColumn += column;
                sumRow += row;
                ++bright;
            }
        }
    }
    ASSERT_GT(bright, 4);
    EXPECT_NEAR(sumColumn / bright, expectedColumn, 2.0);
    EXPECT_NEAR(sumRow / bright, expectedRow, 2.0);
}

// Line sizes the board's words do not divide: a depth of an odd number of
// samples, or a count the RF decimation leaves odd. The board sends every
// line in whole 32-bit words; the blocks must expect exactly that, or every
// frame after the first lands at the wrong place.
TEST_F(SequencerBBoardTest, EveryFrameLandsWhereItsBlockExpectsItWhateverTheLineSize) {
    struct Case {
        const char* what;
        int mode;
        int height;  // samples of the B image rectangle
        bool sixteenBit;
        int decimation;                  // "RF Decimation"
        int samplingFrequency;           // Hz
        int rfEnabled;                   // "RF Enabled" / "RF Decim"
        int colorBottom;                 // 0: no colour box
        int activeDisplay;               // the quad display that is live
        std::vector<size_t> liveBlocks;  // the blocks that receive the frame
    };
    const Case cases[] = {
        {"B, 1024 samples", 0, 1024, false, 0, 20000000, 0, 0, 0, {0}},
        {"B, 1022 samples", 0, 1022, false, 0, 20000000, 0, 0, 0, {0}},
        {"B, 1023 samples", 0, 1023, false, 0, 20000000, 0, 0, 0, {0}},
        {"B, 1021 samples of 16 bits", 0, 1021, true, 0, 20000000, 0, 0, 0, {0}},
        {"quad B display 3, 255 samples of 16 bits", 7, 255, true, 0, 20000000, 0, 0, 3, {3}},
        {"RF only, 40 MHz, 1021 samples", 12, 1021, false, 0, 40000000, 1, 0, 0, {1}},
        {"B and RF, 1022 samples, decimation 1", 18, 1022, false, 1, 40000000, 2, 0, 0, {0, 1}},
        {"colour, box to 363, decimation 2", 2, 1024, false, 2, 20000000, 0, 363, 0, {0, 1}},
        {"colour, box to 361, decimation 0", 2, 1021, true, 0, 20000000, 0, 361, 0, {0, 1}},
        {"colour RF, 1022 samples, decimation 1", 17, 1022, false, 0, 40000000, 1, 363, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modestest::ModeOnBoard mode;
        ASSERT_TRUE(mode.create(*driver, c.mode));
        Sequencer* sequencer = mode.sequencer.get();
        modestest::BModeHostParameters host;
        host.set(7, c.decimation);
        host.set(500, VRK_RECT(0, 0, 127, c.height));
        host.set(502, c.sixteenBit ? 1 : 0);
        host.set(507, c.samplingFrequency);
        host.set(2000, c.activeDisplay);
        host.set(2001, VRK_RECT(0, 0, 63, c.height));
        host.set(2500, VRK_RECT(0, 0, 31, c.height));
        host.set(2501, VRK_RECT(0, 0, 15, c.height));
        host.set(5500, c.rfEnabled);
        if (c.colorBottom > 0) {
            host.set(1000, 64);
            host.set(1001, 1000);
            host.set(1004, 1000);
            host.set(1407, 250);
            host.set(1413, 1);
            modestest::setColour(host, c.colorBottom);
        }
        host.install(*sequencer);
        ASSERT_TRUE(sequencer->UpdateSequencing(true));

        const std::vector<DataBlock*>& blocks = *sequencer->GetDatablocks();
        mode.markUntouched();
        size_t frameBytes = 0;
        for (size_t b : c.liveBlocks) {
            frameBytes += static_cast<size_t>(blocks[b]->GetFrameSize(true));
        }
        sequencer->SetupForTransfer(true);
        ASSERT_NE(sequencer->GetFirstDMAAddr(), 0);
        ASSERT_TRUE(driver->run(sequencer->GetFirstDMAAddr(), false, false));
        auto& engine = board().area<vrk::board::DmaEngine>();
        EXPECT_EQ(engine.plan().frameBytes(), frameBytes);

        ASSERT_EQ(engine.step(3), 3);
        for (size_t b : c.liveBlocks) {
            const DataBlock& block = *blocks[b];
            const int frame = block.GetFrameSize(true);
            EXPECT_EQ(block.GetLineSize() % 4, 0) << b;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(wordAt(block.GetBegin(true) + k * frame), static_cast<uint32_t>(k))
                    << "block " << b << ", frame " << k;
            }
        }
        EXPECT_TRUE(board().anomalies().empty());
        ASSERT_TRUE(driver->stop());
        sequencer->ReleaseTransfer();
    }
}

// A rayline counts its line in 32-bit words of a field of 12 bits on this
// board: 16380 bytes at most. A longer line would send nothing while its
// transfer waits for all of it, so the update is refused; a line of exactly
// that length runs.
TEST_F(SequencerBBoardTest, ALineLongerThanItsRaylineCountsIsRefused) {
    struct Case {
        const char* what;
        int mode;
        int height;
        int samplingFrequency;
        int rfEnabled;
        int svSize;           // "M SV Size", microns
        const char* refusal;  // nullptr: the sequence runs
    };
    const Case cases[] = {
        {"B, 16380 samples", 0, 16380, 40000000, 0, 0, nullptr},
        {"B, 16381 samples", 0, 16381, 40000000, 0, 0,
         "SequencerB::Calculate() A line of 16384 bytes is more than the 16380 a rayline "
         "transfers\n"},
        {"RF only, 8192 samples of 16 bits", 12, 4096, 20000000, 1, 0,
         "SequencerB::Calculate() A line of 16384 bytes is more than the 16380 a rayline "
         "transfers\n"},
        {"M, 16384 samples of 38 microns", 1, 1024, 20000000, 0, 16384 * 38,
         "SequencerM::Calculate() A line of 16384 bytes is more than the 16380 a rayline "
         "transfers\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modestest::ModeOnBoard mode;
        ASSERT_TRUE(mode.create(*driver, c.mode));
        Sequencer* sequencer = mode.sequencer.get();
        modestest::BModeHostParameters host;
        host.set(500, VRK_RECT(0, 0, 15, c.height));
        host.set(506, 1);
        host.set(507, c.samplingFrequency);
        host.set(5500, c.rfEnabled);
        host.set(1000, 8);
        host.set(1001, 100000);
        host.set(1004, c.svSize);
        host.set(1005, 1);
        host.install(*sequencer);
        testing::internal::CaptureStderr();
        const bool updated = sequencer->UpdateSequencing(true);
        const std::string errors = testing::internal::GetCapturedStderr();
        if (c.refusal != nullptr) {
            EXPECT_FALSE(updated);
            EXPECT_EQ(errors, c.refusal);
            continue;
        }
        ASSERT_TRUE(updated) << errors;
        const DataBlock& block = *sequencer->GetCineBlock(0);
        sequencer->SetupForTransfer(true);
        ASSERT_TRUE(driver->run(sequencer->GetFirstDMAAddr(), false, false));
        auto& engine = board().area<vrk::board::DmaEngine>();
        EXPECT_EQ(engine.plan().frameBytes(), static_cast<size_t>(block.GetFrameSize(true)));
        ASSERT_EQ(engine.step(2), 2);
        EXPECT_EQ(wordAt(block.GetBegin(true) + block.GetFrameSize(true)), 1u);
        ASSERT_TRUE(driver->stop());
        sequencer->ReleaseTransfer();
    }
}

}  // namespace
