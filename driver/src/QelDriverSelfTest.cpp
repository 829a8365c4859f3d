#include <vrk_driver/QelDriver.h>

bool QelDriver::testMemory(int, int, int) {
    error("QelDriver::testMemory - not available");
    return false;
}

bool QelDriver::testMotorMemory() {
    error("QelDriver::testMotorMemory - not available");
    return false;
}
