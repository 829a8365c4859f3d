/*
 * Tests for QelDriver::testComponent on a simulated board. Each board test passes on healthy
 * hardware of generations 2 and 3, and planted faults (unconfigured FPGAs, stuck bits in a chosen
 * memory, power rails off their levels) make specific tests fail with exact messages. openDriver
 * sets the generation, rebuilds the board from config and initialises, so faults must be placed in
 * config before calling it. After a test, the board's select word must read all ones and certain
 * main-register bits must be clear. The power tests also cover several supply versions, the ramp's
 * tolerance of failed settings, and leaving the supply at level zero.
 */
#include <chrono>

#include "BoardRunSupport.h"

using namespace vrk::test;
using vrk::board::StuckBits;

namespace {

// One bit that always reads high in the words first to last.
StuckBits stuckHigh(uint32_t bit, uint32_t first = 0, uint32_t last = 0xFFFFFFFF) {
    StuckBits stuck;
    // Mask and value are the same single bit, so reads of words first to last have that bit forced
    // to 1; for example, bit 3 gives 8 for both.
    stuck.mask = stuck.value = 1u << bit;
    stuck.first = first;
    stuck.last = last;
    return stuck;
}

class SelfTestTest : public SimulatedBoardTest {
  protected:
    // The generation is set and the board reinstalled before the driver is made, so the driver
    // opens a board of its own generation. EXPECT rather than ASSERT is used because the helper
    // returns a value.
    std::unique_ptr<QelDriver> openDriver(int generation) {
        config.generation = generation;
        install();
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
        EXPECT_TRUE(driver->init(true));
        return driver;
    }
};

// The tests that check the board's own parts (the power supply tests need
// the supply's version and have cases of their own below).
const hwTest kBoardTests[] = {pciRegisters,        pciFifo,     transmitMaster,
                              transmitMemories,    preproFpga,  delayLineMemories,
                              coefficientMemories, l2lMemories, fpgaMemories,
                              motorMemory};

// After every board test, no error text remains, the select word is back to all ones and bit 0x08
// of the main register is clear.
TEST_F(SelfTestTest, EveryTestPassesOnAHealthyBoard) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        auto driver = openDriver(generation);
        for (hwTest test : kBoardTests) {
            EXPECT_TRUE(driver->testComponent(test)) << test << " " << driver->getLastError();
        }
        EXPECT_EQ(driver->getLastError(), "");
        EXPECT_EQ(board().selectWord(), 0xFFFFFFFFu);
        EXPECT_EQ(board().mainRegister() & 0x08, 0u);
        EXPECT_TRUE(board().anomalies().empty());
    }
}

// Numbers with no test behind them return true, and the empty trace shows they made no board
// access at all.
TEST_F(SelfTestTest, EmptyTestNumbersPassWithoutTouchingTheBoard) {
    for (int generation : {2, 3}) {
        auto driver = openDriver(generation);
        board().startTrace();
        for (int test : {1, 9, 14, 200}) {
            EXPECT_TRUE(driver->testComponent(static_cast<hwTest>(test))) << test;
        }
        EXPECT_TRUE(board().trace().empty());
    }
}

// Set before any openDriver so every install in the loop builds boards with empty FPGAs. The
// transmit-master message gains a bracketed number only on generation 3, while the prepro message
// has it on both generations.
TEST_F(SelfTestTest, RegisterTestsFailWithTheirMessagesWhenTheFpgaIsEmpty) {
    config.fpgasConfigured = false;
    struct Case {
        int generation;
        hwTest test;
        const char* message;
    };
    const Case cases[] = {
        {2, pciRegisters, "QelDriver::testComponent - PCI Regs failed"},
        {3, pciRegisters, "QelDriver::testComponent - PCI Regs failed"},
        {2, transmitMaster, "QelDriver::testComponent - Transmit Master"},
        {3, transmitMaster, "QelDriver::testComponent - Transmit Master (255)"},
        {2, preproFpga, "QelDriver::testComponent - Prepro FPGA failed (255)"},
        {3, preproFpga, "QelDriver::testComponent - Prepro FPGA failed (255)"},
    };
    for (const Case& c : cases) {
        auto driver = openDriver(c.generation);
        EXPECT_FALSE(driver->testComponent(c.test));
        EXPECT_EQ(driver->getLastError(), c.message);
        // Bit 0x08 is cleared even when the test fails.
        EXPECT_EQ(board().mainRegister() & 0x08, 0u);
    }
}

TEST_F(SelfTestTest, FifoTestNamesTheFirstWrongWord) {
    // Bit 31 reads high in every FIFO word. Generation 3 appends two numbers to the message,
    // generation 2 does not.
    config.faults.memories.dataFifo = stuckHigh(31);
    auto second = openDriver(2);
    EXPECT_FALSE(second->testComponent(pciFifo));
    EXPECT_EQ(second->getLastError(), "QelDriver::testComponent - PCI FIFO failed");
    auto third = openDriver(3);
    EXPECT_FALSE(third->testComponent(pciFifo));
    EXPECT_EQ(third->getLastError(),
              "QelDriver::testComponent - PCI FIFO failed (50462976:-2097020672)");
    // These checks follow the third driver's failed FIFO test.
    EXPECT_EQ(board().selectWord(), 0xFFFFFFFFu);
    EXPECT_EQ(board().mainRegister() & 0x10, 0u);
}

TEST_F(SelfTestTest, MemoryTestsFailWithTheirMessagesUnderAStuckBit) {
    struct Case {
        int generation;
        hwTest test;
        StuckBits vrk::board::MemoryFaults::*memory;
        const char* message;
    };
    using Faults = vrk::board::MemoryFaults;
    const Case cases[] = {
        {2, transmitMemories, &Faults::shoot, "QelDriver::testComponent - Transmit Mems failed"},
        {3, transmitMemories, &Faults::shoot, "QelDriver::testComponent - Transmit Mems failed"},
        {2, delayLineMemories, &Faults::focus, "QelDriver::testComponent - DL Mems failed"},
        {2, coefficientMemories, &Faults::coefficients,
         "QelDriver::testComponent - Coefs Mems failed"},
        {3, coefficientMemories, &Faults::coefficients,
         "QelDriver::testComponent - Coefs Mems failed"},
        {2, l2lMemories, &Faults::l2l, "QelDriver::testComponent - L2L Mems failed"},
        {2, fpgaMemories, &Faults::fpgaMemories, nullptr},
        {3, fpgaMemories, &Faults::fpgaMemories, nullptr},
        {2, motorMemory, &Faults::motorMemory, nullptr},
        {3, motorMemory, &Faults::motorMemory, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.generation << " " << c.test);
        // All memory faults are reset each pass so that only this case's memory is faulty.
        config.faults.memories = Faults{};
        // The pointer to member selects which memory gets bit 3 stuck high, at word 200 only.
        config.faults.memories.*c.memory = stuckHigh(3, 200, 200);
        auto driver = openDriver(c.generation);
        // The text is cleared first, so an empty text after the failure shows that the FPGA and
        // motor memory tests set none.
        driver->clearErrors();
        EXPECT_FALSE(driver->testComponent(c.test));
        EXPECT_EQ(driver->getLastError(), c.message != nullptr ? c.message : "");
        EXPECT_EQ(board().selectWord(), 0xFFFFFFFFu);
    }
}

// The envelope memory holds 16384 words, and the test's pattern repeats
// every 4096: a word the test cannot read back by its own address would pass
// whatever it holds. A fault planted in any quarter of it fails the test.
TEST_F(SelfTestTest, FpgaMemoryTestReadsEveryEnvelopeWord) {
    for (int generation : {2, 3}) {
        for (uint32_t word : {100u, 4096u, 5000u, 9000u, 16383u}) {
            SCOPED_TRACE(testing::Message() << generation << " word " << word);
            // The expected low byte of word w is ((1 << (w & 31)) + w) & 0xFF. For word 100 this
            // is 16 + 100 = 116, and the fault forces its inverse, 139; for word 4096 it is 4097 &
            // 0xFF = 1.
            const uint32_t expected = ((1u << (word & 31)) + word) & 0xFF;
            StuckBits wrong;
            // The fault covers exactly one word and flips all eight bits, so the read-back cannot
            // match by chance.
            wrong.mask = 0xFF;
            wrong.value = expected ^ 0xFF;
            wrong.first = wrong.last = word;
            config.faults.memories.fpgaMemories = wrong;
            auto driver = openDriver(generation);
            EXPECT_FALSE(driver->testComponent(fpgaMemories));
        }
    }
}

TEST_F(SelfTestTest, DelayLineTestCoversTheMemoriesOfTheReceiveSetting) {
    // A stuck bit in memories B, C and D: every fitted memory is tested,
    // and the message names each that failed.
    config.faults.memories.focus = stuckHigh(0, 0x40005, 0xC0005);
    // Setting 0 tests B, C and D, setting 15 only B, setting 240 only C and D. Setting 7 covers
    // none of the faulty ones and passes with no text.
    struct Case {
        int setting;
        const char* message;
    };
    const Case cases[] = {
        {0, "QelDriver::testComponent - Failed DL Mems B C D"},
        {15, "QelDriver::testComponent - Failed DL Mems B"},
        {240, "QelDriver::testComponent - Failed DL Mems C D"},
        {7, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // A fresh board for each setting; RunExposed gives access to setPhaseSetting, which
        // chooses the memories tested.
        install();
        RunExposed<QelDriver_v3> driver;
        ASSERT_TRUE(driver.init(true));
        driver.setPhaseSetting(c.setting);
        EXPECT_EQ(driver.testComponent(delayLineMemories), c.message == nullptr);
        EXPECT_EQ(driver.getLastError(), c.message != nullptr ? c.message : "");
    }
}

TEST_F(SelfTestTest, PowerTestsPassOnAHealthySupply) {
    struct Case {
        int generation;
        int version;
    };
    // Versions 1 and 3 run on generation 2 and versions 4 and 5 on generation 3. setConfiguration
    // gives the driver the same power version as the simulated supply.
    for (const Case& c : {Case{2, 1}, Case{2, 3}, Case{3, 4}, Case{3, 5}}) {
        SCOPED_TRACE(c.version);
        config.power.version = c.version;
        auto driver = openDriver(c.generation);
        driver->setConfiguration(2, c.version, 64, 1);
        EXPECT_TRUE(driver->testComponent(powerRamp));
        EXPECT_TRUE(driver->testComponent(powerLevels));
    }
}

// The power tests step the supply through its high levels; whatever they
// find, they leave it at level 0, where nothing transmits at a level no
// sequence asked for.
TEST_F(SelfTestTest, PowerTestsLeaveTheSupplyAtLevelZero) {
    struct Case {
        int generation;
        int version;
    };
    // Healthy rails, a positive rail at 0 V, or both rails stuck at plus and minus 100 V.
    enum Rails { Healthy, DeadPositive, StuckHigh };
    for (const Case& c : {Case{2, 1}, Case{2, 2}, Case{2, 3}, Case{3, 2}, Case{3, 4}, Case{3, 5}}) {
        for (Rails rails : {Healthy, DeadPositive, StuckHigh}) {
            for (hwTest test : {powerRamp, powerLevels}) {
                SCOPED_TRACE(testing::Message()
                             << "generation " << c.generation << " version " << c.version
                             << " rails " << rails << " test " << test);
                config.power.version = c.version;
                auto driver = openDriver(c.generation);
                driver->setConfiguration(2, c.version, 64, 1);
                auto& supply = board().area<vrk::board::TransmitMaster>().powerSupply();
                if (rails == DeadPositive) {
                    supply.rails().positiveVolts = 0.0;
                } else if (rails == StuckHigh) {
                    supply.rails().positiveVolts = 100.0;
                    supply.rails().negativeVolts = -100.0;
                }
                // Each test starts from level 0, so any level left afterwards comes from the test
                // itself.
                ASSERT_TRUE(driver->setPower(0, 0, false, false));
                const bool passed = driver->testComponent(test);
                // The version 2 supply holds only the ends of its two ranges,
                // which most levels' tests do not accept even when healthy.
                if (rails != Healthy || c.version != 2) {
                    EXPECT_EQ(passed, rails == Healthy);
                }
                // Level 0 means range 0 on both rails for version 2, and index 0 positive with
                // index 15 negative for the other versions.
                if (c.version == 2) {
                    EXPECT_EQ(supply.positiveRange(), 0);
                    EXPECT_EQ(supply.negativeRange(), 0);
                } else {
                    EXPECT_EQ(supply.positiveIndex(), 0);
                    EXPECT_EQ(supply.negativeIndex(), 15);
                }
            }
        }
    }
}

TEST_F(SelfTestTest, PowerRampToleratesThreeFailedSettings) {
    // The version 3 supply's levels (0 to 30 in steps of 2) each carry
    // their own voltage.
    config.power.version = 3;
    auto driver = openDriver(2);
    driver->setConfiguration(2, 3, 64, 1);
    auto& rails = board().area<vrk::board::TransmitMaster>().powerSupply().rails();
    // A positive rail off by a fixed amount fails the low levels first, where
    // the tolerance is smallest; find offsets that fail three and four.
    double offsets[2] = {-1, -1};
    // Offsets are tried in steps of 0.1 up to 20, each time setting all 16 levels from 30 down to
    // 0 in steps of 2 and counting refusals; the search stops once a four-failure offset is found.
    for (double offset = 0.1; offset < 20.0 && offsets[1] < 0; offset += 0.1) {
        rails.positiveOffset = offset;
        int failures = 0;
        for (int level = 15; level >= 0; --level) {
            failures += driver->setPower(2 * level, 2 * level, true, false) ? 0 : 1;
        }
        // Index 0 holds the first offset giving three failures and index 1 the first giving four;
        // later offsets with the same count are ignored.
        if ((failures == 3 || failures == 4) && offsets[failures - 3] < 0) {
            offsets[failures - 3] = offset;
        }
    }
    // Both counts must have occurred, or the ramp check below would test nothing.
    ASSERT_GT(offsets[0], 0);
    ASSERT_GT(offsets[1], 0);
    rails.positiveOffset = offsets[0];
    // The ramp accepts three failed settings and fails on four.
    EXPECT_TRUE(driver->testComponent(powerRamp));
    rails.positiveOffset = offsets[1];
    EXPECT_FALSE(driver->testComponent(powerRamp));
}

TEST_F(SelfTestTest, PowerLevelsTryTheMiddleLevelWhenTheTopFails) {
    config.power.version = 4;
    auto driver = openDriver(3);
    driver->setConfiguration(2, 4, 64, 1);
    auto& supply = board().area<vrk::board::TransmitMaster>().powerSupply();
    // Level 8 is set first, so the supply's current volts are level 8's; copying them into the
    // rails pins the rails there.
    ASSERT_TRUE(driver->setPower(8, 8, true, false));
    // Rails stuck at what level 8 gives: the top fails, level 8 passes.
    supply.rails().positiveVolts = supply.positiveVolts();
    supply.rails().negativeVolts = supply.negativeVolts();
    // The top level now fails, and powerLevels still passes because level 8 does; with both rails
    // at 0 V both power tests fail.
    EXPECT_FALSE(driver->setPower(15, 15, true, false));
    EXPECT_TRUE(driver->testComponent(powerLevels));
    supply.rails().positiveVolts = 0.0;
    supply.rails().negativeVolts = 0.0;
    EXPECT_FALSE(driver->testComponent(powerLevels));
    EXPECT_FALSE(driver->testComponent(powerRamp));
}

}  // namespace
