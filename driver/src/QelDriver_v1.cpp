#include <vrk_driver/QelDriver_v1.h>

QelDriver_v1::QelDriver_v1() {
    m_powerTestTimeout = 0;
}

QelDriver_v1::~QelDriver_v1() = default;

int QelDriver_v1::getUSModuleVersion() const {
    return 1;
}
