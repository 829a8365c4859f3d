/*
 * Checks how Conv_kernels_load places kernels in the library's slot table. Count kernels go into
 * consecutive slots, from a start derived from first and kind. A load the table cannot take
 * returns -1 and leaves every slot empty.
 */
#include <qzqavconv/qzqavconv.h>

#include "ConvState.h"
#include "ConvTestSupport.h"

namespace {

using KernelSlotsTest = ConvLibraryTest;

const int16_t kA[9] = {1};
const int16_t kB[25] = {2};
const int16_t* const kKernels[] = {kA, kB, kA, kB};
const int32_t kSides[] = {3, 5, 3, 4};

TEST_F(KernelSlotsTest, LoadsConsecutiveSlots) {
    // With kind 1 the start slot is first halved and rounded down, so 5 gives slot 2 and 32 below
    // gives slot 16. With kind 0 first is the slot itself, so 16 with four kernels fills slots 16
    // to 19.
    EXPECT_EQ(Conv_kernels_load(5, 1, kKernels, kSides, 2, 10), 0);
    const KernelSlot* slots = convState().slots;
    EXPECT_EQ(slots[2].coefficients, kA);
    EXPECT_EQ(slots[2].side, 3);
    EXPECT_EQ(slots[3].coefficients, kB);
    EXPECT_EQ(slots[3].side, 5);
    EXPECT_EQ(slots[4].coefficients, nullptr);

    EXPECT_EQ(Conv_kernels_load(16, 0, kKernels, kSides, 4, 10), 0);
    EXPECT_EQ(slots[19].side, 4);
    EXPECT_EQ(Conv_kernels_load(32, 1, kKernels, kSides, 4, 10), 0);  // the engine's W sets
    EXPECT_EQ(slots[16].coefficients, kA);
}

TEST_F(KernelSlotsTest, RefusesWhatTheTableCannotHold) {
    struct Case {
        int32_t first, kind, count, check, result;
    };
    // Together these cases show that check must be 10 and kind 0 or 1, and that the last slot used
    // may be at most 31. A negative start is refused, while a count below 1 succeeds without the
    // rest being checked.
    const Case cases[] = {
        {0, 0, 2, 9, -1},   {0, 2, 2, 10, -1},  {0, -1, 2, 10, -1}, {31, 0, 2, 10, -1},
        {30, 0, 2, 10, 0},  {-1, 0, 1, 10, -1}, {63, 1, 1, 10, 0},  {64, 1, 1, 10, -1},
        {-2, 1, 1, 10, -1}, {40, 0, 1, 10, -1}, {0, 0, 0, 10, 0},   {99, 0, -3, 10, 0},
    };
    for (const Case& c : cases) {
        resetConvLibrary();
        EXPECT_EQ(Conv_kernels_load(c.first, c.kind, kKernels, kSides, c.count, c.check), c.result)
            << c.first << " " << c.kind << " " << c.count << " " << c.check;
        if (c.result != 0 || c.count < 1) {
            for (const KernelSlot& slot : convState().slots) {
                EXPECT_EQ(slot.coefficients, nullptr);
            }
        }
    }
}

}  // namespace
