/*
 * Drives a ConsoleLink against a SimulatedConsole. The tests check the connection commands, the
 * status polling of the start sequence and the line a failed connect prints. They also check
 * reconnection after the console stops or goes away, the events the reader raises, and that
 * destruction and a closed port neither stall nor spin. ConsoleLinkTest installs a SkippingClock
 * for each test so that start pauses cost no wall time, and restores the previous clock in
 * TearDown once the link is gone. EventLog receives callbacks on the reader thread and lets the
 * test thread wait for a count through a mutex and a condition variable.
 */
#include <vrk_test/PrivateDirectory.h>
#include <vrk_test/ProcessThreads.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleLink.h"
#include "ConsoleProtocol.h"
#include "ConsoleTestSupport.h"

using namespace vrk::console;
using namespace vrk::console::testing;
using namespace std::chrono_literals;
using Fault = SimulatedConsole::Fault;
using Commands = std::vector<std::vector<uint8_t>>;

namespace {

// One event as copied out of the callback. data holds the int behind the callback's data pointer
// and stays 0 for a TGC event, whose eight bytes go to sliders instead; at is when the callback
// ran, used to time key repeats.
struct Event {
    dolvikEventType type;
    int data;
    int size;
    int value;
    std::array<uint8_t, 8> sliders;
    std::chrono::steady_clock::time_point at;
};

// Collects the events the reader raises.
class EventLog {
  public:
    // Matches the dolvikCallback signature; user must point at the EventLog that was registered
    // with it.
    static void callback(dolvikEventType type, void* data, int size, int value, void* user) {
        static_cast<EventLog*>(user)->add(type, data, size, value);
    }

    // Copies the payload before locking: eight bytes for a TGC event and one int for any other
    // type, so data must point at that many bytes.
    void add(dolvikEventType type, void* data, int size, int value) {
        Event event{type, 0, size, value, {}, std::chrono::steady_clock::now()};
        if (type == dolvikEventTgc) {
            std::copy_n(static_cast<uint8_t*>(data), 8, event.sliders.begin());
        } else {
            event.data = *static_cast<int*>(data);
        }
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        // notify_all wakes every waiter, and each one retests its own count.
        m_changed.notify_all();
    }

    // The count is of all events so far, not of those since the call; returns false if the
    // deadline passes first.
    bool waitFor(size_t count, std::chrono::milliseconds deadline = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_events.size() >= count; });
    }

    // Returns a copy, so the caller can inspect it while the reader keeps adding.
    std::vector<Event> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// Threads in the process, used to show that reconnecting starts no second reader.
size_t threadCount() {
    return vrk::test::processThreadNames().size();
}

class ConsoleLinkTest : public ConsoleFixture {
  protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        // setPauseClock returns the clock that was installed before, which TearDown puts back.
        m_previousClock = setPauseClock(&m_clock);
    }
    void TearDown() override {
        // The link is destroyed first, so its teardown still runs with m_clock installed.
        m_link.reset();
        setPauseClock(m_previousClock);
    }

    // Connects and waits until the console has answered the reader's first
    // poll, which only learns the console's state: a change made later is
    // an event. On a busy machine the first polls may go unanswered.
    void connect() {
        m_link->setCallback(&EventLog::callback, &m_events);
        ASSERT_TRUE(succeedsWithin([&] { return m_link->connect(port()); }));
        waitForAnsweredPolls(1);
    }

    void waitForAnsweredPolls(uint64_t more) {
        // Counts from the current total, so more = 1 waits for one reply after the call, not the
        // first ever. The test gives up with a failed assertion after 30 s.
        const uint64_t target = m_link->answeredPolls() + more;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (m_link->answeredPolls() < target && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GE(m_link->answeredPolls(), target) << "the console answered no poll";
    }

    void waitForPolls(size_t more) {
        // The target is the poll commands already in the console's log plus more; the predicate
        // recounts the whole log each time it is tested.
        const size_t target = m_console.countOf(kPollInput) + more;
        ASSERT_TRUE(m_console.waitForLog([&](const auto& log) {
            size_t polls = 0;
            for (const auto& command : log) {
                polls += command.code == kPollInput ? 1 : 0;
            }
            return polls >= target;
        }));
    }

    // Declared before m_link, and members are destroyed in reverse order, so the clock outlives
    // the link.
    SkippingClock m_clock{m_console};
    PauseClock* m_previousClock = nullptr;
    EventLog m_events;
    // Second callback target for the thread in ClientCommandsInterleaveWithPollsSafely that keeps
    // switching callbacks.
    EventLog m_otherEvents;
    // A fresh link for each test; some tests replace it to start over.
    std::unique_ptr<ConsoleLink> m_link = std::make_unique<ConsoleLink>();
};

TEST_F(ConsoleLinkTest, ConnectSpeaksTheConnectionSequence) {
    // Each try from the start, so that the log holds one connection's commands.
    ASSERT_TRUE(succeedsWithin([&] {
        m_link = std::make_unique<ConsoleLink>();
        // Waits for quiet before clearing, so commands still in flight from a failed try do not
        // land in the new log.
        m_console.waitUntilQuiet();
        m_console.clearLog();
        m_clock.forgetPauses();
        return m_link->connect(port());
    }));
    waitForAnsweredPolls(1);
    Commands sent = codesAndPayloads(m_console.commands());
    ASSERT_GE(sent.size(), 15u);
    // Only the first 15 are compared, because the reader's polls follow them in a number that
    // varies.
    sent.resize(15);
    EXPECT_EQ(sent, (Commands{{0x27},
                              {0x27},
                              {0x27},
                              {0x71, 0x8A},
                              {0x23},
                              {0x70, 4},
                              {0x70, 2},
                              {0x70, 0},
                              {0x70, 3},
                              {0x70, 0},
                              {0x70, 1},
                              {0x70, 0},
                              {0x27},
                              {0x2C},
                              {0x24}}));
    // The six pauses alternate 100 ms and 50 ms, three times over.
    EXPECT_EQ(m_clock.pauses(), (std::vector<int>{100, 50, 100, 50, 100, 50}));
    const auto log = m_console.commands();
    for (size_t i = 0; i < log.size(); ++i) {
        // Sequence numbers start at 1 and rise by one with every command of the connection, polls
        // included, as a uint8_t.
        EXPECT_EQ(log[i].sequence, uint8_t(i + 1));
    }
    EXPECT_TRUE(m_link->isOpen());
    EXPECT_FALSE(m_link->connect(port())) << "already connected";
}

// Calls ensureRunning on a port opened without starting. Each case checks the result, the number
// of start commands and the number of 2 s status polls.
TEST_F(ConsoleLinkTest, StartSequenceAnswers) {
    struct Case {
        const char* what;
        uint8_t status;
        // Answers after the start command; none means the console falls silent.
        std::vector<uint8_t> afterStart;
        bool running;
        size_t startCommands;
        // Status polls of 2 s each.
        size_t pauses;
    };
    // Until 17 s have passed: 8 or 9 polls, by how long the queries take.
    constexpr size_t kUntilLimit = SIZE_MAX;
    // In the "not ready, then ready" row the console answers 0x4F, 0x4F and then 0xB1 after the
    // start, giving three 2 s pauses, one per answer waited for. A console already at 0xB1 gets no
    // start and no pause.
    const Case cases[] = {
        {"ready", 0xB1, {0xB1}, true, 0, 0},
        {"not ready, then ready", 0x4F, {0x4F, 0x4F, 0xB1}, true, 1, 3},
        {"stopped, then ready", 0xB0, {0xB1}, true, 1, 1},
        {"fails to start", 0x4F, {0x4F, 0xB0}, false, 1, 2},
        {"never ready", 0x4F, {0x4F}, false, 1, kUntilLimit},
        {"no answer after the start", 0x4F, {}, false, 1, kUntilLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The status, the answers after the start and the log are reset for each case, so countOf
        // sees only this case's commands.
        m_console.setStatus(c.status);
        m_console.setStatusAfterStart(c.afterStart);
        m_console.clearLog();
        ConsoleLink link;
        ASSERT_TRUE(succeedsWithin([&] { return link.openPort(port(), false); }));
        // The clock's pause list keeps growing across cases, so only the pauses after this mark
        // belong to the current case.
        const auto pausedBefore = m_clock.pauses().size();
        EXPECT_EQ(link.ensureRunning(), c.running);
        EXPECT_EQ(m_console.countOf(kStartConsole), c.startCommands);
        const auto pauses = m_clock.pauses();
        if (c.pauses != kUntilLimit) {
            EXPECT_EQ(pauses.size() - pausedBefore, c.pauses);
        } else {
            EXPECT_GE(pauses.size() - pausedBefore, 8u);
            EXPECT_LE(pauses.size() - pausedBefore, 9u);
        }
        // Every pause of this case lasts 2000 ms, however many there were.
        for (size_t i = pausedBefore; i < pauses.size(); ++i) {
            EXPECT_EQ(pauses[i], 2000);
        }
        EXPECT_TRUE(link.isOpen()) << "a failed start leaves the port open";
    }
}

TEST_F(ConsoleLinkTest, OpenRefusesAConsoleWithAnUnknownStatus) {
    // An unknown status makes openPort fail and close the port, unless its second argument asks to
    // keep the port open.
    m_console.setStatus(0x12);
    EXPECT_FALSE(m_link->openPort(port(), false));
    EXPECT_FALSE(m_link->isOpen());
    EXPECT_FALSE(m_link->openPort(port(), true));
    EXPECT_TRUE(m_link->isOpen()) << "kept open on request";
    EXPECT_TRUE(m_link->close());
    // A second close reports that the port was no longer open, and a connect with the status still
    // unknown fails.
    EXPECT_FALSE(m_link->close());
    EXPECT_FALSE(m_link->connect(port()));
}

// A failed connect prints one line: the device it tried and why.
TEST_F(ConsoleLinkTest, FailedConnectNamesTheDeviceAndWhy) {
    const vrk::test::PrivateDirectory folder("dolvik-connect");
    // An existing regular file, so that opening it fails because it is not a terminal.
    std::ofstream(folder / "file0") << "not a terminal";
    // How the messages name the simulated console: under its pattern, port n is /dev/pts/ followed
    // by n - 1.
    const std::string console = "/dev/pts/" + std::to_string(port() - 1);
    // A second opener of the console's device; one case holds the device with it and the next case
    // releases it.
    ConsolePort holder;
    struct Case {
        const char* what;
        std::function<int()> arrange;  // the port to connect to
        std::string printed;
    };
    // Cases run in order and share state. The holder opened in one case is closed by the next, and
    // the status and readiness changes carry forward.
    const Case cases[] = {
        {"port 0", [] { return 0; }, "connect(): no serial port 0: ports count from 1\n"},
        {"pattern without its number",
         [] {
             // %s is not %d, so serialDevicePath refuses the pattern before any device is tried.
             setenv(kSerialPatternVariable, "/dev/ttyS%s", 1);
             return 1;
         },
         "connect(): no device for serial port 1: DOLVIK_SERIAL_PATTERN must hold one %d and no "
         "other %\n"},
        {"no such device",
         [&] {
             // The folder has no tty0, so the open fails for a missing device.
             setenv(kSerialPatternVariable, (folder.text() + "tty%d").c_str(), 1);
             return 1;
         },
         "connect(): " + folder.text() + "tty0: no such device\n"},
        {"not a terminal",
         [&] {
             setenv(kSerialPatternVariable, (folder.text() + "file%d").c_str(), 1);
             return 1;
         },
         "connect(): " + folder.text() + "file0: not a serial device\n"},
        {"held by another link",
         [&] {
             // While the holder has the device open, the link's open is refused as in use.
             EXPECT_TRUE(holder.open(port()));
             return port();
         },
         "connect(): " + console + ": in use by another program\n"},
        {"unknown status",
         [&] {
             // Releases the device held in the previous case; this case fails later, at the
             // console's unknown status.
             holder.close();
             m_console.setStatus(0x12);
             return port();
         },
         "connect(): " + console + ": no console answers\n"},
        {"stops after the start",
         [&] {
             m_console.setStatus(0x4F);
             m_console.setStatusAfterStart({0xB0});
             return port();
         },
         "connect(): " + console + ": the console did not start\n"},
        {"never ready for polling",
         [&] {
             m_console.setStatus(0xB1);
             // With readiness 0 the console runs but never becomes ready for polling.
             m_console.setReadiness(0);
             return port();
         },
         "connect(): " + console + ": the console is not ready for polling\n"},
    };
    for (const Case& c : cases) {
        // Resets the pattern to the console's own before each arrange, undoing the previous case's
        // setenv.
        setenv(kSerialPatternVariable, SimulatedConsole::kPortPattern, 1);
        const int portNumber = c.arrange();
        ConsoleLink link;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(link.connect(portNumber)) << c.what;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.what;
    }
    // Restores the pattern and readiness, then shows that a connect while connected names the
    // device already in use.
    setenv(kSerialPatternVariable, SimulatedConsole::kPortPattern, 1);
    m_console.setReadiness(1);
    connect();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_link->connect(port()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "connect(): already connected to " + console + "\n");
}

// A connect that fails once the port is open closes it again, so that a
// later connect starts afresh once the console is ready.
TEST_F(ConsoleLinkTest, FailedConnectClosesThePortAndALaterOneConnects) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    const Case cases[] = {
        {"not ready for polling", [&] { m_console.setReadiness(0); },
         [&] { m_console.setReadiness(1); }},
        {"stops after the start",
         [&] {
             m_console.setStatus(kStatusStarting);
             m_console.setStatusAfterStart({kStatusStopped});
         },
         [&] { m_console.setStatusAfterStart({kStatusRunning}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new link for each case, so the spoiled connect is its first.
        m_link = std::make_unique<ConsoleLink>();
        c.spoil();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(m_link->connect(port()));
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(m_link->isOpen()) << "nothing is left open";
        // After mending, the same link connects, which shows that the failed connect left nothing
        // open.
        c.mend();
        connect();
        EXPECT_TRUE(m_link->isOpen());
    }
}

// A console switched off while connected: a connect then finds nobody and
// leaves the port closed; once the console is back (stopped, as after a
// power cut) the next connect starts it, and the reader that was running
// serves the new connection.
TEST_F(ConsoleLinkTest, ConsoleSwitchedOffWhileConnectedIsConnectedAgain) {
    connect();
    // Thread count once connected; compared below to show that the reconnect starts no second
    // reader.
    const size_t threads = threadCount();
    m_console.switchOn(false);
    // At least two more polls go out while the console is off, so the reader has met silence
    // before the connect.
    waitForPolls(2);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_link->connect(port()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "connect(): /dev/pts/" + std::to_string(port() - 1) + ": no console answers\n");
    EXPECT_FALSE(m_link->isOpen());

    // Stopped, as after a power cut, so the next connect must send exactly one start command.
    m_console.setStatus(kStatusStopped);
    m_console.switchOn(true);
    ASSERT_TRUE(succeedsWithin([&] { return m_link->connect(port()); }));
    EXPECT_TRUE(m_link->isOpen());
    EXPECT_EQ(m_console.countOf(kStartConsole), 1u);
    EXPECT_EQ(threadCount(), threads);
    waitForAnsweredPolls(1);
    m_console.pressKey(0x41);
    // A key press that raises an event shows that the reader already running serves the new
    // connection.
    ASSERT_TRUE(m_events.waitFor(1));
}

// A connect while connected is refused as long as the console answers;
// once it no longer runs (restarted, or gone and found on another
// terminal) the next connect connects again.
TEST_F(ConsoleLinkTest, ConnectAfterTheConsoleFailedMidStreamReconnects) {
    // Owns the second console so that it lives to the end of the test.
    std::unique_ptr<SimulatedConsole> other;
    struct Case {
        const char* what;
        // Makes the console fail and gives the console to connect to next.
        std::function<SimulatedConsole*()> fail;
    };
    const Case cases[] = {
        {"restarted",
         [&] {
             m_console.setStatus(kStatusStopped);
             return &m_console;
         }},
        {"gone, and on another terminal",
         [&] {
             m_console.hangUp();
             other = std::make_unique<SimulatedConsole>();
             return other.get();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_link = std::make_unique<ConsoleLink>();
        connect();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(m_link->connect(port())) << "already connected";
        ::testing::internal::GetCapturedStderr();

        // The cases share m_events, so the new event is counted from the total seen so far.
        const size_t seen = m_events.events().size();
        SimulatedConsole* next = c.fail();
        // The console to reconnect to must be ready before the connect is tried.
        ASSERT_TRUE(next->ready());
        ASSERT_TRUE(succeedsWithin([&] { return m_link->connect(next->portNumber()); }));
        EXPECT_TRUE(m_link->isOpen());
        // Its first answered poll raises nothing, whatever its counts were before.
        waitForAnsweredPolls(1);
        next->pressKey(0x42);
        ASSERT_TRUE(m_events.waitFor(seen + 1));
        const auto events = m_events.events();
        // Exactly one new event, so the new connection's first poll added none of its own.
        EXPECT_EQ(events.size(), seen + 1);
        EXPECT_EQ(events.back().data, 2);
    }
}

TEST_F(ConsoleLinkTest, StateChangesBecomeEvents) {
    // The first poll only records the sliders at 9. The three changes after it each raise one
    // event, in the order made, because the test waits between them.
    m_console.moveSliders({9, 9, 9, 9, 9, 9, 9, 9});
    connect();
    std::array<char, 8> tgc{};
    m_link->getTgc(tgc.data());
    EXPECT_EQ(tgc[0], 9) << "the first poll sets the link's sliders";

    // 131 is 3 above the centre of 128, so the event's value is 3.
    m_console.turnEncoder(4, 131);
    ASSERT_TRUE(m_events.waitFor(1));
    m_console.moveSliders({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(m_events.waitFor(2));
    m_console.pressKey(0x05);
    ASSERT_TRUE(m_events.waitFor(3));

    const auto events = m_events.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, dolvikEventEncoder);
    EXPECT_EQ(events[0].data, 4);
    EXPECT_EQ(events[0].size, 4);
    EXPECT_EQ(events[0].value, 3);
    EXPECT_EQ(events[1].type, dolvikEventTgc);
    EXPECT_EQ(events[1].size, 8);
    EXPECT_EQ(events[1].sliders, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(events[2].type, dolvikEventKey);
    EXPECT_EQ(events[2].data, 5);
    EXPECT_EQ(events[2].value, 0);
    // getTgc now returns the sliders of the latest poll.
    m_link->getTgc(tgc.data());
    EXPECT_EQ(tgc, (std::array<char, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ConsoleLinkTest, EncoderNearItsEndIsRecentredOnTheConsole) {
    connect();
    // Each try of the connect recentred them once.
    const auto recentred = long(m_console.countOf(kKnobControl));
    // 201 is near the encoder's end, so the reader sends one more knob-control command, and the
    // console's encoder goes back to 128.
    m_console.turnEncoder(7, 201);
    ASSERT_TRUE(m_events.waitFor(1));
    ASSERT_TRUE(m_console.waitForLog([&](const auto& log) {
        return std::count_if(log.begin(), log.end(), [](const auto& command) {
                   return command.code == kKnobControl;
               }) == recentred + 1;
    })) << "recentred once by the reader";
    EXPECT_EQ(m_console.encoders()[7], 128);
    // 126 against the recentred 128 gives -2.
    m_console.turnEncoder(7, 126);
    ASSERT_TRUE(m_events.waitFor(2));
    EXPECT_EQ(m_events.events()[1].value, -2) << "counted from the centre";
}

TEST_F(ConsoleLinkTest, HeldKeyRepeats) {
    connect();
    const auto pressed = std::chrono::steady_clock::now();
    m_console.pressKey(0x45);
    // Five events while the key is held: the press and four repeats.
    ASSERT_TRUE(m_events.waitFor(5));
    m_console.pressKey(0x05);
    const auto events = m_events.events();
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].type, dolvikEventKey);
        EXPECT_EQ(events[i].data, 5);
        EXPECT_EQ(events[i].value, 1);
    }
    // The decoder's own test holds the repeat to its delay and period; here,
    // counted from the press, which no poll can see earlier, a repeat is
    // never early however late the reader runs.
    EXPECT_GE(events[1].at - pressed, 500ms);
    EXPECT_GE(events[4].at - pressed, 650ms);
}

TEST_F(ConsoleLinkTest, KeyCountFromTheWireRaisesOnlyTheEntriesInTheReply) {
    // The console claims 254 key bytes, yet one press and one slider change must give exactly two
    // events, read from what the reply holds.
    m_console.setKeyByteCount(254);
    connect();
    m_console.pressKey(0x03);
    ASSERT_TRUE(m_events.waitFor(1));
    m_console.moveSliders({});
    ASSERT_TRUE(m_events.waitFor(2));
    const auto events = m_events.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, dolvikEventKey);
    EXPECT_EQ(events[1].type, dolvikEventTgc);
}

TEST_F(ConsoleLinkTest, FaultyPollRepliesAreSkippedAndPollingGoesOn) {
    connect();
    for (Fault fault : {Fault::Silent, Fault::WrongSequence, Fault::WrongCode, Fault::WrongLength,
                        Fault::WrongEnd, Fault::GarbageBefore, Fault::Late, Fault::Split}) {
        // Queues one of each fault on the poll command.
        m_console.injectFault(kPollInput, fault);
    }
    m_console.turnEncoder(0, 129);
    ASSERT_TRUE(m_events.waitFor(1));
    // Twelve more polls give the eight queued faults time to be used before the second turn.
    waitForPolls(12);
    m_console.turnEncoder(0, 130);
    ASSERT_TRUE(m_events.waitFor(2));
    const auto events = m_events.events();
    EXPECT_EQ(events.size(), 2u);
    // 130 after 129 is a step of 1, and there are still only two events, so no faulty reply was
    // taken as a change.
    EXPECT_EQ(events[1].value, 1);
}

TEST_F(ConsoleLinkTest, BacklightCommandRunsBetweenPollsAndTheReaderResumes) {
    connect();
    m_link->setBacklight(true);
    m_link->setBacklight(false);
    m_link->setAllLEDs(dolvikLEDState1);
    m_link->setAllLEDs(7);
    // Two more polls after the four calls show that the reader went on polling.
    waitForPolls(2);
    Commands outputs;
    for (const auto& command : codesAndPayloads(m_console.commands())) {
        if (command[0] == kSetOutput) {
            outputs.push_back(command);
        }
    }
    // Connect sends output commands of its own, so only the last three are compared.
    ASSERT_GE(outputs.size(), 3u);
    EXPECT_EQ(Commands(outputs.end() - 3, outputs.end()),
              (Commands{{0x70, 4}, {0x70, 5}, {0x70, 2}}));
}

TEST_F(ConsoleLinkTest, CloseThenConnectKeepsOneReader) {
    connect();
    const size_t threads = threadCount();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(m_link->close());
        EXPECT_FALSE(m_link->isOpen());
        std::this_thread::sleep_for(20ms);  // let the reader fail a poll or two
        ASSERT_TRUE(succeedsWithin([&] { return m_link->connect(port()); }));
        // The same count in every round: the reader thread is reused, not started again.
        EXPECT_EQ(threadCount(), threads);
    }
    waitForAnsweredPolls(1);
    m_console.pressKey(0x41);
    ASSERT_TRUE(m_events.waitFor(1));
}

TEST_F(ConsoleLinkTest, ReaderDoesNotSpinOnAClosedPort) {
    connect();
    EXPECT_TRUE(m_link->close());
    // Over 500 ms with the port closed, at most 15 rounds may pass.
    const uint64_t before = m_link->pollRounds();
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(m_link->pollRounds() - before, 15u) << "one round per reply time-out at most";
}

TEST_F(ConsoleLinkTest, GoneConsoleNeitherSpinsNorHoldsUpDestruction) {
    connect();
    // After hangUp the port stays open but nothing answers, so the reader's rounds are paced by
    // reply time-outs.
    m_console.hangUp();
    const uint64_t before = m_link->pollRounds();
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(m_link->pollRounds() - before, 15u);
    EXPECT_TRUE(m_link->isOpen());

    const auto started = std::chrono::steady_clock::now();
    m_link.reset();
    // Destruction must finish within 2 s even though the console no longer answers.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(ConsoleLinkTest, SilentConsoleDoesNotHoldUpDestruction) {
    connect();
    for (uint8_t code : {kPollInput, kSetOutput}) {
        // Poll and output commands both go unanswered, which covers the output commands that
        // destruction sends.
        m_console.injectFault(code, Fault::Silent, 1000);
    }
    const auto started = std::chrono::steady_clock::now();
    m_link.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(ConsoleLinkTest, DestructionSwitchesTheConsoleOff) {
    connect();
    m_link.reset();
    const Commands sent = codesAndPayloads(m_console.commands());
    ASSERT_GE(sent.size(), 2u);
    // A destroyed link's last two commands are these two output commands.
    EXPECT_EQ(Commands(sent.end() - 2, sent.end()), (Commands{{0x70, 0}, {0x70, 5}}));

    m_console.clearLog();
    // A link opened with openPort alone can still be closed.
    ConsoleLink closed;
    EXPECT_TRUE(succeedsWithin([&] { return closed.openPort(port(), false); }));
    EXPECT_TRUE(closed.close());
    m_console.clearLog();
}

TEST_F(ConsoleLinkTest, ClosedLinkSendsNothing) {
    // A link never opened sends nothing and reports failure or no answer. getTgc writes zeros over
    // the buffer and accepts null.
    ConsoleLink link;
    link.setAllLEDs(dolvikLEDState2);
    link.setBacklight(true);
    EXPECT_FALSE(link.ensureRunning());
    EXPECT_FALSE(link.startReader());
    EXPECT_EQ(link.queryStatus(), kStatusNoAnswer);
    std::array<char, 8> tgc;
    tgc.fill(1);
    link.getTgc(tgc.data());
    EXPECT_EQ(tgc, (std::array<char, 8>{}));
    link.getTgc(nullptr);
    EXPECT_TRUE(m_console.commands().empty());
}

TEST_F(ConsoleLinkTest, ClientCommandsInterleaveWithPollsSafely) {
    connect();
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    // Twenty rounds of LED and backlight commands, forty commands in all.
    clients.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
            m_link->setAllLEDs(i % 4);
            m_link->setBacklight(i % 2 == 0);
        }
    });
    // Keeps reading state and switching the callback until stopped, always ending on m_events so
    // that later events land there.
    clients.emplace_back([&] {
        std::array<char, 8> tgc;
        while (!stop) {
            m_link->getTgc(tgc.data());
            m_link->setCallback(&EventLog::callback, &m_otherEvents);
            m_link->setCallback(&EventLog::callback, &m_events);
            (void)m_link->isOpen();
            // Mutexes are not fair: a client that never pauses could starve the others.
            std::this_thread::sleep_for(1ms);
        }
    });
    // Turns encoders and moves sliders so that the reader raises events while the other threads
    // run.
    clients.emplace_back([&] {
        for (int i = 0; i < 20 && !stop; ++i) {
            m_console.turnEncoder(i % 10, uint8_t(129 + i % 3));
            m_console.moveSliders({uint8_t(i)});
            std::this_thread::sleep_for(5ms);
        }
    });
    // The two bounded threads are joined first; only then is the looping thread told to stop.
    clients[0].join();
    clients[2].join();
    stop = true;
    clients[1].join();

    // Every frame went out whole and in order: their numbers follow each other.
    const auto log = m_console.commands();
    for (size_t i = 1; i < log.size(); ++i) {
        ASSERT_EQ(log[i].sequence, uint8_t(log[i - 1].sequence + 1)) << i;
    }
    // Seven output commands from the connection sequence plus the forty from the first thread.
    EXPECT_GE(m_console.countOf(kSetOutput), 7u + 40u);
}

}  // namespace
