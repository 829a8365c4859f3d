/*
 * Checks how band fields are parsed and decoded: option bit words, reads bounded to 16 bytes and
 * upper-cased plan names. It covers the status, failText and orientation code of each algorithm
 * combination, and the letters each stage accepts. It also covers stage option merging with the
 * tile-scheme flag, and the conversion and acceptance of parameter sets. Tests that touch the
 * process-wide switches or flag set them to a known state first, because those outlive each test.
 */
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstring>

#include "FilterNames.h"
#include "FilterOptionSwitches.h"
#include "ParameterKinds.h"

namespace {

// Zero-filled and copied to at most 15 characters, so each field ends in a NUL.
void setField(char (&field)[16], const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

// Filter names carry no options, so a case varies only the algorithm fields unless it sets a
// filter.
fusebandPars band(const char* oriAlgo, const char* preAlgo, const char* enhAlgo) {
    fusebandPars b{};
    setField(b.oriFilter, "orient1");
    setField(b.preFilter, "aver3");
    setField(b.enhFilter, "enh2");
    setField(b.oriAlgo, oriAlgo);
    setField(b.preAlgo, preAlgo);
    setField(b.enhAlgo, enhAlgo);
    return b;
}

int32_t optionWord(const char* text) {
    char field[16];
    setField(field, text);
    // Starts at -1 so the checks show QZ_OptionBits clears the word even when no colon follows.
    int32_t word = -1;
    QZ_OptionBits(field, &word);
    return word;
}

TEST(FilterNames, OptionWords) {
    // Case does not matter: 'b' and 'B' both set bit 1.
    EXPECT_EQ(optionWord("ORIENT7:b"), 1 << 1);
    EXPECT_EQ(optionWord("orient7:B"), 1 << 1);
    EXPECT_EQ(optionWord("enh2:MNM"), (1 << 12) | (1 << 13))
        << "a repeated letter sets its bit once";
    EXPECT_EQ(optionWord("aver3:0"), 1 << 15) << "characters other than letters set a bit too";
    EXPECT_EQ(optionWord("aver3"), 0);
    EXPECT_EQ(optionWord("aver3:"), 0);
    // A null word must return without writing anything.
    QZ_OptionBits("x:A", nullptr);
}

TEST(FilterNames, UnterminatedFieldIsReadWithinItsBytes) {
    // 16 characters and no NUL: whatever follows the field is not read.
    struct {
        char field[16];
        char after[4];
    } record;
    std::memcpy(record.field, "abcdefghijklm:UV", 16);
    std::memcpy(record.after, "WWW", 4);
    int32_t word = 0;
    QZ_OptionBits(record.field, &word);
    // Bits 20 and 21 are 'U' and 'V'; a read past the field would add bit 22 from the 'W's.
    EXPECT_EQ(word, (1 << 20) | (1 << 21));
}

TEST(FilterNames, PlanNamesAreCutAndUpperCased) {
    fusebandPars b = band("stdtrq", "std", "std");
    setField(b.oriFilter, "ORIENT7:b");
    QZ_FilterPlan plan;
    EXPECT_EQ(QZ_DecodeBandPars(b, plan), 0);
    EXPECT_STREQ(plan.names[0], "ORIENT7");
    EXPECT_STREQ(plan.names[1], "STDTRQ");
    EXPECT_EQ(plan.options[0], 1 << 1);
}

TEST(FilterNames, DecodeOutcomes) {
    struct Case {
        const char* ori;
        const char* pre;
        const char* enh;
        int32_t oriMode;
        int32_t status;
        const char* failText;
        int32_t oriCode;
    };
    // Row by row: stdtrq with hp1 rewrites orientation code 0 to 9. HP3 is unknown, leaving
    // oriCode at the 0 already decoded. nph is refused as pre-enhancement, and hp as orientation,
    // leaving the -1 sentinel. nop delivers no planes for std's 3, giving 36. orimag gives 20.
    // Letters after ':' change no outcome.
    const Case cases[] = {
        {"stdtrq", "std", "hp1", 0, 0, "", 9},
        {"stdtrq", "std", "HP3", 0, 30, "Illegal Enhance algorithm ", 0},
        {"nph", "nph", "std", 0, 30, "Illegal Prenhance algoritm ", 4},
        {"hp", "std", "std", 0, 30, "Illegal Orient algorithm ", -1},
        {"nop", "std", "std", 0, 36, "", 2},
        {"nag", "nag", "nef", 0, 0, "", 3},
        {"stdtrq", "std", "hp", 0, 0, "", 9},
        {"stdtrq", "std", "stdpol", 0, 0, "", 0},
        {"nph", "std", "std", 1, 30, "algO: Ori mode != 0", 4},
        {"std", "std", "orimag", 0, 20, "", 1},
        {"nop:x", "nop", "nop:MN", 0, 0, "", 2},
    };
    for (const Case& c : cases) {
        fusebandPars b = band(c.ori, c.pre, c.enh);
        b.oriMode = c.oriMode;
        QZ_FilterPlan plan;
        // A sentinel that shows the code is left untouched when the orientation keyword is
        // refused.
        plan.oriCode = -1;
        EXPECT_EQ(QZ_DecodeBandPars(b, plan), c.status) << c.ori << " " << c.pre << " " << c.enh;
        EXPECT_STREQ(plan.failText, c.failText) << c.enh;
        EXPECT_EQ(plan.oriCode, c.oriCode) << c.ori << " " << c.enh;
    }
}

TEST(FilterNames, DecodeFillsLevelsAndEnhancementOptions) {
    QZ_FilterPlan plan;
    ASSERT_EQ(QZ_DecodeBandPars(band("nag", "nag", "nef:M"), plan), 0);
    // nef needs one orientation plane, exactly what nag delivers.
    EXPECT_EQ(plan.oriLevel, 1);
    EXPECT_EQ(plan.enhOptM, 1);
    EXPECT_EQ(plan.enhOptN, 0);
    EXPECT_EQ(plan.enhCode, 6);
}

TEST(FilterNames, StdOrientationRefusedWithHpSets) {
    QZ_FilterPlan plan;
    // hpSet is an input the decode reads from the plan.
    plan.hpSet = 1;
    EXPECT_EQ(QZ_DecodeBandPars(band("std", "std", "std"), plan), 36);
    EXPECT_STREQ(plan.failText, "Only NAG or NPH Ori-algo allowed for hpori filters");
}

TEST(FilterNames, PreKeywordLettersSwitchDiagnosticsOn) {
    vrk::qz::FilterOptionSwitches& switches = vrk::qz::filterOptionSwitches();
    // The switches are process-wide and outlive each test, so they start from a known state.
    switches.verbose = 0;
    switches.bufferDump = 0;
    QZ_FilterPlan plan;
    ASSERT_EQ(QZ_DecodeBandPars(band("stdtrq", "std:u", "std"), plan), 0);
    EXPECT_EQ(switches.verbose.load(), 1);
    EXPECT_EQ(switches.bufferDump.load(), 0);
    ASSERT_EQ(QZ_DecodeBandPars(band("stdtrq", "std", "std"), plan), 0);
    EXPECT_EQ(switches.verbose.load(), 1) << "the decode never switches one off";
    switches.verbose = 0;
}

TEST(FilterNames, AllowedLettersPerStage) {
    fusebandPars b = band("stdtrq", "std", "std");
    EXPECT_EQ(QZ_CheckBandOptions(b), 0);
    setField(b.preFilter, "aver3:UV");
    EXPECT_EQ(QZ_CheckBandOptions(b), 0);
    setField(b.enhAlgo, "std:MN");
    EXPECT_EQ(QZ_CheckBandOptions(b), 0);
    setField(b.oriFilter, "orient1:B");
    EXPECT_EQ(QZ_CheckBandOptions(b), 1) << "no letter on the orientation stage";
    b = band("stdtrq", "std:A", "std");
    // 'A' is outside the pre-enhancement letters, and 'S', allowed there, is refused on the
    // enhancement stage.
    EXPECT_EQ(QZ_CheckBandOptions(b), 1);
    b = band("stdtrq", "std", "std:S");
    EXPECT_EQ(QZ_CheckBandOptions(b), 1);
}

TEST(FilterNames, StageOptionsAndPreSwitches) {
    fusebandPars b = band("stdtrq:z", "std:V", "std");
    setField(b.preFilter, "aver3:B");
    // Stage 0 is outside 1 to 3. Stage 1 holds 'z' as bit 25. Stage 2 merges the filter's 'B' (bit
    // 1) with the algorithm's 'V' (bit 21), and the mask keeps only bit 1.
    EXPECT_EQ(QZ_StageOptions(b, 0, -1), 0);
    EXPECT_EQ(QZ_StageOptions(b, 1, -1), 1 << 25);
    EXPECT_EQ(QZ_StageOptions(b, 2, -1), (1 << 1) | (1 << 21));
    EXPECT_EQ(QZ_StageOptions(b, 2, 1 << 1), 1 << 1);
    EXPECT_EQ(QZ_OriAlgoIsSTDTRQ(b), 1);

    QZ_ClearPreOptionSwitches();
    // 0 because the orientation algorithm is STDTRQ; the 'V' in the pre-enhancement algorithm sets
    // the flag.
    EXPECT_EQ(QZ_PreOptionSwitches(b), 0);
    EXPECT_TRUE(vrk::qz::tileSchemeDump());
    QZ_ClearPreOptionSwitches();
    EXPECT_FALSE(vrk::qz::tileSchemeDump());
    // nag is not STDTRQ and nothing carries 'V', so the cleared flag stays off.
    EXPECT_EQ(QZ_PreOptionSwitches(band("nag", "nag", "nef")), 1);
    EXPECT_FALSE(vrk::qz::tileSchemeDump());
}

TEST(ParameterSets, StdToBand) {
    QZ_StdPar std{};
    std.head[2] = 7;
    setField(std.oriFilter, "orient1");
    setField(std.preFilter, "aver3");
    setField(std.enhFilter, "enh2");
    std.oriMode = 2;
    std.oriPar[2] = 0.25f;
    std.prePar[1] = 1.5f;
    std.enhPar[7] = -3.0f;
    std.tailPar = 9.0f;
    fusebandPars b;
    // The 0x55 fill shows which fields stdToBand writes: each expectation of 0.0 is a field it
    // must clear.
    std::memset(&b, 0x55, sizeof b);
    vrk::qz::stdToBand(std, b);
    EXPECT_EQ(b.head[2], 7);
    EXPECT_EQ(b.oriMode, 2);
    EXPECT_EQ(b.oriPar[2], 0.25f);
    EXPECT_EQ(b.oriPar[3], 0.0f);
    EXPECT_EQ(b.oriPar[4], 0.0f);
    EXPECT_EQ(b.prePar[1], 1.5f);
    EXPECT_EQ(b.prePar[2], 0.0f);
    EXPECT_EQ(b.enhPar[7], -3.0f);
    EXPECT_EQ(b.enhPar[8], 0.0f);
    EXPECT_EQ(b.tailPar, 9.0f);
    EXPECT_STREQ(b.enhFilter, "enh2");
    EXPECT_STREQ(b.oriAlgo, "stdtrq");
    EXPECT_STREQ(b.preAlgo, "stdtrq");
    EXPECT_STREQ(b.enhAlgo, "stdtrq");

    // With 's' on the pre-enhancement filter, the test expects all three algorithms to become
    // "std" instead of "stdtrq".
    setField(std.preFilter, "aver3:s");
    vrk::qz::stdToBand(std, b);
    EXPECT_STREQ(b.oriAlgo, "std");
    EXPECT_STREQ(b.preAlgo, "std");
    EXPECT_STREQ(b.enhAlgo, "std");
}

TEST(ParameterSets, AcceptedIds) {
    struct Case {
        int32_t id;
        bool accepted;
    };
    const Case cases[] = {
        {1, true},  {0x101, false}, {2, true},       {0x102, true},  {0x202, false}, {3, true},
        {4, true},  {0xC004, true}, {0x1004, false}, {5, true},      {0xC205, true}, {0x105, false},
        {6, true},  {0x106, true},  {7, true},       {0x107, false}, {8, true},      {0x108, false},
        {0, false}, {9, false},     {0x1000, false}, {-1, false},
    };
    // Each id is checked for exact acceptance; 0, 9, 0x1000 and -1 are refused.
    for (const Case& c : cases) {
        EXPECT_EQ(vrk::qz::parameterIdAccepted(c.id), c.accepted) << std::hex << c.id;
    }
    EXPECT_EQ(vrk::qz::parameterSetSize(5), 8276u);
    // Ids 0 and 9 give a size of 0.
    EXPECT_EQ(vrk::qz::parameterSetSize(0), 0u);
    EXPECT_EQ(vrk::qz::parameterSetSize(9), 0u);
}

}  // namespace
