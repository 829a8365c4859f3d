/*
 * Checks the M, RF and B-and-RF sequencers against a recording driver, with no board. The tests
 * read back the rayline, shoot and focus tables the sequencers build, the host pulls they make,
 * their cine blocks and the frame plan they load. MPeer and RFPeer only lift protected members
 * into view so the tests can read them. The fixture gives every test the reference B parameters
 * with an M line in the middle of the image. Each test builds a sequencer with make<>() and drives
 * it with update(), passing true on its first call, and restores any host value a later case needs
 * at its default.
 */
#include <gtest/gtest.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerBAndRF.h>
#include <vrk_seq/SequencerM.h>
#include <vrk_seq/SequencerRF.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>

#include <memory>
#include <string>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/RaylineDecoder.h"
#include "support/RecordingSequencerTest.h"
#include "support/TableRecordingDriver.h"

namespace {

using modestest::BModeHostParameters;
using modestest::RaylineDecoder;

// Exposes SequencerM's protected members to the tests and adds no behaviour of its own.
class MPeer : public SequencerM {
  public:
    using SequencerM::bLineTicks;
    using SequencerM::GetLineInterleave;
    using SequencerM::m_focusTable;
    using SequencerM::m_raylineTable;
    using SequencerM::m_shootTable;
    using SequencerM::mLine;
    using SequencerM::svSizeSamples;
    using SequencerM::svStartSamples;
    using SequencerM::zoneLineDurations;
};

// A template, so one peer serves both SequencerRF and SequencerBAndRF.
template <class Base>
class RFPeer : public Base {
  public:
    using Base::m_raylineTable;
    using Base::rfEnabled;
    using Base::RfSampleCount;
    using Base::rfSamples;
    using Base::zoneLineDurations;
};

// At 20 MHz and 1540 m/s a sample is 38 microns (truncated).
constexpr int kSampleMicrons = 38;
// Bytes of the tag that leads each tagged frame or M line in a block.
constexpr int kTag = 4;

// The M and RF sequencers on a recording driver, fed by the reference B
// parameters and an M line in the image's middle.
class SequencerMAndRFTest : public modestest::RecordingSequencerTest {
  protected:
    void SetUp() override {
        driver = std::make_unique<modestest::TableRecordingDriver>(3, 64, 3);
        // 4 MiB memories; the RF test checks that they split one fifth to B and four fifths to RF.
        ASSERT_TRUE(collection.create(4 << 20));
        ASSERT_TRUE(cine.create(4 << 20));
        host.set(1000, 64);
        host.set(1001, 2000);
        host.set(1002, 0);
        host.set(1003, 5000);
        // A sample volume of exactly 100 samples, which rounds up to 104.
        host.set(1004, 100 * kSampleMicrons);
        host.set(1005, 0);
        host.set(5500, 0);
    }
};

// The B list comes first in every mode, then the mode's own records in a fixed order, each of type
// 0.
TEST_F(SequencerMAndRFTest, EachModePublishesTheBListThenItsOwnRecords) {
    struct Case {
        int mode;
        std::vector<int> ownIds;
        std::vector<std::string> ownNames;
    };
    const Case cases[] = {
        {1,
         {1000, 1001, 1002, 1003, 1004, 1005},
         {"M Horizontal Line Pos", "M LRP", "M Steer Angle", "M SV Start", "M SV Size", "M Mode"}},
        {12, {5500}, {"RF Enabled"}},
        {18, {5500}, {"RF Enabled"}},
    };
    std::vector<varAssignments> bList;
    // A plain SequencerB gives the reference list that every other mode must start with.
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
            const varAssignments& own = list[bList.size() + k];
            EXPECT_EQ(own.id, c.ownIds[k]) << c.mode;
            EXPECT_EQ(own.name, c.ownNames[k]) << c.mode;
            EXPECT_EQ(own.type, 0) << c.mode;
        }
    }
}

// Mode 12 must build plain RF and not B-and-RF, although both acquire RF lines.
TEST(SequencerMAndRFFactoryTest, ModesCreateTheirClasses) {
    std::unique_ptr<Sequencer> m(Sequencer::CreateSequencer(1));
    EXPECT_NE(dynamic_cast<SequencerM*>(m.get()), nullptr);
    std::unique_ptr<Sequencer> rf(Sequencer::CreateSequencer(12));
    EXPECT_NE(dynamic_cast<SequencerRF*>(rf.get()), nullptr);
    EXPECT_EQ(dynamic_cast<SequencerBAndRF*>(rf.get()), nullptr);
    std::unique_ptr<Sequencer> bAndRf(Sequencer::CreateSequencer(18));
    EXPECT_NE(dynamic_cast<SequencerBAndRF*>(bAndRf.get()), nullptr);
}

// Only pulls of the M ids 1000 to 1005 are checked. They arrive in the order 1000, 1003, 1002,
// 1004, 1001, 1005, not by id. Each is four bytes, and only 1000 carries the figure 64.
TEST_F(SequencerMAndRFTest, MPullsItsVariablesInOrderWithTheirBitsAndDefaults) {
    auto m = make<MPeer>();
    ASSERT_TRUE(update(*m, true));
    struct Expected {
        int id;
        int bits;
        int figure;
    };
    const Expected expected[] = {{1000, 0x2801, 64}, {1003, 0x2801, 0}, {1002, 0x2801, 0},
                                 {1004, 0x2803, 0},  {1001, 0x2001, 0}, {1005, 0x1, 0}};
    size_t k = 0;
    for (const auto& pull : host.pulls) {
        if (pull.id >= 1000 && pull.id <= 1005) {
            ASSERT_LT(k, std::size(expected));
            EXPECT_EQ(pull.id, expected[k].id);
            EXPECT_EQ(pull.updateBits, expected[k].bits) << pull.id;
            EXPECT_EQ(pull.figure, expected[k].figure) << pull.id;
            EXPECT_EQ(pull.byteSize, 4);
            ++k;
        }
    }
    EXPECT_EQ(k, std::size(expected));
}

// Size and start go through the same rounding: 100 samples become 104, 96 stay 96 and a single
// sample becomes 8.
TEST_F(SequencerMAndRFTest, SampleVolumeSizesRiseToMultiplesOfEight) {
    auto m = make<MPeer>();
    const int cases[][2] = {{100, 104}, {96, 96}, {1, 8}};
    for (const auto& c : cases) {
        host.set(1004, c[0] * kSampleMicrons);
        host.set(1003, c[0] * kSampleMicrons);
        ASSERT_TRUE(update(*m)) << c[0];
        EXPECT_EQ(m->svSizeSamples, c[1]) << c[0];
        EXPECT_EQ(m->svStartSamples, c[1]) << c[0];
    }
}

// Walks the loaded frame: every period from one M line to the next lasts the
// line repetition period, and holds period - 1 B lines.
TEST_F(SequencerMAndRFTest, EveryInterleavedPeriodLastsTheLineRepetitionPeriod) {
    auto m = make<MPeer>();
    host.set(528, 2);  // two transmissions of each of the two zones
    for (int lrp : {2000, 2003, 1500, 4700}) {
        SCOPED_TRACE(lrp);
        host.set(1001, lrp);
        ASSERT_TRUE(update(*m));
        // Ticks of one B line; the period in ticks is lrp × 40, so 2000 gives 80000.
        const int64_t t = m->bLineTicks();
        const int64_t p = int64_t{lrp} * 40;
        int period = 0;
        int remainder = 0;
        // period counts one interleaved period's lines, the M line included; remainder is what the
        // M line takes, p less the period - 1 B lines, so it is never shorter than t.
        m->GetLineInterleave(&period, &remainder);
        EXPECT_EQ(period, p / t);
        EXPECT_EQ(remainder, p - (p / t - 1) * t);

        const RaylineDecoder decoder(*m->m_raylineTable);
        // Four one-byte samples to a word: 104 samples give 26 words.
        const int mWords = m->svSizeSamples / 4;
        std::vector<int> mRaylines;
        for (int r = 0; r < decoder.lineCount(); ++r) {
            if (decoder.field(r, processingPath) == 1) {
                mRaylines.push_back(r);
                EXPECT_EQ(decoder.lineDurationTicks(r), remainder);
                EXPECT_EQ(static_cast<int>(decoder.field(r, lineWords)), mWords);
                EXPECT_EQ(decoder.field(r, frameTag), 1u);
            }
        }
        // One M line (one rayline) per period, 128 / (period - 1) + 1 periods.
        const int periods = 128 / (period - 1) + 1;
        ASSERT_EQ(static_cast<int>(mRaylines.size()), periods);
        EXPECT_EQ(mRaylines.front(), 0);
        // Appends the line count as a sentinel so the last period's lines are summed too.
        mRaylines.push_back(decoder.lineCount());
        for (size_t k = 0; k + 1 < mRaylines.size(); ++k) {
            int64_t ticks = 0;
            for (int r = mRaylines[k]; r < mRaylines[k + 1]; ++r) {
                ticks += decoder.lineDurationTicks(r);
            }
            // Each period's B lines plus its M line add up to exactly p, so periods that don't
            // divide evenly, such as 2003, lose no ticks.
            EXPECT_EQ(ticks, p) << k;
        }
        // The timer rate is one per period: 1e6 / 2000 = 500. The frame rate counts whole frames
        // of periods × p ticks at 25 ns a tick.
        EXPECT_DOUBLE_EQ(m->GetTimerFR(), 1e6 / lrp);
        EXPECT_DOUBLE_EQ(m->GetFR(false), 1e9 / (static_cast<double>(periods * p) * 25.0));

        // The M block counts as many M lines per frame, each with its tag.
        DataBlock* mBlock = m->GetCineBlock(1);
        // The block holds one M line a frame, while the frame plan repeats that line once per
        // period, each copy with its own tag.
        EXPECT_EQ(mBlock->GetNumLines(), 1);
        EXPECT_EQ(mBlock->GetLineSize(), m->svSizeSamples);
        const vrk::board::FramePlan plan = loadedPlan();
        const size_t bFrame = m->GetCineBlock(0)->GetFrameSize(true);
        EXPECT_EQ(plan.frameBytes(),
                  bFrame + static_cast<size_t>(periods) * (m->svSizeSamples + kTag));
        EXPECT_EQ(plan.ticks, static_cast<uint64_t>(periods * p));
    }
}

// In M-only mode the frame is just the period, cut into near-equal lines that add up to lrp × 40
// ticks. Example: 3277 gives 131080 ticks, as lines of 43694, 43693 and 43693, so the spare tick
// lands on the first line; 1639 gives 65560 as two lines of 32780.
TEST_F(SequencerMAndRFTest, MOnlyPeriodsSplitIntoLinesThatAddUpToThePeriod) {
    auto m = make<MPeer>();
    host.set(1005, 1);
    struct Case {
        int lrp;
        std::vector<int> durations;
    };
    const Case cases[] = {
        {5000, {50000, 50000, 50000, 50000}},
        {1000, {40000}},
        {1639, {32780, 32780}},
        {3276, {65520, 65520}},
        {3277, {43694, 43693, 43693}},
        {3300, {44000, 44000, 44000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lrp);
        host.set(1001, c.lrp);
        ASSERT_TRUE(update(*m));
        const RaylineDecoder decoder(*m->m_raylineTable);
        ASSERT_EQ(decoder.lineCount(), static_cast<int>(c.durations.size()));
        for (int r = 0; r < decoder.lineCount(); ++r) {
            EXPECT_EQ(decoder.lineDurationTicks(r), c.durations[static_cast<size_t>(r)]) << r;
            // Only the first is the M line; the rest only spend time.
            EXPECT_EQ(decoder.field(r, processingPath), r == 0 ? 1u : 0u) << r;
            EXPECT_EQ(decoder.field(r, lineWords), r == 0 ? m->svSizeSamples / 4u : 0u) << r;
        }
        EXPECT_EQ(decoder.field(decoder.lineCount() - 1, lineControl), 3u);
        EXPECT_DOUBLE_EQ(m->GetTimerFR(), 1e6 / c.lrp);
        // One M line per frame, in a block of its own frames.
        EXPECT_EQ(loadedPlan().frameBytes(), static_cast<size_t>(m->svSizeSamples + kTag));
        // The M block's frame is one tagged M line: 104 + 4 bytes.
        EXPECT_EQ(m->GetCineBlock(1)->GetFrameSize(true), m->svSizeSamples + kTag);
    }
}

// Each case starts from a fresh sequencer that updates cleanly, then changes one value and expects
// the update to fail with a message naming SequencerM on stderr.
TEST_F(SequencerMAndRFTest, MSettingsThatMakeNoSequenceAreRefused) {
    struct Case {
        const char* what;
        int id;
        int value;
    };
    const Case cases[] = {
        {"no line repetition period", 1001, 0},
        {"negative period", 1001, -5},
        {"period shorter than two B lines", 1001, 100},
        {"M-only period shorter than a line", 1001, 10},
        {"negative sample volume", 1004, -1000},
        {"unknown M mode", 1005, 2},
        {"MLA", 529, 2},
        // A second of B lines is more than the rayline memory holds.
        {"period of more lines than the board holds", 1001, 1000000},
    };
    for (const Case& c : cases) {
        auto m = make<MPeer>();
        ASSERT_TRUE(update(*m, true)) << c.what;
        // The M-only case needs M Mode 1 first, so its short period is judged as an M-only period
        // and not an interleaved one.
        if (std::string(c.what).rfind("M-only", 0) == 0) {
            host.set(1005, 1);
        }
        host.set(c.id, c.value);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(update(*m)) << c.what;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("SequencerM::"), std::string::npos)
            << c.what;
        // Puts back every value a case may have changed, so the next case starts from accepted
        // settings.
        host.set(1005, 0);
        host.set(1001, 2000);
        host.set(1004, 100 * kSampleMicrons);
        host.set(529, 1);
    }
}

TEST_F(SequencerMAndRFTest, TheMLinesEntriesAreReplacedByTheirKey) {
    auto m = make<MPeer>();
    host.set(528, 2);
    ASSERT_TRUE(update(*m, true));
    // The blank entry, 128 lines x 2 zones x 2 transmissions, the M line.
    const unsigned shoots = 1 + 128 * 2 * 2 + 1;
    // 1 + 512 + 1 = 514 entries.
    EXPECT_EQ(m->m_shootTable->getShootCount(), shoots);
    // 128 B focus entries and one for the M line, which sits at index 128.
    EXPECT_EQ(m->m_focusTable->getFocusCount(), 129u);
    struct Case {
        int id;
        int value;
    };
    // A new position, a new sample volume (rebuilding the B entries too), a
    // new steering: each time exactly one M entry, found under its line.
    const Case cases[] = {{1000, 10}, {1004, 50 * kSampleMicrons}, {1002, 5000}, {1000, 100}};
    for (const Case& c : cases) {
        host.set(c.id, c.value);
        ASSERT_TRUE(update(*m)) << c.id;
        EXPECT_EQ(m->m_shootTable->getShootCount(), shoots) << c.id;
        EXPECT_EQ(m->m_focusTable->getFocusCount(), 129u) << c.id;
        // After each change the M entry is still at the last index under mLine(), so the update
        // replaced it and added no other.
        EXPECT_EQ(m->m_shootTable->find(m->mLine(), 2, 0, 0, 0), static_cast<int>(shoots) - 1);
        EXPECT_EQ(m->m_focusTable->find(m->mLine(), 2, 0, 0, 0), 128);
    }
    // mLine() follows parameter 1000, which was last set to 100.
    EXPECT_EQ(m->mLine(), 100);
}

// Each decimation step halves the samples: 200 becomes 100 at step 1 and 25 at step 3. Decimation
// 4 or -1 and a frequency of 999 give -1, and a bottom above the top gives 0.
TEST_F(SequencerMAndRFTest, RfSampleCountsFollowTheDepthAndTheDecimation) {
    struct Case {
        int top;
        int bottom;
        int frequency;
        int decimation;
        int samples;
    };
    // 200 samples decimated by 3 are 25, not whole 32-bit words of 16-bit
    // samples: the line takes 26.
    const Case cases[] = {
        {0, 100, 20000000, 0, 200}, {0, 100, 20000000, 1, 100}, {50, 150, 40000000, 0, 100},
        {0, 100, 20000000, 3, 26},  {0, 100, 20000000, 4, -1},  {0, 100, 20000000, -1, -1},
        {100, 0, 20000000, 0, 0},   {0, 100, 999, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RFPeer<SequencerRF>::RfSampleCount(VRK_RECT(0, c.top, 10, c.bottom), c.frequency,
                                                     c.decimation),
                  c.samples)
            << c.top << " " << c.bottom << " " << c.decimation;
    }
}

// RF Enabled picks the lines: 0 gives the 256 B raylines only, 1 the 128 RF lines only, and 2
// both, with B first.
TEST_F(SequencerMAndRFTest, RfEnabledChoosesTheLinesOfAFrame) {
    struct Case {
        int enabled;
        int bRaylines;
        int rfRaylines;
    };
    const Case cases[] = {{0, 256, 0}, {1, 0, 128}, {2, 256, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enabled);
        auto rf = make<RFPeer<SequencerRF>>();
        host.set(5500, c.enabled);
        ASSERT_TRUE(update(*rf, true));
        EXPECT_EQ(rf->rfSamples, 2048);
        const RaylineDecoder decoder(*rf->m_raylineTable);
        ASSERT_EQ(decoder.lineCount(), c.bRaylines + c.rfRaylines);
        // Only the RF lines, which follow any B lines, are checked here.
        for (int r = c.bRaylines; r < decoder.lineCount(); ++r) {
            // Each RF line receives over the whole depth: the last zone's line.
            EXPECT_EQ(decoder.lineDurationTicks(r), rf->zoneLineDurations.back()) << r;
            // 2048 two-byte samples in four-byte words: 1024 words.
            EXPECT_EQ(decoder.field(r, lineWords), 2u * 2048 / 4) << r;
            // Only the first RF line tags the frame.
            EXPECT_EQ(decoder.field(r, frameTag), r == c.bRaylines ? 1u : 0u) << r;
            EXPECT_EQ(decoder.field(r, rfDecimation), 0u);
            EXPECT_EQ(decoder.field(r, processingPath), 1u);
        }
        DataBlock* bBlock = rf->GetCineBlock(0);
        DataBlock* rfBlock = rf->GetCineBlock(1);
        EXPECT_EQ(rfBlock->GetNumLines(), 128);
        EXPECT_EQ(rfBlock->GetLineSize(), 4096);
        const size_t bFrame = bBlock->GetFrameSize(true);
        const size_t rfFrame = rfBlock->GetFrameSize(true);
        EXPECT_EQ(loadedPlan().frameBytes(),
                  (c.bRaylines > 0 ? bFrame : 0) + (c.rfRaylines > 0 ? rfFrame : 0));
        // A fifth of each memory for B, four fifths for RF (in whole words).
        EXPECT_NEAR(bBlock->GetSize(true), (4 << 20) / 5, 8);
        EXPECT_NEAR(rfBlock->GetSize(true), (4 << 20) * 4 / 5, 8);
        // Frames held between a block's begin and its actual end.
        auto framesIn = [](const DataBlock& block, bool area) {
            return static_cast<int>((block.GetActualEnd(area) - block.GetBegin(area)) /
                                    block.GetFrameSize(area));
        };
        const int bFrames = bBlock->GetSize(true) / static_cast<int>(bFrame);
        const int rfFrames = rfBlock->GetSize(true) / static_cast<int>(rfFrame);
        // Receiving blocks share one frame count: B's when only B runs, RF's when only RF runs,
        // and the smaller of the two when both must fit.
        const int expected = c.enabled == 0   ? bFrames
                             : c.enabled == 1 ? rfFrames
                                              : std::min(bFrames, rfFrames);
        // The block that receives frames keeps the chosen count; the other
        // never more than it holds.
        EXPECT_EQ(framesIn(*rfBlock, true), std::min(expected, rfFrames));
        EXPECT_EQ(framesIn(*bBlock, true), std::min(expected, bFrames));
    }
}

// Mode 18 forces RF Enabled to 2 despite the host's 0, and decimation 1 (parameter 7) halves the
// samples to 1024.
TEST_F(SequencerMAndRFTest, BAndRFAcquiresBothWhateverTheHostAnswers) {
    auto rf = make<RFPeer<SequencerBAndRF>>();
    host.set(5500, 0);
    host.set(7, 1);
    ASSERT_TRUE(update(*rf, true));
    EXPECT_EQ(rf->rfEnabled, 2);
    EXPECT_EQ(rf->rfSamples, 1024);
    const RaylineDecoder decoder(*rf->m_raylineTable);
    ASSERT_EQ(decoder.lineCount(), 256 + 128);
    // Rayline 300 lies past the 256 B lines, so it is an RF line.
    EXPECT_EQ(decoder.field(300, rfDecimation), 1u);
    EXPECT_EQ(decoder.field(300, lineWords), 2u * 1024 / 4);
}

// Each bad value is given with RF lines on (5500 = 2), after a clean full update, and is put back
// after its case.
TEST_F(SequencerMAndRFTest, RfSettingsThatNoRfLineCanHoldAreRefused) {
    struct Case {
        const char* what;
        int id;
        int value;
    };
    const Case cases[] = {
        {"decimation beyond its field", 7, 4},
        {"negative decimation", 7, -1},
        {"MLA with RF lines", 529, 2},
        {"unknown RF choice", 5500, 3},
    };
    for (const Case& c : cases) {
        auto rf = make<RFPeer<SequencerRF>>();
        host.set(5500, 2);
        ASSERT_TRUE(update(*rf, true)) << c.what;
        host.set(c.id, c.value);
        EXPECT_FALSE(update(*rf)) << c.what;
        // 529 goes back to 1 and every other id to 0, then RF is turned on again for the next
        // case.
        host.set(c.id, c.id == 529 ? 1 : 0);
        host.set(5500, 2);
    }
    // MLA stays allowed while no RF line is acquired.
    auto rf = make<RFPeer<SequencerRF>>();
    host.set(5500, 0);
    host.set(529, 2);
    EXPECT_TRUE(update(*rf, true));
    host.set(529, 1);
}

}  // namespace
