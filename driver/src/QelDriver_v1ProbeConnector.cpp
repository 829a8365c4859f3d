#include <vrk_driver/QelDriver_v1.h>

void QelDriver_v1::selectProbeConnector(int, int) {
    error("QelDriver::selectProbeConnector - not available");
}

int QelDriver_v1::getProbeCode(int) const {
    return -1;
}

void QelDriver_v1::sendPrintSignal() {
    const auto guard = lockDriver();
    QelDriver::sendPrintSignal();
}

void QelDriver_v1::enableFootswitch() {
    const auto guard = lockDriver();
    error("QelDriver::enableFootswitch - not available");
}

void QelDriver_v1::acknowledgeInterrupt() {
    const auto guard = lockDriver();
    error("QelDriver::acknowledgeInterrupt - not available");
}

std::pair<int, int> QelDriver_v1::getGainMultiplier() const {
    return {900, 1500};
}
