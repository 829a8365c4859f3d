#pragma once

// Each variable a mode pulls, set to values a host may send by mistake, one
// forced update each: the update refuses at once with a message that names
// the setting, or takes it with a finite positive frame rate. Then the good
// value back leaves what the start settings' forced update left. Each value
// runs in a child process with bounded time and memory, so that a hang or a
// runaway allocation fails its case and the sweep goes on.
#include <gtest/gtest.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/VrkTypes.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "BModeHostParameters.h"
#include "BoundedRun.h"
#include "ExtremeValues.h"
#include "SweepConfigurations.h"
#include "UpdateComparison.h"
#include "UpdateSnapshot.h"

namespace modestest {

struct ExtremeValueCase {
    Configuration configuration;
    int mode;
    bool lean;
};

inline void PrintTo(const ExtremeValueCase& sweepCase, std::ostream* out) {
    *out << "mode " << sweepCase.mode << " on " << sweepCase.configuration.name;
}

inline std::string extremeCaseName(const ::testing::TestParamInfo<ExtremeValueCase>& info) {
    return std::string(info.param.configuration.name) + "Mode" + std::to_string(info.param.mode);
}

// The value's first words, as a host would read them.
inline std::string valueText(const ValueBytes& value) {
    std::string text;
    for (size_t i = 0; i + 4 <= value.size() && i < 16; i += 4) {
        int32_t word = 0;
        std::memcpy(&word, value.data() + i, sizeof word);
        text += (i == 0 ? "" : ",") + std::to_string(word);
    }
    return text + (value.size() > 16 ? ",..." : "");
}

// Sanitizers make an update several times slower and keep freed memory
// for a while.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr RunBounds kExtremeValueBounds{std::chrono::seconds(60), 1024LL << 20};
inline constexpr ValueSlice kLeanSlice = ValueSlice::Overflows;
#else
inline constexpr RunBounds kExtremeValueBounds{std::chrono::seconds(15), 512LL << 20};
inline constexpr ValueSlice kLeanSlice = ValueSlice::Lean;
#endif

class ExtremeValueBoardTest : public ::testing::TestWithParam<ExtremeValueCase> {
  protected:
    ExtremeValueBoardTest()
        : m_comparison(rigSetup(GetParam().configuration), GetParam().mode, Reference::SameBoard,
                       host) {
        setHost(host, GetParam().configuration, GetParam().mode);
    }

    // What one value does, in the child: the report of what went wrong,
    // empty when nothing did.
    std::string tryValue(const varAssignments& variable, const ValueBytes& original,
                         const ValueBytes& value, const UpdateSnapshot& start,
                         const std::function<std::string()>& messages, bool& goOn) {
        // A value the host never had cannot be sent back: the sequencer
        // keeps this one, and the next value starts from a fresh process.
        goOn = !original.empty();
        Sequencer& sequencer = m_comparison.sequencer();
        host.setBytes(variable.id, value);
        if (!sequencer.UpdateSequencing(true)) {
            if (messages().empty()) {
                return "is refused without a message";
            }
            // A refusal leaves the board to be loaded whole by the next
            // update: the lean slice leaves that to the whole sweep.
            if (GetParam().lean) {
                restore(variable, original);
                return "";
            }
        } else if (!std::isfinite(sequencer.GetFR(false)) || !(sequencer.GetFR(false) > 0.0)) {
            return "is taken with the frame rate " + std::to_string(sequencer.GetFR(false));
        }
        if (original.empty()) {
            return "";
        }
        host.setBytes(variable.id, original);
        UpdateSnapshot back;
        if (!m_comparison.ordinaryUpdate(back)) {
            return "changed back is refused: " + messages();
        }
        const std::string differences = back.differences(start);
        return differences.empty() ? "" : "changed back differs from the start in\n" + differences;
    }

    void restore(const varAssignments& variable, const ValueBytes& original) {
        if (!original.empty()) {
            host.setBytes(variable.id, original);
        }
    }

    void sweep() {
        if (!GetParam().lean && !fullSweep()) {
            GTEST_SKIP() << "the whole sweep runs with VRK_FULL_UPDATE_SWEEP=1";
        }
        if (!m_comparison.startAfresh()) {
            ASSERT_NE(std::string(GetParam().configuration.name), "Linear");
            GTEST_SKIP() << "the mode refuses its start settings on this board";
        }
        bool updated = false;
        const std::vector<varAssignments> variables =
            pulledVariables(m_comparison.sequencer(), host, updated);
        UpdateSnapshot start;
        ASSERT_TRUE(m_comparison.ordinaryUpdate(start));
        struct Item {
            const varAssignments* variable;
            ValueBytes original;
            ValueBytes value;
        };
        // The lean slice takes in each mode the variables its class adds
        // to its parent's: the B mode all of its own.
        const std::set<int> inherited =
            GetParam().lean ? inheritedIds(GetParam().mode) : std::set<int>();
        std::vector<Item> items;
        for (const varAssignments& variable : variables) {
            if (inherited.count(variable.id) != 0) {
                continue;
            }
            const ValueBytes original = host.bytes(variable.id);
            for (const ValueBytes& value : extremeValues(variable.type,
                                                          GetParam().lean ? kLeanSlice
                                                                          : ValueSlice::Whole)) {
                if (value != original) {
                    items.push_back({&variable, original, value});
                }
            }
        }
        const std::vector<std::string> reports = runBounded(
            static_cast<int>(items.size()),
            [&](int i, const std::function<std::string()>& messages, bool& goOn) {
                const Item& item = items[static_cast<size_t>(i)];
                return tryValue(*item.variable, item.original, item.value, start, messages,
                                goOn);
            },
            kExtremeValueBounds);
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(reports[i], "")
                << "mode " << GetParam().mode << " on " << GetParam().configuration.name << ": \""
                << items[i].variable->name << "\" (" << items[i].variable->id
                << ") = " << valueText(items[i].value);
        }
    }

    NoSleep noSleep;
    BModeHostParameters host;

  private:
    UpdateComparison m_comparison;
};

TEST_P(ExtremeValueBoardTest, RefusesAtOnceWithAMessageOrBuildsTheSequenceWhole) {
    sweep();
}

}  // namespace modestest
