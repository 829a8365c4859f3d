#pragma once

#include <cstdint>
#include <optional>

namespace vrk::board {

// The transmit power supply fitted to the board and what its monitor reads
// back of the two rails.
struct PowerSupplyConfig {
    // The supply's version, 1 to 5, as the driver is configured for it. 0 is
    // the one the acquisition engine configures: 4 on the third generation,
    // 2 on the second.
    int version = 0;
    // A rail held at a voltage whatever level is programmed (none: the
    // nominal voltage of the programmed level).
    std::optional<double> positiveVolts;
    std::optional<double> negativeVolts;
    // Volts added to what a rail would carry.
    double positiveOffset = 0.0;
    double negativeOffset = 0.0;
};

// The motor of a motor probe on connector 0 and its controller. The motor
// moves between end stops at 0 and the travel; a home switch outside them
// is never reached.
struct MotorConfig {
    int travel = 200;        // steps between the end stops
    int startPosition = 40;  // steps, where the motor stands at power-up
    int homePosition = 0;    // steps, where the home switch closes
    int busyReads = 2;       // status reads a move stays busy for
    uint32_t switches = 0;   // the three limit switches, bits 0 to 2
    int temperature = 35;    // the temperature sensor's 8-bit reading
};

}  // namespace vrk::board
