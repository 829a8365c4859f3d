#include <algorithm>
#include <vector>

#include "ControlTestSupport.h"

using vrk::board::BoardAccess;
using vrk::board::PowerSupply;
using vrk::test::ControlTest;
using vrk::test::recordedSleeps;

namespace {

class PowerSupplyTest : public ControlTest {
  protected:
    void openSupply(int generation, int version) {
        config.generation = generation;
        config.power.version = version;
        openDriver(version);
    }

    PowerSupply& supply() { return board().area<vrk::board::TransmitMaster>().powerSupply(); }
    int positiveIndex() {
        return exposed([](auto& d) { return d.m_powerPosIndex; });
    }
    int negativeIndex() {
        return exposed([](auto& d) { return d.m_powerNegIndex; });
    }
    bool testPower(bool overOnly) {
        return exposed([&](auto& d) { return d.testPower(overOnly); });
    }
};

struct SupplyCase {
    int generation;
    int version;
    int levelStep;  // the version 3 supply takes levels 0 to 30 in steps of 2
};

const SupplyCase kLevelledSupplies[] = {{2, 1, 1}, {2, 3, 2}, {3, 4, 1}, {3, 5, 1}};

TEST_F(PowerSupplyTest, EveryLevelReachesTheBoardAndPassesItsTestAtNominalVoltage) {
    for (const auto& supplyCase : kLevelledSupplies) {
        SCOPED_TRACE(supplyCase.version);
        openSupply(supplyCase.generation, supplyCase.version);
        for (int level = 0; level < 16; ++level) {
            SCOPED_TRACE(level);
            const int sent = level * supplyCase.levelStep;
            ASSERT_TRUE(driver().setPower(sent, sent, true, false));
            EXPECT_EQ(positiveIndex(), level);
            EXPECT_EQ(negativeIndex(), 15 - level);
            EXPECT_EQ(supply().positiveIndex(), level);
            EXPECT_EQ(supply().negativeIndex(), 15 - level);
            EXPECT_TRUE(testPower(true));
        }
        // Every level passed at its first reading.
        for (int sleep : recordedSleeps()) {
            EXPECT_NE(sleep, 250);
        }
        EXPECT_TRUE(board().anomalies().empty());
    }
}

TEST_F(PowerSupplyTest, LevelsAreHeldToTheTable) {
    openSupply(2, 3);
    driver().setPower(31, 31, false, false);
    EXPECT_EQ(positiveIndex(), 15);
    EXPECT_EQ(negativeIndex(), 0);
    driver().setPower(-4, 40, false, false);
    EXPECT_EQ(positiveIndex(), 0);
    EXPECT_EQ(negativeIndex(), 0);

    openSupply(3, 4);
    driver().setPower(1000, -1000, false, false);
    EXPECT_EQ(positiveIndex(), 15);
    EXPECT_EQ(negativeIndex(), 15);
}

TEST_F(PowerSupplyTest, ShiftRegisterWordsLatchedForChosenLevels) {
    struct Case {
        int generation, version, positive, negative;
        uint32_t word;
    };
    const Case cases[] = {
        // Positive code 0x2EF (index 8), negative code 0x121 (index 10).
        {2, 3, 16, 10, 0x1221EF},
        // Positive code 0xFF (index 15), negative code 0 (index 0).
        {2, 3, 31, 31, 0x0000FF},
        // Positive index 3 in the low nibble, negative index 0 in the high one.
        {3, 4, 3, 15, 0x03},
        {3, 4, 12, 4, 0xBC},
        // Positive code 0xDC (index 1), negative code 0 (index 0).
        {3, 5, 1, 15, 0x00DC},
        // Positive code 0xFF (index 15), negative code 0xAF (index 15).
        {3, 5, 15, 0, 0xAFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ": " << c.positive << ", " << c.negative);
        openSupply(c.generation, c.version);
        ASSERT_TRUE(driver().setPower(c.positive, c.negative, false, false));
        EXPECT_EQ(supply().latchedWord(), c.word);
        const uint32_t shadow =
            exposed([&](auto& d) { return c.version == 3 ? d.m_powerShift3 : d.m_powerShift45; });
        EXPECT_EQ(shadow, c.word);
    }
}

TEST_F(PowerSupplyTest, VersionOneSendsBothIndices) {
    openSupply(2, 1);
    ASSERT_TRUE(driver().setPower(13, 6, false, false));
    EXPECT_EQ(supply().positiveIndex(), 13);
    EXPECT_EQ(supply().negativeIndex(), 9);
}

// The version 2 supply is only switched between a high and a low range per
// rail; the level itself is never sent.
TEST_F(PowerSupplyTest, VersionTwoSwitchesRangesOnly) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        openSupply(generation, 2);
        ASSERT_TRUE(driver().setPower(15, 15, false, false));
        EXPECT_EQ(supply().positiveRange(), 1);
        EXPECT_EQ(supply().negativeRange(), 1);
        ASSERT_TRUE(driver().setPower(0, 0, false, false));
        EXPECT_EQ(supply().positiveRange(), 0);
        EXPECT_EQ(supply().negativeRange(), 0);
        // 16 V and -9 V lie on either side of the threshold.
        ASSERT_TRUE(driver().setPower(8, 7, false, false));
        EXPECT_EQ(supply().positiveRange(), 1);
        EXPECT_EQ(supply().negativeRange(), 0);

        // A supply that holds the level's voltages passes its test.
        supply().rails().positiveVolts = 16.0;
        supply().rails().negativeVolts = -9.0;
        EXPECT_TRUE(testPower(false));
    }
}

TEST_F(PowerSupplyTest, VersionTwoOnTheThirdGenerationUsesBankOneRegisters) {
    openSupply(3, 2);
    board().startTrace();
    ASSERT_TRUE(driver().setPower(15, 0, false, false));
    bool inSupply = false;
    int supplyWrites = 0;
    for (const auto& access : board().trace()) {
        if (access.kind != BoardAccess::RegisterWrite) {
            continue;
        }
        if (access.bank == 1 && access.sub == 0) {
            // Register 0 is the bank selection itself.
            inSupply = true;
            EXPECT_LE(access.address, 3u);
            supplyWrites += access.address != 0 ? 1 : 0;
        } else if (inSupply) {
            // Only the bank selection and the bus are touched in between.
            EXPECT_TRUE(access.bank == 0 && access.sub == 0 && access.address <= 1);
        }
    }
    // The reset ramp (32 values) and two three-value rail actions, each strobed.
    EXPECT_EQ(supplyWrites, (32 + 3 + 3) * 4);
}

// A reconfigured driver programs the supply exactly as a fresh driver of the
// version it was last configured for.
TEST_F(PowerSupplyTest, EachConfigurationTakesTheTablesOfItsOwnVersion) {
    const auto rangesPerLevel = [this] {
        std::vector<std::pair<int, int>> ranges;
        for (int positive = 0; positive < 16; ++positive) {
            for (int negative = 0; negative < 16; ++negative) {
                EXPECT_TRUE(driver().setPower(positive, negative, false, false));
                ranges.emplace_back(supply().positiveRange(), supply().negativeRange());
            }
        }
        return ranges;
    };
    openSupply(3, 2);
    const auto fresh = rangesPerLevel();
    for (int earlier : {4, 5}) {
        SCOPED_TRACE(earlier);
        openSupply(3, 2);
        driver().setConfiguration(2, earlier, 64, 1);
        driver().setConfiguration(2, 2, 64, 1);
        EXPECT_EQ(rangesPerLevel(), fresh);
    }
}

TEST_F(PowerSupplyTest, OffRailFailsTheTestAfterTwentyRounds) {
    openSupply(3, 4);
    supply().rails().positiveOffset = 5.0;
    EXPECT_FALSE(driver().setPower(15, 15, true, false));
    EXPECT_EQ(std::count(recordedSleeps().begin(), recordedSleeps().end(), 250), 20);
    EXPECT_FALSE(driver().setPower(15, 15, true, true));

    // Too little voltage is out of tolerance but never over it.
    supply().rails().positiveOffset = 0.0;
    supply().rails().negativeOffset = 10.0;
    EXPECT_FALSE(driver().setPower(15, 15, true, false));
    EXPECT_TRUE(driver().setPower(15, 15, true, true));

    // However far below their targets, both rails pass an over-only test.
    supply().rails().positiveVolts = 0.0;
    supply().rails().negativeVolts = 0.0;
    EXPECT_TRUE(driver().setPower(15, 15, true, true));
    EXPECT_FALSE(driver().setPower(15, 15, true, false));
}

TEST_F(PowerSupplyTest, VersionThreeToleranceFollowsThePositiveVoltage) {
    openSupply(2, 3);
    // 89 V is tested at 5 %: 4 % too much passes, 6 % fails.
    supply().rails().positiveVolts = 89.0 * 1.04;
    EXPECT_TRUE(driver().setPower(30, 30, true, false));
    supply().rails().positiveVolts = 89.0 * 1.06;
    EXPECT_FALSE(driver().setPower(30, 30, true, false));
}

TEST_F(PowerSupplyTest, VersionFiveAllowsMoreAtTheEndsOfItsRange) {
    openSupply(3, 5);
    // Positive index 0 (2.24 V) is tested at 15 %, index 1 (9.97 V) at 5 %.
    supply().rails().positiveOffset = 0.25;
    EXPECT_TRUE(driver().setPower(0, 0, true, false));
    supply().rails().positiveOffset = 1.0;
    EXPECT_FALSE(driver().setPower(1, 0, true, false));
}

TEST_F(PowerSupplyTest, ClosedBoardIsNotProgrammed) {
    config.generation = 3;
    install();
    QelDriver_v3 closed;
    board().startTrace();
    EXPECT_FALSE(closed.setPower(3, 3, true, false));
    EXPECT_TRUE(board().trace().empty());
}

TEST_F(PowerSupplyTest, PowerValuesStepThroughEveryLevelWithoutWallTime) {
    openSupply(3, 4);
    // Rails beyond the monitor's range read its full scale: 255 on the
    // positive channel is 65 V, 0 on the negative one -60 V.
    supply().rails().positiveVolts = 100.0;
    supply().rails().negativeVolts = -100.0;
    int positive[16] = {};
    int negative[16] = {};
    driver().readPowerValues(positive, negative);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(positive[i], 65);
        EXPECT_EQ(negative[i], -60);
    }
    // 2 s, 3 s at level 15, 2 s at levels 9 to 14, 1 s below, and the monitor's
    // own 12 ms per reading.
    EXPECT_EQ(sleptMilliseconds(), 2000 + 3000 + 6 * 2000 + 9 * 1000 + 16 * 2 * 12);
}

TEST_F(PowerSupplyTest, PowerValuesAtNominalVoltages) {
    openSupply(3, 4);
    int positive[16] = {};
    int negative[16] = {};
    driver().readPowerValues(positive, negative);
    // Level 15: 47 V; level 0: 2.5 V and, with the negative index at 15,
    // -2.5 V; within a step of the converter, truncated.
    EXPECT_NEAR(positive[15], 47, 1);
    EXPECT_NEAR(positive[0], 2, 1);
    EXPECT_NEAR(negative[0], -2, 1);
    EXPECT_NEAR(negative[15], -47, 1);
}

TEST_F(PowerSupplyTest, MonitorDiagnosticPrintsTenReadingsAndTheirSpread) {
    openSupply(3, 4);
    supply().rails().positiveVolts = 65.0;
    supply().rails().negativeVolts = -60.0;
    testing::internal::CaptureStdout();
    exposed([](auto& d) {
        d.testReadPowerMonitor(3.0);
        return 0;
    });
    const std::string printed = testing::internal::GetCapturedStdout();
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        expected += "pvoltagevalue 65.00V mvoltagevalue -60.00V\n";
    }
    expected += "***ave: avePVolt 65.00V aveMVolt -60.00V\n";
    expected += "***sd:  SDPVolt 0.00V SDMVolt 0.00V\n\n";
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(std::count(recordedSleeps().begin(), recordedSleeps().end(), 200), 10);
}

}  // namespace
