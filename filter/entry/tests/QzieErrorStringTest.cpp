/*
 * Checks the entry layer's error texts. QZIE_ErrorString fills a caller's buffer with the text for
 * a status code, and can add the last recorded failure message after it; a sized form cuts the
 * text to fit the buffer it is given. The fixture clears the recorded message after each test, so
 * a message set by one test cannot show up in the next.
 */
#include <gtest/gtest.h>
#include <qzie/qzie.h>
#include <qzrestore/QzStatus.h>

#include <array>
#include <string>

#include "LastMessage.h"

namespace {

// The zeroed buffer holds QZIE_ERROR_STRING_SIZE bytes, and the returned text is copied into a
// std::string before the array goes out of scope.
std::string errorString(int code, int append) {
    std::array<char, QZIE_ERROR_STRING_SIZE> buffer{};
    return QZIE_ErrorString(code, buffer.data(), append);
}

class QzieErrorString : public ::testing::Test {
  protected:
    void TearDown() override { QZIE_SetLastMessage(nullptr); }
};

TEST_F(QzieErrorString, TextsByCode) {
    struct Case {
        int code;
        std::string text;
    };
    // 65536 + 262 is expected to give the same text as 262. Codes 38 and 261 lie between known
    // codes, yet each gets the unknown text. Code 37 must match the engine's own QZ_ErrorString
    // text.
    const std::array<Case, 12> cases{{
        {0, "Success (No error)"},
        {34, "Bad handle"},
        {37, QZ_ErrorString(37)},
        {257, "Preprocess average filter failed"},
        {260, "Failed to open Korvane HW"},
        {262, "Illegal flags"},
        {264, "AdaptiveLUT failed"},
        {65536 + 262, "Illegal flags"},
        {300, "Unknown error 300"},
        {-1, "Unknown error -1"},
        {38, "Unknown error 38"},
        {261, "Unknown error 261"},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(errorString(c.code, 0), c.text) << c.code;
    }
}

// The message is added only when append is 1 and a message is recorded. The first call has no
// message yet, the second has one but append is 0, and the third gives text, ". ", message, ".".
TEST_F(QzieErrorString, AppendsTheLastFailureOnlyWhenAskedAndRecorded) {
    EXPECT_EQ(errorString(34, 1), "Bad handle");
    QZIE_SetLastMessage("Unknown flags 0x14 ");
    EXPECT_EQ(errorString(34, 0), "Bad handle");
    EXPECT_EQ(errorString(262, 1), "Illegal flags. Unknown flags 0x14 .");
}

// Of 600 characters, 511 are kept. Code 36 is taken as the longest text, so 36 with the full kept
// message is the largest result, and the loop checks that each text in -1..300 plus its terminator
// fits.
TEST_F(QzieErrorString, LastFailureKeepsAtMost511Characters) {
    const std::string longText(600, 'x');
    QZIE_SetLastMessage(longText.c_str());
    EXPECT_EQ(std::string(QZIE_LastMessage()), longText.substr(0, 511));
    const std::string longest = QZ_ErrorString(36);
    EXPECT_EQ(errorString(36, 1), longest + ". " + longText.substr(0, 511) + ".");
    for (int code = -1; code <= 300; ++code) {
        EXPECT_LE(errorString(code, 1).size() + 1, QZIE_ERROR_STRING_SIZE) << code;
    }
}

TEST_F(QzieErrorString, SizedFormCutsAndTerminates) {
    QZIE_SetLastMessage("why");
    std::array<char, 8> small{};
    small.fill('#');
    // With 8 bytes, the text is cut to 7 characters plus a terminator, so no '#' from the fill can
    // be left in the result.
    EXPECT_EQ(std::string(QZIE_ErrorString(262, small.data(), small.size(), 1)), "Illegal");
    std::array<char, 64> large{};
    EXPECT_EQ(std::string(QZIE_ErrorString(262, large.data(), large.size(), 1)),
              "Illegal flags. why.");
    char untouched = '#';
    // A size of 0 must write nothing, which the single '#' checks.
    QZIE_ErrorString(262, &untouched, 0, 1);
    EXPECT_EQ(untouched, '#');
}

}  // namespace
