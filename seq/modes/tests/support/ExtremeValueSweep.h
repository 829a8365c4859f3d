#pragma once

// Each variable a mode pulls, set to values a host may send by mistake and
// to its own range ends, alone and with a setting it meets, one forced
// update each: the update refuses at once with a message that names the
// setting, or takes it with a finite positive frame rate and frames the
// board sends as the DMA chain takes them. Then the good values back leave
// what the start settings' forced update left. Each value
// runs in a child process with bounded time and memory, so that a hang or a
// runaway allocation fails its case and the sweep goes on.
#include <gtest/gtest.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/VrkTypes.h>

#include <algorithm>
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
#include "FrameAgreement.h"
#include "RangeEnds.h"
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

    // A setting sent with the one under test, and the host's value of it.
    struct Partner {
        int id;
        ValueBytes value;
        ValueBytes original;
    };

    // What one value does, in the child: the report of what went wrong,
    // empty when nothing did.
    std::string tryValue(const varAssignments& variable, const ValueBytes& original,
                         const ValueBytes& value, const std::vector<Partner>& partners,
                         const UpdateSnapshot& start, const std::function<std::string()>& messages,
                         bool& goOn) {
        // A value the host never had cannot be sent back: the sequencer
        // keeps this one, and the next value starts from a fresh process.
        bool restorable = !original.empty();
        for (const Partner& partner : partners) {
            restorable = restorable && !partner.original.empty();
            host.setBytes(partner.id, partner.value);
        }
        goOn = restorable;
        Sequencer& sequencer = m_comparison.sequencer();
        host.setBytes(variable.id, value);
        if (!sequencer.UpdateSequencing(true)) {
            if (messages().empty()) {
                return "is refused without a message";
            }
            // A refusal leaves the board to be loaded whole by the next
            // update: the lean slice leaves that to the whole sweep.
            if (GetParam().lean) {
                restore(variable, original, partners);
                return "";
            }
        } else if (!std::isfinite(sequencer.GetFR(false)) || !(sequencer.GetFR(false) > 0.0)) {
            return "is taken with the frame rate " + std::to_string(sequencer.GetFR(false));
        } else {
            const std::string disagreement =
                frameDisagreement(m_comparison.rig(), sequencer, lineDensity());
            if (!disagreement.empty()) {
                return "is taken and " + disagreement;
            }
        }
        if (!restorable) {
            return "";
        }
        restore(variable, original, partners);
        UpdateSnapshot back;
        if (!m_comparison.ordinaryUpdate(back)) {
            return "changed back is refused: " + messages();
        }
        const std::string differences = back.differences(start);
        return differences.empty() ? "" : "changed back differs from the start in\n" + differences;
    }

    void restore(const varAssignments& variable, const ValueBytes& original,
                 const std::vector<Partner>& partners) {
        if (!original.empty()) {
            host.setBytes(variable.id, original);
        }
        for (const Partner& partner : partners) {
            if (!partner.original.empty()) {
                host.setBytes(partner.id, partner.original);
            }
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
            std::vector<Partner> partners;
        };
        // The lean slice takes in each mode the variables its class adds
        // to its parent's: the B mode all of its own.
        const std::set<int> inherited =
            GetParam().lean ? inheritedIds(GetParam().mode) : std::set<int>();
        const int32_t elements = GetParam().configuration.probe().elements;
        // Under a sanitizer the lean slice sends only the range ends of the
        // numbers that place a line or size its samples, and no pairs.
        const bool overflowsOnly = GetParam().lean && kLeanSlice == ValueSlice::Overflows;
        std::vector<Item> items;
        for (const varAssignments& variable : variables) {
            if (inherited.count(variable.id) != 0) {
                continue;
            }
            const ValueBytes original = host.bytes(variable.id);
            std::vector<ValueBytes> values =
                extremeValues(variable.type, GetParam().lean ? kLeanSlice : ValueSlice::Whole);
            if (!overflowsOnly || placesOrSizesLines(variable.id)) {
                const std::vector<ValueBytes> ends =
                    rangeEnds(variable.id, original, elements, !GetParam().lean);
                values.insert(values.end(), ends.begin(), ends.end());
            }
            for (const ValueBytes& value : values) {
                if (value != original) {
                    items.push_back({&variable, original, value, {}});
                }
            }
            for (const SettingPair& pair : interactingPairs(elements, !GetParam().lean)) {
                if (overflowsOnly) {
                    break;
                }
                const auto partner =
                    std::find_if(variables.begin(), variables.end(),
                                 [&](const varAssignments& v) { return v.id == pair.otherId; });
                if (pair.id == variable.id && partner != variables.end()) {
                    items.push_back({&variable,
                                     original,
                                     pair.value,
                                     {{pair.otherId, pair.otherValue, host.bytes(pair.otherId)}}});
                }
            }
        }
        const std::vector<std::string> reports = runBounded(
            static_cast<int>(items.size()),
            [&](int i, const std::function<std::string()>& messages, bool& goOn) {
                const Item& item = items[static_cast<size_t>(i)];
                return tryValue(*item.variable, item.original, item.value, item.partners, start,
                                messages, goOn);
            },
            kExtremeValueBounds);
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(reports[i], "")
                << "mode " << GetParam().mode << " on " << GetParam().configuration.name << ": \""
                << items[i].variable->name << "\" (" << items[i].variable->id
                << ") = " << valueText(items[i].value) << partnersText(items[i].partners);
        }
    }

    // "B Line Density" as the host has it.
    int lineDensity() const {
        int32_t density = 0;
        const ValueBytes bytes = host.bytes(508);
        if (bytes.size() == sizeof density) {
            std::memcpy(&density, bytes.data(), sizeof density);
        }
        return density;
    }

    static std::string partnersText(const std::vector<Partner>& partners) {
        std::string text;
        for (const Partner& partner : partners) {
            text += " with " + std::to_string(partner.id) + " = " + valueText(partner.value);
        }
        return text;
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
