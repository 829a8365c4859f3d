// A refused update says why: a frame the collection memory cannot hold, a
// setting the board refuses, a display the mode has no block for.
#include <gtest/gtest.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/VrkTypes.h>

#include <string>
#include <utility>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/ModeBoardRig.h"
#include "support/OtherValues.h"
#include "support/SweepConfigurations.h"

namespace {

using modestest::valueBytes;
using modestest::ValueBytes;

// One refused update: what labels the trace, mode is the sequencer mode, values are host parameter
// ids with the bytes set after a first accepted update, and message must appear in the captured
// error output.
struct Refusal {
    const char* what;
    int mode;
    std::vector<std::pair<int, ValueBytes>> values;
    const char* message;
};

TEST(RefusalMessageBoardTest, ARefusedUpdateSaysWhy) {
    const char* const kFrameTooLarge =
        "finishDMA(): The frames could not be chained into the collection memory\n";
    const Refusal refusals[] = {
        // 128 colour lines of 16 shots over the box's whole depth: more
        // than the 4 MB collection memory holds.
        {"colour frame",
         2,
         {{3500, valueBytes(VRK_RECT(0, 0, 127, 1023))},
          {3501, valueBytes(int32_t{128})},
          {3505, valueBytes(int32_t{16})}},
         kFrameTooLarge},
        {"dual BX third display",
         10,
         {{4000, valueBytes(int32_t{2})}},
         "SequencerDualBX::GetVariables() Active Display other than 0 and 1\n"},
        {"VCA setting the third generation has not",
         0,
         {{559, valueBytes(int32_t{4})}},
         "LoadVCA(): The board refuses the VCA setting\n"},
    };
    const modestest::NoSleep noSleep;
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // A fresh host and rig for each case, so that no refused setting carries into the next
        // case.
        modestest::BModeHostParameters host;
        modestest::setHost(host, modestest::kConfigurations[0], refusal.mode);
        modestest::ModeBoardRig rig(modestest::rigSetup(modestest::kConfigurations[0]),
                                    refusal.mode, host);
        ASSERT_TRUE(rig.created);
        Sequencer& sequencer = *rig.first().sequencer;
        // The defaults must be accepted first, so the later refusal comes from the values set
        // below.
        ASSERT_TRUE(sequencer.UpdateSequencing(true));
        for (const auto& value : refusal.values) {
            host.setBytes(value.first, value.second);
        }
        // Only the refused update's error output is captured, and the message only has to appear
        // somewhere in it, so other lines are allowed.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(sequencer.UpdateSequencing(true));
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(messages.find(refusal.message), std::string::npos) << messages;
    }
}

}  // namespace
