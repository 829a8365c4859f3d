// The whole extreme-value sweep, with VRK_FULL_UPDATE_SWEEP=1: every mode
// on every board and probe, every variable it pulls, every value of the
// table. Without the switch each case is skipped: the lean slice runs
// elsewhere. The cases are listed either way, so that the list CTest keeps
// from an earlier run holds them all.
#include <string>
#include <vector>

#include "support/ExtremeValueSweep.h"

namespace {

using modestest::ExtremeValueBoardTest;
using modestest::ExtremeValueCase;

std::vector<ExtremeValueCase> wholeSweep() {
    std::vector<ExtremeValueCase> cases;
    for (const modestest::Configuration& configuration : modestest::kConfigurations) {
        // A fresh board's reference is the ordinary update sweep's concern.
        if (configuration.reference != modestest::Reference::SameBoard) {
            continue;
        }
        for (int mode : modestest::kModes) {
            cases.push_back({configuration, mode, false});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryConfiguration, ExtremeValueBoardTest,
                         ::testing::ValuesIn(wholeSweep()), modestest::extremeCaseName);

}  // namespace
