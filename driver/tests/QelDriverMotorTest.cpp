/*
 * Drives the motor calls of the second- and third-generation drivers against the simulated
 * MotorController. It checks what reaches the motor: forward and backward move counts, positions,
 * recorded sleeps and the register writes in the board trace. Each case opens the driver with
 * openMotor(), which assigns a probe carrying the homing mode, the sweep length in steps and the
 * time between pulses, then enables the motor. Later calls such as setMotorParams(),
 * moveMotorHome() and loadMotorData() act on that state. Speeds are checked as a low and a high
 * byte of a 16-bit field, held at its ends.
 */
#include <algorithm>
#include <vector>

#include "ControlTestSupport.h"

using vrk::board::MotorController;
using vrk::test::ControlTest;
using vrk::test::recordedSleeps;

namespace {

class MotorTest : public ControlTest {
  protected:
    // Each call reopens the driver, so config changes made beforehand take effect, then assigns a
    // fresh probe and enables the motor.
    void openMotor(int generation, int home, int steps, int timeBetweenPulses = 8) {
        config.generation = generation;
        openDriver();
        QelProbe probe{};
        probe.motorSteps = steps;
        probe.motorHome = home;
        probe.motorTbp = timeBetweenPulses;
        driver().assignProbe(probe);
        ASSERT_TRUE(driver().enableMotor(true));
    }

    MotorController& motor() { return board().area<MotorController>(); }

    // The speed bytes written since the trace started (the second
    // generation's parameter register also takes the first parameter).
    std::vector<uint32_t> speedBytesWritten(int generation) {
        std::vector<uint32_t> bytes;
        for (const auto& access : board().trace()) {
            if (access.kind != vrk::board::BoardAccess::RegisterWrite) {
                continue;
            }
            // Third generation: the low and high speed bytes at bank 2, sub 4, addresses 11 and
            // 12. Second generation: every write to 0x4000E.
            const bool speedByte = generation == 3
                                       ? access.bank == 2 && access.sub == 4 &&
                                             (access.address == 11 || access.address == 12)
                                       : access.address == 0x4000E;
            if (speedByte) {
                bytes.push_back(access.value);
            }
        }
        return bytes;
    }
};

TEST_F(MotorTest, HomingByCountingSweepsOneWayAndHalfBack) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        config.motor.startPosition = 0;
        config.motor.travel = 1000;
        // Home mode 2 with 400 steps: 200 forward moves, then 100 back, ending at position 200,
        // with exactly one sleep of 50.
        openMotor(generation, 2, 400);
        ASSERT_TRUE(driver().moveMotorHome(true));
        EXPECT_EQ(motor().forwardMoves(), 200u);
        EXPECT_EQ(motor().backwardMoves(), 100u);
        EXPECT_EQ(motor().position(), 200);
        EXPECT_EQ(std::count(recordedSleeps().begin(), recordedSleeps().end(), 50), 1);
        EXPECT_TRUE(board().anomalies().empty());
    }
}

TEST_F(MotorTest, HomingBySearchFindsTheSwitchEitherWay) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        config.motor.startPosition = 40;
        config.motor.homePosition = 0;
        openMotor(generation, 0, 400);
        // Searching backward from 40 with the switch at 0 takes 20 backward moves and no forward
        // ones, with one sleep of 5.
        ASSERT_TRUE(driver().moveMotorHome(false));
        EXPECT_TRUE(motor().atHome());
        EXPECT_EQ(motor().backwardMoves(), 20u);
        EXPECT_EQ(motor().forwardMoves(), 0u);
        EXPECT_EQ(std::count(recordedSleeps().begin(), recordedSleeps().end(), 5), 1);

        // The other way first: up to the far end stop (200), then back home.
        openMotor(generation, 0, 400);
        ASSERT_TRUE(driver().moveMotorHome(true));
        EXPECT_TRUE(motor().atHome());
        EXPECT_EQ(motor().forwardMoves(), 210u);
        EXPECT_EQ(motor().backwardMoves(), 100u);
    }
}

// The steps of a move have six bits below the direction and flag: more would
// turn a move of 100 steps back into 36 steps with the flag changed, or one
// of 128 into a forward move of none. They are refused.
TEST_F(MotorTest, MovesBeyondSixtyThreeStepsAreRefused) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        config.motor.startPosition = 100;
        config.motor.travel = 1000;
        openMotor(generation, 2, 400);
        // 64, 100 and 128 need bits above the six-bit field, and -1 is negative. Each is refused,
        // and no move is made.
        for (int steps : {64, 100, 128, -1}) {
            driver().clearErrors();
            EXPECT_FALSE(driver().moveMotor(false, true, steps)) << steps;
            EXPECT_EQ(driver().getLastError(), "QelDriver::moveMotor - Steps outside 0 to 63");
        }
        EXPECT_EQ(motor().position(), 100);
        EXPECT_EQ(motor().forwardMoves() + motor().backwardMoves(), 0u);
        // 63 is the largest count accepted: from 100 the motor lands at 37.
        ASSERT_TRUE(driver().moveMotor(false, true, 63));
        EXPECT_EQ(motor().position(), 37);
        EXPECT_TRUE(board().anomalies().empty());
    }
}

TEST_F(MotorTest, HomingBySearchGivesUpAfterTwiceItsLimit) {
    struct Case {
        int home;
        uint64_t limit;
    };
    // 400 steps: limit 210, or 410 when the switch is at the far end.
    for (const Case& c : {Case{0, 210}, Case{1, 410}}) {
        SCOPED_TRACE(c.home);
        config.motor.startPosition = 40;
        config.motor.homePosition = -10;
        // The switch at -10 is never met, so forward and backward moves both reach the limit and
        // homing fails.
        openMotor(3, c.home, 400);
        EXPECT_FALSE(driver().moveMotorHome(true));
        EXPECT_EQ(motor().forwardMoves(), c.limit);
        EXPECT_EQ(motor().backwardMoves(), c.limit);
        EXPECT_EQ(motor().position(), 0);
    }
}

TEST_F(MotorTest, ExtraStepsFollowHomingOnlyWhileRunning) {
    config.motor.startPosition = 10;
    openMotor(3, 0, 400);
    // The 3 extra steps follow homing only while running. Not running, homing from 10 makes just
    // its 5 moves. Running, homing again adds exactly 3 more backward moves.
    driver().setMotorHomeParams(false, 3);
    driver().setMotorRunning(false);
    ASSERT_TRUE(driver().moveMotorHome(false));
    const uint64_t homingMoves = motor().backwardMoves();
    EXPECT_EQ(homingMoves, 5u);

    driver().setMotorRunning(true);
    ASSERT_TRUE(driver().moveMotorHome(false));
    EXPECT_EQ(motor().backwardMoves(), homingMoves + 3);
}

TEST_F(MotorTest, MotorThatNeverGetsReadyFailsTheHoming) {
    config.faults.motorNeverReady = true;
    openMotor(3, 2, 400);
    recordedSleeps().clear();
    // Homing fails with "Motor not ready" before any forward move.
    EXPECT_FALSE(driver().moveMotorHome(true));
    EXPECT_EQ(driver().getLastError(), "QelDriver::moveMotorHome - Motor not ready");
    EXPECT_EQ(motor().forwardMoves(), 0u);
    // The wait is bounded in polls a millisecond apart, not in wall time.
    EXPECT_EQ(std::count(recordedSleeps().begin(), recordedSleeps().end(), 1), 2000);
}

TEST_F(MotorTest, HomingRunsAtTheProbeSpeedAndRestoresTheSweepSpeed) {
    config.motor.startPosition = 0;
    openMotor(3, 0, 400);
    // Sweep speed 0x3FFFC >> 2 = 0xFFFF, so both speed bytes are 0xFF. The probe's tbp 8 >> 2 = 2
    // is loaded for homing first. Only low-byte writes (address 11) are collected.
    driver().setMotorParams(90, 0x3FFFC, 0, 61);
    board().startTrace();
    ASSERT_TRUE(driver().moveMotorHome(true));
    std::vector<uint32_t> speeds;
    for (const auto& access : board().trace()) {
        if (access.kind == vrk::board::BoardAccess::RegisterWrite && access.bank == 2 &&
            access.sub == 4 && access.address == 11) {
            speeds.push_back(access.value);
        }
    }
    // tbp 8 while homing, then the sweep's value.
    EXPECT_EQ(speeds, (std::vector<uint32_t>{8 >> 2, 0xFF}));
    // Afterwards the high byte still holds 0xFF, and the fourth parameter, 61, sits at bank 2, sub
    // 7, address 5.
    EXPECT_EQ(board().registerValue(2, 4, 12), 0xFFu);
    EXPECT_EQ(board().registerValue(2, 7, 5), 61u);
}

// The speed field holds bits 2 to 17 of the time between pulses: a probe's
// time beyond it must not wrap round to a faster motor, nor a negative one
// to a slow one.
TEST_F(MotorTest, HomingSpeedsBeyondTheSpeedFieldAreHeldAtItsEnds) {
    // 2000 >> 2 = 500 = 0x1F4, giving the bytes 0xF4, 0x01. 0x3FFFC is the largest value that fits
    // (0xFFFF). 0x40000 >> 2 = 0x10000 and 0x7FFFFFFF are held at 0xFFFF, and -656 is held at 0.
    const struct {
        int timeBetweenPulses;
        uint32_t low;
        uint32_t high;
    } cases[] = {
        {2000, 0xF4, 0x01},       {0x3FFFC, 0xFF, 0xFF}, {0x40000, 0xFF, 0xFF},
        {0x7FFFFFFF, 0xFF, 0xFF}, {-656, 0x00, 0x00},
    };
    for (int generation : {2, 3}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "generation " << generation << ", tbp " << c.timeBetweenPulses);
            config.motor.startPosition = 0;
            openMotor(generation, 0, 400, c.timeBetweenPulses);
            driver().setMotorParams(90, 4, 0, 61);
            board().startTrace();
            ASSERT_TRUE(driver().moveMotorHome(true));
            // The homing's load comes first; the sweep's (speed 4) ends it.
            const std::vector<uint32_t> expected =
                generation == 3 ? std::vector<uint32_t>{c.low, c.high, 1, 0}
                                : std::vector<uint32_t>{90, c.low, c.high, 90, 1, 0};
            // The sweep's speed 4 >> 2 = 1 gives the bytes 1, 0. On the second generation, the
            // first parameter, 90, precedes each byte pair.
            EXPECT_EQ(speedBytesWritten(generation), expected);
        }
    }
}

// A sweep's speed, whichever sequencer computed it, reaches the speed field
// held at its ends as the homing's does.
TEST_F(MotorTest, SweepSpeedsBeyondTheSpeedFieldAreHeldAtItsEnds) {
    // enableMotor(true) loads only the sweep's speed, so each generation writes one byte pair,
    // held at the same ends.
    const struct {
        int speed;
        uint32_t low;
        uint32_t high;
    } cases[] = {{2000, 0xF4, 0x01}, {0x40000, 0xFF, 0xFF}, {-656, 0x00, 0x00}};
    for (int generation : {2, 3}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "generation " << generation << ", speed " << c.speed);
            openMotor(generation, 0, 400);
            driver().setMotorParams(90, c.speed, 0, 61);
            board().startTrace();
            ASSERT_TRUE(driver().enableMotor(true));
            const std::vector<uint32_t> expected = generation == 3
                                                       ? std::vector<uint32_t>{c.low, c.high}
                                                       : std::vector<uint32_t>{90, c.low, c.high};
            EXPECT_EQ(speedBytesWritten(generation), expected);
        }
    }
}

TEST_F(MotorTest, SecondGenerationParametersIgnoreTheControlValue) {
    openMotor(2, 0, 400);
    // The third argument, 5, reaches 0x4000C, and 0xFF, 0xFF follow 90 at 0x4000E. The fourth
    // argument, 61, appears at neither address.
    driver().setMotorParams(90, 0x3FFFC, 5, 61);
    board().startTrace();
    ASSERT_TRUE(driver().enableMotor(true));
    std::vector<uint32_t> parameters;
    for (const auto& access : board().trace()) {
        if (access.kind == vrk::board::BoardAccess::RegisterWrite &&
            (access.address == 0x4000E || access.address == 0x4000C)) {
            parameters.push_back(access.value);
            EXPECT_NE(access.value, 61u);
        }
    }
    EXPECT_EQ(parameters, (std::vector<uint32_t>{90, 0xFF, 0xFF, 5}));
    EXPECT_GE(motor().parameterLoads(), 1u);
}

TEST_F(MotorTest, AutomaticSweepEndsWithTheMotor) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        openMotor(generation, 0, 400);
        EXPECT_TRUE(motor().enabled());
        ASSERT_TRUE(driver().setMotorAutoMode());
        EXPECT_TRUE(motor().automatic());
        // Disabling the motor also ends automatic mode.
        ASSERT_TRUE(driver().enableMotor(false));
        EXPECT_FALSE(motor().enabled());
        EXPECT_FALSE(motor().automatic());
    }
}

TEST_F(MotorTest, SwitchesTemperatureAndStatusFlags) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        // Switch bits 0b101 read back as a true, b false, c true. b starts true so the false
        // result is seen to be written.
        config.motor.switches = 0b101;
        config.motor.temperature = 57;
        config.motor.startPosition = 40;
        openMotor(generation, 0, 400);
        bool a = false;
        bool b = true;
        bool c = false;
        ASSERT_TRUE(driver().readMotorSwitches(a, b, c));
        EXPECT_TRUE(a);
        EXPECT_FALSE(b);
        EXPECT_TRUE(c);
        int temperature = 0;
        ASSERT_TRUE(driver().readMotorTemperatureSensor(temperature));
        EXPECT_EQ(temperature, 57);

        motorInformation info{};
        ASSERT_TRUE(driver().readMotorInfo(&info));
        EXPECT_FALSE(info.flags[0]);
        EXPECT_TRUE(info.flags[3]);
        // A null info pointer is refused.
        EXPECT_FALSE(driver().readMotorInfo(nullptr));
    }
}

TEST_F(MotorTest, MotorDataFillsTheMotorMemory) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        openMotor(generation, 0, 400);
        std::vector<int> table(300);
        for (int i = 0; i < 300; ++i) {
            // The values (i * 7) & 0xFF land word for word in motor memory, and the table length
            // reads 300. A null table or a negative count is refused.
            table[i] = (i * 7) & 0xFF;
        }
        ASSERT_TRUE(driver().loadMotorData(table.data(), 300));
        const auto& memory = board().area<MotorController>().memory();
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(memory.word(i), static_cast<uint32_t>(table[i])) << i;
        }
        EXPECT_EQ(motor().tableLength(), 300u);
        EXPECT_FALSE(driver().loadMotorData(nullptr, 3));
        EXPECT_FALSE(driver().loadMotorData(table.data(), -1));
    }
}

// The second generation takes as many words as the motor memory holds; the
// third counts them in a 16-bit length field, one word short of that.
TEST_F(MotorTest, MotorDataLongerThanItsLimitNamesTheLimit) {
    constexpr const char* kMemory = "QelDriver::loadMotorData - Table longer than the motor memory";
    constexpr const char* kField =
        "QelDriver::loadMotorData - Table longer than the 16-bit table length field holds";
    // Second generation: 0x10000 loads and 0x10001 exceeds the memory. Third generation: 0xFFFF
    // loads, and 0x10000 and above exceed the length field.
    const struct {
        int generation;
        int count;
        const char* error;  // null: loaded
    } cases[] = {
        {2, 0x10000, nullptr}, {2, 0x10001, kMemory}, {3, 0xFFFF, nullptr},
        {3, 0x10000, kField},  {3, 0x10001, kField},
    };
    // One table of 0x10001 words serves every case. loadMotorData takes int*, so the const table
    // goes through const_cast.
    const std::vector<int> table(0x10001, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "generation " << c.generation << ", " << c.count);
        openMotor(c.generation, 0, 400);
        EXPECT_EQ(driver().loadMotorData(const_cast<int*>(table.data()), c.count),
                  c.error == nullptr);
        if (c.error != nullptr) {
            EXPECT_EQ(driver().getLastError(), c.error);
        } else {
            EXPECT_EQ(motor().tableLength(), static_cast<uint32_t>(c.count));
        }
    }
}

}  // namespace
