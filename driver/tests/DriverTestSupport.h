#pragma once

// Test seams for the driver on the simulated board: a sleep replacement that
// only records, a fixture that installs a board before each test, and a
// driver subclass that opens the protected primitives to the tests.

#include <gtest/gtest.h>
#include <vrk_board/vrk_board.h>
#include <vrk_driver/vrk_driver.h>
#include <vrk_pci/vrk_pci.h>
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

// Opens every protected operation and field of a driver generation to the tests.
template <typename Driver>
class Exposed : public Driver {
  public:
    using Driver::clearProtectedEProm;
    using Driver::clearUserEProm;
    using Driver::delayEProm;
    using Driver::disableExternalBus;
    using Driver::enableEPromWrite;
    using Driver::enableExternalBus;
    using Driver::error;
    using Driver::loadFirmwareProgram;
    using Driver::loadMainModule;
    using Driver::loadMotorControlParams;
    using Driver::loadPci;
    using Driver::lockDriver;
    using Driver::openBoard;
    using Driver::performDdrClockPhaseAlign;
    using Driver::readDWord;
    using Driver::readDWordBlock;
    using Driver::readEPromBit;
    using Driver::readEPromData;
    using Driver::readEPromWord;
    using Driver::readFpgaMemory;
    using Driver::readFpgaMotorMemory;
    using Driver::readFpgaRegister;
    using Driver::readMotorRegisters;
    using Driver::readPowerMonitor;
    using Driver::reset;
    using Driver::resetCWParameter;
    using Driver::resetPciInterface;
    using Driver::selectPowerAction;
    using Driver::selectProbeConnector;
    using Driver::setEPromCS;
    using Driver::startDMA;
    using Driver::stopDMA;
    using Driver::testMemory;
    using Driver::testMotorMemory;
    using Driver::testPower;
    using Driver::testPowerVersion5;
    using Driver::testReadPowerMonitor;
    using Driver::writeBankReg;
    using Driver::writeDWord;
    using Driver::writeDWordBlock;
    using Driver::writeEPromBit;
    using Driver::writeEPromData;
    using Driver::writeEPromWord;
    using Driver::writeFifoRegister;
    using Driver::writeFpgaMemory;
    using Driver::writeFpgaMotorMemory;
    using Driver::writeFpgaRegister;
    using Driver::writeMainRegister;
    using Driver::writePowerSerial2Parallel;
    using Driver::writeProbeRegister;
    using Driver::writeRegister;
    using Driver::writeSerialFpgaData;

    using Driver::m_bank;
    using Driver::m_bankRegister;
    using Driver::m_bncControl;
    using Driver::m_board;
    using Driver::m_channelCount;
    using Driver::m_connectorLine;
    using Driver::m_controlWord;
    using Driver::m_cwBits;
    using Driver::m_cwRunning;
    using Driver::m_ddr;
    using Driver::m_disabled;
    using Driver::m_fifoRegister;
    using Driver::m_firmwarePath;
    using Driver::m_homeBeforeRun;
    using Driver::m_homeSteps;
    using Driver::m_lastError;
    using Driver::m_mainRegister;
    using Driver::m_motorControlActive;
    using Driver::m_motorControlValue;
    using Driver::m_motorParam1;
    using Driver::m_motorParam2;
    using Driver::m_motorParam3;
    using Driver::m_motorRunning;
    using Driver::m_open;
    using Driver::m_pciOpen;
    using Driver::m_pciVersion;
    using Driver::m_phaseSetting;
    using Driver::m_powerNegCodes3;
    using Driver::m_powerNegCodes5;
    using Driver::m_powerNegIndex;
    using Driver::m_powerNegVolts;
    using Driver::m_powerNegVolts3;
    using Driver::m_powerPosCodes3;
    using Driver::m_powerPosCodes5;
    using Driver::m_powerPosIndex;
    using Driver::m_powerPosVolts;
    using Driver::m_powerPosVolts3;
    using Driver::m_powerShift3;
    using Driver::m_powerShift45;
    using Driver::m_powerTestTimeout;
    using Driver::m_powerTolerance;
    using Driver::m_powerVersion;
    using Driver::m_probe;
    using Driver::m_runControl;
    using Driver::m_running;
    using Driver::m_secondPath;
    using Driver::m_tgcSensitivity;
    using Driver::m_txMasterFirmwareId;
    using Driver::m_watchdog;
};

// The second generation runs on the first generation's primitives.
using ExposedV2 = Exposed<QelDriver_v2>;

// The third generation adds the receive alignment and the ADC access.
class ExposedV3 : public Exposed<QelDriver_v3> {
  public:
    using QelDriver_v3::accessSPI;
    using QelDriver_v3::calibrateADC;
    using QelDriver_v3::performPhaseAlignment;
    using QelDriver_v3::programVCA;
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
