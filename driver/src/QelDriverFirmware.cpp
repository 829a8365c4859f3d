#include <vrk_driver/QelDriver.h>

bool QelDriver::loadFirmware(bool, bool, bool, bool) {
    const auto guard = lockDriver();
    error("QelDriver::loadFirmware - not available");
    return false;
}
