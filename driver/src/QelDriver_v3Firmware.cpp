#include <vrk_driver/QelDriver_v3.h>

bool QelDriver_v3::loadPci() {
    error("QelDriver::LoadPCI - not available");
    return false;
}

bool QelDriver_v3::loadMainModule(bool, bool, bool) {
    error("QelDriver::loadMainModule - not available");
    return false;
}

bool QelDriver_v3::loadFirmwareProgram(int, const std::string&) {
    error("QelDriver::loadFirmwareProgram - not available");
    return false;
}
