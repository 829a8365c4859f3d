#include <gtest/gtest.h>
#include <vrk_utils/FrameNumber.h>

#include <cstdint>

namespace {

// The number is little-endian whatever the host, at an aligned address (the
// atomic path) and an unaligned one (plain bytes).
TEST(FrameNumber, StoredAndLoadedLittleEndian) {
    alignas(4) unsigned char frame[8] = {};
    for (unsigned char* at : {frame, frame + 1}) {
        vrk::storeFrameNumber(at, 0x3E80);  // 16000
        EXPECT_EQ(at[0], 0x80);
        EXPECT_EQ(at[1], 0x3E);
        EXPECT_EQ(vrk::loadFrameNumber(at), 16000);
    }
    const unsigned char written[] = {0x01, 0x02, 0xAA, 0xBB};
    EXPECT_EQ(vrk::loadFrameNumber(written), 0x0201) << "only the tag's first 16 bits number";
}

TEST(FrameNumber, CountsRoundTheCircle) {
    EXPECT_EQ(vrk::nextFrameNumber(0), 1);
    EXPECT_EQ(vrk::nextFrameNumber(16000), 0);
    EXPECT_EQ(vrk::frameNumberDistance(15999, 2), 4);
    EXPECT_EQ(vrk::frameNumberDistance(7, 7), 0);
    EXPECT_EQ(vrk::frameNumberDistance(8, 7), vrk::kFrameNumberCount - 1);
}

}  // namespace
