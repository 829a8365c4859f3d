#pragma once

namespace vrk::driver {

// The power monitor is an 8-bit converter over 0 to 5 V that sees the
// positive rail through a divider of k and the negative rail through a
// divider of k against a 5 V reference; k is 39 on the version 3 supply and
// 13 on the others. Computed in double: integer arithmetic would lose every
// low voltage.
inline double monitorScale(int powerVersion) {
    return 39.0 / (powerVersion == 3 ? 1 : 3);
}

inline double monitorPositiveVolts(int reading, double scale) {
    return reading * 5.0 / 255.0 * scale;
}

inline double monitorNegativeVolts(int reading, double scale) {
    return -((5.0 - reading * 5.0 / 255.0) * scale - 5.0);
}

}  // namespace vrk::driver
