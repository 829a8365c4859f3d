/*
 * Tests Conv_enh_setup, which finds an orientation, an averaging and an enhancement kernel set by
 * name. It stores pointers to their catalogue kernels in the state's cells and in the numbered
 * slots: orientation in slots 0 to 7, averaging in 8 and 9, and enhancement in 12 to 15. A
 * successful call clears the session's image-loaded and delivered flags. Names are checked
 * orientation first, then enhancement, then averaging, and a failure is reported through
 * Conv_err_info.
 */
#include <qzqavconv/qzqavconv.h>

#include <string>

#include "ConvState.h"
#include "ConvTestSupport.h"
#include "KernelCatalogue.h"

namespace {

using KernelSetSelectionTest = ConvLibraryTest;

// Returns the catalogue's own pointer, so equality below shows that the state points into the
// catalogue.
const int16_t* kernelOf(const char* set, int32_t k) {
    return vrk::conv::findKernelSet(set)->kernels[k];
}

void expectError(int32_t code, const char* text) {
    int32_t number = 0;
    const char* message = nullptr;
    Conv_err_info(0, &number, &message);
    // The number packs the error code above the routine id 9, so code 13 gives 13 * 256 + 9 =
    // 3337.
    EXPECT_EQ(number, code * 256 + 9);
    EXPECT_STREQ(message, text);
    EXPECT_STREQ(convState().error.routine, "Conv_enh_setup");
}

TEST_F(KernelSetSelectionTest, SelectsTheThreeSetsIntoCellsAndSlots) {
    ConvLibraryState& state = convState();
    // Both flags are set first so the test can see the setup clear them.
    state.session.imageLoaded = true;
    state.session.delivered = true;
    ASSERT_EQ(Conv_enh_setup("orient1", "aver5", "enh2", 2), 0);
    EXPECT_FALSE(state.session.imageLoaded);
    EXPECT_FALSE(state.session.delivered);
    EXPECT_EQ(state.orientation.side, 15);
    EXPECT_EQ(state.averaging.side, 5);
    EXPECT_EQ(state.enhancement.side, 15);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(state.orientation.cells[i], kernelOf("orient1", i));
        EXPECT_EQ(state.slots[i].coefficients, kernelOf("orient1", i));
        EXPECT_EQ(state.slots[i].side, 15);
    }
    // An averaging set has one kernel, which serves both averaging cells and slots 8 and 9.
    EXPECT_EQ(state.averaging.cells[0], kernelOf("aver5", 0));
    EXPECT_EQ(state.averaging.cells[1], kernelOf("aver5", 0));
    EXPECT_EQ(state.slots[8].coefficients, kernelOf("aver5", 0));
    EXPECT_EQ(state.slots[9].side, 5);
    EXPECT_EQ(state.slots[10].coefficients, nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(state.enhancement.cells[i], kernelOf("enh2", i));
        EXPECT_EQ(state.slots[12 + i].coefficients, kernelOf("enh2", i));
        EXPECT_EQ(state.slots[12 + i].side, 15);
    }
    // All three of these report 0 after a four-direction selection. The tests below show which
    // selections turn each of them to 1.
    EXPECT_EQ(Conv_err_info(26, nullptr, nullptr), 0);
    EXPECT_EQ(Conv_err_info(29, nullptr, nullptr), 0);
    EXPECT_EQ(Conv_err_info(30, nullptr, nullptr), 0);
    EXPECT_EQ(state.routineId, 9);
}

TEST_F(KernelSetSelectionTest, ThreeDirectionSetsRepeatTheirFirstPair) {
    ConvLibraryState& state = convState();
    // The suffix after the colon is accepted. The three-direction set has 6 kernels, so cells 6
    // and 7 repeat its first pair.
    ASSERT_EQ(Conv_enh_setup("ori7_3s09:UVW", "aver3", "enh2a_s09", 1), 0);
    EXPECT_EQ(Conv_err_info(26, nullptr, nullptr), 1);
    EXPECT_EQ(state.orientation.side, 9);
    EXPECT_EQ(state.orientation.cells[5], kernelOf("ori7_3s09", 5));
    EXPECT_EQ(state.orientation.cells[6], state.orientation.cells[0]);
    EXPECT_EQ(state.orientation.cells[7], state.orientation.cells[1]);
}

TEST_F(KernelSetSelectionTest, HighPassSetsReplaceOnlyTheirCells) {
    ConvLibraryState& state = convState();
    ASSERT_EQ(Conv_enh_setup("ori9_s03", "aver3", "enh2", 2), 0);
    ASSERT_EQ(Conv_enh_setup("hpOri_s05", "aver3", "enh2", 2), 0);
    EXPECT_EQ(Conv_err_info(29, nullptr, nullptr), 1);
    // The orientation side follows the new set, even though cells 4 to 7 keep the 3 by 3 kernels
    // of ori9_s03.
    EXPECT_EQ(state.orientation.side, 5);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(state.orientation.cells[i], kernelOf("hpori_s05", i));
        EXPECT_EQ(state.slots[i].side, 5);
    }
    for (int32_t i = 4; i < 8; ++i) {
        EXPECT_EQ(state.orientation.cells[i], kernelOf("ori9_s03", i));
        // The slot keeps the side its kernel really has.
        EXPECT_EQ(state.slots[i].side, 3);
    }
    ASSERT_EQ(Conv_enh_setup("hpori_3s07", "aver3", "enh2", 2), 0);
    EXPECT_EQ(Conv_err_info(29, nullptr, nullptr), 0);
    EXPECT_EQ(Conv_err_info(30, nullptr, nullptr), 1);
    EXPECT_EQ(state.orientation.cells[2], kernelOf("hpori_3s07", 2));
    // A three-way high-pass set has 3 kernels, so cell 3 repeats kernel 2.
    EXPECT_EQ(state.orientation.cells[3], kernelOf("hpori_3s07", 2));
}

TEST_F(KernelSetSelectionTest, UnknownNamesFailInOrientEnhAverOrder) {
    ConvLibraryState& state = convState();
    // Upper-case ORIENT1 is refused as an orientation name, and an averaging set name or null in
    // that position fails the same way.
    EXPECT_EQ(Conv_enh_setup("ORIENT1", "aver2", "bad", 2), -1);
    expectError(13, "Illegal orient kernel");
    EXPECT_EQ(Conv_enh_setup("aver3", "aver3", "enh2", 2), -1);
    expectError(13, "Illegal orient kernel");
    EXPECT_EQ(Conv_enh_setup(nullptr, "aver3", "enh2", 2), -1);
    expectError(13, "Illegal orient kernel");

    EXPECT_EQ(Conv_enh_setup("orient1", "aver5", "enh3", 2), -1);
    expectError(14, "Ilegal enh kernel");
    // The orientation cells are already written when the enhancement name fails, but slots are
    // filled only on success.
    EXPECT_EQ(state.orientation.cells[0], kernelOf("orient1", 0));
    EXPECT_EQ(state.slots[0].coefficients, nullptr) << "the slot table is unchanged";

    EXPECT_EQ(Conv_enh_setup("orient1", "aver2", "enh2", 2), -1);
    expectError(15, "Illegal aver kernel");
    // With the names swapped, the enhancement check runs before the averaging one, so error 14 is
    // reported.
    EXPECT_EQ(Conv_enh_setup("orient1", "enh2", "aver3", 2), -1);
    expectError(14, "Ilegal enh kernel");
    EXPECT_EQ(state.slots[8].coefficients, nullptr);
}

TEST_F(KernelSetSelectionTest, Enh2S15IsEnh2AndAver1IsTheIdentity) {
    ConvLibraryState& state = convState();
    ASSERT_EQ(Conv_enh_setup("orient9", "aver1", "enh2_s15", 2), 0);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(state.enhancement.cells[i], kernelOf("enh2", i));
    }
    const int16_t identity[9] = {0, 0, 0, 0, 32767, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(identity, identity + 9, state.averaging.cells[0]));
}

TEST_F(KernelSetSelectionTest, PrescaledAveragingUsesACopyDividedByFour) {
    ConvLibraryState& state = convState();
    // After QZ_GetOverlap with PMA_PMK, the averaging cells and slots point to a copy with every
    // coefficient shifted right by 2, and the factor 4 records that division: the aver5 centre
    // 32766 becomes 8191.
    QZ_GetOverlap("PMA_PMK");
    ASSERT_EQ(Conv_enh_setup("orient1", "aver5", "enh2", 2), 0);
    EXPECT_EQ(state.pmkKernelFactor, 4.0f);
    const int16_t* aver5 = kernelOf("aver5", 0);
    EXPECT_EQ(state.averaging.cells[0], state.pmkCopy);
    EXPECT_EQ(state.averaging.cells[1], state.pmkCopy);
    EXPECT_EQ(state.slots[8].coefficients, state.pmkCopy);
    EXPECT_EQ(state.slots[9].coefficients, state.pmkCopy);
    EXPECT_EQ(state.pmkCopy[12], 8191);
    for (int32_t i = 0; i < 25; ++i) {
        EXPECT_EQ(state.pmkCopy[i], aver5[i] >> 2);
    }
}

TEST_F(KernelSetSelectionTest, TestKernelsAreRampsSharedAcrossSelections) {
    ConvLibraryState& state = convState();
    ASSERT_EQ(Conv_enh_setup("kern1", "kern15", "kern5", 2), 0);
    EXPECT_EQ(state.orientation.side, 3);
    EXPECT_EQ(state.averaging.side, 15);
    EXPECT_EQ(state.enhancement.side, 5);
    for (int32_t i = 0; i < 9; ++i) {
        // The kern names give ramps 1, 2, 3 and so on over side * side elements, so kern1 yields a
        // 3 by 3 ramp.
        EXPECT_EQ(state.orientation.cells[7][i], i + 1);
    }
    for (int32_t i = 0; i < 225; ++i) {
        EXPECT_EQ(state.averaging.cells[0][i], i + 1);
    }
    for (int32_t i = 0; i < 25; ++i) {
        EXPECT_EQ(state.enhancement.cells[3][i], i + 1);
    }
    const int16_t* first = state.enhancement.cells[0];
    // A repeated selection allocates nothing new: the ramps are built once.
    ASSERT_EQ(Conv_enh_setup("kern3", "kern15", "kern5", 2), 0);
    EXPECT_EQ(state.enhancement.cells[0], first);
}

}  // namespace
