// An ordinary update rebuilds only what the changed variable's update bits
// name; what it leaves on the board and in the sequencer must be what a
// fresh sequencer's forced update of the same settings leaves. Every mode
// the factory makes, every variable its own list names, on the boards and
// probes where the modes differ.
#include <gtest/gtest.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/SleepClock.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/EveryModeHostParameters.h"
#include "support/ModeBoardRig.h"
#include "support/OtherValues.h"
#include "support/ProbeFixtures.h"

namespace {

using modestest::BModeHostParameters;
using modestest::ModeBoardRig;
using modestest::RigSetup;
using modestest::UpdateSnapshot;
using modestest::ValueBytes;

// Where the forced update of the reference runs: on the board the ordinary
// update left, or on a board that never saw the sequence before, so that
// state a forced update never rewrites shows too.
enum class Reference { SameBoard, FreshBoard };

struct Configuration {
    const char* name;
    int generation;
    QelProbe (*probe)();
    bool motor;
    Reference reference;
};

const Configuration kConfigurations[] = {
    {"Linear", 3, modestest::linearProbe, false, Reference::SameBoard},
    {"SecondGeneration", 2, modestest::linearProbe, false, Reference::SameBoard},
    {"Phased", 3, modestest::phasedProbe, false, Reference::SameBoard},
    {"Curved", 3, modestest::curvedProbe, false, Reference::SameBoard},
    {"MotorRunning", 3, modestest::motorProbe, true, Reference::SameBoard},
    {"FreshBoard", 3, modestest::linearProbe, false, Reference::FreshBoard},
};

// One mode of each sequencer class the factory makes.
const int kModes[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18};

// The B variables every mode's own sequence reads in its own way: the
// image's geometry and sampling, the focal zones and the line timing. The
// other B variables change only tables the B mode builds for all of them,
// and are swept in mode 0 alone unless every variable is asked for.
const std::set<int> kBVariablesEveryModeSweeps = {0, 500, 502, 506, 507, 508, 528, 529,
                                                  534, 535, 550, 555, 556, 562, 563, 564};

// VRK_FULL_UPDATE_SWEEP=1 sweeps every variable of every mode.
bool fullSweep() {
    const char* value = std::getenv("VRK_FULL_UPDATE_SWEEP");
    return value != nullptr && std::string(value) == "1";
}

std::set<int> bModeIds() {
    std::unique_ptr<Sequencer> b(Sequencer::CreateSequencer(0));
    std::vector<varAssignments> list;
    b->GetVariablesToAssign(list);
    std::set<int> ids;
    for (const varAssignments& variable : list) {
        ids.insert(variable.id);
    }
    return ids;
}

struct SweepCase {
    Configuration configuration;
    int mode;
};

class OrdinaryUpdateBoardTest : public ::testing::TestWithParam<SweepCase> {
  protected:
    void SetUp() override {
        m_previousSleep = vrk::setSleepFunction(&noSleep);
        m_setup.generation = GetParam().configuration.generation;
        m_setup.probe = GetParam().configuration.probe();
        m_setup.motor = GetParam().configuration.motor;
        modestest::setEveryMode(host, GetParam().mode);
        if (m_setup.motor) {
            host.set(556, 1);  // "Motor Status"
            host.set(550, 8);  // "Motor Steps per Frame"
            host.set(555, 16);  // "Motor Frames per Volume"
        }
    }

    void TearDown() override {
        m_rig.reset();
        vrk::setSleepFunction(m_previousSleep);
    }

    // A fresh board whose sequencer took the host's settings by a forced
    // update.
    bool startAfresh() {
        m_rig.reset();
        m_rig = std::make_unique<ModeBoardRig>(m_setup, GetParam().mode, host);
        if (!m_rig->created || !sequencer().UpdateSequencing(true)) {
            return false;
        }
        return true;
    }

    Sequencer& sequencer() { return *m_rig->first().sequencer; }

    // What a fresh sequencer's forced update of the host's settings leaves;
    // false when it refuses them. On a fresh board the ordinary update's
    // board goes.
    bool forcedReference(UpdateSnapshot& reference) {
        if (GetParam().configuration.reference == Reference::FreshBoard) {
            m_rig.reset();
            ModeBoardRig fresh(m_setup, GetParam().mode, host);
            if (!fresh.created || !fresh.first().sequencer->UpdateSequencing(true)) {
                return false;
            }
            reference = fresh.snapshot(fresh.first());
            return true;
        }
        modestest::ModeOnBoard* added = m_rig->fresh(m_setup.probe, GetParam().mode, host);
        if (added == nullptr || !added->sequencer->UpdateSequencing(true)) {
            return false;
        }
        reference = m_rig->snapshot(*added);
        return true;
    }

    // The variables this case sweeps: those the sequencer pulls from its
    // own list, less the B ones other modes sweep.
    std::vector<varAssignments> variablesToSweep() {
        std::vector<varAssignments> list;
        sequencer().GetVariablesToAssign(list);
        host.pulls.clear();
        EXPECT_TRUE(sequencer().UpdateSequencing(false));
        std::set<int> pulled;
        for (const BModeHostParameters::Pull& pull : host.pulls) {
            pulled.insert(pull.id);
        }
        const bool everything = fullSweep() || (GetParam().mode == 0 &&
                                                std::string(GetParam().configuration.name) == "Linear");
        const std::set<int> bIds = bModeIds();
        std::vector<varAssignments> swept;
        for (const varAssignments& variable : list) {
            if (pulled.count(variable.id) != 0 &&
                (everything || bIds.count(variable.id) == 0 ||
                 kBVariablesEveryModeSweeps.count(variable.id) != 0)) {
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
    // back and compares with the start. Returns how many comparisons ran.
    int sweep(const varAssignments& variable) {
        int comparisons = 0;
        const ValueBytes original = host.bytes(variable.id);
        const ValueBytes current =
            !original.empty() ? original : ValueBytes(modestest::typeBytes(variable.type));
        for (const ValueBytes& other : modestest::otherValues(variable.type, current)) {
            host.setBytes(variable.id, other);
            if (!sequencer().UpdateSequencing(false)) {
                UpdateSnapshot refused;
                EXPECT_FALSE(forcedReference(refused))
                    << describe(variable, "is refused by an ordinary update, not by a forced one");
                restore(variable, original);
                if (!startAfresh()) {
                    ADD_FAILURE() << describe(variable, "left the start settings refused");
                    return comparisons;
                }
                continue;
            }
            const UpdateSnapshot ordinary = m_rig->snapshot(m_rig->first());
            UpdateSnapshot reference;
            ++comparisons;
            if (!forcedReference(reference)) {
                ADD_FAILURE() << describe(variable, "is accepted by an ordinary update, not by a forced one");
            } else {
                const std::string differences = ordinary.differences(reference);
                EXPECT_TRUE(differences.empty())
                    << describe(variable, "changed: an ordinary update differs from a forced one in")
                    << differences;
            }
            break;
        }
        changeBack(variable, original, comparisons);
        return comparisons;
    }

    void restore(const varAssignments& variable, const ValueBytes& original) {
        if (original.empty()) {
            host.erase(variable.id);
        } else {
            host.setBytes(variable.id, original);
        }
    }

    // A value the host never had cannot be sent back: the sequence starts
    // afresh instead. So does one whose board went with the reference.
    void changeBack(const varAssignments& variable, const ValueBytes& original, int& comparisons) {
        restore(variable, original);
        if (original.empty() || m_rig == nullptr) {
            EXPECT_TRUE(startAfresh()) << describe(variable, "left the start settings refused");
            return;
        }
        ++comparisons;
        if (!sequencer().UpdateSequencing(false)) {
            ADD_FAILURE() << describe(variable, "changed back is refused");
        } else {
            const UpdateSnapshot ordinary = m_rig->snapshot(m_rig->first());
            UpdateSnapshot start;
            EXPECT_TRUE(forcedReference(start));
            const std::string differences = ordinary.differences(start);
            if (differences.empty()) {
                return;
            }
            ADD_FAILURE() << describe(variable, "changed back: an ordinary update differs from a forced one in")
                          << differences;
        }
        EXPECT_TRUE(startAfresh());
    }

    BModeHostParameters host;

  private:
    static void noSleep(int) {}

    RigSetup m_setup;
    std::unique_ptr<ModeBoardRig> m_rig;
    vrk::SleepFunction m_previousSleep = nullptr;
};

TEST_P(OrdinaryUpdateBoardTest, LoadsWhatAForcedUpdateOfTheSameSettingsLoads) {
    ASSERT_TRUE(startAfresh());
    const std::vector<varAssignments> variables = variablesToSweep();
    int comparisons = 0;
    for (const varAssignments& variable : variables) {
        comparisons += sweep(variable);
    }
    EXPECT_GT(comparisons, 0);
}

std::vector<SweepCase> everyCase() {
    std::vector<SweepCase> cases;
    for (const Configuration& configuration : kConfigurations) {
        for (int mode : kModes) {
            cases.push_back({configuration, mode});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrdinaryUpdateBoardTest, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                             return std::string(info.param.configuration.name) + "Mode" +
                                    std::to_string(info.param.mode);
                         });

}  // namespace
