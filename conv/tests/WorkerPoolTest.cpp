// The float path's pool: every piece of a caller's work done once, before
// run() returns, however many helpers take part and however many callers
// share the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "WorkerPool.h"

namespace {

// Work in numbered pieces, claimed like the convolution claims its stripes
// and filters. The results are plain values: the caller reads them after
// run() without further synchronisation.
struct Pieces {
    explicit Pieces(int32_t count) : results(count, 0), takes(count) {}
    std::atomic<int32_t> next{0};
    std::vector<uint32_t> results;
    std::vector<std::atomic<int32_t>> takes;
};

// A little work per piece.
uint32_t expectedResult(int32_t i) {
    uint32_t value = static_cast<uint32_t>(i);
    for (uint32_t k = 0; k < 2000; ++k) {
        value = value * 31 + k;
    }
    return value;
}

void takePieces(void* context) {
    Pieces& p = *static_cast<Pieces*>(context);
    for (;;) {
        const int32_t i = p.next.fetch_add(1);
        if (i >= static_cast<int32_t>(p.results.size())) {
            return;
        }
        p.takes[i].fetch_add(1);
        p.results[i] = expectedResult(i);
    }
}

void runAndCheck(vrk::conv::WorkerPool& pool, int32_t count, int32_t helpers) {
    Pieces pieces(count);
    pool.run(takePieces, &pieces, helpers);
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_EQ(pieces.takes[i].load(), 1) << "piece " << i;
        ASSERT_EQ(pieces.results[i], expectedResult(i)) << "piece " << i;
    }
}

TEST(WorkerPoolTest, EveryPieceIsDoneOnceBeforeRunReturns) {
    vrk::conv::WorkerPool pool(3);
    for (int32_t round = 0; round < 300; ++round) {
        // More helpers asked for than the pool has, none, and work for fewer
        // hands than are woken.
        runAndCheck(pool, 1 + round % 9, round % 6);
    }
}

TEST(WorkerPoolTest, CallersSharingThePoolEachGetTheirWorkDone) {
    vrk::conv::WorkerPool pool(3);
    std::vector<std::thread> callers;
    for (int32_t c = 0; c < 4; ++c) {
        callers.emplace_back([&pool, c] {
            for (int32_t round = 0; round < 100; ++round) {
                runAndCheck(pool, 8, 3 + c % 2);
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
}

TEST(WorkerPoolTest, APoolWithoutThreadsRunsTheCallerAlone) {
    vrk::conv::WorkerPool pool(0);
    EXPECT_EQ(pool.size(), 0);
    runAndCheck(pool, 5, 4);
}

}  // namespace

// A task that returns once `wanted` threads are in it at the same time, or
// after a generous deadline; records whether they all came.
struct Gathering {
    explicit Gathering(int32_t n) : wanted(n) {}
    const int32_t wanted;
    std::atomic<int32_t> present{0};
    std::atomic<bool> allCame{false};
};

void gather(void* context) {
    Gathering& g = *static_cast<Gathering*>(context);
    g.present.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g.present.load() < g.wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    if (g.present.load() >= g.wanted) {
        g.allCame = true;
    }
}

TEST(WorkerPoolTest, ASecondCallerGetsTheThreadsTheFirstLeftFree) {
    vrk::conv::WorkerPool pool(3);
    // The first caller holds itself and one pool thread until released.
    Gathering first(3);
    std::thread firstCaller([&] { pool.run(gather, &first, 1); });
    while (first.present.load() < 2) {
        std::this_thread::yield();
    }
    // Two threads are still free: the second caller must find them.
    Gathering second(3);
    pool.run(gather, &second, 2);
    EXPECT_TRUE(second.allCame.load());
    first.present.fetch_add(1);  // lets the first caller go
    firstCaller.join();
}

TEST(WorkerPoolTest, PoolThreadsThatComeFreeJoinACallerThatFoundNone) {
    vrk::conv::WorkerPool pool(3);
    // The first caller holds every pool thread until released.
    Gathering first(5);
    std::thread firstCaller([&] { pool.run(gather, &first, 3); });
    while (first.present.load() < 4) {
        std::this_thread::yield();
    }
    // The second finds no thread free and starts alone; it needs two more.
    Gathering second(3);
    std::thread secondCaller([&] { pool.run(gather, &second, 2); });
    while (second.present.load() < 1) {
        std::this_thread::yield();
    }
    first.present.fetch_add(1);  // the first caller's threads come free
    firstCaller.join();
    secondCaller.join();
    EXPECT_TRUE(first.allCame.load());
    EXPECT_TRUE(second.allCame.load());
}
