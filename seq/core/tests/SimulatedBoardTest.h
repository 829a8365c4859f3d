#pragma once

#include <gtest/gtest.h>
#include <vrk_board/BoardInstall.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_utils/SleepClock.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace vrk::seq::test {

// Fills a block before a run so that bytes no frame reached stand out.
constexpr unsigned char kUntouched = 0xA5;

// The little-endian word at a place in a block: the frame or line tag.
inline uint32_t wordAt(const unsigned char* place) {
    uint32_t word = 0;
    std::memcpy(&word, place, sizeof word);
    return word;
}

// What the driver is told of the board before init: a board of 64 channels
// of the given generation (power supply 4 on the third, 3 on the others),
// behind the given PCI interface, with or without DDR memory.
struct BoardSetup {
    int pciVersion = 3;
    bool ddr = true;
    int generation = 3;
};

// A sequence run as a host runs it: a simulated board (third generation
// unless the setup says otherwise) stepping frame by frame, its driver
// initialised and enabled, and no real sleeping.
class SimulatedBoardTest : public ::testing::Test {
  protected:
    explicit SimulatedBoardTest(BoardSetup setup = {}) : m_setup(setup) {}

    void SetUp() override {
        m_previousSleep = vrk::setSleepFunction(&noSleep);
        vrk::board::BoardConfig config;
        config.generation = m_setup.generation;
        config.stepFrames = true;
        m_installed = vrk::board::installSimulatedBoard(config);
        driver.reset(QelDriverFactory::newDriver(m_setup.generation));
        driver->setConfiguration(m_setup.pciVersion, m_setup.generation == 3 ? 4 : 3, 64,
                                 m_setup.ddr ? 1 : 0);
        ASSERT_TRUE(driver->init(true));
        driver->disableDriver(false);
    }

    void TearDown() override {
        driver.reset();
        vrk::board::uninstallSimulatedBoard();
        vrk::setSleepFunction(m_previousSleep);
    }

    vrk::board::SimulatedBoard& board() { return m_installed.first(); }

    std::unique_ptr<QelDriver> driver;

  private:
    static void noSleep(int) {}

    BoardSetup m_setup;
    vrk::board::InstalledBoards m_installed;
    vrk::SleepFunction m_previousSleep = nullptr;
};

}  // namespace vrk::seq::test
