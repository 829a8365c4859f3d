#include <vrk_driver/QelDriver_v2.h>
#include <vrk_utils/OsUtilities.h>

namespace {

constexpr int kMonitor = 6;
constexpr int kMonitorClock = 0x08;
constexpr int kMonitorConvert = 0x10;

}  // namespace

int QelDriver_v2::readPowerMonitor(int channel) const {
    const int c = channel & 7;
    const auto clockEightTimes = [&] {
        for (int i = 0; i < 8; ++i) {
            writeFpgaRegister(kMonitor, c);
            writeFpgaRegister(kMonitor, c | kMonitorClock);
        }
    };
    enableExternalBus();
    writeFpgaRegister(kMonitor, c);
    OsUtilities::sleep(1);
    clockEightTimes();
    writeFpgaRegister(kMonitor, c | kMonitorConvert);
    OsUtilities::sleep(1);
    writeFpgaRegister(kMonitor, c);
    OsUtilities::sleep(10);
    clockEightTimes();
    const int reading = readFpgaRegister(kMonitor);
    disableExternalBus();
    return reading;
}
