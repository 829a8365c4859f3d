#include <vrk_driver/QelDriver_v1.h>

bool QelDriver_v1::testComponent(hwTest) {
    const auto guard = lockDriver();
    error("QelDriver::testComponent - not available");
    return false;
}
