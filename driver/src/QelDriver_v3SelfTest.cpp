#include <vrk_driver/QelDriver_v3.h>

bool QelDriver_v3::testComponent(hwTest) {
    const auto guard = lockDriver();
    error("QelDriver::testComponent - not available");
    return false;
}
