// Every row of the calls the host's fetch callback may make during an update
// (support/FetchCallbackCalls.h) in every mode, with VRK_FULL_UPDATE_SWEEP=1.
// Without the switch each mode is skipped: a slice runs elsewhere.
#include "support/FetchCallbackCalls.h"
#include "support/SweepConfigurations.h"

namespace modestest {
namespace {

TEST_P(FetchCallbackCallsTest, TheUpdateLoadsWhatAFreshOneWouldOrRefusesWithAMessage) {
    if (!fullSweep()) {
        GTEST_SKIP() << "the whole table runs with VRK_FULL_UPDATE_SWEEP=1";
    }
    run(rowsOf([](const std::string&, bool, Moment) { return true; }));
}

INSTANTIATE_TEST_SUITE_P(WholeTable, FetchCallbackCallsTest, ::testing::ValuesIn(kFactoryModes),
                         modeName);

}  // namespace
}  // namespace modestest
