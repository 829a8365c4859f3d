/*
 * Checks serialDevicePath: port n formats n - 1 into a pattern that must hold exactly one plain
 * %d. Without a pattern argument it uses the environment variable named by kSerialPatternVariable,
 * or /dev/ttyS%d when that is unset.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "SerialDevicePath.h"

using vrk::console::serialDevicePath;

namespace {

TEST(SerialDevicePath, PortOneIsTheFirstDevice) {
    // Port 12 becomes index 11.
    EXPECT_EQ(serialDevicePath(1, "/dev/ttyS%d"), "/dev/ttyS0");
    EXPECT_EQ(serialDevicePath(12, "/dev/ttyUSB%d"), "/dev/ttyUSB11");
    EXPECT_EQ(serialDevicePath(3, "/tmp/console-%d.link"), "/tmp/console-2.link");
}

TEST(SerialDevicePath, PatternsThatFormatAnythingElseAreRefused) {
    // Widths, length modifiers, other conversions, a second %d, a literal %%, a lone % and null
    // are all refused.
    const char* refused[] = {"",         "/dev/ttyS", "/dev/ttyS%d%d", "/dev/ttyS%s",
                             "/dev/%5d", "/dev/%ld",  "%n%d",          "/dev/tty%d%%",
                             "/dev/%%d", "/dev/%",    "/dev/tty%x",    nullptr};
    for (const char* pattern : refused) {
        EXPECT_FALSE(serialDevicePath(1, pattern)) << (pattern ? pattern : "null");
    }
}

TEST(SerialDevicePath, PortNumbersBelowOneAreRefused) {
    EXPECT_FALSE(serialDevicePath(0, "/dev/ttyS%d"));
    EXPECT_FALSE(serialDevicePath(-5, "/dev/ttyS%d"));
    EXPECT_FALSE(serialDevicePath(INT32_MIN, "/dev/ttyS%d"));
    // INT32_MAX is accepted because subtracting one cannot overflow.
    EXPECT_EQ(serialDevicePath(INT32_MAX, "/dev/ttyS%d"), "/dev/ttyS2147483646");
}

TEST(SerialDevicePath, TheEnvironmentChoosesThePattern) {
    unsetenv(vrk::console::kSerialPatternVariable);
    EXPECT_EQ(serialDevicePath(1), "/dev/ttyS0");
    setenv(vrk::console::kSerialPatternVariable, "/dev/pts/%d", 1);
    EXPECT_EQ(serialDevicePath(8), "/dev/pts/7");
    setenv(vrk::console::kSerialPatternVariable, "/dev/pts/%s", 1);
    // A refused pattern from the environment is not replaced by the default.
    EXPECT_FALSE(serialDevicePath(8));
    unsetenv(vrk::console::kSerialPatternVariable);
}

}  // namespace
