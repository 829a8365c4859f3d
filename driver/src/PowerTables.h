#pragma once

#include <cstdint>

// Expected rail voltages per level index and the shift-register codes of the
// power-supply versions.
namespace vrk::driver {

extern const double kPowerPosVolts12[16];
extern const double kPowerNegVolts12[16];
extern const int32_t kPowerPosVolts3[16];
extern const int32_t kPowerNegVolts3[16];
extern const double kPowerPosVolts4[16];
extern const double kPowerNegVolts4[16];
extern const double kPowerPosVolts5[16];
extern const double kPowerNegVolts5[16];
extern const uint16_t kPowerPosCodes3[16];
extern const uint16_t kPowerNegCodes3[16];
extern const uint16_t kPowerPosCodes5[16];
extern const uint16_t kPowerNegCodes5[16];

}  // namespace vrk::driver
