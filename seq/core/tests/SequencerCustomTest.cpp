/*
 * Tests SequencerCustom through CustomSequencer, a subclass that exposes its rayline, gain, focus
 * and shoot tables and its motor state, and can answer Load itself. Fixture tests build it on a
 * RecordingDriver with two 1 MiB frame memories and one gain entry. They then run BeginSequence,
 * AddCustomLine for each line and EndSequence, and check the byte counts returned and the fields
 * that recordBits reads from the packed rayline records at offsets from kPart1 and kPart2.
 * Refusals are checked by the exact message captured from stderr. A last test makes the collection
 * memory through an installed kernel device so the DMA chain can be inspected.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <vrk_pci/KernelDevice.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerCustom.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_seq/TimeDelays.h>
#include <vrk_test/PrivateDirectory.h>
#include <vrk_utils/DataBlock.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SequencerTestSupport.h"

namespace {

using vrk::seq::test::lineOptions;
using vrk::seq::test::receiveAt;
using vrk::seq::test::recordBits;
using vrk::seq::test::RecordingDriver;
using vrk::seq::test::transmitAt;

// Depth of exactly 1000 samples at 40 MHz and 1540 m/s (19.25 microns each).
constexpr int kThousandSamples = 19250;

// Bit positions of the wide record: part 1 from bit 24, part 2 from bit 1000.
constexpr int kPart1 = 24;
constexpr int kPart2 = 24 + 976;

// A custom sequencer that shows its tables and answers its own Load, so that
// the sequence figures are seen apart from the board.
class CustomSequencer : public SequencerCustom {
  public:
    // Counts every call, so tests can see that EndSequence loads once. By default it returns
    // loadResult without touching the board; with useBaseLoad set it runs the real Load instead.
    bool Load(bool force) override {
        ++loads;
        return useBaseLoad ? SequencerCustom::Load(force) : loadResult;
    }

    // These accessors let tests read the records and tables the base class built, rather than what
    // the board was sent.
    RaylineParameterSet& rayline() { return *m_raylineTable; }
    GainTable& gain() { return *m_gainTable; }
    FocusTable& focus() { return *m_focusTable; }
    ShootTable& shoot() { return *m_shootTable; }
    const int32_t* motorData() const { return m_motorData; }
    int motorDataCount() const { return m_motorDataCount; }
    bool motorEnabled() const { return m_motorEnabled != 0; }

    // Call count of the override, the result it gives, and whether it defers to the base Load.
    int loads = 0;
    bool loadResult = true;
    bool useBaseLoad = false;
};

class SequencerCustomTest : public ::testing::Test {
  protected:
    // The driver's first argument is the board generation (3 here) and the second its channel
    // count, which the thirty-two-channel fixture overrides.
    explicit SequencerCustomTest(int channels = 64) : driver(3, channels) {}

    // Memories of 1 MiB fix the frame counts the tests expect, which are (1 << 20) divided by the
    // frame size. The single constant gain entry is needed because BeginSequence refuses a
    // sequence with no gain table entries, as the first test shows.
    void SetUp() override {
        ASSERT_TRUE(collection.create(1 << 20));
        ASSERT_TRUE(cine.create(1 << 20));
        ASSERT_TRUE(sequencer.Create(&driver, &collection, &cine, &probe));
        ASSERT_TRUE(sequencer.AddTGC(0.5));
    }

    // Builds transmit and receive descriptions centred on the same element, so each call adds new
    // shoot and focus entries unless the options point at existing ones. Returns the line's byte
    // count, or -1 when the line is refused.
    int addLine(int type, customSequenceInfo options, int element = 64) {
        shootInfo shoot = transmitAt(element);
        focusInfo focus = receiveAt(element);
        return sequencer.AddCustomLine(type, &focus, &shoot, options);
    }

    customSequenceInfo decimated(int depth, int decimation) {
        customSequenceInfo options = lineOptions(depth);
        options.decimation = decimation;
        return options;
    }

    RecordingDriver driver;
    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    CustomSequencer sequencer;
};

TEST_F(SequencerCustomTest, ASequenceNeedsAGainEntry) {
    // Removes the entry SetUp added, leaving the gain table empty.
    sequencer.ClearTGCs();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sequencer.BeginSequence(true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerCustom::BeginSequence() No gain table entries available\n");
}

TEST_F(SequencerCustomTest, LineSizesFrameSizeAndFrameCount) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    // A type 1 line takes four bytes a sample, and each decimation step halves that: 1000 samples
    // give 4000 bytes, or 2000 at decimation 1. Only the first line adds the 4-byte frame tag.
    EXPECT_EQ(addLine(1, decimated(kThousandSamples, 0)), 4000 + 4);
    EXPECT_EQ(addLine(1, decimated(kThousandSamples, 1)), 2000);
    EXPECT_EQ(addLine(2, decimated(kThousandSamples, 3)), 128);
    EXPECT_EQ(addLine(5, decimated(kThousandSamples, 0)), 0);  // an unknown type has no bytes
    // The frame is 4004 + 2000 + 128 + 0 = 6132 bytes, and 1048576 / 6132 leaves room for 171
    // frames.
    EXPECT_EQ(sequencer.EndSequence(), 6128 + 4);
    EXPECT_EQ(sequencer.GetFrameSize(), 6132);
    EXPECT_EQ(sequencer.GetFrameCount(), (1 << 20) / 6132);
    // One EndSequence made exactly one Load call, through the override.
    EXPECT_EQ(sequencer.loads, 1);
    const DataBlock* block = sequencer.GetCineBlock(0);
    EXPECT_EQ(block->GetFrameSize(true), 6132);
    EXPECT_EQ(block->GetNumFitFrames(true), (1 << 20) / 6132);
    // The unknown-type line adds no bytes but still takes a record, so four lines are counted.
    EXPECT_EQ(sequencer.rayline().getLineCount(), 4);

    // Passing false still starts a fresh sequence, but its first line, of type 0 at two bytes a
    // sample, carries no tag: 2000 bytes.
    ASSERT_TRUE(sequencer.BeginSequence(false));
    EXPECT_EQ(addLine(0, decimated(kThousandSamples, 0)), 2000);
    EXPECT_EQ(sequencer.EndSequence(), 2000);
}

TEST_F(SequencerCustomTest, LineDurationsAndExtendedTransmits) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    customSequenceInfo tooShort = lineOptions(kThousandSamples);
    // 5000 ns is shorter than the time this line needs for its 1000 samples, so the line is
    // refused.
    tooShort.lineDuration = 5000;
    testing::internal::CaptureStderr();
    EXPECT_EQ(addLine(1, tooShort), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerCustom::AddRayline() Specified line duration is too short (5000 ns)\n");

    customSequenceInfo extended = lineOptions(kThousandSamples);
    extended.extendedTransmit = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(addLine(1, extended), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerCustom::AddRayline() Extended transmit must have a custom line duration "
              "set\n");

    // With a custom duration set, the extended transmit is accepted and turns the CW transmitter
    // on. Its record has no sample bytes.
    extended.lineDuration = 100000;
    EXPECT_EQ(addLine(1, extended), 0);  // no samples, so no tag either
    EXPECT_TRUE(driver.cwRunning());
    EXPECT_EQ(recordBits(sequencer.rayline(), 0, 0, 16), 4000u - 4);
    // The 12-bit field at kPart1 + 286 holds the line's size in 4-byte words, which is 0 for the
    // extended line.
    EXPECT_EQ(recordBits(sequencer.rayline(), 0, kPart1 + 286, 12), 0u);

    // The tag goes with the frame's first bytes: on the line after.
    EXPECT_EQ(addLine(1, lineOptions(kThousandSamples)), 4000 + 4);
    EXPECT_EQ(addLine(1, lineOptions(kThousandSamples)), 4000);
    EXPECT_EQ(sequencer.EndSequence(), 8000 + 4);
    for (int line = 0; line < 3; ++line) {
        EXPECT_EQ(recordBits(sequencer.rayline(), line, kPart1 + 939, 1), line == 1 ? 1u : 0u)
            << line;
    }

    // A new sequence starts with the CW transmitter off.
    ASSERT_TRUE(sequencer.BeginSequence(true));
    // BeginSequence stops the CW transmitter that the extended line started.
    EXPECT_FALSE(driver.cwRunning());
}

// The board samples at 40 MHz / (divider + 1): a decimated line's divider
// is 2^decimation - 1, the rate its size is reckoned at.
TEST_F(SequencerCustomTest, TheSampleClockDividerHalvesTheRatePerDecimation) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    // The divider field is 6 bits at kPart1 + 270. Decimation 3 gives 7, and decimation 6 gives
    // 63, the largest value the field holds.
    for (int decimation = 0; decimation <= 6; ++decimation) {
        ASSERT_GT(addLine(1, decimated(kThousandSamples, decimation)), 0) << decimation;
        EXPECT_EQ(recordBits(sequencer.rayline(), decimation, kPart1 + 270, 6),
                  (1u << decimation) - 1)
            << decimation;
    }
    // Line type 0 carries the decimation itself in a field of two bits.
    EXPECT_EQ(sequencer.MaxDecimation(0), 3);
    EXPECT_EQ(sequencer.MaxDecimation(1), 6);
    // Decimation 7 would need a divider of 127, which six bits cannot hold, so that field is
    // named. A line that fits gives nullptr.
    EXPECT_STREQ(sequencer.UnfitLineField(1, decimated(kThousandSamples, 7)), "sampleClockDivider");
    EXPECT_EQ(sequencer.UnfitLineField(1, decimated(kThousandSamples, 6)), nullptr);
}

// A line whose values its record's fields cannot hold is refused as it is
// added, by the sequencer itself: the sequence of the lines before it still
// ends whole.
TEST_F(SequencerCustomTest, LinesWhoseValuesTheRecordCannotHoldAreRefusedAsTheyAreAdded) {
    // Each depth overflows one record field, and the message must name that field.
    const struct {
        int depth;
        const char* field;
    } cases[] = {
        {1 << 20, "lineWords"},
        {1 << 24, "lineDuration"},
        {1 << 30, "lineDuration"},
    };
    ASSERT_TRUE(sequencer.BeginSequence(true));
    // A good line goes first, so the refusals must leave its record and its size intact.
    ASSERT_EQ(addLine(1, lineOptions(kThousandSamples)), 4000 + 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        testing::internal::CaptureStderr();
        EXPECT_EQ(addLine(1, lineOptions(c.depth)), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("SequencerCustom::AddCustomLine() Value out of range for the line "
                              "field ") +
                      c.field + "\n");
    }
    // The refused lines add neither bytes nor records.
    EXPECT_EQ(sequencer.EndSequence(), 4000 + 4);
    EXPECT_EQ(sequencer.rayline().getLineCount(), 1);
}

TEST_F(SequencerCustomTest, TenLinesOfAHundredThousandTicksRunAtFourHundredFrames) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    customSequenceInfo options = lineOptions(kThousandSamples);
    // At 25 ns a tick, ten lines of 10000 ticks make 100000 ticks, or 2.5 ms a frame. That is 400
    // frames a second, by both the computed rate and the timer rate.
    options.lineDuration = 250000;  // 10000 ticks
    for (int line = 0; line < 10; ++line) {
        ASSERT_GT(addLine(0, options, 10 + line), 0);
    }
    ASSERT_GT(sequencer.EndSequence(), 0);
    EXPECT_DOUBLE_EQ(sequencer.GetFR(false), 400.0);
    EXPECT_DOUBLE_EQ(sequencer.GetTimerFR(), 400.0);
}

TEST_F(SequencerCustomTest, GainCurvesFollowTheDepth) {
    sequencer.ClearTGCs();
    // Two curves at different depths give the table sizes 2039 and 99 checked below.
    ASSERT_TRUE(sequencer.AddTGC(VRK_CURVE(10, 50, 90, 50), 1000000));
    ASSERT_TRUE(sequencer.AddTGC(VRK_CURVE(10, 50, 90, 50), 100 * 335));
    ASSERT_TRUE(sequencer.AddTGC(2.0));  // beyond the packed range
    ASSERT_TRUE(sequencer.AddTGC(-1.0));
    // Constant gains scale by 3000 a unit and clamp to 0..4095. So 0.5 gives 1500 and 1.0 gives
    // 3000, while 2.0 would be 6000 and clamps to 4095, and -1.0 clamps to 0.
    ASSERT_TRUE(sequencer.AddTGC(1.0));  // 3000, not the top of the range
    ASSERT_TRUE(sequencer.AddTGC(0.5));
    testing::internal::CaptureStderr();
    // The refused curve adds nothing, so six curves remain.
    EXPECT_FALSE(sequencer.AddTGC(VRK_CURVE(10, 50, 90, 50), 334));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerCustom::AddTGC() Depth is below one gain point\n");
    GainTable& gain = sequencer.gain();
    ASSERT_EQ(gain.getNumCurves(), 6);
    EXPECT_EQ(gain.getTGCSize(0), 2039);
    EXPECT_EQ(gain.getTGCSize(1), 99);
    EXPECT_EQ(gain.getAnalogTGC(2)->GetValue(0), 4095);
    EXPECT_EQ(gain.getAnalogTGC(3)->GetValue(0), 0);
    EXPECT_EQ(gain.getAnalogTGC(4)->GetValue(0), 3000);
    EXPECT_EQ(gain.getAnalogTGC(5)->GetValue(0), 1500);
}

TEST_F(SequencerCustomTest, RecordsCarryTheNextLinesSetUpAndTheLastOneTheFirsts) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    // Distinct masks, gains and elements for each line show which line's values each record holds.
    const int masks[3] = {0x0F0F0F0F, 0x0000FFFF, 0x7FFFFFFF};
    for (int line = 0; line < 3; ++line) {
        customSequenceInfo options = lineOptions(kThousandSamples);
        options.channelMaskLow = masks[line];
        options.lateralGain = 100 + line;
        ASSERT_GT(addLine(0, options, 20 + 10 * line), 0);
    }
    ASSERT_GT(sequencer.EndSequence(), 0);
    RaylineParameterSet& table = sequencer.rayline();
    ShootTable& shoots = sequencer.shoot();
    for (int line = 0; line < 3; ++line) {
        const int next = (line + 1) % 3;
        EXPECT_EQ(recordBits(table, line, kPart2, 18),
                  static_cast<uint32_t>(shoots.getAddress(static_cast<unsigned>(next))))
            << line;
        // The record holds the mask inverted, so set mask bits appear as clear bits.
        EXPECT_EQ(recordBits(table, line, kPart1 + 462, 32), ~static_cast<uint32_t>(masks[next]))
            << line;
        // Only the last line's record has 3 in bits 16 to 23.
        EXPECT_EQ(recordBits(table, line, 16, 8), line == 2 ? 3u : 0u);
        // The lateral gain stays in the line's own record, unlike the shoot address and mask.
        EXPECT_EQ(recordBits(table, line, kPart1 + 68, 12), 100u + line);
        EXPECT_EQ(recordBits(table, line, kPart1 + 939, 1), line == 0 ? 1u : 0u);  // frame tag
        // A type 0 line of 1000 samples is 2000 bytes, stored as 500 words of four bytes.
        EXPECT_EQ(recordBits(table, line, kPart1 + 286, 12), 2000u / 4);
        EXPECT_EQ(recordBits(table, line, kPart1 + 960, 14), 16000u);
    }
}

// The MUX layout goes with the record: a third-generation board of 32
// channels has the wide record, whose lines carry two bits a channel at
// 302 + 4i and the masks of channels 0-31 and 32-63 at 462 and 494.
class SequencerCustomThirtyTwoChannelTest : public SequencerCustomTest {
  protected:
    SequencerCustomThirtyTwoChannelTest() : SequencerCustomTest(32) {}
};

TEST_F(SequencerCustomThirtyTwoChannelTest, AThirdGenerationBoardUsesTheWideLayout) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    const int masksLow[2] = {0x0F0F0F0F, 0x7FFFFFFF};
    const int elements[2] = {40, 90};
    for (int line = 0; line < 2; ++line) {
        // Only the low mask changes between lines. A high mask of 0 is stored inverted, as all
        // ones.
        customSequenceInfo options = lineOptions(kThousandSamples);
        options.channelMaskLow = masksLow[line];
        options.channelMaskHigh = 0;
        ASSERT_GT(addLine(0, options, elements[line]), 0);
    }
    ASSERT_GT(sequencer.EndSequence(), 0);
    RaylineParameterSet& table = sequencer.rayline();
    for (int line = 0; line < 2; ++line) {
        const int next = (line + 1) % 2;
        // The record describes the next line's receive, so the expected selection comes from focus
        // entry next.
        const Focus* focus = sequencer.focus().getFocus(static_cast<unsigned>(next));
        std::vector<uint32_t> selection(32, 0);
        // getMuxId gives the channel that each of the 32 selections belongs to, so each value is
        // stored at that channel's index.
        for (int k = 0; k < 32; ++k) {
            selection[static_cast<size_t>(focus->getMuxId()[k])] =
                static_cast<uint32_t>(focus->getMuxSelection()[k]);
        }
        // Guards against an all-zero selection, which would let every channel check pass with the
        // field left empty.
        ASSERT_NE(std::count(selection.begin(), selection.end(), 0u), 32) << "a selection to see";
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(recordBits(table, line, kPart1 + 302 + 4 * i, 2),
                      selection[static_cast<size_t>(i)])
                << line << " channel " << i;
        }
        EXPECT_EQ(recordBits(table, line, kPart1 + 462, 32), ~static_cast<uint32_t>(masksLow[next]))
            << line;
        EXPECT_EQ(recordBits(table, line, kPart1 + 494, 32), ~0u) << line;
        EXPECT_EQ(recordBits(table, line, kPart1 + 298, 4), 2u) << line;  // untouched beside them
    }
}

TEST_F(SequencerCustomTest, ANewEntryIsFoundWhereItWasAdded) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(0, lineOptions(kThousandSamples), 20), 0);
    ASSERT_GT(addLine(0, lineOptions(kThousandSamples), 30), 0);
    customSequenceInfo reuse = lineOptions(kThousandSamples);
    // focusIndex 0 reuses the first focus entry instead of adding one, so four lines make three
    // focus entries.
    reuse.focusIndex = 0;
    ASSERT_GT(addLine(0, reuse, 40), 0);
    // Focus entry 2, although this is line 3.
    ASSERT_GT(addLine(0, lineOptions(kThousandSamples), 50), 0);
    EXPECT_EQ(sequencer.focus().getFocusCount(), 3u);
    EXPECT_EQ(recordBits(sequencer.rayline(), 3, kPart1 + 88, 18),
              static_cast<uint32_t>(sequencer.focus().getAddress(2)));
    EXPECT_EQ(recordBits(sequencer.rayline(), 2, kPart1 + 88, 18),
              static_cast<uint32_t>(sequencer.focus().getAddress(0)));
}

TEST_F(SequencerCustomTest, ARefusedLineLeavesNoRecordBehind) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    customSequenceInfo badGain = lineOptions(kThousandSamples);
    // SetUp added only one gain entry, so index 5 selects none.
    badGain.tgcIndex = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(addLine(0, badGain), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerCustom::AddRayline() Invalid TGC selection\n");
    customSequenceInfo noShoot = lineOptions(kThousandSamples);
    // The shoot table has no entry 9.
    noShoot.shootIndex = 9;
    testing::internal::CaptureStderr();
    EXPECT_EQ(addLine(0, noShoot), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerCustom::AddRayline() No shoot available for the line (9)\n");
    testing::internal::CaptureStderr();
    // Both lines were refused, so there is nothing to end.
    EXPECT_EQ(sequencer.EndSequence(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerCustom::EndSequence() No raylines added\n");

    // The next line is the first one, with the tag.
    EXPECT_EQ(addLine(0, lineOptions(kThousandSamples)), 2004);
    EXPECT_EQ(sequencer.EndSequence(), 2004);
    EXPECT_EQ(sequencer.rayline().getLineCount(), 1);
}

// Custom receive delays whose start delays spread past what the record's
// FIFO load time holds refuse the line; below that the record carries the
// whole load FIFO value. Delays of 0 and the spread, alternating, make the
// spread of the start delays exact, whatever part of the aperture is open.
TEST_F(SequencerCustomTest, ReceiveDelaysBeyondTheFocusFifoRefuseTheLine) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    struct Case {
        int spread;  // 160 MHz ticks
        bool accepted;
    };
    // Worked numbers for the 9-bit field at kPart1 + 115: a spread of 1900 gives (1900 + 8) / 4 +
    // 10 = 487, within the 511 the field holds, while 3000 would give 762.
    for (const Case c : {Case{1900, true}, Case{3000, false}, Case{5000, false}}) {
        SCOPED_TRACE(c.spread);
        shootInfo shoot = transmitAt(64);
        focusInfo focus = receiveAt(64);
        // Sized 2 * (aperture + 1), with 0 and the spread alternating, so any open part of the
        // aperture holds both values.
        std::vector<int32_t> delays(2 * (static_cast<size_t>(focus.aperture) + 1));
        for (size_t j = 0; j < delays.size(); ++j) {
            delays[j] = j % 2 == 0 ? 0 : c.spread;
        }
        focus.customDelays = delays.data();
        // The count before the call is the index the accepted line's record takes, and the count a
        // refusal must leave unchanged.
        const int lines = sequencer.rayline().getLineCount();
        testing::internal::CaptureStderr();
        customSequenceInfo options = lineOptions(kThousandSamples);
        options.useApertureCurve = true;  // focused: the custom delays apply
        options.curveDepth = 20000;
        const int bytes = sequencer.AddCustomLine(0, &focus, &shoot, options);
        const std::string messages = testing::internal::GetCapturedStderr();
        if (!c.accepted) {
            EXPECT_EQ(bytes, -1);
            EXPECT_EQ(
                messages,
                "SequencerCustom::AddFocus() Receive refused: its delays do not fit a focus entry\n"
                "SequencerCustom::AddCustomLine() Could not create focus entry\n");
            EXPECT_EQ(sequencer.rayline().getLineCount(), lines);
            continue;
        }
        ASSERT_GT(bytes, 0);
        EXPECT_EQ(recordBits(sequencer.rayline(), lines, kPart1 + 115, 9),
                  static_cast<uint32_t>((c.spread + 8) / 4 + 10));
    }
}

TEST_F(SequencerCustomTest, EndSequenceReportsAFailedLoad) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(0, lineOptions(kThousandSamples)), 0);
    // The overridden Load fails, and EndSequence reports -1 with its message.
    sequencer.loadResult = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sequencer.EndSequence(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerCustom::EndSequence() Sequence could not be loaded\n");

    // A running board takes no sequence.
    sequencer.useBaseLoad = true;
    driver.setRunning(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sequencer.EndSequence(), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(driver.calls.empty());
}

TEST_F(SequencerCustomTest, MotorWordsStepTheVolumeOutAndBack) {
    testing::internal::CaptureStderr();
    // The settings (200, 4) and (10, 0) are each refused with a message and leave the motor
    // disabled, while (10, 4) is accepted below.
    sequencer.SetupMotor(true, 200, 4);
    EXPECT_FALSE(sequencer.motorEnabled());
    sequencer.SetupMotor(true, 10, 0);
    EXPECT_FALSE(sequencer.motorEnabled());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerCustom::SetupMotor() Invalid motor settings\n"
              "SequencerCustom::SetupMotor() Invalid motor settings\n");

    sequencer.SetupMotor(true, 10, 4);
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(0, lineOptions(kThousandSamples)), 0);
    ASSERT_GT(addLine(0, lineOptions(kThousandSamples)), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    // Twenty words, twice the second argument of 10: ten words carry 0xC0 and the next ten 0x40,
    // each combined with 4.
    ASSERT_EQ(sequencer.motorDataCount(), 20);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sequencer.motorData()[i], 4 | 0xC0);
        EXPECT_EQ(sequencer.motorData()[10 + i], 4 | 0x40);
    }
    // Only the last line's record has the bit at kPart1 + 597 set.
    EXPECT_EQ(recordBits(sequencer.rayline(), 1, kPart1 + 597, 1), 1u);
    EXPECT_EQ(recordBits(sequencer.rayline(), 0, kPart1 + 597, 1), 0u);
    // Two lines of 1378 ticks step 4 times a frame: faster than the probe's
    // time between pulses allows, which then sets the speed.
    EXPECT_EQ(driver.motorSpeed(), probe.motorTbp);

    // A run starting in the first half of the volume homes forward.
    sequencer.initMotorParams(0);
    // Each call gives the driver a direction and 20, the motor word count.
    EXPECT_EQ(driver.homeParams(), std::make_pair(true, 20));
    sequencer.initMotorParams(5);
    EXPECT_EQ(driver.homeParams(), std::make_pair(false, 20));

    // A probe description's negative time between pulses gives the shortest
    // time there is, not a negative one.
    probe.motorTbp = -5000;
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(0, lineOptions(kThousandSamples)), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    EXPECT_EQ(driver.motorSpeed(), 0);
}

TEST_F(SequencerCustomTest, AMissingCompressionTableIsLinear) {
    // Sized 16384, the same size LoadCompressionTable is given below.
    unsigned char table[16384];
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(0, lineOptions(kThousandSamples)), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    ASSERT_TRUE(sequencer.getEnvelopeTable(table));
    EXPECT_EQ(table[64 * 200], 200);

    std::vector<char> custom(16384, 9);
    // The loaded table replaces the linear one, so the entry checked now reads 9.
    ASSERT_TRUE(sequencer.LoadCompressionTable(custom.data(), 16384));
    ASSERT_TRUE(sequencer.getEnvelopeTable(table));
    EXPECT_EQ(table[64 * 200], 9);
    // A null destination is refused.
    EXPECT_FALSE(sequencer.getEnvelopeTable(nullptr));
}

TEST_F(SequencerCustomTest, AnotherProbeStartsTheTransmitAndReceiveEntriesAfresh) {
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(0, lineOptions(kThousandSamples)), 0);
    QelProbe other = vrk::seq::test::linearProbe(192);
    // Assigning a probe empties the shoot and focus tables, even in the middle of a sequence.
    sequencer.AssignProbe(&other);
    EXPECT_EQ(sequencer.shoot().getShootCount(), 0u);
    EXPECT_EQ(sequencer.focus().getFocusCount(), 0u);
    ASSERT_TRUE(sequencer.BeginSequence(true));
    // Element 150 exists only on the 192-element probe. After BeginSequence this is again the
    // first line, with its tag: 2000 + 4 bytes.
    EXPECT_EQ(addLine(0, lineOptions(kThousandSamples), 150), 2004);

    // With no probe assigned, the line is refused before anything is added.
    sequencer.AssignProbe(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(addLine(0, lineOptions(kThousandSamples)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerCustom::AddCustomLine() No probe assigned\n");
}

TEST_F(SequencerCustomTest, TheDelayReadBackIsClosedByTheEndOfTheSequence) {
    const vrk::test::PrivateDirectory dir("seq-delays");
    const std::string path = (dir / "delays.txt").string();
    // SetDelayReadBack takes a non-const char pointer, so a writable copy of the path is passed.
    std::string writable = path;
    ASSERT_TRUE(sequencer.SetDelayReadBack(writable.data()));
    // The read-back is open while the static m_tdFileStorage is set.
    ASSERT_NE(TimeDelays::m_tdFileStorage, nullptr);
    ASSERT_TRUE(sequencer.BeginSequence(true));
    customSequenceInfo focused = lineOptions(kThousandSamples);
    // With the aperture curve on, the line is focused, so its delays are written to the read-back
    // file.
    focused.useApertureCurve = true;
    focused.curveDepth = 20000;
    ASSERT_GT(addLine(0, focused), 0);
    ASSERT_GT(sequencer.EndSequence(), 0);
    // EndSequence closes the read-back after something has been written.
    EXPECT_EQ(TimeDelays::m_tdFileStorage, nullptr);
    const auto written = std::filesystem::file_size(path);
    EXPECT_GT(written, 0u);

    // Once the read-back is closed, a further focused line writes nothing, so the file size stays
    // the same.
    sequencer.CloseDelayReadBack();
    ASSERT_TRUE(sequencer.BeginSequence(true));
    ASSERT_GT(addLine(0, focused), 0);
    EXPECT_EQ(std::filesystem::file_size(path), written);
}

// With a collection memory locked for DMA, the sequence's frames become one
// piece that the chain repeats over the whole memory.
TEST(SequencerCustomDmaTest, TheFrameIsOnePieceOverTheCollectionMemory) {
    // The collection memory is made through this kernel device, which locks it for DMA; the cine
    // memory is made without it.
    auto kernel = std::make_shared<vrk::pci::KernelDevice>();
    vrk::pci::installKernelDevice(kernel);
    {
        RecordingDriver driver(3, 64);
        QelProbe probe = vrk::seq::test::linearProbe();
        CineMemory collection;
        CineMemory cine;
        ASSERT_TRUE(collection.create(1 << 20, kernel.get()));
        ASSERT_TRUE(cine.create(1 << 20));
        CustomSequencer sequencer;
        ASSERT_TRUE(sequencer.Create(&driver, &collection, &cine, &probe));
        ASSERT_TRUE(sequencer.AddTGC(0.5));
        // The second round checks that a new sequence replaces the chain's piece rather than
        // adding another.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(sequencer.BeginSequence(true));
            for (int line = 0; line < 3; ++line) {
                shootInfo shoot = transmitAt(30 + line);
                focusInfo focus = receiveAt(30 + line);
                ASSERT_GT(sequencer.AddCustomLine(0, &focus, &shoot, lineOptions(kThousandSamples)),
                          0);
            }
            // Three type 0 lines of 2000 bytes plus the 4-byte tag make 6004 bytes, and 1048576 /
            // 6004 gives the 174 frames the chain repeats.
            ASSERT_EQ(sequencer.EndSequence(), 6004);
            DmaController* dma = collection.getDmaController();
            const auto pieces = dma->getPreTransfers();
            ASSERT_EQ(pieces.size(), 1u);
            EXPECT_EQ(pieces[0]->offset, 0);
            EXPECT_EQ(pieces[0]->size, 6004);
            EXPECT_EQ(dma->getNumFrames(), (1 << 20) / 6004);
        }
    }
    vrk::pci::installKernelDevice(nullptr);
}

}  // namespace
