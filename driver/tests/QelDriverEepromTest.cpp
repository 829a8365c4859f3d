/*
 * Exercises the driver's serial EEPROM calls against the simulated bridge's EEPROM model. Bytes
 * travel in pairs as 16-bit words, high byte first. The protected calls address words 0 to 127 by
 * byte offsets 0 to 255, while the user calls start at word 50 and span 156 bytes. Writes are
 * wrapped in a write-enable and disable pair. The arguments listed below are turned away with a 0
 * return, and the fixture confirms they caused no EEPROM traffic by counting accesses to one local
 * address in the board trace.
 */
#include <algorithm>
#include <array>

#include "ControlTestSupport.h"

using vrk::board::BoardAccess;
using vrk::board::SerialEeprom;
using vrk::test::ControlTest;
using vrk::test::recordedSleeps;

namespace {

// Local address whose reads and writes the tests count as EEPROM traffic.
constexpr uint32_t kCntrl = 0x6C;

class EepromTest : public ControlTest {
  protected:
    SerialEeprom& eeprom() { return board().area<vrk::board::BridgeRegisters>().eeprom(); }

    // The trace is copied into one local vector so that begin() and end() come from the same
    // object.
    int cntrlAccesses() {
        const auto trace = board().trace();
        return static_cast<int>(
            std::count_if(trace.begin(), trace.end(), [](const BoardAccess& access) {
                return (access.kind == BoardAccess::LocalRead ||
                        access.kind == BoardAccess::LocalWrite) &&
                       access.address == kCntrl;
            }));
    }
};

TEST_F(EepromTest, BothAreasRoundTripWordsInBigEndianOrder) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        config.generation = generation;
        openDriver();
        char bytes[4] = {0x12, 0x34, static_cast<char>(0xAB), static_cast<char>(0xCD)};
        // Byte offset 2 is word 1, so 4 bytes fill words 1 and 2.
        ASSERT_EQ(driver().writeProtectedEProm(bytes, 2, 4), 4);
        // Bytes are unsigned: 0xAB, 0xCD make 0xABCD, not 0xAACD.
        EXPECT_EQ(eeprom().word(1), 0x1234);
        EXPECT_EQ(eeprom().word(2), 0xABCD);
        EXPECT_FALSE(eeprom().writeEnabled());

        // User offset 0 is word 50, so the same bytes land in words 50 and 51.
        ASSERT_EQ(driver().writeUserEProm(bytes, 0, 4), 4);
        EXPECT_EQ(eeprom().word(50), 0x1234);
        EXPECT_EQ(eeprom().word(51), 0xABCD);

        char read[4] = {};
        ASSERT_EQ(driver().readProtectedEProm(read, 2, 4), 4);
        EXPECT_TRUE(std::equal(read, read + 4, bytes));
        std::fill(read, read + 4, 0);
        ASSERT_EQ(driver().readUserEProm(read, 0, 4), 4);
        EXPECT_TRUE(std::equal(read, read + 4, bytes));
        EXPECT_TRUE(board().anomalies().empty());
    }
}

TEST_F(EepromTest, AreaEdgesReachTheLastWord) {
    openDriver();
    eeprom().setWord(127, 0xBEEF);
    eeprom().setWord(50, 0x0102);
    char read[2] = {};
    // User offset 154 is word 50 + 77 = 127, the last word, and protected offset 254 reaches the
    // same word. Protected offset 100 reads word 50, the first user word, as the bytes 1 and 2.
    ASSERT_EQ(driver().readUserEProm(read, 154, 2), 2);
    EXPECT_EQ(static_cast<unsigned char>(read[0]), 0xBE);
    EXPECT_EQ(static_cast<unsigned char>(read[1]), 0xEF);
    ASSERT_EQ(driver().readProtectedEProm(read, 254, 2), 2);
    EXPECT_EQ(static_cast<unsigned char>(read[1]), 0xEF);
    ASSERT_EQ(driver().readProtectedEProm(read, 100, 2), 2);
    EXPECT_EQ(read[0], 1);
    EXPECT_EQ(read[1], 2);
}

TEST_F(EepromTest, RejectedArgumentsCauseNoEepromTraffic) {
    openDriver();
    char buffer[300] = {};
    struct Case {
        const char* what;
        int (*call)(QelDriver&, char*);
    };
    // Each case breaks an offset, length or buffer rule: odd values, an empty read, offsets at or
    // past the area's end (256 protected, 156 user), ends past it such as 200 + 58, negative
    // values, a null buffer, and sums such as 2 + 0x7FFFFFFE that pass INT_MAX.
    const Case cases[] = {
        {"odd offset", [](QelDriver& d, char* b) { return d.readProtectedEProm(b, 1, 2); }},
        {"odd length", [](QelDriver& d, char* b) { return d.readProtectedEProm(b, 0, 3); }},
        {"empty read", [](QelDriver& d, char* b) { return d.readProtectedEProm(b, 0, 0); }},
        {"read past end", [](QelDriver& d, char* b) { return d.readProtectedEProm(b, 256, 2); }},
        {"read across end", [](QelDriver& d, char* b) { return d.readProtectedEProm(b, 254, 4); }},
        {"negative offset", [](QelDriver& d, char* b) { return d.readProtectedEProm(b, -2, 2); }},
        {"no buffer", [](QelDriver& d, char*) { return d.readProtectedEProm(nullptr, 0, 2); }},
        {"odd write offset", [](QelDriver& d, char* b) { return d.writeProtectedEProm(b, 3, 2); }},
        {"odd write length", [](QelDriver& d, char* b) { return d.writeProtectedEProm(b, 0, 5); }},
        {"negative length", [](QelDriver& d, char* b) { return d.writeProtectedEProm(b, 0, -2); }},
        {"write past end", [](QelDriver& d, char* b) { return d.writeProtectedEProm(b, 200, 58); }},
        {"huge length",
         [](QelDriver& d, char* b) { return d.writeProtectedEProm(b, 2, 0x7FFFFFFE); }},
        {"user past end", [](QelDriver& d, char* b) { return d.readUserEProm(b, 156, 2); }},
        {"user odd offset", [](QelDriver& d, char* b) { return d.writeUserEProm(b, 1, 2); }},
        {"user too long", [](QelDriver& d, char* b) { return d.writeUserEProm(b, 0, 158); }},
        // A negative user offset would reach into the protected area.
        {"user negative offset", [](QelDriver& d, char* b) { return d.writeUserEProm(b, -2, 2); }},
        {"user huge offset",
         [](QelDriver& d, char* b) { return d.readUserEProm(b, 0x7FFFFFF0, 2); }},
    };
    driver().clearErrors();
    board().startTrace();
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(driver(), buffer), 0) << c.what;
    }
    // None of these calls reaches the counted address or sets the last error; the 0 return is the
    // only sign of refusal.
    EXPECT_EQ(cntrlAccesses(), 0);
    EXPECT_EQ(driver().getLastError(), "");
}

TEST_F(EepromTest, EmptyWriteStillEnablesAndDisablesWriting) {
    openDriver();
    char buffer[2] = {};
    board().startTrace();
    // An empty read is refused outright, but an empty write still toggles the write enable:
    // traffic appears, nothing is stored, and writing ends disabled.
    EXPECT_EQ(driver().writeProtectedEProm(buffer, 0, 0), 0);
    EXPECT_GT(cntrlAccesses(), 0);
    EXPECT_FALSE(eeprom().writeEnabled());
    EXPECT_EQ(eeprom().wordsStored(), 0);
}

TEST_F(EepromTest, NeedsTheCardOpen) {
    char buffer[2] = {1, 2};
    // A driver that was never opened returns 0 for both reads and writes.
    QelDriver_v3 closed;
    EXPECT_EQ(closed.readProtectedEProm(buffer, 0, 2), 0);
    EXPECT_EQ(closed.writeUserEProm(buffer, 0, 2), 0);

    // A shutdown that keeps the card keeps the EEPROM reachable.
    openDriver();
    // shutdown(false) keeps the card, so the user write still lands at word 50 as 0x0102.
    driver().shutdown(false);
    EXPECT_EQ(driver().writeUserEProm(buffer, 0, 2), 2);
    EXPECT_EQ(eeprom().word(50), 0x0102);
    driver().shutdown(true);
}

TEST_F(EepromTest, WordWritesWaitForTheWriteCycle) {
    openDriver();
    char buffer[6] = {};
    ASSERT_EQ(driver().writeUserEProm(buffer, 0, 6), 6);
    // Six bytes make three words, and there are exactly three sleeps of 15, one per word write.
    EXPECT_EQ(std::count(recordedSleeps().begin(), recordedSleeps().end(), 15), 3);
}

TEST_F(EepromTest, WritesNeedTheWriteEnable) {
    openDriver();
    // exposed() runs the lambda on the driver's inner calls. Writing word 3 without
    // enableEPromWrite leaves it at 0xFFFF and counts one refused write.
    exposed([](auto& d) {
        d.writeEPromWord(3, 0x5555);
        return 0;
    });
    EXPECT_EQ(eeprom().word(3), 0xFFFF);
    EXPECT_EQ(eeprom().writesRefused(), 1);
    exposed([](auto& d) {
        d.enableEPromWrite(true);
        d.writeEPromWord(3, 0x5555);
        d.enableEPromWrite(false);
        return 0;
    });
    EXPECT_EQ(eeprom().word(3), 0x5555);
    // With the enable around the write, the word is stored and readEPromWord returns it.
    EXPECT_EQ(exposed([](auto& d) { return d.readEPromWord(3); }), 0x5555);
}

TEST_F(EepromTest, LostWriteIsReported) {
    config.faults.eepromWriteLost = true;
    openDriver();
    char bytes[4] = {0x12, 0x34, 0x56, 0x78};
    // Each word is read back: none was kept, so no byte is reported written,
    // and writing is disabled again.
    EXPECT_EQ(driver().writeUserEProm(bytes, 0, 4), 0);
    EXPECT_EQ(driver().writeProtectedEProm(bytes, 0, 4), 0);
    EXPECT_FALSE(eeprom().writeEnabled());
    char read[2] = {};
    ASSERT_EQ(driver().readUserEProm(read, 0, 2), 2);
    EXPECT_EQ(static_cast<unsigned char>(read[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(read[1]), 0xFF);
    // With every write lost, clearing either area also reports failure.
    EXPECT_FALSE(exposed([](auto& d) { return d.clearUserEProm(); }));
    EXPECT_FALSE(exposed([](auto& d) { return d.clearProtectedEProm(); }));
}

TEST_F(EepromTest, ClearingTouchesOnlyItsArea) {
    openDriver();
    // Clearing the user area zeroes words 50 through 127, 78 words in all, and leaves word 49 in
    // the protected area at 0xFFFF.
    ASSERT_TRUE(exposed([](auto& d) { return d.clearUserEProm(); }));
    EXPECT_EQ(eeprom().word(49), 0xFFFF);
    EXPECT_EQ(eeprom().word(50), 0);
    EXPECT_EQ(eeprom().word(127), 0);
    EXPECT_EQ(eeprom().wordsStored(), 78);

    // The protected clear reaches words 0 to 49 as well, and the write enable is off afterwards.
    ASSERT_TRUE(exposed([](auto& d) { return d.clearProtectedEProm(); }));
    EXPECT_EQ(eeprom().word(0), 0);
    EXPECT_EQ(eeprom().word(49), 0);
    EXPECT_EQ(eeprom().wordsStored(), 128);
    EXPECT_FALSE(eeprom().writeEnabled());
}

}  // namespace
