/*
 * Reads a power monitor channel through a serial converter. The channel's three bits stay in the
 * control register while the clock bit is toggled, the convert bit is pulsed, and the clock is
 * toggled again. The reading register is then read. readPowerMonitor wraps the conversion with the
 * external bus.
 */
#include <vrk_driver/QelDriver_v2.h>
#include <vrk_utils/OsUtilities.h>

namespace {

constexpr int kMonitor = 6;
constexpr int kMonitorClock = 0x08;
constexpr int kMonitorConvert = 0x10;

}  // namespace

int QelDriver_v2::readPowerMonitor(int channel) const {
    enableExternalBus();
    const int reading = convertPowerMonitor(channel, kMonitor, kMonitor);
    disableExternalBus();
    return reading;
}

int QelDriver_v2::convertPowerMonitor(int channel, int controlRegister, int readingRegister) const {
    // The channel is masked to 0 to 7, so channel 9 reads channel 1.
    const int c = channel & 7;
    const auto clockEightTimes = [&] {
        // Eight clocks are given before the convert pulse and eight after it; the sleeps are 1, 1
        // and 10.
        for (int i = 0; i < 8; ++i) {
            writeFpgaRegister(controlRegister, c);
            writeFpgaRegister(controlRegister, c | kMonitorClock);
        }
    };
    writeFpgaRegister(controlRegister, c);
    OsUtilities::sleep(1);
    clockEightTimes();
    writeFpgaRegister(controlRegister, c | kMonitorConvert);
    OsUtilities::sleep(1);
    writeFpgaRegister(controlRegister, c);
    OsUtilities::sleep(10);
    clockEightTimes();
    return readFpgaRegister(readingRegister);
}
