#pragma once

#include <vrk_seq/Sequencer.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/VrkTypes.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BModeHostParameters.h"
#include "EveryModeHostParameters.h"
#include "ModeBoardRig.h"
#include "NoSleep.h"
#include "ProbeFixtures.h"
#include "UpdateComparison.h"

namespace modestest {

// The boards and probes where the modes' sequences differ, and where a
// sweep's reference runs.
struct Configuration {
    const char* name;
    int generation;
    QelProbe (*probe)();
    bool motor;
    Reference reference;
};

inline const Configuration kConfigurations[] = {
    {"Linear", 3, linearProbe, false, Reference::SameBoard},
    {"SecondGeneration", 2, linearProbe, false, Reference::SameBoard},
    {"Phased", 3, phasedProbe, false, Reference::SameBoard},
    {"Curved", 3, curvedProbe, false, Reference::SameBoard},
    {"MotorRunning", 3, motorProbe, true, Reference::SameBoard},
    {"FreshBoard", 3, linearProbe, false, Reference::FreshBoard},
};

// Under a sanitizer an update is a hundred times slower: the tables take
// a slice there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif

// Every mode the factory makes.
inline constexpr int kFactoryModes[] = {0, 1,  2,  3,  4,  5,  6,  7,  8,
                                        9, 10, 11, 12, 13, 15, 16, 17, 18};

// One mode of each sequencer class the factory makes.
inline const int kModes[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18};

// VRK_FULL_UPDATE_SWEEP=1 sweeps every variable of every mode on every
// configuration.
inline bool fullSweep() {
    const char* value = std::getenv("VRK_FULL_UPDATE_SWEEP");
    return value != nullptr && std::string(value) == "1";
}

// The variables the mode's own list names.
inline std::set<int> variableIds(int mode) {
    std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(mode));
    std::vector<varAssignments> list;
    sequencer->GetVariablesToAssign(list);
    std::set<int> ids;
    for (const varAssignments& variable : list) {
        ids.insert(variable.id);
    }
    return ids;
}

// The variables the mode's class inherits: those of the largest other
// mode's list that its own list holds whole.
inline std::set<int> inheritedIds(int mode) {
    const std::set<int> own = variableIds(mode);
    std::set<int> inherited;
    for (int other : kModes) {
        const std::set<int> ids = variableIds(other);
        if (ids.size() < own.size() && ids.size() > inherited.size() &&
            std::includes(own.begin(), own.end(), ids.begin(), ids.end())) {
            inherited = ids;
        }
    }
    return inherited;
}

inline RigSetup rigSetup(const Configuration& configuration) {
    RigSetup setup;
    setup.generation = configuration.generation;
    setup.probe = configuration.probe();
    setup.motor = configuration.motor;
    return setup;
}

// The host's settings for the mode on this configuration's probe: the
// images and lines of the every-mode host kept inside a smaller probe's
// elements, and the motor running where the configuration runs it.
inline void setHost(BModeHostParameters& host, const Configuration& configuration, int mode) {
    setEveryMode(host, mode);
    const QelProbe probe = configuration.probe();
    if (probe.elements < 128) {
        const int last = probe.elements - 1;
        host.set(500, VRK_RECT(0, 0, last, 1024));
        host.set(5002, VRK_RECT(0, 0, last, 800));
        host.set(3500, VRK_RECT(probe.elements / 4, 0, 3 * probe.elements / 4 - 1, 361));
        host.set(1000, probe.elements / 2);
    }
    if (configuration.motor) {
        host.set(556, 1);   // "Motor Status"
        host.set(550, 8);   // "Motor Steps per Frame"
        host.set(555, 16);  // "Motor Frames per Volume"
    }
}

// The variables the sequencer pulls from its own list in an ordinary
// update; updated says whether that update took the host's settings.
inline std::vector<varAssignments> pulledVariables(Sequencer& sequencer, BModeHostParameters& host,
                                                   bool& updated) {
    std::vector<varAssignments> list;
    sequencer.GetVariablesToAssign(list);
    host.pulls.clear();
    updated = sequencer.UpdateSequencing(false);
    std::set<int> pulled;
    for (const BModeHostParameters::Pull& pull : host.pulls) {
        pulled.insert(pull.id);
    }
    std::vector<varAssignments> result;
    for (const varAssignments& variable : list) {
        if (pulled.count(variable.id) != 0) {
            result.push_back(variable);
        }
    }
    return result;
}

}  // namespace modestest
