#pragma once

// Test seams for the driver on the simulated board: a sleep replacement that
// only records, a fixture that installs a board before each test, and a
// driver subclass that opens the protected primitives to the tests.

#include <gtest/gtest.h>
#include <vrk_driver/vrk_driver.h>
#include <vrk_platform/vrk_platform.h>
#include <vrk_utils/SleepClock.h>

#include <memory>
#include <string>
#include <vector>

namespace vrk::test {

// Every OsUtilities::sleep request of the driver, in milliseconds.
inline std::vector<int>& recordedSleeps() {
    static std::vector<int> sleeps;
    return sleeps;
}

inline void recordSleep(int milliseconds) {
    recordedSleeps().push_back(milliseconds);
}

// Opens the protected operations and fields of a driver generation.
template <typename Driver>
class Exposed : public Driver {
  public:
    using Driver::disableExternalBus;
    using Driver::enableExternalBus;
    using Driver::lockDriver;
    using Driver::performDdrClockPhaseAlign;
    using Driver::readDWord;
    using Driver::readDWordBlock;
    using Driver::readFpgaMemory;
    using Driver::readFpgaMotorMemory;
    using Driver::readFpgaRegister;
    using Driver::writeBankReg;
    using Driver::writeDWord;
    using Driver::writeDWordBlock;
    using Driver::writeFifoRegister;
    using Driver::writeFpgaMemory;
    using Driver::writeFpgaMotorMemory;
    using Driver::writeFpgaRegister;
    using Driver::writeMainRegister;
    using Driver::writeRegister;
    using Driver::writeSerialFpgaData;

    const QelProbe& probe() const { return this->m_probe; }
    const std::string& firmwarePath() const { return this->m_firmwarePath; }
    int mainShadow() const { return this->m_mainRegister; }
    int fifoShadow() const { return this->m_fifoRegister; }
    int phaseSetting() const { return this->m_phaseSetting; }
    bool motorRunning() const { return this->m_motorRunning; }
    void setCwBits(int bits) { this->m_cwBits = bits; }
};

// The second generation runs on the first generation's primitives.
using ExposedV2 = Exposed<QelDriver_v2>;

// The third generation adds the receive alignment and the ADC access.
class ExposedV3 : public Exposed<QelDriver_v3> {
  public:
    using QelDriver_v3::accessSPI;
    using QelDriver_v3::calibrateADC;
    using QelDriver_v3::performPhaseAlignment;
    using QelDriver_v3::writeADC;
};

// Installs a simulated board (generation 3 unless a test changes the
// configuration and calls install() again) and the recording sleep; puts
// back the environment's board and the real sleep afterwards.
class SimulatedBoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        recordedSleeps().clear();
        m_previousSleep = setSleepFunction(&recordSleep);
        install();
    }

    void TearDown() override {
        board::uninstallSimulatedBoard();
        setSleepFunction(m_previousSleep);
    }

    void install() { m_installed = board::installSimulatedBoard(config); }
    void useGeneration(int generation) {
        config.generation = generation;
        install();
    }

    board::SimulatedBoard& board() { return m_installed.first(); }
    pci::KernelDevice& kernel() { return *m_installed.kernel; }

    board::BoardConfig config;

  private:
    board::InstalledBoards m_installed;
    SleepFunction m_previousSleep = nullptr;
};

}  // namespace vrk::test
