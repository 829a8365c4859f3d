#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ConvolutionLock.h"
#include "EngineTestSupport.h"

namespace {

TEST(EngineStartupThreaded, ConcurrentFirstCallsStartTheEngineOnce) {
    QZ_ImageRestoreDLLExit();
    const int before = vrk::qz::testing::convolverThreadCount();
    constexpr int kCallers = 8;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < kCallers) {
                std::this_thread::yield();
            }
            if (QZ_ImageRestoreDLLInit() != 0) {
                failures.fetch_add(1);
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(vrk::qz::testing::convolverThreadCount(), before + 1) << "one convolver thread";
    QZ_ImageRestoreDLLExit();
    EXPECT_EQ(vrk::qz::testing::convolverThreadCount(), before);
}

TEST(EngineStartupThreaded, ConvolutionLockKeepsSessionsApart) {
    ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    int inside = 0;
    int most = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                ASSERT_TRUE(vrk::qz::convolutionLock().lock());
                ++inside;
                most = std::max(most, inside);
                --inside;
                vrk::qz::convolutionLock().unlock();
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(most, 1);
    QZ_ImageRestoreDLLExit();
}

}  // namespace
