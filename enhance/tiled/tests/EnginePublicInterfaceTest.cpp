#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int32_t g_reports = 0;

void countReport(const char*, const char*) {
    ++g_reports;
}

// The exported entry points, through the shared library as a client links it.
TEST(EnginePublicInterface, StartUpStatusesAndParameterBlocks) {
    EXPECT_STREQ(QZ_ErrorString(29), "User aborted");
    EXPECT_EQ(QZ_SetupErrorTraceCallback(countReport), nullptr);

    EXPECT_EQ(QZ_ImageRestoreDLLInit(), 0);
    EXPECT_EQ(QZ_ImageRestoreDLLInit(), 0);

    fusebandPars band{};
    const std::string sample = std::string(QZ_EXAMPLES_FILTER_DIR) + "/fastenh_identity.txt";
    ASSERT_EQ(QZ_ReadParametersFastEnh(sample.c_str(), &band), 0);
    char* text = nullptr;
    ASSERT_EQ(QZ_WriteParametersU(8, &band, &text), 0);
    int32_t id = 0;
    void* set = nullptr;
    ASSERT_EQ(QZ_ReadParametersU(text, &id, &set), 0);
    EXPECT_EQ(id, 8);
    EXPECT_EQ(std::memcmp(set, &band, sizeof band), 0);
    std::free(set);
    std::free(text);

    EXPECT_EQ(QZ_ReadParametersW("/nonexistent/w.txt", nullptr), 3);
    EXPECT_EQ(g_reports, 1);
    EXPECT_EQ(QZ_SetupErrorTraceCallback(nullptr), &countReport);
    EXPECT_EQ(QZ_ImageRestoreDLLExit(), 0);
}

}  // namespace
