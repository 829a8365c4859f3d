#pragma once

// A fixture for the board's control functions: it opens a driver of the
// board's generation on the simulated board and reaches its protected
// operations and fields.

#include <memory>
#include <numeric>

#include "DriverTestSupport.h"

namespace vrk::test {

class ControlTest : public SimulatedBoardTest {
  protected:
    // Installs the board as configured and opens a driver of its generation
    // with the given power-supply version.
    void openDriver(int powerVersion = 2) {
        install();
        if (config.generation == 2) {
            m_driver = std::make_unique<ExposedV2>();
        } else {
            m_driver = std::make_unique<ExposedV3>();
        }
        driver().setConfiguration(2, powerVersion, 64, 1);
        ASSERT_TRUE(driver().init(true));
        recordedSleeps().clear();
    }

    QelDriver& driver() { return *m_driver; }

    // Runs an operation on the protected face of whichever generation is open.
    template <typename Operation>
    auto exposed(Operation operation) {
        if (auto* second = dynamic_cast<ExposedV2*>(m_driver.get())) {
            return operation(*second);
        }
        return operation(static_cast<Exposed<QelDriver_v3>&>(dynamic_cast<ExposedV3&>(*m_driver)));
    }

    static long sleptMilliseconds() {
        const auto& sleeps = recordedSleeps();
        return std::accumulate(sleeps.begin(), sleeps.end(), 0L);
    }

  private:
    std::unique_ptr<QelDriver> m_driver;
};

}  // namespace vrk::test
