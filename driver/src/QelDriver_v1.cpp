#include <vrk_driver/QelDriver_v1.h>

QelDriver_v1::QelDriver_v1() {
    m_powerTestTimeout = 0;
}

// A driver deleted during a run stops the board first: its channel would go
// on writing into frame memory that the owner frees next. Stopped here, while
// the object is still of this generation and its stop is the one that runs.
QelDriver_v1::~QelDriver_v1() {
    if (m_running) {
        QelDriver_v1::stop();
    }
}

int QelDriver_v1::getUSModuleVersion() const {
    return 1;
}
