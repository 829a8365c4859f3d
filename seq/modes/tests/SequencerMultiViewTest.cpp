/*
 * Checks the display and sweep sequencers (dual, quad, BX and dual BX) against a recording driver.
 * It covers the factory's mode numbers, the variable list each mode publishes after the B list,
 * and the rectangle the active display acquires beside the sizes of the other blocks. It also
 * covers the update bits a display switch raises, and the BX sweeps' offsets, tables, rayline
 * records, frame rate and focus cache. SetUp seeds the host values every case starts from, and
 * each test overrides a few before calling update. The peer classes expose protected members so a
 * test can read the sequencer's state after an update.
 */
#include <gtest/gtest.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerBX.h>
#include <vrk_seq/SequencerDualB.h>
#include <vrk_seq/SequencerDualBX.h>
#include <vrk_seq/SequencerQuadB.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/RaylineDecoder.h"
#include "support/RecordingSequencerTest.h"
#include "support/ScratchDirectory.h"
#include "support/TableRecordingDriver.h"

namespace {

using modestest::BModeHostParameters;

// The members of the display classes that a host cannot see.
template <class Base>
class DisplayPeer : public Base {
  public:
    using Base::activeDisplay;
    using Base::imageRect;
    using Base::lineRect;
    using Base::m_updateFlags;
};

// Lifts SequencerBX's lookups, tables and angle members into public view so tests can check the
// sweep layout; it adds no behaviour.
class BXPeer : public SequencerBX {
  public:
    using SequencerBX::FindFocus;
    using SequencerBX::FindShoot;
    using SequencerBX::m_focusTable;
    using SequencerBX::m_raylineTable;
    using SequencerBX::m_shootTable;
    using SequencerBX::sweptAngle;
    using SequencerBX::totalAngle;
    using SequencerBX::zoneSamples;
};

// The display and sweep sequencers on a recording driver, fed by the
// reference B parameters.
class SequencerMultiViewTest : public modestest::RecordingSequencerTest {
  protected:
    // Host values every case starts from: display 0 active (2000), with the 64x512, 32x256 and
    // 16x128 rectangles that blocks 1 to 3 take (2001, 2500, 2501). It also sets one sweep (3000)
    // and the dual BX's second display off (4000) with a 64x512 rectangle (4001).
    void SetUp() override {
        // The middle argument is the board's channel count; the cache test passes 64 or 32 there.
        driver = std::make_unique<modestest::TableRecordingDriver>(3, 64, 3);
        ASSERT_TRUE(collection.create(4 << 20));
        ASSERT_TRUE(cine.create(4 << 20));
        host.set(2000, 0);
        host.set(2001, VRK_RECT(0, 0, 63, 512));
        host.set(2500, VRK_RECT(0, 0, 31, 256));
        host.set(2501, VRK_RECT(0, 0, 15, 128));
        host.set(3000, 1);
        host.set(3001, 2000);
        host.set(3002, 0);
        host.set(4000, 0);
        host.set(4001, VRK_RECT(0, 0, 63, 512));
    }
};

// Every mode's list must begin with SequencerB's list in the same order. Its own records follow,
// so mode 10 carries mode 8's three records and then three of its own.
TEST_F(SequencerMultiViewTest, EachModePublishesTheBListThenItsOwnRecords) {
    struct Case {
        int mode;
        std::vector<int> ownIds;
        std::vector<int> ownTypes;
    };
    const Case cases[] = {
        {6, {2000, 2001}, {0, 2}},
        {7, {2000, 2001, 2500, 2501}, {0, 2, 2, 2}},
        {8, {3000, 3001, 3002}, {0, 0, 0}},
        {10, {3000, 3001, 3002, 4000, 4001, 4002}, {0, 0, 0, 0, 2, 2}},
    };
    // The length of this reference list is the index at which each mode's own records begin. For
    // example, with n B entries, mode 7's 2500 sits at n + 2.
    std::vector<varAssignments> bList;
    SequencerB().GetVariablesToAssign(bList);
    for (const Case& c : cases) {
        std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(c.mode));
        ASSERT_NE(sequencer, nullptr) << c.mode;
        std::vector<varAssignments> list;
        sequencer->GetVariablesToAssign(list);
        ASSERT_EQ(list.size(), bList.size() + c.ownIds.size()) << c.mode;
        for (size_t i = 0; i < bList.size(); ++i) {
            EXPECT_EQ(list[i].id, bList[i].id);
        }
        for (size_t k = 0; k < c.ownIds.size(); ++k) {
            EXPECT_EQ(list[bList.size() + k].id, c.ownIds[k]) << c.mode;
            EXPECT_EQ(list[bList.size() + k].type, c.ownTypes[k]) << c.mode;
        }
    }
    // The dual BX list ends with six records of its own, so size() - 6 is the first of them and
    // back() is the last.
    std::vector<varAssignments> dualBX;
    SequencerDualBX().GetVariablesToAssign(dualBX);
    EXPECT_STREQ(dualBX[dualBX.size() - 6].name, "BX Sweep Count");
    EXPECT_STREQ(dualBX.back().name, "Dual: BW Image Rect (actual)");
}

// The casts also check that mode 6 is not a SequencerQuadB and that mode 8 is not a
// SequencerDualBX.
TEST(SequencerMultiViewFactoryTest, ModesCreateTheirClasses) {
    std::unique_ptr<Sequencer> dual(Sequencer::CreateSequencer(6));
    EXPECT_NE(dynamic_cast<SequencerDualB*>(dual.get()), nullptr);
    EXPECT_EQ(dynamic_cast<SequencerQuadB*>(dual.get()), nullptr);
    std::unique_ptr<Sequencer> quad(Sequencer::CreateSequencer(7));
    EXPECT_NE(dynamic_cast<SequencerQuadB*>(quad.get()), nullptr);
    std::unique_ptr<Sequencer> bx(Sequencer::CreateSequencer(8));
    EXPECT_NE(dynamic_cast<SequencerBX*>(bx.get()), nullptr);
    EXPECT_EQ(dynamic_cast<SequencerDualBX*>(bx.get()), nullptr);
    std::unique_ptr<Sequencer> dualBX(Sequencer::CreateSequencer(10));
    EXPECT_NE(dynamic_cast<SequencerDualBX*>(dualBX.get()), nullptr);
}

// Whichever display is active, the frame is sized from its rectangle: (right + 1) lines of bottom
// samples plus 4 bytes. For display 1 that is 64 * 512 + 4 = 32772.
TEST_F(SequencerMultiViewTest, TheActiveDisplaysRectangleIsAcquiredAndEachBlockHasItsOwnSize) {
    auto quad = make<DisplayPeer<SequencerQuadB>>();
    struct Case {
        int display;
        VRK_RECT acquired;
    };
    const Case cases[] = {
        {0, VRK_RECT(0, 0, 127, 1024)},
        {1, VRK_RECT(0, 0, 63, 512)},
        {2, VRK_RECT(0, 0, 31, 256)},
        {3, VRK_RECT(0, 0, 15, 128)},
    };
    for (const Case& c : cases) {
        host.set(2000, c.display);
        ASSERT_TRUE(update(*quad, true)) << c.display;
        EXPECT_EQ(quad->activeDisplay, c.display);
        EXPECT_EQ(quad->imageRect.right, c.acquired.right) << c.display;
        EXPECT_EQ(quad->imageRect.bottom, c.acquired.bottom) << c.display;
        // Every line of the acquired rectangle is one rayline of its samples.
        EXPECT_EQ(loadedPlan().frameBytes(),
                  static_cast<size_t>((c.acquired.right + 1) * c.acquired.bottom + 4))
            << c.display;
        // Blocks 1 to 3 keep the sizes of their own displays.
        const int lines[] = {64, 32, 16};
        const int samples[] = {512, 256, 128};
        // Block b keeps display b's own rectangle even while another display is active. For
        // example, b = 2 gives 32 lines of 256 samples.
        for (int b = 1; b < 4; ++b) {
            EXPECT_EQ(quad->GetCineBlock(b)->GetNumLines(), lines[b - 1]);
            EXPECT_EQ(quad->GetCineBlock(b)->GetLineSize(), samples[b - 1]);
        }
    }
    EXPECT_EQ(quad->GetDatablocks()->size(), 4u);

    // An inactive display's rectangle upside down sizes empty lines.
    host.set(2000, 0);
    // Top 256 and bottom 0 give a negative height, and the expected line size is 0 rather than a
    // negative count.
    host.set(2500, VRK_RECT(0, 256, 31, 0));
    ASSERT_TRUE(update(*quad));
    EXPECT_EQ(quad->GetCineBlock(2)->GetLineSize(), 0);
}

// Each case loads with display 0 active so the new rectangle is taken in, then pulls with display
// 1 active. Bit 0x1 is set in every case. The other bits depend on the move: for example, 0x209
// for moving down and 0x20b for the smaller 64x512 rectangle.
TEST_F(SequencerMultiViewTest, AnotherDisplayRaisesTheBitsOfItsRectanglesChange) {
    // Display 0 leaves room on the probe for display 1 to move right.
    host.set(500, VRK_RECT(0, 0, 117, 1024));
    auto dual = make<DisplayPeer<SequencerDualB>>();
    ASSERT_TRUE(update(*dual, true));
    struct Case {
        VRK_RECT dualRect;
        int bits;
    };
    const Case cases[] = {
        {VRK_RECT(0, 0, 117, 1024), 0},        // the same rectangle
        {VRK_RECT(0, 100, 117, 1124), 0x209},  // moved down, same size
        {VRK_RECT(10, 0, 127, 1024), 0x3},     // moved right, same size
        {VRK_RECT(0, 0, 63, 512), 0x20b},
    };
    for (const Case& c : cases) {
        host.set(2001, c.dualRect);
        host.set(2000, 0);
        ASSERT_TRUE(update(*dual));
        host.set(2000, 1);
        // Cleared before the pull so that only bits raised by this GetVariables remain.
        dual->m_updateFlags = 0;
        ASSERT_TRUE(dual->GetVariables());
        EXPECT_EQ(dual->m_updateFlags, 0x1 | c.bits) << c.dualRect.left << "," << c.dualRect.top;
        EXPECT_EQ(dual->lineRect.left, c.dualRect.left);
        EXPECT_EQ(dual->lineRect.bottom, c.dualRect.bottom);
        ASSERT_TRUE(update(*dual));
    }
}

// With 502 set to 1, block 1's 512 samples take 1024 bytes. The loaded frame must equal that
// block's GetFrameSize(true).
TEST_F(SequencerMultiViewTest, SixteenBitSamplesSizeEveryDisplaysBlockForTwoBytes) {
    host.set(502, 1);
    auto dual = make<DisplayPeer<SequencerDualB>>();
    host.set(2000, 1);
    ASSERT_TRUE(update(*dual, true));
    EXPECT_EQ(dual->GetCineBlock(1)->GetLineSize(), 1024);
    EXPECT_EQ(static_cast<int>(loadedPlan().frameBytes()),
              dual->GetCineBlock(1)->GetFrameSize(true));
}

// Offsets step around zero: odd counts centre on 0, while even counts skip it. For example, count
// 4 with step 2000 gives -4000, -2000, 2000 and 4000.
TEST(SequencerBXSweepTest, OffsetsAreSymmetricAndSkipZeroForEvenCounts) {
    struct Case {
        int count;
        std::vector<int> offsets;
    };
    const Case cases[] = {
        {1, {0}},
        {2, {-2000, 2000}},
        {3, {-2000, 0, 2000}},
        {4, {-4000, -2000, 2000, 4000}},
        {5, {-4000, -2000, 0, 2000, 4000}},
    };
    for (const Case& c : cases) {
        std::vector<int> offsets;
        for (int s = 0; s < c.count; ++s) {
            offsets.push_back(SequencerBX::SweepOffset(s, c.count, 2000));
        }
        EXPECT_EQ(offsets, c.offsets) << c.count;
    }
    // Sixteen sweeps put the outermost offset at -8 * 2^30, which int32 cannot hold; the expected
    // result is INT32_MIN.
    EXPECT_EQ(SequencerBX::SweepOffset(0, 16, 1 << 30), INT32_MIN);
}

TEST_F(SequencerMultiViewTest, EverySweepHasItsTransmitsFociAndFrame) {
    probe.maxSteerAngle = 30000;
    host.set(3000, 3);
    host.set(3002, 1000);
    host.set(563, 1000);
    host.set(500, VRK_RECT(0, 0, 127, 1024));
    auto bx = make<BXPeer>();
    ASSERT_TRUE(update(*bx, true));
    EXPECT_EQ(bx->totalAngle, 2000);
    const int zones = static_cast<int>(bx->zoneSamples.size());
    ASSERT_EQ(zones, 2);
    EXPECT_EQ(bx->m_shootTable->getShootCount(), 1u + 3u * 2u * 128u);
    EXPECT_EQ(bx->m_focusTable->getFocusCount(), 3u * 129u);
    for (int s = 0; s < 3; ++s) {
        const Shoot* shoot = nullptr;
        bx->FindShoot(127, 0, 1, 0, &shoot, nullptr, s);
        EXPECT_NE(shoot, nullptr);
        const Focus* focus = nullptr;
        bx->FindFocus(128, 0, &focus, nullptr, s);
        EXPECT_NE(focus, nullptr);
        // Line 0 steers by half the total angle, plus the sweep's offset.
        EXPECT_EQ(bx->sweptAngle(0, s), 1000 + (s - 1) * 2000);
    }
    // Three sweeps of the whole rectangle, each sweep's lines naming their sweep.
    const vrk::board::FramePlan plan = loadedPlan();
    // 3 sweeps * 128 lines * 2 zones = 768 plan lines.
    ASSERT_EQ(plan.lines.size(), 3u * 128u * 2u);
    const modestest::RaylineDecoder records(*bx->m_raylineTable);
    // Record 0 is in sweep 0 and record 256 starts sweep 1; interleaveGap holds the sweep index,
    // and the last record's lineControl is 3.
    EXPECT_EQ(records.field(0, interleaveGap), 0u);
    EXPECT_EQ(records.field(128 * 2, interleaveGap), 1u);
    EXPECT_EQ(records.field(3 * 128 * 2 - 1, lineControl), 3u);
    // Each sweep is one frame of the block, and the frame rate counts sweeps.
    EXPECT_EQ(plan.frameBytes(), 3u * static_cast<size_t>(bx->GetCineBlock(0)->GetFrameSize(true)));
    // Each sweep counts as a frame, so three frames come from a plan of plan.ticks, giving 3 * 1e9
    // / (ticks * 25). The timer rate must agree.
    EXPECT_DOUBLE_EQ(bx->GetFR(false), 3.0 * 1e9 / (static_cast<double>(plan.ticks) * 25.0));
    EXPECT_DOUBLE_EQ(bx->GetTimerFR(), bx->GetFR(false));

    // The steering stays within the probe's limit.
    host.set(3001, 40000);
    ASSERT_TRUE(update(*bx));
    EXPECT_EQ(bx->sweptAngle(0, 2), 30000);
    EXPECT_EQ(bx->sweptAngle(127, 0), -30000);
}

// Even with 529 set to 2, each sweep keeps one plan line per transmission: 2 sweeps * 128 * 2 =
// 512 lines, with two frames of the block.
TEST_F(SequencerMultiViewTest, SweepsReceiveOneLinePerTransmissionWhateverTheMla) {
    host.set(3000, 2);
    host.set(529, 2);
    auto bx = make<BXPeer>();
    ASSERT_TRUE(update(*bx, true));
    const vrk::board::FramePlan plan = loadedPlan();
    EXPECT_EQ(plan.frameBytes(), 2u * static_cast<size_t>(bx->GetCineBlock(0)->GetFrameSize(true)));
    EXPECT_EQ(plan.lines.size(), 2u * 128u * 2u);
}

// Counts 0, -1 and 17 are each refused, with a message that contains "sweep count".
TEST_F(SequencerMultiViewTest, SweepCountsOutsideOneToSixteenAreRefused) {
    auto bx = make<BXPeer>();
    for (int count : {0, -1, 17}) {
        host.set(3000, count);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(update(*bx, true)) << count;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("sweep count"), std::string::npos);
    }
    // Sixteen sweeps of 129 foci each pass the 18-bit focus address of the
    // record; sixteen sweeps of 65 fit.
    host.set(3000, 16);
    host.set(500, VRK_RECT(0, 0, 7, 256));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(update(*bx, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerB::Calculate() The settings make a rayline value its field cannot hold\n");
    // With 508 at 64, each sweep has 65 foci, 16 * 65 = 1040 in all, and the update passes.
    host.set(508, 64);
    EXPECT_TRUE(update(*bx, true));
    EXPECT_EQ(bx->m_focusTable->getFocusCount(), 16u * 65u);
}

// All entries share one file. Each entry takes more than sweeps * 129 * 17940 bytes, and two
// sweeps stay under that bound plus 56 + 4096. A repeat update reads back the entry, leaving the
// file size and the driver's focusRows unchanged. Three sweeps append a second entry, and going
// back to two finds the first one again without growing the file.
TEST_F(SequencerMultiViewTest, TheBXCacheKeepsOneEntryOfEverySweepsFoci) {
    modestest::ScratchDirectory tables("bxcache");
    host.set(3000, 2);
    auto bx = make<BXPeer>();
    bx->SetLutPath(tables.text().c_str());
    const std::filesystem::path file = tables.path() / "focus_bx_B.dat";
    ASSERT_TRUE(update(*bx, true));
    const auto firstSize = std::filesystem::file_size(file);
    EXPECT_GT(firstSize, 2u * 129u * 17940u);
    EXPECT_LT(firstSize, 2u * 129u * 17940u + 56u + 4096u);
    // The BX sequencer writes no plain B cache file beside its own.
    EXPECT_FALSE(std::filesystem::exists(tables.path() / "focus_b_B.dat"));
    const int rows = driver->focusRows;
    // The same settings read the entry back.
    ASSERT_TRUE(update(*bx, true));
    EXPECT_EQ(std::filesystem::file_size(file), firstSize);
    EXPECT_EQ(driver->focusRows, rows);
    // Three sweeps are another entry.
    host.set(3000, 3);
    ASSERT_TRUE(update(*bx));
    const auto secondSize = std::filesystem::file_size(file);
    EXPECT_GT(secondSize - firstSize, 3u * 129u * 17940u);
    host.set(3000, 2);
    ASSERT_TRUE(update(*bx));
    EXPECT_EQ(std::filesystem::file_size(file), secondSize);
}

// Foci read from the BX cache are the ones the settings and the board would
// compute: an entry filled at another deviation, or on a board of another
// channel count, is not handed back.
TEST_F(SequencerMultiViewTest, CachedBXFociAreTheOnesTheSettingsAndTheBoardCompute) {
    // Each case fills a fresh directory, then computes the foci with an empty LUT path, then reads
    // them with the directory. The read must match the computed foci. The directory's byte count
    // stays the same only on a hit, because a miss adds an entry.
    struct Case {
        const char* what;
        int fillChannels;
        int fillDeviation;
        int readChannels;
        int readDeviation;
        bool hit;
    };
    const Case cases[] = {
        {"the same settings", 64, 0, 64, 0, true},
        {"another deviation", 64, 0, 64, 2000, false},
        {"a 32-channel board", 64, 0, 32, 0, false},
    };
    probe.maxSteerAngle = 30000;
    host.set(3000, 2);
    // The focus tables one update loads, on a board of this many channels.
    auto loadedFoci = [&](int channels, int deviation, const std::string& lutPath) {
        // Replaced on every call so that the fill and the read can run on boards of different
        // channel counts.
        driver = std::make_unique<modestest::TableRecordingDriver>(3, channels, 3);
        host.set(501, deviation);
        auto bx = make<BXPeer>();
        bx->SetLutPath(lutPath.c_str());
        EXPECT_TRUE(update(*bx, true));
        std::vector<std::vector<int32_t>> tables(std::begin(driver->focusTables),
                                                 std::end(driver->focusTables));
        EXPECT_FALSE(tables[0].empty());
        return tables;
    };
    // Sums every file in the directory, so a new entry shows however the cache names its files.
    auto cacheBytes = [](const modestest::ScratchDirectory& dir) {
        uintmax_t bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            bytes += entry.file_size();
        }
        return bytes;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modestest::ScratchDirectory tables("bxcache-settings");
        loadedFoci(c.fillChannels, c.fillDeviation, tables.text());
        const uintmax_t filled = cacheBytes(tables);
        const auto computed = loadedFoci(c.readChannels, c.readDeviation, "");
        const auto read = loadedFoci(c.readChannels, c.readDeviation, tables.text());
        EXPECT_EQ(read, computed);
        EXPECT_EQ(cacheBytes(tables) == filled, c.hit);
    }
}

// While 4000 is 0, the frame follows display 0's 128 lines; 4001 is still pulled and block 1 is
// still sized 64x512. Once 4000 is 1, the plan holds two frames of 64 * 512 + 4 bytes, 65544 in
// all.
TEST_F(SequencerMultiViewTest, DualBXAcquiresTheSecondDisplayOnlyWhileItIsActive) {
    host.set(3000, 2);
    auto dual = make<DisplayPeer<SequencerDualBX>>();
    ASSERT_TRUE(update(*dual, true));
    EXPECT_EQ(dual->imageRect.right, 127);
    bool pulledDual = false;
    for (const auto& pull : host.pulls) {
        pulledDual = pulledDual || pull.id == 4001;
    }
    // The block of display 1 is sized all the same.
    EXPECT_TRUE(pulledDual);
    EXPECT_EQ(dual->GetCineBlock(1)->GetNumLines(), 64);
    EXPECT_EQ(dual->GetCineBlock(1)->GetLineSize(), 512);

    host.set(4000, 1);
    ASSERT_TRUE(update(*dual));
    EXPECT_EQ(dual->imageRect.right, 63);
    EXPECT_EQ(dual->lineRect.bottom, 512);
    EXPECT_EQ(loadedPlan().frameBytes(), 2u * (64u * 512u + 4u));
}

}  // namespace
