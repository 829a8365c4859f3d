// The library's switches set from every share of a pool task at once, as a
// client's work spread over the pool may do: each call is whole, and the
// modes read back are the ones every share set.
#include <gtest/gtest.h>
#include <qzqavconv/ConvControl.h>

#include <atomic>
#include <cstdint>

#include "ConvState.h"
#include "WorkerPool.h"

namespace {

constexpr uint32_t kModeWord = 0x15u | (0x3u << 8) | (0x2u << 16) | (0x1u << 26);

struct Settings {
    std::atomic<int32_t> calls{0};
    std::atomic<int32_t> failures{0};
};

void setSwitches(void* context) {
    Settings& s = *static_cast<Settings*>(context);
    for (int round = 0; round < 50; ++round) {
        int32_t word = static_cast<int32_t>(kModeWord);
        int32_t number = 0;
        const char* text = nullptr;
        if (Conv_open(0, 0) != 0 || Conv_err_info(21, &word, nullptr) != 0 ||
            Conv_err_info(4, &number, &text) != 0) {
            s.failures.fetch_add(1);
        }
        s.calls.fetch_add(1);
    }
}

TEST(ConvControlThreaded, SwitchesSetFromEveryShareAtOnce) {
    vrk::conv::WorkerPool pool(3);
    Settings settings;
    pool.run(setSwitches, &settings, 3);
    EXPECT_GE(settings.calls.load(), 50);
    EXPECT_EQ(settings.failures.load(), 0);
    const ConvGroupMode orientation = vrk::conv::groupMode(kGroupOrientation);
    EXPECT_TRUE(orientation.float_planes);
    EXPECT_EQ(orientation.packing, 1);
    EXPECT_EQ(orientation.pixel_code, 2);
    EXPECT_TRUE(orientation.tiled);
    const ConvGroupMode averaging = vrk::conv::groupMode(kGroupAveraging);
    EXPECT_FALSE(averaging.float_planes);
    EXPECT_EQ(averaging.packing, 1);
    EXPECT_EQ(averaging.pixel_code, 0);
    EXPECT_FALSE(averaging.tiled);
    int32_t none = 0;
    Conv_err_info(21, &none, nullptr);
}

}  // namespace
