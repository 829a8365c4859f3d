/*
 * Checks that the filter client gives the same images from several threads as from one. The first
 * test takes each thread's reference serially, then has four threads apply the same entries to the
 * same scenes three times each and compares every result. The second runs a tuv's filter on one
 * thread while the main thread changes its mask and re-reads its file, and accepts only the two
 * images taken beforehand.
 */
#include <gtest/gtest.h>
#include <kelda/kelda.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace {

// The example parameter file, read through init; the tests pass entries 0 to 3 of it as the index.
const std::string kContainer = std::string(KELDA_EXAMPLES_FILTER_DIR) + "/container.txt";
constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kThreads = 4;
constexpr int kRounds = 3;

// A different scene for every thread, so that a mixed-up result shows.
std::vector<unsigned char> scene(int seed) {
    std::vector<unsigned char> image(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Two bands of stripes plus a texture term below 17 keep every byte in 40..176; seed 1
            // at x = 0, y = 0 gives 40 + 0 + 0 = 40.
            image[static_cast<std::size_t>(y) * kWidth + x] = static_cast<unsigned char>(
                40 + (((x + 3 * seed) / 7 + y / (9 + seed)) % 2) * 120 + (x * seed + y) % 17);
        }
    }
    return image;
}

TEST(keldaThreaded, ConcurrentAppliesGiveTheSerialResults) {
    kelda filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));

    // Each thread uses another entry and another scene; the copy entry (3)
    // is among them.
    std::array<std::vector<unsigned char>, kThreads> inputs;
    std::array<std::vector<unsigned char>, kThreads> serial;
    for (int t = 0; t < kThreads; ++t) {
        inputs[t] = scene(t + 1);
        serial[t].assign(inputs[t].size(), 0);
        // The references come from one thread before any other starts, so the concurrency under
        // test cannot touch them.
        ASSERT_TRUE(filter.apply(inputs[t].data(), serial[t].data(), kWidth, kHeight, t, true));
    }

    // Each thread writes only its own slot of results and failures, so these need no lock; they
    // are read only after the joins.
    std::array<std::vector<std::vector<unsigned char>>, kThreads> results;
    std::array<int, kThreads> failures{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop variable moves on while the threads still run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                std::vector<unsigned char> out(inputs[t].size(), 0);
                if (!filter.apply(inputs[t].data(), out.data(), kWidth, kHeight, t, true)) {
                    ++failures[t];
                }
                results[t].push_back(std::move(out));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
        for (const std::vector<unsigned char>& result : results[t]) {
            EXPECT_EQ(result, serial[t]) << t;
        }
    }
    EXPECT_TRUE(filter.destroy());
}

// One tuv used from two threads: one filters while the other sets and
// removes the mask and reads the file again. Every filtered image is the
// plain or the masked result, and the flags are read under the lock.
TEST(keldaThreaded, OneTuvFromTwoThreads) {
    tuv filter;
    ASSERT_TRUE(filter.init(kContainer.c_str()));
    const std::vector<unsigned char> in = scene(1);
    std::vector<unsigned char> mask(in.size(), 0);
    std::fill(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(mask.size() / 2), 1);
    std::vector<unsigned char> plain(in.size());
    ASSERT_TRUE(filter.filter(in.data(), plain.data(), kWidth, kHeight, 0, true));
    ASSERT_TRUE(filter.applyMask(mask.data(), kWidth, kHeight));
    std::vector<unsigned char> masked(in.size());
    ASSERT_TRUE(filter.filter(in.data(), masked.data(), kWidth, kHeight, 0, true));
    ASSERT_TRUE(filter.removeMask());

    // Written only by the filtering thread and read after its join. A filter call that fails is
    // not compared: only a successful one matching neither reference counts.
    int unexpected = 0;
    std::thread filtering([&] {
        for (int round = 0; round < 4; ++round) {
            std::vector<unsigned char> out(in.size(), 0);
            if (filter.filter(in.data(), out.data(), kWidth, kHeight, 0, true) && out != plain &&
                out != masked) {
                ++unexpected;
            }
        }
    });
    // The answers are ignored: these calls only change the object's mask and file while the other
    // thread filters.
    for (int round = 0; round < 4; ++round) {
        filter.applyMask(mask.data(), kWidth, kHeight);
        filter.hasMask();
        filter.removeMask();
        filter.isValid();
        filter.init(kContainer.c_str());
        filter.isInitialized();
    }
    filtering.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_TRUE(filter.destroy());
}

}  // namespace
