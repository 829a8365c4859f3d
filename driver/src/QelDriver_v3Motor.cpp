/*
 * Runs the motor controller that sits in bank 2 behind the external bus. It can switch the motor
 * on and off, step it, put it in auto mode, read its switches and temperature, and load its table
 * memory. Most public methods take the driver lock and return false on a closed board. They then
 * enable the external bus, select sub-register 4, write the registers in a fixed order and disable
 * the bus again. A register number means nothing until writeBankReg has picked a sub-register, so
 * register 11 under sub-register 7 is a different register from register 11 under sub-register 4.
 */
#include <vrk_driver/QelDriver_v3.h>
#include <vrk_utils/OsUtilities.h>

#include "MotorStatusCommand.h"
#include "TableLimits.h"

using vrk::driver::sendMotorStatusCommand;

namespace {

// The motor controller answers in bank 2, sub-register 4, with more of its
// parameters in sub-register 7.
constexpr unsigned char kMotorBank = 2;
constexpr unsigned char kMotorSub = 4;
constexpr unsigned char kMotorExtraSub = 7;

// Commands go in with bit 6 clear and then set: 0x96 then 0xD6 to switch on, 0x97 then 0xD7 to
// move, 0x82 then 0xC2 to switch off.
constexpr int kCommand = 1;  // strobed by bit 6
constexpr int kStatusA = 2;
constexpr int kSteps = 3;
constexpr int kTemperature = 4;
constexpr int kControl = 5;
constexpr int kStatusB = 6;
constexpr int kAutoLevel = 8;
constexpr int kTableLength = 9;
// The table length goes to the controller in two 8-bit registers: a count of
// the whole motor memory would reach it as 0.
constexpr int kMaxTableLength = vrk::driver::kMotorMemoryWords - 1;

}  // namespace

// Takes no lock; enableMotor calls it with its lock held. It spreads the stored parameters over
// both sub-registers and ends with the bus disabled. m_motorParam2 loses its two low bits: for
// 0x1234, register 11 gets (0x1234 >> 2) & 0xFF = 0x8D and register 12 gets 4. The second byte of
// m_motorParam3 goes to register 11 of sub-register 7.
bool QelDriver_v3::loadMotorControlParams() {
    enableExternalBus();
    writeBankReg(kMotorBank, kMotorExtraSub);
    writeFpgaRegister(2, 0);
    writeFpgaRegister(3, 0);
    writeFpgaRegister(5, m_motorControlValue);
    for (const int reg : {7, 6, 9, 8}) {
        writeFpgaRegister(reg, 0);
    }
    writeFpgaRegister(4, 10);
    writeBankReg(kMotorBank, kMotorSub);
    writeFpgaRegister(10, m_motorParam1);
    writeFpgaRegister(11, (m_motorParam2 >> 2) & 0xFF);
    writeFpgaRegister(12, (m_motorParam2 >> 10) & 0xFF);
    writeFpgaRegister(7, m_motorParam3);
    writeBankReg(kMotorBank, kMotorExtraSub);
    writeFpgaRegister(11, (m_motorParam3 >> 8) & 0xFF);
    writeBankReg(kMotorBank, kMotorSub);
    // Bit 0 of the control register is pulsed, leaving it at 8, the value the other methods write
    // before a command.
    writeFpgaRegister(kControl, 9);
    writeFpgaRegister(kControl, 8);
    disableExternalBus();
    return true;
}

bool QelDriver_v3::enableMotor(bool on) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::enableMotor")) {
        return false;
    }
    // Each pause is OsUtilities::sleep(1). Before either branch, bit 6 of the control register is
    // pulsed (0x48, then back to 8).
    const auto pause = [] { OsUtilities::sleep(1); };
    enableExternalBus();
    writeBankReg(kMotorBank, kMotorSub);
    pause();
    writeFpgaRegister(kControl, 0x48);
    pause();
    writeFpgaRegister(kControl, 8);
    pause();
    if (on) {
        writeFpgaRegister(kCommand, 0x90);
        pause();
        writeFpgaRegister(kControl, 8);
        writeFpgaRegister(kCommand, 0x96);
        writeFpgaRegister(kCommand, 0xD6);
        // Reselects its sub-registers itself and disables the bus when done, so the disable below
        // finds the bus already off.
        loadMotorControlParams();
    } else {
        writeFpgaRegister(kCommand, 0x82);
        pause();
        writeFpgaRegister(kCommand, 0xC2);
        pause();
        // Clears the command register; the on branch leaves 0xD6 there.
        writeFpgaRegister(kCommand, 0);
    }
    disableExternalBus();
    return true;
}

bool QelDriver_v3::moveMotor(bool direction, bool flag, int steps) {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::moveMotor")) {
        return false;
    }
    // motorStepWord builds the step-register value; a negative result refuses the move before the
    // bus is touched.
    const int stepWord = motorStepWord(direction, flag, steps);
    if (stepWord < 0) {
        return false;
    }
    enableExternalBus();
    writeBankReg(kMotorBank, kMotorSub);
    writeFpgaRegister(kControl, 8);
    writeFpgaRegister(kSteps, stepWord);
    writeFpgaRegister(kCommand, 0x97);
    writeFpgaRegister(kCommand, 0xD7);
    disableExternalBus();
    return true;
}

bool QelDriver_v3::setMotorAutoMode() {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::setMotorAutoMode")) {
        return false;
    }
    enableExternalBus();
    writeBankReg(kMotorBank, kMotorSub);
    writeFpgaRegister(kControl, 8);
    OsUtilities::sleep(1);
    // The auto level is written while the control register holds 0x3C. Bit 0 is then pulsed
    // (0x3D), and the register is left at 0x3C.
    writeFpgaRegister(kControl, 0x3C);
    writeFpgaRegister(kAutoLevel, 0);
    OsUtilities::sleep(1);
    writeFpgaRegister(kControl, 0x3D);
    OsUtilities::sleep(1);
    writeFpgaRegister(kControl, 0x3C);
    disableExternalBus();
    return true;
}

bool QelDriver_v3::readMotorSwitches(bool& a, bool& b, bool& c) const {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::readMotorSwitches")) {
        return false;
    }
    enableExternalBus();
    writeBankReg(kMotorBank, kMotorSub);
    // The same status command serves the temperature read. Here the switch states come through
    // readMotorInfo after the bus is disabled, while the temperature is read with the bus still
    // enabled.
    sendMotorStatusCommand([this](int reg, int value) { writeFpgaRegister(reg, value); },
                           {kCommand, kSteps, kControl});
    OsUtilities::sleep(1);
    disableExternalBus();
    motorInformation info{};
    readMotorInfo(&info);
    // Flags 4 to 6 of the motor information; on a closed board a, b and c keep whatever the caller
    // passed.
    a = info.flags[4];
    b = info.flags[5];
    c = info.flags[6];
    return true;
}

bool QelDriver_v3::readMotorTemperatureSensor(int& temperature) const {
    const auto guard = lockDriver();
    if (boardClosed("QelDriver::readMotorTemperatureSensor")) {
        return false;
    }
    enableExternalBus();
    writeBankReg(kMotorBank, kMotorSub);
    sendMotorStatusCommand([this](int reg, int value) { writeFpgaRegister(reg, value); },
                           {kCommand, kSteps, kControl});
    // Waits 20 sleep units, against 1 for the switch read, before sampling register 4.
    OsUtilities::sleep(20);
    temperature = readFpgaRegister(kTemperature);
    disableExternalBus();
    return true;
}

// Takes neither the driver lock nor the closed-board check that the other readers make.
void QelDriver_v3::readMotorRegisters(int& a, int& b) const {
    enableExternalBus();
    writeBankReg(kMotorBank, kMotorSub);
    a = readFpgaRegister(kStatusA);
    b = readFpgaRegister(kStatusB);
    disableExternalBus();
}

bool QelDriver_v3::loadMotorData(int* data, int count) {
    const auto guard = lockDriver();
    if (!motorDataFits(data, count, kMaxTableLength,
                       "Table longer than the 16-bit table length field holds")) {
        return false;
    }
    // Each word goes through writeFpgaMotorMemory, which enables and disables the bus for every
    // word, before the length registers are set.
    for (int i = 0; i < count; ++i) {
        writeFpgaMotorMemory(i, data[i]);
    }
    enableExternalBus();
    writeBankReg(kMotorBank, kMotorSub);
    writeFpgaRegister(kTableLength, count);
    writeBankReg(kMotorBank, kMotorExtraSub);
    // The length's high byte sits under sub-register 7. For count 300 (0x12C), register 10 gets 1,
    // while register 9 of sub-register 4 was given the whole count. Bit 0 of register 1 is then
    // pulsed.
    writeFpgaRegister(10, (count >> 8) & 0xFF);
    writeFpgaRegister(1, 0);
    writeFpgaRegister(1, 1);
    writeFpgaRegister(1, 0);
    disableExternalBus();
    return true;
}
