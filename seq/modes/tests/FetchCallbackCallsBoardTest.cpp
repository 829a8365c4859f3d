// A slice of the calls the host's fetch callback may make during an update
// (support/FetchCallbackCalls.h): in every mode the sequencer destroyed from
// it and a nested update at the last fetch, and the callback removing itself
// early where displays are pulled after the B values; in an ordinary update
// at every fetch of an image rectangle, a pull of quad B through another
// sequencer's update. Elsewhere than under a sanitizer also every call of
// the B mode in an ordinary update at the last fetch, a smaller probe at the
// Doppler modes' last fetch, and a pull of the dual and quad B and dual BX
// sequencers from their own callback at every fetch of an image rectangle.
// Under a sanitizer, where a forced update takes a second, also the
// sequencer destroyed at an early fetch of a forced update. The whole table
// runs with VRK_FULL_UPDATE_SWEEP=1 in its own executable.
#include <string>

#include "support/FetchCallbackCalls.h"

namespace modestest {
namespace {

bool inSlice(int mode, const std::string& what, bool forced, Moment moment) {
    const bool displays = mode == 6 || mode == 7 || mode == 9 || mode == 10;
    const bool last = moment == Moment::Last;
    if (moment == Moment::RectangleFetches) {
        if (forced) {
            return false;
        }
        if (what == "nested GetVariables") {
            return !kUnderSanitizer && (mode == 6 || mode == 7 || mode == 10);
        }
        return mode == 7;
    }
    const bool removedEarly =
        what == "SetVariableFetchCallback(null)" && !forced && !last && (displays || mode == 0);
    if (what == "delete") {
        return kUnderSanitizer ? forced != last : !forced && last;
    }
    if (what == "nested ordinary update") {
        return !forced && last;
    }
    if (kUnderSanitizer) {
        return removedEarly;
    }
    return removedEarly || (mode == 0 && !forced && last) ||
           (what == "AssignProbe of a smaller probe" && (mode == 3 || mode == 11) && !forced &&
            last);
}

TEST_P(FetchCallbackCallsTest, TheUpdateLoadsWhatAFreshOneWouldOrRefusesWithAMessage) {
    const int mode = GetParam();
    run(rowsOf([mode](const std::string& what, bool forced, Moment moment) {
        return inSlice(mode, what, forced, moment);
    }));
}

INSTANTIATE_TEST_SUITE_P(EveryMode, FetchCallbackCallsTest, ::testing::ValuesIn(kFactoryModes),
                         modeName);

}  // namespace
}  // namespace modestest
