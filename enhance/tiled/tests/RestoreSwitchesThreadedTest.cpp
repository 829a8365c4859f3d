// A restore works with one set of the convolution library's switches from
// its start to its end: the path keywords and the output mode words another
// thread gives while it runs hold from the next restore on, so every
// restore answers 0 with the image a restore gives on its own.
#include <gtest/gtest.h>
#include <qzqavconv/qzqavconv.h>
#include <qzrestore/qzrestore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kFilterDir = QZ_EXAMPLES_FILTER_DIR;

constexpr int16_t kHgh = 120;
constexpr int16_t kWid = 200;
constexpr int kKeywordRestores = 16;
// A word written between a restore's choice of its modes and its hold
// would reach about one restore of four here; under the thread sanitizer,
// which is there for the locks, fewer run.
#if defined(__SANITIZE_THREAD__)
constexpr int kModeWordRestores = 8;
#else
constexpr int kModeWordRestores = 32;
#endif
// The container's Std set and its W set.
constexpr int32_t kIndices[] = {0, 1};

// The path settings the keywords can leave, each as the keywords that make it.
const std::vector<std::vector<const char*>> kSettings = {
    {"PMA_OFF"}, {"PMA_OFF", "PMA_CONV"}, {"PMA_OFF", "PMA_PMK"}, {"PMA_CONV", "PMA_PMK"}};

std::vector<uint8_t> randomImage(uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<uint8_t> image(static_cast<std::size_t>(kHgh) * kWid);
    for (uint8_t& v : image) {
        v = static_cast<uint8_t>(value(generator));
    }
    return image;
}

class RestoreSwitchesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        ASSERT_EQ(QZ_IEObjectCreate(&m_object), 0);
        int32_t count = 0;
        ASSERT_EQ(
            QZ_IEObjectReadParameterFile(m_object, (kFilterDir + "/container.txt").c_str(), &count),
            0);
        ASSERT_GE(count, 2);
    }
    void TearDown() override {
        QZ_GetOverlap("PMA_OFF");
        int32_t defaultModes = 0x2A0017;
        Conv_err_info(21, &defaultModes, nullptr);
        QZ_IEObjectDestroy(&m_object);
    }

    int32_t enhance(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, int32_t index) {
        return QZ_IEObjectEnhance(m_object, src.data(), dst.data(), 0, kHgh, kWid, 0, 0, 0, index);
    }

    // Restores of the two entries in turn while another thread makes
    // switch steps 0, 1, 2, ... without pause; each must answer 0 with one
    // of the entry's images alone. Gives the number of other images.
    int restoresBesideSwitcher(const std::vector<uint8_t>& source,
                               const std::vector<std::vector<uint8_t>> (&alone)[2], int restores,
                               const std::function<void(std::size_t)>& switchStep) {
        std::atomic<bool> done{false};
        std::thread switcher([&] {
            for (std::size_t k = 0; !done.load(); ++k) {
                switchStep(k);
            }
        });
        int otherImages = 0;
        std::vector<uint8_t> result(source.size());
        for (int round = 0; round < restores; ++round) {
            const int32_t index = kIndices[round % 2];
            if (const int32_t status = enhance(source, result, index); status != 0) {
                ADD_FAILURE() << "restore " << round << " of entry " << index << " answered "
                              << status;
                continue;
            }
            bool known = false;
            for (const std::vector<uint8_t>& image : alone[index]) {
                known = known || image == result;
            }
            otherImages += known ? 0 : 1;
        }
        done = true;
        switcher.join();
        return otherImages;
    }

    IEObject* m_object = nullptr;
};

// The container's Std set and its W set, while another thread switches the
// library's paths round and round.
TEST_F(RestoreSwitchesTest, KeywordsDuringARestoreHoldFromTheNextOneOn) {
    const std::vector<uint8_t> source = randomImage(7u);
    // What each entry gives on its own after each setting.
    std::vector<std::vector<uint8_t>> alone[2];
    for (const int32_t index : kIndices) {
        for (const std::vector<const char*>& setting : kSettings) {
            for (const char* keyword : setting) {
                QZ_GetOverlap(keyword);
            }
            std::vector<uint8_t> result(source.size());
            ASSERT_EQ(enhance(source, result, index), 0) << index;
            alone[index].push_back(std::move(result));
        }
    }

    const int otherImages =
        restoresBesideSwitcher(source, alone, kKeywordRestores, [](std::size_t k) {
            const char* const keywords[] = {"PMA_CONV", "PMA_PMK", "PMA_OFF"};
            QZ_GetOverlap(keywords[k % 3]);
        });
    EXPECT_EQ(otherImages, 0) << "of " << kKeywordRestores
                              << " restores gave an image no setting gives";
}

// The container's Std set and its W set, while another thread writes the
// client's output modes straight into the library: integer and float
// results for every group, and tiled output.
TEST_F(RestoreSwitchesTest, ModeWordsDuringARestoreHoldFromTheNextOneOn) {
    const std::vector<uint8_t> source = randomImage(11u);
    std::vector<std::vector<uint8_t>> alone[2];
    for (const int32_t index : kIndices) {
        std::vector<uint8_t> result(source.size());
        ASSERT_EQ(enhance(source, result, index), 0) << index;
        alone[index].push_back(std::move(result));
    }
    const int otherImages =
        restoresBesideSwitcher(source, alone, kModeWordRestores, [](std::size_t k) {
            if (k % 3 == 2) {
                int32_t allTiled = 0x80 | 0x1F;
                Conv_err_info(27, &allTiled, nullptr);
                return;
            }
            int32_t word = k % 3 == 0 ? 0 : 0x2A0017;
            Conv_err_info(21, &word, nullptr);
        });
    EXPECT_EQ(otherImages, 0) << "of " << kModeWordRestores
                              << " restores gave another image than alone";
}

}  // namespace
