// The library's switches set from every share of a pool task at once, as a
// client's work spread over the pool may do: each call is whole, and the
// modes read back are the ones every share set. And the queries asked on
// other threads while one thread sets kernels up and convolves, as a client
// asks while the engine restores.
#include <gtest/gtest.h>
#include <qzqavconv/qzqavconv.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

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

// An orientation set of each shape and the query code of its flag (0: none).
struct Shape {
    const char* orientation;
    int32_t code;
};
constexpr Shape kShapes[] = {
    {"orient1", 0}, {"ori7_3s09", 26}, {"hpori_s05", 29}, {"hpori_3s07", 30}};

// What a query on another thread may answer: a flag is 0 or 1, the last
// error has a text, the tile step is one of the two. The switches it sets
// are whole calls too.
void askWhileSettingUp(const std::atomic<bool>& done, std::atomic<int32_t>& wrong) {
    while (!done.load()) {
        for (const int32_t code : {26, 29, 30}) {
            const int32_t flag = Conv_err_info(code, nullptr, nullptr);
            if (flag != 0 && flag != 1) {
                wrong.fetch_add(1);
            }
        }
        int32_t number = -1;
        const char* text = nullptr;
        if (Conv_err_info(0, &number, &text) != 0 || text == nullptr || number < 0) {
            wrong.fetch_add(1);
        }
        const int32_t step = QZ_GetOverlap("CONV_TILES");
        if (step != 8 && step != 32) {
            wrong.fetch_add(1);
        }
        if (QZ_GetNF("ori7_3s09", 0, 0) <= 0.0) {
            wrong.fetch_add(1);
        }
        // The switches a convolution reads as it starts.
        int32_t word = static_cast<int32_t>(kModeWord);
        if (Conv_open(0, 0) != 0 || Conv_err_info(21, &word, nullptr) != 0) {
            wrong.fetch_add(1);
        }
    }
}

TEST(ConvControlThreaded, QueriesAndSwitchesMeetKernelSetUpsConvolutionsAndKeywords) {
    std::atomic<bool> done{false};
    std::atomic<int32_t> wrong{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 2; ++i) {
        askers.emplace_back(askWhileSettingUp, std::cref(done), std::ref(wrong));
    }
    // A small image whose rows suit the integer path too.
    constexpr int32_t kRows = 8;
    constexpr int32_t kRowLength = 32;
    std::vector<int16_t> image(kRows * kRowLength);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<int16_t>((i * 37) % 200);
    }
    constexpr int kRounds = 200;
    int32_t setUpFailures = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Shape& shape = kShapes[round % 4];
        setUpFailures += Conv_enh_setup(shape.orientation, "aver3", "enh2", 0) != 0 ? 1 : 0;
        Conv_ibuf_sized_load(1, image.data(), kRows, kRowLength, 0);
        setUpFailures += Conv_convolve(1, 20, 4, nullptr, 0) != 0 ? 1 : 0;
        Conv_CloseConvSession();
        // Inbuf 0 is refused with an error record, before any session work.
        setUpFailures += Conv_convolve(0, 0, 1, nullptr, 0) != -1 ? 1 : 0;
        QZ_GetOverlap(round % 2 != 0 ? "PMA_CONV" : "PMA_OFF");
    }
    done = true;
    for (std::thread& asker : askers) {
        asker.join();
    }
    EXPECT_EQ(setUpFailures, 0);
    EXPECT_EQ(wrong.load(), 0);
    // The flags are those of the last set-up, the error that of the last
    // convolution, the tile step that of the last keyword.
    const Shape& last = kShapes[(kRounds - 1) % 4];
    for (const int32_t code : {26, 29, 30}) {
        EXPECT_EQ(Conv_err_info(code, nullptr, nullptr), code == last.code ? 1 : 0) << code;
    }
    int32_t number = 0;
    const char* text = nullptr;
    ASSERT_EQ(Conv_err_info(0, &number, &text), 0);
    EXPECT_EQ(number >> 8, 16);
    EXPECT_STREQ(text, "Inbuf 0 can not be used for image data");
    EXPECT_EQ(QZ_GetOverlap("CONV_TILES"), 32);
    QZ_GetOverlap("PMA_OFF");
    int32_t none = 0;
    Conv_err_info(21, &none, nullptr);
}

// Set-ups of one high-pass set, repeated: the flags never pass through
// another shape on their way, so a query on another thread answers 1 for
// the set's flag and 0 for the others every time.
TEST(ConvControlThreaded, ShapeFlagsOfTheSameSetUpAreWholeThroughout) {
    ASSERT_EQ(Conv_enh_setup("hpori_s03", "aver3", "enh2", 0), 0);
    std::atomic<bool> done{false};
    std::atomic<int32_t> setUpFailures{0};
    std::thread setter([&] {
        for (int round = 0; round < 3000; ++round) {
            setUpFailures += Conv_enh_setup("hpori_s03", "aver3", "enh2", 0) != 0 ? 1 : 0;
        }
        done = true;
    });
    int32_t answers = 0;
    int32_t wrong = 0;
    while (!done.load() || answers < 1000) {
        wrong += Conv_err_info(29, nullptr, nullptr) != 1 ? 1 : 0;
        wrong += Conv_err_info(26, nullptr, nullptr) != 0 ? 1 : 0;
        wrong += Conv_err_info(30, nullptr, nullptr) != 0 ? 1 : 0;
        ++answers;
    }
    setter.join();
    EXPECT_EQ(setUpFailures.load(), 0);
    EXPECT_EQ(wrong, 0) << "of " << answers << " rounds of the three queries";
}

}  // namespace
