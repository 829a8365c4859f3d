// A line position or a display's rectangle that leaves the probe's elements
// or the deepest line is refused by the update that pulls it, with a
// message that names the setting, before any table is built; the good
// value sent back then loads what a fresh sequencer's forced update loads.
// Every mode that places a line or a display rectangle.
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

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// One value a host sends, from the every-mode settings and a few of its
// own, on the linear probe's 128 elements at 20 MHz (its deepest line ends
// at 32767 samples).
struct OffProbeValue {
    const char* name;
    int mode;
    std::vector<std::pair<int, ValueBytes>> start;
    int id;
    ValueBytes value;
    const char* message;
};

void PrintTo(const OffProbeValue& value, std::ostream* out) {
    *out << value.name;
}

class OffProbeSettingsBoardTest : public ::testing::TestWithParam<OffProbeValue> {
  protected:
    modestest::NoSleep noSleep;
    modestest::BModeHostParameters host;
};

TEST_P(OffProbeSettingsBoardTest, IsRefusedAtOnceAndTheGoodValueBackLoadsAsAFreshSequencer) {
    const OffProbeValue& c = GetParam();
    modestest::setEveryMode(host, c.mode);
    for (const auto& value : c.start) {
        host.setBytes(value.first, value.second);
    }
    modestest::RigSetup setup;
    setup.probe = modestest::linearProbe();
    modestest::UpdateComparison comparison(setup, c.mode, modestest::Reference::SameBoard, host);
    ASSERT_TRUE(comparison.startAfresh());
    const ValueBytes good = host.bytes(c.id);

    host.setBytes(c.id, c.value);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(comparison.sequencer().UpdateSequencing(true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);

    host.setBytes(c.id, good);
    modestest::UpdateSnapshot ordinary;
    modestest::UpdateSnapshot reference;
    ASSERT_TRUE(comparison.ordinaryUpdate(ordinary));
    ASSERT_TRUE(comparison.forcedReference(reference));
    EXPECT_EQ(ordinary.differences(reference), "");
}

std::string caseName(const ::testing::TestParamInfo<OffProbeValue>& info) {
    return info.param.name;
}

ValueBytes position(int32_t elements) {
    return valueBytes(elements);
}

ValueBytes rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return valueBytes(VRK_RECT(left, top, right, bottom));
}

const ValueBytes kDisplay0 = valueBytes(int32_t{0});
const ValueBytes kDisplay1 = valueBytes(int32_t{1});
const ValueBytes kDisplay2 = valueBytes(int32_t{2});
const ValueBytes kDisplay3 = valueBytes(int32_t{3});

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

INSTANTIATE_TEST_SUITE_P(
    Lines, OffProbeSettingsBoardTest,
    ::testing::Values(
        // The M line, and the Doppler line of every mode that places one at
        // the same position: left of the first element or right of the last.
        OffProbeValue{"MLineLeftOfTheProbe", 1, {}, 1000, position(-1), kMLine},
        OffProbeValue{"MLineFarLeft", 1, {}, 1000, position(-64), kMLine},
        OffProbeValue{"MLineAtTheLowestInteger", 1, {}, 1000, position(kMin), kMLine},
        OffProbeValue{"MLineRightOfTheProbe", 1, {}, 1000, position(129), kMLine},
        OffProbeValue{"MLineAtTheHighestInteger", 1, {}, 1000, position(kMax), kMLine},
        OffProbeValue{"MOnlyLineLeftOfTheProbe",
                      1,
                      {{1005, valueBytes(int32_t{1})}, {1001, valueBytes(int32_t{5000})}},
                      1000,
                      position(-1),
                      kMLine},
        OffProbeValue{"ColourDopplerLineLeftOfTheProbe", 2, {}, 1000, position(-1), kMLine},
        OffProbeValue{"PwLineLeftOfTheProbe", 3, {}, 1000, position(-1), kMLine},
        OffProbeValue{"TriplexLineLeftOfTheProbe",
                      4,
                      {{4500, valueBytes(int32_t{2})}},
                      1000,
                      position(-1),
                      kMLine},
        OffProbeValue{"CwLineRightOfTheProbe", 11, {}, 1000, position(200), kMLine}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Displays, OffProbeSettingsBoardTest,
    ::testing::Values(
        // The live display's rectangle replaces the B image's and is held
        // to the same bounds.
        OffProbeValue{
            "DualBLiveLeftOfTheProbe", 6, {}, 2001, rect(-50, 0, 127, 1024), kDualBElements},
        OffProbeValue{
            "DualBLiveWiderThanTheProbe", 6, {}, 2001, rect(0, 0, 500, 1024), kDualBElements},
        OffProbeValue{"DualBLiveReversed", 6, {}, 2001, rect(100, 0, 99, 1024), kDualBElements},
        OffProbeValue{
            "DualBLiveBelowTheDeepestLine", 6, {}, 2001, rect(0, 0, 63, kMax), kDualBDepth},
        OffProbeValue{"DualBLiveAboveTheSurface", 6, {}, 2001, rect(0, kMin, 63, 512), kDualBDepth},
        OffProbeValue{"QuadBDisplay2WiderThanTheProbe",
                      7,
                      {{2000, kDisplay2}},
                      2500,
                      rect(0, 0, 200, 256),
                      kQuad1Elements},
        OffProbeValue{"QuadBDisplay3BelowTheDeepestLine",
                      7,
                      {{2000, kDisplay3}},
                      2501,
                      rect(0, 0, 15, 40000),
                      kQuad2Depth},
        // A display that is not live sizes its block: its edges stay on
        // the probe and above the deepest line too.
        OffProbeValue{"QuadBIdleDisplayAtTheIntegerLimits",
                      7,
                      {{2000, kDisplay0}},
                      2500,
                      rect(kMin, kMin, kMax, kMax),
                      kQuad1Elements},
        OffProbeValue{"DualBIdleDisplayBelowTheDeepestLine",
                      6,
                      {{2000, kDisplay0}},
                      2001,
                      rect(0, 0, 63, kMax),
                      kDualBDepth},
        OffProbeValue{
            "DualBXLiveWiderThanTheProbe", 10, {}, 4001, rect(0, 0, 500, 1024), kDualBXElements},
        OffProbeValue{"DualBXLiveBottomAtTheHighestInteger",
                      10,
                      {},
                      4001,
                      rect(0, 0, 63, kMax),
                      kDualBXDepth},
        OffProbeValue{"DualBXLiveTopBelowTheHighestInteger",
                      10,
                      {},
                      4001,
                      rect(0, kMax - 1, 63, kMax),
                      kDualBXDepth},
        OffProbeValue{"DualBXIdleDisplayAtTheIntegerLimits",
                      10,
                      {{4000, kDisplay0}},
                      4001,
                      rect(0, 0, kMax, kMax),
                      kDualBXElements},
        // The second colour image, idle (as the every-mode host has it) and
        // live.
        OffProbeValue{"DualColorIdleImageAtTheIntegerLimits",
                      9,
                      {},
                      5002,
                      rect(0, 0, kMax, kMax),
                      kDualColorImage},
        OffProbeValue{"DualColorIdleImageFromTheLowestInteger",
                      9,
                      {},
                      5002,
                      rect(kMin, kMin, 127, 800),
                      kDualColorImage},
        OffProbeValue{"DualColorIdleImageBelowTheDeepestLine",
                      9,
                      {},
                      5002,
                      rect(0, 0, 127, kMax),
                      kDualColorImageDepth},
        OffProbeValue{"DualColorIdleBoxAtTheIntegerLimits",
                      9,
                      {},
                      5001,
                      rect(kMin, kMin, kMax, kMax),
                      kDualColorBox},
        OffProbeValue{"DualColorIdleBoxBelowTheDeepestLine",
                      9,
                      {},
                      5001,
                      rect(16, 0, 47, kMax),
                      kDualColorBoxDepth},
        OffProbeValue{"DualColorLiveImageWiderThanTheProbe",
                      9,
                      {{5000, kDisplay1}},
                      5002,
                      rect(0, 0, 500, 800),
                      kDualColorImage},
        OffProbeValue{"DualColorLiveBoxWiderThanTheProbe",
                      9,
                      {{5000, kDisplay1}},
                      5001,
                      rect(16, 0, 500, 250),
                      kDualColorBox}),
    caseName);

}  // namespace
