// The exported entry points, reached through the shared library.
#include <gtest/gtest.h>
#include <qzqavconv/qzqavconv.h>

namespace {

TEST(PublicInterfaceTest, EntryPointsAreExported) {
    EXPECT_EQ(Conv_open(0, 0), 0);
    EXPECT_EQ(QZ_GetOverlap("orient1"), 7);
    EXPECT_EQ(QZ_GetNF("AVER3", 0, 0), double(0.527924f));
    EXPECT_EQ(Conv_enh_setup("ori9_s03", "aver3", "enh2", 2), 0);
    auto* cells = static_cast<const int16_t* const*>(Conv_pointer_fetch(10));
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells[0][0], 2502);
    int32_t number = 0;
    const char* text = nullptr;
    EXPECT_EQ(Conv_err_info(4, &number, &text), 0);
    EXPECT_EQ(number, 9);
}

}  // namespace
