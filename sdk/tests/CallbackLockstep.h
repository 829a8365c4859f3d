#pragma once

// The frame collector on the test's own clock, for the pace tests: the board
// makes a frame every kPeriod ticks, the poll thread turns only when the test
// lets it, and a callback that sleeps waits for the test's clock. Each case
// runs the same way on a busy machine as on a quiet one, and costs little
// processor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "BoardRing.h"
#include "FrameCollector.h"

namespace vrk::sdk::test {

using namespace std::chrono_literals;

// Generous: CI may run these under ThreadSanitizer on two cores.
constexpr auto kPaceDeadline = 30s;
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
        const int restarts = m_restarts;
        ++m_turnsGranted;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, kPaceDeadline,
                                [&] { return m_pollAtRest && m_turnsTaken == m_turnsGranted; })) {
            return ::testing::AssertionFailure() << "the poll thread did not come round";
        }
        // A turn that announced wakes a callback thread that waits, which
        // then hands over up to the newest frame announced; unless the call
        // it woke restarted the run (the block read here may then be the old
        // run's or the new run's, erased), and restartedAt() has said. A
        // turn that announced nothing leaves the newest as it was: after a
        // restart the block reads 0 until the new run's frame 1 is
        // announced, and frame 0 is never handed over.
        const int newest = ring.newestAnnounced();
        const bool announced = newest != before;
        if (announced && m_restarts == restarts) {
            m_newest = newest;
        }
        return settle(lock, waits, announced && !m_sleeping);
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

    // The callback restarted the run from within in its call for frame
    // `number`: the old run's frames announced after it are never handed
    // over, and the new run has announced none.
    void restartedAt(int number) {
        std::lock_guard lock(m_mutex);
        m_newest = number;
        ++m_restarts;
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
        if (woken && !m_changed.wait_for(lock, kPaceDeadline, [&] {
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
    // Runs the callback restarted from within.
    int m_restarts = 0;
    int m_turnsGranted = 0;
    int m_turnsTaken = 0;
    bool m_pollAtRest = false;
    bool m_free = false;
};

// A callback that stops and restarts sleeps `ticks` in the call that stopped,
// while the controlling thread starts the next run; one that restarts from
// within starts the next run itself, as runImage() in the callback does, and
// then sleeps Client::restartTicks (the memories' erasure).
enum class Behaviour { ReturnsAtOnce, Copies, Sleeps, StopsAndRestarts, RestartsFromWithin };

// How long the calls of a callback that sleeps last, in ticks of the test's
// clock: `ticks`, but every `every`-th call (the every-th, the 2 every-th, ...)
// `longTicks`, and only the first of those when `once` (a call the system
// held up); or, when `listed` is not empty, its entries in turn (and `ticks`
// beyond them).
struct Lengths {
    int ticks = 0;
    int longTicks = 0;
    int every = 0;
    bool once = false;
    // Call `secondAt`, when set, lasts `secondTicks`.
    int secondAt = 0;
    int secondTicks = 0;

    std::vector<int> listed = {};

    // Of call `call`, counted from 1.
    int of(int call) const {
        if (!listed.empty()) {
            return call <= static_cast<int>(listed.size()) ? listed[static_cast<size_t>(call - 1)]
                                                           : ticks;
        }
        if (call == secondAt) {
            return secondTicks;
        }
        const bool isLong = every > 0 && call % every == 0 && (!once || call == every);
        return isLong ? longTicks : ticks;
    }
    // How many calls it takes to show the callback's pace on the whole: the
    // first two when all are alike (a first call under 3 frames may have been
    // held up: at the second call the frames are kept); when only some are
    // long, up to the second long one (one long call could have been held
    // up).
    int shownBy() const { return every > 0 && !once ? 2 * every : 2; }
};

inline Lengths lasting(int ticks) {
    return {ticks, 0, 0, false};
}
inline Lengths everyKthLong(int ticks, int longTicks, int every) {
    return {ticks, longTicks, every, false};
}
inline Lengths oneHeldUp(int ticks, int heldTicks, int call) {
    return {ticks, heldTicks, call, true};
}
inline Lengths twoLong(int ticks, int heldTicks, int call, int secondTicks, int second) {
    return {ticks, heldTicks, call, true, second, secondTicks};
}

// The client: notes each frame's number, the newest frame announced as its
// call begins, whether the frame was whole then and unchanged at its end, the
// call's run (0, and 1 once restarted from within), when it began and ended
// on the test's clock, and whether it restarted the run.
struct Client {
    struct Call {
        int number;
        int newest;
        bool whole;
        bool unchanged;
        int run = 0;
        int64_t began = 0;
        int64_t ended = 0;
        bool restarting = false;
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
    int restartTicks = 0;
    std::atomic<bool> restarted{false};

    static bool call(void* user, unsigned char* frame, int number) {
        auto* self = static_cast<Client*>(user);
        const auto frameNumber = static_cast<uint16_t>(number);
        Call call{number, self->ring->newestAnnounced(), self->ring->holds(frame, frameNumber),
                  false};
        call.run = self->restarted ? 1 : 0;
        call.began = self->lockstep->now();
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
            case Behaviour::RestartsFromWithin:
                if (!self->restarted && number == self->stopAt) {
                    // As runImage() in the callback: the board's memory is
                    // erased for the new run, which begins while this call
                    // goes on.
                    self->collector->stop();
                    self->ring->eraseCollection();
                    self->collector->start();
                    self->lockstep->restartedAt(number);
                    self->callsMade = 0;
                    self->restarted = true;
                    call.restarting = true;
                    self->lockstep->sleep(self->restartTicks);
                } else {
                    self->lockstep->sleep(self->restarted ? self->lengths.of(++self->callsMade)
                                                          : self->lengths.ticks);
                }
                break;
        }
        call.ended = self->lockstep->now();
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
        int firstWaitUntil = 0, int collectionFrames = kCollectionFrames)
        : tickNanoseconds(tickNanoseconds),
          ring(collectionFrames, cineFrames),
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

// Plays the board through a run, a frame every kPeriod ticks, the poll thread
// turning after the frames `turnsAfter` says (given the frames made in the run
// and those made since its last turn), until every whole frame up to `last` - 1
// has been announced and the callback has returned. A callback that restarts
// the run from within has the board begin the new run at once. With `stopped`
// given, ends early, setting it, once the collector has been stopped.
template <typename TurnsAfter>
::testing::AssertionResult playRun(Rig& rig, int last, TurnsAfter turnsAfter,
                                   bool* stopped = nullptr) {
    Lockstep& step = rig.step;
    BoardRing& ring = rig.ring;
    if (stopped != nullptr) {
        *stopped = false;
    }
    bool restarted = false;
    int next = 0;
    int sinceTurn = 0;
    for (int ticks = 0; ticks < 100 * kPeriod * (last + 1); ++ticks) {
        if (stopped != nullptr && !rig.collector.isRunning()) {
            *stopped = true;
            return ::testing::AssertionSuccess();
        }
        if (!restarted && rig.client.restarted) {
            restarted = true;
            next = 0;
            sinceTurn = 0;
        }
        if (ticks % kPeriod == 0) {
            if (next <= last) {
                ring.write(static_cast<uint64_t>(next));
                ++next;
                ++sinceTurn;
            }
            const bool announcedAll = ring.newestAnnounced() == last - 1;
            if (!announcedAll && (turnsAfter(next, sinceTurn) || next > last)) {
                sinceTurn = 0;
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

}  // namespace vrk::sdk::test
