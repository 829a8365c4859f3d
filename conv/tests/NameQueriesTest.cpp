/*
 * Checks the name queries QZ_GetOverlap, QZ_GetFiltScale and QZ_GetNF. Each reads a filter-set
 * name whatever its case, answers -32768 for a name it does not take, and leaves its own routine
 * id in the library state.
 */
#include <qzqavconv/qzqavconv.h>

#include "ConvState.h"
#include "ConvTestSupport.h"

namespace {

using NameQueriesTest = ConvLibraryTest;

TEST_F(NameQueriesTest, OverlapIsTheHalfWidthOfTheNamedSet) {
    struct Case {
        const char* name;
        int32_t overlap;
    };
    // The overlap is half the filter side, rounded down but at least 1. An _sNN suffix gives the
    // side, so s05 gives 2 and s15 gives 7, and aver11 gives 5. A colon ends the name, so
    // ORIENT1:xyz counts as ORIENT1.
    const Case cases[] = {
        {"orient1", 7},       {"ORIENT1:xyz", 7},   {"Orient7", 5},    {"ORIENT9", 3},
        {"ori1_s05", 2},      {"ORI9_3S09", 4},     {"ori16_3s15", 7}, {"hpori_s07", 3},
        {"HPORI_3S03", 1},    {"aver1", 1},         {"aver3", 1},      {"AVER11", 5},
        {"aver15", 7},        {"enh2", 7},          {"ENH10", 7},      {"enh11", 7},
        {"enh2a_s09", 4},     {"ENH2B_S15", 7},     {"kern1", 1},      {"KERN3", 1},
        {"kern5", 2},         {"KERN15", 7},        {"", -32768},      {nullptr, -32768},
        {"ENH2_S07", -32768}, {"enh2_s15", -32768}, {"aver2", -32768}, {"ori9_s11", -32768},
        {":orient1", -32768}, {"orient1x", -32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QZ_GetOverlap(c.name), c.overlap) << (c.name ? c.name : "(null)");
    }
    // Each query records its id, so after the loop the state holds QZ_GetOverlap's 11.
    EXPECT_EQ(convState().routineId, 11);
}

TEST_F(NameQueriesTest, KeywordsSwitchTheIntegerPathModes) {
    // For keywords the case matters. After PMA_CONV, conv_tiles answers 32, while CONV_TILES
    // answers 8 both before and after PMA_OFF, which clears both modes.
    EXPECT_EQ(QZ_GetOverlap("CONV_TILES"), 8);
    EXPECT_EQ(QZ_GetOverlap("PMA_CONV"), 0);
    EXPECT_TRUE(convState().pmaConvMode);
    EXPECT_EQ(QZ_GetOverlap("conv_tiles"), 32);
    EXPECT_EQ(QZ_GetOverlap("PMA_PMK:any"), 0);
    EXPECT_TRUE(convState().pmaPmkMode);
    EXPECT_EQ(QZ_GetOverlap("PMA_OFF"), 0);
    EXPECT_FALSE(convState().pmaConvMode);
    EXPECT_FALSE(convState().pmaPmkMode);
    EXPECT_EQ(QZ_GetOverlap("CONV_TILES"), 8);
}

TEST_F(NameQueriesTest, FilterScaleOfEnhancementSets) {
    // Sets without a scale of their own, and a null name, answer one shared value whatever the
    // index; ENH2_S09 is among them.
    EXPECT_EQ(QZ_GetFiltScale("AVER3", 0, 0), double(1.1920929e-07f));
    EXPECT_EQ(QZ_GetFiltScale("aver3", 7, 0), double(1.1920929e-07f));
    EXPECT_EQ(QZ_GetFiltScale("ORIENT1", 0, 0), double(1.1920929e-07f));
    EXPECT_EQ(QZ_GetFiltScale("ENH2_S09", 0, 0), double(1.1920929e-07f));
    EXPECT_EQ(QZ_GetFiltScale(nullptr, 0, 0), double(1.1920929e-07f));
    EXPECT_EQ(QZ_GetFiltScale("ENH2", 4, 0), double(5.9604645e-08f));
    EXPECT_EQ(QZ_GetFiltScale("enh2", 1, 0), double(3.735013e-09f));
    EXPECT_EQ(QZ_GetFiltScale("enh2:V", 3, 0), double(3.8204516e-06f));
    EXPECT_EQ(QZ_GetFiltScale("ENH11", 1, 0), double(1.3937034e-07f));
    EXPECT_EQ(QZ_GetFiltScale("enh2a_s13", 2, 0), double(2.6799622e-08f));
    EXPECT_EQ(QZ_GetFiltScale("ENH2B_S07", 0, 0), double(3.99087e-09f));
    EXPECT_EQ(QZ_GetFiltScale("ENH2B_S15", 3, 0), double(1.3786545e-05f));
    EXPECT_EQ(convState().routineId, 12);
}

TEST_F(NameQueriesTest, NoiseFactorOfNamedSets) {
    struct Case {
        const char* name;
        uint16_t index;
        double nf;
    };
    // Each float literal is compared exactly as a double. ENH2_S07, ENH2A_S11, enh10 and KERN9
    // answer 1.0, and a size suffix needs exactly two digits.
    const Case cases[] = {
        {"ORIENT1", 0, 0.648413f},
        {"orient9", 5, 0.658456f},
        {"ori1_s05", 0, 0.624334f},
        {"ORI1_3S15", 2, 0.648649f},
        {"ori7_3s09", 0, 0.2623217f},
        {"ORI9_S03", 0, 0.60349756f},
        {"ori9_3s07", 0, 0.66597337f},
        {"ORI17_3S03", 0, 0.795298f},
        {"ori16_s15", 0, 0.48757485f},
        {"ori15_3s11", 0, 0.80593234f},
        {"HPORI_3S05", 0, 6.2831855f},
        {"AVER1", 0, 2.000061f},
        {"aver15", 0, 0.0334518f},
        {"ENH2", 3, 3.5699f},
        {"ENH2", 4, -32768.0},
        {"ENH2_S07", 0, 1.0},
        {"enh2_s15", 9, 3.5699f},
        {"ENH2A_S11", 0, 1.0},
        {"enh10", 0, 1.0},
        {"KERN9", 0, 1.0},
        {"ORI9_S11", 0, -32768.0},
        {"ORI1_S03", 0, -32768.0},
        {"PMA_OFF", 0, -32768.0},
        {"", 0, -32768.0},
        {"ORI1_S5", 0, -32768.0},
        {"ORI1_S055", 0, -32768.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QZ_GetNF(c.name, c.index, 0), c.nf) << c.name << " " << c.index;
    }
    // PMA_OFF is not a set name for this query, so it answers -32768 and the mode stays off.
    EXPECT_FALSE(convState().pmaConvMode);
    EXPECT_EQ(convState().routineId, 13);
}

}  // namespace
