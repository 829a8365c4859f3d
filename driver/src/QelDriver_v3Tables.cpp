#include <vrk_driver/QelDriver_v3.h>

void QelDriver_v3::reset() {
    error("QelDriver::reset - not available");
}

bool QelDriver_v3::run(int, bool, bool) {
    const auto guard = lockDriver();
    error("QelDriver::run - not available");
    return false;
}

bool QelDriver_v3::stop() {
    const auto guard = lockDriver();
    error("QelDriver::stop - not available");
    return false;
}

bool QelDriver_v3::loadRaylineInfoTable(const int*, int, int) {
    const auto guard = lockDriver();
    error("QelDriver::loadRaylineInfoTable - not available");
    return false;
}

bool QelDriver_v3::loadFilter(int, int, int*) {
    const auto guard = lockDriver();
    error("QelDriver::loadFilter - not available");
    return false;
}

bool QelDriver_v3::loadFocusTables(const int*, const int*, const int*, const int*, int, int, int,
                                   int) {
    const auto guard = lockDriver();
    error("QelDriver::loadFocusTables - not available");
    return false;
}

bool QelDriver_v3::loadShootTable(const int*, int) {
    const auto guard = lockDriver();
    error("QelDriver::loadShootTable - not available");
    return false;
}

void QelDriver_v3::startCW() {
    m_cwBits = 0;
}

void QelDriver_v3::stopCW() {
    m_cwBits = 0x80;
}
