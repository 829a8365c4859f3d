#pragma once

namespace vrk::driver {

// The longest motor sweep, in steps, that a probe may describe. The motor
// memory holds 0x10000 step words of at most 63 steps each, so no sweep the
// board can be given goes further; homing counts such a sweep in a few
// million moves, well inside an int.
inline constexpr int kMaxMotorSweepSteps = 0x10000 * 63;

// Whether a probe's motor step count can drive its motor: 0 (no motor) or a
// sweep the motor memory can hold.
constexpr bool motorStepsUsable(int steps) {
    return steps >= 0 && steps <= kMaxMotorSweepSteps;
}

}  // namespace vrk::driver
