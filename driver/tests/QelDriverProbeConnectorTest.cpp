/*
 * Checks, against ControlTest's simulated board, how each driver generation selects probe
 * connectors through relays, decodes the probe code word, handles BNC and footswitch triggers,
 * sends the print pulse and packs the BNC control word. Compile-time concepts fix which
 * selectProbeConnector overload a client can reach. The tests count relay operations and 500 ms
 * settle sleeps to show that only lines whose level changes are driven. A final test runs a
 * polling thread beside the client to show that triggers are seen and acknowledged across threads.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <concepts>
#include <thread>

#include "ControlTestSupport.h"

using vrk::board::BoardAccess;
using vrk::board::ProbeConnectors;
using vrk::board::TriggerInputs;
using vrk::test::ControlTest;
using vrk::test::recordedSleeps;

namespace {

// Offset in the board's local configuration space; enableInterrupt must set its 0x800 bit.
constexpr uint32_t kIntcsr = 0x68;

// A client holding a generation's own class selects a connector by number,
// while the relay line primitive each generation overrides stays protected.
template <typename Driver>
concept SelectsConnectorByNumber = requires(Driver& driver) {
    { driver.selectProbeConnector(0) } -> std::same_as<bool>;
};
// Holds only if the two-argument overload can be called from outside the class, so a protected
// member makes the requires-expression fail.
template <typename Driver>
concept DrivesRelayLinesPublicly = requires(Driver& driver) {
    driver.selectProbeConnector(0, 0);
};

static_assert(SelectsConnectorByNumber<QelDriver_v1> && SelectsConnectorByNumber<QelDriver_v2> &&
              SelectsConnectorByNumber<QelDriver_v3>);
// No generation may let a client call the two-argument overload and drive relay lines directly.
static_assert(!DrivesRelayLinesPublicly<QelDriver_v1> && !DrivesRelayLinesPublicly<QelDriver_v2> &&
              !DrivesRelayLinesPublicly<QelDriver_v3>);

class ProbeConnectorTest : public ControlTest {
  protected:
    ProbeConnectors& connectors() {
        return board().area<vrk::board::TransmitMaster>().probeConnectors();
    }
    TriggerInputs& triggers() { return board().area<TriggerInputs>(); }

    // Each relay operation is followed by one 500 ms sleep, so this count shows how many lines
    // were actually driven; sleeps of other lengths are ignored.
    int relaySettles() {
        return static_cast<int>(std::count(recordedSleeps().begin(), recordedSleeps().end(), 500));
    }
};

TEST_F(ProbeConnectorTest, CodesOfEveryConnector) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        config.generation = generation;
        // Three five-bit codes: connector 0 reads bits 10 to 14 (0b10101 = 21), connector 1 bits 0
        // to 4 (0b01110 = 14), and connector 2 bits 5 to 9 (0b00011 = 3).
        config.probeCodeWord = 0b10101'00011'01110;
        openDriver();
        EXPECT_EQ(driver().getProbeCode(0), 21);
        EXPECT_EQ(driver().getProbeCode(1), 14);
        EXPECT_EQ(driver().getProbeCode(2), 3);
        // A connector beyond the three, or a negative one, reports 31, the all-ones five-bit code.
        EXPECT_EQ(driver().getProbeCode(3), 31);
        EXPECT_EQ(driver().getProbeCode(-1), 31);
        EXPECT_TRUE(board().anomalies().empty());
    }
}

TEST_F(ProbeConnectorTest, DefaultBoardCarriesTwoProbes) {
    openDriver();
    EXPECT_EQ(driver().getProbeCode(0), 1);
    EXPECT_EQ(driver().getProbeCode(1), 2);
    // 31 marks the empty third connector on the default board.
    EXPECT_EQ(driver().getProbeCode(2), 31);
}

TEST_F(ProbeConnectorTest, RelaysAreDrivenOnlyWhenTheirLevelChanges) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        config.generation = generation;
        openDriver();
        ASSERT_TRUE(driver().selectProbeConnector(1));
        EXPECT_EQ(connectors().relayOperations(), 3);
        EXPECT_EQ(relaySettles(), 3);
        EXPECT_EQ(connectors().lineLevel(1), 0);
        EXPECT_EQ(connectors().lineLevel(2), 1);
        EXPECT_EQ(connectors().lineLevel(3), 0);
        EXPECT_EQ(driver().getActiveProbeConnector(), 1);

        // Reselecting the same connector finds every level already right and drives nothing.
        ASSERT_TRUE(driver().selectProbeConnector(1));
        EXPECT_EQ(connectors().relayOperations(), 3);
        EXPECT_EQ(relaySettles(), 3);

        ASSERT_TRUE(driver().selectProbeConnector(2));
        EXPECT_EQ(connectors().relayOperations(1), 1);
        EXPECT_EQ(connectors().relayOperations(2), 2);
        EXPECT_EQ(connectors().relayOperations(3), 2);
        EXPECT_EQ(connectors().lineLevel(2), 0);
        EXPECT_EQ(connectors().lineLevel(3), 1);
        EXPECT_EQ(driver().getActiveProbeConnector(), 2);

        // A connector that does not exist drops every line.
        ASSERT_TRUE(driver().selectProbeConnector(7));
        EXPECT_EQ(connectors().lineLevel(3), 0);
        EXPECT_EQ(driver().getActiveProbeConnector(), -1);
        EXPECT_TRUE(board().anomalies().empty());

        // After a shutdown the levels are unknown again.
        driver().shutdown(true);
        EXPECT_FALSE(driver().selectProbeConnector(0));
        ASSERT_TRUE(driver().init(true));
        ASSERT_TRUE(driver().selectProbeConnector(0));
        EXPECT_EQ(connectors().relayOperations(), 6 + 3);
    }
}

TEST_F(ProbeConnectorTest, ConnectorIsSelectedThroughTheGenerationsOwnClass) {
    config.generation = 3;
    openDriver();
    // dynamic_cast to a reference throws if the generation 3 driver is not a QelDriver_v3, which
    // fails the test.
    auto& third = dynamic_cast<QelDriver_v3&>(driver());
    ASSERT_TRUE(third.selectProbeConnector(1));
    EXPECT_EQ(driver().getActiveProbeConnector(), 1);
}

// The motor runs only for a probe with nonzero motorSteps on connector 0; another connector or a
// zero step count leaves it off.
TEST_F(ProbeConnectorTest, OnlyAMotorProbeOnConnectorZeroActivatesTheMotor) {
    openDriver();
    QelProbe probe{};
    probe.motorSteps = 400;
    driver().assignProbe(probe);
    ASSERT_TRUE(driver().selectProbeConnector(0));
    EXPECT_TRUE(driver().isMotorActive());
    ASSERT_TRUE(driver().selectProbeConnector(1));
    EXPECT_FALSE(driver().isMotorActive());

    probe.motorSteps = 0;
    driver().assignProbe(probe);
    ASSERT_TRUE(driver().selectProbeConnector(0));
    EXPECT_FALSE(driver().isMotorActive());
}

TEST_F(ProbeConnectorTest, RaisedTriggerIsSeenUntilAcknowledged) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        config.generation = generation;
        openDriver();
        driver().enableInterrupt();
        EXPECT_EQ(board().localConfig(kIntcsr) & 0x800, 0x800u);
        EXPECT_EQ(driver().pollBncInputs(), 0);

        triggers().raiseBncInput();
        EXPECT_EQ(driver().pollBncInputs(), 1);
        driver().acknowledgeInterrupt();
        EXPECT_EQ(driver().pollBncInputs(), 0);
        EXPECT_EQ(triggers().acknowledgements(), 1);
        // The acknowledge bit is a pulse.
        EXPECT_EQ(board().fifoRegister() & (generation == 2 ? 0x1000u : 0x10u), 0u);

        // The footswitch is heard only once enabled.
        triggers().pressFootswitch();
        // Before enableFootswitch, a press leaves the poll at 0.
        EXPECT_EQ(driver().pollBncInputs(), 0);
        driver().enableFootswitch();
        triggers().pressFootswitch();
        EXPECT_EQ(driver().pollBncInputs(), 1);
        driver().acknowledgeInterrupt();
        EXPECT_EQ(driver().pollBncInputs(), 0);
    }
}

TEST_F(ProbeConnectorTest, PrintSignalIsAPulse) {
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        config.generation = generation;
        openDriver();
        driver().sendPrintSignal();
        driver().sendPrintSignal();
        EXPECT_EQ(triggers().printPulses(), 2);
        // Generations 2 and 3 pulse without any sleep.
        EXPECT_TRUE(recordedSleeps().empty());
    }
}

TEST_F(ProbeConnectorTest, FirstPciVersionHasOnlyThePrintSignal) {
    openDriver();
    // With PCI version 1 the interrupt and footswitch enables must reach no register at all.
    driver().setConfiguration(1, 2, 64, 1);
    board().startTrace();
    driver().enableInterrupt();
    driver().enableFootswitch();
    EXPECT_TRUE(board().trace().empty());

    driver().sendPrintSignal();
    // Collects bit 7 of each main register write (bank 0, sub-register 0, register 1): it must
    // start clear and end set, with one 250 ms sleep as the only wait.
    std::vector<uint32_t> mainRegisterBit7;
    for (const auto& access : board().trace()) {
        if (access.kind == BoardAccess::RegisterWrite && access.bank == 0 && access.sub == 0 &&
            access.address == 1) {
            mainRegisterBit7.push_back(access.value & 0x80);
        }
    }
    EXPECT_EQ(mainRegisterBit7.front(), 0u);
    EXPECT_EQ(mainRegisterBit7.back(), 0x80u);
    EXPECT_EQ(recordedSleeps(), std::vector<int>{250});
}

TEST_F(ProbeConnectorTest, BncControlWordPacksItsThreeFields) {
    openDriver();
    const auto word = [&] { return exposed([](auto& d) { return d.m_bncControl; }); };
    driver().setBncControlMode(1, 2, 3);
    // The fields sit at bits 0, 2 and 4: 1 + 2 * 4 + 3 * 16 = 0x39.
    EXPECT_EQ(word(), 0x39);
    // Values beyond a field's width run into the next field.
    driver().setBncControlMode(5, 0, 0);
    // A 5 in the first field sets bit 2, which is the second field's.
    EXPECT_EQ(word(), 5);
    driver().setBncControlMode(0, 5, 7);
    // 5 << 2 reaches bit 4 and 7 << 4 reaches bit 6, yet the expected word is 0x34, with no bit at
    // or above 0x40.
    EXPECT_EQ(word(), 0x34);
}

TEST_F(ProbeConnectorTest, TgcSensitivityIsKept) {
    openDriver();
    driver().setTGCSensitivity(750);
    EXPECT_EQ(driver().getTGCSensitivity(), 750);
}

// The acquisition engine's trigger thread polls and acknowledges while the
// client's thread drives the board.
TEST_F(ProbeConnectorTest, TriggerThreadRunsBesideTheClient) {
    openDriver();
    driver().enableInterrupt();
    constexpr int kTriggers = 20;
    std::atomic<int> seen{0};
    std::atomic<bool> stop{false};
    // Spins on the poll; each raised trigger must be counted once and acknowledged so that the
    // next poll returns 0.
    std::thread triggerThread([&] {
        while (!stop) {
            if (driver().pollBncInputs() == 1) {
                driver().acknowledgeInterrupt();
                ++seen;
            }
            std::this_thread::yield();
        }
    });
    // The deadline keeps a lost trigger from hanging the test; past it the loop stops waiting, and
    // the counts below fail instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < kTriggers; ++i) {
        triggers().raiseBncInput();
        // While the trigger is pending the client keeps reading and writing the board, so both
        // threads use it at once.
        while (triggers().pending() && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(driver().getProbeCode(0), 1);
            driver().sendPrintSignal();
        }
    }
    // The thread is stopped and joined before its count is read.
    stop = true;
    triggerThread.join();
    EXPECT_EQ(seen, kTriggers);
    EXPECT_EQ(triggers().acknowledgements(), kTriggers);
    EXPECT_TRUE(board().anomalies().empty());
}

}  // namespace
