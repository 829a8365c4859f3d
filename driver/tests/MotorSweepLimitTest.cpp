#include <climits>

#include "ControlTestSupport.h"

using vrk::board::MotorController;
using vrk::driver::kMaxMotorSweepSteps;
using vrk::test::ControlTest;

namespace {

// A probe's motor steps reach the homing's arithmetic and its count of
// moves: steps no motor memory can hold (or negative ones) are refused before
// the motor is touched, wherever the probe comes in.
class MotorSweepLimitTest : public ControlTest {
  protected:
    void assignMotorProbe(int generation, int home, int steps) {
        config.generation = generation;
        // Standing at home: whatever homing is tried ends at once.
        config.motor.startPosition = 0;
        config.motor.homePosition = 0;
        openDriver();
        QelProbe probe{};
        probe.motorSteps = steps;
        probe.motorHome = home;
        probe.motorTbp = 8;
        driver().assignProbe(probe);
        driver().clearErrors();
    }

    MotorController& motor() { return board().area<MotorController>(); }
};

struct StepsCase {
    int home;
    int steps;
};

// INT_MAX with the switch at the far end doubled its half past INT_MAX. A
// motor at home ends every search at once, so none of these would take long
// were they let through.
constexpr StepsCase kUnusable[] = {
    {1, INT_MAX}, {0, INT_MAX}, {1, kMaxMotorSweepSteps + 1}, {2, -1}, {0, INT_MIN},
};

TEST_F(MotorSweepLimitTest, HomingRefusesStepsNoMotorMemoryHolds) {
    for (int generation : {2, 3}) {
        for (const StepsCase& c : kUnusable) {
            SCOPED_TRACE(testing::Message() << "generation " << generation << ", home " << c.home
                                            << ", steps " << c.steps);
            assignMotorProbe(generation, c.home, c.steps);
            board().startTrace();
            EXPECT_FALSE(driver().moveMotorHome(true));
            EXPECT_EQ(driver().getLastError(),
                      "QelDriver::moveMotorHome - Motor steps outside 0 to 4128768");
            EXPECT_TRUE(board().trace().empty()) << "nothing is written to the motor";
            EXPECT_EQ(motor().forwardMoves() + motor().backwardMoves(), 0u);
        }
    }
}

TEST_F(MotorSweepLimitTest, HomingTakesTheLongestSweepTheMemoryHolds) {
    assignMotorProbe(3, 1, kMaxMotorSweepSteps);
    EXPECT_TRUE(driver().moveMotorHome(true));
    EXPECT_EQ(driver().getLastError(), "");
    EXPECT_TRUE(motor().atHome());
}

TEST_F(MotorSweepLimitTest, ConnectorWithTheMotorRefusesUnusableSteps) {
    for (const StepsCase& c : kUnusable) {
        SCOPED_TRACE(c.steps);
        assignMotorProbe(3, c.home, c.steps);
        board().startTrace();
        EXPECT_FALSE(driver().selectProbeConnector(0));
        EXPECT_EQ(driver().getLastError(),
                  "QelDriver::selectProbeConnector - Motor steps outside 0 to 4128768");
        EXPECT_FALSE(driver().isMotorActive());
        EXPECT_TRUE(board().trace().empty()) << "no relay is switched";
        EXPECT_EQ(driver().getActiveProbeConnector(), -1);

        // The other connectors never drive the motor.
        driver().clearErrors();
        EXPECT_TRUE(driver().selectProbeConnector(1));
        EXPECT_EQ(driver().getActiveProbeConnector(), 1);
        EXPECT_FALSE(driver().isMotorActive());
        EXPECT_EQ(driver().getLastError(), "");
    }

    assignMotorProbe(3, 1, kMaxMotorSweepSteps);
    EXPECT_TRUE(driver().selectProbeConnector(0));
    EXPECT_TRUE(driver().isMotorActive());
    EXPECT_EQ(driver().getActiveProbeConnector(), 0);
}

}  // namespace
