/*
 * Checks QZ_ErrorString's table: codes 0 to 36 each map to their own text, and any other code,
 * negative or beyond the table, yields the shared fallback text.
 */
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <string>

namespace {

TEST(QzStatus, TextsOfTheTable) {
    struct Case {
        int32_t status;
        const char* text;
    };
    const Case cases[] = {
        {0, "Success (No error)"},
        {1, "Memory allocation error"},
        {17, "Failed initializing thread syncronization variables"},
        {18, "FInvalid border mode"},
        {29, "User aborted"},
        {36, "Specified combination of Enhance algorithms not usable"},
        {37, "Unrecognised error"},
        {-1, "Unrecognised error"},
        {INT32_MIN, "Unrecognised error"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(QZ_ErrorString(c.status), c.text) << c.status;
    }
}

TEST(QzStatus, EveryCodeOfTheTableHasItsOwnText) {
    for (int32_t status = 0; status <= 36; ++status) {
        EXPECT_STRNE(QZ_ErrorString(status), "Unrecognised error") << status;
        // Compares pointers, so equality shows that each code returns the same stored string every
        // time.
        EXPECT_EQ(QZ_ErrorString(status), QZ_ErrorString(status)) << "texts are static";
    }
}

}  // namespace
