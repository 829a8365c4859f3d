/*
 * Exercises the library's control entry points through its C interface: entries that only answer
 * 0, the code-keyed answers and switches of Conv_err_info, and Conv_pointer_fetch. Effects are
 * read back through convState(), through the SIMD level and row selectors, or through what the
 * entries print. Switches that code 25 sets reach the SIMD flags only at the next Conv_open, so
 * the tests that change them call Conv_open before checking.
 */
#include <qzqavconv/qzqavconv.h>
#include <vrk_utils/ProcessorFeatures.h>

#include <algorithm>
#include <string>

#include "ConvState.h"
#include "ConvTestSupport.h"
#include "FloatKernel.h"

namespace {

using ConvControlTest = ConvLibraryTest;

// Each entry answers 0 whatever its arguments. Conv_testfun prints its own name, its argument on a
// line of its own and a line of 64 '#' characters; the checks search the captured stdout for each,
// so text around them does not matter.
TEST_F(ConvControlTest, BoardEraEntriesSucceedWithoutEffect) {
    EXPECT_EQ(Conv_open(1, 2), 0);
    EXPECT_EQ(Conv_open_freq(1, 2, 3), 0);
    EXPECT_EQ(Conv_initialize(), 0);
    EXPECT_EQ(Conv_close(), 0);
    testing::internal::CaptureStdout();
    Conv_testfun(42);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Conv_testfun"), std::string::npos);
    EXPECT_NE(out.find("\n42\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(64, '#') + "\n"), std::string::npos);
}

// Refused codes return -1 and must write neither out-parameter: the sentinels 77 and "unchanged"
// have to survive all nine codes, whether negative, just past the table or far outside it.
TEST_F(ConvControlTest, CodesOutsideTheTableAreRefused) {
    int32_t number = 77;
    const char* text = "unchanged";
    for (int32_t code : {-1, 5, 6, 7, 10, 19, 22, 31, 1000}) {
        EXPECT_EQ(Conv_err_info(code, &number, &text), -1) << code;
    }
    EXPECT_EQ(number, 77);
    EXPECT_STREQ(text, "unchanged");
}

// The answer value differs by code: code 3 returns 1 with number 1 and the version text, while
// codes 9 and 2 return 0, so only -1 means refusal here. Codes 8 and 24 accept null pointers, so
// they have nothing to write.
TEST_F(ConvControlTest, VersionAndFixedAnswers) {
    int32_t number = -5;
    const char* text = nullptr;
    EXPECT_EQ(Conv_err_info(3, &number, &text), 1);
    EXPECT_EQ(number, 1);
    EXPECT_STREQ(text, " 1.5.0 RELEASE SOFT-WIN 021024");
    EXPECT_EQ(Conv_err_info(9, &number, &text), 0);
    EXPECT_EQ(number, 5);
    EXPECT_STREQ(text, "1.50");
    EXPECT_EQ(Conv_err_info(2, &number, &text), 0);
    EXPECT_EQ(number, 0);
    EXPECT_STREQ(text, "Not defined for soft convolution");
    EXPECT_EQ(Conv_err_info(8, nullptr, nullptr), 0);
    EXPECT_EQ(Conv_err_info(24, nullptr, nullptr), 0);
}

// Codes that write both a number and a text refuse a null in either pointer; the loop tries each
// half for each of the six codes.
TEST_F(ConvControlTest, NullPointersAreRefusedWithoutEffect) {
    int32_t number = 0;
    const char* text = nullptr;
    for (int32_t code : {0, 1, 2, 3, 4, 9}) {
        EXPECT_EQ(Conv_err_info(code, nullptr, &text), -1) << code;
        EXPECT_EQ(Conv_err_info(code, &number, nullptr), -1) << code;
    }
    // Codes 20, 21, 25, 27 and 28 read their input through the number pointer, so a null there is
    // refused too.
    EXPECT_EQ(Conv_err_info(20, nullptr, nullptr), -1);
    EXPECT_EQ(Conv_err_info(21, nullptr, nullptr), -1);
    EXPECT_EQ(Conv_err_info(25, nullptr, nullptr), -1);
    EXPECT_EQ(Conv_err_info(27, nullptr, nullptr), -1);
    EXPECT_EQ(Conv_err_info(28, nullptr, nullptr), -1);
    // The refused code 25 calls must not have changed the stored processor mode, which is still 0.
    EXPECT_EQ(convState().processorMode, 0);
}

// The last error is one number, the error code times 256 plus the id of the routine last called: a
// bad orientation name in Conv_enh_setup gives 13 * 256 + 9 = 3337, and code 4 splits out the
// routine id 9 with that routine's name.
TEST_F(ConvControlTest, LastErrorCombinesCodeWithCurrentRoutine) {
    int32_t number = -1;
    const char* text = nullptr;
    EXPECT_EQ(Conv_err_info(0, &number, &text), 0);
    EXPECT_EQ(number, 0);
    EXPECT_STREQ(text, "No error defined");

    EXPECT_EQ(Conv_enh_setup("nonsense", "aver3", "enh2", 2), -1);
    EXPECT_EQ(Conv_err_info(0, &number, &text), 0);
    EXPECT_EQ(number, 13 * 256 + 9);
    EXPECT_STREQ(text, "Illegal orient kernel");
    EXPECT_EQ(Conv_err_info(4, &number, &text), 0);
    EXPECT_EQ(number, 9);
    EXPECT_STREQ(text, "Conv_enh_setup");

    // A later successful query changes the routine id but keeps the error.
    EXPECT_EQ(QZ_GetOverlap("aver3"), 1);
    // Code 1 gives the kept error code 13 with QZ_GetOverlap's id 11 (13 * 256 + 11 = 3339), and
    // code 4 now answers with that routine's failure text.
    EXPECT_EQ(Conv_err_info(1, &number, &text), 0);
    EXPECT_EQ(number, 13 * 256 + 11);
    EXPECT_EQ(Conv_err_info(4, &number, &text), 0);
    EXPECT_STREQ(text, "GetOverlap() failed");
}

// Code 25 returns -1 here because the text pointer is null, yet it still stores the mode. Mode 2
// keeps SIMD off and mode 3 turns it on, each only once Conv_open has run; mode 0 leaves it to the
// processor's CPUID and SSE support.
TEST_F(ConvControlTest, ProcessorModeTakesEffectAtTheNextOpen) {
    int32_t mode = 2;
    EXPECT_EQ(Conv_err_info(25, &mode, nullptr), -1);
    EXPECT_EQ(convState().processorMode, 2);
    Conv_open(0, 0);
    EXPECT_FALSE(convState().simdAvailable);
    mode = 3;
    Conv_err_info(25, &mode, nullptr);
    EXPECT_FALSE(convState().simdAvailable);
    Conv_open(0, 0);
    EXPECT_TRUE(convState().simdAvailable);
    mode = 0;
    Conv_err_info(25, &mode, nullptr);
    Conv_open(0, 0);
    EXPECT_EQ(convState().simdAvailable, vrk::processorHasCpuid() && vrk::processorHasSse());
}

// The processor mode caps the one SIMD level of the process, and every form
// the library runs follows what is left: the float rows (and the pair forms
// of AVX2 and AVX-512) as chosen here, the staging and the integer path by the same level.
TEST_F(ConvControlTest, ProcessorModeAndForcedLevelChooseTheForms) {
    using vrk::SimdLevel;
    // One case per forced level and processor mode: modes 0 and 4 keep the forced level, modes 1
    // and 3 bring it down to Sse and mode 2 to Scalar, so Avx2 under mode 3 expects Sse.
    struct Case {
        SimdLevel forced;
        int32_t mode;
        SimdLevel expected;  // before the processor's own cap
    };
    const Case cases[] = {
        {SimdLevel::Avx512, 0, SimdLevel::Avx512}, {SimdLevel::Avx512, 4, SimdLevel::Avx512},
        {SimdLevel::Avx512, 3, SimdLevel::Sse},    {SimdLevel::Avx512, 2, SimdLevel::Scalar},
        {SimdLevel::Avx2, 0, SimdLevel::Avx2},     {SimdLevel::Sse2, 0, SimdLevel::Sse2},
        {SimdLevel::Sse, 0, SimdLevel::Sse},       {SimdLevel::Scalar, 0, SimdLevel::Scalar},
        {SimdLevel::Avx2, 2, SimdLevel::Scalar},   {SimdLevel::Avx2, 3, SimdLevel::Sse},
        {SimdLevel::Avx2, 4, SimdLevel::Avx2},     {SimdLevel::Sse2, 4, SimdLevel::Sse2},
        {SimdLevel::Avx2, 1, SimdLevel::Sse},
    };
    for (const Case& c : cases) {
        vrk::forceSimdLevel(c.forced);
        int32_t mode = c.mode;
        Conv_err_info(25, &mode, nullptr);
        Conv_open(0, 0);
        // The expected level is further capped by what the processor itself reports, taking
        // std::min over the level order, so the AVX-512 cases expect less on a processor without
        // it.
        const SimdLevel level = std::min(c.expected, vrk::processorSimdLevel());
        // Sse2, which has no float row of its own, expects the SSE row; only the AVX2 and AVX-512
        // levels have a pair form, and every other level expects nullptr.
        const auto expectedRow = level == SimdLevel::Scalar   ? vrk::conv::floatRowScalar
                                 : level == SimdLevel::Avx2   ? vrk::conv::floatRowAvx2
                                 : level == SimdLevel::Avx512 ? vrk::conv::floatRowAvx512
                                                              : vrk::conv::floatRowSse;
        const auto expectedPair = level == SimdLevel::Avx2     ? vrk::conv::floatRowPairAvx2
                                  : level == SimdLevel::Avx512 ? vrk::conv::floatRowPairAvx512
                                                               : nullptr;
        const std::string what =
            std::to_string(static_cast<int>(c.forced)) + " mode " + std::to_string(c.mode);
        EXPECT_EQ(vrk::conv::convSimdLevel(), level) << what;
        EXPECT_EQ(vrk::conv::selectFloatRow(vrk::conv::convSimdLevel()), expectedRow) << what;
        EXPECT_EQ(vrk::conv::selectFloatRowPair(vrk::conv::convSimdLevel()), expectedPair) << what;
        EXPECT_EQ(convState().simdAvailable, level != SimdLevel::Scalar) << what;
    }
    vrk::releaseSimdLevel();
}

// Code 20 takes mode 1 and refuses 2; after code 23 it refuses even mode 1, on every later call.
TEST_F(ConvControlTest, ModeRequestIsRefusedForGoodOnceCode23WasSent) {
    int32_t one = 1, two = 2;
    EXPECT_EQ(Conv_err_info(20, &one, nullptr), 0);
    EXPECT_EQ(Conv_err_info(20, &two, nullptr), -1);
    EXPECT_EQ(Conv_err_info(23, nullptr, nullptr), 0);
    EXPECT_EQ(Conv_err_info(20, &one, nullptr), -1);
    EXPECT_EQ(Conv_err_info(20, &one, nullptr), -1);
}

// Code 21 sets the modes of all five groups from one word: with 0x2A0017 the orientation,
// averaging and enhancement groups get the same mode, the fourth group gets no float planes, and
// the slots group gets float planes with pixel code 0.
TEST_F(ConvControlTest, ModeWordSetsTheFiveGroups) {
    int32_t word = 0x2A0017;
    EXPECT_EQ(Conv_err_info(21, &word, nullptr), 0);
    const ConvGroupMode* groups = convState().groups;
    for (int32_t g : {kGroupOrientation, kGroupAveraging, kGroupEnhancement}) {
        EXPECT_TRUE(groups[g].float_planes);
        EXPECT_EQ(groups[g].packing, 0);
        EXPECT_EQ(groups[g].pixel_code, 2);
        EXPECT_FALSE(groups[g].tiled);
    }
    EXPECT_FALSE(groups[kGroupFourth].float_planes);
    EXPECT_TRUE(groups[kGroupSlots].float_planes);
    EXPECT_EQ(groups[kGroupSlots].pixel_code, 0);

    word = 0x8;  // the fourth group only
    Conv_err_info(21, &word, nullptr);
    // A new word replaces every group's mode rather than adding to it: groups 0 to 2 had float
    // planes from the first word and lose them under 0x8.
    for (int32_t g = 0; g < kGroupCount; ++g) {
        EXPECT_EQ(groups[g].float_planes, g == kGroupFourth) << g;
    }
    word = static_cast<int32_t>(0x7C000000u | (1u << 9) | (3u << 18));
    Conv_err_info(21, &word, nullptr);
    // This word gives the averaging group packing 1 and pixel code 3 and tiles all five groups at
    // once.
    EXPECT_EQ(groups[kGroupAveraging].packing, 1);
    EXPECT_EQ(groups[kGroupAveraging].pixel_code, 3);
    for (int32_t g = 0; g < kGroupCount; ++g) {
        EXPECT_TRUE(groups[g].tiled);
    }
}

// Code 27 changes the tiled flags only when bit 7 is set: 0x1F alone leaves all groups untiled;
// 0x85 tiles groups 0 and 2, its set low bits, and leaves group 1 untiled.
TEST_F(ConvControlTest, TiledBitsChangeOnlyWithBit7) {
    int32_t word = 0x1F;
    EXPECT_EQ(Conv_err_info(27, &word, nullptr), 0);
    for (const ConvGroupMode& g : convState().groups) {
        EXPECT_FALSE(g.tiled);
    }
    word = 0x80 | 0x5;
    EXPECT_EQ(Conv_err_info(27, &word, nullptr), 0);
    EXPECT_TRUE(convState().groups[0].tiled);
    EXPECT_FALSE(convState().groups[1].tiled);
    EXPECT_TRUE(convState().groups[2].tiled);
}

// Code 28 checks the first word of a seven-word record and on a match copies it into the seventh;
// a first word of 1 is refused.
TEST_F(ConvControlTest, LayoutTagCheckWritesTheSeventhWord) {
    int32_t record[7] = {0x2F0134, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Conv_err_info(28, record, nullptr), 0);
    EXPECT_EQ(record[6], 0x2F0134);
    record[0] = 1;
    EXPECT_EQ(Conv_err_info(28, record, nullptr), -1);
}

// Ids 1, 2 and 10 to 15 hand out addresses inside the shared state itself, not copies, so a write
// through them changes the library's state, as the session tests do through id 2; the other ids
// tried give nullptr.
TEST_F(ConvControlTest, PointerFetchHandsOutTheState) {
    ConvLibraryState& state = convState();
    EXPECT_EQ(Conv_pointer_fetch(1), state.expandedKernel);
    EXPECT_EQ(Conv_pointer_fetch(2), &state.columnOffset);
    EXPECT_EQ(Conv_pointer_fetch(10), state.orientation.cells);
    EXPECT_EQ(Conv_pointer_fetch(11), &state.orientation.side);
    EXPECT_EQ(Conv_pointer_fetch(12), state.averaging.cells);
    EXPECT_EQ(Conv_pointer_fetch(13), &state.averaging.side);
    EXPECT_EQ(Conv_pointer_fetch(14), state.enhancement.cells);
    EXPECT_EQ(Conv_pointer_fetch(15), &state.enhancement.side);
    for (int32_t id : {0, 3, 9, 16, -1}) {
        EXPECT_EQ(Conv_pointer_fetch(id), nullptr) << id;
    }
}

}  // namespace
