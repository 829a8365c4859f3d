/*
 * Drives the first-generation motor controller through FPGA registers 0x40008 to 0x4000E. Commands
 * go to kCommand twice, the second time with bit 6 added (0x83, then 0xC3). Every method here
 * except readMotorRegisters enables the external bus around its writes; the public ones also take
 * the driver lock and refuse a closed board. Status is read by sending sendMotorStatusCommand,
 * waiting, and then reading registers.
 */
#include <vrk_driver/QelDriver_v1.h>
#include <vrk_utils/OsUtilities.h>

#include "MotorStatusCommand.h"
#include "TableLimits.h"

using vrk::driver::sendMotorStatusCommand;

namespace {

// The motor controller's registers.
constexpr int kCommand = 0x40008;  // strobed by bit 6; status A on reads
constexpr int kSteps = 0x40009;    // step word; temperature on reads
constexpr int kControl = 0x4000A;  // status B on reads
constexpr int kAutoLevel = 0x4000B;
constexpr int kParam3 = 0x4000C;
constexpr int kTableLength = 0x4000D;
constexpr int kParams = 0x4000E;
// The table length register takes any count the motor memory holds.
constexpr int kMaxTableLength = vrk::driver::kMotorMemoryWords;

}  // namespace

bool QelDriver_v1::loadMotorControlParams() {
    enableExternalBus();
    // kParams takes three writes in order: param1, then bits 2-9 and bits 10-17 of param2, whose
    // low two bits are dropped.
    writeFpgaRegister(kParams, m_motorParam1);
    writeFpgaRegister(kParams, (m_motorParam2 >> 2) & 0xFF);
    writeFpgaRegister(kParams, (m_motorParam2 >> 10) & 0xFF);
    writeFpgaRegister(kParam3, m_motorParam3);
    // kControl is pulsed to 1 and back to 0 after the parameters are written.
    writeFpgaRegister(kControl, 1);
    writeFpgaRegister(kControl, 0);
    disableExternalBus();
    return true;
}

bool QelDriver_v1::enableMotor(bool on) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::enableMotor")) {
        return false;
    }
    // Each pause is 1 ms between register writes.
    const auto pause = [] { OsUtilities::sleep(1); };
    enableExternalBus();
    pause();
    writeFpgaRegister(kControl, 0x40);
    pause();
    writeFpgaRegister(kControl, 0);
    pause();
    if (on) {
        writeFpgaRegister(kCommand, 0x80);
        pause();
        writeFpgaRegister(kControl, 0);
        writeFpgaRegister(kCommand, 0x86);
        writeFpgaRegister(kCommand, 0xC6);
        // Switching on ends by loading the parameters, which also pulses kControl again.
        loadMotorControlParams();
    } else {
        writeFpgaRegister(kCommand, 0x82);
        pause();
        writeFpgaRegister(kCommand, 0xC2);
        pause();
        writeFpgaRegister(kCommand, 0);
    }
    disableExternalBus();
    return true;
}

bool QelDriver_v1::moveMotor(bool direction, bool flag, int steps) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::moveMotor")) {
        return false;
    }
    // motorStepWord gives a negative value for a request it rejects, and nothing is written then.
    const int stepWord = motorStepWord(direction, flag, steps);
    if (stepWord < 0) {
        return false;
    }
    enableExternalBus();
    writeFpgaRegister(kControl, 0);
    writeFpgaRegister(kSteps, stepWord);
    writeFpgaRegister(kCommand, 0x83);
    writeFpgaRegister(kCommand, 0xC3);
    disableExternalBus();
    return true;
}

bool QelDriver_v1::setMotorAutoMode() {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::setMotorAutoMode")) {
        return false;
    }
    enableExternalBus();
    writeFpgaRegister(kControl, 0);
    OsUtilities::sleep(1);
    writeFpgaRegister(kControl, 0x34);
    writeFpgaRegister(kAutoLevel, 0);
    OsUtilities::sleep(1);
    writeFpgaRegister(kControl, 0x35);
    OsUtilities::sleep(1);
    writeFpgaRegister(kControl, 0x34);
    disableExternalBus();
    return true;
}

bool QelDriver_v1::readMotorSwitches(bool& a, bool& b, bool& c) const {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::readMotorSwitches")) {
        return false;
    }
    enableExternalBus();
    sendMotorStatusCommand([this](int reg, int value) { writeFpgaRegister(reg, value); },
                           {kCommand, kSteps, kControl});
    // 1 ms for the status to settle before readMotorInfo reads it.
    OsUtilities::sleep(1);
    disableExternalBus();
    motorInformation info{};
    readMotorInfo(&info);
    // Only flags 4 to 6 of the motor information are returned.
    a = info.flags[4];
    b = info.flags[5];
    c = info.flags[6];
    return true;
}

bool QelDriver_v1::readMotorTemperatureSensor(int& temperature) const {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::readMotorTemperatureSensor")) {
        return false;
    }
    enableExternalBus();
    sendMotorStatusCommand([this](int reg, int value) { writeFpgaRegister(reg, value); },
                           {kCommand, kSteps, kControl});
    // The temperature needs 20 ms, after which kSteps reads it back.
    OsUtilities::sleep(20);
    temperature = readFpgaRegister(kSteps);
    disableExternalBus();
    return true;
}

// Takes no lock and does not check that the board is open.
void QelDriver_v1::readMotorRegisters(int& a, int& b) const {
    enableExternalBus();
    a = readFpgaRegister(kCommand);
    b = readFpgaRegister(kControl);
    disableExternalBus();
}

bool QelDriver_v1::loadMotorData(int* data, int count) {
    const auto guard = lockDriver();
    // Words past the memory's end would wrap round onto its first ones.
    if (!motorDataFits(data, count, kMaxTableLength, "Table longer than the motor memory")) {
        return false;
    }
    // Words go to addresses 0 to count-1, and only then is the length register set.
    for (int i = 0; i < count; ++i) {
        writeFpgaMotorMemory(i, data[i]);
    }
    enableExternalBus();
    writeFpgaRegister(kTableLength, count);
    disableExternalBus();
    return true;
}
