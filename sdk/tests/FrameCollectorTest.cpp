#include <gtest/gtest.h>
#include <vrk_seq/SequencerCustom.h>
#include <vrk_utils/FrameNumber.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
constexpr auto kDeadline = 20s;

template <typename Condition>
bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What the client's callback saw.
struct Reception {
    BoardRing* ring = nullptr;
    std::mutex mutex;
    std::vector<int> numbers;    // guarded by mutex
    bool allFramesWhole = true;  // guarded by mutex
    std::atomic<int> newest{-1};
    std::atomic<int> calls{0};

    static bool record(void* user, unsigned char* frame, int number) {
        auto* self = static_cast<Reception*>(user);
        const bool whole =
            frame != nullptr && self->ring->holds(frame, static_cast<uint16_t>(number));
        {
            std::lock_guard lock(self->mutex);
            self->numbers.push_back(number);
            self->allFramesWhole = self->allFramesWhole && whole;
        }
        self->newest = number;
        ++self->calls;
        return true;
    }
    std::vector<int> received() {
        std::lock_guard lock(mutex);
        return numbers;
    }
};

// Plays the board for frames [from, to], staying at most `lead` frames ahead
// of what the client has been handed, as a board fast enough for the host
// but not faster would.
bool playBoard(BoardRing& ring, const Reception& reception, uint64_t from, uint64_t to,
               int lead = 6) {
    for (uint64_t k = from; k <= to; ++k) {
        if (k >= 2 &&
            !waitUntil([&] { return reception.newest.load() + lead >= static_cast<int>(k); })) {
            return false;
        }
        ring.write(k);
    }
    return true;
}

struct CollectorOverRing : testing::Test {
    CollectorOverRing() : ring(8, 32), blocks{&ring.block} { reception.ring = &ring; }

    // A run of frames 0 to `last` with the board at most `lead` frames ahead
    // of the client, until the client has been handed frame last - 1.
    void playRun(uint64_t last, int lead) {
        FrameCollector collector;
        ASSERT_TRUE(collector.attachBlocks(&blocks));
        collector.setCallback(&Reception::record, &reception);
        ASSERT_TRUE(collector.start());
        ASSERT_TRUE(playBoard(ring, reception, 0, last, lead));
        ASSERT_TRUE(waitUntil([&] {
            return reception.newest.load() == static_cast<int>(last) - 1;
        })) << "the last whole frame is handed over once the board has begun the next";
        ASSERT_TRUE(collector.stop());
    }

    BoardRing ring;
    std::vector<DataBlock*> blocks;
    Reception reception;
};

TEST_F(CollectorOverRing, EveryFrameReachesTheCallbackInOrderAndWhole) {
    ASSERT_NO_FATAL_FAILURE(playRun(300, 6));

    const std::vector<int> numbers = reception.received();
    ASSERT_FALSE(numbers.empty());
    EXPECT_GE(numbers.front(), 1);
    for (size_t i = 1; i < numbers.size(); ++i) {
        ASSERT_LT(numbers[i - 1], numbers[i]) << "in order, none twice";
    }
    std::lock_guard lock(reception.mutex);
    EXPECT_TRUE(reception.allFramesWhole);
}

TEST(FrameCollector, RunThatLappedTheRingBeforeTheFirstLookIsDelivered) {
    BoardRing ring(4, 16);
    std::vector<DataBlock*> blocks{&ring.block};
    Reception reception;
    reception.ring = &ring;
    FrameCollector collector;
    ASSERT_TRUE(collector.attachBlocks(&blocks));
    collector.setCallback(&Reception::record, &reception);
    // The board has come round the ring of four twice before the collector
    // first looks: frame 1 is long gone.
    ring.writeRun(0, 9);
    ASSERT_TRUE(collector.start());
    ASSERT_TRUE(waitUntil([&] { return reception.newest.load() == 8; }));
    ring.write(10);
    ASSERT_TRUE(waitUntil([&] { return reception.newest.load() == 9; }));
    ASSERT_TRUE(collector.stop());
    EXPECT_EQ(reception.received(), (std::vector<int>{8, 9}));
    std::lock_guard lock(reception.mutex);
    EXPECT_TRUE(reception.allFramesWhole);
}

TEST_F(CollectorOverRing, RestartedRunIsSearchedForAfresh) {
    FrameCollector collector;
    ASSERT_TRUE(collector.attachBlocks(&blocks));
    collector.setCallback(&Reception::record, &reception);
    ASSERT_TRUE(collector.start());
    ASSERT_TRUE(playBoard(ring, reception, 0, 20));
    ASSERT_TRUE(waitUntil([&] { return reception.newest.load() == 19; }));
    ASSERT_TRUE(collector.stop());

    // A new run, on memory erased as it is before every run.
    BoardRing fresh(8, 32);
    std::vector<DataBlock*> freshBlocks{&fresh.block};
    reception.ring = &fresh;
    reception.newest = -1;
    ASSERT_TRUE(collector.attachBlocks(&freshBlocks));
    const int callsBefore = reception.calls.load();
    ASSERT_TRUE(collector.start());
    ASSERT_TRUE(playBoard(fresh, reception, 0, 3));
    ASSERT_TRUE(waitUntil([&] { return reception.newest.load() == 2; }));
    collector.stop();

    const std::vector<int> numbers = reception.received();
    ASSERT_GT(numbers.size(), static_cast<size_t>(callsBefore));
    EXPECT_GE(numbers[callsBefore], 1);
    EXPECT_LE(numbers[callsBefore], 2) << "nothing of the earlier run is reported again";
}

// A callback that takes its time, to catch stop and destruction during it.
struct SlowCallback {
    std::atomic<bool> entered{false};
    std::atomic<int> running{0};
    std::atomic<int> calls{0};

    static bool call(void* user, unsigned char*, int) {
        auto* self = static_cast<SlowCallback*>(user);
        ++self->running;
        self->entered = true;
        std::this_thread::sleep_for(50ms);
        ++self->calls;
        --self->running;
        return true;
    }
};

// Starts the collector over the ring with a slow callback, and lets the
// board write frames until a call is in progress.
::testing::AssertionResult startWithSlowCall(FrameCollector& collector, SlowCallback& slow,
                                             BoardRing& ring, std::vector<DataBlock*>& blocks) {
    if (!collector.attachBlocks(&blocks)) {
        return ::testing::AssertionFailure() << "the ring was not attached";
    }
    collector.setCallback(&SlowCallback::call, &slow);
    if (!collector.start()) {
        return ::testing::AssertionFailure() << "the collector did not start";
    }
    ring.writeRun(0, 4);
    if (!waitUntil([&] { return slow.entered.load(); })) {
        return ::testing::AssertionFailure() << "the callback was never called";
    }
    return ::testing::AssertionSuccess();
}

// A client whose first call lasts until the test lets it go; it notes each
// frame's number and how far it lay behind the newest frame announced when
// the call began.
struct HeldFirstCall {
    explicit HeldFirstCall(BoardRing* r) : ring(r) {}
    BoardRing* ring;
    std::mutex mutex;
    std::vector<int> numbers;
    int mostBehind = 0;
    bool whole = true;
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};

    static bool call(void* user, unsigned char* frame, int number) {
        auto* self = static_cast<HeldFirstCall*>(user);
        const int behind = vrk::frameNumberDistance(number, self->ring->newestAnnounced());
        {
            std::lock_guard lock(self->mutex);
            self->numbers.push_back(number);
            self->mostBehind = std::max(self->mostBehind, behind);
            self->whole = self->whole && self->ring->holds(frame, static_cast<uint16_t>(number));
        }
        self->entered = true;
        waitUntil([self] { return self->released.load(); });
        return true;
    }
    int newest() {
        std::lock_guard lock(mutex);
        return numbers.empty() ? -1 : numbers.back();
    }
};

// The client holds frame 1 while the board finishes frames up to `newest`;
// then it returns, and takes every further call at once. The collector runs
// on the test's clock, which moves a frame's time with each frame the board
// writes and a thousand while the client holds its call, so that the call
// is far longer than a frame however the machine schedules the threads.
struct FallingBehind {
    const char* what;
    int collectionFrames;
    int cineFrames;
    int newest;
    std::vector<int> received;
};

void fallBehind(const FallingBehind& c) {
    SCOPED_TRACE(c.what);
    BoardRing ring(c.collectionFrames, c.cineFrames);
    std::vector<DataBlock*> blocks{&ring.block};
    HeldFirstCall client(&ring);
    constexpr int64_t kFrameNanoseconds = 1'000'000;
    std::atomic<int64_t> clock{0};
    const auto writeRun = [&](uint64_t from, uint64_t to) {
        for (uint64_t k = from; k <= to; ++k) {
            clock += kFrameNanoseconds;
            ring.write(k);
        }
    };
    FrameCollector collector({nullptr, nullptr, [&] { return clock.load(); }});
    ASSERT_TRUE(collector.attachBlocks(&blocks));
    collector.setCallback(&HeldFirstCall::call, &client);
    ASSERT_TRUE(collector.start());
    writeRun(0, 2);
    ASSERT_TRUE(waitUntil([&] { return client.entered.load(); }));

    writeRun(3, static_cast<uint64_t>(c.newest) + 1);
    ASSERT_TRUE(waitUntil([&] { return ring.newestAnnounced() == c.newest; }));
    clock += 1000 * kFrameNanoseconds;
    client.released = true;
    ASSERT_TRUE(waitUntil([&] { return client.newest() == c.newest; }));
    ASSERT_TRUE(collector.stop());

    std::lock_guard lock(client.mutex);
    EXPECT_EQ(client.numbers, c.received);
    EXPECT_LE(client.mostBehind, FrameCollector::kMostFramesBehind)
        << "no call's frame is more than two frames older than the newest";
    EXPECT_TRUE(client.whole);
}

TEST(FrameCollector, ACallbackThatFellBehindGetsTheNewestFrame) {
    const FallingBehind cases[] = {
        {"one frame behind", 64, 64, 3, {1, 2, 3}},
        {"two frames behind", 64, 64, 4, {1, 2, 3, 4}},
        {"three frames behind", 64, 64, 5, {1, 5}},
        {"forty frames behind", 64, 64, 42, {1, 42}},
        // Copy 8 has gone into slot 0 of a cine ring of eight.
        {"a whole cine ring behind", 32, 8, 8, {1, 8}},
    };
    for (const FallingBehind& c : cases) {
        fallBehind(c);
    }
}

// A board that stays at most four frames ahead of what the client has been
// handed: the client is never more than two frames behind the newest
// announced frame (the frame after its last is announced once the board has
// begun the one after that), and gets every frame.
TEST_F(CollectorOverRing, ACallbackThatKeepsUpGetsEveryFrameInOrder) {
    constexpr int kLast = 300;
    ASSERT_NO_FATAL_FAILURE(playRun(kLast, 4));

    std::vector<int> every(kLast - 1);
    std::iota(every.begin(), every.end(), 1);
    EXPECT_EQ(reception.received(), every);
    std::lock_guard lock(reception.mutex);
    EXPECT_TRUE(reception.allFramesWhole);
}

TEST_F(CollectorOverRing, NoCallbackRunsOnceStopHasReturned) {
    FrameCollector collector;
    SlowCallback slow;
    ASSERT_TRUE(startWithSlowCall(collector, slow, ring, blocks));

    ASSERT_TRUE(collector.stop());
    EXPECT_EQ(slow.running.load(), 0) << "stop waits for the callback in progress";
    const int calls = slow.calls.load();
    const int32_t expected = ring.block.m_nextFrameNumber;

    ring.writeRun(5, 7);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(slow.calls.load(), calls);
    EXPECT_EQ(ring.block.m_nextFrameNumber, expected) << "no frame is moved after stop returned";
    EXPECT_FALSE(collector.isRunning());
}

// A takedown halts the collector without waiting for the callback; a stop
// made meanwhile still returns only once the callback has.
TEST_F(CollectorOverRing, StopWaitsForTheCallbackAlsoWhenAnotherHaltedTheCollector) {
    FrameCollector collector;
    SlowCallback slow;
    ASSERT_TRUE(startWithSlowCall(collector, slow, ring, blocks));

    ASSERT_TRUE(collector.halt());
    EXPECT_FALSE(collector.stop()) << "halted already";
    EXPECT_EQ(slow.running.load(), 0) << "stop waits for the callback in progress";
}

TEST_F(CollectorOverRing, DestructionWaitsForTheCallbackInProgress) {
    auto collector = std::make_unique<FrameCollector>();
    SlowCallback slow;
    ASSERT_TRUE(startWithSlowCall(*collector, slow, ring, blocks));

    collector.reset();
    EXPECT_EQ(slow.running.load(), 0);
    EXPECT_GE(slow.calls.load(), 1);
}

TEST_F(CollectorOverRing, CallbackMaySetAnotherOne) {
    FrameCollector collector;
    struct Switcher {
        FrameCollector* collector;
        Reception* reception;
        static bool call(void* user, unsigned char* frame, int number) {
            auto* self = static_cast<Switcher*>(user);
            self->collector->setCallback(&Reception::record, self->reception);
            return Reception::record(self->reception, frame, number);
        }
    } switcher{&collector, &reception};
    ASSERT_TRUE(collector.attachBlocks(&blocks));
    collector.setCallback(&Switcher::call, &switcher);
    ASSERT_TRUE(collector.start());
    ASSERT_TRUE(playBoard(ring, reception, 0, 10));
    EXPECT_TRUE(waitUntil([&] { return reception.newest.load() == 9; }));
}

TEST_F(CollectorOverRing, CallbackMayStopTheCollector) {
    FrameCollector collector;
    struct Stopper {
        FrameCollector* collector;
        std::atomic<int> calls{0};
        std::atomic<bool> stopped{false};
        static bool call(void* user, unsigned char*, int) {
            auto* self = static_cast<Stopper*>(user);
            ++self->calls;
            self->stopped = self->collector->stop();
            return true;
        }
    } stopper{&collector};
    ASSERT_TRUE(collector.attachBlocks(&blocks));
    collector.setCallback(&Stopper::call, &stopper);
    ASSERT_TRUE(collector.start());
    ring.writeRun(0, 2);
    ASSERT_TRUE(waitUntil([&] { return stopper.stopped.load(); }));
    EXPECT_FALSE(collector.isRunning());
    ring.writeRun(3, 6);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stopper.calls.load(), 1);
}

TEST_F(CollectorOverRing, FramesMoveWithoutACallbackAndReachOneSetLater) {
    FrameCollector collector;
    ASSERT_TRUE(collector.attachBlocks(&blocks));
    ASSERT_TRUE(collector.start());
    ring.writeRun(0, 5);
    auto announced = [&] {
        ring.block.Lock();
        const int id = ring.block.GetCurFrameID();
        ring.block.Unlock();
        return id;
    };
    ASSERT_TRUE(waitUntil([&] { return announced() == 4; }));
    EXPECT_EQ(reception.calls.load(), 0);

    collector.setCallback(&Reception::record, &reception);
    ring.write(6);
    ASSERT_TRUE(waitUntil([&] { return reception.newest.load() == 5; }));
}

TEST(FrameCollector, StartStopAndAttachResults) {
    BoardRing ring(8, 8);
    std::vector<DataBlock*> blocks{&ring.block};
    std::vector<DataBlock*> withHole{&ring.block, nullptr};
    FrameCollector collector;

    EXPECT_FALSE(collector.stop()) << "not running";
    EXPECT_TRUE(collector.start());
    EXPECT_FALSE(collector.start()) << "already running";
    EXPECT_TRUE(collector.isRunning());
    EXPECT_TRUE(collector.stop());
    EXPECT_FALSE(collector.isRunning());

    EXPECT_FALSE(collector.attachBlocks(nullptr));
    EXPECT_FALSE(collector.attachBlocks(&withHole));
    ASSERT_TRUE(collector.attachBlocks(&blocks));
    ASSERT_TRUE(collector.start());
    EXPECT_TRUE(collector.attachBlocks(&blocks)) << "attach stops a running collector";
    EXPECT_FALSE(collector.isRunning());

    ASSERT_TRUE(collector.start());
    EXPECT_FALSE(collector.attachBlocks(nullptr));
    EXPECT_FALSE(collector.isRunning()) << "a refused attach still stops the collector";
}

TEST(FrameCollector, AttachesToASequencersBlocks) {
    FrameCollector collector;
    SequencerCustom sequencer;
    EXPECT_FALSE(collector.attach(nullptr));
    EXPECT_TRUE(collector.attach(&sequencer));
}

TEST(FrameCollector, DestroyingARunningCollectorEndsItsThreads) {
    for (int i = 0; i < 5; ++i) {
        BoardRing ring(8, 8);
        std::vector<DataBlock*> blocks{&ring.block};
        FrameCollector collector;
        ASSERT_TRUE(collector.attachBlocks(&blocks));
        ASSERT_TRUE(collector.start());
        ring.writeRun(0, 3);
    }
}

}  // namespace
