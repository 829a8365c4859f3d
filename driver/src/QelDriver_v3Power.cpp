#include <vrk_driver/QelDriver_v3.h>
#include <vrk_utils/OsUtilities.h>

namespace {

constexpr int kSupplyData = 2;
constexpr int kSupplyClock = 3;
constexpr int kSupplyStrobe = 1;
constexpr int kMonitor = 4;
constexpr int kMonitorReading = 3;

}  // namespace

// The supplies of versions 4 (8 bits) and 5 (16 bits) take their word
// through a shift register: bit 2 of register 2 the data, bit 0 of register 3
// the clock, bit 3 of register 2 the latch.
void QelDriver_v3::writePowerSerial2Parallel(unsigned int word) {
    if (m_powerVersion != 4 && m_powerVersion != 5) {
        return;
    }
    const auto send = [this](int reg, int value) {
        writeFpgaRegister(reg, value);
        writeFpgaRegister(kSupplyStrobe, 0);
        writeFpgaRegister(kSupplyStrobe, 0x80);
        writeFpgaRegister(kSupplyStrobe, 0);
    };
    enableExternalBus();
    writeBankReg(1, 0);
    writeFpgaRegister(kSupplyClock, 0x04);
    send(kSupplyData, 0x12);
    for (int bit = m_powerVersion == 4 ? 7 : 15; bit >= 0; --bit) {
        send(kSupplyData, 0x12 | (((word >> bit) & 1) != 0 ? 0x04 : 0));
        send(kSupplyClock, 0x05);
        send(kSupplyClock, 0x04);
    }
    send(kSupplyData, 0x1A);
    send(kSupplyData, 0x12);
}

int QelDriver_v3::readPowerMonitor(int channel) const {
    enableExternalBus();
    writeBankReg(1, 0);
    const int reading = convertPowerMonitor(channel, kMonitor, kMonitorReading);
    disableExternalBus();
    return reading;
}
