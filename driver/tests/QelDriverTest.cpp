/*
 * Unit tests for the QelDriver family that QelDriverFactory builds. The first tests check
 * per-generation defaults, capabilities and gain figures without any hardware. The fixture tests
 * open a simulated board and kernel device, then read the board's access trace, register areas and
 * open-card count to see what init and shutdown did. The error tests pin exact getLastError texts
 * and check that a failed call leaves the open flags and the handle as they were. The last tests
 * cover settings paths, the driver lock blocking public calls from another thread, and
 * DmaBufferLock mapping a host buffer to board-reachable bus addresses.
 */
#include <vrk_driver/DmaBufferLock.h>
#include <vrk_pci/DmaLock.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "DriverTestSupport.h"

using vrk::test::ExposedV2;
using vrk::test::ExposedV3;
using vrk::test::SimulatedBoardTest;

namespace {

// Shared because the no-card text is expected from several setups: a board configured with zero
// cards, and no board installed with the environment variable unset.
constexpr const char* kNotFound = "QelDriver::InitHW - PCI Card not found";

// Every generation other than 2 and 3 gives nullptr, including the neighbours 1 and 4 and a
// negative one; each accepted driver reports its generation through getUSModuleVersion.
TEST(QelDriverFactoryTest, CreatesOnlyTheSecondAndThirdGeneration) {
    for (int generation : {0, 1, 4, -1}) {
        EXPECT_EQ(QelDriverFactory::newDriver(generation), nullptr) << generation;
    }
    for (int generation : {2, 3}) {
        // The unique_ptr owns the raw pointer that newDriver returns, so each loop pass deletes
        // its driver.
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->getUSModuleVersion(), generation);
    }
}

// Both generations start with identical defaults before any init or setConfiguration: no handle,
// no error text, 64 channels, DDR supported and TGC sensitivity 1000.
TEST(QelDriverTest, FreshDriverIsClosedDisabledAndDefaultConfigured) {
    for (int generation : {2, 3}) {
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
        EXPECT_TRUE(driver->isDisabled());
        EXPECT_FALSE(driver->isOpen());
        EXPECT_FALSE(driver->isPciOpen());
        EXPECT_FALSE(driver->isRunning());
        EXPECT_EQ(driver->getTxMasterFirmwareID(), 1);
        EXPECT_EQ(driver->getPciVersion(), 2);
        EXPECT_EQ(driver->getPowerVersion(), 2);
        EXPECT_EQ(driver->getChannelCount(), 64);
        EXPECT_TRUE(driver->supportsDdr());
        EXPECT_EQ(driver->getTGCSensitivity(), 1000);
        EXPECT_EQ(driver->getWinDriverHandle(), nullptr);
        EXPECT_EQ(driver->getLastError(), "");
        EXPECT_FALSE(driver->isMotorActive());
        EXPECT_EQ(driver->getActiveProbeConnector(), -1);
    }
    // ExposedV3 reaches protected state: the probe id of -1 matches the -1 that
    // getActiveProbeConnector reports above.
    ExposedV3 exposed;
    EXPECT_EQ(exposed.m_probe.id, -1);
    EXPECT_FALSE(exposed.m_motorRunning);
    EXPECT_EQ(exposed.m_phaseSetting, 0);
}

// Calibration and MLA support follow output-trigger support in every row. For example, generation
// 2 supports DDR only with PCI 2 and ddr 1. Generation 3 supports DDR even with ddr 0, and it
// always reports rx speed 2 and gain scale 1.5.
TEST(QelDriverTest, CapabilitiesFollowGenerationAndConfiguration) {
    struct Case {
        int generation;
        int pciVersion;
        int ddr;
        bool inputTrigger, outputTrigger, ddrSupported, sixtyFour;
        int rxSpeed;
        double gainScale;
    };
    const Case cases[] = {
        {2, 1, 0, false, false, false, false, 1, 1.0}, {2, 2, 1, true, false, true, false, 1, 1.0},
        {2, 3, 0, true, true, false, false, 1, 1.0},   {3, 2, 0, true, false, true, true, 2, 1.5},
        {3, 3, 0, true, true, true, true, 2, 1.5},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(c.generation));
        // Power version 3 and 32 channels are the same in every case, so the checks below show
        // these values pass through unchanged.
        driver->setConfiguration(c.pciVersion, 3, 32, c.ddr);
        // The trace label packs both numbers: generation 3 with PCI version 2 shows as 32.
        SCOPED_TRACE(c.generation * 10 + c.pciVersion);
        EXPECT_EQ(driver->getPciVersion(), c.pciVersion);
        EXPECT_EQ(driver->getPowerVersion(), 3);
        EXPECT_EQ(driver->getChannelCount(), 32);
        EXPECT_EQ(driver->supportsInputTrigger(), c.inputTrigger);
        EXPECT_EQ(driver->supportsOutputTrigger(), c.outputTrigger);
        EXPECT_EQ(driver->supportsCalibration(), c.outputTrigger);
        EXPECT_EQ(driver->supportsMla(), c.outputTrigger);
        EXPECT_EQ(driver->supportsDdr(), c.ddrSupported);
        EXPECT_EQ(driver->supports64Channel(), c.sixtyFour);
        EXPECT_EQ(driver->getRxSpeedType(), c.rxSpeed);
        EXPECT_EQ(driver->getGainScaleFactor(), c.gainScale);
    }
}

// The gain multiplier pair is fixed per generation, while TGC sensitivity is a plain setter and
// getter over the default of 1000.
TEST(QelDriverTest, GainFiguresPerGeneration) {
    std::unique_ptr<QelDriver> second(QelDriverFactory::newDriver(2));
    std::unique_ptr<QelDriver> third(QelDriverFactory::newDriver(3));
    EXPECT_EQ(second->getGainMultiplier(), std::make_pair(900, 1500));
    EXPECT_EQ(third->getGainMultiplier(), std::make_pair(500, 1200));
    third->setTGCSensitivity(700);
    EXPECT_EQ(third->getTGCSensitivity(), 700);
}

// The fixture supplies board(), kernel(), config, install() and useGeneration(); after config
// changes, install() must be called to rebuild the board from them.
class QelDriverInitTest : public SimulatedBoardTest {};

// init(true) opens exactly one card and returns the kernel object as the WinDriver handle. It
// resets the bridge once, reloads its configuration once and records a single sleep of 5.
TEST_F(QelDriverInitTest, InitOpensTheCardAndResetsTheBridge) {
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
    // Tracing starts before init so that every board access init makes is captured.
    board().startTrace();
    ASSERT_TRUE(driver->init(true));
    EXPECT_TRUE(driver->isOpen());
    EXPECT_TRUE(driver->isPciOpen());
    EXPECT_EQ(driver->getWinDriverHandle(), &kernel());
    EXPECT_EQ(kernel().openCardCount(), 1);
    EXPECT_EQ(board().area<vrk::board::BridgeRegisters>().softwareResets(), 1);
    EXPECT_EQ(board().area<vrk::board::BridgeRegisters>().configurationReloads(), 1);
    EXPECT_EQ(board().localConfig(vrk::board::kLas0rr), 0xFC000000u);
    EXPECT_EQ(board().localConfig(vrk::board::kLas0ba), 1u);
    EXPECT_EQ(vrk::test::recordedSleeps(), std::vector<int>{5});
    // Board register 0 gets the control word, then every select goes inactive.
    std::vector<std::pair<uint32_t, uint32_t>> spaceWrites;
    // Only space writes are kept; every other kind of access in the trace is ignored.
    for (const auto& access : board().trace()) {
        if (access.kind == vrk::board::BoardAccess::SpaceWrite) {
            spaceWrites.emplace_back(access.address, access.value);
        }
    }
    // The comparison is ordered and exact, so any extra space write, or the two writes swapped,
    // fails the test.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x0000000, 0},
                                                                 {0x0800000, 0xFFFFFFFF}};
    EXPECT_EQ(spaceWrites, expected);
    EXPECT_TRUE(board().anomalies().empty());
}

// init(false) still opens the card, but it must issue no space write at all.
TEST_F(QelDriverInitTest, InitWithoutWritingRegistersLeavesTheBoardAlone) {
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(2));
    board().startTrace();
    ASSERT_TRUE(driver->init(false));
    for (const auto& access : board().trace()) {
        EXPECT_NE(access.kind, vrk::board::BoardAccess::SpaceWrite);
    }
}

// Each of the four failure modes has its own text. In every case, both open flags stay false, the
// handle stays null and no card is left open.
TEST_F(QelDriverInitTest, EachInitFailureHasItsTextAndChangesNoFlag) {
    struct Case {
        const char* name;
        void (*configure)(vrk::board::BoardConfig&);
        const char* text;
    };
    const Case cases[] = {
        {"no kernel device", [](vrk::board::BoardConfig& c) { c.faults.noKernelDevice = true; },
         "QelDriver::InitHW - Invalid WinDriver handle"},
        {"no card", [](vrk::board::BoardConfig& c) { c.cardCount = 0; }, kNotFound},
        {"two cards", [](vrk::board::BoardConfig& c) { c.cardCount = 2; },
         "QelDriver::InitHW - More than 1 PCI Card found"},
        {"open fails", [](vrk::board::BoardConfig& c) { c.faults.openFails = true; },
         "QelDriver::InitHW - Could not open PCI card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting config first makes this case's fault the only one, and install() rebuilds the
        // board from it.
        config = {};
        c.configure(config);
        install();
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
        EXPECT_FALSE(driver->init(true));
        EXPECT_EQ(driver->getLastError(), c.text);
        EXPECT_FALSE(driver->isOpen());
        EXPECT_FALSE(driver->isPciOpen());
        EXPECT_EQ(driver->getWinDriverHandle(), nullptr);
        EXPECT_EQ(kernel().openCardCount(), 0);
    }
}

// A second init while open fails with its own text; it keeps the existing handle and opens no
// second card.
TEST_F(QelDriverInitTest, SecondInitIsRefusedWhileOpen) {
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
    ASSERT_TRUE(driver->init(true));
    void* handle = driver->getWinDriverHandle();
    EXPECT_FALSE(driver->init(true));
    EXPECT_EQ(driver->getLastError(), "QelDriver::InitHW - Hardware already opened");
    EXPECT_TRUE(driver->isOpen());
    EXPECT_EQ(driver->getWinDriverHandle(), handle);
    EXPECT_EQ(kernel().openCardCount(), 1);
}

// shutdown returns false when nothing is open. shutdown(true) closes the card and clears the
// handle. shutdown(false) clears isOpen but keeps the PCI side open along with its handle.
TEST_F(QelDriverInitTest, ShutdownClosesOrKeepsTheCard) {
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
    EXPECT_FALSE(driver->shutdown(true));

    ASSERT_TRUE(driver->init(true));
    EXPECT_TRUE(driver->shutdown(true));
    EXPECT_FALSE(driver->isOpen());
    EXPECT_FALSE(driver->isPciOpen());
    EXPECT_EQ(driver->getWinDriverHandle(), nullptr);
    EXPECT_EQ(kernel().openCardCount(), 0);
    EXPECT_FALSE(driver->shutdown(true));

    ASSERT_TRUE(driver->init(true));
    EXPECT_TRUE(driver->shutdown(false));
    EXPECT_FALSE(driver->isOpen());
    EXPECT_TRUE(driver->isPciOpen());
    EXPECT_EQ(driver->getWinDriverHandle(), &kernel());
}

TEST_F(QelDriverInitTest, ReopeningAfterShutdownWithoutCloseDoesNotLeakTheCard) {
    // A raw pointer is used so the test can delete it and then check the open-card count after the
    // destructor has run.
    auto* driver = QelDriverFactory::newDriver(2);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(driver->init(true));
        ASSERT_TRUE(driver->shutdown(false));
        // Each init after shutdown(false) reuses the card that is still open, so the count stays
        // at 1 rather than growing by one each round.
        EXPECT_EQ(kernel().openCardCount(), 1);
    }
    ASSERT_TRUE(driver->init(true));
    // The destructor gives back what is open.
    delete driver;
    EXPECT_EQ(kernel().openCardCount(), 0);
}

// getLastError holds only the latest message: the two-card text is replaced by the no-card text
// from the next failure, and clearErrors empties it.
TEST_F(QelDriverInitTest, ErrorTextsReplaceEachOtherAndClear) {
    config.cardCount = 0;
    install();
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
    EXPECT_FALSE(driver->init(true));
    EXPECT_EQ(driver->getLastError(), kNotFound);
    driver->clearErrors();
    EXPECT_EQ(driver->getLastError(), "");

    config.cardCount = 2;
    install();
    EXPECT_FALSE(driver->init(true));
    config.cardCount = 0;
    install();
    EXPECT_FALSE(driver->init(true));
    EXPECT_EQ(driver->getLastError(), kNotFound);
}

TEST_F(QelDriverInitTest, EnvironmentDecidesWhenNoBoardIsInstalled) {
    // With no board installed, init decides by VRK_SIMULATED_BOARD: when it is unset no card is
    // found, and when it is "2" or "3" init succeeds.
    vrk::board::uninstallSimulatedBoard();
    const char* previous = std::getenv("VRK_SIMULATED_BOARD");
    // The value is copied into a std::string because the pointer getenv returns can be invalidated
    // by the setenv and unsetenv calls below.
    const std::string saved = previous != nullptr ? previous : "";

    unsetenv("VRK_SIMULATED_BOARD");
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
    EXPECT_FALSE(driver->init(true));
    EXPECT_EQ(driver->getLastError(), kNotFound);

    for (const char* generation : {"2", "3"}) {
        setenv("VRK_SIMULATED_BOARD", generation, 1);
        EXPECT_TRUE(driver->init(true)) << generation;
        EXPECT_TRUE(driver->shutdown(true));
    }

    // The previous environment is restored, or the variable is removed if it was absent, so later
    // tests see what they saw before.
    if (previous != nullptr) {
        setenv("VRK_SIMULATED_BOARD", saved.c_str(), 1);
    } else {
        unsetenv("VRK_SIMULATED_BOARD");
    }
}

// Paths of 99 and 301 characters are both stored whole, and null pointers leave an empty path.
TEST(QelDriverPathsTest, SettingsPathsOfAnyLengthAreKept) {
    ExposedV3 driver;
    for (const std::string& path : {std::string(99, 'd'), std::string(300, 'e') + "/"}) {
        driver.setSettingsPaths(path.c_str(), "second/");
        EXPECT_EQ(driver.m_firmwarePath, path);
    }
    driver.setSettingsPaths(nullptr, nullptr);
    EXPECT_EQ(driver.m_firmwarePath, "");
}

TEST(QelDriverLockTest, PublicOperationsWaitForTheDriverLock) {
    ExposedV3 driver;
    std::atomic<bool> answered{false};
    std::thread other;
    {
        // The guard holds the driver lock until the closing brace, and the thread is started
        // inside that scope so its call meets the held lock.
        const auto guard = driver.lockDriver();
        other = std::thread([&] {
            driver.disableDriver(false);
            answered = true;
        });
        // The 50 ms wait gives disableDriver time to finish if the lock did not block it; answered
        // still being false shows that it waited.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(answered);
    }
    // The join comes after the scope ends, because joining while the guard is held would never
    // return.
    other.join();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(driver.isDisabled());
}

// getBoardGeneration is 0 unless a card is open, even after init(false). A generation-3 driver
// reports whichever board generation useGeneration installed.
TEST_F(QelDriverInitTest, BoardGenerationIsKnownOnlyWhileTheCardIsOpen) {
    for (int generation : {2, 3}) {
        useGeneration(generation);
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
        EXPECT_EQ(driver->getBoardGeneration(), 0) << generation;
        ASSERT_TRUE(driver->init(false));
        EXPECT_EQ(driver->getBoardGeneration(), generation);
        ASSERT_TRUE(driver->shutdown(true));
        EXPECT_EQ(driver->getBoardGeneration(), 0) << generation;
    }
}

// What the sequencer's memories build their descriptor chains on: the lock
// describes the whole buffer in bus addresses the board can reach, and ends
// with the object.
TEST_F(QelDriverInitTest, DmaBufferLockCoversTheBufferForItsLifetime) {
    // init(false) is enough here, because the lock needs only the open handle.
    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(3));
    ASSERT_TRUE(driver->init(false));
    void* handle = driver->getWinDriverHandle();
    // The length is three times 4096 plus 100, so it is not a multiple of 4096 and the last run
    // covers a partial tail.
    std::vector<char> buffer(3 * 4096 + 100);
    using vrk::driver::DmaBufferLock;
    int unknown = 0;
    // The lock refuses a handle that is not the kernel's, a null buffer and a zero length,
    // returning nullptr in each case.
    EXPECT_EQ(DmaBufferLock::lock(&unknown, buffer.data(), 4096), nullptr);
    EXPECT_EQ(DmaBufferLock::lock(handle, nullptr, 4096), nullptr);
    EXPECT_EQ(DmaBufferLock::lock(handle, buffer.data(), 0), nullptr);

    auto lock = DmaBufferLock::lock(handle, buffer.data(), static_cast<uint32_t>(buffer.size()));
    ASSERT_NE(lock, nullptr);
    // Each run's bus address must map back to the host byte just after the previous run, and the
    // run lengths must add up to the buffer size.
    uint64_t covered = 0;
    for (const DmaBufferLock::PageRun& run : lock->pages()) {
        // Widened to 64 bits so the sum cannot wrap; every run must end below 2^31.
        EXPECT_LT(uint64_t{run.busAddress} + run.byteCount, uint64_t{1} << 31);
        EXPECT_EQ(vrk::pci::busToHost(handle, run.busAddress, run.byteCount),
                  buffer.data() + covered);
        covered += run.byteCount;
    }
    EXPECT_EQ(covered, buffer.size());
    // The first bus address is kept so the test can check, after the lock is destroyed, that it no
    // longer maps to host memory.
    const uint32_t first = lock->pages().front().busAddress;
    lock.reset();
    EXPECT_EQ(vrk::pci::busToHost(handle, first, 1), nullptr);

    // A failing kernel lock also yields nullptr; the flag is cleared again afterwards.
    kernel().setLockFails(true);
    EXPECT_EQ(DmaBufferLock::lock(handle, buffer.data(), 4096), nullptr);
    kernel().setLockFails(false);
}

}  // namespace
