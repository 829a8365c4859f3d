#include <vrk_driver/QelDriver_v2.h>

bool QelDriver_v2::loadPci() {
    error("QelDriver::LoadPCI - not available");
    return false;
}

bool QelDriver_v2::loadMainModule(bool, bool, bool) {
    error("QelDriver::loadMainModule - not available");
    return false;
}

void QelDriver_v2::getFirmwareFiles(bool, bool, std::string& txMaster, std::string& txSlave,
                                    std::string& rx, std::string& prepro) const {
    txMaster.clear();
    txSlave.clear();
    rx.clear();
    prepro.clear();
}
