// What a frame callback is promised, for every kind of callback and every pace
// of the collector's poll thread. Time is the test's own: the board makes a
// frame every kPeriod ticks, the poll thread turns only when the test lets it,
// and a callback that sleeps waits for the test's clock. Each case runs the
// same way on a busy machine as on a quiet one, and costs little processor.
#include <gtest/gtest.h>
#include <vrk_utils/FrameNumber.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "BoardRing.h"
#include "FrameCollector.h"

namespace {

using namespace std::chrono_literals;

// Generous: CI may run this under ThreadSanitizer on two cores.
constexpr auto kDeadline = 30s;
// Ticks of the test's clock from one frame of the board to the next, and
// the length of a tick: the frames come at 1,000 a second, or at 10,000 with
// the shorter tick.
constexpr int kPeriod = 10;
constexpr int64_t kTickNanoseconds = 100'000;
constexpr int64_t kFastTickNanoseconds = 10'000;
// Frames the board makes while the poll thread is held back, in bursts.
constexpr int kBurst = 4;
// Held: the poll thread is held back for kHeldFrames frames, then turns after
// every frame for as many, so that a callback still working through the
// burst is inside a call when the next frames are announced.
constexpr int kHeldFrames = 6;
constexpr int kCollectionFrames = 16;
constexpr int kCineFrames = 16;

// The test's clock and the collector's two threads as the test holds them.
// One mutex for all, so that "both threads are at rest" is one condition:
// the poll thread waits before its next turn, and the callback thread either
// sleeps in a call until a later tick or waits for a frame.
class Lockstep {
  public:
    // The callback thread is held at its first wait until the clock reads
    // `firstWaitUntil`, as a thread slow to wake for the run's first frames.
    explicit Lockstep(int64_t tickNanoseconds, int firstWaitUntil = 0)
        : m_tickNanoseconds(tickNanoseconds), m_holdUntil(firstWaitUntil) {}

    FrameCollector::Hooks hooks() {
        return {[this] { pollArrives(); }, [this] { callbackWaits(); }, [this] { return now(); }};
    }

    // In nanoseconds, as the collector reads it.
    int64_t now() {
        std::lock_guard lock(m_mutex);
        return m_now * m_tickNanoseconds;
    }

    // The poll thread runs one turn and comes back.
    ::testing::AssertionResult turn(BoardRing& ring) {
        const int before = ring.newestAnnounced();
        std::unique_lock lock(m_mutex);
        const int waits = m_waits;
        ++m_turnsGranted;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, kDeadline,
                                [&] { return m_pollAtRest && m_turnsTaken == m_turnsGranted; })) {
            return ::testing::AssertionFailure() << "the poll thread did not come round";
        }
        // A turn that announced wakes a callback thread that waits.
        m_newest = ring.newestAnnounced();
        return settle(lock, waits, m_newest != before && !m_sleeping);
    }

    // The clock moves on one tick; a callback whose sleep ends returns.
    ::testing::AssertionResult tick() {
        std::unique_lock lock(m_mutex);
        const int waits = m_waits;
        ++m_now;
        // Only a callback whose sleep or hold ends has anything to do: a
        // long call costs a wake-up per tick no more.
        const bool woken = (m_sleeping && m_wake <= m_now) || (m_held && m_holdUntil <= m_now);
        if (woken) {
            m_changed.notify_all();
        }
        return settle(lock, waits, woken);
    }

    // Called by the client's callback: sleeps for `ticks` of the clock.
    void sleep(int ticks) {
        std::unique_lock lock(m_mutex);
        m_wake = m_now + ticks;
        m_sleeping = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_now >= m_wake; });
        m_sleeping = false;
    }

    // The callback thread, once it next finds no frame waiting, stays away
    // until the clock reads `tick`, as a thread slow to wake does.
    void holdCallbackUntil(int tick) {
        std::lock_guard lock(m_mutex);
        m_holdUntil = tick;
    }

    // Called by the client's callback as its call ends.
    void handed(int number) {
        std::lock_guard lock(m_mutex);
        m_handed = number;
        m_changed.notify_all();
    }

    // The callback stopped the collector in its call for frame `last`:
    // frames announced after it are never handed over.
    void stoppedAt(int last) {
        std::lock_guard lock(m_mutex);
        m_newest = last;
    }

    bool sleeping() {
        std::lock_guard lock(m_mutex);
        return m_sleeping;
    }

    // Lets the poll thread turn freely, so that the collector can end.
    void release() {
        std::lock_guard lock(m_mutex);
        m_free = true;
        m_changed.notify_all();
    }

  private:
    void pollArrives() {
        std::unique_lock lock(m_mutex);
        m_pollAtRest = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_free || m_turnsGranted > m_turnsTaken; });
        ++m_turnsTaken;
        m_pollAtRest = false;
    }

    void callbackWaits() {
        std::unique_lock lock(m_mutex);
        ++m_waits;
        m_changed.notify_all();
        if (m_holdUntil > m_now) {
            m_held = true;
            m_changed.wait(lock, [&] { return m_now >= m_holdUntil; });
            m_held = false;
            m_holdUntil = 0;
        }
    }

    // Once woken, the callback thread is at rest again when it sleeps in a
    // call until a later tick, is held until a later tick, or has handed over
    // the newest frame announced and come back to wait since `waits` were
    // counted. (Coming back alone is
    // not enough: a thread the system held up comes back for the first time
    // only after the turn that woke it, and then still takes its frames.)
    ::testing::AssertionResult settle(std::unique_lock<std::mutex>& lock, int waits, bool woken) {
        if (woken && !m_changed.wait_for(lock, kDeadline, [&] {
                return (m_sleeping && m_wake > m_now) || (m_held && m_holdUntil > m_now) ||
                       (m_waits > waits && m_handed == m_newest);
            })) {
            return ::testing::AssertionFailure() << "the callback thread did not come to rest";
        }
        return ::testing::AssertionSuccess();
    }

    const int64_t m_tickNanoseconds;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_now = 0;
    int m_wake = 0;
    bool m_sleeping = false;
    int m_waits = 0;
    int m_holdUntil = 0;
    bool m_held = false;
    // The newest frame announced by the last turn, and the last frame the
    // client's callback returned from.
    int m_newest = 0;
    int m_handed = 0;
    int m_turnsGranted = 0;
    int m_turnsTaken = 0;
    bool m_pollAtRest = false;
    bool m_free = false;
};

enum class Behaviour { ReturnsAtOnce, Copies, Sleeps, StopsAndRestarts };

// How long the calls of a callback that sleeps last, in ticks of the test's
// clock: `ticks`, but every `every`-th call (the every-th, the 2 every-th, ...)
// `longTicks`, and only the first of those when `once` (a call the system
// held up). A callback that stops and restarts sleeps `ticks` in the call that
// stopped.
struct Lengths {
    int ticks = 0;
    int longTicks = 0;
    int every = 0;
    bool once = false;
    // Call `secondAt`, when set, lasts `secondTicks`.
    int secondAt = 0;
    int secondTicks = 0;

    // Of call `call`, counted from 1.
    int of(int call) const {
        if (call == secondAt) {
            return secondTicks;
        }
        const bool isLong = every > 0 && call % every == 0 && (!once || call == every);
        return isLong ? longTicks : ticks;
    }
    // How many calls it takes to show the callback's pace on the whole: the
    // first when all are alike; when only some are long, up to the second
    // long one (one long call among a run's first could have been held up).
    int shownBy() const { return every > 0 && !once ? 2 * every : 1; }
};

Lengths lasting(int ticks) {
    return {ticks, 0, 0, false};
}
Lengths everyKthLong(int ticks, int longTicks, int every) {
    return {ticks, longTicks, every, false};
}
Lengths oneHeldUp(int ticks, int heldTicks, int call) {
    return {ticks, heldTicks, call, true};
}
Lengths twoLong(int ticks, int heldTicks, int call, int secondTicks, int second) {
    return {ticks, heldTicks, call, true, second, secondTicks};
}

// The client: notes each frame's number, the newest frame announced as its
// call begins, and whether the frame was whole then and unchanged at its end.
struct Client {
    struct Call {
        int number;
        int newest;
        bool whole;
        bool unchanged;
    };

    Client(Lockstep* l, BoardRing* r, FrameCollector* c, Behaviour b, Lengths ls, int stop)
        : lockstep(l), ring(r), collector(c), behaviour(b), lengths(ls), stopAt(stop) {}

    Lockstep* lockstep;
    BoardRing* ring;
    FrameCollector* collector;
    Behaviour behaviour;
    Lengths lengths;
    int stopAt;

    std::mutex mutex;
    std::vector<Call> calls;
    bool stopped = false;  // callback thread only
    int callsMade = 0;     // callback thread only

    static bool call(void* user, unsigned char* frame, int number) {
        auto* self = static_cast<Client*>(user);
        const auto frameNumber = static_cast<uint16_t>(number);
        Call call{number, self->ring->newestAnnounced(), self->ring->holds(frame, frameNumber),
                  false};
        switch (self->behaviour) {
            case Behaviour::ReturnsAtOnce:
                break;
            case Behaviour::Copies: {
                std::vector<unsigned char> copy(self->ring->frameBytes());
                std::memcpy(copy.data(), frame, copy.size());
                call.whole = call.whole && self->ring->holds(copy.data(), frameNumber);
                break;
            }
            case Behaviour::Sleeps:
                self->lockstep->sleep(self->lengths.of(++self->callsMade));
                break;
            case Behaviour::StopsAndRestarts:
                // Stopping returns at once here; the frame is still read
                // while the controlling thread starts the next run.
                if (number == self->stopAt && !self->stopped) {
                    self->stopped = self->collector->stop();
                    self->lockstep->sleep(self->lengths.ticks);
                }
                break;
        }
        call.unchanged = self->ring->holds(frame, frameNumber);
        {
            std::lock_guard lock(self->mutex);
            self->calls.push_back(call);
        }
        self->lockstep->handed(number);
        return true;
    }
};

// A ring, the collector over it on the test's clock, and the client. The
// poll thread turns freely again before the collector ends. Made on the heap:
// the sanitizer that follows lock order tells apart the locks of one rig and
// the next only when their memory is freed between.
struct Rig {
    Rig(Behaviour behaviour, Lengths lengths, int stopAt,
        int64_t tickNanoseconds = kTickNanoseconds, int cineFrames = kCineFrames,
        int firstWaitUntil = 0)
        : tickNanoseconds(tickNanoseconds),
          ring(kCollectionFrames, cineFrames),
          step(tickNanoseconds, firstWaitUntil),
          collector(step.hooks()),
          client(&step, &ring, &collector, behaviour, lengths, stopAt) {}
    ~Rig() { step.release(); }

    ::testing::AssertionResult start() {
        // The board makes its frames at the sequence's frame rate.
        if (!collector.attachBlocks(&blocks, static_cast<double>(kPeriod * tickNanoseconds))) {
            return ::testing::AssertionFailure() << "the ring was not attached";
        }
        collector.setCallback(&Client::call, &client);
        if (!collector.start()) {
            return ::testing::AssertionFailure() << "the collector did not start";
        }
        return ::testing::AssertionSuccess();
    }

    int64_t tickNanoseconds;
    BoardRing ring;
    std::vector<DataBlock*> blocks{&ring.block};
    Lockstep step;
    FrameCollector collector;
    Client client;
};

enum class Pace { Quiet, Bursts, Held };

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
    // A callback that keeps up but for its first call, which may cost the
    // frames waiting when its second call begins, and no other.
    bool mayPassOverAtSecondCall = false;
};

// Plays the board through frames [0, last] of a run, a frame every kPeriod
// ticks, with the poll thread turning after every frame (quiet) or after
// every kBurst frames (bursts), or as Held says, until every whole frame has been announced
// and the callback has returned. Stops early, with `stopped` set, once the
// collector has been stopped.
::testing::AssertionResult playRun(Lockstep& step, BoardRing& ring, FrameCollector& collector,
                                   Pace pace, int last, bool& stopped, int startBurst = 0) {
    stopped = false;
    const auto turnsAfter = [pace, startBurst](int made) {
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
        }
        return true;
    };
    int next = 0;
    for (int ticks = 0; ticks < 100 * kPeriod * (last + 1); ++ticks) {
        if (!collector.isRunning()) {
            stopped = true;
            return ::testing::AssertionSuccess();
        }
        if (ticks % kPeriod == 0) {
            if (next <= last) {
                ring.write(static_cast<uint64_t>(next));
                ++next;
            }
            const bool announcedAll = ring.newestAnnounced() == last - 1;
            if (!announcedAll && (turnsAfter(next) || next > last)) {
                if (auto turned = step.turn(ring); !turned) {
                    return turned;
                }
            }
        }
        if (next > last && ring.newestAnnounced() == last - 1 && !step.sleeping()) {
            return ::testing::AssertionSuccess();
        }
        if (auto ticked = step.tick(); !ticked) {
            return ticked;
        }
    }
    return ::testing::AssertionFailure() << "the run did not end";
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
    ASSERT_TRUE(playRun(step, ring, collector, c.pace, kLast, stopped, c.startBurst));
    std::vector<int> every = oneToN(kLast - 1);
    if (c.behaviour == Behaviour::StopsAndRestarts) {
        ASSERT_TRUE(stopped) << "the callback stopped the collector";
        step.stoppedAt(kStopAt);
        // The controlling thread starts the next run while the callback
        // still holds its frame; the clock goes on meanwhile. The board's
        // area is erased before, as before every run.
        for (size_t slot = 0; slot < kCollectionFrames; ++slot) {
            ring.stamp(slot, 0);
        }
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
        ASSERT_TRUE(playRun(step, ring, collector, c.pace, kLastAfterRestart, stopped));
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
    if (c.keepsUp && c.mayPassOverAtSecondCall && numbers.size() > 1) {
        EXPECT_EQ(numbers.front(), 1);
        EXPECT_LE(vrk::frameNumberDistance(client.calls[1].number, client.calls[1].newest),
                  FrameCollector::kMostFramesBehind)
            << "the second call's frame against the newest announced";
        const std::vector<int> rest(numbers.begin() + 1, numbers.end());
        const std::vector<int> fromSecond(every.begin() + (numbers[1] - 1), every.end());
        EXPECT_EQ(rest, fromSecond) << "from its second call on, every frame";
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
                    c.mayPassOverAtSecondCall = row.mayPassOver;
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

}  // namespace
