#include "MissingBoardReport.h"

#include <cstring>

namespace vrk::sdk {

std::string missingBoardReport(const char* variable, const std::string& driverError) {
    std::string line = "init(): could not find ultrasound electronics: ";
    if (variable == nullptr) {
        return line + "no board found (VRK_SIMULATED_BOARD is unset: set it to 2 or 3 " +
               "to use the simulated board of that generation)\n";
    }
    if (std::strcmp(variable, "2") != 0 && std::strcmp(variable, "3") != 0) {
        return line + "no board found (VRK_SIMULATED_BOARD=\"" + variable +
               "\" asks for no simulated board: set it to 2 or 3)\n";
    }
    // A simulated board was asked for, so the driver's reason is the news.
    return line + (driverError.empty() ? "no board found" : driverError) + "\n";
}

}  // namespace vrk::sdk
