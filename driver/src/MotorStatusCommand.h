#pragma once

#include <vrk_utils/OsUtilities.h>

namespace vrk::driver {

// Where the motor controller takes its status command; the addresses differ
// between the board generations.
struct MotorCommandRegisters {
    int command;
    int steps;
    int control;
};

// The status command that precedes the switch and temperature reads, with a
// millisecond between its writes. write(register, value) reaches the motor
// controller.
template <typename Write>
void sendMotorStatusCommand(Write write, MotorCommandRegisters registers) {
    write(registers.control, 8);
    OsUtilities::sleep(1);
    write(registers.steps, 1);
    OsUtilities::sleep(1);
    write(registers.command, 0x8B);
    OsUtilities::sleep(1);
    write(registers.command, 0xCB);
}

}  // namespace vrk::driver
