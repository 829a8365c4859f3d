#include <gtest/gtest.h>

#include "MissingBoardReport.h"

namespace vrk::sdk {
namespace {

// Whatever the variable holds, the line says that no board was found and,
// unless it asked for a simulated board, how to ask for one.
TEST(MissingBoardReportTest, SaysHowToAskForTheSimulatedBoard) {
    struct Case {
        const char* variable;
        const char* line;
    };
    const std::string prefix = "init(): could not find ultrasound electronics: ";
    const Case cases[] = {
        {nullptr,
         "no board found (VRK_SIMULATED_BOARD is unset: set it to 2 or 3 to use the "
         "simulated board of that generation)\n"},
        {"7",
         "no board found (VRK_SIMULATED_BOARD=\"7\" asks for no simulated board: set it "
         "to 2 or 3)\n"},
        {"abc",
         "no board found (VRK_SIMULATED_BOARD=\"abc\" asks for no simulated board: set "
         "it to 2 or 3)\n"},
        {"",
         "no board found (VRK_SIMULATED_BOARD=\"\" asks for no simulated board: set it to "
         "2 or 3)\n"},
        {"3", "QelDriver::InitHW - PCI Card not found\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(missingBoardReport(c.variable, "QelDriver::InitHW - PCI Card not found"),
                  prefix + c.line)
            << (c.variable != nullptr ? c.variable : "(unset)");
    }
    EXPECT_EQ(missingBoardReport("2", ""), prefix + "no board found\n");
}

}  // namespace
}  // namespace vrk::sdk
