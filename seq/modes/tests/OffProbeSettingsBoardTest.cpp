// A line position or a display's rectangle that leaves the probe's elements
// or the deepest line, a line of no samples, or a display that is not there
// is refused by the update that pulls it, with a message that names the
// setting, before any table is built; the good value sent back then loads
// what a fresh sequencer's forced update loads. Every mode that places a
// line or a display rectangle, or samples a line of its own.
#include <gtest/gtest.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/EveryModeHostParameters.h"
#include "support/NoSleep.h"
#include "support/OtherValues.h"
#include "support/ProbeFixtures.h"
#include "support/UpdateComparison.h"

namespace {

using modestest::ValueBytes;
using modestest::valueBytes;

// The lowest and highest 32-bit integers serve as positions and rectangle edges, so the cases
// reach the farthest values a host can send on either side of the probe.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// One value a host sends, with the settings it comes with, and the
// refusal it must meet.
struct OffProbeValue {
    // Passed to SCOPED_TRACE, so a failing expectation names the case inside its mode.
    const char* name;
    // Companion settings, written in order before the value under test, that put the mode where
    // the check applies; an empty list sends the value from the every-mode settings alone.
    std::vector<std::pair<int, ValueBytes>> settings;
    // Setting that receives the value; the refusal message must name it.
    int id;
    ValueBytes value;
    // The exact text the refused update must write to stderr, trailing newline included; any other
    // output during the update fails the case.
    const char* message;
};

// The values of one mode, each sent from the every-mode settings on the
// linear probe's 128 elements at 20 MHz (its deepest line ends at 32767
// samples).
struct ModeValues {
    // Becomes the test's name suffix through caseName and is what PrintTo shows, so it must be
    // unique across the instantiation.
    const char* name;
    // Mode number handed both to setEveryMode and to UpdateComparison, so the host settings and
    // the sequencer under test agree on the mode.
    int mode;
    // Run in order against one sequencer; each case puts back every byte it changed before the
    // next starts.
    std::vector<OffProbeValue> values;
};

// Lets gtest print a parameter by its name instead of dumping the struct's bytes in failure
// messages.
void PrintTo(const ModeValues& values, std::ostream* out) {
    *out << values.name;
}

// The fixture members are built before each test body; host holds the settings the test edits
// between updates.
class OffProbeSettingsBoardTest : public ::testing::TestWithParam<ModeValues> {
  protected:
    modestest::NoSleep noSleep;
    modestest::BModeHostParameters host;
};

// Each case overwrites settings, expects the forced update to fail with its message, then restores
// them; the whole sequence ends with one comparison against a fresh sequencer.
TEST_P(OffProbeSettingsBoardTest, IsRefusedAtOnceAndTheGoodValuesBackLoadAsAFreshSequencer) {
    const int mode = GetParam().mode;
    // Loads the every-mode settings for this mode into the host before the comparison is built
    // from it.
    modestest::setEveryMode(host, mode);
    modestest::RigSetup setup;
    setup.probe = modestest::linearProbe();
    modestest::UpdateComparison comparison(setup, mode, modestest::Reference::SameBoard, host);
    // The start settings must be accepted first; otherwise a later refusal could come from them
    // rather than from the value under test.
    ASSERT_TRUE(comparison.startAfresh());
    for (const OffProbeValue& c : GetParam().values) {
        SCOPED_TRACE(c.name);
        // Saves each setting's bytes before overwriting it, companions first and the tested id
        // last.
        std::vector<std::pair<int, ValueBytes>> good;
        for (const auto& setting : c.settings) {
            good.emplace_back(setting.first, host.bytes(setting.first));
            host.setBytes(setting.first, setting.second);
        }
        good.emplace_back(c.id, host.bytes(c.id));
        host.setBytes(c.id, c.value);
        // Capture starts just before the update so only its output is compared; GetCapturedStderr
        // ends the capture.
        testing::internal::CaptureStderr();
        // The update must return false; the header's rule is that the refusal comes before any
        // table is built.
        EXPECT_FALSE(comparison.sequencer().UpdateSequencing(true));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // Writes the saved bytes back in the order they were saved, returning the host to the
        // start settings for the next case.
        for (const auto& setting : good) {
            host.setBytes(setting.first, setting.second);
        }
    }
    // If a refused update had left part of its work on the board or in the sequencer, this
    // ordinary update from the restored settings would differ from the fresh reference.
    modestest::UpdateSnapshot ordinary;
    modestest::UpdateSnapshot reference;
    ASSERT_TRUE(comparison.ordinaryUpdate(ordinary));
    ASSERT_TRUE(comparison.forcedReference(reference));
    // differences returns an empty string when the two snapshots agree; otherwise it returns text
    // describing what differs.
    EXPECT_EQ(ordinary.differences(reference), "");
}

// gtest appends this to the instance name; it must be unique in the suite and made only of
// letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<ModeValues>& info) {
    return info.param.name;
}

// An element index as host bytes. On the 128-element probe the valid indices are 0 to 127, so -1
// and 128 each sit just one step off an end.
ValueBytes position(int32_t elements) {
    return valueBytes(elements);
}

// Edges go into VRK_RECT as left, top, right, bottom, with right as the last element used. A right
// edge of 128 is one past element 127, the last of 128, and rect(100, 0, 99, 1024) has right
// before left; both are refused.
ValueBytes rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return valueBytes(VRK_RECT(left, top, right, bottom));
}

// Display indices. The DualB message allows 0 to 1 and the QuadB message 0 to 3, so 2 and 4 are
// each the first value past the range, and -1 the first below it.
const ValueBytes kDisplay0 = valueBytes(int32_t{0});
const ValueBytes kDisplay1 = valueBytes(int32_t{1});
const ValueBytes kDisplay2 = valueBytes(int32_t{2});
const ValueBytes kDisplay3 = valueBytes(int32_t{3});

// Each message is compared character for character with the sequencer's output, so a change in the
// sequencer's wording must be made here too.
constexpr char kBImage[] =
    "SequencerB::GetVariables() image rectangle beyond the probe's elements\n";
constexpr char kColourBox[] =
    "SequencerColor::GetVariables() colour box beyond the probe's elements\n";
constexpr char kColourSamples[] =
    "SequencerColor::GetVariables() Color Rect below one sample at "
    "this Color Sampling Freq and RF Decimation\n";
constexpr char kMSamples[] = "SequencerM::GetVariables() M SV Size below one sample\n";
constexpr char kDopplerSamples[] =
    "SequencerDoppler::GetVariables() M SV Size below one Doppler sample\n";
constexpr char kRfSamples[] =
    "SequencerRF::GetVariables() B Image Rect below one RF sample at this RF Decimation\n";
constexpr char kColourRfSamples[] =
    "SequencerColorRF::GetVariables() B Image Rect below one RF sample at this RF Decim\n";
constexpr char kDualBDisplay[] = "SequencerDualB::GetVariables() Active Display outside 0 to 1\n";
// The quad cases also expect the SequencerDualB prefix, as do the Quad1 and Quad2 rectangle
// messages.
constexpr char kQuadBDisplay[] = "SequencerDualB::GetVariables() Active Display outside 0 to 3\n";
constexpr char kMLine[] =
    "SequencerM::GetVariables() M Horizontal Line Pos beyond the probe's elements\n";
constexpr char kDualBElements[] =
    "SequencerDualB::GetVariables() Dual: BW Image Rect beyond the probe's elements\n";
constexpr char kDualBDepth[] =
    "SequencerDualB::GetVariables() Dual: BW Image Rect beyond the deepest line\n";
constexpr char kQuad1Elements[] =
    "SequencerDualB::GetVariables() Quad1: BW Image Rect beyond the probe's elements\n";
constexpr char kQuad2Depth[] =
    "SequencerDualB::GetVariables() Quad2: BW Image Rect beyond the deepest line\n";
constexpr char kDualBXElements[] =
    "SequencerDualBX::GetVariables() Dual: BW Image Rect beyond the probe's elements\n";
constexpr char kDualBXDepth[] =
    "SequencerDualBX::GetVariables() Dual: BW Image Rect beyond the deepest line\n";
constexpr char kDualColorImage[] =
    "SequencerDualColor::GetVariables() Dual: BW Image Rect beyond the probe's elements\n";
constexpr char kDualColorImageDepth[] =
    "SequencerDualColor::GetVariables() Dual: BW Image Rect beyond the deepest line\n";
constexpr char kDualColorBox[] =
    "SequencerDualColor::GetVariables() Dual: Color Rect beyond the probe's elements\n";
constexpr char kDualColorBoxDepth[] =
    "SequencerDualColor::GetVariables() Dual: Color Rect beyond the deepest line\n";

// Fifteen instances, named by caseName. Modes 2 and 3 each appear twice under different names, one
// for the mode's own checks and one for its Doppler line, so each becomes a separate test.
// Sample-volume cases rest on one sample being 38 microns at 20 MHz: 37 and -37 both fall short of
// a sample, and 0 holds none. At 40 MHz a 19-micron volume still covers one B sample but no
// Doppler sample. Colour and RF cases raise the decimation or the sampling frequency so that a
// one-sample-high rectangle holds less than one sample.
INSTANTIATE_TEST_SUITE_P(
    Modes, OffProbeSettingsBoardTest,
    ::testing::Values(
        // The M line, and the Doppler line of every mode that places one at
        // the same position: left of the first element or right of the last.
        ModeValues{
            "MLine",
            1,
            {
                {"LeftOfTheProbe", {}, 1000, position(-1), kMLine},
                {"FarLeft", {}, 1000, position(-64), kMLine},
                {"AtTheLowestInteger", {}, 1000, position(kMin), kMLine},
                {"OnePastTheLastElement", {}, 1000, position(128), kMLine},
                {"RightOfTheProbe", {}, 1000, position(129), kMLine},
                {"AtTheHighestInteger", {}, 1000, position(kMax), kMLine},
                {"MOnlyLeftOfTheProbe",
                 {{1005, valueBytes(int32_t{1})}, {1001, valueBytes(int32_t{5000})}},
                 1000,
                 position(-1),
                 kMLine},
                // The sample volume at 20 MHz: a sample is 38 microns.
                {"NoSampleVolume", {}, 1004, valueBytes(int32_t{0}), kMSamples},
                {"SampleVolumeJustBelowASample", {}, 1004, valueBytes(int32_t{37}), kMSamples},
                {"NegativeSampleVolumeBelowASample", {}, 1004, valueBytes(int32_t{-37}), kMSamples},
            }},
        ModeValues{"BImage",
                   0,
                   {{"OnePastTheLastElement", {}, 500, rect(0, 0, 128, 1024), kBImage},
                    {"NarrowOnePastTheLastElement", {}, 500, rect(128, 0, 128, 1024), kBImage}}},
        ModeValues{"ColourBox",
                   2,
                   {
                       {"OnePastTheLastElement", {}, 3500, rect(32, 0, 128, 361), kColourBox},
                       {"OneSampleHighDecimated",
                        {{7, valueBytes(int32_t{3})}},
                        3500,
                        rect(32, 0, 95, 1),
                        kColourSamples},
                       {"OneSampleHighAt40MHz",
                        {{3502, valueBytes(int32_t{40000000})}},
                        3500,
                        rect(32, 0, 95, 1),
                        kColourSamples},
                   }},
        ModeValues{"PwSampleVolume",
                   3,
                   {{"NoSampleVolume", {}, 1004, valueBytes(int32_t{0}), kMSamples},
                    // At 40 MHz a 19-micron volume is one B sample and no
                    // Doppler sample.
                    {"BelowADopplerSample",
                     {{507, valueBytes(int32_t{40000000})}},
                     1004,
                     valueBytes(int32_t{19}),
                     kDopplerSamples}}},
        ModeValues{"RfLines",
                   12,
                   {{"OneSampleDeepDecimated",
                     {{7, valueBytes(int32_t{3})}},
                     500,
                     rect(0, 0, 127, 1),
                     kRfSamples}}},
        ModeValues{"BAndRfLines",
                   18,
                   {{"OneSampleDeepDecimated",
                     {{7, valueBytes(int32_t{2})}},
                     500,
                     rect(0, 0, 127, 1),
                     kRfSamples}}},
        ModeValues{"ColourRfLines",
                   17,
                   {{"OneSampleDeepDecimated",
                     {{5500, valueBytes(int32_t{2})}},
                     500,
                     rect(0, 0, 127, 1),
                     kColourRfSamples}}},
        ModeValues{"ColourDopplerLine", 2, {{"LeftOfTheProbe", {}, 1000, position(-1), kMLine}}},
        ModeValues{"PwLine", 3, {{"LeftOfTheProbe", {}, 1000, position(-1), kMLine}}},
        ModeValues{
            "TriplexLine",
            4,
            {{"LeftOfTheProbe", {{4500, valueBytes(int32_t{2})}}, 1000, position(-1), kMLine}}},
        ModeValues{"CwLine", 11, {{"RightOfTheProbe", {}, 1000, position(200), kMLine}}},
        // The live display's rectangle replaces the B image's and is held
        // to the same bounds; one that is not live sizes its block, and its
        // edges stay on the probe and above the deepest line too.
        ModeValues{
            "DualB",
            6,
            {
                {"LiveLeftOfTheProbe", {}, 2001, rect(-50, 0, 127, 1024), kDualBElements},
                {"LiveWiderThanTheProbe", {}, 2001, rect(0, 0, 500, 1024), kDualBElements},
                {"LiveOnePastTheLastElement", {}, 2001, rect(64, 0, 128, 512), kDualBElements},
                {"DisplayBeyondTheLast", {}, 2000, kDisplay2, kDualBDisplay},
                {"NegativeDisplay", {}, 2000, valueBytes(int32_t{-1}), kDualBDisplay},
                {"LiveReversed", {}, 2001, rect(100, 0, 99, 1024), kDualBElements},
                {"LiveBelowTheDeepestLine", {}, 2001, rect(0, 0, 63, kMax), kDualBDepth},
                {"LiveAboveTheSurface", {}, 2001, rect(0, kMin, 63, 512), kDualBDepth},
                {"IdleBelowTheDeepestLine",
                 {{2000, kDisplay0}},
                 2001,
                 rect(0, 0, 63, kMax),
                 kDualBDepth},
            }},
        ModeValues{"QuadB",
                   7,
                   {
                       {"Display2WiderThanTheProbe",
                        {{2000, kDisplay2}},
                        2500,
                        rect(0, 0, 200, 256),
                        kQuad1Elements},
                       {"Display3BelowTheDeepestLine",
                        {{2000, kDisplay3}},
                        2501,
                        rect(0, 0, 15, 40000),
                        kQuad2Depth},
                       {"IdleAtTheIntegerLimits",
                        {{2000, kDisplay0}},
                        2500,
                        rect(kMin, kMin, kMax, kMax),
                        kQuad1Elements},
                       {"DisplayBeyondTheLast", {}, 2000, valueBytes(int32_t{4}), kQuadBDisplay},
                   }},
        ModeValues{
            "DualBX",
            10,
            {
                {"LiveWiderThanTheProbe", {}, 4001, rect(0, 0, 500, 1024), kDualBXElements},
                {"LiveBottomAtTheHighestInteger", {}, 4001, rect(0, 0, 63, kMax), kDualBXDepth},
                {"LiveTopBelowTheHighestInteger",
                 {},
                 4001,
                 rect(0, kMax - 1, 63, kMax),
                 kDualBXDepth},
                {"IdleAtTheIntegerLimits",
                 {{4000, kDisplay0}},
                 4001,
                 rect(0, 0, kMax, kMax),
                 kDualBXElements},
            }},
        // The second colour image, idle (as the every-mode host has it) and
        // live.
        ModeValues{
            "DualColor",
            9,
            {
                {"IdleImageAtTheIntegerLimits", {}, 5002, rect(0, 0, kMax, kMax), kDualColorImage},
                {"IdleImageFromTheLowestInteger",
                 {},
                 5002,
                 rect(kMin, kMin, 127, 800),
                 kDualColorImage},
                {"IdleImageBelowTheDeepestLine",
                 {},
                 5002,
                 rect(0, 0, 127, kMax),
                 kDualColorImageDepth},
                {"IdleBoxAtTheIntegerLimits",
                 {},
                 5001,
                 rect(kMin, kMin, kMax, kMax),
                 kDualColorBox},
                {"IdleBoxBelowTheDeepestLine", {}, 5001, rect(16, 0, 47, kMax), kDualColorBoxDepth},
                {"LiveImageWiderThanTheProbe",
                 {{5000, kDisplay1}},
                 5002,
                 rect(0, 0, 500, 800),
                 kDualColorImage},
                {"LiveBoxWiderThanTheProbe",
                 {{5000, kDisplay1}},
                 5001,
                 rect(16, 0, 500, 250),
                 kDualColorBox},
            }}),
    caseName);

}  // namespace
