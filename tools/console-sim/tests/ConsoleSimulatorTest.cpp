/*
 * Tests the simulator's framing and replies directly, then connects the dolvik library to a live
 * session over its pseudo-terminal. The session runs on its own thread, while the main thread
 * waits on a condition variable fed by dolvik's callback until the scripted events have arrived in
 * order.
 */
#include <dolvik/dolvik.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleScript.h"
#include "ConsoleSimulator.h"
#include "SimulatorSession.h"

using namespace vrk::consolesim;

namespace {

// Builds a host frame in the layout the simulator expects, using the literal start and end bytes.
std::vector<uint8_t> command(uint8_t sequence, uint8_t code, std::vector<uint8_t> payload = {}) {
    std::vector<uint8_t> bytes{0x18, sequence, code, static_cast<uint8_t>(payload.size())};
    for (const uint8_t byte : payload) {
        bytes.push_back(byte);
    }
    bytes.push_back(0x68);
    return bytes;
}

std::vector<uint8_t> send(ConsoleSimulator& console, const std::vector<uint8_t>& bytes) {
    return console.receive(bytes.data(), bytes.size());
}

TEST(ConsoleSimulator, AnswersEachCommandWithItsSequenceAndComplementedCode) {
    struct Case {
        const char* what;
        std::vector<uint8_t> sent;
        std::vector<uint8_t> reply;
    };
    // Each case gets a fresh console. The reply code is the complement of the sent one: 0x70
    // becomes 0x8F.
    const Case cases[] = {
        {"status", command(7, 0x27), command(7, 0xD8, {0xB1})},
        {"readiness", command(200, 0x2C), command(200, 0xD3, {1})},
        {"connect", command(1, 0x23), command(1, 0xDC)},
        {"backlight on", command(2, 0x70, {4}), command(2, 0x8F, {1})},
        {"no such output", command(3, 0x70, {9}), command(3, 0x8F, {0})},
        {"recentre", command(4, 0x71, {0x8A}), command(4, 0x8E)},
        {"start: never answered", command(5, 0x35), {}},
        {"unknown command", command(6, 0x55), {}},
        {"noise before the frame", {0x00, 0x68, 0x18, 0x01}, {}},
    };
    for (const Case& c : cases) {
        ConsoleSimulator console;
        EXPECT_EQ(send(console, c.sent), c.reply) << c.what;
    }
}

TEST(ConsoleSimulator, FramesSplitOrAfterNoiseAreAnswered) {
    ConsoleSimulator console;
    // Index 3 becomes the real frame's start byte, read as length 24, which is over the limit, so
    // the simulator skips ahead instead of waiting.
    std::vector<uint8_t> bytes{0x18, 0x00, 0x99};  // a start byte that begins no frame
    const std::vector<uint8_t> status = command(9, 0x27);
    bytes.insert(bytes.end(), status.begin(), status.begin() + 3);
    // Only three bytes of the real frame have arrived, so nothing is answered until the rest
    // completes it.
    EXPECT_TRUE(send(console, bytes).empty());
    EXPECT_EQ(send(console, {status.begin() + 3, status.end()}), command(9, 0xD8, {0xB1}));
}

TEST(ConsoleSimulator, PollReplyCarriesTheConsoleState) {
    ConsoleSimulator console(false);
    EXPECT_EQ(send(console, command(1, 0x27)), command(1, 0xD8, {0xB0}));
    send(console, command(2, 0x35));
    console.turnEncoder(3, -2);
    console.moveSlider(6, 90);
    console.pressKey(17);
    // Encoder 3 sits at 128 - 2 = 126 and slider 6 at 90, with each group's stamp at 1 after one
    // change.
    std::vector<uint8_t> expected{1, 128, 128, 128, 126, 128, 128, 128, 128, 128, 128, 1};
    // After the sliders come the count byte 2, key stamp 1 and key 17 with the pressed flag.
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 90, 0, 2, 1, 17 | 0x40});
    EXPECT_EQ(send(console, command(3, 0x24)), command(3, 0xDB, expected));
    EXPECT_EQ(console.polls(), 1);
    send(console, command(4, 0x70, {2}));
    EXPECT_EQ(console.ledState(), 1);
}

// What dolvik reported.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;

    // For keys and encoders, data points to the number; for TGC, it points to eight slider bytes.
    // Key and encoder lines use the same wording as play.
    static void callback(dolvikEventType type, void* data, int, int value, void* user) {
        auto* events = static_cast<Events*>(user);
        std::string line;
        switch (type) {
            case dolvikEventKey:
                line = "key " + std::to_string(*static_cast<int*>(data)) +
                       (value != 0 ? " pressed" : " released");
                break;
            case dolvikEventEncoder:
                line = "encoder " + std::to_string(*static_cast<int*>(data)) + " turned by " +
                       (value > 0 ? "+" : "") + std::to_string(value);
                break;
            case dolvikEventTgc: {
                const auto* sliders = static_cast<const uint8_t*>(data);
                line = "TGC";
                for (int i = 0; i < 8; ++i) {
                    line += " " + std::to_string(sliders[i]);
                }
                break;
            }
        }
        std::lock_guard lock(events->mutex);
        // A key held long enough repeats; the script's steps are what count.
        if (events->seen.empty() || events->seen.back() != line) {
            events->seen.push_back(line);
        }
        events->changed.notify_all();
    }
};

// The console library against the simulator, through its pseudo-terminal:
// the client sees every scripted event in order.
TEST(ConsoleSimulatorSession, DolvikSeesTheScriptedEvents) {
    // Steps as fast as the host polls.
    SimulatorSession session(std::chrono::milliseconds(0));
    ASSERT_TRUE(session.ready());
    const std::string prefix = "/dev/pts/";
    ASSERT_EQ(session.path().compare(0, prefix.size(), prefix), 0);
    // The port is one above the pts number, because dolvik puts n - 1 into the pattern.
    const int port = std::stoi(session.path().substr(prefix.size())) + 1;
    setenv("DOLVIK_SERIAL_PATTERN", "/dev/pts/%d", 1);

    std::atomic<bool> stop{false};
    std::thread console([&] {
        while (!stop) {
            session.round(5);
        }
    });
    Events events;
    {
        dolvik link;
        link.setCallback(&Events::callback, &events);
        EXPECT_TRUE(link.connect(port));
        std::unique_lock lock(events.mutex);
        // Waits for nine distinct lines, one per script step, or 30 seconds. On a time-out, the
        // comparison below shows which lines are missing.
        events.changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return events.seen.size() >= 9; });
    }
    // The link is destroyed at the end of the block above, while the session thread is still
    // running, so anything it sends on closing is still answered.
    stop = true;
    console.join();
    // console() is read only after join, when the session thread no longer touches it.
    EXPECT_EQ(session.console().ledState(), 0) << "the link leaves the LEDs in state 0";
    EXPECT_FALSE(session.console().backlight());
    const std::vector<std::string> expected = {
        "key 5 pressed",          "key 5 released",        "encoder 2 turned by +3",
        "encoder 2 turned by -1", "TGC 200 0 0 0 0 0 0 0", "TGC 200 0 0 0 0 0 0 40",
        "key 12 pressed",         "key 12 released",       "encoder 9 turned by +10",
    };
    EXPECT_EQ(events.seen, expected);
}

}  // namespace
