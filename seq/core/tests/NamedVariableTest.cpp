/*
 * Tests the table of named variables a sequencer class declares. variableTable checks the rows at
 * compile time, and publishVariables lists the named rows for the host. pullVariables reads each
 * pulled row's member through the context's callback, in pull order rather than row order. A
 * recording callback logs each pull, fills the destination with 0x11 bytes and sets the row's
 * update bits, so the tests can check order, sizes, figures and update word. A last test builds
 * every sequencer mode and checks its variable list for repeated ids.
 */
#include <gtest/gtest.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_utils/VrkTypes.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "NamedVariable.h"

namespace {

using vrk::seq::Figure;
using vrk::seq::kIntegerVariable;
using vrk::seq::kNotPulled;
using vrk::seq::kRectVariable;
using vrk::seq::NamedVariable;
using vrk::seq::PullContext;

// An owner of a few values; `rectangleWanted` stands for the state a
// conditional read looks at.
struct Owner {
    int32_t first = 0;
    int32_t second = 0;
    int32_t elements = 0;
    int32_t halfElements = 0;
    int32_t halfChannels = 0;
    VRK_RECT rectangle{};
    bool rectangleWanted = true;
};

// One logged pull: the row id, the bytes requested, the update bits and the figure passed on.
struct Pull {
    int id;
    int byteSize;
    int updateBits;
    int figure;
    bool operator==(const Pull&) const = default;
};

std::vector<Pull> g_pulls;

// Logs the call, writes 0x11 into every requested byte, ORs the row's update bits into the update
// word and reports success.
bool record(int id, void* destination, int byteSize, int* updateWord, int updateBits, int figure) {
    g_pulls.push_back({id, byteSize, updateBits, figure});
    std::memset(destination, 0x11, static_cast<size_t>(byteSize));
    *updateWord |= updateBits;
    return true;
}

// A row's own read: it replaces the plain pull and calls pullVariable only while the owner wants
// the rectangle.
void readRectangleWhenWanted(Owner& owner, const NamedVariable<Owner>& variable,
                             const PullContext& context) {
    if (owner.rectangleWanted) {
        vrk::seq::pullVariable(variable, owner, context);
    }
}

// Turns a member name into the accessor a row uses to find its value in an owner.
#define MEMBER(name) [](Owner& o) -> void* { return &o.name; }

// Listed in id order, pulled in another: the unlisted row first, the
// conditional rectangle second, the listed-only row never.
constexpr auto kTable = vrk::seq::variableTable<Owner>({
    {10, "Ten", kIntegerVariable, UPDATE_GAIN, 7, Figure::Fixed, MEMBER(first), 2},
    {11, nullptr, kIntegerVariable, UPDATE_SHOOT, 3, Figure::Fixed, MEMBER(second), 0},
    {12, "Twelve", kRectVariable, 0, 0, Figure::Fixed, MEMBER(rectangle), 1,
     readRectangleWhenWanted},
    {13, "Listed only", kIntegerVariable, 0, 0, Figure::Fixed, nullptr, kNotPulled},
    {14, "Elements", kIntegerVariable, UPDATE_SEQUENCING, 128, Figure::ProbeElements,
     MEMBER(elements), 3},
    {15, "Half elements", kIntegerVariable, UPDATE_SEQUENCING, 64, Figure::HalfProbeElements,
     MEMBER(halfElements), 4},
    {16, "Half channels", kIntegerVariable, UPDATE_SEQUENCING, 16, Figure::HalfChannels,
     MEMBER(halfChannels), 5},
});

// Whether a table made by `Make` is a constant: a table that breaks a rule
// is not, so it fails to build where a mode declares it.
template <auto Make>
concept Builds = requires {
    typename std::integral_constant<std::size_t, Make().pullCount>;
};

// Built in a consteval lambda. A table that breaks a rule makes the call non-constant, so Builds
// reports false instead of the test failing to compile.
constexpr auto kWellFormed = []() consteval {
    return vrk::seq::variableTable<Owner>({
        {1, "A", kIntegerVariable, 0, 0, Figure::Fixed, MEMBER(first), 1},
        {2, "B", kIntegerVariable, 0, 0, Figure::Fixed, MEMBER(second), 0},
        {3, "C", kIntegerVariable, 0, 0, Figure::Fixed, nullptr, kNotPulled},
    });
};
// Two rows share id 1.
constexpr auto kRepeatedId = []() consteval {
    return vrk::seq::variableTable<Owner>({
        {1, "A", kIntegerVariable, 0, 0, Figure::Fixed, MEMBER(first), 1},
        {1, "B", kIntegerVariable, 0, 0, Figure::Fixed, MEMBER(second), 0},
    });
};
// Turns 2 and 0 leave turn 1 unused.
constexpr auto kGapInPullOrder = []() consteval {
    return vrk::seq::variableTable<Owner>({
        {1, "A", kIntegerVariable, 0, 0, Figure::Fixed, MEMBER(first), 2},
        {2, "B", kIntegerVariable, 0, 0, Figure::Fixed, MEMBER(second), 0},
    });
};
// Both rows claim turn 0.
constexpr auto kRepeatedTurn = []() consteval {
    return vrk::seq::variableTable<Owner>({
        {1, "A", kIntegerVariable, 0, 0, Figure::Fixed, MEMBER(first), 0},
        {2, "B", kIntegerVariable, 0, 0, Figure::Fixed, MEMBER(second), 0},
    });
};
// A row with a pull turn but no member accessor.
constexpr auto kPulledWithoutMember = []() consteval {
    return vrk::seq::variableTable<Owner>({
        {1, "A", kIntegerVariable, 0, 0, Figure::Fixed, nullptr, 0},
    });
};

static_assert(Builds<kWellFormed>);
static_assert(!Builds<kRepeatedId>);
static_assert(!Builds<kGapInPullOrder>);
static_assert(!Builds<kRepeatedTurn>);
static_assert(!Builds<kPulledWithoutMember>);

#undef MEMBER

class NamedVariableTest : public ::testing::Test {
  protected:
    void SetUp() override { g_pulls.clear(); }

    // Gives the callback, the update word, the figures {96, 32} and a scope pointer.
    PullContext context() { return {&record, &m_updateWord, {96, 32}, &m_scope}; }

    Owner m_owner;
    int m_updateWord = 0;
    vrk::seq::PullScope* m_scope = nullptr;
};

TEST_F(NamedVariableTest, TheHostSeesTheNamedRowsInRowOrder) {
    std::vector<varAssignments> list;
    // Row 11 has no name and stays off the list, while row 13, never pulled, is listed; rows
    // appear in table order.
    vrk::seq::publishVariables(kTable, list);
    std::vector<std::pair<int, std::string>> listed;
    for (const varAssignments& entry : list) {
        listed.emplace_back(entry.id, entry.name);
    }
    const std::vector<std::pair<int, std::string>> expected = {
        {10, "Ten"},      {12, "Twelve"},        {13, "Listed only"},
        {14, "Elements"}, {15, "Half elements"}, {16, "Half channels"}};
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[1].type, kRectVariable);
}

TEST_F(NamedVariableTest, PullsFollowThePullOrderWithTheBoardsFigures) {
    // Turns 0 to 5 give ids 11, 12, 10, 14, 15, 16. Fixed figures pass the row's own value (3, 0,
    // 7). ProbeElements becomes the context's 96, HalfProbeElements 48, and HalfChannels the
    // context's 32. An integer asks for 4 bytes and the rectangle for 16.
    ASSERT_TRUE(vrk::seq::pullVariables(kTable, m_owner, context()));
    const std::vector<Pull> expected = {
        {11, 4, UPDATE_SHOOT, 3},       {12, 16, 0, 0},
        {10, 4, UPDATE_GAIN, 7},        {14, 4, UPDATE_SEQUENCING, 96},
        {15, 4, UPDATE_SEQUENCING, 48}, {16, 4, UPDATE_SEQUENCING, 32}};
    EXPECT_EQ(g_pulls, expected);
    // 0x11 in each of four bytes reads back as 0x11111111.
    EXPECT_EQ(m_owner.second, 0x11111111);
    EXPECT_EQ(m_owner.rectangle.bottom, 0x11111111);
    EXPECT_EQ(m_updateWord, UPDATE_SHOOT | UPDATE_GAIN | UPDATE_SEQUENCING);
}

TEST_F(NamedVariableTest, ARowsOwnReadTakesThePlaceOfThePlainPull) {
    // With the rectangle unwanted, its row's read skips the pull. That leaves five pulls, row 10
    // moves up to second, and the rectangle keeps its zeros.
    m_owner.rectangleWanted = false;
    ASSERT_TRUE(vrk::seq::pullVariables(kTable, m_owner, context()));
    ASSERT_EQ(g_pulls.size(), 5u);
    EXPECT_EQ(g_pulls[0].id, 11);
    EXPECT_EQ(g_pulls[1].id, 10);
    EXPECT_EQ(m_owner.rectangle.bottom, 0);
}

TEST_F(NamedVariableTest, WithoutACallbackNothingIsPulled) {
    // A null callback makes the call fail before any row is read, so the members and the update
    // word stay 0.
    EXPECT_FALSE(
        vrk::seq::pullVariables(kTable, m_owner, {nullptr, &m_updateWord, {96, 32}, &m_scope}));
    EXPECT_EQ(m_owner.first, 0);
    EXPECT_EQ(m_updateWord, 0);
}

// Each mode's list joins the tables of its class chain: a derived table that
// took up an id of a parent's would leave the host two variables under it.
TEST(ModeVariableLists, EveryModeListsEachIdOnce) {
    // Mode numbers 0 to 18 are tried; a null sequencer is skipped.
    constexpr int kLastMode = 18;
    for (int mode = 0; mode <= kLastMode; ++mode) {
        const std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(mode));
        if (sequencer == nullptr) {
            continue;
        }
        std::vector<varAssignments> list;
        sequencer->GetVariablesToAssign(list);
        // Every pair of entries is compared, so each repeat is reported with both names.
        for (size_t i = 0; i < list.size(); ++i) {
            for (size_t j = i + 1; j < list.size(); ++j) {
                EXPECT_NE(list[i].id, list[j].id)
                    << "mode " << mode << ": " << list[i].name << " and " << list[j].name;
            }
        }
    }
}

}  // namespace
