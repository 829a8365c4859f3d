#pragma once

#include <string>

namespace vrk::sdk {

// The line init prints when the driver finds no board. Without hardware the
// simulated board is the only one there is, and it is asked for through
// VRK_SIMULATED_BOARD (2 or 3); variable is that variable's value (null when
// unset) and driverError the driver's own account of the failure.
std::string missingBoardReport(const char* variable, const std::string& driverError);

}  // namespace vrk::sdk
