#include <dolvik/dolvik.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "SimulatedConsole.h"

using vrk::console::testing::SimulatedConsole;
using namespace std::chrono_literals;

namespace {

// The class as a client program uses it, through the shared library, with
// its real pauses.
class dolvikTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("DOLVIK_SERIAL_PATTERN", SimulatedConsole::kPortPattern, 1);
        ASSERT_TRUE(m_console.ready());
    }

    std::vector<std::vector<uint8_t>> outputs() const {
        std::vector<std::vector<uint8_t>> result;
        for (const auto& command : m_console.commands()) {
            if (command.code == 0x70) {
                result.push_back(command.payload);
            }
        }
        return result;
    }

    SimulatedConsole m_console;
};

struct KeySeen {
    std::atomic<int> key{-1};
    std::atomic<int> pressed{-1};
};

void onEvent(dolvikEventType type, void* data, int, int value, void* user) {
    if (type == dolvikEventKey) {
        auto* seen = static_cast<KeySeen*>(user);
        seen->pressed = value;
        seen->key = *static_cast<int*>(data);
    }
}

TEST_F(dolvikTest, ClientConnectsReceivesEventsAndSwitchesTheConsoleOffAtTheEnd) {
    KeySeen seen;
    {
        dolvik console;
        EXPECT_FALSE(console.isConnected());
        EXPECT_FALSE(console.connect(0));
        console.setCallback(&onEvent, &seen);
        ASSERT_TRUE(console.connect(m_console.portNumber()));
        EXPECT_TRUE(console.isConnected());
        // What the console shows before the reader's first poll raises no event.
        ASSERT_TRUE(m_console.waitForLog(
            [](const auto& log) { return !log.empty() && log.back().code == 0x24; }));

        m_console.moveSliders({5, 6, 7, 8, 9, 10, 11, 12});
        m_console.pressKey(0x4A);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (seen.key != 10 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(seen.key, 10);
        EXPECT_EQ(seen.pressed, 1);
        std::array<char, 8> tgc{};
        console.getTgc(tgc.data());
        EXPECT_EQ(tgc, (std::array<char, 8>{5, 6, 7, 8, 9, 10, 11, 12}));

        m_console.clearLog();
        console.setAllLEDs(dolvikLEDState2);
        console.setAllLEDs(static_cast<dolvikLED>(9));
        console.setBacklight(false);
        EXPECT_EQ(outputs(), (std::vector<std::vector<uint8_t>>{{3}, {5}}));
        m_console.clearLog();
    }
    EXPECT_EQ(outputs(), (std::vector<std::vector<uint8_t>>{{0}, {5}}));
}

TEST_F(dolvikTest, AConsoleReadyOnlyLaterIsConnectedByTheNextTry) {
    dolvik console;
    m_console.setReadiness(0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(console.connect(m_console.portNumber()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(console.isConnected()) << "a failed connect leaves no port open";
    m_console.setReadiness(1);
    EXPECT_TRUE(console.connect(m_console.portNumber()));
    EXPECT_TRUE(console.isConnected());
}

TEST_F(dolvikTest, WithoutALinkEveryMethodDoesNothing) {
    auto* first = new dolvik;
    dolvik copy(*first);
    delete first;  // ends the process's link
    EXPECT_FALSE(copy.connect(m_console.portNumber()));
    EXPECT_FALSE(copy.isConnected());
    EXPECT_FALSE(copy.close());
    copy.setCallback(&onEvent, nullptr);
    copy.setAllLEDs(dolvikLEDState1);
    copy.setBacklight(true);
    std::array<char, 8> tgc{1, 1, 1, 1, 1, 1, 1, 1};
    copy.getTgc(tgc.data());
    EXPECT_EQ(tgc[0], 1);
    EXPECT_TRUE(m_console.commands().empty());
}

TEST_F(dolvikTest, LaterInstanceReleasesTheLinkItReplaces) {
    dolvik first;
    ASSERT_TRUE(first.connect(m_console.portNumber()));
    m_console.clearLog();
    dolvik second;
    EXPECT_EQ(outputs(), (std::vector<std::vector<uint8_t>>{{0}, {5}}))
        << "the replaced link switched the console off";
    EXPECT_FALSE(first.isConnected()) << "both reach the new link";
    EXPECT_TRUE(second.connect(m_console.portNumber())) << "the port is free again";
}

}  // namespace
