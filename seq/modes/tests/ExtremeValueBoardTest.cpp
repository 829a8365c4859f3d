// The lean slice of the extreme-value sweep: every mode on the linear
// probe, the variables its class adds, the values that reach each limit.
#include <vector>

#include "support/ExtremeValueSweep.h"

namespace {

using modestest::ExtremeValueBoardTest;
using modestest::ExtremeValueCase;

std::vector<ExtremeValueCase> leanCases() {
    std::vector<ExtremeValueCase> cases;
    for (int mode : modestest::kModes) {
        cases.push_back({modestest::kConfigurations[0], mode, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ExtremeValueBoardTest, ::testing::ValuesIn(leanCases()),
                         modestest::extremeCaseName);

}  // namespace
