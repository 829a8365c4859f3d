/*
 * Tests Conv_copy_results, which copies rows of the session's result planes into the area the
 * caller registered; the fixture writes the session fields directly instead of convolving. Each
 * plane row holds w + 16 entries. An accepted call copies areaLines rows from the read positions
 * to the start of the area and advances the positions. A refused call returns -1 and leaves area
 * and positions as they were. The layout follows the plane count and the packing.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "ConvState.h"
#include "ConvTestSupport.h"
#include "ResultCopyOut.h"

namespace {

// Planes whose entries tell plane, row and entry apart.
class ResultCopyOutTest : public ConvLibraryTest {
  protected:
    void makePlanes(int32_t count, int32_t w, int32_t rows) {
        planes_.assign(count, std::vector<uint32_t>(rows * (w + 16)));
        ConvSession& session = convState().session;
        for (int32_t p = 0; p < count; ++p) {
            for (int32_t i = 0; i < rows * (w + 16); ++i) {
                // Entry i of plane p holds 100000 * (p + 1) + i, so value() can name the expected
                // plane, row and entry while a plane has fewer than 100000 entries.
                planes_[p][i] = 100000u * (p + 1) + i;
            }
            session.outputs[p] = planes_[p].data();
            // Copying starts at these read positions, and a refused call must leave them here.
            session.readPositions[p] = reinterpret_cast<unsigned char*>(planes_[p].data());
        }
        session.outputCount = count;
        session.planeRowLength = w;
        session.planeRows = rows;
    }
    void request(void* area, int32_t lines) {
        convState().session.area = area;
        convState().session.areaLines = lines;
    }
    uint32_t value(int32_t plane, int32_t row, int32_t entry, int32_t w) const {
        return 100000u * (plane + 1) + row * (w + 16) + entry;
    }

    std::vector<std::vector<uint32_t>> planes_;
};

constexpr uint32_t kUntouched = 0xDEADBEEF;

TEST_F(ResultCopyOutTest, SeveralPlanesArePixelInterleavedWithMargins) {
    makePlanes(2, 4, 2);
    alignas(32) uint32_t area[40];
    std::fill(area, area + 40, kUntouched);
    request(area, 1);
    // With two planes and packing 0, each of the row's 20 entries, margins included, is followed
    // by the other plane's, 40 values in all.
    ASSERT_EQ(Conv_copy_results(0, 4, 0), 0);
    for (int32_t e = 0; e < 20; ++e) {
        EXPECT_EQ(area[2 * e], value(0, 0, e, 4));
        EXPECT_EQ(area[2 * e + 1], value(1, 0, e, 4));
    }
    // The next call continues with row 1, again at the start of the area.
    ASSERT_EQ(Conv_copy_results(1, 1, 0), 0);
    EXPECT_EQ(area[0], value(0, 1, 0, 4));
    EXPECT_EQ(area[39], value(1, 1, 19, 4));
}

TEST_F(ResultCopyOutTest, OnePlaneSkipsTheMargins) {
    makePlanes(1, 4, 1);
    alignas(32) uint32_t area[20];
    std::fill(area, area + 20, kUntouched);
    request(area, 1);
    // One plane copies only its 4 results, to entries 8 to 11 of the area, where they sit in the
    // plane. The area's margins keep what they held.
    ASSERT_EQ(Conv_copy_results(0, 4, 0), 0);
    for (int32_t e = 0; e < 20; ++e) {
        EXPECT_EQ(area[e], (e >= 8 && e < 12) ? value(0, 0, e, 4) : kUntouched) << e;
    }
}

TEST_F(ResultCopyOutTest, FourPlanesPackedInRunsOfFour) {
    makePlanes(4, 8, 1);
    alignas(32) uint32_t area[96];
    std::fill(area, area + 96, kUntouched);
    request(area, 1);
    // With four planes and packing 1, the 8 results go in two groups of four columns, each group
    // holding the four planes' runs of 4 in turn. They start at entry 32, after the left margin of
    // 4 planes, and the 32 entries on either side stay as they were.
    ASSERT_EQ(Conv_copy_results(1, 4, 0), 0);
    for (int32_t e = 0; e < 32; ++e) {
        EXPECT_EQ(area[e], kUntouched);
        EXPECT_EQ(area[64 + e], kUntouched);
    }
    for (int32_t group = 0; group < 2; ++group) {
        for (int32_t p = 0; p < 4; ++p) {
            for (int32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(area[32 + group * 16 + p * 4 + i], value(p, 0, 8 + group * 4 + i, 8));
            }
        }
    }
}

TEST_F(ResultCopyOutTest, AlignmentFollowsTheValuesPerPixel) {
    makePlanes(2, 4, 2);
    alignas(32) uint32_t block[48];
    uint32_t* eightOnly = block + 2;  // a multiple of 8, not of 16
    request(eightOnly, 1);
    testing::internal::CaptureStderr();
    // With n 4 the area must be 16-byte aligned, so this call is refused with a line on standard
    // error; with n 2, 8 bytes suffice.
    EXPECT_EQ(Conv_copy_results(0, 4, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Not aligned pointer(16)= 0x"),
              std::string::npos);
    EXPECT_EQ(Conv_copy_results(0, 2, 0), 0);
    EXPECT_EQ(eightOnly[1], value(1, 0, 0, 4));
}

TEST_F(ResultCopyOutTest, RefusedCombinationsLeaveTheReadPositions) {
    struct Case {
        int32_t planes, packing, n, tiled;
    };
    // Refused here are packing 2 and a tiled call, which is the only refusal in this list that
    // prints to standard output.
    const Case cases[] = {
        {1, 0, 2, 0}, {4, 1, 2, 0}, {8, 1, 2, 0}, {4, 0, 2, 0},
        {4, 0, 8, 0}, {8, 0, 8, 0}, {2, 2, 1, 0}, {2, 0, 1, 1},
    };
    for (const Case& c : cases) {
        resetConvLibrary();
        makePlanes(c.planes, 8, 2);
        alignas(32) uint32_t area[8 * 24 * 2];
        std::fill(std::begin(area), std::end(area), kUntouched);
        request(area, 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Conv_copy_results(c.packing, c.n, c.tiled), -1)
            << c.planes << " " << c.packing << " " << c.n;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.empty(), c.tiled == 0) << out;
        EXPECT_EQ(area[0], kUntouched);
        EXPECT_EQ(convState().session.readPositions[0],
                  reinterpret_cast<unsigned char*>(planes_[0].data()));
    }
    request(nullptr, 1);
    EXPECT_EQ(Conv_copy_results(0, 1, 0), -1);
}

TEST_F(ResultCopyOutTest, NoMoreLinesThanThePlanesHold) {
    makePlanes(3, 4, 3);
    alignas(32) uint32_t area[3 * 20 * 3];
    // Each call asks for areaLines rows. With 3 rows, a second call of 2 finds only 1 left and is
    // refused, while a call of 1 then copies row 2. A negative count is refused.
    request(area, 2);
    EXPECT_EQ(Conv_copy_results(0, 1, 0), 0);
    EXPECT_EQ(Conv_copy_results(0, 1, 0), -1);
    request(area, 1);
    EXPECT_EQ(Conv_copy_results(0, 1, 0), 0);
    EXPECT_EQ(area[0], value(0, 2, 0, 4));
    request(area, -1);
    EXPECT_EQ(Conv_copy_results(0, 1, 0), -1);
}

}  // namespace
