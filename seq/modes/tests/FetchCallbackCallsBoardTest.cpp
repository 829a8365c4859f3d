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
// runs with VRK_FULL_UPDATE_SWEEP=1 in its own executable. Apart from the
// table, a pull the host started itself whose callback clears or replaces
// the sequencer's, at every fetch, in every mode.
#include <algorithm>
#include <string>
#include <vector>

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

// A host's callback that, at one fetch of a pull the host started itself,
// clears or replaces the sequencer's callback.
struct Switching {
    static inline int at = 0;
    static inline int fetches = 0;
    static inline Sequencer* sequencer = nullptr;
    static inline VariableFetchCallback next = nullptr;
    static inline std::vector<int> ids;
    static inline int strayFetches = 0;

    static bool fetch(int id, void* destination, int byteSize, int* updateWord, int updateBits,
                      int figure) {
        const bool answered =
            BModeHostParameters::fetch(id, destination, byteSize, updateWord, updateBits, figure);
        ids.push_back(id);
        if (++fetches == at) {
            sequencer->SetVariableFetchCallback(next);
        }
        return answered;
    }

    static bool stray(int id, void* destination, int byteSize, int* updateWord, int updateBits,
                      int figure) {
        ++strayFetches;
        return BModeHostParameters::fetch(id, destination, byteSize, updateWord, updateBits,
                                          figure);
    }
};

// The callback cleared or replaced inside a pull the host started, at every
// fetch in turn: the pull either answers true having pulled every variable
// through the callback it began with (the new one is called from the next
// pull on), or answers false with one line that says why.
TEST_P(FetchCallbackCallsTest, AHostStartedPullKeepsTheCallbackItBeganWith) {
    ModeBoardRig rig(rigSetup(kConfigurations[0]), mode(), host);
    ASSERT_TRUE(rig.created);
    Sequencer& sequencer = *rig.first().sequencer;
    Switching::sequencer = &sequencer;
    Switching::at = 0;
    Switching::ids.clear();
    sequencer.SetVariableFetchCallback(&Switching::fetch);
    ASSERT_TRUE(sequencer.GetVariables());
    const std::vector<int> everyVariable = Switching::ids;
    ASSERT_GT(everyVariable.size(), 0u);
    for (VariableFetchCallback next : {VariableFetchCallback{nullptr}, &Switching::stray}) {
        for (int at = 1; at <= static_cast<int>(everyVariable.size()); ++at) {
            SCOPED_TRACE(std::string(next == nullptr ? "cleared" : "replaced") + " at fetch " +
                         std::to_string(at) + " (id " + std::to_string(everyVariable[at - 1]) +
                         ")");
            Switching::at = at;
            Switching::fetches = 0;
            Switching::next = next;
            Switching::ids.clear();
            Switching::strayFetches = 0;
            sequencer.SetVariableFetchCallback(&Switching::fetch);
            testing::internal::CaptureStderr();
            const bool pulled = sequencer.GetVariables();
            const std::string messages = testing::internal::GetCapturedStderr();
            if (pulled) {
                EXPECT_EQ(Switching::ids, everyVariable);
                EXPECT_EQ(Switching::strayFetches, 0);
            } else {
                EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
                EXPECT_NE(messages.find_first_not_of('\n'), std::string::npos) << messages;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, FetchCallbackCallsTest, ::testing::ValuesIn(kFactoryModes),
                         modeName);

}  // namespace
}  // namespace modestest
