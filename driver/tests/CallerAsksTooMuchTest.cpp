/*
 * Puts every driver call in kCases through each board state on both generations, and checks that
 * it either does what it says or refuses while leaving the board alone. prepare() installs a fresh
 * board and brings a new driver to a State; in the Running state it loads a four-line rayline
 * table built with RaylineWords and runs into a DescriptorRing kept in m_ring. For each case the
 * test clears the driver's errors, notes the board's memory write count, traces the board, runs
 * the call under withinDeadline, and compares the result, last error, words written and board
 * writes with the case's Expect. A good shoot-table load then shows the driver still works. The
 * other tests check that shutdown and deletion stop a running channel before frame memory can be
 * written again, and that stopDMA refuses on a board that was never opened.
 */
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "BoardRunSupport.h"

using namespace vrk::test;
using vrk::board::BoardAccess;
using vrk::board::CwTransmitter;
using vrk::board::DmaEngine;
using vrk::board::FpgaMemoryPort;
using vrk::board::MotorController;
using vrk::board::TableMemories;

namespace {

// The board states a caller can meet.
enum class State { NeverOpened, Open, Running, ShutDown };

// The order in which each generation walks the states; each state gets a freshly prepared board.
constexpr State kStates[] = {State::NeverOpened, State::Open, State::Running, State::ShutDown};

const char* name(State state) {
    switch (state) {
        case State::NeverOpened:
            return "never opened";
        case State::Open:
            return "open";
        case State::Running:
            return "running";
        case State::ShutDown:
            return "shut down";
    }
    // Reached only for a value outside the four enumerators, which the switch does not cover.
    return "";
}

// What a call does on an open board.
enum class Expect {
    Does,                 // true, the words asked for written and no others
    Refuses,              // false, the last error set, nothing written to the board
    RefusesSilently,      // as Refuses, without a last error (a refusal the driver keeps silent)
    RefusesAfterWriting,  // false and silent, the memory's first words written (rayline)
    RefusesWhileRunning,  // false with the last error while running; not tried while open
    Unsupported,          // false and silent in every state: the generation has no such part
};

// The caller's memory: as long as the longest table any call may read, so
// that a call reading past what the board holds shows under the sanitizers.
struct Buffers {
    // 0x80001 ints and 0x4001 bytes are one past the longest rayline and envelope counts asked
    // for. Values start at 1 (i % 251 + 1, i % 101 + 1), so no written word equals an untouched
    // zero. The bytes stay below 128, so sign extension cannot change them.
    Buffers() : ints(0x80001), bytes(0x4001), channels(32, 150.0) {
        for (size_t i = 0; i < ints.size(); ++i) {
            ints[i] = static_cast<int>(i % 251) + 1;
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(i % 101 + 1);
        }
    }
    std::vector<int> ints;
    std::vector<char> bytes;
    std::vector<double> channels;
    motorInformation info{};
    bool switches[3] = {};
    int temperature = 0;
};

// expect and words are both indexed by generation - 2; words is compared only for Does and
// RefusesAfterWriting.
struct Case {
    const char* name;
    bool (*call)(QelDriver&, Buffers&);
    Expect expect[2];   // second, third generation
    uint64_t words[2];  // memory words the call writes on an open board
};

constexpr uint64_t kNone = 0;  // for cases that write no memory word

// Each call with the arguments a new user might give it: lengths 0, one past
// each memory's end, INT_MAX, negative; null buffers; indexes out of range;
// and a good call of each kind.
const Case kCases[] = {
    {"gain table of 16",
     [](QelDriver& d, Buffers& b) { return d.loadGainTable(b.ints.data(), 16); },
     {Expect::Does, Expect::Does},
     {16, 16}},
    {"gain table of 0",
     [](QelDriver& d, Buffers& b) { return d.loadGainTable(b.ints.data(), 0); },
     {Expect::Does, Expect::Does},
     {kNone, kNone}},
    {"gain table past its end",
     [](QelDriver& d, Buffers& b) { return d.loadGainTable(b.ints.data(), 0x10001); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"gain table of INT_MAX",
     [](QelDriver& d, Buffers& b) { return d.loadGainTable(b.ints.data(), INT_MAX); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"gain table null",
     [](QelDriver& d, Buffers&) { return d.loadGainTable(nullptr, 4); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"compound table past its end",
     [](QelDriver& d, Buffers& b) { return d.loadFilterCompoundTable(b.ints.data(), 0x30001); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"compound table null",
     [](QelDriver& d, Buffers&) { return d.loadFilterCompoundTable(nullptr, 4); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"shoot table of 16",
     [](QelDriver& d, Buffers& b) { return d.loadShootTable(b.ints.data(), 16); },
     {Expect::Does, Expect::Does},
     {16, 16}},
    {"shoot table past its end",
     [](QelDriver& d, Buffers& b) { return d.loadShootTable(b.ints.data(), 0x40001); },
     {Expect::RefusesSilently, Expect::RefusesSilently},
     {kNone, kNone}},
    {"shoot table of INT_MAX",
     [](QelDriver& d, Buffers& b) { return d.loadShootTable(b.ints.data(), INT_MAX); },
     {Expect::RefusesSilently, Expect::RefusesSilently},
     {kNone, kNone}},
    {"shoot table null",
     [](QelDriver& d, Buffers&) { return d.loadShootTable(nullptr, 4); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"focus tables of 16",
     [](QelDriver& d, Buffers& b) {
         // 16 words per table: the second generation writes two tables (32 words) and the third
         // writes four (64).
         return d.loadFocusTables(b.ints.data(), b.ints.data(), b.ints.data(), b.ints.data(), 16,
                                  16, 16, 16);
     },
     {Expect::Does, Expect::Does},
     {32, 64}},
    {"focus table past its end",
     [](QelDriver& d, Buffers& b) {
         // 0x40001 is past the focus window of both generations (0x20000 and 0x40000 words).
         return d.loadFocusTables(b.ints.data(), nullptr, nullptr, nullptr, 0x40001, 0, 0, 0);
     },
     {Expect::RefusesSilently, Expect::RefusesSilently},
     {kNone, kNone}},
    {"focus table null with words",
     [](QelDriver& d, Buffers&) {
         // Four words from a null table: the second generation refuses with an error, while the
         // third succeeds and writes nothing, hence kNone.
         return d.loadFocusTables(nullptr, nullptr, nullptr, nullptr, 4, 0, 0, 0);
     },
     // The third generation skips a null table.
     {Expect::Refuses, Expect::Does},
     {kNone, kNone}},
    {"rayline table of 16",
     [](QelDriver& d, Buffers& b) { return d.loadRaylineInfoTable(b.ints.data(), 1, 16); },
     {Expect::Does, Expect::Does},
     {16, 16}},
    {"rayline table null past its first part",
     [](QelDriver& d, Buffers&) { return d.loadRaylineInfoTable(nullptr, 1, 0x20001); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"rayline table past its end",
     [](QelDriver& d, Buffers& b) { return d.loadRaylineInfoTable(b.ints.data(), 1, 0x80001); },
     {Expect::RefusesAfterWriting, Expect::RefusesAfterWriting},
     {0x20000, 0x80000}},
    {"rayline table of INT_MAX",
     [](QelDriver& d, Buffers& b) { return d.loadRaylineInfoTable(b.ints.data(), 1, INT_MAX); },
     {Expect::RefusesAfterWriting, Expect::RefusesAfterWriting},
     {0x20000, 0x80000}},
    {"envelope table of 16",
     [](QelDriver& d, Buffers& b) { return d.loadEnvelopeTable(b.bytes.data(), 16); },
     {Expect::Does, Expect::Does},
     {16, 16}},
    {"envelope table past its end",
     [](QelDriver& d, Buffers& b) { return d.loadEnvelopeTable(b.bytes.data(), 0x4001); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"envelope table null",
     [](QelDriver& d, Buffers&) { return d.loadEnvelopeTable(nullptr, 4); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"filter of 16",
     [](QelDriver& d, Buffers& b) { return d.loadFilter(1, 16, b.ints.data()); },
     {Expect::Does, Expect::Does},
     {16, 16}},
    {"filter of 0, null",
     [](QelDriver& d, Buffers&) { return d.loadFilter(1, 0, nullptr); },
     {Expect::Does, Expect::Does},
     {kNone, kNone}},
    {"filter past its memory's end",
     [](QelDriver& d, Buffers& b) { return d.loadFilter(1, 0x4001, b.ints.data()); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"filter 4 past its memory's end",
     [](QelDriver& d, Buffers& b) { return d.loadFilter(4, 0x3801, b.ints.data()); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"filter of INT_MAX",
     [](QelDriver& d, Buffers& b) { return d.loadFilter(2, INT_MAX, b.ints.data()); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"filter null",
     [](QelDriver& d, Buffers&) { return d.loadFilter(2, 4, nullptr); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"motor data of 16",
     [](QelDriver& d, Buffers& b) { return d.loadMotorData(b.ints.data(), 16); },
     {Expect::Does, Expect::Does},
     {16, 16}},
    {"motor data past its end",
     [](QelDriver& d, Buffers& b) { return d.loadMotorData(b.ints.data(), 0x10001); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"motor data of INT_MAX",
     [](QelDriver& d, Buffers& b) { return d.loadMotorData(b.ints.data(), INT_MAX); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"motor data of -1",
     [](QelDriver& d, Buffers& b) { return d.loadMotorData(b.ints.data(), -1); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"motor data null",
     [](QelDriver& d, Buffers&) { return d.loadMotorData(nullptr, 4); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"enable motor",
     [](QelDriver& d, Buffers&) { return d.enableMotor(true); },
     {Expect::Does, Expect::Does},
     {kNone, kNone}},
    {"move motor",
     [](QelDriver& d, Buffers&) { return d.moveMotor(true, false, 2); },
     {Expect::Does, Expect::Does},
     {kNone, kNone}},
    {"move motor 64 steps",
     [](QelDriver& d, Buffers&) { return d.moveMotor(true, false, 64); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"motor auto mode",
     [](QelDriver& d, Buffers&) { return d.setMotorAutoMode(); },
     {Expect::Does, Expect::Does},
     {kNone, kNone}},
    {"motor switches",
     [](QelDriver& d, Buffers& b) {
         return d.readMotorSwitches(b.switches[0], b.switches[1], b.switches[2]);
     },
     {Expect::Does, Expect::Does},
     {kNone, kNone}},
    {"motor temperature",
     [](QelDriver& d, Buffers& b) { return d.readMotorTemperatureSensor(b.temperature); },
     {Expect::Does, Expect::Does},
     {kNone, kNone}},
    {"motor information",
     [](QelDriver& d, Buffers& b) { return d.readMotorInfo(&b.info); },
     {Expect::Does, Expect::Does},
     {kNone, kNone}},
    {"motor information null",
     [](QelDriver& d, Buffers&) { return d.readMotorInfo(nullptr); },
     {Expect::Refuses, Expect::Refuses},
     {kNone, kNone}},
    {"VCA setting",
     [](QelDriver& d, Buffers&) { return d.loadVCA(11); },
     {Expect::Does, Expect::Does},
     {kNone, kNone}},
    {"CW VCA levels",
     [](QelDriver& d, Buffers& b) { return d.loadVCA4CW(b.channels.data(), 100.0, nullptr); },
     // The second generation has no CW transmitter.
     {Expect::Unsupported, Expect::Does},
     {kNone, kNone}},
    {"CW VCA levels with a step below 1",
     [](QelDriver& d, Buffers& b) { return d.loadVCA4CW(b.channels.data(), 0.5, nullptr); },
     {Expect::Unsupported, Expect::Refuses},
     {kNone, kNone}},
    {"power",
     [](QelDriver& d, Buffers&) { return d.setPower(2, 2, false, false); },
     {Expect::Does, Expect::Does},
     {kNone, kNone}},
    {"run with any descriptor",
     [](QelDriver& d, Buffers&) { return d.run(0x7FFF0001, true, false); },
     {Expect::RefusesWhileRunning, Expect::RefusesWhileRunning},
     {kNone, kNone}},
};

// Every word of the board's memories a driver wrote since the board was made.
uint64_t memoryWordsWritten(vrk::board::SimulatedBoard& board) {
    // Counts since the board was made, so callers take the difference of two calls to get what a
    // single driver call wrote.
    const TableMemories& memories = board.area<TableMemories>();
    uint64_t words =
        board.area<FpgaMemoryPort>().writes() + board.area<MotorController>().memory().writes();
    for (int m = 0; m < TableMemories::MemoryCount; ++m) {
        words += memories.wordsWritten(static_cast<TableMemories::Memory>(m));
    }
    return words;
}

// Only the four write kinds count; reads are allowed, so a refusal may still look at registers, as
// stopDMA reads DMACSR0 on an idle channel.
size_t boardWrites(const std::vector<BoardAccess>& trace) {
    size_t writes = 0;
    for (const BoardAccess& access : trace) {
        // The bool adds as 0 or 1.
        writes +=
            access.kind == BoardAccess::LocalWrite || access.kind == BoardAccess::SpaceWrite ||
            access.kind == BoardAccess::BlockWrite || access.kind == BoardAccess::RegisterWrite;
    }
    return writes;
}

// Runs a driver call on its own thread with a generous deadline: a call that
// hangs or loops for ever fails the run with its name instead of holding it.
bool withinDeadline(const std::string& what, const std::function<bool()>& call) {
    // The packaged_task stores a copy of call.
    std::packaged_task<bool()> task(call);
    std::future<bool> result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "%s: no answer within 30 s\n", what.c_str());
        std::fflush(stderr);
        // A hung worker can neither be joined nor left: destroying a joinable std::thread calls
        // terminate. _Exit ends the process at once, without unwinding, after the message is
        // flushed.
        std::_Exit(EXIT_FAILURE);
    }
    worker.join();
    // Passes on the call's result, or rethrows an exception the call threw.
    return result.get();
}

class CallerAsksTooMuchTest : public SimulatedBoardTest {
  protected:
    // A driver of the generation on a fresh board, in the state asked for;
    // while running, its frames go to m_ring.
    std::unique_ptr<QelDriver> prepare(int generation, State state) {
        // The last ring is given back to the board it was locked on.
        m_ring.reset();
        // A default config drops any fault or generation an earlier case left. With stepFrames
        // set, engine().step(n) is what moves frames, and its result counts them.
        config = vrk::board::BoardConfig{};
        config.generation = generation;
        config.stepFrames = true;
        install();
        std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
        if (state == State::NeverOpened) {
            return driver;
        }
        // EXPECT rather than ASSERT: ASSERT macros work only in functions that return void.
        EXPECT_TRUE(driver->init(true));
        driver->disableDriver(false);
        if (state == State::ShutDown) {
            EXPECT_TRUE(driver->shutdown(true));
        } else if (state == State::Running) {
            // Four lines of 200 ticks and 4 data words each; the first is tagged and the last is
            // marked last.
            RaylineWords sequence(generation);
            for (int line = 0; line < 4; ++line) {
                sequence.add({200, 4, line == 0}, line == 3);
            }
            EXPECT_TRUE(driver->loadRaylineInfoTable(sequence.table.data(), sequence.lines,
                                                     static_cast<int>(sequence.table.size())));
            // The ring is kept in the fixture so that it outlives a deleted driver, and the
            // deletion test can still check its frames.
            m_ring = std::make_unique<DescriptorRing>(driver->getWinDriverHandle(), 4 + 64, 2);
            EXPECT_TRUE(m_ring->ok);
            EXPECT_TRUE(driver->run(m_ring->firstDescriptor, false, false))
                << driver->getLastError();
        }
        return driver;
    }

    void TearDown() override {
        // The ring is unlocked while the base fixture's board is still present.
        m_ring.reset();
        SimulatedBoardTest::TearDown();
    }

    DmaEngine& engine() { return board().area<DmaEngine>(); }

    std::unique_ptr<DescriptorRing> m_ring;
};

TEST_F(CallerAsksTooMuchTest, EveryCallDoesWhatItSaysOrRefusesWithTheBoardLeftAlone) {
    Buffers buffers;
    for (int generation : {2, 3}) {
        // Index into Case::expect and Case::words.
        const int g = generation - 2;
        for (State state : kStates) {
            const bool open = state == State::Open || state == State::Running;
            auto driver = prepare(generation, state);
            for (const Case& c : kCases) {
                Expect expect = c.expect[g];
                // A run attempt is skipped on an open board. When running, it is a plain refusal
                // with an error; the closed states are handled below.
                if (expect == Expect::RefusesWhileRunning) {
                    if (state == State::Open) {
                        continue;
                    }
                    expect = Expect::Refuses;
                }
                // A closed board refuses every call, and says so.
                if (expect == Expect::Unsupported) {
                    expect = Expect::RefusesSilently;
                } else if (!open) {
                    expect = Expect::Refuses;
                }
                const std::string what = std::string(c.name) + ", generation " +
                                         std::to_string(generation) + ", " + name(state);
                SCOPED_TRACE(what);
                // Without this, an error left by an earlier case would satisfy the EXPECT_NE of a
                // refusal.
                driver->clearErrors();
                const uint64_t wordsBefore = memoryWordsWritten(board());
                // Clearing first leaves only this call's accesses in the trace.
                board().clearTrace();
                board().startTrace();
                // Capturing by reference is fine: withinDeadline either waits for the call or ends
                // the process.
                const bool done = withinDeadline(what, [&] { return c.call(*driver, buffers); });
                board().stopTrace();
                const uint64_t written = memoryWordsWritten(board()) - wordsBefore;

                // Only Does may return true.
                EXPECT_EQ(done, expect == Expect::Does);
                switch (expect) {
                    case Expect::Does:
                        EXPECT_EQ(driver->getLastError(), "");
                        EXPECT_EQ(written, c.words[g]);
                        break;
                    case Expect::Refuses:
                    case Expect::RefusesWhileRunning:
                        EXPECT_NE(driver->getLastError(), "");
                        EXPECT_EQ(boardWrites(board().trace()), 0u);
                        break;
                    case Expect::RefusesSilently:
                    case Expect::Unsupported:
                        EXPECT_EQ(driver->getLastError(), "");
                        EXPECT_EQ(boardWrites(board().trace()), 0u);
                        break;
                    // The memory is written up to its end (0x20000 and 0x80000 words, as listed)
                    // and then the call refuses without an error.
                    case Expect::RefusesAfterWriting:
                        EXPECT_EQ(driver->getLastError(), "");
                        EXPECT_EQ(written, c.words[g]);
                        break;
                }
                // No call, refused or not, may start or end a run.
                EXPECT_EQ(driver->isRunning(), state == State::Running);
                if (state != State::Running) {
                    // Safe: no frame reaches memory, no CW transmits.
                    EXPECT_FALSE(engine().active());
                    // step(1) moving no frame shows the channel cannot write the caller's memory.
                    EXPECT_EQ(engine().step(1), 0);
                    EXPECT_FALSE(board().area<CwTransmitter>().transmitting());
                }
                // A good call after it works (is refused on a closed board).
                const uint64_t goodBefore = memoryWordsWritten(board());
                // Eight words on an open board and none on a closed one. Word 7 must hold ints[7]
                // = 7 % 251 + 1 = 8.
                EXPECT_EQ(driver->loadShootTable(buffers.ints.data(), 8), open);
                EXPECT_EQ(memoryWordsWritten(board()) - goodBefore, open ? 8u : 0u);
                if (open) {
                    EXPECT_EQ(board().area<TableMemories>().word(TableMemories::Shoot, 7),
                              static_cast<uint32_t>(buffers.ints[7]));
                }
            }
            // stop() is expected to succeed in every state, even before any open, and it leaves
            // the channel idle for the next prepare().
            EXPECT_TRUE(driver->stop());
            EXPECT_FALSE(engine().active());
        }
    }
}

// Ends of a run other than stop(): each must stop the board's channel, or a
// caller that frees its frame memory next has it written.
enum class Ending { ShutdownClosingTheCard, ShutdownKeepingTheCard, Deletion };

TEST_F(CallerAsksTooMuchTest, ShutdownAndDeletionStopARunningBoard) {
    for (int generation : {2, 3}) {
        for (Ending ending :
             {Ending::ShutdownClosingTheCard, Ending::ShutdownKeepingTheCard, Ending::Deletion}) {
            SCOPED_TRACE(testing::Message()
                         << "generation " << generation << ", ending " << static_cast<int>(ending));
            auto driver = prepare(generation, State::Running);
            ASSERT_TRUE(driver->isRunning());
            // Two frames moved shows that the channel was running, so a later step of 0 means the
            // ending stopped it.
            ASSERT_EQ(engine().step(2), 2);
            if (ending == Ending::Deletion) {
                driver.reset();
            } else {
                // true closes the card and false keeps it. Either way the driver must report not
                // running, and a later stop() must still succeed.
                EXPECT_TRUE(driver->shutdown(ending == Ending::ShutdownClosingTheCard));
                EXPECT_FALSE(driver->isRunning());
                EXPECT_TRUE(driver->stop());
            }
            EXPECT_FALSE(engine().active());
            // 2 * (4 + 64) = 136 bytes cover both slots. Any frame written after the ending would
            // overwrite the 0xEE marker.
            std::fill(m_ring->base, m_ring->base + 2 * (4 + 64), 0xEE);
            EXPECT_EQ(engine().step(3), 0);
            for (size_t i = 0; i < 2 * (4 + 64); ++i) {
                ASSERT_EQ(m_ring->base[i], 0xEE) << i;
            }
        }
    }
}

// The channel's stop is the same for both generations.
TEST_F(CallerAsksTooMuchTest, StoppingTheChannelOfNoOpenBoardIsRefused) {
    // No init() is called, so the board was never opened.
    RunExposed<QelDriver_v3> driver;
    EXPECT_FALSE(driver.stopDMA());
    EXPECT_EQ(driver.getLastError(), "QelDriver::stopDMA - Board not open");
}

}  // namespace
