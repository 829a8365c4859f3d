#include <vrk_driver/QelDriver_v1.h>

void QelDriver_v1::writePowerSerial2Parallel(unsigned int) {
    error("QelDriver::writePowerSerial2Parallel - not available");
}

int QelDriver_v1::readPowerMonitor(int) const {
    return -1;
}
