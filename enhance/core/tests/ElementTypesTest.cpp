#include <gtest/gtest.h>

#include <cstdint>

#include "ElementTypes.h"

namespace {

// Every reader of an element size takes it from this one table: the sizes,
// the edges (nothing outside 0..7, type 7 computed in but never held in a
// buffer) and the two full scales that part at signed 16-bit.
TEST(ElementTypes, TableOfSizesAndEdges) {
    struct Case {
        int32_t type;
        int32_t size;
        bool bufferType;
    };
    const Case cases[] = {
        {0, 1, true}, {1, 2, true},  {2, 2, true},  {3, 4, true},
        {4, 8, true}, {5, 16, true}, {6, 32, true}, {7, 4, false},
    };
    for (const Case& c : cases) {
        const vrk::qz::ElementTypeFacts* facts = vrk::qz::elementTypeFacts(c.type);
        ASSERT_NE(facts, nullptr) << c.type;
        EXPECT_EQ(facts->size, c.size) << c.type;
        EXPECT_EQ(vrk::qz::elementSize(c.type), c.size) << c.type;
        EXPECT_EQ(facts->bufferType, c.bufferType) << c.type;
    }
    for (const int32_t outside : {-1, 8, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(vrk::qz::elementTypeFacts(outside), nullptr) << outside;
        EXPECT_EQ(vrk::qz::elementSize(outside), 0) << outside;
    }
    EXPECT_TRUE(vrk::qz::isImageType(2));
    EXPECT_FALSE(vrk::qz::isImageType(3));
    EXPECT_FALSE(vrk::qz::isImageType(-1));
}

TEST(ElementTypes, FullScalesOfTheImageTypes) {
    EXPECT_EQ(vrk::qz::stretchFullScale(0), 255.0);
    EXPECT_EQ(vrk::qz::stretchFullScale(1), 65535.0);
    EXPECT_EQ(vrk::qz::stretchFullScale(2), 32767.0);
    EXPECT_EQ(vrk::qz::meanFullScale(0), 255.0);
    EXPECT_EQ(vrk::qz::meanFullScale(1), 65535.0);
    EXPECT_EQ(vrk::qz::meanFullScale(2), 32768.0);
}

}  // namespace
