#include <vrk_driver/QelDriver.h>

int QelDriver::getTGCSensitivity() {
    const auto guard = lockDriver();
    return m_tgcSensitivity;
}

void QelDriver::setTGCSensitivity(int sensitivity) {
    const auto guard = lockDriver();
    m_tgcSensitivity = sensitivity;
}

void QelDriver::assignProbe(const QelProbe& probe) {
    const auto guard = lockDriver();
    m_probe = probe;
}

bool QelDriver::selectProbeConnector(int) {
    const auto guard = lockDriver();
    error("QelDriver::selectProbeConnector - not available");
    return false;
}

void QelDriver::writeProbeRegister(int) {
    error("QelDriver::writeProbeRegister - not available");
}

int QelDriver::getActiveProbeConnector() {
    const auto guard = lockDriver();
    int active = -1;
    for (int line = 0; line < 3; ++line) {
        if (m_connectorLine[line] == 1) {
            active = line;
        }
    }
    return active;
}

void QelDriver::enableInterrupt() {
    const auto guard = lockDriver();
    error("QelDriver::enableInterrupt - not available");
}

int QelDriver::pollBncInputs() const {
    const auto guard = lockDriver();
    return 0;
}

void QelDriver::setBncControlMode(int a, int b, int c) {
    const auto guard = lockDriver();
    m_bncControl = (c & 3) << 4 | (b & 15) << 2 | (a & 63);
}

void QelDriver::sendPrintSignal() {
    error("QelDriver::sendPrintSignal - not available");
}
