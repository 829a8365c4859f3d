/*
 * Checks the phase-centring logic on its own and as the second- and third-generation drivers use
 * it against a simulated board. PhaseSweep takes one good-or-bad verdict per step through
 * record(). stepsToCentre() then reports how far to move back from the last step to the middle of
 * the widest good window. The DdrAlignmentTest cases check that the driver's DDR clock alignment
 * leaves the board's phase model on that middle. The ReceiveAlignmentTest cases check the
 * receive-side alignment and the ADC words and SPI transfers it sends through the ReceiveInterface
 * model.
 */
#include "PhaseSweep.h"
#include "DriverTestSupport.h"

using vrk::board::DdrPhaseModel;
using vrk::board::PhaseWindow;
using vrk::board::ReceiveInterface;
using vrk::driver::PhaseSweep;
using vrk::test::ExposedV2;
using vrk::test::ExposedV3;
using vrk::test::SimulatedBoardTest;

namespace {

// Runs a sweep over steps 0 to 101 with the given good steps.
bool sweepOver(const std::vector<PhaseWindow>& windows, int& stepsDown, PhaseSweep& sweep) {
    // Steps run from 0 to kLastStep inclusive, so each step gets exactly one verdict, in rising
    // order. A step is good when any window covers it, so a window such as {90, 200} that runs
    // past the last step needs no clipping.
    for (int step = 0; step <= PhaseSweep::kLastStep; ++step) {
        bool good = false;
        for (const auto& window : windows) {
            good = good || (step >= window.first && step <= window.last);
        }
        sweep.record(step, good);
    }
    // The sweep ends at kLastStep, so the answer is the distance back down from there to the
    // chosen centre.
    return sweep.stepsToCentre(PhaseSweep::kLastStep, stepsDown);
}

TEST(PhaseSweepTest, ChoosesTheCentreOfTheWidestWindow) {
    struct Case {
        std::vector<PhaseWindow> good;
        bool found;
        int stepsDown;
    };
    // The centre is first + (last - first) / 2. For {20, 60} that is 20 + 20 = 40, which is 61
    // below 101. With {40, 70} beside the narrower {10, 20} it is 40 + 15 = 55, so 46 steps down.
    // {90, 200} closes at 101, giving 90 + 11 / 2 = 95.
    const Case cases[] = {
        {{{20, 60}}, true, 61},                       // ends at 101, moves down to 40
        {{{20, 30}}, true, 101 - 20 - 5},             // width 10: just wide enough
        {{{20, 29}}, false, 0},                       // width 9 is too narrow
        {{{10, 30}, {50, 70}}, true, 101 - 10 - 10},  // equal widths: the earlier one
        {{{10, 20}, {40, 70}}, true, 101 - 40 - 15},
        {{{90, 200}}, true, 101 - 90 - 5},  // still open at the end: closes at 101
        {{}, false, 0},
    };
    for (const Case& c : cases) {
        PhaseSweep sweep;
        int stepsDown = -1;
        EXPECT_EQ(sweepOver(c.good, stepsDown, sweep), c.found);
        // On failure the test makes no claim on stepsDown.
        if (c.found) {
            EXPECT_EQ(stepsDown, c.stepsDown);
        }
    }
}

TEST(PhaseSweepTest, EdgeListStaysBounded) {
    PhaseSweep sweep;
    for (int step = 0; step <= PhaseSweep::kLastStep; ++step) {
        // Alternating good and bad makes an edge at every step, far more than kMaxEdges, so the
        // list is expected to stop at exactly that cap.
        sweep.record(step, step % 2 == 0);
    }
    EXPECT_EQ(sweep.edges().size(), static_cast<size_t>(PhaseSweep::kMaxEdges));
    int stepsDown = 0;
    // Every good run here is one step wide, far below the minimum width of 10, so no centre is
    // found. The call also must not grow the list past the cap.
    EXPECT_FALSE(sweep.stepsToCentre(PhaseSweep::kLastStep, stepsDown));
    EXPECT_LE(sweep.edges().size(), static_cast<size_t>(PhaseSweep::kMaxEdges));
}

class DdrAlignmentTest : public SimulatedBoardTest {};

TEST_F(DdrAlignmentTest, SecondGenerationSettlesInTheWindowCentre) {
    config.generation = 2;
    config.ddrWindows[0] = {{20, 60}};
    install();
    ExposedV2 driver;
    ASSERT_TRUE(driver.init(true));
    EXPECT_TRUE(driver.performDdrClockPhaseAlign(0));
    const auto& model = board().area<DdrPhaseModel>();
    EXPECT_EQ(model.phase(0), 40);
    // The sweep goes all the way up to 101 and then comes back 61 steps to 40, so the model
    // records 101 + 61 steps in all. The select word ends all ones.
    EXPECT_EQ(model.stepsMoved(0), 101 + 61);
    EXPECT_EQ(board().selectWord(), 0xFFFFFFFFu);
    EXPECT_TRUE(board().anomalies().empty());
}

TEST_F(DdrAlignmentTest, SecondGenerationFailsWithoutAUsableWindow) {
    config.generation = 2;
    // Both cases fail: no window at all, and {30, 38}, whose width of 8 is under the minimum of
    // 10.
    for (const std::vector<PhaseWindow>& windows :
         {std::vector<PhaseWindow>{}, std::vector<PhaseWindow>{{30, 38}}}) {
        config.ddrWindows[0] = windows;
        install();
        ExposedV2 driver;
        ASSERT_TRUE(driver.init(true));
        EXPECT_FALSE(driver.performDdrClockPhaseAlign(0));
    }
    config.ddrWindows[0] = {{20, 60}};
    install();
    ExposedV2 driver;
    ASSERT_TRUE(driver.init(true));
    // The second generation aligns memory 0 only; index 1 and a negative index are refused.
    EXPECT_FALSE(driver.performDdrClockPhaseAlign(1));
    EXPECT_FALSE(driver.performDdrClockPhaseAlign(-1));
    // With the dcmNeverLocks fault set, alignment fails before a single phase step is taken.
    config.faults.dcmNeverLocks = true;
    install();
    ExposedV2 unlocked;
    ASSERT_TRUE(unlocked.init(true));
    EXPECT_FALSE(unlocked.performDdrClockPhaseAlign(0));
    EXPECT_EQ(board().area<DdrPhaseModel>().stepsMoved(0), 0);
}

TEST_F(DdrAlignmentTest, ThirdGenerationAlignsBothMemories) {
    // Memory 0: {25, 75} (width 50) wins over {5, 12} (width 7), so the centre is 50. Memory 1:
    // {40, 101} has width 61, and 40 + 61 / 2 = 70.
    config.ddrWindows[0] = {{5, 12}, {25, 75}};
    config.ddrWindows[1] = {{40, 101}};
    install();
    ExposedV3 driver;
    ASSERT_TRUE(driver.init(true));
    EXPECT_TRUE(driver.performDdrClockPhaseAlign(0));
    EXPECT_TRUE(driver.performDdrClockPhaseAlign(1));
    const auto& model = board().area<DdrPhaseModel>();
    EXPECT_EQ(model.phase(0), 50);
    EXPECT_EQ(model.phase(1), 70);
    EXPECT_EQ(board().selectWord(), 0xFFFFFFFFu);
    // The third generation has two memories, so index 2 is refused.
    EXPECT_FALSE(driver.performDdrClockPhaseAlign(2));
}

TEST_F(DdrAlignmentTest, ThirdGenerationFailsWhenThePhaseCannotBeFound) {
    struct Case {
        const char* name;
        void (*configure)(vrk::board::BoardConfig&);
    };
    const Case cases[] = {
        {"no window", [](vrk::board::BoardConfig& c) { c.ddrWindows = {}; }},
        {"narrow window",
         [](vrk::board::BoardConfig& c) {
             // Both memories get {3, 8}, width 5, which is too narrow.
             c.ddrWindows = {{{{3, 8}}, {{3, 8}}}};
         }},
        {"clock never locks", [](vrk::board::BoardConfig& c) { c.faults.dcmNeverLocks = true; }},
        {"step never completes",
         [](vrk::board::BoardConfig& c) { c.faults.phaseStepNeverDone = true; }},
        {"slow lock beyond the polls", [](vrk::board::BoardConfig& c) { c.statusReads = 2000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting config each round keeps one case's fault from carrying into the next.
        config = {};
        c.configure(config);
        install();
        ExposedV3 driver;
        ASSERT_TRUE(driver.init(true));
        EXPECT_FALSE(driver.performDdrClockPhaseAlign(0));
    }
}

class ReceiveAlignmentTest : public SimulatedBoardTest {};

TEST_F(ReceiveAlignmentTest, EachReceiveSettingAlignsAndCalibratesTheAdcs) {
    // Each setting is written into the board config and installed before init, so the driver's
    // request matches the board.
    for (int setting : {0, 15, 240}) {
        config.receiveSetting = setting;
        install();
        vrk::test::recordedSleeps().clear();
        ExposedV3 driver;
        ASSERT_TRUE(driver.init(true));
        EXPECT_TRUE(driver.performPhaseAlignment(setting)) << setting;
        const auto& receive = board().area<ReceiveInterface>();
        // Each success writes the ADC words 8, 4, 0 in that order, then sixteen SPI writes to each
        // of four ADCs. Transfer i of ADC n goes to address n << 5 | 0x18 with data i << 8 | 128;
        // for example, ADC 1, transfer 2 is address 0x38 with data 0x280.
        EXPECT_EQ(receive.adcWords(), (std::vector<uint32_t>{8, 4, 0}));
        ASSERT_EQ(receive.spiTransfers().size(), 64u);
        for (uint32_t adc = 0; adc < 4; ++adc) {
            for (uint32_t i = 0; i < 16; ++i) {
                const auto& transfer = receive.spiTransfers()[adc * 16 + i];
                EXPECT_EQ(transfer.address, adc << 5 | 0x18);
                EXPECT_EQ(transfer.data, i << 8 | 128);
                EXPECT_TRUE(transfer.write);
            }
        }
        // Bit 0x08 of the main register is clear again after a success, unlike the failing case
        // below, where it may stay set.
        EXPECT_EQ(board().mainRegister() & 0x08, 0u);
        EXPECT_EQ(vrk::test::recordedSleeps().front(), 5);  // the bridge reset of init
    }
}

TEST_F(ReceiveAlignmentTest, FailsAtTheFirstCheck) {
    ExposedV3 driver;
    ASSERT_TRUE(driver.init(true));
    // Asked for 7 while the board keeps its default receive setting, alignment fails before any
    // ADC word is written.
    EXPECT_FALSE(driver.performPhaseAlignment(7));
    EXPECT_TRUE(board().area<ReceiveInterface>().adcWords().empty());

    config.faults.receiveAlignmentFails = true;
    install();
    ExposedV3 failing;
    ASSERT_TRUE(failing.init(true));
    EXPECT_FALSE(failing.performPhaseAlignment(0));
    EXPECT_TRUE(board().area<ReceiveInterface>().adcWords().empty());
    // The external bus may stay enabled after a failure.
    EXPECT_EQ(board().mainRegister() & 0x08, 0x08u);
}

TEST_F(ReceiveAlignmentTest, AdcWordIsClockedMostSignificantBitFirst) {
    ExposedV3 driver;
    ASSERT_TRUE(driver.init(true));
    board().startTrace();
    // A register write to bank 2, sub 3, address 2 with bit 0 set is taken as a clock edge, and
    // bit 1 of that write as the data bit. 0x80 must come out as a 1 and then seven 0s.
    driver.writeADC(0x80);
    std::vector<uint32_t> dataAtClock;
    for (const auto& access : board().trace()) {
        if (access.kind == vrk::board::BoardAccess::RegisterWrite && access.bank == 2 &&
            access.sub == 3 && access.address == 2 && (access.value & 1) != 0) {
            dataAtClock.push_back((access.value >> 1) & 1);
        }
    }
    EXPECT_EQ(dataAtClock, (std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(board().area<ReceiveInterface>().adcWords(), std::vector<uint32_t>{0x80});
}

TEST_F(ReceiveAlignmentTest, SpiReadsBackWhatWasWritten) {
    ExposedV3 driver;
    ASSERT_TRUE(driver.init(true));
    // A write returns the value written. A read of the same register gives it back, and a register
    // never written reads 0.
    EXPECT_EQ(driver.accessSPI(0x3A, 0x0123, true), 0x123);
    EXPECT_EQ(driver.accessSPI(0x3A, 0, false), 0x123);
    EXPECT_EQ(driver.accessSPI(0x3B, 0, false), 0);
    EXPECT_EQ(board().area<ReceiveInterface>().spiRegister(0x3A), 0x123u);
}

}  // namespace
