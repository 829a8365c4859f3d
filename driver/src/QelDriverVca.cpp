#include <vrk_driver/QelDriver.h>

// The first and second generations have no CW Doppler transmitter.
bool QelDriver::loadVCA4CW(double*, double, int*) {
    const auto guard = lockDriver();
    return false;
}

void QelDriver::programCwParams(double, int, int, int) {
    const auto guard = lockDriver();
}
