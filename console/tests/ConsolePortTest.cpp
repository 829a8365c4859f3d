/*
 * Tests ConsolePort against a SimulatedConsole on a pseudo-terminal: SetUp opens the port, and
 * each test drives exchanges and checks both the port's results and the command log the simulator
 * keeps. Faults are queued per command code and taken by the next matching command, so a test can
 * check that the faulty exchange is refused and that later ones still succeed. Retries through
 * succeedsWithin absorb time-outs missed on a busy machine, and waitUntilQuiet lets stray reply
 * bytes arrive before the port is used again.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ConsolePort.h"
#include "ConsoleProtocol.h"
#include "ConsoleTestSupport.h"

using namespace vrk::console;
using namespace vrk::console::testing;
using namespace std::chrono_literals;
using Fault = SimulatedConsole::Fault;

namespace {

class ConsolePortTest : public ConsoleFixture {
  protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        // An ASSERT in SetUp stops the test before its body runs if the simulated port cannot be
        // opened.
        ASSERT_TRUE(m_port.open(port()));
    }

    ConsolePort m_port;
};

TEST_F(ConsolePortTest, SequenceNumbersStartAtOneAndWrapAfter255) {
    for (int frame = 1; frame <= 257; ++frame) {
        ASSERT_EQ(m_port.queryStatus(), kStatusRunning) << "frame " << frame;
        // After frame n the counter holds n modulo 256, so frame 256 carries 0 and frame 257
        // carries 1.
        ASSERT_EQ(m_port.sequence(), uint8_t(frame));
    }
    const auto log = m_console.commands();
    ASSERT_EQ(log.size(), 257u);
    EXPECT_EQ(log[0].sequence, 1);
    EXPECT_EQ(log[199].sequence, 200);
    // 0 is used once the counter wraps; only the first frame after opening starts at 1.
    EXPECT_EQ(log[255].sequence, 0) << "the 256th frame";
    EXPECT_EQ(log[256].sequence, 1);
}

TEST_F(ConsolePortTest, EachCommandGetsItsReply) {
    EXPECT_TRUE(succeedsWithin([&] { return m_port.readinessQuery(); }));
    EXPECT_TRUE(succeedsWithin([&] { return m_port.setOutput(kOutputBacklightOn); }));
    // Recentring before turnEncoder matters: on this command the simulator refills every encoder
    // with 128, which would wipe the 140 set below.
    m_port.recentreEncoders();
    m_port.connectCommand();
    std::array<uint8_t, kPollReplyLength> state{};
    m_console.turnEncoder(2, 140);
    ASSERT_TRUE(succeedsWithin([&] { return m_port.poll(state.data()); }));
    // Payload byte 0 is the encoder stamp, bumped once by turnEncoder; the encoders follow from
    // byte 1, so encoder 2 sits at byte 3.
    EXPECT_EQ(state[0], 1) << "encoder stamp";
    EXPECT_EQ(state[3], 140);
    // A command tried again shows twice in a row.
    auto sent = codesAndPayloads(m_console.commands());
    // std::unique drops only adjacent duplicates, which is how a retried command shows; the
    // expected list has one entry per call above, in call order.
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{
                        {0x2C}, {0x70, 0x04}, {0x71, 0x8A}, {0x23}, {0x24}}));
}

TEST_F(ConsolePortTest, RefusedAnswersFail) {
    m_console.setReadiness(0);
    EXPECT_FALSE(m_port.readinessQuery());
    m_console.setOutputAnswer(0);
    EXPECT_FALSE(m_port.setOutput(2)) << "a valid frame saying 'not done'";
}

TEST_F(ConsolePortTest, UnreadStartReplyIsDrainedBeforeTheNextCommand) {
    ASSERT_TRUE(m_port.sendStart());
    // Waiting makes sure the start acknowledgement is already in the port's input when queryStatus
    // runs, so the query must discard it to read its own reply.
    m_console.waitUntilQuiet();
    EXPECT_EQ(m_port.queryStatus(), kStatusRunning);
}

TEST_F(ConsolePortTest, StatusQueryWithoutAnswerYieldsFF) {
    m_console.injectFault(kStatusQuery, Fault::Silent);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(m_port.queryStatus(), kStatusNoAnswer);
    // The simulator models this command's time-out as 200 ms; 195 ms leaves a margin for clock
    // granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 195ms) << "waits its time-out";
    // The queued fault was taken by the first query, so this one gets a normal reply.
    EXPECT_EQ(m_port.queryStatus(), kStatusRunning);
}

TEST_F(ConsolePortTest, EveryFaultyReplyIsRefusedAndLaterExchangesWork) {
    const Fault faults[] = {Fault::Silent,      Fault::WrongSequence, Fault::WrongCode,
                            Fault::WrongLength, Fault::WrongEnd,      Fault::GarbageBefore,
                            Fault::Late};
    for (Fault fault : faults) {
        SCOPED_TRACE(int(fault));
        m_console.turnEncoder(0, 130);
        m_console.injectFault(kPollInput, fault);
        std::array<uint8_t, kPollReplyLength> state;
        // 0xEE marks every byte: a refused reply must not be written, even partly, into the
        // caller's buffer.
        state.fill(0xEE);
        EXPECT_FALSE(m_port.poll(state.data()));
        for (uint8_t byte : state) {
            ASSERT_EQ(byte, 0xEE) << "the destination keeps its contents";
        }
        // Late or garbled replies may still arrive after the port gave up; quieting lets them land
        // in its input, so the next poll has to skip them.
        m_console.waitUntilQuiet();
        // A port that lost step would fail every exchange.
        EXPECT_TRUE(succeedsWithin([&] { return m_port.poll(state.data()); }));
        // Byte 1 of the poll payload is encoder 0, turned to 130 above.
        EXPECT_EQ(state[1], 130);
        EXPECT_TRUE(succeedsWithin([&] { return m_port.queryStatus() == kStatusRunning; }));
    }
}

TEST_F(ConsolePortTest, SplitReplyWithinTheTimeOutIsAccepted) {
    std::array<uint8_t, kPollReplyLength> state{};
    EXPECT_TRUE(succeedsWithin([&] {
        // Each attempt starts on a quiet line with a fresh Split fault, so leftovers of a failed
        // attempt cannot pass for this reply.
        m_console.waitUntilQuiet();
        m_console.injectFault(kPollInput, Fault::Split);
        return m_port.poll(state.data());
    }));
}

TEST_F(ConsolePortTest, HungUpConsoleFailsEveryExchangeWithinItsTimeOut) {
    m_console.hangUp();
    std::array<uint8_t, kPollReplyLength> state{};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_port.poll(state.data()));
    EXPECT_EQ(m_port.queryStatus(), kStatusNoAnswer);
    EXPECT_FALSE(m_port.setOutput(0));
    // Three exchanges with a console that never answers must each end at their own time-out; 2 s
    // bounds all three together.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(m_port.isOpen()) << "the port stays open until closed";
    EXPECT_TRUE(m_port.close());
}

TEST_F(ConsolePortTest, PortIsOpenedOnceAndForThisUserAlone) {
    EXPECT_FALSE(m_port.open(port())) << "already open";
    ConsolePort other;
    EXPECT_FALSE(other.open(port())) << "held by another link";
    EXPECT_TRUE(m_port.close());
    // Closing a port that is already closed reports failure.
    EXPECT_FALSE(m_port.close());
    EXPECT_FALSE(m_port.setOutput(0));
    EXPECT_TRUE(other.open(port())) << "free again after close";
}

TEST_F(ConsolePortTest, MissingOrUnsuitableDevicesAreRefused) {
    ConsolePort other;
    // Port numbers start at 1, so 0 maps to no device.
    EXPECT_FALSE(other.open(0));
    setenv(kSerialPatternVariable, "/nonexistent/tty%d", 1);
    EXPECT_FALSE(other.open(1));
    // A pattern holding %n is refused even though the device it would name exists.
    setenv(kSerialPatternVariable, "/dev/pts/%d%n", 1);
    EXPECT_FALSE(other.open(port()));

    char folder[] = "/tmp/dolvik-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Port 1 maps to index 0, so opening port 1 reaches this tty0 file.
    const std::string file = std::string(folder) + "/tty0";
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    setenv(kSerialPatternVariable, (std::string(folder) + "/tty%d").c_str(), 1);
    EXPECT_FALSE(other.open(1)) << "not a terminal";
    // Cleanup runs only if no ASSERT above ended the test early.
    std::remove(file.c_str());
    rmdir(folder);
}

}  // namespace
