/*
 * Checks that when the simulated board fails during one of the driver's operations, the operation
 * reports failure and the board is left stopped. The supply must then be where the caller set it,
 * or at level 0. Each row of kFailures pairs a fault injected into the BoardConfig with the
 * operation it strikes, the generations it applies to, the expected last-error text and the supply
 * expectation. prepare builds a fresh faulty board and opens a driver at the caller's levels, and
 * perform runs the operation as its caller would. One test runs every row without its fault to
 * show the operation itself works; the other runs it with the fault and inspects the board
 * afterwards.
 */
#include <filesystem>

#include "BoardRunSupport.h"

using namespace vrk::test;
using vrk::board::BoardConfig;
using vrk::board::CwTransmitter;
using vrk::board::DmaEngine;
using vrk::board::MotorController;
using vrk::board::PowerSupply;
using vrk::board::StuckBits;
using vrk::board::TransmitMaster;

namespace {

// The firmware folder of the test data, with a trailing separator, given to the driver as both
// settings paths.
const std::string kFirmware =
    (std::filesystem::path(VRK_DRIVER_TEST_DATA) / "firmware").string() + "/";

// The level the caller last set before the failing operation.
constexpr int kCallerPositive = 6;
// The pair (6, 10) differs from the (0, 15) expected for Supply::LevelZero, so a supply reset by
// mistake cannot pass as one left as set.
constexpr int kCallerNegative = 10;

// Where the supply must be after the failure: where the caller set it, or
// at level 0 where the operation itself puts it (firmware loading, the power
// self tests).
enum class Supply { AsTheCallerSet, LevelZero };

// The driver's operations a failure can strike, each as its caller uses it.
enum class Operation {
    // The opening itself, which prepare therefore leaves undone.
    Init,
    LoadFirmware,
    // Firmware loading after perform sets the configuration's first value to 3 instead of
    // prepare's 2.
    LoadFirmwareWithDdr,
    // A run with a motor probe selected. HomeMotor enables the motor and homes it directly, and
    // both expect the same homing error texts.
    RunMotorProbe,
    HomeMotor,
    // A run with the driver marked as CW running.
    RunCw,
    RunAligned,
    // A run handed descriptor 0x7FFF0001 instead of the ring's first. It needs no injected fault.
    RunUnreachableChain,
    // setPower at the caller's own levels, with its third argument true.
    TestedPower,
    SelfTest,
    WriteEeprom,
};

// One failure the simulated board can make, in one operation it affects.
struct Failure {
    const char* name;
    int generation;  // 0: both
    void (*fault)(BoardConfig&);
    Operation operation;
    hwTest test;          // for Operation::SelfTest
    const char* message;  // the last-error text, where the failure has one
    // Read only after the operation has failed, against the supply indices recorded right after
    // prepare.
    Supply supply;
};

// Sets both mask and value to bit 3, that is 8, for whichever memory a row assigns it to.
StuckBits stuckBit() {
    StuckBits stuck;
    stuck.mask = stuck.value = 1u << 3;
    return stuck;
}

// A name can repeat when one fault strikes several operations or tests, or when the generations
// report different texts. A null message means only the failure and the board state are checked.
const Failure kFailures[] = {
    {"no kernel device", 0, [](BoardConfig& c) { c.faults.noKernelDevice = true; }, Operation::Init,
     pciRegisters, "QelDriver::InitHW - Invalid WinDriver handle", Supply::AsTheCallerSet},
    {"card will not open", 0, [](BoardConfig& c) { c.faults.openFails = true; }, Operation::Init,
     pciRegisters, "QelDriver::InitHW - Could not open PCI card", Supply::AsTheCallerSet},
    {"no card", 0, [](BoardConfig& c) { c.cardCount = 0; }, Operation::Init, pciRegisters,
     "QelDriver::InitHW - PCI Card not found", Supply::AsTheCallerSet},
    {"two cards", 0, [](BoardConfig& c) { c.cardCount = 2; }, Operation::Init, pciRegisters,
     "QelDriver::InitHW - More than 1 PCI Card found", Supply::AsTheCallerSet},

    {"clock manager never locks", 3, [](BoardConfig& c) { c.faults.dcmNeverLocks = true; },
     Operation::LoadFirmware, pciRegisters, "Could not lock DCM", Supply::LevelZero},
    {"receive never aligns", 3, [](BoardConfig& c) { c.faults.receiveAlignmentFails = true; },
     Operation::LoadFirmware, pciRegisters, "Phase alignment failed", Supply::LevelZero},
    {"DDR phase step never done", 0, [](BoardConfig& c) { c.faults.phaseStepNeverDone = true; },
     Operation::LoadFirmwareWithDdr, pciRegisters, "DDR Phase alignment failed", Supply::LevelZero},

    {"motor never ready", 0, [](BoardConfig& c) { c.faults.motorNeverReady = true; },
     Operation::RunMotorProbe, pciRegisters, "QelDriver::moveMotorHome - Motor not ready",
     Supply::AsTheCallerSet},
    {"home switch out of reach", 0, [](BoardConfig& c) { c.motor.homePosition = -10; },
     Operation::RunMotorProbe, pciRegisters, "QelDriver::moveMotorHome - Home switch not found",
     Supply::AsTheCallerSet},
    {"motor never ready", 0, [](BoardConfig& c) { c.faults.motorNeverReady = true; },
     Operation::HomeMotor, pciRegisters, "QelDriver::moveMotorHome - Motor not ready",
     Supply::AsTheCallerSet},
    {"home switch out of reach", 0, [](BoardConfig& c) { c.motor.homePosition = -10; },
     Operation::HomeMotor, pciRegisters, "QelDriver::moveMotorHome - Home switch not found",
     Supply::AsTheCallerSet},
    {"CW transmitter never ready", 3, [](BoardConfig& c) { c.faults.cwNeverReady = true; },
     Operation::RunCw, pciRegisters, nullptr, Supply::AsTheCallerSet},
    {"receive never aligns", 3, [](BoardConfig& c) { c.faults.receiveAlignmentFails = true; },
     Operation::RunAligned, pciRegisters, nullptr, Supply::AsTheCallerSet},

    {"first descriptor out of reach", 0, [](BoardConfig&) {}, Operation::RunUnreachableChain,
     pciRegisters, "QelDriver::startDMA - DMA channel did not start", Supply::AsTheCallerSet},

    {"rails stuck high", 0,
     [](BoardConfig& c) {
         // Rails at plus and minus 100 volts whatever the level, so the setPower with its third
         // argument true is expected to fail.
         c.power.positiveVolts = 100.0;
         c.power.negativeVolts = -100.0;
     },
     Operation::TestedPower, pciRegisters, nullptr, Supply::AsTheCallerSet},
    {"dead positive rail", 0, [](BoardConfig& c) { c.power.positiveVolts = 0.0; },
     Operation::SelfTest, powerRamp, nullptr, Supply::LevelZero},
    {"dead positive rail", 0, [](BoardConfig& c) { c.power.positiveVolts = 0.0; },
     Operation::SelfTest, powerLevels, nullptr, Supply::LevelZero},

    {"empty FPGAs", 0, [](BoardConfig& c) { c.fpgasConfigured = false; }, Operation::SelfTest,
     pciRegisters, "QelDriver::testComponent - PCI Regs failed", Supply::AsTheCallerSet},
    {"empty FPGAs", 2, [](BoardConfig& c) { c.fpgasConfigured = false; }, Operation::SelfTest,
     transmitMaster, "QelDriver::testComponent - Transmit Master", Supply::AsTheCallerSet},
    {"empty FPGAs", 0, [](BoardConfig& c) { c.fpgasConfigured = false; }, Operation::SelfTest,
     preproFpga, nullptr, Supply::AsTheCallerSet},
    {"stuck FIFO bit", 0, [](BoardConfig& c) { c.faults.memories.dataFifo = stuckBit(); },
     Operation::SelfTest, pciFifo, nullptr, Supply::AsTheCallerSet},
    {"stuck shoot memory bit", 0, [](BoardConfig& c) { c.faults.memories.shoot = stuckBit(); },
     Operation::SelfTest, transmitMemories, "QelDriver::testComponent - Transmit Mems failed",
     Supply::AsTheCallerSet},
    {"stuck delay-line memory bit", 2, [](BoardConfig& c) { c.faults.memories.focus = stuckBit(); },
     Operation::SelfTest, delayLineMemories, "QelDriver::testComponent - DL Mems failed",
     Supply::AsTheCallerSet},
    {"stuck delay-line memory bit", 3, [](BoardConfig& c) { c.faults.memories.focus = stuckBit(); },
     Operation::SelfTest, delayLineMemories, "QelDriver::testComponent - Failed DL Mems A B C D",
     Supply::AsTheCallerSet},
    {"stuck coefficient memory bit", 0,
     [](BoardConfig& c) { c.faults.memories.coefficients = stuckBit(); }, Operation::SelfTest,
     coefficientMemories, "QelDriver::testComponent - Coefs Mems failed", Supply::AsTheCallerSet},
    {"stuck L2L memory bit", 2, [](BoardConfig& c) { c.faults.memories.l2l = stuckBit(); },
     Operation::SelfTest, l2lMemories, "QelDriver::testComponent - L2L Mems failed",
     Supply::AsTheCallerSet},
    {"EEPROM loses its writes", 0, [](BoardConfig& c) { c.faults.eepromWriteLost = true; },
     Operation::WriteEeprom, pciRegisters, nullptr, Supply::AsTheCallerSet},
    {"stuck FPGA memory bit", 0,
     [](BoardConfig& c) { c.faults.memories.fpgaMemories = stuckBit(); }, Operation::SelfTest,
     fpgaMemories, nullptr, Supply::AsTheCallerSet},
    {"stuck motor memory bit", 0,
     [](BoardConfig& c) { c.faults.memories.motorMemory = stuckBit(); }, Operation::SelfTest,
     motorMemory, nullptr, Supply::AsTheCallerSet},
};

// Leaves the default board untouched for the healthy-board run.
void noFault(BoardConfig&) {}

class BoardLeftSafeTest : public SimulatedBoardTest {
  protected:
    // Rows for generation 0 run on both boards, the others only on their own.
    static bool appliesTo(const Failure& failure, int generation) {
        return failure.generation == 0 || failure.generation == generation;
    }

    // The operation is printed as its enumerator's index.
    static testing::Message describe(const Failure& failure, int generation) {
        return testing::Message() << failure.name << ", generation " << generation << ", operation "
                                  << static_cast<int>(failure.operation) << ", test "
                                  << failure.test;
    }

    // Installs a board of the generation with a fault (its supply of a
    // version that has levels) and makes a driver for it, opened
    // as the acquisition engine opens it, with the power the caller chose,
    // unless the failure's operation is the opening itself.
    std::unique_ptr<QelDriver> prepare(const Failure& failure, void (*fault)(BoardConfig&),
                                       int generation) {
        // The config is rebuilt from defaults for every row, so no fault carries over from the
        // previous row.
        config = BoardConfig{};
        config.generation = generation;
        // Generation 3 gets supply version 4 and generation 2 gets 3. The same number goes to
        // setConfiguration below, so driver and simulated supply agree.
        config.power.version = powerVersion(generation);
        // The fault is applied after the defaults and before install, so the board is built with
        // it.
        fault(config);
        install();
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
        driver->setSettingsPaths(kFirmware.c_str(), kFirmware.c_str());
        driver->setConfiguration(2, powerVersion(generation), 64, 1);
        // For Init the failure must strike the opening, so the driver stays unopened. Every other
        // operation starts from an opened board at levels 6 and 10.
        if (failure.operation != Operation::Init) {
            EXPECT_TRUE(driver->init(true));
            driver->disableDriver(false);
            EXPECT_TRUE(driver->setPower(kCallerPositive, kCallerNegative, false, false));
        }
        return driver;
    }

    static int powerVersion(int generation) { return generation == 3 ? 4 : 3; }

    bool perform(QelDriver& driver, const Failure& failure, int descriptor) {
        // Needed only when the DDR case configures the driver again.
        const int version = powerVersion(driver.getUSModuleVersion());
        switch (failure.operation) {
            case Operation::Init:
                return driver.init(true);
            case Operation::LoadFirmwareWithDdr:
                driver.setConfiguration(3, version, 64, 1);
                [[fallthrough]];
            case Operation::LoadFirmware:
                return driver.loadFirmware(true, false, false, false);
            case Operation::RunMotorProbe:
            case Operation::HomeMotor: {
                // A probe with motor steps and tbp set, so both the run and the homing have a
                // motor to drive.
                QelProbe probe{};
                probe.motorSteps = 400;
                probe.motorTbp = 8;
                driver.assignProbe(probe);
                EXPECT_TRUE(driver.selectProbeConnector(0));
                if (failure.operation == Operation::HomeMotor) {
                    EXPECT_TRUE(driver.enableMotor(true));
                    return driver.moveMotorHome(true);
                }
                return driver.run(descriptor, true, false);
            }
            case Operation::RunCw:
                driver.SetCWRunning(true);
                return driver.run(descriptor, true, false);
            case Operation::RunAligned:
                return driver.run(descriptor, true, true);
            case Operation::RunUnreachableChain:
                // Replaces the ring's descriptor, and the row expects the startDMA error.
                return driver.run(0x7FFF0001, true, false);
            case Operation::TestedPower:
                return driver.setPower(kCallerPositive, kCallerNegative, true, false);
            case Operation::SelfTest:
                return driver.testComponent(failure.test);
            case Operation::WriteEeprom: {
                // Four bytes at offset 0. Success means the full count of 4 was written.
                char bytes[4] = {1, 2, 3, 4};
                return driver.writeUserEProm(bytes, 0, 4) == 4;
            }
        }
        // Reached only by a value outside the enumerators, since the switch handles every one.
        return true;
    }

    // The simulated supply inside the transmit master area, whose level indices both tests
    // compare.
    PowerSupply& supply() { return board().area<TransmitMaster>().powerSupply(); }
};

// Each failure's operation, as the table sets it up, succeeds on a healthy
// board: the failure below comes from the fault alone.
TEST_F(BoardLeftSafeTest, TheOperationsSucceedOnAHealthyBoard) {
    for (const Failure& failure : kFailures) {
        // An unreachable chain is the fault itself.
        if (failure.operation == Operation::RunUnreachableChain) {
            // This row's failure lies in the operation, so it has no healthy form.
            continue;
        }
        for (int generation : {2, 3}) {
            if (!appliesTo(failure, generation)) {
                continue;
            }
            SCOPED_TRACE(describe(failure, generation));
            auto driver = prepare(failure, noFault, generation);
            // The run operations receive this ring's first descriptor.
            DescriptorRing ring(driver->getWinDriverHandle(), 4 + 64, 2);
            EXPECT_TRUE(perform(*driver, failure, ring.firstDescriptor)) << driver->getLastError();
            // Stops whatever the successful operation started before the driver is destroyed.
            driver->stop();
        }
    }
}

TEST_F(BoardLeftSafeTest, EachBoardFailureLeavesTheBoardStoppedAndTheSupplyAsSet) {
    for (const Failure& failure : kFailures) {
        for (int generation : {2, 3}) {
            if (!appliesTo(failure, generation)) {
                continue;
            }
            SCOPED_TRACE(describe(failure, generation));
            auto driver = prepare(failure, failure.fault, generation);
            // With cardCount 0 there is no simulated board to read, so the baselines are skipped.
            // The placeholder (-1, -1) is never compared because such rows stop after the running
            // check.
            const bool haveBoard = config.cardCount > 0;
            const std::pair<int, int> setLevels =
                haveBoard ? std::pair(supply().positiveIndex(), supply().negativeIndex())
                          : std::pair(-1, -1);
            // Counted before the operation, so any DMA start it makes shows as a change.
            const int starts = haveBoard ? board().area<DmaEngine>().starts() : 0;
            DescriptorRing ring(driver->getWinDriverHandle(), 4 + 64, 2);

            // Every row must fail, whether or not it names an error text.
            EXPECT_FALSE(perform(*driver, failure, ring.firstDescriptor));

            if (failure.message != nullptr) {
                EXPECT_EQ(driver->getLastError(), failure.message);
            }
            // Checked even with no card, since the driver alone answers it.
            EXPECT_FALSE(driver->isRunning());
            if (!haveBoard) {
                continue;
            }
            // Stopped: no DMA started, not running, nothing selected, the
            // external bus off, no CW transmitting, no motor sweeping.
            EXPECT_EQ(board().area<DmaEngine>().starts(), starts);
            EXPECT_FALSE(board().area<DmaEngine>().active());
            EXPECT_NE(board().mainRegister() & 3, 1u);
            EXPECT_EQ(board().selectWord(), 0xFFFFFFFFu);
            EXPECT_EQ(board().mainRegister() & 0x08, 0u);
            // Only the third generation's board is checked for a CW transmitter, matching the
            // generation of the RunCw row.
            if (generation == 3) {
                EXPECT_FALSE(board().area<CwTransmitter>().transmitting());
            }
            EXPECT_FALSE(board().area<MotorController>().automatic());
            const std::pair<int, int> levels(supply().positiveIndex(), supply().negativeIndex());
            // LevelZero rows expect the pair (0, 15) whatever the caller set. All others expect
            // exactly the indices recorded after prepare.
            EXPECT_EQ(levels, failure.supply == Supply::LevelZero ? std::pair(0, 15) : setLevels);
        }
    }
}

}  // namespace
