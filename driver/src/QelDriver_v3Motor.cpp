#include <vrk_driver/QelDriver_v3.h>

bool QelDriver_v3::loadMotorData(int*, int) {
    const auto guard = lockDriver();
    error("QelDriver::loadMotorData - not available");
    return false;
}

bool QelDriver_v3::enableMotor(bool) {
    const auto guard = lockDriver();
    error("QelDriver::enableMotor - not available");
    return false;
}

bool QelDriver_v3::moveMotor(bool, bool, int) {
    const auto guard = lockDriver();
    error("QelDriver::moveMotor - not available");
    return false;
}

bool QelDriver_v3::setMotorAutoMode() {
    const auto guard = lockDriver();
    error("QelDriver::setMotorAutoMode - not available");
    return false;
}

bool QelDriver_v3::readMotorSwitches(bool&, bool&, bool&) const {
    return false;
}

bool QelDriver_v3::readMotorTemperatureSensor(int&) const {
    return false;
}

bool QelDriver_v3::loadMotorControlParams() {
    error("QelDriver::loadMotorControlParams - not available");
    return false;
}

void QelDriver_v3::readMotorRegisters(int& a, int& b) const {
    a = 0;
    b = 0;
}
