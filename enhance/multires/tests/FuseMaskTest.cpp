// The FUSE mask: the widened box and its planes, dilation and shrinking, and
// the box copies in and out of an image, which refuse a box outside it.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MaskRegion.h"

namespace {

// Each test starts from an initialised, empty record, and TearDown frees whatever the last build
// left in it.
class FuseMaskTest : public ::testing::Test {
  protected:
    void SetUp() override { QZ_InitFUSEMask(&m_record); }
    void TearDown() override { QZ_DestroyFUSEMask(&m_record); }

    // Value-initialised, so every field not set here is zero. Band A always gets aver3 and band B
    // the given filter.
    static QZ_FUSEPar setWithBandB(const char* preFilter, float factor) {
        QZ_FUSEPar set{};
        std::strcpy(set.bandA.preFilter, "aver3");
        std::strcpy(set.bandB.preFilter, preFilter);
        set.downSamplFactor = factor;
        return set;
    }

    QZ_FUSEMask m_record{};
};

// One masked byte at row, col, then the expected box and the sizes of planes 4 and 5, the box
// shrunk by 2 and by 3 with rounding up.
struct BoxCase {
    int32_t row;
    int32_t col;
    bool withSet;
    int32_t top, left, height, width;
    int32_t halfH, halfW, thirdH, thirdW;
};

// With the set, aver15 reaches 7: top 50−7 = 43, height 2·7+1 = 15, planes 8 and 5. Without it the
// reach is 15, giving 31, 16 and 11. At the corner the box keeps its 31 rows and starts at 0
// instead of −15.
TEST_F(FuseMaskTest, SingleByteGivesTheBoxWidenedByTheReach) {
    const BoxCase cases[] = {
        {50, 60, true, 43, 53, 15, 15, 8, 8, 5, 5},  // "aver15" reaches 7
        {50, 60, false, 35, 45, 31, 31, 16, 16, 11, 11},
        {0, 0, false, 0, 0, 31, 31, 16, 16, 11, 11},  // widened past the corner
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.row * 1000 + c.col);
        std::vector<uint8_t> mask(200 * 300, 0);
        mask[c.row * 300 + c.col] = 9;
        const QZ_FUSEPar set = setWithBandB("aver15", 2.0f);
        // The set is passed in every case, but with the flag at 0 it does not change the reach.
        ASSERT_EQ(QZ_CreateFUSEMask(mask.data(), 200, 300, &set, c.withSet ? 1 : 0, &m_record), 0);
        EXPECT_EQ(m_record.top, c.top);
        EXPECT_EQ(m_record.left, c.left);
        EXPECT_EQ(m_record.height, c.height);
        EXPECT_EQ(m_record.width, c.width);
        EXPECT_EQ(m_record.planes[4].height, c.halfH);
        EXPECT_EQ(m_record.planes[4].width, c.halfW);
        EXPECT_EQ(m_record.planes[5].height, c.thirdH);
        EXPECT_EQ(m_record.planes[5].width, c.thirdW);
        // Plane 1 holds the whole mask at image size.
        EXPECT_EQ(m_record.planes[1].height, 200);
        // The box cut holds the mask byte where it was.
        EXPECT_EQ(m_record.planes[2].data[(c.row - c.top) * c.width + (c.col - c.left)], 9);
        // Frees the planes before the next case builds, since TearDown runs only once per test.
        QZ_DestroyFUSEMask(&m_record);
    }
}

// With no masked byte the box is the whole 40 by 50 image.
TEST_F(FuseMaskTest, EmptyMaskCoversTheWholeImageWithAnEmptyCut) {
    std::vector<uint8_t> mask(40 * 50, 0);
    ASSERT_EQ(QZ_CreateFUSEMask(mask.data(), 40, 50, nullptr, 0, &m_record), 0);
    EXPECT_EQ(m_record.height, 40);
    EXPECT_EQ(m_record.width, 50);
    for (int32_t i = 0; i < 40 * 50; ++i) {
        ASSERT_EQ(m_record.planes[2].data[i], 0);
    }
}

// Factor 2.5 gives 12, while 2 and 3 are taken in other tests. An unknown filter name gives 27,
// and a null mask with nothing stored gives 12. The empty record gains no plane.
TEST_F(FuseMaskTest, RefusedSetsAndMissingStoredMaskLeaveTheRecordEmpty) {
    std::vector<uint8_t> mask(40 * 50, 1);
    const QZ_FUSEPar badFactor = setWithBandB("aver3", 2.5f);
    EXPECT_EQ(QZ_CreateFUSEMask(mask.data(), 40, 50, &badFactor, 1, &m_record), 12);
    const QZ_FUSEPar badName = setWithBandB("nosuch", 3.0f);
    EXPECT_EQ(QZ_CreateFUSEMask(mask.data(), 40, 50, &badName, 1, &m_record), 27);
    EXPECT_EQ(QZ_CreateFUSEMask(nullptr, 40, 50, nullptr, 0, &m_record), 12);
    for (const QZ_MaskPlane& plane : m_record.planes) {
        EXPECT_EQ(plane.data, nullptr);
    }
}

// A refused rebuild (after the FUSE sets changed) keeps the mask that was
// built, so that the caller still holds a working record.
TEST_F(FuseMaskTest, RefusedRebuildKeepsTheBuiltRecord) {
    std::vector<uint8_t> mask(40 * 50, 0);
    mask[20 * 50 + 25] = 1;
    ASSERT_EQ(QZ_CreateFUSEMask(mask.data(), 40, 50, nullptr, 0, &m_record), 0);
    // A byte copy, so the later memcmp shows that no field, not even a plane pointer, changed.
    const QZ_FUSEMask built = m_record;
    const QZ_FUSEPar badFactor = setWithBandB("aver3", 2.5f);
    const QZ_FUSEPar badName = setWithBandB("nosuch", 3.0f);
    EXPECT_EQ(QZ_CreateFUSEMask(nullptr, 40, 50, &badFactor, 1, &m_record), 12);
    EXPECT_EQ(QZ_CreateFUSEMask(nullptr, 40, 50, &badName, 1, &m_record), 27);
    // Width 0 is refused with 12 as well.
    EXPECT_EQ(QZ_CreateFUSEMask(nullptr, 40, 0, nullptr, 0, &m_record), 12);
    ASSERT_EQ(std::memcmp(&m_record, &built, sizeof(built)), 0);
    // The stored plane is still readable after the three refusals.
    EXPECT_EQ(m_record.planes[1].data[20 * 50 + 25], 1);
}

TEST_F(FuseMaskTest, RebuildFromTheStoredMaskFollowsTheNewSets) {
    std::vector<uint8_t> mask(200 * 300, 0);
    mask[50 * 300 + 60] = 1;
    ASSERT_EQ(QZ_CreateFUSEMask(mask.data(), 200, 300, nullptr, 0, &m_record), 0);
    const QZ_FUSEPar set = setWithBandB("aver15", 3.0f);
    // With a null mask the stored plane is used under the new set: reach 7 from row 50 gives top
    // 43 and height 15.
    ASSERT_EQ(QZ_CreateFUSEMask(nullptr, 200, 300, &set, 1, &m_record), 0);
    EXPECT_EQ(m_record.top, 43);
    EXPECT_EQ(m_record.height, 15);
    // The stored mask of another size is not used.
    EXPECT_EQ(QZ_CreateFUSEMask(nullptr, 100, 300, &set, 1, &m_record), 12);
}

// The record's own stored plane given back as the mask image is read before
// the record lets go of it.
TEST_F(FuseMaskTest, RebuildFromTheStoredPlaneItselfKeepsTheMask) {
    std::vector<uint8_t> mask(200 * 300, 0);
    mask[50 * 300 + 60] = 1;
    ASSERT_EQ(QZ_CreateFUSEMask(mask.data(), 200, 300, nullptr, 0, &m_record), 0);
    const QZ_FUSEPar set = setWithBandB("aver15", 2.0f);
    // Copies the plane's pointer and sizes, not its bytes, so the build is handed the very buffer
    // the record owns.
    const QZ_MaskPlane stored = m_record.planes[1];
    ASSERT_EQ(QZ_CreateFUSEMask(stored.data, stored.height, stored.width, &set, 1, &m_record), 0);
    EXPECT_EQ(m_record.top, 43);
    EXPECT_EQ(m_record.left, 53);
    EXPECT_EQ(m_record.height, 15);
    // Plane 1 still matches the original mask byte for byte.
    EXPECT_EQ(std::memcmp(m_record.planes[1].data, mask.data(), mask.size()), 0);
}

// One pass sets each zero byte that has a nonzero 8-neighbour to 1, and nonzero bytes keep their
// values. The corner byte grows only into the image, and row 4 and column 5 stay empty.
TEST(MaskDilateTest, OnePassGrowsASquareAndStopsAtTheEdge) {
    std::vector<uint8_t> bytes(5 * 6, 0);
    bytes[2 * 6 + 3] = 7;
    bytes[0] = 1;
    EXPECT_EQ(QZ_MaskDilate(bytes.data(), 5, 6, 1), 1);
    const std::vector<uint8_t> expected = {
        1, 1, 0, 0, 0, 0,  //
        1, 1, 1, 1, 1, 0,  //
        0, 0, 1, 7, 1, 0,  //
        0, 0, 1, 1, 1, 0,  //
        0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(bytes, expected);
}

// Destination (i, j) reads source (i·3/2, j·3/2) rounded down, so (1, 1) reads (1, 1) = 5.
TEST(MaskShrinkTest, TakesTheNearestSampleAtTheTopLeft) {
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<uint8_t> dst(4, 0);
    QZ_MaskShrink(src.data(), 3, 3, dst.data(), 2, 2);
    EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 4, 5}));
}

TEST_F(FuseMaskTest, RoiCopiesRoundTripAndBlendByTheCut) {
    constexpr int32_t hgh = 60, wid = 70;
    std::vector<uint8_t> mask(hgh * wid, 0);
    mask[30 * wid + 35] = 1;
    ASSERT_EQ(QZ_CreateFUSEMask(mask.data(), hgh, wid, nullptr, 0, &m_record), 0);
    std::vector<uint16_t> image(hgh * wid);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint16_t>(i);
    }
    ASSERT_EQ(QZ_GetMaskRoi(image.data(), hgh, wid, 1, &m_record), 0);
    std::vector<uint16_t> out(image.size(), 0);
    // Without box data and with blending off, out receives the image unchanged.
    ASSERT_EQ(QZ_PutMaskRoi(image.data(), hgh, wid, out.data(), 1, &m_record, nullptr, 0), 0);
    EXPECT_EQ(out, image);

    // Blend: only the masked byte takes the box data, in the last box row too.
    const size_t boxCount = static_cast<size_t>(m_record.height) * m_record.width;
    std::vector<uint16_t> box(boxCount, 65535);
    // With blending on, only pixels whose cut byte is nonzero take the box value 65535, and here
    // that is just the masked byte.
    ASSERT_EQ(QZ_PutMaskRoi(image.data(), hgh, wid, out.data(), 1, &m_record, box.data(), 1), 0);
    for (int32_t i = 0; i < hgh * wid; ++i) {
        ASSERT_EQ(out[i], i == 30 * wid + 35 ? 65535 : image[i]) << i;
    }
    // Element type 7 is refused with 20 here.
    EXPECT_EQ(QZ_PutMaskRoi(image.data(), hgh, wid, out.data(), 7, &m_record, nullptr, 0), 20);
}

// A byte at (50, 60) of a 60 by 70 mask puts the box beyond the 40 by 40 image, so the get and
// both puts give 12.
TEST_F(FuseMaskTest, RoiCopiesRefuseABoxOutsideTheImage) {
    std::vector<uint8_t> mask(60 * 70, 0);
    mask[50 * 70 + 60] = 1;
    ASSERT_EQ(QZ_CreateFUSEMask(mask.data(), 60, 70, nullptr, 0, &m_record), 0);
    std::vector<uint8_t> small(40 * 40, 0);
    std::vector<uint8_t> out(small.size(), 0);
    EXPECT_EQ(QZ_GetMaskRoi(small.data(), 40, 40, 0, &m_record), 12);
    EXPECT_EQ(QZ_PutMaskRoi(small.data(), 40, 40, out.data(), 0, &m_record, nullptr, 0), 12);
    EXPECT_EQ(QZ_PutMaskRoi(small.data(), 40, 40, out.data(), 0, &m_record, nullptr, 1), 12);
}

}  // namespace
