// A host that pulls on its own follows the pull with Calculate and Load. In
// every mode, each variable a pull refuses at its range ends: Calculate and
// Load after the refused pull refuse too, each with its line, and nothing
// reaches the board, which keeps what the forced update of the last
// accepted settings left. Each
// value runs in a child process with bounded time and memory, so that a
// Calculate that builds from a refused value and never ends fails its case.
#include <gtest/gtest.h>
#include <vrk_board/SimulatedBoard.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/VrkTypes.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/BoundedRun.h"
#include "support/ModeBoardRig.h"
#include "support/NoSleep.h"
#include "support/RangeEnds.h"
#include "support/SweepConfigurations.h"

namespace {

using modestest::BModeHostParameters;
using modestest::ValueBytes;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr modestest::RunBounds kBounds{std::chrono::seconds(60), 1024LL << 20};
#else
constexpr modestest::RunBounds kBounds{std::chrono::seconds(15), 512LL << 20};
#endif

// The ends of the ranges a pull holds its values to that the sweeps'
// range ends leave out: the depths and offset of the curves, the focal
// zones, the sweeps of the BX modes, the triplex choice and the CW
// transmit group's centre.
std::vector<ValueBytes> pullRangeEnds(int id, const ValueBytes& good, int32_t elements) {
    switch (id) {
        case 514:  // "Gain V Offset"
            return modestest::integers({-1, 0, 2040, 2041}, false);
        case 526:  // "B receive focus curve depth"
        case 542:  // "B Gain curve depth"
        case 543:  // "B Transmit curve depth"
            return modestest::integers({-1, 0, 1 << 30}, false);
        case 506:  // "B Focus Count": ten zones with the near one
            return modestest::integers({9, 10, 11}, false);
        case 3000:  // "BX Sweep Count"
            return modestest::integers({0, 1, 16, 17}, false);
        case 4500:  // "Triplex Mode"
            return modestest::integers({-1, 0, 2, 3}, false);
        case 6002:  // "CW Tx center"
            return modestest::integers({-1, 0, elements - 1, elements}, false);
        default:
            return modestest::rangeEnds(id, good, elements, false);
    }
}

// How often the line appears in the text.
int occurrences(const std::string& text, const std::string& line) {
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++count;
    }
    return count;
}

class RefusedPullBoardTest : public ::testing::TestWithParam<int> {
  protected:
    modestest::NoSleep noSleep;
    BModeHostParameters host;
};

TEST_P(RefusedPullBoardTest, CalculateAndLoadRefuseWhatThePullRefused) {
    const int mode = GetParam();
    const modestest::Configuration& configuration = modestest::kConfigurations[0];
    modestest::setHost(host, configuration, mode);
    modestest::ModeBoardRig rig(modestest::rigSetup(configuration), mode, host);
    ASSERT_TRUE(rig.created);
    Sequencer& sequencer = *rig.first().sequencer;
    ASSERT_TRUE(sequencer.UpdateSequencing(true));
    vrk::board::SimulatedBoard& board = rig.board();

    struct Item {
        varAssignments variable;
        ValueBytes original;
        ValueBytes value;
    };
    std::vector<varAssignments> variables;
    sequencer.GetVariablesToAssign(variables);
    std::vector<Item> items;
    for (const varAssignments& variable : variables) {
        const ValueBytes original = host.bytes(variable.id);
        for (const ValueBytes& value :
             pullRangeEnds(variable.id, original, configuration.probe().elements)) {
            if (!original.empty() && value != original) {
                items.push_back({variable, original, value});
            }
        }
    }
    const std::string refusal = " The last pull refused its values";
    const std::vector<std::string> reports = modestest::runBounded(
        static_cast<int>(items.size()),
        [&](int i, const std::function<std::string()>& messages, bool&) -> std::string {
            const Item& item = items[static_cast<size_t>(i)];
            host.setBytes(item.variable.id, item.value);
            std::string report;
            if (!sequencer.GetVariables()) {
                const std::string pulled = messages();
                board.clearTrace();
                board.startTrace();
                const bool calculated = sequencer.Calculate();
                const bool loaded = sequencer.Load(false);
                board.stopTrace();
                const std::string after = messages().substr(pulled.size());
                if (pulled.empty()) {
                    report = "the pull refuses without a line";
                } else if (calculated || loaded) {
                    report = std::string(calculated ? "Calculate" : "Load") +
                             " takes the refused value after: " + pulled;
                } else if (occurrences(after, "Calculate()" + refusal) != 1 ||
                           occurrences(after, "Sequencer::Load()" + refusal) != 1) {
                    report = "Calculate and Load refuse without their lines: " + after;
                } else if (!board.trace().empty()) {
                    // The board keeps what the last accepted forced update
                    // left.
                    report = "Load reaches the board after its refusal";
                }
            }
            host.setBytes(item.variable.id, item.original);
            if (report.empty() && !sequencer.GetVariables()) {
                report = "the host's values back are refused: " + messages();
            }
            return report;
        },
        kBounds);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(reports[i], "") << "mode " << mode << ": \"" << items[i].variable.name << "\" ("
                                  << items[i].variable.id
                                  << ") = " << modestest::valueOf<int32_t>(items[i].value);
    }
}

// Every mode the factory makes on the third generation; under a sanitizer
// B and the dual colour, whose pull holds the B, M, Doppler and colour
// pulls.
std::vector<int> refusedPullModes() {
    if (modestest::kUnderSanitizer) {
        return {0, 9};
    }
    return {std::begin(modestest::kFactoryModes), std::end(modestest::kFactoryModes)};
}

INSTANTIATE_TEST_SUITE_P(EveryMode, RefusedPullBoardTest, ::testing::ValuesIn(refusedPullModes()));

}  // namespace
