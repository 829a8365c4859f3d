#include <vrk_driver/QelDriver.h>

int QelDriver::readProtectedEProm(char*, int, int) const {
    return 0;
}

int QelDriver::writeProtectedEProm(char*, int, int) {
    const auto guard = lockDriver();
    error("QelDriver::writeProtectedEProm - not available");
    return 0;
}

int QelDriver::readUserEProm(char*, int, int) const {
    return 0;
}

int QelDriver::writeUserEProm(char*, int, int) {
    const auto guard = lockDriver();
    error("QelDriver::writeUserEProm - not available");
    return 0;
}

int QelDriver::readEPromData(char*, int, int) const {
    return 0;
}

int QelDriver::writeEPromData(char*, int, int) {
    return 0;
}

bool QelDriver::clearUserEProm() {
    return false;
}

bool QelDriver::clearProtectedEProm() {
    return false;
}

int QelDriver::readEPromWord(int) const {
    return -1;
}

void QelDriver::writeEPromWord(int, int) {}

void QelDriver::enableEPromWrite(bool) {}

void QelDriver::setEPromCS(int) const {}

void QelDriver::writeEPromBit(int) const {}

int QelDriver::readEPromBit() const {
    return -1;
}

void QelDriver::delayEProm(bool) const {}
