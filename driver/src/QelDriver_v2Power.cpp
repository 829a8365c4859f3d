#include <vrk_driver/QelDriver_v2.h>

int QelDriver_v2::readPowerMonitor(int) const {
    return -1;
}
