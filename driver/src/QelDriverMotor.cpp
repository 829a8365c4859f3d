#include <vrk_driver/MotorSweepLimit.h>
#include <vrk_driver/QelDriver.h>
#include <vrk_utils/OsUtilities.h>

#include <algorithm>

namespace {

// Flags of the motor status.
constexpr int kBusy = 0;
constexpr int kAwayFromHome = 3;
// Steps of one move: the six bits below the direction and flag of the step word.
constexpr int kMaxMoveSteps = 0x3F;
// The speed registers take bits 2 to 17 of the time between pulses.
constexpr int kMaxMotorSpeed = 0x3FFFC;

// A motor that reports busy for this many polls, a millisecond apart, has
// stopped answering: the wait gives up instead of blocking its caller for ever.
constexpr int kReadyPolls = 2000;

bool waitUntilReady(const QelDriver& driver, motorInformation& info) {
    for (int poll = 0; poll < kReadyPolls; ++poll) {
        // A board that gives no status (not open) is no motor that is ready.
        if (!driver.readMotorInfo(&info)) {
            return false;
        }
        if (!info.flags[kBusy]) {
            return true;
        }
        OsUtilities::sleep(1);
    }
    return false;
}

// A time between pulses as the speed registers can hold it: held at their
// ends, since cut to their bits it would run the motor at some unrelated
// speed (a negative time from a probe description among them).
int speedField(int timeBetweenPulses) {
    return std::clamp(timeBetweenPulses, 0, kMaxMotorSpeed);
}

}  // namespace

int QelDriver::motorStepWord(bool direction, bool flag, int steps) {
    if (steps < 0 || steps > kMaxMoveSteps) {
        error("QelDriver::moveMotor - Steps outside 0 to 63");
        return -1;
    }
    return (direction ? 0x80 : 0) | (flag ? 0 : 0x40) | steps;
}

bool QelDriver::motorDataFits(const int* data, int count, int maxCount, const char* tooLong) const {
    constexpr const char* kCall = "QelDriver::loadMotorData";
    if (boardClosed(kCall)) {
        return false;
    }
    if (count < 0) {
        return refuse(kCall, "Negative count");
    }
    if (data == nullptr && count > 0) {
        return refuse(kCall, "No table");
    }
    if (count > maxCount) {
        return refuse(kCall, tooLong);
    }
    return true;
}

void QelDriver::setMotorParams(int p1, int p2, int p3, int controlValue) {
    const auto guard = lockDriver();
    m_motorParam1 = p1;
    m_motorParam2 = speedField(p2);
    m_motorParam3 = p3;
    m_motorControlValue = controlValue;
}

void QelDriver::setMotorHomeParams(bool direction, int extraSteps) {
    const auto guard = lockDriver();
    m_homeBeforeRun = direction;
    m_homeSteps = extraSteps;
}

void QelDriver::setMotorRunning(bool running) {
    const auto guard = lockDriver();
    m_motorRunning = running;
}

void QelDriver::setMotorControlActive(bool active) {
    const auto guard = lockDriver();
    m_motorControlActive = active;
}

bool QelDriver::isMotorActive() const {
    const auto guard = lockDriver();
    return m_motorControlActive;
}

bool QelDriver::readMotorInfo(motorInformation* info) const {
    const auto guard = lockDriver();
    constexpr const char* kCall = "QelDriver::readMotorInfo";
    if (boardClosed(kCall)) {
        return false;
    }
    if (info == nullptr) {
        return refuse(kCall, "No record to fill");
    }
    int a = 0;
    int b = 0;
    readMotorRegisters(a, b);
    for (int bit = 0; bit <= 6; ++bit) {
        info->flags[bit] = ((a >> bit) & 1) != 0;
    }
    for (int bit = 0; bit <= 4; ++bit) {
        info->flags[7 + bit] = ((b >> bit) & 1) != 0;
    }
    info->flags[12] = ((b >> 6) & 1) != 0;
    info->flags[13] = ((b >> 7) & 1) != 0;
    return true;
}

bool QelDriver::moveMotorHome(bool direction) {
    const auto guard = lockDriver();
    // The probe's steps size the homing's counts: steps no motor memory holds
    // would overflow them, or move the motor for hours.
    if (!vrk::driver::motorStepsUsable(m_probe.motorSteps)) {
        error(("QelDriver::moveMotorHome - Motor steps outside 0 to " +
               std::to_string(vrk::driver::kMaxMotorSweepSteps))
                  .c_str());
        return false;
    }
    // Homing runs at the probe's own speed; the sweep's speed comes back with
    // the parameters loaded at the end.
    const int sweepParam2 = m_motorParam2;
    m_motorParam2 = speedField(m_probe.motorTbp);
    loadMotorControlParams();
    m_motorParam2 = sweepParam2;

    motorInformation info{};
    const auto notReady = [this] {
        error("QelDriver::moveMotorHome - Motor not ready");
        loadMotorControlParams();
        return false;
    };

    const int steps = m_probe.motorSteps;
    if (m_probe.motorHome == 2) {
        // Centre by counting: a full sweep one way, half of it back.
        const int quarter = (steps / 2) / 2;
        for (int i = 0; i < 2 * quarter; ++i) {
            if (!waitUntilReady(*this, info)) {
                return notReady();
            }
            moveMotor(true, true, 2);
        }
        OsUtilities::sleep(50);
        for (int i = 0; i < quarter; ++i) {
            if (!waitUntilReady(*this, info)) {
                return notReady();
            }
            moveMotor(false, true, 2);
        }
    } else {
        // Search the home switch: the given way first, then the other way.
        int extent = steps / 2;
        if (m_probe.motorHome == 1) {
            extent *= 2;
        }
        const int limit = extent + 10;
        if (!waitUntilReady(*this, info)) {
            return notReady();
        }
        for (int move = 0; move < 2 * limit && info.flags[kAwayFromHome]; ++move) {
            moveMotor(move < limit ? direction : !direction, false, 2);
            if (!waitUntilReady(*this, info)) {
                return notReady();
            }
        }
        if (info.flags[kAwayFromHome]) {
            // Said, so that a run refused for it can tell why.
            error("QelDriver::moveMotorHome - Home switch not found");
            loadMotorControlParams();
            return false;
        }
        OsUtilities::sleep(5);
    }

    if (m_motorRunning && m_homeSteps > 0) {
        for (int i = 0; i < m_homeSteps; ++i) {
            if (!waitUntilReady(*this, info)) {
                return notReady();
            }
            moveMotor(false, false, 1);
        }
    }
    loadMotorControlParams();
    return true;
}
