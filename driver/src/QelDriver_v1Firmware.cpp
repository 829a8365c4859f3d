#include <vrk_driver/QelDriver_v1.h>

bool QelDriver_v1::loadFirmwareProgram(int, const std::string&) {
    error("QelDriver::loadFirmwareProgram - not available");
    return false;
}
