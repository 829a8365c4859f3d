// An ordinary update rebuilds only what the changed variable's update bits
// name; what it leaves on the board and in the sequencer must be what a
// fresh sequencer's forced update of the same settings leaves. Every mode
// the factory makes, every variable its own list names, on the boards and
// probes where the modes differ. Every board and probe with
// VRK_FULL_UPDATE_SWEEP=1; without it the cases beyond the lean slice are
// skipped. The cases are listed either way, so that the list CTest keeps
// from an earlier run holds them all.
#include <gtest/gtest.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/VrkTypes.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/ModeBoardRig.h"
#include "support/NoSleep.h"
#include "support/OtherValues.h"
#include "support/SweepConfigurations.h"
#include "support/UpdateComparison.h"

namespace {

using modestest::BModeHostParameters;
using modestest::ModeBoardRig;
using modestest::NoSleep;
using modestest::RigSetup;
using modestest::UpdateSnapshot;
using modestest::ValueBytes;

using modestest::Configuration;
using modestest::fullSweep;
using modestest::inheritedIds;
using modestest::kConfigurations;
using modestest::kModes;
using modestest::rigSetup;
using modestest::setHost;
using modestest::variableIds;

using modestest::Reference;
using modestest::UpdateComparison;

// The B variables every mode's own sequence reads in its own way: the
// image's geometry and sampling, the focal zones and the line timing. A
// mode sweeps these and the variables its class adds to its parent's;
// the B mode sweeps all of its own.
const std::set<int> kBVariablesEveryModeSweeps = {500, 502, 506, 507, 508, 534, 556, 562, 563};

struct SweepCase {
    Configuration configuration;
    int mode;
    // Part of the slice every run takes, the switch on or not.
    bool lean;
};

void PrintTo(const SweepCase& sweepCase, std::ostream* out) {
    *out << "mode " << sweepCase.mode << " on " << sweepCase.configuration.name;
}

class OrdinaryUpdateBoardTest : public ::testing::TestWithParam<SweepCase> {
  protected:
    OrdinaryUpdateBoardTest()
        : m_comparison(rigSetup(GetParam().configuration), GetParam().mode,
                       GetParam().configuration.reference, host) {
        setHost(host, GetParam().configuration, GetParam().mode);
    }

    Sequencer& sequencer() { return m_comparison.sequencer(); }

    // The variables this case sweeps: those the sequencer pulls from its
    // own list, less those its parent class's mode sweeps.
    std::vector<varAssignments> variablesToSweep() {
        bool updated = false;
        const std::vector<varAssignments> pulled =
            modestest::pulledVariables(sequencer(), host, updated);
        EXPECT_TRUE(updated);
        const bool everything =
            fullSweep() ||
            (GetParam().mode == 0 && std::string(GetParam().configuration.name) == "Linear");
        // The B mode inherits no mode's list: elsewhere than on the linear
        // probe it sweeps the variables every mode sweeps.
        std::set<int> inherited = inheritedIds(GetParam().mode);
        if (inherited.empty()) {
            inherited = variableIds(GetParam().mode);
        }
        std::vector<varAssignments> swept;
        for (const varAssignments& variable : pulled) {
            if (everything || inherited.count(variable.id) == 0 ||
                kBVariablesEveryModeSweeps.count(variable.id) != 0) {
                swept.push_back(variable);
            }
        }
        return swept;
    }

    std::string describe(const varAssignments& variable, const char* what) const {
        return "mode " + std::to_string(GetParam().mode) + " on " + GetParam().configuration.name +
               ": \"" + variable.name + "\" (" + std::to_string(variable.id) + ") " + what + "\n";
    }

    // Changes the variable to the first other value the sequencer accepts
    // and compares the ordinary update with the forced one; then changes it
    // back and compares again. Returns how many comparisons ran.
    int sweep(const varAssignments& variable, bool compareChangeBack) {
        int comparisons = 0;
        const ValueBytes original = host.bytes(variable.id);
        const ValueBytes current =
            !original.empty() ? original : ValueBytes(modestest::typeBytes(variable.type));
        for (const ValueBytes& other : modestest::otherValues(variable.type, current)) {
            host.setBytes(variable.id, other);
            UpdateSnapshot ordinary;
            UpdateSnapshot reference;
            if (!m_comparison.ordinaryUpdate(ordinary)) {
                EXPECT_FALSE(m_comparison.forcedReference(reference))
                    << describe(variable, "is refused by an ordinary update, not by a forced one");
                restore(variable, original);
                if (!m_comparison.startAfresh()) {
                    ADD_FAILURE() << describe(variable, "left the start settings refused");
                    return comparisons;
                }
                continue;
            }
            ++comparisons;
            if (!m_comparison.forcedReference(reference)) {
                ADD_FAILURE() << describe(variable,
                                          "is accepted by an ordinary update, not by a forced one");
            } else {
                const std::string differences = ordinary.differences(reference);
                EXPECT_TRUE(differences.empty())
                    << describe(variable,
                                "changed: an ordinary update differs from a forced one in")
                    << differences;
            }
            break;
        }
        changeBack(variable, original, compareChangeBack, comparisons);
        return comparisons;
    }

    void restore(const varAssignments& variable, const ValueBytes& original) {
        if (original.empty()) {
            host.erase(variable.id);
        } else {
            host.setBytes(variable.id, original);
        }
    }

    // A value the host never had cannot be sent back, and a board that
    // went with the reference has nothing to change back: the sequence
    // starts afresh instead.
    void changeBack(const varAssignments& variable, const ValueBytes& original, bool compare,
                    int& comparisons) {
        restore(variable, original);
        if (original.empty() || GetParam().configuration.reference == Reference::FreshBoard) {
            EXPECT_TRUE(m_comparison.startAfresh())
                << describe(variable, "left the start settings refused");
            return;
        }
        UpdateSnapshot ordinary;
        UpdateSnapshot start;
        if (!compare) {
            EXPECT_TRUE(m_comparison.sequencer().UpdateSequencing(false))
                << describe(variable, "changed back is refused");
            return;
        }
        ++comparisons;
        if (!m_comparison.ordinaryUpdate(ordinary)) {
            ADD_FAILURE() << describe(variable, "changed back is refused");
        } else if (m_comparison.forcedReference(start)) {
            const std::string differences = ordinary.differences(start);
            if (differences.empty()) {
                return;
            }
            ADD_FAILURE() << describe(
                                 variable,
                                 "changed back: an ordinary update differs from a forced one in")
                          << differences;
        }
        EXPECT_TRUE(m_comparison.startAfresh());
    }

    bool startAfresh() { return m_comparison.startAfresh(); }

    NoSleep noSleep;
    BModeHostParameters host;

  private:
    UpdateComparison m_comparison;
};

TEST_P(OrdinaryUpdateBoardTest, LoadsWhatAForcedUpdateOfTheSameSettingsLoads) {
    if (!GetParam().lean && !fullSweep()) {
        GTEST_SKIP() << "the whole sweep runs with VRK_FULL_UPDATE_SWEEP=1";
    }
    // Some modes do not run on every board (the CW Doppler needs the third
    // generation's CW transmitter); every mode runs on the linear probe's.
    if (!startAfresh()) {
        ASSERT_NE(std::string(GetParam().configuration.name), "Linear");
        GTEST_SKIP() << "the mode refuses its start settings on this board";
    }
    const std::vector<varAssignments> variables = variablesToSweep();
    int comparisons = 0;
    // A handful of the variables are compared again after changing back:
    // every one in the full sweep.
    const size_t changeBackEvery = fullSweep() ? 1 : 6;
    for (size_t v = 0; v < variables.size(); ++v) {
        comparisons += sweep(variables[v], v % changeBackEvery == 0);
    }
    EXPECT_GT(comparisons, 0);
}

// Beyond the linear probe on the third generation, the modes whose
// sequences differ on that board or probe: the second generation's VCA
// variable and line records, a phased and a curved array's steering and
// geometry, the motor's step table in every sequence that runs it, and
// the board state a forced update never rewrites.
const std::set<std::pair<std::string, int>> kLeanCases = {
    {"SecondGeneration", 0}, {"SecondGeneration", 3}, {"Phased", 0},       {"Phased", 3},
    {"Curved", 0},           {"Curved", 8},           {"MotorRunning", 0}, {"MotorRunning", 1},
    {"MotorRunning", 3},     {"FreshBoard", 0},       {"FreshBoard", 3},
};

std::vector<SweepCase> sweepCases() {
    std::vector<SweepCase> cases;
    for (const Configuration& configuration : kConfigurations) {
        for (int mode : kModes) {
            const bool lean = std::string(configuration.name) == "Linear" ||
                              kLeanCases.count({configuration.name, mode}) != 0;
            cases.push_back({configuration, mode, lean});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrdinaryUpdateBoardTest, ::testing::ValuesIn(sweepCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                             return std::string(info.param.configuration.name) + "Mode" +
                                    std::to_string(info.param.mode);
                         });

// One change a host makes, from settings where it matters.
struct FocusedChange {
    const char* name;
    int mode;
    std::vector<std::pair<int, ValueBytes>> start;
    int id;
    ValueBytes value;
};

void PrintTo(const FocusedChange& change, std::ostream* out) {
    *out << change.name;
}

class OrdinaryUpdateFocusedBoardTest : public ::testing::TestWithParam<FocusedChange> {
  protected:
    NoSleep noSleep;
    BModeHostParameters host;
};

TEST_P(OrdinaryUpdateFocusedBoardTest, LoadsWhatAForcedUpdateOfTheSameSettingsLoads) {
    const Configuration& linear = kConfigurations[0];
    setHost(host, linear, GetParam().mode);
    for (const auto& value : GetParam().start) {
        host.setBytes(value.first, value.second);
    }
    UpdateComparison comparison(rigSetup(linear), GetParam().mode, Reference::SameBoard, host);
    ASSERT_TRUE(comparison.startAfresh());
    host.setBytes(GetParam().id, GetParam().value);
    UpdateSnapshot ordinary;
    UpdateSnapshot reference;
    ASSERT_TRUE(comparison.ordinaryUpdate(ordinary));
    ASSERT_TRUE(comparison.forcedReference(reference));
    EXPECT_EQ(ordinary.differences(reference), "");
}

using modestest::valueBytes;

INSTANTIATE_TEST_SUITE_P(
    Changes, OrdinaryUpdateFocusedBoardTest,
    ::testing::Values(
        // Two focal zones where there was one: the transmit table gains the
        // second zone's entries.
        FocusedChange{"DeeperImage",
                      0,
                      {{500, valueBytes(VRK_RECT(0, 0, 127, 400))}},
                      500,
                      valueBytes(VRK_RECT(0, 0, 127, 1024))},
        // The first zone goes: the one left keeps its own transmits.
        FocusedChange{"LowerTop", 0, {}, 500, valueBytes(VRK_RECT(0, 600, 127, 1024))},
        // The zones' line durations follow the tempo delays.
        FocusedChange{"TempoDelayZero", 0, {}, 562, valueBytes(int32_t{2000})},
        FocusedChange{"TempoDelayZeroWithExtension",
                      0,
                      {{563, valueBytes(int32_t{2000})}},
                      564,
                      valueBytes(int32_t{2000})},
        FocusedChange{"ExtensionAngle",
                      0,
                      {{564, valueBytes(int32_t{2000})}},
                      563,
                      valueBytes(int32_t{2000})},
        FocusedChange{"TempoDelayZeroInBAndM", 1, {}, 562, valueBytes(int32_t{2000})},
        // With the first image live, the second image's rectangles still
        // size its blocks.
        FocusedChange{"DualColorSecondImage",
                      9,
                      {{5000, valueBytes(int32_t{0})}},
                      5002,
                      valueBytes(VRK_RECT(0, 0, 127, 400))},
        FocusedChange{"DualColorSecondColorBox",
                      9,
                      {{5000, valueBytes(int32_t{0})}},
                      5001,
                      valueBytes(VRK_RECT(16, 0, 47, 250))},
        FocusedChange{"DualBSecondImage",
                      6,
                      {{2000, valueBytes(int32_t{0})}},
                      2001,
                      valueBytes(VRK_RECT(0, 0, 63, 256))},
        FocusedChange{"DualBXSecondImage",
                      10,
                      {{4000, valueBytes(int32_t{0})}},
                      4001,
                      valueBytes(VRK_RECT(0, 0, 31, 256))},
        FocusedChange{"QuadBThirdImage",
                      7,
                      {{2000, valueBytes(int32_t{0})}},
                      2500,
                      valueBytes(VRK_RECT(0, 0, 31, 128))},
        // With the second image live, the first image's rectangle still
        // sizes its block, even when it becomes the size of the second.
        FocusedChange{"DualBFirstImage",
                      6,
                      {{500, valueBytes(VRK_RECT(0, 0, 63, 1024))}},
                      500,
                      valueBytes(VRK_RECT(0, 0, 63, 512))},
        FocusedChange{"DualBXFirstImage",
                      10,
                      {{500, valueBytes(VRK_RECT(0, 0, 63, 1024))}},
                      500,
                      valueBytes(VRK_RECT(0, 0, 63, 512))},
        // The CW triplex back to colour flow alone: the VCAs leave the CW
        // line's receive phases for the pulsed amplification.
        FocusedChange{"CwTriplexLeavesTheCwLine",
                      16,
                      {{4500, valueBytes(int32_t{1})}},
                      4500,
                      valueBytes(int32_t{0})}),
    [](const ::testing::TestParamInfo<FocusedChange>& info) {
        return std::string(info.param.name);
    });

}  // namespace
