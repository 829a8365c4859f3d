#include <vrk_driver/QelDriver.h>

void QelDriver::setMotorParams(int p1, int p2, int p3, int controlValue) {
    const auto guard = lockDriver();
    m_motorParam1 = p1;
    m_motorParam2 = p2;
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

bool QelDriver::readMotorInfo(motorInformation*) const {
    return false;
}

bool QelDriver::moveMotorHome(bool) {
    const auto guard = lockDriver();
    error("QelDriver::moveMotorHome - not available");
    return false;
}
