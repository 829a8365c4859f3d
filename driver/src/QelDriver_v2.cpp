/*
 * The second generation sets a 250 power test timeout and reports module version 2.
 */
#include <vrk_driver/QelDriver_v2.h>

QelDriver_v2::QelDriver_v2() {
    m_powerTestTimeout = 250;
}

QelDriver_v2::~QelDriver_v2() = default;

int QelDriver_v2::getUSModuleVersion() const {
    return 2;
}
