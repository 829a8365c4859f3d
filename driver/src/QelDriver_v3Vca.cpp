#include <vrk_driver/QelDriver_v3.h>

bool QelDriver_v3::loadVCA(int) {
    const auto guard = lockDriver();
    error("QelDriver::loadVCA - not available");
    return false;
}

bool QelDriver_v3::loadVCA4CW(double*, double, int*) {
    const auto guard = lockDriver();
    error("QelDriver::loadVCA4CW - not available");
    return false;
}

void QelDriver_v3::programCwParams(double, int, int, int) {
    const auto guard = lockDriver();
    error("QelDriver::programCwParams - not available");
}

void QelDriver_v3::programVCA(const int*, int) {
    error("QelDriver::programVCA - not available");
}
