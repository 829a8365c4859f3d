#include <gtest/gtest.h>
#include <qzrestore/QzStatus.h>
#include <qzrestore/qzrestore.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vrk_test/ProcessThreads.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "BandWorkers.h"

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

// The threads the convolution library's pool starts all at once: one fewer
// than the processors this process may run on, at most 7.
int poolThreadsExpected() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof(set), &set) == 0
                               ? CPU_COUNT(&set)
                               : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(processors - 1, 0, 7);
}

// Every row of the two ranges goes to work exactly once, in pieces within
// them, however few rows there are.
TEST(BandWorkers, EveryRowIsComputedOnce) {
    for (int32_t rows : {1, 2, 15, 16, 17, 100, 1001}) {
        std::vector<std::atomic<int32_t>> computed(static_cast<size_t>(rows));
        const auto work = [&](vrk::qz::RowRange range) {
            EXPECT_GE(range.first, 0);
            EXPECT_LT(range.last, rows);
            for (int32_t r = range.first; r <= range.last; ++r) {
                ++computed[static_cast<size_t>(r)];
            }
            return vrk::qz::kSuccess;
        };
        ASSERT_EQ(vrk::qz::runOnTwoWorkers(work, {0, rows / 2}, {rows / 2 + 1, rows - 1}),
                  vrk::qz::kSuccess);
        for (int32_t r = 0; r < rows; ++r) {
            EXPECT_EQ(computed[static_cast<size_t>(r)].load(), 1) << rows << ": row " << r;
        }
    }
}

// A piece that fails makes the operation fail with its status; the other
// pieces are still computed.
TEST(BandWorkers, AFailingPieceGivesItsStatus) {
    std::atomic<int32_t> rowsComputed{0};
    const auto work = [&](vrk::qz::RowRange range) {
        rowsComputed += range.last - range.first + 1;
        return range.first <= 40 && 40 <= range.last ? vrk::qz::kNoMemory : vrk::qz::kSuccess;
    };
    EXPECT_EQ(vrk::qz::runOnTwoWorkers(work, {0, 49}, {50, 99}), vrk::qz::kNoMemory);
    EXPECT_EQ(rowsComputed.load(), 100);
}

// The band operations borrow the convolution library's pool, which starts
// its threads once: the first operation starts them, and a stream of
// operations starts no thread after that.
TEST(BandWorkers, OperationsReuseThePoolsHelpers) {
    const std::vector<float> src = noise(64 * 48, 1);
    std::vector<float> dst(src.size());
    ASSERT_EQ(QZ_FiltLimitBand(src.data(), 64, 48, QZ_IM_EL_FLT, dst.data(), 2.0f), 0);
    const size_t threads = vrk::test::processThreadNames().size();
    EXPECT_EQ(vrk::test::processThreadsNamed("qzqavconv"), poolThreadsExpected());
    for (int32_t n = 0; n < 50; ++n) {
        ASSERT_EQ(QZ_FiltLimitBand(src.data(), 64, 48, QZ_IM_EL_FLT, dst.data(), 2.0f), 0);
        ASSERT_EQ(QZ_FiltResample(src.data(), 64, 48, QZ_IM_EL_FLT, dst.data(), 48, 64), 0);
    }
    EXPECT_EQ(vrk::test::processThreadNames().size(), threads);
}

// Callers on several threads at once share the helpers (or do the work
// alone when all are busy); each gets what it gets alone.
TEST(BandWorkers, CallersAtOnceGetWhatTheyGetAlone) {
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

// In a child process forked after the pool started, the pool's threads
// stayed behind in the parent: the caller does all the work, and gets what
// the parent got.
TEST(BandWorkers, InAForkedChildTheCallerWorksAlone) {
    constexpr int32_t kHgh = 97;
    constexpr int32_t kWid = 131;
    const std::vector<float> src = noise(kHgh * kWid, 3);
    std::vector<float> parent(src.size());
    ASSERT_EQ(QZ_FiltLimitBand(src.data(), kHgh, kWid, QZ_IM_EL_FLT, parent.data(), 1.5f), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<float> own(src.size());
        const bool same =
            QZ_FiltLimitBand(src.data(), kHgh, kWid, QZ_IM_EL_FLT, own.data(), 1.5f) == 0 &&
            own == parent;
        _exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
