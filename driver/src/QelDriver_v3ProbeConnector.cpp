#include <vrk_driver/QelDriver_v3.h>

void QelDriver_v3::selectProbeConnector(int, int) {
    error("QelDriver::selectProbeConnector - not available");
}

int QelDriver_v3::getProbeCode(int) const {
    return -1;
}

void QelDriver_v3::sendPrintSignal() {
    const auto guard = lockDriver();
    QelDriver::sendPrintSignal();
}

void QelDriver_v3::enableFootswitch() {
    const auto guard = lockDriver();
    error("QelDriver::enableFootswitch - not available");
}

void QelDriver_v3::acknowledgeInterrupt() {
    const auto guard = lockDriver();
    error("QelDriver::acknowledgeInterrupt - not available");
}

std::pair<int, int> QelDriver_v3::getGainMultiplier() const {
    return {500, 1200};
}

int QelDriver_v3::pollBncInputs() const {
    return QelDriver::pollBncInputs();
}
