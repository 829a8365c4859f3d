#include <vrk_driver/QelDriver_v3.h>

#include "PowerTables.h"

using namespace vrk::driver;

QelDriver_v3::QelDriver_v3() = default;

// A driver deleted during a run stops the board first: its channel would go
// on writing into frame memory that the owner frees next. Stopped here, while
// the object is still of this generation and its stop is the one that runs.
QelDriver_v3::~QelDriver_v3() {
    if (m_running) {
        QelDriver_v3::stop();
    }
}

int QelDriver_v3::getUSModuleVersion() const {
    return 3;
}

void QelDriver_v3::setConfiguration(int pciVersion, int powerVersion, int channelCount, int ddr) {
    const auto guard = lockDriver();
    QelDriver::setConfiguration(pciVersion, powerVersion, channelCount, ddr);
    // The third generation's supplies of versions 4 and 5 have their own
    // voltage tables; version 5 is also programmed with its own codes. Every
    // other version takes the tables a fresh driver has: a supply chosen by an
    // earlier configuration must not decide the ranges of this one's levels.
    if (powerVersion == 4) {
        m_powerPosVolts = kPowerPosVolts4;
        m_powerNegVolts = kPowerNegVolts4;
        m_powerPosCodes5 = nullptr;
        m_powerNegCodes5 = nullptr;
    } else if (powerVersion == 5) {
        m_powerPosVolts = kPowerPosVolts5;
        m_powerNegVolts = kPowerNegVolts5;
        m_powerPosCodes5 = kPowerPosCodes5;
        m_powerNegCodes5 = kPowerNegCodes5;
    } else {
        m_powerPosVolts = kPowerPosVolts12;
        m_powerNegVolts = kPowerNegVolts12;
        m_powerPosCodes5 = nullptr;
        m_powerNegCodes5 = nullptr;
    }
}
