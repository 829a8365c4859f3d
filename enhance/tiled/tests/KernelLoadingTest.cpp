// Kernel sets by name, filter ids and the option letters of a restore's
// filter names.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstring>
#include <vector>

#include "CodePathFlags.h"
#include "FilterOptionSwitches.h"
#include "KernelLoading.h"

namespace {

// The band is zeroed first and at most size - 1 characters are copied, so each field keeps a
// terminator and longer names are cut.
fusebandPars bandWith(const char* ori, const char* pre, const char* enh) {
    fusebandPars band{};
    std::strncpy(band.oriFilter, ori, sizeof band.oriFilter - 1);
    std::strncpy(band.preFilter, pre, sizeof band.preFilter - 1);
    std::strncpy(band.enhFilter, enh, sizeof band.enhFilter - 1);
    return band;
}

TEST(KernelLoadingTest, FilterIdsByTileType) {
    const fusebandPars band{};
    int32_t ids[13] = {};
    // With an empty band the thirteen ids depend on the tile type alone; only the ninth, 16, is
    // the same for both types.
    ASSERT_EQ(QZ_GetFilterIds(band, ids, QZ_IM_EL_UC), 0);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + 13),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 16, 20, 21, 22, 23}));
    ASSERT_EQ(QZ_GetFilterIds(band, ids, QZ_IM_EL_SS), 0);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + 13),
              (std::vector<int32_t>{8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 25, 26, 27}));
    int32_t w[2] = {};
    ASSERT_EQ(QZ_GetWFilterIds(w, QZ_IM_EL_SS), 0);
    EXPECT_EQ(w[0], 96);
    EXPECT_EQ(w[1], 97);
    ASSERT_EQ(QZ_GetWFilterIds(w, QZ_IM_EL_US), 0);
    EXPECT_EQ(w[0], 160);
    EXPECT_EQ(w[1], 161);
}

TEST(KernelLoadingTest, LoadsKnownSetsAndRefusesOthers) {
    const fusebandPars good = bandWith("orient7", "aver5:U", "enh2");
    // Both byte and signed-short tiles load this set, while a 32-bit type is refused as a format,
    // not as a filter.
    EXPECT_EQ(QZ_LoadKernels(good, QZ_IM_EL_UC), 0);
    EXPECT_EQ(QZ_LoadKernels(good, QZ_IM_EL_SS), 0);
    EXPECT_EQ(QZ_LoadKernels(good, QZ_IM_EL_SL), vrk::qz::kInvalidImageFormat);
    EXPECT_EQ(QZ_LoadKernels(bandWith("orient8", "aver5", "enh2"), QZ_IM_EL_US),
              vrk::qz::kInvalidFilter);
    // A name filling its whole field has no terminator: it is read within
    // the field and is unknown.
    fusebandPars full = good;
    // Every byte of the field is 'o', so the name carries no terminator.
    std::memset(full.oriFilter, 'o', sizeof full.oriFilter);
    EXPECT_EQ(QZ_LoadKernels(full, QZ_IM_EL_US), vrk::qz::kInvalidFilter);
}

TEST(KernelLoadingTest, OptionLettersWithTheSoftConvolver) {
    // The library is initialised before its process-wide flags are read or changed.
    ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    QZ_CodePathFlags& flags = vrk::qz::codePathFlags();
    // The flags are global; they are saved here and restored at the end so other tests see them
    // unchanged.
    const QZ_CodePathFlags kept = flags;
    flags.softConvolver = 1;
    flags.convModeAccepted = 1;
    flags.setStageSwitches(0);
    flags.modeWord = 0;
    vrk::qz::FilterOptionSwitches& switches = vrk::qz::filterOptionSwitches();
    // Standard output is captured because the option letters turn on printing of the option words.
    testing::internal::CaptureStdout();
    ASSERT_EQ(QZ_SetFilterOptions(bandWith("orient7", "aver5:UW", "enh2:m")), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(switches.verbose.load(), 1);
    EXPECT_EQ(switches.bufferDump.load(), 0);
    EXPECT_EQ(switches.printOptions.load(), 1);
    EXPECT_EQ(switches.preOptions.load(), (1 << 20) | (1 << 22));
    EXPECT_EQ(switches.enhOptions.load(), 1 << 12);
    // The words are printed in hex: 500000 is bits 20 and 22 of the pre options, 1000 is bit 12 of
    // the enhancement options.
    EXPECT_EQ(printed, "-- Options:  Orient:        0  Prenh:   500000   Enhance:     1000  \n");
    EXPECT_EQ(flags.orientSimd, 1);
    EXPECT_EQ(flags.wsSimd, 1);
    EXPECT_EQ(flags.modeWord, 0x2A0017);

    // Without the software convolver only the masks are cleared.
    flags.softConvolver = 0;
    // Stage switches are reset so the second call starts from no earlier choice.
    flags.setStageSwitches(0);
    ASSERT_EQ(QZ_SetFilterOptions(bandWith("orient7", "aver5:V", "enh2")), 0);
    EXPECT_EQ(switches.preOptions.load(), 0);
    EXPECT_EQ(flags.orientSimd, 0);
    // These switches are process-wide atomics set by the first call, so they are cleared by hand.
    switches.verbose = 0;
    switches.printOptions = 0;
    flags = kept;
}

}  // namespace
