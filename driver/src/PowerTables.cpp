/*
 * Defines the constant per-level tables, each of 16 entries indexed by power level: the expected
 * positive and negative rail voltages, and the shift-register codes for the tables named 3 and 5.
 */
#include "PowerTables.h"

namespace vrk::driver {

// Every voltage table rises with the index, positive rails from their lowest value and negative
// rails from their most negative toward zero, so indices 0 and 15 hold each rail's extremes.
const double kPowerPosVolts12[16] = {6, 6, 7, 7, 7, 7, 7, 9, 16, 18, 22, 25, 25, 32, 42, 47};
const double kPowerNegVolts12[16] = {-47, -42, -32, -26, -26, -22, -19, -16,
                                     -9,  -7,  -7,  -7,  -7,  -7,  -6,  -6};
// The version-3 voltages are whole numbers held as int32_t, unlike the double tables around them.
const int32_t kPowerPosVolts3[16] = {7, 11, 17, 24, 26, 32, 33, 36, 45, 50, 53, 64, 67, 74, 83, 89};
const int32_t kPowerNegVolts3[16] = {-88, -82, -73, -66, -63, -53, -50, -44,
                                     -34, -33, -31, -24, -23, -16, -9,  -5};
const double kPowerPosVolts4[16] = {2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5,
                                    16,  18,  22,  25,  25,  32,  42,  47};
const double kPowerNegVolts4[16] = {-47,  -42,  -32,  -26,  -26,  -22,  -19,  -16,
                                    -2.5, -2.5, -2.5, -2.5, -2.5, -2.5, -2.5, -2.5};
const double kPowerPosVolts5[16] = {2.24,  9.97,  10.91, 12.29, 14.22, 15.72, 17.59, 19.12,
                                    22.17, 24.73, 27.02, 30.94, 37.32, 40.02, 45.42, 48.68};
const double kPowerNegVolts5[16] = {-48.53, -45.73, -39.76, -36.96, -30.84, -26.57, -24.82, -22.12,
                                    -19.11, -17.04, -15.29, -13.25, -12.08, -10.8,  -9.53,  -2.51};
const uint16_t kPowerPosCodes3[16] = {0x17F, 0x1BF, 0x1C0, 0x1CF, 0x1E0, 0x1DE, 0x1DF, 0x1F0,
                                      0x2EF, 0x2F8, 0x4F7, 0x8FB, 0x8FC, 0xFD,  0xFE,  0xFF};
const uint16_t kPowerNegCodes3[16] = {0x0,   0x1,   0x2,   0x803, 0x804, 0x408, 0x207, 0x210,
                                      0x10F, 0x120, 0x121, 0x11F, 0x130, 0x13F, 0x140, 0x180};
const uint16_t kPowerPosCodes5[16] = {0x7A, 0xDC, 0xE1, 0xE5, 0xEB, 0xED, 0xF0, 0xF2,
                                      0xF4, 0xF6, 0xF9, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
const uint16_t kPowerNegCodes5[16] = {0x0, 0x1,  0x2,  0x3,  0x4,  0x6,  0x9,  0xB,
                                      0xD, 0x10, 0x13, 0x16, 0x1B, 0x1E, 0x24, 0xAF};

}  // namespace vrk::driver
