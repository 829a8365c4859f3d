#include <vrk_driver/QelDriver_v3.h>

void QelDriver_v3::writePowerSerial2Parallel(unsigned int) {
    error("QelDriver::writePowerSerial2Parallel - not available");
}

int QelDriver_v3::readPowerMonitor(int) const {
    return -1;
}
