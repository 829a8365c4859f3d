#include <vrk_driver/QelDriver_v1.h>

bool QelDriver_v1::loadVCA(int) {
    const auto guard = lockDriver();
    error("QelDriver::loadVCA - not available");
    return false;
}
