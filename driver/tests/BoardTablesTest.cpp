/*
 * Checks, generation by generation, that the driver's table loads land at the expected addresses
 * of the simulated board's memories, and that run, stop and their helpers drive the DMA channel,
 * CW transmitter and watchdog as expected. Each test picks a generation with useGeneration, builds
 * a driver, opens it through open(), makes calls, and then reads the board back through its areas
 * (TableMemories, FpgaMemoryPort, DmaEngine, CwTransmitter, Watchdog) or through the accesses
 * traced between startTrace and stopTrace. A refusal shows as an empty trace or an unchanged write
 * count, and expectIdle checks that the board was released after each operation. Run tests give
 * the driver the first descriptor of a DescriptorRing from the support header.
 */
#include <numeric>
#include <vector>

#include "BoardRunSupport.h"

using namespace vrk::test;
using vrk::board::BoardAccess;
using vrk::board::BridgeRegisters;
using vrk::board::CwTransmitter;
using vrk::board::DmaEngine;
using vrk::board::FpgaMemoryPort;
using vrk::board::TableMemories;
using vrk::board::Watchdog;

namespace {

// Consecutive values from offset, so counting(3, 7) is {7, 8, 9}; each word differs from its
// neighbours and from zero, so a shifted, dropped or unwritten word fails the read-back.
std::vector<int> counting(size_t words, int offset = 1) {
    std::vector<int> table(words);
    std::iota(table.begin(), table.end(), offset);
    return table;
}

class BoardTablesTest : public SimulatedBoardTest {
  protected:
    template <typename Driver>
    void open(Driver& driver) {
        // An ASSERT in this void helper returns only from open(), not from the test.
        // disableDriver(false) is the step that lets the driver act: the run test below shows that
        // a driver only given init() refuses to run and touches nothing.
        ASSERT_TRUE(driver.init(true));
        driver.disableDriver(false);
    }

    TableMemories& memories() { return board().area<TableMemories>(); }

    // Every word of a memory range equals the table.
    void expectMemory(TableMemories::Memory memory, uint32_t start, const std::vector<int>& table) {
        // ASSERT_EQ stops at the first wrong word and streams its index, so a table of 0x40000
        // words yields one failure instead of thousands.
        for (size_t i = 0; i < table.size(); ++i) {
            ASSERT_EQ(memories().word(memory, start + static_cast<uint32_t>(i)),
                      static_cast<uint32_t>(table[i]))
                << i;
        }
    }

    // Board state between operations: nothing selected, external bus off.
    void expectIdle() {
        EXPECT_EQ(board().selectWord(), 0xFFFFFFFFu);
        EXPECT_EQ(board().mainRegister() & 0x08, 0u);
    }
};

// The gain table fills coefficient words 0 to 0xFFFF and the compound table is expected right
// after it at 0x10000. The shoot table is loaded at its full size for the generation (0x40000
// words on the third, 0x20000 on the second), so its last word checks the end of the memory.
TEST_F(BoardTablesTest, BlockTablesReadBackFromTheirMemories) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        useGeneration(generation);
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
        open(*driver);
        // Different start values keep the three tables apart, so a table written over another
        // shows in the read-back.
        const auto gain = counting(0x10000, 7);
        const auto compound = counting(300, 1000);
        const auto shoot = counting(generation == 3 ? 0x40000 : 0x20000, 5);
        ASSERT_TRUE(driver->loadGainTable(gain.data(), static_cast<int>(gain.size())));
        ASSERT_TRUE(driver->loadFilterCompoundTable(compound.data(), 300));
        ASSERT_TRUE(driver->loadShootTable(shoot.data(), static_cast<int>(shoot.size())));
        expectMemory(TableMemories::Coefficients, 0, gain);
        expectMemory(TableMemories::Coefficients, 0x10000, compound);
        expectMemory(TableMemories::Shoot, 0, shoot);
        expectIdle();
    }
}

// The second generation takes two focus tables at 0 and 0x20000. The third has windows at 0,
// 0x40000, 0x80000 and 0xC0000; here it gets null tables with a length of 100 in the second and
// fourth windows.
TEST_F(BoardTablesTest, FocusTablesGoToTheirWindowsAndNullTablesAreSkipped) {
    useGeneration(2);
    QelDriver_v2 second;
    open(second);
    const auto a = counting(100, 1);
    const auto b = counting(50, 500);
    ASSERT_TRUE(second.loadFocusTables(a.data(), b.data(), nullptr, nullptr, 100, 50, 0, 0));
    expectMemory(TableMemories::Focus, 0, a);
    expectMemory(TableMemories::Focus, 0x20000, b);
    // Shut down before the board is switched to the third generation.
    second.shutdown(true);

    useGeneration(3);
    QelDriver_v3 third;
    open(third);
    ASSERT_TRUE(third.loadFocusTables(a.data(), nullptr, b.data(), nullptr, 100, 100, 50, 100));
    expectMemory(TableMemories::Focus, 0, a);
    expectMemory(TableMemories::Focus, 0x80000, b);
    EXPECT_EQ(memories().word(TableMemories::Focus, 0x40000), 0u);
    EXPECT_EQ(memories().word(TableMemories::Focus, 0xC0000), 0u);
    // 150 = 100 + 50: the two null tables wrote nothing, even with lengths of 100 each.
    EXPECT_EQ(memories().wordsWritten(TableMemories::Focus), 150u);
    expectIdle();
}

// The three refused block loads must be caught before any board access, which the trace checks.
// Only the focus load below is refused after a partial write.
TEST_F(BoardTablesTest, TablesOverTheirLimitsAreRefusedWithTheBoardLeftAlone) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        useGeneration(generation);
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
        open(*driver);
        const int shootLimit = generation == 3 ? 0x40000 : 0x20000;
        // One word past the largest limit asked for here, so every call reads inside the buffer.
        const auto big = counting(0x40001);
        board().startTrace();
        EXPECT_FALSE(driver->loadShootTable(big.data(), shootLimit + 1));
        // The gain table must not run into the filter compound table.
        EXPECT_FALSE(driver->loadGainTable(big.data(), 0x10001));
        EXPECT_FALSE(
            driver->loadFilterCompoundTable(big.data(), generation == 3 ? 0x30001 : 0x10001));
        EXPECT_TRUE(board().trace().empty());
        board().stopTrace();
        expectIdle();
        EXPECT_EQ(memories().wordsWritten(TableMemories::Shoot), 0u);
        EXPECT_EQ(memories().wordsWritten(TableMemories::Coefficients), 0u);

        // An over-long later focus table leaves the earlier one written.
        const int focusLimit = generation == 3 ? 0x40000 : 0x20000;
        // The first focus table of 10 words is written before the second, one over its window, is
        // refused.
        EXPECT_FALSE(driver->loadFocusTables(big.data(), big.data(), nullptr, nullptr, 10,
                                             focusLimit + 1, 0, 0));
        EXPECT_EQ(memories().wordsWritten(TableMemories::Focus), 10u);
        expectIdle();
    }
}

// The second generation's count goes from 0x30000 to 0x50000 on the refused 0x40001-word table, so
// 0x20000 words were written before the refusal. The third generation's 0x80001-word table adds
// exactly 0x80000 words.
TEST_F(BoardTablesTest, RaylineTableIsWrittenInHalvesOrQuarters) {
    useGeneration(2);
    {
        QelDriver_v2 driver;
        open(driver);
        const auto table = counting(0x30000);
        ASSERT_TRUE(driver.loadRaylineInfoTable(table.data(), 100, 0x30000));
        expectMemory(TableMemories::Rayline, 0, table);
        EXPECT_EQ(memories().wordsWritten(TableMemories::Rayline), 0x30000u);
        const auto tooLong = counting(0x40001);
        EXPECT_FALSE(driver.loadRaylineInfoTable(tooLong.data(), 100, 0x40001));
        EXPECT_EQ(memories().wordsWritten(TableMemories::Rayline), 0x50000u);
        // The select word is all ones again even after the refusal.
        EXPECT_EQ(board().selectWord(), 0xFFFFFFFFu);
    }
    useGeneration(3);
    {
        QelDriver_v3 driver;
        open(driver);
        const auto table = counting(0x50000, 3);
        board().startTrace();
        ASSERT_TRUE(driver.loadRaylineInfoTable(table.data(), 7, 0x50000));
        std::vector<uint32_t> quarters;
        for (const BoardAccess& access : board().trace()) {
            if (access.kind == BoardAccess::BlockWrite) {
                quarters.push_back(access.value);
            }
        }
        // 0x50000 words go out as parts of at most 0x20000 words: 0x20000 + 0x20000 + 0x10000.
        EXPECT_EQ(quarters, (std::vector<uint32_t>{0x20000, 0x20000, 0x10000}));
        expectMemory(TableMemories::Rayline, 0, table);
        // The line count given to the load, 7, ends up in this register.
        EXPECT_EQ(board().registerValue(0, 0, 2), 7u);
        const auto tooLong = counting(0x80001);
        EXPECT_FALSE(driver.loadRaylineInfoTable(tooLong.data(), 7, 0x80001));
        EXPECT_EQ(memories().wordsWritten(TableMemories::Rayline), 0x50000u + 0x80000u);
    }
}

TEST_F(BoardTablesTest, FilterAndEnvelopeTablesGoThroughTheFpgaMemoryPort) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        useGeneration(generation);
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
        open(*driver);
        int coefficients[3] = {0x12, 0x34, 0x56};
        struct Case {
            int id;
            uint32_t memory;
            uint32_t base;
        };
        // Each case pairs a filter id with the FpgaMemoryPort memory and the start address where
        // its three coefficients are expected.
        for (const Case& c :
             {Case{4, 2, 2048}, Case{64, 64, 0}, Case{8, 64, 2048}, Case{1, 1, 0}}) {
            ASSERT_TRUE(driver->loadFilter(c.id, 3, coefficients));
            const auto& port = board().area<FpgaMemoryPort>();
            for (uint32_t i = 0; i < 3; ++i) {
                EXPECT_EQ(port.word(c.memory, c.base + i), static_cast<uint32_t>(coefficients[i]))
                    << c.id;
            }
        }
        const char envelope[4] = {1, 2, static_cast<char>(0xF0), 127};
        ASSERT_TRUE(driver->loadEnvelopeTable(envelope, 4));
        const auto& port = board().area<FpgaMemoryPort>();
        // Bytes are sign-extended; the second generation's 16-bit word shows it.
        EXPECT_EQ(port.word(16, 2), generation == 3 ? 0xF0u : 0xFFF0u);
        EXPECT_EQ(port.word(16, 3), 127u);
        // A length of zero is accepted.
        EXPECT_TRUE(driver->loadEnvelopeTable(envelope, 0));

        // The memory's 14-bit address holds 16384 entries: a longer table
        // would write its end over its beginning, and is refused whole.
        const std::vector<char> whole(16384, 5);
        ASSERT_TRUE(driver->loadEnvelopeTable(whole.data(), 16384));
        const std::vector<char> longer(16385, 9);
        EXPECT_FALSE(driver->loadEnvelopeTable(longer.data(), 16385));
        // Both ends still hold 5 from the 16384-byte load, so the refused table wrote neither its
        // first byte nor its wrapped-around last byte.
        EXPECT_EQ(port.word(16, 0), 5u);
        EXPECT_EQ(port.word(16, 16383), 5u);
    }
}

// Two slots of 68 bytes each make the smallest ring that still wraps. firstDescriptor is the
// chain's bus address with its low bit set, as DescriptorRing builds it, and the run must place
// exactly that value at local config 0x90.
TEST_F(BoardTablesTest, RunPointsTheDmaChannelAtTheChainAndStopEndsIt) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        useGeneration(generation);
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
        ASSERT_TRUE(driver->init(true));
        DescriptorRing chain(driver->getWinDriverHandle(), 4 + 64, 2);
        ASSERT_TRUE(chain.ok);
        // A disabled driver does not start and touches nothing.
        board().startTrace();
        EXPECT_FALSE(driver->run(chain.firstDescriptor, true, false));
        EXPECT_TRUE(board().trace().empty());
        board().stopTrace();

        driver->disableDriver(false);
        ASSERT_TRUE(driver->run(chain.firstDescriptor, true, false));
        EXPECT_TRUE(driver->isRunning());
        EXPECT_EQ(board().mainRegister() & 3, 1u);
        EXPECT_EQ(board().selectWord(), 0xFFFFFFFDu);
        EXPECT_EQ(board().localConfig(0x80), 0x5B03u);
        EXPECT_EQ(board().localConfig(0x90), static_cast<uint32_t>(chain.firstDescriptor));
        EXPECT_EQ(board().localConfig(0xA8), 3u);
        EXPECT_EQ(board().area<DmaEngine>().starts(), 1);

        // Stopping aborts the channel once, and leaves main register bit 1 set and bit 0x40 clear.
        ASSERT_TRUE(driver->stop());
        EXPECT_FALSE(driver->isRunning());
        EXPECT_EQ(board().area<DmaEngine>().aborts(), 1);
        EXPECT_EQ(board().mainRegister() & 0x42, 2u);
        expectIdle();
    }
}

// The descriptor 0x1001 is never used: the shut-down driver must refuse before it starts any DMA.
TEST_F(BoardTablesTest, RunOnAClosedBoardIsRefused) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        useGeneration(generation);
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
        open(*driver);
        ASSERT_TRUE(driver->shutdown(true));
        EXPECT_FALSE(driver->run(0x1001, true, false));
        EXPECT_FALSE(driver->isRunning());
        EXPECT_EQ(board().area<DmaEngine>().starts(), 0);
    }
}

TEST_F(BoardTablesTest, StopDmaAbortsOnlyARunningChannelAndWaitsForIt) {
    RunExposed<QelDriver_v3> driver;
    open(driver);
    // Taken as a baseline because opening the board may already count resets.
    const int resets = board().area<BridgeRegisters>().softwareResets();
    board().startTrace();
    EXPECT_TRUE(driver.stopDMA());
    std::vector<BoardAccess> accesses = board().trace();
    ASSERT_EQ(accesses.size(), 1u);  // one look at DMACSR0
    EXPECT_EQ(accesses[0].kind, BoardAccess::LocalRead);
    EXPECT_EQ(board().area<BridgeRegisters>().softwareResets(), resets);

    DescriptorRing chain(driver.getWinDriverHandle(), 4 + 64, 2);
    ASSERT_TRUE(chain.ok);
    // startDMA alone makes the channel active, without the rest of run().
    EXPECT_TRUE(driver.startDMA(chain.firstDescriptor));
    EXPECT_TRUE(board().area<DmaEngine>().active());
    EXPECT_TRUE(driver.stopDMA());
    EXPECT_FALSE(board().area<DmaEngine>().active());
    EXPECT_EQ(board().localConfig(0xA8), 4u);
    EXPECT_EQ(board().area<BridgeRegisters>().softwareResets(), resets + 1);
    EXPECT_EQ(board().mainRegister() & 0x40, 0u);
}

// Across four runs: the flag set starts the transmitter, the stop ends it and reports 0x80 in
// cwBits, and the third generation keeps the flag. Clearing the flag mid-run still lets the stop
// end the transmitter. The fourth run, without the flag, starts nothing, so starts stays at 3.
TEST_F(BoardTablesTest, CwTransmitterStartsWithTheRunAndStopsWithIt) {
    RunExposed<QelDriver_v3> driver;
    open(driver);
    DescriptorRing chain(driver.getWinDriverHandle(), 4 + 64, 2);
    ASSERT_TRUE(chain.ok);
    driver.SetCWRunning(true);
    ASSERT_TRUE(driver.run(chain.firstDescriptor, false, false));
    const auto& cw = board().area<CwTransmitter>();
    EXPECT_TRUE(cw.transmitting());
    EXPECT_EQ(driver.cwBits(), 0);
    ASSERT_TRUE(driver.stop());
    EXPECT_FALSE(cw.transmitting());
    EXPECT_EQ(driver.cwBits(), 0x80);
    // The control register write of the stop carries the CW bit, and the
    // third generation keeps the flag for the next run.
    EXPECT_EQ(board().registerValue(2, 1, 2), 0xC0u);
    EXPECT_TRUE(driver.cwRunning());
    ASSERT_TRUE(driver.run(chain.firstDescriptor, false, false));
    EXPECT_EQ(cw.starts(), 2);
    ASSERT_TRUE(driver.stop());
    // The flag cleared while the transmitter runs leaves the stop to end it
    // all the same, and the next run goes without it.
    ASSERT_TRUE(driver.run(chain.firstDescriptor, false, false));
    driver.SetCWRunning(false);
    ASSERT_TRUE(driver.stop());
    EXPECT_FALSE(cw.transmitting());
    EXPECT_EQ(cw.stops(), 3);
    EXPECT_EQ(driver.cwBits(), 0);
    ASSERT_TRUE(driver.run(chain.firstDescriptor, false, false));
    ASSERT_TRUE(driver.stop());
    EXPECT_EQ(cw.starts(), 3);
    EXPECT_FALSE(cw.transmitting());

    // The second generation, unlike the third, clears the CW flag at stop.
    useGeneration(2);
    RunExposed<QelDriver_v2> second;
    open(second);
    DescriptorRing secondChain(second.getWinDriverHandle(), 4 + 64, 2);
    ASSERT_TRUE(secondChain.ok);
    second.SetCWRunning(true);
    ASSERT_TRUE(second.run(secondChain.firstDescriptor, false, false));
    ASSERT_TRUE(second.stop());
    EXPECT_FALSE(second.cwRunning());
    EXPECT_EQ(board().registerValue(0, 0, 11), 0x80u);
}

TEST_F(BoardTablesTest, RunFailsWhenTheCwTransmitterNeverGetsReady) {
    // The fault must be set before install() builds the board from config.
    config.faults.cwNeverReady = true;
    install();
    QelDriver_v3 driver;
    open(driver);
    DescriptorRing chain(driver.getWinDriverHandle(), 4 + 64, 2);
    ASSERT_TRUE(chain.ok);
    driver.SetCWRunning(true);
    EXPECT_FALSE(driver.run(chain.firstDescriptor, false, false));
    EXPECT_FALSE(driver.isRunning());
    // A run that fails on the transmitter must not leave the channel started.
    EXPECT_FALSE(board().area<DmaEngine>().active());
    expectIdle();
}

TEST_F(BoardTablesTest, WatchdogNeedsTransmitFirmwareThreeAndReadsBackItsCount) {
    useGeneration(2);
    RunExposed<QelDriver_v2> driver;
    open(driver);
    board().startTrace();
    // With the default transmit firmware id the call is refused. With id 3 a value of 0 is
    // accepted, yet the trace shows no board access for either call.
    EXPECT_FALSE(driver.setWatchdog(5000));  // firmware id 1
    driver.setTxMasterFirmwareId(3);
    EXPECT_TRUE(driver.setWatchdog(0));
    EXPECT_TRUE(board().trace().empty());
    board().stopTrace();

    EXPECT_TRUE(driver.setWatchdog(0x01020304));
    EXPECT_EQ(board().area<Watchdog>().latched(), 0x01020304u);
    expectIdle();
    // The first generation's run starts the watchdog that was set.
    DescriptorRing chain(driver.getWinDriverHandle(), 4 + 64, 2);
    ASSERT_TRUE(chain.ok);
    ASSERT_TRUE(driver.run(chain.firstDescriptor, false, false));
    EXPECT_EQ(board().area<Watchdog>().starts(), 2);
    ASSERT_TRUE(driver.stop());
}

}  // namespace
