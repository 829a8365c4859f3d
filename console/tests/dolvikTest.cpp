/*
 * Tests the dolvik class against a SimulatedConsole reached through a pseudo-terminal, with the
 * library's real pauses. SetUp points the library's serial pattern at the simulated ports. Each
 * test then drives the console's state (keys, encoders, sliders, readiness) and checks the
 * callbacks the class raises and the commands the console logged. The helpers retry connects and
 * key presses against deadlines, because replies on a busy machine can miss their time-outs. The
 * parameterised suite calls the class from inside its own callback and then checks that every
 * reader thread ended and that a fresh instance still connects and receives events.
 */
#include <dolvik/dolvik.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <vrk_test/ProcessThreads.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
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
        // Set before any dolvik is constructed, so that connect opens the simulated console's
        // port; the last argument overwrites an existing value.
        setenv("DOLVIK_SERIAL_PATTERN", SimulatedConsole::kPortPattern, 1);
        ASSERT_TRUE(m_console.ready());
    }

    // Presses key 10 again and again until `done` holds: the reader's first
    // answered poll only learns the console's state, and on a busy machine
    // the first polls may go unanswered. False after the deadline. With
    // `turnFirst`, an encoder turns before each press, so that a round
    // mostly raises two events.
    bool pressKeyUntil(const std::function<bool()>& done, bool turnFirst = false) {
        // Each round presses once and then polls `done` every 2 ms for 200 ms before pressing
        // again.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (int press = 0; std::chrono::steady_clock::now() < deadline; ++press) {
            if (turnFirst) {
                // Alternating 130 and 131 makes every turn a change of the encoder's count, so
                // each one moves its stamp and raises an event.
                m_console.turnEncoder(0, uint8_t(130 + press % 2));
            }
            // The tests expect this code to arrive at the callback as key 10.
            m_console.pressKey(0x4A);
            const auto pressed = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - pressed < 200ms) {
                if (done()) {
                    return true;
                }
                std::this_thread::sleep_for(2ms);
            }
        }
        // One last check, so that a condition met during the final round's sleep still counts.
        return done();
    }

    // Collects the payloads of the logged 0x70 commands, oldest first, from a copy of the
    // console's log.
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

// Connects, trying again for a generous while: on a busy machine the
// console may miss a reply's time-out now and then, and a failed connect
// leaves the next to start afresh.
bool connectsWithin(dolvik& console, int port) {
    // There is no pause between tries; the deadline is checked only after a failed connect.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!console.connect(port)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
    return true;
}

// Written by the reader thread inside the callback and read by the test thread; -1 means nothing
// seen yet.
struct KeySeen {
    std::atomic<int> key{-1};
    std::atomic<int> pressed{-1};
};

// Only key events are recorded: data points to the key number and value is its pressed state.
// `pressed` is stored before `key`, so once the test sees the expected key, `pressed` already
// holds the same event's value.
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
        // The inner scope ends the instance before the final check, so that the check sees only
        // what its destruction sent.
        dolvik console;
        EXPECT_FALSE(console.isConnected());
        // Port 0 is expected to fail before any real connect.
        EXPECT_FALSE(console.connect(0));
        console.setCallback(&onEvent, &seen);
        ASSERT_TRUE(connectsWithin(console, m_console.portNumber()));
        EXPECT_TRUE(console.isConnected());
        // The sliders move before the key press, so they are expected in the state read once the
        // key event arrives.
        m_console.moveSliders({5, 6, 7, 8, 9, 10, 11, 12});
        EXPECT_TRUE(pressKeyUntil([&] { return seen.key == 10; }));
        EXPECT_EQ(seen.key, 10);
        EXPECT_EQ(seen.pressed, 1);
        std::array<char, 8> tgc{};
        console.getTgc(tgc.data());
        EXPECT_EQ(tgc, (std::array<char, 8>{5, 6, 7, 8, 9, 10, 11, 12}));

        m_console.clearLog();
        console.setAllLEDs(dolvikLEDState2);
        console.setAllLEDs(static_cast<dolvikLED>(9));
        console.setBacklight(false);
        // Three calls, but only two 0x70 commands are expected in the log.
        EXPECT_EQ(outputs(), (std::vector<std::vector<uint8_t>>{{3}, {5}}));
        // Cleared so that only the commands sent by the destructor remain.
        m_console.clearLog();
    }
    // The payload pair 0 then 5 is what the other tests look for as the console being switched
    // off.
    EXPECT_EQ(outputs(), (std::vector<std::vector<uint8_t>>{{0}, {5}}));
}

TEST_F(dolvikTest, AConsoleReadyOnlyLaterIsConnectedByTheNextTry) {
    dolvik console;
    // A readiness answer of 0 makes the connect fail; its stderr message is captured only to keep
    // the test output quiet.
    m_console.setReadiness(0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(console.connect(m_console.portNumber()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(console.isConnected()) << "a failed connect leaves no port open";
    m_console.setReadiness(1);
    EXPECT_TRUE(connectsWithin(console, m_console.portNumber()));
    EXPECT_TRUE(console.isConnected());
}

TEST_F(dolvikTest, WithoutALinkEveryMethodDoesNothing) {
    auto* first = new dolvik;
    // The copy outlives the instance whose deletion ends the link, so every call below meets no
    // link.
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
    // getTgc must leave the buffer untouched, so the first value is still 1.
    EXPECT_EQ(tgc[0], 1);
    EXPECT_TRUE(m_console.commands().empty());
}

TEST_F(dolvikTest, LaterInstanceReleasesTheLinkItReplaces) {
    dolvik first;
    ASSERT_TRUE(connectsWithin(first, m_console.portNumber()));
    m_console.clearLog();
    // Constructing a second instance while the first is connected ends the first one's link.
    dolvik second;
    EXPECT_EQ(outputs(), (std::vector<std::vector<uint8_t>>{{0}, {5}}))
        << "the replaced link switched the console off";
    EXPECT_FALSE(first.isConnected()) << "both reach the new link";
    EXPECT_TRUE(connectsWithin(second, m_console.portNumber())) << "the port is free again";
}

// What a callback does with the class, the first time an event reaches it.
struct CallbackCall {
    const char* name;
    // The call, and whether it answered as it should.
    std::function<bool(dolvik*& console, dolvik*& next, int port)> call;
    // The call ends the link whose reader made it.
    bool endsTheLink;
};

void PrintTo(const CallbackCall& call, std::ostream* out) {
    *out << call.name;
}

// The callback's side of a case: makes the call at the first event, counts
// the events that come later.
struct CallbackCaller {
    // A reference to the fixture's parameter, which lives for the whole test.
    const CallbackCall& call;
    dolvik* console;
    int port;
    dolvik* next = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> answered{false};
    std::atomic<int> eventsAfter{0};

    // `started.exchange` lets only the first event make the call. A later event counts only once
    // the call has returned, so the test sees events raised by a link that should already have
    // ended.
    static void onEvent(dolvikEventType, void*, int, int, void* user) {
        auto* caller = static_cast<CallbackCaller*>(user);
        if (caller->started.exchange(true)) {
            caller->eventsAfter += caller->returned ? 1 : 0;
            return;
        }
        caller->answered = caller->call.call(caller->console, caller->next, caller->port);
        caller->returned = true;
    }
};

class dolvikCallbackTest : public dolvikTest, public ::testing::WithParamInterface<CallbackCall> {};

size_t threadCount() {
    return vrk::test::processThreadNames().size();
}

TEST_P(dolvikCallbackTest, TheCallReturnsAndALaterLinkDeliversEvents) {
    const size_t threads = threadCount();
    // Aggregate order: the call, a new instance, the port; `next` stays null unless the call sets
    // it.
    CallbackCaller caller{GetParam(), new dolvik, m_console.portNumber()};
    caller.console->setCallback(&CallbackCaller::onEvent, &caller);
    ASSERT_TRUE(connectsWithin(*caller.console, m_console.portNumber()));
    // With encoder turns, a round mostly raises two events, so a second event is available while,
    // or after, the call runs.
    if (!pressKeyUntil([&] { return caller.returned.load(); }, true)) {
        // The reader is stuck inside the callback: leave the link alone, for
        // ending it would wait for that reader too.
        FAIL() << "the call from the callback did not return";
    }
    EXPECT_TRUE(caller.answered);
    if (GetParam().endsTheLink) {
        const auto sent = outputs();
        const std::vector<std::vector<uint8_t>> switchOff{{0}, {5}};
        // std::search requires 0 and 5 as consecutive outputs anywhere in the log.
        EXPECT_NE(std::search(sent.begin(), sent.end(), switchOff.begin(), switchOff.end()),
                  sent.end())
            << "the ended link switched the console off";
    }
    // In the Deletes case the call already deleted the instance and nulled the pointer, so this
    // delete does nothing.
    delete caller.next;
    delete caller.console;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Polls every 5 ms until the process's thread count is back to its value before the test, that
    // is, until every reader has ended.
    while (threadCount() != threads && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(threadCount(), threads) << "every reader ended";

    KeySeen seen;
    dolvik later;
    later.setCallback(&onEvent, &seen);
    ASSERT_TRUE(connectsWithin(later, m_console.portNumber()));
    EXPECT_TRUE(pressKeyUntil([&] { return seen.key == 10; }));
    // Checked after the later link delivered its events: any event still raised by the ended link
    // would have been counted by then.
    if (GetParam().endsTheLink) {
        EXPECT_EQ(caller.eventsAfter, 0) << "the ended link raised no further event";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCall, dolvikCallbackTest,
    ::testing::Values(CallbackCall{"Deletes",
                                   [](dolvik*& console, dolvik*&, int) {
                                       delete console;
                                       // Nulled so that the test's own delete of the pointer is
                                       // harmless.
                                       console = nullptr;
                                       return true;
                                   },
                                   true},
                      CallbackCall{"ConstructsAnother",
                                   [](dolvik*&, dolvik*& next, int) {
                                       next = new dolvik;
                                       // A new instance starts unconnected; like a later instance
                                       // in LaterInstanceReleasesTheLinkItReplaces, it ends the
                                       // calling reader's link.
                                       return !next->isConnected();
                                   },
                                   true},
                      CallbackCall{"ConstructsAnotherThatConnects",
                                   [](dolvik*&, dolvik*& next, int port) {
                                       next = new dolvik;
                                       return connectsWithin(*next, port);
                                   },
                                   true},
                      CallbackCall{"ConnectsAgain",
                                   [](dolvik*& console, dolvik*&, int port) {
                                       ::testing::internal::CaptureStderr();
                                       // The instance is still connected, so a second connect must
                                       // be refused with an "already connected" message on stderr.
                                       const bool refused = !console->connect(port);
                                       return refused &&
                                              ::testing::internal::GetCapturedStderr().find(
                                                  "already connected") != std::string::npos;
                                   },
                                   false},
                      CallbackCall{"ClosesAndConnects",
                                   [](dolvik*& console, dolvik*&, int port) {
                                       // The close and the reconnect both happen from inside the
                                       // reader's callback, and the link is expected to stay
                                       // usable.
                                       return console->close() && !console->isConnected() &&
                                              connectsWithin(*console, port) &&
                                              console->isConnected();
                                   },
                                   false},
                      CallbackCall{"SetsNoCallback",
                                   [](dolvik*& console, dolvik*&, int) {
                                       console->setCallback(nullptr, nullptr);
                                       return true;
                                   },
                                   false},
                      CallbackCall{"SetsTheLightsAndReadsTheSliders",
                                   [](dolvik*& console, dolvik*&, int) {
                                       console->setAllLEDs(dolvikLEDState2);
                                       console->setBacklight(false);
                                       std::array<char, 8> tgc;
                                       // Filled with ones because the sliders are never moved in
                                       // this test: getTgc must overwrite them all with zeros.
                                       tgc.fill(1);
                                       console->getTgc(tgc.data());
                                       return tgc == std::array<char, 8>{};
                                   },
                                   false}),
    [](const ::testing::TestParamInfo<CallbackCall>& info) { return info.param.name; });

}  // namespace
