// What a frame callback is promised, for every kind of callback and every pace
// of the collector's poll thread, on the test's own clock (CallbackLockstep.h).
#include <gtest/gtest.h>
#include <vrk_utils/FrameNumber.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "CallbackLockstep.h"

namespace vrk::sdk::test {
namespace {

// Quiet, Bursts and Held as turnsFor says; Every: after every Case::burst
// frames, for runs of many frames.
enum class Pace { Quiet, Bursts, Held, Every };

struct Case {
    const char* what;
    Behaviour behaviour;
    Lengths lengths;
    Pace pace;
    bool keepsUp;
    // Ticks from the start of the run to the board's first frame.
    int startGap = 0;
    // The run's last frame, which completes the one before it.
    int last = 48;
    // Frames the run's first announcement brings beyond frame 1: the poll
    // thread turns after frame 0, then not until frame 1 + startBurst is
    // written (that turn finds the run), and announces frames 1 to
    // 1 + startBurst at its next turn.
    int startBurst = 0;
    int64_t tickNanoseconds = kTickNanoseconds;
    int cineFrames = kCineFrames;
    // Ticks the callback thread is late for the first frames announced.
    int lateWake = 0;
    // A callback that keeps up but for one call, the given one (counted from
    // 1: its first, or a call held up for a tenth of a second or more), which
    // may cost the frames waiting when the call after it begins, and no
    // other.
    int mayPassOverAfter = 0;
    // Pace::Every: the poll thread turns after every `burst` frames.
    int burst = 1;
};

// When the poll thread turns: after every frame (quiet), after every kBurst
// frames (bursts), after every `burst` frames, or as Held says; and, at the
// run's start, after frame 0, then not until frame 1 + startBurst is written.
auto turnsFor(Pace pace, int startBurst, int burst) {
    return [pace, startBurst, burst](int made, int) {
        if (made > 1 && made < 2 + startBurst) {
            return false;
        }
        switch (pace) {
            case Pace::Quiet:
                return true;
            case Pace::Bursts:
                return made % kBurst == 0;
            case Pace::Held:
                return made % (2 * kHeldFrames) == 0 || made % (2 * kHeldFrames) > kHeldFrames;
            case Pace::Every:
                return made % burst == 0;
        }
        return true;
    };
}

std::vector<int> oneToN(int n) {
    std::vector<int> numbers(static_cast<size_t>(n));
    std::iota(numbers.begin(), numbers.end(), 1);
    return numbers;
}

void runCase(const Case& c) {
    SCOPED_TRACE(c.what);
    const int kLast = c.last;
    // A frame still held when the next run begins lies in the cine slot that
    // run's frame 5 overwrites.
    constexpr int kStopAt = kCineFrames + 5;
    constexpr int kLastAfterRestart = 8;

    const int firstAnnouncement = c.startGap + (2 + c.startBurst) * kPeriod;
    const auto rig =
        std::make_unique<Rig>(c.behaviour, c.lengths, kStopAt, c.tickNanoseconds, c.cineFrames,
                              c.lateWake > 0 ? firstAnnouncement + c.lateWake : 0);
    ASSERT_TRUE(rig->start());
    BoardRing& ring = rig->ring;
    Lockstep& step = rig->step;
    FrameCollector& collector = rig->collector;
    Client& client = rig->client;

    for (int tick = 0; tick < c.startGap; ++tick) {
        ASSERT_TRUE(step.tick());
    }
    bool stopped = false;
    ASSERT_TRUE(playRun(*rig, kLast, turnsFor(c.pace, c.startBurst, c.burst), &stopped));
    std::vector<int> every = oneToN(kLast - 1);
    if (c.behaviour == Behaviour::StopsAndRestarts) {
        ASSERT_TRUE(stopped) << "the callback stopped the collector";
        step.stoppedAt(kStopAt);
        // The controlling thread starts the next run while the callback
        // still holds its frame; the clock goes on meanwhile. The board's
        // area is erased before, as before every run.
        ring.eraseCollection();
        std::atomic<bool> started{false};
        std::atomic<bool> returned{false};
        std::thread controller([&] {
            started = collector.start();
            returned = true;
        });
        while (!returned) {
            ASSERT_TRUE(step.tick());
            std::this_thread::yield();
        }
        controller.join();
        ASSERT_TRUE(started);
        ASSERT_TRUE(playRun(*rig, kLastAfterRestart, turnsFor(c.pace, 0, c.burst), &stopped));
        every = oneToN(kStopAt);
        const std::vector<int> next = oneToN(kLastAfterRestart - 1);
        every.insert(every.end(), next.begin(), next.end());
    }
    ASSERT_FALSE(stopped);
    ASSERT_TRUE(collector.stop());

    std::lock_guard lock(client.mutex);
    std::vector<int> numbers;
    for (const Client::Call& call : client.calls) {
        numbers.push_back(call.number);
        EXPECT_TRUE(call.whole) << "frame " << call.number << " whole when handed over";
        EXPECT_TRUE(call.unchanged) << "frame " << call.number << " unchanged while held";
    }
    const auto gapAfter = static_cast<size_t>(c.mayPassOverAfter);
    if (c.keepsUp && gapAfter > 0 && numbers.size() > gapAfter) {
        const std::vector<int> before(numbers.begin(), numbers.begin() + c.mayPassOverAfter);
        EXPECT_EQ(before, std::vector<int>(every.begin(), every.begin() + c.mayPassOverAfter))
            << "up to the call that may cost frames, every frame";
        EXPECT_LE(
            vrk::frameNumberDistance(client.calls[gapAfter].number, client.calls[gapAfter].newest),
            FrameCollector::kMostFramesBehind)
            << "the frame of the call after it against the newest announced";
        const std::vector<int> rest(numbers.begin() + c.mayPassOverAfter, numbers.end());
        const std::vector<int> fromThere(every.begin() + (numbers[gapAfter] - 1), every.end());
        EXPECT_EQ(rest, fromThere) << "from the call after it on, every frame";
        return;
    }
    if (c.keepsUp) {
        EXPECT_EQ(numbers, every) << "a callback that keeps up gets every frame";
        return;
    }
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.front(), 1);
    EXPECT_LT(numbers.size(), every.size()) << "a callback far behind has frames passed over";
    // Once its calls have shown its pace, each call gets a fresh frame: the
    // calls do not queue up behind the frames.
    const auto shown = static_cast<size_t>(c.lengths.shownBy());
    for (size_t i = 1; i < client.calls.size(); ++i) {
        const Client::Call& call = client.calls[i];
        EXPECT_LT(numbers[i - 1], call.number) << "in order, each at most once";
        if (i >= shown) {
            EXPECT_LE(vrk::frameNumberDistance(call.number, call.newest),
                      FrameCollector::kMostFramesBehind)
                << "call " << i + 1 << ", frame " << call.number
                << " against the newest announced, " << call.newest;
        }
    }
}

TEST(CallbackPaces, EachCallbackGetsWhatItIsPromisedAtEveryPace) {
    const Case cases[] = {
        {"returns at once, quiet", Behaviour::ReturnsAtOnce, {}, Pace::Quiet, true},
        {"returns at once, bursts", Behaviour::ReturnsAtOnce, {}, Pace::Bursts, true},
        {"copies, quiet", Behaviour::Copies, {}, Pace::Quiet, true},
        {"copies, bursts", Behaviour::Copies, {}, Pace::Bursts, true},
        {"a little less than a frame, quiet", Behaviour::Sleeps, lasting(kPeriod - 1), Pace::Quiet,
         true},
        {"a little less than a frame, bursts", Behaviour::Sleeps, lasting(kPeriod - 1),
         Pace::Bursts, true},
        {"a frame, quiet", Behaviour::Sleeps, lasting(kPeriod), Pace::Quiet, true},
        {"a frame, bursts", Behaviour::Sleeps, lasting(kPeriod), Pace::Bursts, true},
        {"returns at once, held", Behaviour::ReturnsAtOnce, {}, Pace::Held, true},
        {"a third of a frame, held: frames announced inside its calls", Behaviour::Sleeps,
         lasting(kPeriod / 3), Pace::Held, true},
        {"five frames, held", Behaviour::Sleeps, lasting(5 * kPeriod), Pace::Held, false},
        {"five frames, quiet", Behaviour::Sleeps, lasting(5 * kPeriod), Pace::Quiet, false},
        {"five frames, bursts", Behaviour::Sleeps, lasting(5 * kPeriod), Pace::Bursts, false},
        {"stops and restarts, quiet", Behaviour::StopsAndRestarts, lasting(12 * kPeriod),
         Pace::Quiet, true},
        {"stops and restarts, bursts", Behaviour::StopsAndRestarts, lasting(12 * kPeriod),
         Pace::Bursts, true},
    };
    for (const Case& c : cases) {
        runCase(c);
    }
}

// A callback is judged by its pace on the whole: what its calls cost against
// the frames' time. Each callback runs with the poll thread held now and then,
// the board beginning its frames 0, 50 or 300 ms after the run was started,
// as a board does once its transfer is set up. One call the system held up costs no
// frame; a callback whose long calls come every few calls is as slow as they
// make it on the whole.
TEST(CallbackPaces, EachCallbackIsJudgedByItsPaceOnTheWhole) {
    struct Callback {
        const char* what;
        Lengths lengths;
        bool keepsUp;
    };
    const Callback callbacks[] = {
        {"0.1 frames", lasting(kPeriod / 10), true},
        {"0.3 frames", lasting(3 * kPeriod / 10), true},
        {"0.9 frames", lasting(9 * kPeriod / 10), true},
        {"1.2 frames", lasting(12 * kPeriod / 10), false},
        {"1.3 frames", lasting(13 * kPeriod / 10), false},
        {"3 frames", lasting(3 * kPeriod), false},
        {"every third call 5 frames, the others 0.1: 1.73 a call",
         everyKthLong(kPeriod / 10, 5 * kPeriod, 3), false},
        {"every fourth call 6 frames, the others 0.1: 1.58 a call",
         everyKthLong(kPeriod / 10, 6 * kPeriod, 4), false},
        {"every third call 2.5 frames, the others 0.1: 0.9 a call",
         everyKthLong(kPeriod / 10, 5 * kPeriod / 2, 3), true},
        {"every fourth call 3 frames, the others 0.1: 0.83 a call",
         everyKthLong(kPeriod / 10, 3 * kPeriod, 4), true},
        {"0.3 frames, its second call held up for 5 frames",
         oneHeldUp(3 * kPeriod / 10, 5 * kPeriod, 2), true},
        // Held up while the poll thread announces the frames that come.
        {"0.3 frames, its 29th call held up for 5 frames",
         oneHeldUp(3 * kPeriod / 10, 5 * kPeriod, 29), true},
    };
    const int64_t startGapsMs[] = {0, 50, 300};
    for (const Callback& callback : callbacks) {
        for (const int64_t gapMs : startGapsMs) {
            SCOPED_TRACE(::testing::Message() << "the board began " << gapMs << " ms late");
            const auto gap = static_cast<int>(gapMs * 1'000'000 / kTickNanoseconds);
            runCase({callback.what, Behaviour::Sleeps, callback.lengths, Pace::Held,
                     callback.keepsUp, gap});
        }
    }
}

// One long call costs a callback that keeps up (calls of 0.3 frames) no
// frame: a run's first call shorter than 3 frames (the run's first frames
// announced one at a time, or up to three at once as a poll thread that slept
// while the board began finds them), and a call held up for 50 ms, at the
// run's 2nd, 30th or 80th call. A first call longer than 3 frames shows the
// callback's pace at its second call: it may cost the frames then waiting,
// and no other. A held call followed within a tenth of a second by a call
// a little longer than a frame counts for no more than that one. At 1,000
// and 10,000 frames a second, with a cine ring that
// holds what the callback works through once it returns.
TEST(CallbackPaces, OneLongCallCostsACallbackThatKeepsUpNoFrame) {
    constexpr int kCall = 3 * kPeriod / 10;
    constexpr int kHeldMs = 50;
    struct Rate {
        const char* what;
        int64_t tickNanoseconds;
    };
    const Rate rates[] = {{"1,000 frames a second", kTickNanoseconds},
                          {"10,000 frames a second", kFastTickNanoseconds}};
    struct Row {
        const char* what;
        int firstTicks;  // the first call, when long
        int heldAt;      // the call held up for kHeldMs, if any
        bool mayPassOver;
        int secondAt = 0;  // a later call of 1.5 frames, if any
    };
    // The callback thread wakes for the run's first frames at once, or half
    // a frame late (a call of 2 frames then sees 3 frames announced).
    const int lateWakes[] = {0, kPeriod / 2};
    const Row rows[] = {
        {"a first call of 0.9 frames", 9 * kPeriod / 10, 0, false},
        {"a first call of 2 frames", 2 * kPeriod, 0, false},
        {"a first call of 3.5 frames", 7 * kPeriod / 2, 0, true},
        {"call 2 held up for 50 ms", 0, 2, false},
        {"call 30 held up for 50 ms", 0, 30, false},
        {"call 80 held up for 50 ms", 0, 80, false},
        {"call 30 held up for 50 ms, call 60 1.5 frames long", 0, 30, false, 60},
    };
    for (const Rate& rate : rates) {
        SCOPED_TRACE(rate.what);
        const auto heldTicks = static_cast<int>(kHeldMs * 1'000'000 / rate.tickNanoseconds);
        const int heldFrames = heldTicks / kPeriod;
        for (const Row& row : rows) {
            for (int burst = 0; burst <= FrameCollector::kMostFramesBehind; ++burst) {
                for (const int late : lateWakes) {
                    if (row.heldAt > 0 && late > 0) {
                        continue;
                    }
                    SCOPED_TRACE(::testing::Message()
                                 << "the first announcement brings " << burst + 1
                                 << " frames; the callback thread wakes " << late << " ticks late");
                    Case c{row.what, Behaviour::Sleeps, {}, Pace::Quiet, true};
                    if (row.heldAt > 0) {
                        c.lengths =
                            twoLong(kCall, heldTicks, row.heldAt, 3 * kPeriod / 2, row.secondAt);
                        // Held, then working through the frames that came
                        // meanwhile at 0.7 frames a call.
                        c.last = row.heldAt + 2 * heldFrames + 24;
                        c.cineFrames = 2 * heldFrames + 32;
                    } else {
                        c.lengths = oneHeldUp(kCall, row.firstTicks, 1);
                    }
                    c.startBurst = burst;
                    c.lateWake = late;
                    c.tickNanoseconds = rate.tickNanoseconds;
                    c.mayPassOverAfter = row.mayPassOver ? 1 : 0;
                    runCase(c);
                }
            }
        }
    }
}

// The callback thread is slow to wake for the last frame before the poll
// thread is held up; the burst of frames the poll thread then announces comes
// while the callback is inside its (short) call for that frame. A callback
// whose calls take a third of a frame keeps up, and gets every frame.
TEST(CallbackPaces, ABurstAnnouncedWhileTheCallbackIsInsideACallCostsItNoFrame) {
    constexpr int kLast = 16;
    // The callback thread is slow to wake after its call for frame kSlowAfter
    // (announced once frame kSlowAfter + 1 is written); the poll thread does
    // not turn from frame kHeldFrom to kBurstAt, and announces the burst as
    // frame kBurstAt is written, a tick after the callback thread woke.
    constexpr int kSlowAfter = 4;
    constexpr int kHeldFrom = 7;
    constexpr int kBurstAt = 11;

    const auto rig = std::make_unique<Rig>(Behaviour::Sleeps, lasting(kPeriod / 3), 0);
    ASSERT_TRUE(rig->start());
    BoardRing& ring = rig->ring;
    Lockstep& step = rig->step;
    FrameCollector& collector = rig->collector;
    Client& client = rig->client;

    for (int frame = 0; frame <= kLast + 1; ++frame) {
        ring.write(static_cast<uint64_t>(frame));
        if (frame == kSlowAfter + 1) {
            step.holdCallbackUntil(kBurstAt * kPeriod - 1);
        }
        if (frame < kHeldFrom || frame >= kBurstAt) {
            ASSERT_TRUE(step.turn(ring));
        }
        for (int tick = 0; tick < kPeriod; ++tick) {
            ASSERT_TRUE(step.tick());
        }
    }
    for (int tick = 0; tick < kPeriod * kLast && step.sleeping(); ++tick) {
        ASSERT_TRUE(step.tick());
    }
    ASSERT_TRUE(collector.stop());

    std::lock_guard lock(client.mutex);
    std::vector<int> numbers;
    for (const Client::Call& call : client.calls) {
        numbers.push_back(call.number);
    }
    EXPECT_EQ(numbers, oneToN(kLast)) << "a callback that keeps up gets every frame";
}

// A callback whose long calls come every 20th or 40th call keeps up when its
// mean over the calls of a tenth of a second is under a frame (0.695 and 0.945
// frames a call), however long each of those calls is (up to 30 frames): it
// gets every frame, at 1,000 and 10,000 frames a second, over runs longer
// than the tenth of a second its pace is taken over.
TEST(CallbackPaces, LongCallsSpreadOutCostACallbackThatKeepsUpNoFrame) {
    struct Rate {
        const char* what;
        int64_t tickNanoseconds;
        int last;
    };
    const Rate rates[] = {{"1,000 frames a second", kTickNanoseconds, 400},
                          {"10,000 frames a second", kFastTickNanoseconds, 1300}};
    struct Row {
        const char* what;
        Lengths lengths;
    };
    const Row rows[] = {
        {"every 20th call 12 frames, the others 0.1: 0.695 a call",
         everyKthLong(kPeriod / 10, 12 * kPeriod, 20)},
        {"every 20th call 17 frames, the others 0.1: 0.945 a call",
         everyKthLong(kPeriod / 10, 17 * kPeriod, 20)},
        {"every 40th call 20 frames, the others 0.2: 0.695 a call",
         everyKthLong(kPeriod / 5, 20 * kPeriod, 40)},
        {"every 40th call 30 frames, the others 0.2: 0.945 a call",
         everyKthLong(kPeriod / 5, 30 * kPeriod, 40)},
    };
    for (const Rate& rate : rates) {
        SCOPED_TRACE(rate.what);
        for (const Row& row : rows) {
            Case c{row.what, Behaviour::Sleeps, row.lengths, Pace::Quiet, true};
            c.last = rate.last;
            c.tickNanoseconds = rate.tickNanoseconds;
            c.cineFrames = 64;
            runCase(c);
        }
    }
}

// The run's first frames are 3 to 9 frames old as the first call begins (a
// busy system woke the callback thread late, or the poll thread found them at
// once): a first call of 0.9 or 2 frames costs a callback that keeps up
// (0.3 frames a call) no frame; one of 3.5 frames may cost the frames then
// waiting, at the second call, and no other. At 1,000 and 10,000 frames a
// second.
TEST(CallbackPaces, AFirstCallThatBeginsBehindCostsACallbackThatKeepsUpNoFrame) {
    const int64_t ticks[] = {kTickNanoseconds, kFastTickNanoseconds};
    struct Row {
        const char* what;
        int firstTicks;
        bool mayPassOver;
    };
    const Row rows[] = {
        {"a first call of 0.9 frames", 9 * kPeriod / 10, false},
        {"a first call of 2 frames", 2 * kPeriod, false},
        {"a first call of 3.5 frames", 7 * kPeriod / 2, true},
    };
    for (const int64_t tick : ticks) {
        SCOPED_TRACE(::testing::Message() << "a frame every " << kPeriod * tick / 1000 << " us");
        for (const Row& row : rows) {
            for (const int old : {3, 6, 9}) {
                SCOPED_TRACE(::testing::Message() << "the first frames " << old << " old");
                Case c{row.what, Behaviour::Sleeps, oneHeldUp(3 * kPeriod / 10, row.firstTicks, 1),
                       Pace::Quiet, true};
                c.startBurst = old;
                c.tickNanoseconds = tick;
                c.cineFrames = 64;
                c.mayPassOverAfter = row.mayPassOver ? 1 : 0;
                runCase(c);
            }
        }
    }
}

// The frame callback restarts the run from within (stopImage(); runImage()),
// and the call that does so lasts as long as the memories' erasure, 13 or
// 130 ms, while the new run's frames come. That call is none of the new run's:
// a callback that keeps up in the new run (0.3 frames a call, call 2, 30 or
// 80 held up for 50 ms) gets every frame of it. At 1,000 and 10,000 frames a
// second.
TEST(CallbackPaces, ACallThatRestartsTheRunIsNoneOfTheNewRunsCalls) {
    constexpr int kCall = 3 * kPeriod / 10;
    constexpr int kRestartAt = 5;
    struct Row {
        const char* what;
        int64_t tickNanoseconds;
        int restartMs;
        int heldAt;
    };
    const Row rows[] = {
        {"1,000 frames a second, restarting in 13 ms", kTickNanoseconds, 13, 0},
        {"1,000 frames a second, restarting in 13 ms, call 2 held", kTickNanoseconds, 13, 2},
        {"1,000 frames a second, restarting in 13 ms, call 30 held", kTickNanoseconds, 13, 30},
        {"1,000 frames a second, restarting in 13 ms, call 80 held", kTickNanoseconds, 13, 80},
        {"1,000 frames a second, restarting in 130 ms", kTickNanoseconds, 130, 0},
        {"10,000 frames a second, restarting in 13 ms", kFastTickNanoseconds, 13, 0},
        {"10,000 frames a second, restarting in 13 ms, call 2 held", kFastTickNanoseconds, 13, 2},
        {"10,000 frames a second, restarting in 13 ms, call 30 held", kFastTickNanoseconds, 13, 30},
        {"10,000 frames a second, restarting in 13 ms, call 80 held", kFastTickNanoseconds, 13, 80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto msTicks = [&](int ms) {
            return static_cast<int>(ms * 1'000'000 / row.tickNanoseconds);
        };
        const int restartFrames = msTicks(row.restartMs) / kPeriod;
        const int heldFrames = msTicks(50) / kPeriod;
        const Lengths lengths =
            row.heldAt > 0 ? oneHeldUp(kCall, msTicks(50), row.heldAt) : lasting(kCall);
        // Worked through at 0.7 frames a call once the long calls are over.
        const int last = 2 * (restartFrames + (row.heldAt > 0 ? row.heldAt + heldFrames : 0)) + 24;
        const auto rig =
            std::make_unique<Rig>(Behaviour::RestartsFromWithin, lengths, kRestartAt,
                                  row.tickNanoseconds, restartFrames + 2 * heldFrames + 64);
        rig->client.restartTicks = msTicks(row.restartMs);
        ASSERT_TRUE(rig->start());
        ASSERT_TRUE(playRun(*rig, last, [](int, int) { return true; }));
        ASSERT_TRUE(rig->client.restarted);
        ASSERT_TRUE(rig->collector.stop());

        std::lock_guard lock(rig->client.mutex);
        std::vector<int> runs[2];
        for (const Client::Call& call : rig->client.calls) {
            runs[call.run].push_back(call.number);
            EXPECT_TRUE(call.whole) << "frame " << call.number << " whole when handed over";
            EXPECT_TRUE(call.unchanged || call.restarting)
                << "frame " << call.number << " unchanged while held";
        }
        EXPECT_EQ(runs[0], oneToN(kRestartAt));
        EXPECT_EQ(runs[1], oneToN(last - 1)) << "the new run: every frame";
    }
}

// The rule's constants are in absolute time (a tenth of a second) and in
// frames (3 frames, 2 frames): the rows below run at the frame periods users
// run, the tick of the test's clock a tenth of the period.
struct FramePeriod {
    const char* what;
    double milliseconds;
};
const FramePeriod kFramePeriods[] = {{"a frame every 0.1 ms", 0.1},
                                     {"a frame every 1 ms", 1.0},
                                     {"a frame every 8 ms (the B-mode example)", 8.0},
                                     {"a frame every 33 ms", 33.0}};

int64_t tickOf(double periodMs) {
    return std::llround(periodMs * 1e6 / kPeriod);
}
int ticksOf(double ms, double periodMs) {
    return static_cast<int>(std::lround(ms * kPeriod / periodMs));
}

// A run of calls of `callMs` (every `every`-th `longMs`, when set), long
// enough to show the pace over several calls more, the poll thread turning
// after every frame or few, in a cine ring that holds what a call of `longMs`
// leaves waiting twice over.
Case absoluteCase(const char* what, double periodMs, double callMs, double longMs, int every,
                  bool keepsUp) {
    const int ticks = ticksOf(callMs, periodMs);
    const int longTicks = every > 0 ? ticksOf(longMs, periodMs) : ticks;
    Case c{what, Behaviour::Sleeps, {ticks, longTicks, every, false}, Pace::Every, keepsUp};
    const int longFrames = longTicks / kPeriod;
    c.tickNanoseconds = tickOf(periodMs);
    // A burst a few frames long: a callback behind waits for the next one
    // between its short calls.
    c.burst = periodMs < 1.0 ? 4 : 1;
    c.cineFrames = 2 * longFrames + 64;
    const int cycleFrames = every > 0 ? (longTicks + (every - 1) * ticks) / kPeriod : longFrames;
    c.last = std::max(6 * cycleFrames, 3 * std::max(every, 1)) + 24;
    return c;
}

// Every call as long, across the tenth of a second: a callback whose calls
// last longer than a frame gets, from its third call on, frames at most 2
// older than the newest, at every frame rate; one whose calls are shorter
// than a frame gets every frame.
TEST(CallbackPaces, CallsOfEveryLengthAroundATenthOfASecondAreJudgedByTheirPace) {
    const double callsMs[] = {30, 45, 50, 55, 90, 100, 110, 200};
    for (const FramePeriod& period : kFramePeriods) {
        SCOPED_TRACE(period.what);
        for (const double ms : callsMs) {
            SCOPED_TRACE(::testing::Message() << "every call " << ms << " ms");
            runCase(absoluteCase("every call alike", period.milliseconds, ms, 0, 0,
                                 ms <= period.milliseconds));
        }
    }
}

// A callback whose every 2nd, 3rd or 20th call lasts 60 ms, the others 0.1
// ms: behind where that is longer than a frame a call, at every frame rate.
TEST(CallbackPaces, SpikyCallsOf60MillisecondsAreJudgedByWhatTheyCostTogether) {
    constexpr double kLongMs = 60;
    constexpr double kShortMs = 0.1;
    for (const FramePeriod& period : kFramePeriods) {
        if (period.milliseconds <= kShortMs) {
            continue;
        }
        SCOPED_TRACE(period.what);
        for (const int every : {2, 3, 20}) {
            SCOPED_TRACE(::testing::Message() << "every " << every << "th call 60 ms");
            const double perCall = (kLongMs + (every - 1) * kShortMs) / every;
            runCase(absoluteCase("spiky", period.milliseconds, kShortMs, kLongMs, every,
                                 perCall < period.milliseconds));
        }
    }
}

// One call held up for 20 to 200 ms, next to a call a little longer than a
// frame (1.1 to 2 frames) just before it or just after it, in a callback of
// 0.3 frames a call: the held call counts for no longer than its neighbour,
// and costs no frame; one of a tenth of a second or more (after its
// neighbour) counts at once, and may cost the frames waiting when the call
// after it begins, and no other.
TEST(CallbackPaces, AHeldCallNextToALittleLongOneCostsNoFrame) {
    constexpr int kCall = 3 * kPeriod / 10;
    constexpr int kHeldAt = 30;
    struct Rate {
        const char* what;
        double periodMs;
        std::vector<int> neighbourTicks;
    };
    const Rate rates[] = {{"1,000 frames a second", 1.0, {11, 15, 2 * kPeriod}},
                          {"10,000 frames a second", 0.1, {15}}};
    for (const Rate& rate : rates) {
        SCOPED_TRACE(rate.what);
        for (const double heldMs : {20.0, 60.0, 99.0, 200.0}) {
            for (const int neighbour : rate.neighbourTicks) {
                for (const int side : {-1, 1}) {
                    const bool countsAtOnce = heldMs * 1e6 >= CallPace::kSpanNanoseconds;
                    if (countsAtOnce && side > 0) {
                        // A long call after one that counted at once is
                        // judged against little else in the span.
                        continue;
                    }
                    SCOPED_TRACE(::testing::Message()
                                 << "held " << heldMs << " ms, a call of " << neighbour << " ticks "
                                 << (side < 0 ? "before" : "after") << " it");
                    const int heldTicks = ticksOf(heldMs, rate.periodMs);
                    const int heldFrames = heldTicks / kPeriod;
                    Case c{"held next to a long one", Behaviour::Sleeps, {}, Pace::Every, true};
                    c.lengths.listed.assign(kHeldAt + 1, kCall);
                    c.lengths.ticks = kCall;
                    c.lengths.listed[kHeldAt - 1] = heldTicks;
                    c.lengths.listed[static_cast<size_t>(kHeldAt - 1 + side)] = neighbour;
                    c.tickNanoseconds = tickOf(rate.periodMs);
                    c.burst = heldFrames > 256 ? 4 : 1;
                    c.last = kHeldAt + 2 * heldFrames + 24;
                    c.cineFrames = 2 * heldFrames + 64;
                    c.mayPassOverAfter = countsAtOnce ? kHeldAt : 0;
                    runCase(c);
                }
            }
        }
    }
}

// What ravo.h says, row by row: a callback that takes 50 ms gets, from its
// third call on, frames no more than 2 frames old, whatever the frame rate;
// every third call 5 frames and the others a tenth of one (1.73 a call) has
// frames passed over; every 20th call 17 frames and the others a tenth of one
// (0.945 a call) keeps up at 1,000 frames a second, but not at 127.3 a
// second, where its 17 frames last 134 ms, over the tenth of a second that
// counts at once.
TEST(CallbackPaces, TheHeadersExamplesHoldAsWritten) {
    constexpr double kBMode = 1000.0 / 127.3;
    struct Row {
        const char* what;
        double periodMs;
        Lengths lengths;
        bool keepsUp;
    };
    const Row rows[] = {
        {"50 ms a call, 1,000 frames a second", 1.0, lasting(ticksOf(50, 1.0)), false},
        {"50 ms a call, 10,000 frames a second", 0.1, lasting(ticksOf(50, 0.1)), false},
        {"50 ms a call, 127.3 frames a second", kBMode, lasting(ticksOf(50, kBMode)), false},
        {"50 ms a call, 31 frames a second", 1000.0 / 31, lasting(ticksOf(50, 1000.0 / 31)), false},
        {"1.73 a call, 1,000 frames a second", 1.0, everyKthLong(kPeriod / 10, 5 * kPeriod, 3),
         false},
        {"0.945 a call, 1,000 frames a second", 1.0, everyKthLong(kPeriod / 10, 17 * kPeriod, 20),
         true},
        {"0.945 a call, 127.3 frames a second", kBMode,
         everyKthLong(kPeriod / 10, 17 * kPeriod, 20), false},
    };
    for (const Row& row : rows) {
        Case c{row.what, Behaviour::Sleeps, row.lengths, Pace::Quiet, row.keepsUp};
        c.tickNanoseconds = tickOf(row.periodMs);
        const int longFrames = std::max(row.lengths.ticks, row.lengths.longTicks) / kPeriod;
        c.cineFrames = 2 * longFrames + 64;
        c.last = std::max(
            {c.lengths.shownBy() + 6 * longFrames, 8 * std::max(row.lengths.every, 1), 24});
        c.pace = longFrames > 64 ? Pace::Every : Pace::Quiet;
        c.burst = 4;
        runCase(c);
    }
}

// Lengthening every call of a callback judged behind never has the collector
// keep more frames waiting: it stays behind, and gets, once its calls have
// shown its pace, frames at most 2 older than the newest.
TEST(CallbackPaces, LongerCallsNeverKeepMoreFramesWaiting) {
    struct Shape {
        const char* what;
        double periodMs;
        double callMs;
        double longMs;
        int every;
    };
    const Shape shapes[] = {
        {"1.2 frames a call, 1,000 frames a second", 1.0, 1.2, 0, 0},
        {"45 ms a call, 8 ms frames", 8.0, 45, 0, 0},
        {"30 ms a call, 1,000 frames a second", 1.0, 30, 0, 0},
        {"every 3rd call 60 ms, the others 0.1 ms, 1,000 frames a second", 1.0, 0.1, 60, 3},
        {"every 20th call 60 ms, the others 0.1 ms, 1,000 frames a second", 1.0, 0.1, 60, 20},
        {"every 20th call 17 frames, the others 0.1, 127.3 frames a second", 1000.0 / 127.3,
         0.1 * 1000.0 / 127.3, 17 * 1000.0 / 127.3, 20},
    };
    for (const Shape& shape : shapes) {
        for (const double factor : {1.0, 1.5, 2.0, 3.0}) {
            SCOPED_TRACE(::testing::Message() << "every call " << factor << " times as long");
            runCase(absoluteCase(shape.what, shape.periodMs, factor * shape.callMs,
                                 factor * shape.longMs, shape.every, false));
        }
    }
}

// A callback judged to keep up (its 60 ms call was held up alone) works
// through frames far behind the newest, in a cine ring that holds little
// more than that; its next call lasts 60 ms again. The frame that call gets
// is one the ring does not come round to meanwhile: every frame handed over
// stays as it was until its call returns.
TEST(CallbackPaces, AFrameTheRingWouldOverwriteDuringTheCallIsPassedOver) {
    constexpr int kHeldAt = 30;
    struct Row {
        const char* what;
        double periodMs;
    };
    const Row rows[] = {{"1,000 frames a second", 1.0}, {"10,000 frames a second", 0.1}};
    for (const Row& row : rows) {
        const int heldTicks = ticksOf(60, row.periodMs);
        const int heldFrames = heldTicks / kPeriod;
        Case c{row.what, Behaviour::Sleeps,
               twoLong(3 * kPeriod / 10, heldTicks, kHeldAt, heldTicks, kHeldAt + 1), Pace::Every,
               false};
        c.tickNanoseconds = tickOf(row.periodMs);
        c.cineFrames = heldFrames + heldFrames / 6;
        c.last = kHeldAt + 4 * heldFrames;
        c.burst = heldFrames > 256 ? 4 : 1;
        SCOPED_TRACE(row.what);
        const auto rig =
            std::make_unique<Rig>(c.behaviour, c.lengths, 0, c.tickNanoseconds, c.cineFrames);
        ASSERT_TRUE(rig->start());
        ASSERT_TRUE(playRun(*rig, c.last, turnsFor(c.pace, 0, c.burst)));
        ASSERT_TRUE(rig->collector.stop());
        std::lock_guard lock(rig->client.mutex);
        ASSERT_GT(rig->client.calls.size(), static_cast<size_t>(kHeldAt + 2));
        for (size_t i = 0; i < rig->client.calls.size(); ++i) {
            const Client::Call& call = rig->client.calls[i];
            EXPECT_TRUE(call.whole) << "frame " << call.number << " whole when handed over";
            EXPECT_TRUE(call.unchanged)
                << "call " << i + 1 << ", frame " << call.number << " unchanged while held";
            if (i > 0) {
                EXPECT_LT(rig->client.calls[i - 1].number, call.number) << "in order, once";
            }
        }
    }
}

}  // namespace
}  // namespace vrk::sdk::test
