// A restore works with one set of the convolution library's switches from
// its start to its end: the path keywords another thread gives while it
// runs hold from the next restore on, so every restore answers 0 with the
// image a restore gives on its own.
#include <gtest/gtest.h>
#include <qzqavconv/qzqavconv.h>
#include <qzrestore/qzrestore.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kFilterDir = QZ_EXAMPLES_FILTER_DIR;

constexpr int16_t kHgh = 120;
constexpr int16_t kWid = 200;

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
        QZ_IEObjectDestroy(&m_object);
    }

    int32_t enhance(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, int32_t index) {
        return QZ_IEObjectEnhance(m_object, src.data(), dst.data(), 0, kHgh, kWid, 0, 0, 0, index);
    }

    IEObject* m_object = nullptr;
};

// The container's Std set and its W set, while another thread switches the
// library's paths round and round.
TEST_F(RestoreSwitchesTest, KeywordsDuringARestoreHoldFromTheNextOneOn) {
    const std::vector<uint8_t> source = randomImage(7u);
    constexpr int32_t kIndices[] = {0, 1};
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

    std::atomic<bool> done{false};
    std::thread switcher([&] {
        const char* const keywords[] = {"PMA_CONV", "PMA_PMK", "PMA_OFF"};
        for (std::size_t k = 0; !done.load(); ++k) {
            QZ_GetOverlap(keywords[k % 3]);
        }
    });
    constexpr int kRestores = 16;
    int failed = 0;
    int otherImages = 0;
    std::vector<uint8_t> result(source.size());
    for (int round = 0; round < kRestores; ++round) {
        const int32_t index = kIndices[round % 2];
        if (const int32_t status = enhance(source, result, index); status != 0) {
            ++failed;
            ADD_FAILURE() << "restore " << round << " of entry " << index << " answered " << status;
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
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(otherImages, 0) << "of " << kRestores << " restores gave an image no setting gives";
}

}  // namespace
