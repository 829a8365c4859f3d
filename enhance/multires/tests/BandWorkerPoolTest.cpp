#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>
#include <vrk_test/ProcessThreads.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "BandWorkerPool.h"

namespace {

std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-100.0f, 4000.0f);
    std::vector<float> image(n);
    for (float& v : image) {
        v = value(random);
    }
    return image;
}

// The band operations' helpers are started once and kept: a stream of
// operations starts no thread after the first.
TEST(BandWorkerPool, OperationsReuseThePoolsHelpers) {
    const std::vector<float> src = noise(64 * 48, 1);
    std::vector<float> dst(src.size());
    ASSERT_EQ(QZ_FiltLimitBand(src.data(), 64, 48, QZ_IM_EL_FLT, dst.data(), 2.0f), 0);
    const size_t threads = vrk::test::processThreadNames().size();
    EXPECT_GE(vrk::test::processThreadsNamed("qzbands"), 1);
    for (int32_t n = 0; n < 50; ++n) {
        ASSERT_EQ(QZ_FiltLimitBand(src.data(), 64, 48, QZ_IM_EL_FLT, dst.data(), 2.0f), 0);
        ASSERT_EQ(QZ_FiltResample(src.data(), 64, 48, QZ_IM_EL_FLT, dst.data(), 48, 64), 0);
    }
    EXPECT_EQ(vrk::test::processThreadNames().size(), threads);
}

// Callers on several threads at once share the helpers (or do the work
// alone when all are busy); each gets what it gets alone.
TEST(BandWorkerPool, CallersAtOnceGetWhatTheyGetAlone) {
    constexpr int32_t kHgh = 97;
    constexpr int32_t kWid = 131;
    const std::vector<float> src = noise(kHgh * kWid, 2);
    std::vector<float> alone(src.size());
    ASSERT_EQ(QZ_FiltLimitBand(src.data(), kHgh, kWid, QZ_IM_EL_FLT, alone.data(), 1.5f), 0);
    constexpr int32_t kCallers = 12;
    std::vector<std::vector<float>> results(kCallers, std::vector<float>(src.size()));
    std::vector<int32_t> failures(kCallers, 0);
    std::vector<std::thread> callers;
    for (int32_t c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int32_t n = 0; n < 40; ++n) {
                if (QZ_FiltLimitBand(src.data(), kHgh, kWid, QZ_IM_EL_FLT, results[c].data(),
                                     1.5f) != 0 ||
                    results[c] != alone) {
                    ++failures[c];
                }
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(failures, std::vector<int32_t>(kCallers, 0));
}

// The pool's own protocol: a job a helper takes is waited for; with no
// helper allowed, nothing is taken and the caller runs the job itself.
TEST(BandWorkerPool, SettleWaitsForATakenJobOrHandsItBack) {
    struct Count {
        std::atomic<int32_t> runs{0};
        std::thread::id where;
    };
    const auto task = [](void* context) {
        Count& count = *static_cast<Count*>(context);
        count.where = std::this_thread::get_id();
        ++count.runs;
    };
    vrk::multires::BandWorkerPool none(0);
    Count alone;
    EXPECT_EQ(none.offer({task, &alone}), -1);
    EXPECT_EQ(alone.runs, 0);

    vrk::multires::BandWorkerPool pool(1);
    for (int32_t n = 0; n < 200; ++n) {
        Count count;
        const int32_t helper = pool.offer({task, &count});
        ASSERT_EQ(helper, 0);
        if (n % 2 == 1) {
            // Time for the helper to take it.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (pool.settle(helper)) {
            EXPECT_EQ(count.runs, 1);
            EXPECT_NE(count.where, std::this_thread::get_id());
        } else {
            EXPECT_EQ(count.runs, 0);
        }
    }
}

}  // namespace
