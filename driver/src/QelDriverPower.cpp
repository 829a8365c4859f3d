#include <vrk_driver/QelDriver.h>

bool QelDriver::setPower(int, int, bool, bool) {
    const auto guard = lockDriver();
    error("QelDriver::setPower - not available");
    return false;
}

void QelDriver::readPowerValues(int*, int*) {
    const auto guard = lockDriver();
    error("QelDriver::readPowerValues - not available");
}

void QelDriver::setPowerTestTimeout(int milliseconds) {
    const auto guard = lockDriver();
    m_powerTestTimeout = milliseconds;
}

void QelDriver::setPowerTolerance(int percent) {
    const auto guard = lockDriver();
    m_powerTolerance = percent;
}

int QelDriver::getPowerTolerance() const {
    const auto guard = lockDriver();
    return m_powerTolerance;
}

bool QelDriver::testPower(bool) {
    error("QelDriver::testPower - not available");
    return false;
}

bool QelDriver::testPowerVersion5(bool) {
    error("QelDriver::testPowerVersion5 - not available");
    return false;
}

bool QelDriver::selectPowerAction(int, int) {
    error("QelDriver::selectPowerAction - not available");
    return false;
}

void QelDriver::testReadPowerMonitor(double) {
    error("QelDriver::testReadPowerMonitor - not available");
}
