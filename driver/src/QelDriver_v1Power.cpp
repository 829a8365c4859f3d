#include <vrk_driver/QelDriver_v1.h>
#include <vrk_utils/OsUtilities.h>

namespace {

constexpr int kSupplyData = 5;
constexpr int kSupplyStrobe = 4;
constexpr int kMonitor = 6;
constexpr int kMonitorClock = 0x08;
constexpr int kMonitorConvert = 0x10;

}  // namespace

// Only the version 3 supply has the shift register on these boards: bit 5 of
// the data register addresses its data line (bit 3) and latch (bit 4),
// otherwise bit 1 is its clock.
void QelDriver_v1::writePowerSerial2Parallel(unsigned int word) {
    if (m_powerVersion != 3) {
        return;
    }
    const auto send = [this](int value) {
        writeFpgaRegister(kSupplyData, value);
        writeFpgaRegister(kSupplyStrobe, 0);
        writeFpgaRegister(kSupplyStrobe, 0x80);
        writeFpgaRegister(kSupplyStrobe, 0);
    };
    enableExternalBus();
    writeFpgaRegister(kSupplyData, 0x09);
    send(0x24);
    for (int bit = 23; bit >= 0; --bit) {
        send(0x24 | (((word >> bit) & 1) != 0 ? 0x08 : 0));
        send(0x0B);
        send(0x09);
    }
    send(0x34);
    send(0x24);
}

int QelDriver_v1::readPowerMonitor(int channel) const {
    const int c = channel & 7;
    enableExternalBus();
    writeFpgaRegister(kMonitor, c);
    OsUtilities::sleep(4);
    writeFpgaRegister(kMonitor, c | kMonitorConvert);
    OsUtilities::sleep(4);
    writeFpgaRegister(kMonitor, c);
    OsUtilities::sleep(200);
    for (int i = 0; i < 12; ++i) {
        writeFpgaRegister(kMonitor, c);
        writeFpgaRegister(kMonitor, c | kMonitorClock);
        OsUtilities::sleep(4);
    }
    const int reading = readFpgaRegister(kMonitor);
    disableExternalBus();
    return reading;
}
