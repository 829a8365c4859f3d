#include <vrk_driver/QelDriver.h>

bool QelDriver::loadGainTable(const int*, int) {
    const auto guard = lockDriver();
    error("QelDriver::loadGainTable - not available");
    return false;
}

bool QelDriver::loadFilterCompoundTable(const int*, int) {
    const auto guard = lockDriver();
    error("QelDriver::loadFilterCompoundTable - not available");
    return false;
}

bool QelDriver::loadEnvelopeTable(const char*, int) {
    const auto guard = lockDriver();
    error("QelDriver::loadEnvelopeTable - not available");
    return false;
}

bool QelDriver::setWatchdog(int) {
    const auto guard = lockDriver();
    error("QelDriver::setWatchdog - not available");
    return false;
}

void QelDriver::SetCWRunning(bool running) {
    const auto guard = lockDriver();
    m_cwRunning = running;
}

bool QelDriver::startDMA(int) {
    error("QelDriver::startDMA - not available");
    return false;
}

bool QelDriver::stopDMA() {
    error("QelDriver::stopDMA - not available");
    return false;
}

void QelDriver::resetCWParameter() {
    m_cwBits = 0;
}
