/*
 * Checks VariableUtility's lookup tables: the byte size and name of each variable type code, which
 * option codes each option group holds, the group of each option code, and each option's display
 * name. Name lookups copy into a caller's buffer and must report false when the text plus its NUL
 * does not fit, or when the code is out of range. getOptValues is checked to replace the vector's
 * contents and return their count.
 */
#include <gtest/gtest.h>
#include <vrk_utils/VariableUtility.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(VariableUtility, VariableTypeSizesAndNames) {
    // Both arrays are indexed by the type code, 0 through 8.
    const int sizes[] = {4, 256, 16, 4, 12, 12, 16, 1024, 32};
    const char* names[] = {"Integer", "String", "Rectangle", "Color", "Date",
                           "Time",    "Curve",  "Int Array", "TGC"};
    char buffer[32];
    for (int type = 0; type < 9; ++type) {
        EXPECT_EQ(VariableUtility::getVarSize(type), sizes[type]);
        ASSERT_TRUE(VariableUtility::getVarTypeName(type, buffer, sizeof buffer));
        EXPECT_STREQ(buffer, names[type]);
    }
    // Codes outside 0..8 have no size and report 0.
    EXPECT_EQ(VariableUtility::getVarSize(-1), 0);
    EXPECT_EQ(VariableUtility::getVarSize(9), 0);

    // "Int Array" has 9 characters: it needs 10 bytes with its NUL.
    std::strcpy(buffer, "keep");
    // A refused copy must leave the buffer as it was, which the seeded "keep" shows.
    EXPECT_FALSE(VariableUtility::getVarTypeName(7, buffer, 9));
    EXPECT_STREQ(buffer, "keep");
    EXPECT_TRUE(VariableUtility::getVarTypeName(7, buffer, 10));
    EXPECT_STREQ(buffer, "Int Array");
    EXPECT_FALSE(VariableUtility::getVarTypeName(9, buffer, sizeof buffer));
}

TEST(VariableUtility, OptionGroups) {
    struct Case {
        int group;
        std::vector<int> options;
        const char* name;
    };
    const Case cases[] = {
        {0, {0}, "Not Optimized"},
        {1, {0, 1, 2, 3, 4}, "B-Freq"},
        {2, {5, 6, 7}, "Color FR"},
        {3, {8, 9, 10}, "M Map"},
        {4, {11, 12, 26}, "Color Mode"},
        {5, {13, 14, 15}, "Frame Rate"},
        {6, {16, 17, 18}, "Doppler Map"},
        {7, {19, 20, 21}, "Triplex Mode"},
        {8, {22, 23, 24, 25}, "Elasto"},
        {9, {27, 28, 29, 30}, "Brightel"},
        {10, {31, 32, 33, 34, 35, 36, 37, 38, 39}, "B Map"},
        {11, {40, 41, 42}, "Channel Count"},
    };
    char buffer[32];
    for (const Case& c : cases) {
        // Seeded with values that are in no group, so the comparison proves the vector is
        // replaced, not appended to.
        std::vector<int> options{99, 98};
        EXPECT_EQ(VariableUtility::getOptValues(static_cast<optType>(c.group), &options),
                  c.options.size());
        EXPECT_EQ(options, c.options) << c.group;
        ASSERT_TRUE(
            VariableUtility::getOptTypeName(static_cast<optType>(c.group), buffer, sizeof buffer));
        EXPECT_STREQ(buffer, c.name);
        // Option 0 is also listed in group 1, and that group's pass expects getOptType(0) to give
        // 1, so group 0 is not checked here.
        if (c.group == 0)
            continue;
        for (int option : c.options) {
            EXPECT_EQ(VariableUtility::getOptType(option), c.group) << option;
        }
    }
    std::vector<int> options{5};
    // Group 12 is past the last group and still yields one option, 0, in place of the seeded 5.
    EXPECT_EQ(VariableUtility::getOptValues(static_cast<optType>(12), &options), 1u);
    EXPECT_EQ(options, std::vector<int>{0});
    EXPECT_EQ(VariableUtility::getOptValues(OPT_B_MAP, nullptr), 0u);
    EXPECT_FALSE(VariableUtility::getOptTypeName(static_cast<optType>(12), buffer, sizeof buffer));
    EXPECT_EQ(VariableUtility::getOptType(26), OPT_COLOR_MODE);
    // Codes outside 0..42 fall back to OPT_NOT_OPTIMIZED.
    EXPECT_EQ(VariableUtility::getOptType(43), OPT_NOT_OPTIMIZED);
    EXPECT_EQ(VariableUtility::getOptType(-1), OPT_NOT_OPTIMIZED);
}

TEST(VariableUtility, OptionNames) {
    char buffer[16];
    // The fourth argument changes option 20's name: 11 and 16 give "Active CW", while 3 gives
    // "Active PW".
    ASSERT_TRUE(VariableUtility::getOptName(20, buffer, 16, 11));
    EXPECT_STREQ(buffer, "Active CW");
    ASSERT_TRUE(VariableUtility::getOptName(20, buffer, 16, 16));
    EXPECT_STREQ(buffer, "Active CW");
    ASSERT_TRUE(VariableUtility::getOptName(20, buffer, 16, 3));
    EXPECT_STREQ(buffer, "Active PW");
    const std::pair<int, const char*> names[] = {
        {0, "Penetration"},    {4, "Har-Pen"}, {13, "FR Med"}, {26, "TDI"},
        {29, "Brightel High"}, {30, "N/A"},    {39, "Map 9"},  {42, "64 Ch. Rev3"},
    };
    for (const auto& [option, name] : names) {
        ASSERT_TRUE(VariableUtility::getOptName(option, buffer, 16, 0));
        EXPECT_STREQ(buffer, name);
    }
    EXPECT_FALSE(VariableUtility::getOptName(43, buffer, 16, 0));
    EXPECT_FALSE(VariableUtility::getOptName(29, buffer, 13, 0));  // 13 characters need 14
    EXPECT_FALSE(VariableUtility::getOptName(0, nullptr, 16, 0));
}

}  // namespace
