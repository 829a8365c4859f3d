// The tiled restore drivers end to end through the convolution library: the
// identity band record copies images of one tile and of many, the W filter
// keeps a flat image flat, the slots' kept buffers carry nothing from one
// restore to the next, progress and cancellation follow the tile count, and
// the worker slots are collected and joined one by one.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "BorderBlend.h"
#include "ConvolutionTimes.h"
#include "CpuDetection.h"
#include "TileScheme.h"
#include "ValueRange.h"
#include "WRestore.h"
#include "WorkerSlots.h"

namespace {

const std::string kFilterDir = QZ_EXAMPLES_FILTER_DIR;

struct Size {
    int32_t hgh;
    int32_t wid;
};

// Two images of one tile and one of several.
constexpr Size kSizes[] = {{64, 64}, {200, 300}, {768, 768}};

std::vector<uint8_t> randomImage(const Size& size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<uint8_t> image(static_cast<std::size_t>(size.hgh) * size.wid);
    for (uint8_t& v : image) {
        v = static_cast<uint8_t>(value(generator));
    }
    return image;
}

// Progress calls seen, and the call that answers "stop" (0 for none).
struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    std::size_t stopAt = 0;
};
ProgressLog g_progress;

// Oblique stripes with a little texture: every pixel has an orientation.
std::vector<uint16_t> steeringImage(const Size& size) {
    std::vector<uint16_t> image(static_cast<std::size_t>(size.hgh) * size.wid);
    for (int32_t r = 0; r < size.hgh; ++r) {
        for (int32_t c = 0; c < size.wid; ++c) {
            const double across = 0.5 * c - 0.866 * r;
            image[r * size.wid + c] = static_cast<uint16_t>(
                32768.0 + 12000.0 * std::cos(across * 1.05) + 40.0 * ((r * 7 + c * 13) % 11));
        }
    }
    return image;
}

int32_t logProgress(int32_t done, int32_t total) {
    g_progress.calls.emplace_back(done, total);
    return g_progress.calls.size() == g_progress.stopAt ? 1 : 0;
}

class RestoreDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        ASSERT_EQ(
            QZ_ReadParametersFastEnh((kFilterDir + "/fastenh_identity.txt").c_str(), &m_identity),
            0);
        ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &m_std), 0);
        ASSERT_EQ(QZ_ReadParametersW((kFilterDir + "/w.txt").c_str(), &m_w), 0);
        // The same Std set with small kernels: the many-tile runs stay quick
        // under the thread sanitizer.
        m_smallStd = m_std;
        std::strcpy(m_smallStd.oriFilter, "ori1_s05");
        std::strcpy(m_smallStd.enhFilter, "enh2a_s07");
        g_progress = ProgressLog{};
    }
    void TearDown() override { QZ_SetupProgressCallback(nullptr); }

    // A band whose orientation and pre-enhancement steer the enhancement,
    // with gains that give every transfer table a say.
    fusebandPars steeringBand(const char* preAlgo) const {
        fusebandPars band = m_identity;
        std::strcpy(band.oriAlgo, "stdtrq");
        std::strcpy(band.preAlgo, preAlgo);
        band.oriPar[2] = 0.5f;
        band.prePar[0] = 4.0f;
        band.prePar[1] = 0.1f;
        const float enh[9] = {0.3f, 0.0f, 1.4f, 0.25f, 1.5f, 2.0f, 128.0f, 0.0f, 0.0f};
        std::memcpy(band.enhPar, enh, sizeof enh);
        return band;
    }

    fusebandPars m_identity{};
    QZ_StdPar m_std{};
    QZ_StdPar m_smallStd{};
    QZ_WPar m_w{};
};

TEST_F(RestoreDriverTest, IdentityBandCopiesImagesOfOneTileAndOfMany) {
    for (const Size& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.hgh) + "x" + std::to_string(size.wid));
        const std::vector<uint8_t> source = randomImage(size, 7u + size.hgh);
        std::vector<uint8_t> result(source.size(), 0);
        ASSERT_EQ(QZ_ImageRestore3(source.data(), result.data(), 0, &m_identity, size.hgh, size.wid,
                                   3, 0, nullptr, nullptr),
                  0);
        EXPECT_EQ(result, source);
    }
}

// A processor without SSE runs every enhancement keyword's own formula: the
// forced portable path gives what detection gives, equal but where the
// angle forms' double precision moves a table index by a step.
TEST_F(RestoreDriverTest, ForcedPortablePathFollowsDetectionForEveryKeyword) {
    const char* const keywords[] = {"stdpol",   "stdtrq",   "std", "nop", "nag",
                                    "stdpol_r", "stdpol_z", "nhp", "lp",  "nef",
                                    "lp1",      "naglp1",   "hp",  "hp1", "hp2"};
    const Size size{96, 128};
    const std::vector<uint16_t> source = steeringImage(size);
    fusebandPars band = steeringBand("std");
    std::vector<uint16_t> detected(source.size());
    std::vector<uint16_t> forced(source.size());
    for (const char* keyword : keywords) {
        std::strcpy(band.enhAlgo, keyword);
        int32_t type = 4;
        QZ_BoardErrorInfo(100, &type, nullptr);
        ASSERT_EQ(QZ_ImageRestore3(source.data(), detected.data(), 1, &band, size.hgh, size.wid, 3,
                                   0, nullptr, nullptr),
                  0)
            << keyword;
        type = 2;
        QZ_BoardErrorInfo(100, &type, nullptr);
        ASSERT_EQ(QZ_ImageRestore3(source.data(), forced.data(), 1, &band, size.hgh, size.wid, 3, 0,
                                   nullptr, nullptr),
                  0)
            << keyword;
        std::size_t apart = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            apart += std::abs(detected[i] - forced[i]) > 2 ? 1 : 0;
        }
        EXPECT_LE(apart, source.size() / 50) << keyword;
    }
    int32_t automatic = 0;
    QZ_BoardErrorInfo(25, &automatic, nullptr);
    QZ_SetCPUType(0);
}

// Planes passed through by the NOP pre-enhancement are averaged by no
// kernel: the image does not depend on the averaging set the band names,
// with the steered form as with the others, on every processor.
TEST_F(RestoreDriverTest, PassedThroughPlanesTakeNoAveragingSetsScale) {
    const Size size{96, 128};
    const std::vector<uint16_t> source = steeringImage(size);
    fusebandPars band = steeringBand("nop");
    std::vector<uint16_t> identity(source.size());
    std::vector<uint16_t> named(source.size());
    for (const char* keyword : {"stdtrq", "stdpol_r", "hp2"}) {
        for (const int32_t processor : {4, 2}) {
            SCOPED_TRACE(std::string(keyword) + " processor " + std::to_string(processor));
            int32_t type = processor;
            QZ_BoardErrorInfo(100, &type, nullptr);
            std::strcpy(band.enhAlgo, keyword);
            std::strcpy(band.preFilter, "aver1");
            ASSERT_EQ(QZ_ImageRestore3(source.data(), identity.data(), 1, &band, size.hgh, size.wid,
                                       3, 0, nullptr, nullptr),
                      0);
            std::strcpy(band.preFilter, "aver7");
            ASSERT_EQ(QZ_ImageRestore3(source.data(), named.data(), 1, &band, size.hgh, size.wid, 3,
                                       0, nullptr, nullptr),
                      0);
            std::size_t apart = 0;
            for (std::size_t i = 0; i < source.size(); ++i) {
                apart += std::abs(identity[i] - named[i]) > 2 ? 1 : 0;
            }
            EXPECT_EQ(apart, 0u);
        }
    }
    int32_t automatic = 0;
    QZ_BoardErrorInfo(25, &automatic, nullptr);
    QZ_SetCPUType(0);
}

TEST_F(RestoreDriverTest, RestoreInPlaceReadsTheSourceAsItWas) {
    const Size size{300, 400};
    const std::vector<uint8_t> source = randomImage(size, 11u);
    std::vector<uint8_t> image = source;
    ASSERT_EQ(QZ_ImageRestore3(image.data(), image.data(), 0, &m_identity, size.hgh, size.wid, 3, 0,
                               nullptr, nullptr),
              0);
    EXPECT_EQ(image, source);

    std::vector<uint8_t> apart(source.size());
    ASSERT_EQ(QZ_WRestore(source.data(), apart.data(), 0, &m_w, size.hgh, size.wid, 3), 0);
    image = source;
    ASSERT_EQ(QZ_WRestore(image.data(), image.data(), 0, &m_w, size.hgh, size.wid, 3), 0);
    EXPECT_EQ(image, apart);
}

TEST_F(RestoreDriverTest, WFilterKeepsAFlatImageFlat) {
    for (const Size& size : kSizes) {
        for (const uint8_t level : {uint8_t{0}, uint8_t{100}, uint8_t{255}}) {
            SCOPED_TRACE(std::to_string(size.hgh) + " level " + std::to_string(level));
            const std::vector<uint8_t> flat(static_cast<std::size_t>(size.hgh) * size.wid, level);
            std::vector<uint8_t> result(flat.size(), 1);
            ASSERT_EQ(QZ_WRestore(flat.data(), result.data(), 0, &m_w, size.hgh, size.wid, 3), 0);
            for (const uint8_t v : result) {
                ASSERT_EQ(v, result[0]);
            }
        }
    }
}

TEST_F(RestoreDriverTest, WFilterWithoutOffsetOrSpreadGivesThePixelBack) {
    // w0 = 1, w1 = 0, w4 = 0 and a flat image: y = n * mean, the image
    // itself.
    QZ_WPar plain = m_w;
    const float figures[6] = {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(plain.wPar, figures, sizeof figures);
    const Size size{128, 96};
    const std::vector<uint8_t> flat(static_cast<std::size_t>(size.hgh) * size.wid, 90);
    std::vector<uint8_t> result(flat.size(), 0);
    ASSERT_EQ(QZ_WRestore(flat.data(), result.data(), 0, &plain, size.hgh, size.wid, 3), 0);
    EXPECT_EQ(result, flat);
}

TEST_F(RestoreDriverTest, WFilterResultsDoNotDependOnAnEarlierRestore) {
    const Size size{256, 320};
    const std::vector<uint8_t> source = randomImage(size, 5u);
    std::vector<uint8_t> first(source.size());
    ASSERT_EQ(QZ_WRestore(source.data(), first.data(), 0, &m_w, size.hgh, size.wid, 3), 0);
    // The identity band leaves the library on its packed integer path.
    std::vector<uint8_t> scratch(source.size());
    ASSERT_EQ(QZ_ImageRestore3(source.data(), scratch.data(), 0, &m_identity, size.hgh, size.wid, 3,
                               0, nullptr, nullptr),
              0);
    std::vector<uint8_t> second(source.size());
    ASSERT_EQ(QZ_WRestore(source.data(), second.data(), 0, &m_w, size.hgh, size.wid, 3), 0);
    EXPECT_EQ(second, first);
}

// A W restore tells the convolution library the format the W stage reads
// its sums in: output modes that a client gave the library since the
// start-up change nothing of its image.
TEST_F(RestoreDriverTest, WFilterTellsTheLibraryTheFormatItReads) {
    const Size size{96, 128};
    const std::vector<uint8_t> source = randomImage(size, 11u);
    std::vector<uint8_t> alone(source.size());
    ASSERT_EQ(QZ_WRestore(source.data(), alone.data(), 0, &m_w, size.hgh, size.wid, 3), 0);
    struct ClientModes {
        int32_t code;
        int32_t word;
    };
    // Integer results from every group; tiled output for every group.
    for (const ClientModes modes : {ClientModes{21, 0}, ClientModes{27, 0x9F}}) {
        SCOPED_TRACE("code " + std::to_string(modes.code));
        int32_t word = modes.word;
        ASSERT_EQ(QZ_BoardErrorInfo(modes.code, &word, nullptr), 0);
        std::vector<uint8_t> result(source.size());
        ASSERT_EQ(QZ_WRestore(source.data(), result.data(), 0, &m_w, size.hgh, size.wid, 3), 0);
        EXPECT_TRUE(result == alone) << "the W image changed";
    }
}

TEST_F(RestoreDriverTest, EveryKindOfRestoreRunsOnManyTiles) {
    const Size size{2048, 2048};
    int32_t processors = 0;
    int32_t slotLimit = 0;
    QZ_CountProcessors(processors, slotLimit);
    // Std and FastEnh reach 8, the W set 2; on two processors or more the
    // image keeps all 8 slots busy.
    for (const int32_t overlap : {8, 2}) {
        CTileSize descriptor{};
        ASSERT_EQ(QZ_ChooseTileSize(size.hgh, size.wid, overlap, overlap == 8 ? 1 : 0, 3,
                                    processors, slotLimit, descriptor, nullptr),
                  0);
        EXPECT_EQ(descriptor.slots, slotLimit) << overlap;
        EXPECT_GT(descriptor.tilesY * descriptor.tilesX, slotLimit) << overlap;
    }
    const std::vector<uint8_t> source = randomImage(size, 3u);
    std::vector<uint8_t> result(source.size());
    EXPECT_EQ(QZ_ImageRestore(source.data(), result.data(), 0, &m_smallStd, size.hgh, size.wid, 3),
              0);
    EXPECT_EQ(QZ_ImageRestore3(source.data(), result.data(), 0, &m_identity, size.hgh, size.wid, 3,
                               0, nullptr, nullptr),
              0);
    EXPECT_EQ(QZ_WRestore(source.data(), result.data(), 0, &m_w, size.hgh, size.wid, 3), 0);
    // Unsigned 16-bit images on fewer tiles, the frame blended in mode 1.
    const Size half{1024, 1024};
    std::vector<uint16_t> wide(source.begin(), source.begin() + half.hgh * half.wid);
    std::vector<uint16_t> wideResult(wide.size());
    EXPECT_EQ(
        QZ_ImageRestore(wide.data(), wideResult.data(), 1, &m_smallStd, half.hgh, half.wid, 1), 0);
    EXPECT_EQ(QZ_WRestore(wide.data(), wideResult.data(), 1, &m_w, half.hgh, half.wid, 1), 0);
}

// The slots keep their buffers' memory from one restore to the next: what an
// earlier restore of another kind, size or element type left in them must
// not reach a later image.
TEST_F(RestoreDriverTest, ResultsDoNotDependOnWhatEarlierRestoresLeftInTheSlots) {
    const Size sizes[] = {{200, 300}, {768, 768}};
    const Size larger{1024, 1280};
    const std::vector<uint8_t> other = randomImage(larger, 23u);
    const std::vector<uint16_t> otherWide(other.begin(), other.end());
    std::vector<uint8_t> scratch(other.size());
    std::vector<uint16_t> scratchWide(other.size());
    auto fillSlots = [&] {
        ASSERT_EQ(QZ_WRestore(other.data(), scratch.data(), 0, &m_w, larger.hgh, larger.wid, 2), 0);
        ASSERT_EQ(QZ_ImageRestore(otherWide.data(), scratchWide.data(), 1, &m_smallStd, larger.hgh,
                                  larger.wid, 4),
                  0);
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.hgh) + "x" + std::to_string(size.wid));
        const std::vector<uint8_t> source = randomImage(size, 29u + size.hgh);
        auto restoreBoth = [&](std::vector<uint8_t>& std, std::vector<uint8_t>& w) {
            ASSERT_EQ(
                QZ_ImageRestore(source.data(), std.data(), 0, &m_smallStd, size.hgh, size.wid, 3),
                0);
            ASSERT_EQ(QZ_WRestore(source.data(), w.data(), 0, &m_w, size.hgh, size.wid, 3), 0);
        };
        std::vector<uint8_t> std(source.size());
        std::vector<uint8_t> w(source.size());
        QZ_ImageRestoreDLLExit();
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        restoreBoth(std, w);
        fillSlots();
        std::vector<uint8_t> stdAgain(source.size());
        std::vector<uint8_t> wAgain(source.size());
        restoreBoth(stdAgain, wAgain);
        EXPECT_EQ(stdAgain, std);
        EXPECT_EQ(wAgain, w);
    }
}

// The tile buffers kept for the next image are those the last restore used:
// a smaller image gives back the excess of a larger one, a restore of
// another kind the buffers it does not use, and the last enhancement object
// destroyed gives back everything.
TEST_F(RestoreDriverTest, KeptMemoryIsWhatTheLastRestoreUsed) {
    vrk::qz::KeptSlotBlocks& kept = vrk::qz::keptSlotBlocks();
    const Size small{64, 64};
    const Size large{1500, 1200};
    const std::vector<uint8_t> source = randomImage(large, 31u);
    std::vector<uint8_t> result(source.size());
    const auto restore = [&](const Size& size) {
        return QZ_ImageRestore(source.data(), result.data(), 0, &m_smallStd, size.hgh, size.wid, 3);
    };
    kept.release();
    ASSERT_EQ(restore(small), 0);
    const std::size_t smallBytes = kept.bytes();
    EXPECT_GT(smallBytes, 0u);
    ASSERT_EQ(restore(large), 0);
    EXPECT_GT(kept.bytes(), 4 * smallBytes);
    ASSERT_EQ(restore(small), 0);
    EXPECT_EQ(kept.bytes(), smallBytes);
    ASSERT_EQ(QZ_WRestore(source.data(), result.data(), 0, &m_w, small.hgh, small.wid, 3), 0);
    ASSERT_EQ(restore(small), 0);
    EXPECT_EQ(kept.bytes(), smallBytes);

    IEObject* object = nullptr;
    ASSERT_EQ(QZ_IEObjectCreate(&object), 0);
    ASSERT_EQ(restore(large), 0);
    EXPECT_GT(kept.bytes(), 0u);
    ASSERT_EQ(QZ_IEObjectDestroy(&object), 0);
    EXPECT_EQ(kept.bytes(), 0u);
}

TEST(WholeNumberRangeTest, MaxAbsBecomes32767OverTheLargestWholeStep) {
    const struct {
        float maxAbs;
        float widened;
    } cases[] = {
        {1000.0f, 32767.0f / 32.0f},
        {1000.9f, 32767.0f / 32.0f},
        {255.0f, 32767.0f / 128.0f},
        {20000.0f, 32767.0f},
        {1.0f, 1.0f},
        {0.75f, 1.0f},
        {32767.0f, 32767.0f},
        {32768.0f, 32768.0f},
        {65280.0f, 65280.0f},
        {0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        QZ_ValueRange range{0.0f, 0.0f, c.maxAbs};
        vrk::qz::wholeNumberRange(range);
        EXPECT_FLOAT_EQ(range.maxAbs, c.widened) << c.maxAbs;
    }
}

TEST_F(RestoreDriverTest, WOperationsOtherThanTheFilterAreRefused) {
    const Size size{64, 64};
    const std::vector<uint8_t> source = randomImage(size, 37u);
    std::vector<uint8_t> result(source.size(), 0);
    for (const int32_t operation : {0, 2, -1}) {
        EXPECT_EQ(QZ_ImageRestoreU(source.data(), result.data(), 0, &m_w, size.hgh, size.wid, 3,
                                   operation, 0),
                  21)
            << operation;
    }
    EXPECT_EQ(result, std::vector<uint8_t>(source.size(), 0));
    ASSERT_EQ(QZ_ImageRestoreU(source.data(), result.data(), 0, &m_w, size.hgh, size.wid, 3, 1, 0),
              0);
    EXPECT_NE(result, std::vector<uint8_t>(source.size(), 0));
}

// Flag 0x100 reads the tiles in the element type's fixed range instead of
// the measured one, which an image of low values shows; option N on the
// enhancement filter turns the choice round.
TEST_F(RestoreDriverTest, FixedRangeFlagAndOptionNChooseTheTilesScale) {
    const Size size{96, 128};
    std::vector<uint8_t> source = randomImage(size, 41u);
    for (uint8_t& v : source) {
        v = static_cast<uint8_t>(v % 61);
    }
    QZ_StdPar inverted = m_smallStd;
    std::strcat(inverted.enhFilter, ":N");
    const auto restore = [&](const QZ_StdPar& set, int32_t flags) {
        std::vector<uint8_t> result(source.size(), 0);
        EXPECT_EQ(
            QZ_ImageRestore2(source.data(), result.data(), 0, &set, size.hgh, size.wid, 3, flags),
            0);
        return result;
    };
    const std::vector<uint8_t> measured = restore(m_smallStd, 0);
    const std::vector<uint8_t> fixed = restore(m_smallStd, 0x100);
    EXPECT_NE(measured, fixed);
    EXPECT_EQ(restore(inverted, 0), fixed);
    EXPECT_EQ(restore(inverted, 0x100), measured);
}

TEST_F(RestoreDriverTest, ConvolutionLockTimesCountEverySessionByStage) {
    using vrk::qz::ConvolutionStage;
    const Size size{768, 768};
    int32_t processors = 0;
    int32_t slotLimit = 0;
    QZ_CountProcessors(processors, slotLimit);
    auto tiles = [&](int32_t overlap) {
        CTileSize descriptor{};
        EXPECT_EQ(QZ_ChooseTileSize(size.hgh, size.wid, overlap, overlap == 8 ? 1 : 0, 3,
                                    processors, slotLimit, descriptor, nullptr),
                  0);
        return static_cast<int64_t>(descriptor.tilesY) * descriptor.tilesX;
    };
    auto sessions = [](ConvolutionStage stage) {
        return vrk::qz::convolutionTimes().sessions[static_cast<int32_t>(stage)];
    };
    const std::vector<uint8_t> source = randomImage(size, 31u);
    std::vector<uint8_t> result(source.size());

    vrk::qz::resetConvolutionTimes();
    ASSERT_EQ(QZ_WRestore(source.data(), result.data(), 0, &m_w, size.hgh, size.wid, 3), 0);
    EXPECT_EQ(sessions(ConvolutionStage::WDiscs), 2 * tiles(2));
    EXPECT_EQ(sessions(ConvolutionStage::Orientation), 0);
    EXPECT_GT(vrk::qz::convolutionTimes().total().count(), 0);

    vrk::qz::resetConvolutionTimes();
    ASSERT_EQ(QZ_ImageRestore(source.data(), result.data(), 0, &m_smallStd, size.hgh, size.wid, 3),
              0);
    EXPECT_EQ(sessions(ConvolutionStage::Orientation), tiles(8));
    EXPECT_EQ(sessions(ConvolutionStage::Enhancement), tiles(8));
    EXPECT_EQ(sessions(ConvolutionStage::WDiscs), 0);
}

TEST_F(RestoreDriverTest, ProgressCountsTwoCallsPerTile) {
    QZ_SetupProgressCallback(logProgress);
    const Size size{1024, 1024};
    const std::vector<uint8_t> source = randomImage(size, 9u);
    std::vector<uint8_t> result(source.size());
    ASSERT_EQ(QZ_ImageRestore(source.data(), result.data(), 0, &m_smallStd, size.hgh, size.wid, 3),
              0);
    const auto& calls = g_progress.calls;
    ASSERT_FALSE(calls.empty());
    const int32_t total = calls.front().second;
    EXPECT_EQ(total % 2, 0);
    ASSERT_EQ(static_cast<int32_t>(calls.size()), total);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, static_cast<int32_t>(i) + 1);
        EXPECT_EQ(calls[i].second, total);
    }
}

TEST_F(RestoreDriverTest, CancellationStopsWithEveryWorkerCollected) {
    const Size size{1024, 1024};
    const std::vector<uint8_t> source = randomImage(size, 13u);
    std::vector<uint8_t> result(source.size());
    QZ_SetupProgressCallback(logProgress);
    for (const std::size_t stopAt : {std::size_t{1}, std::size_t{5}}) {
        SCOPED_TRACE(stopAt);
        g_progress = ProgressLog{{}, stopAt};
        EXPECT_EQ(
            QZ_ImageRestore(source.data(), result.data(), 0, &m_smallStd, size.hgh, size.wid, 3),
            29);
        EXPECT_EQ(g_progress.calls.size(), stopAt);
        g_progress = ProgressLog{{}, stopAt};
        EXPECT_EQ(QZ_WRestore(source.data(), result.data(), 0, &m_w, size.hgh, size.wid, 3), 29);
    }
    // Nothing of the cancelled restores holds the convolution lock.
    QZ_SetupProgressCallback(nullptr);
    EXPECT_EQ(QZ_ImageRestore(source.data(), result.data(), 0, &m_smallStd, size.hgh, size.wid, 3),
              0);
}

// The Std set's filters and figures as a band whose three stages run NAG:
// an orientation keyword other than STDTRQ takes the packed integer path.
fusebandPars nagBand(const QZ_StdPar& std) {
    fusebandPars band{};
    std::memcpy(band.head, std.head, sizeof band.head);
    std::memcpy(band.oriFilter, std.oriFilter, sizeof band.oriFilter);
    std::memcpy(band.preFilter, std.preFilter, sizeof band.preFilter);
    std::memcpy(band.enhFilter, std.enhFilter, sizeof band.enhFilter);
    band.oriMode = std.oriMode;
    std::copy(std::begin(std.oriPar), std::end(std.oriPar), band.oriPar);
    std::copy(std::begin(std.prePar), std::end(std.prePar), band.prePar);
    std::copy(std::begin(std.enhPar), std::end(std.enhPar), band.enhPar);
    band.tailPar = std.tailPar;
    std::strcpy(band.oriAlgo, "nag");
    std::strcpy(band.preAlgo, "nag");
    std::strcpy(band.enhAlgo, "nag");
    return band;
}

// A library that refused the engine's convolution mode hands out whole
// numbers, which the packed integer path's stages cannot take: such a
// restore is refused and leaves the output alone, while a Std set still
// runs. The refusal lasts for the process, so the case runs in a child of
// its own.
TEST_F(RestoreDriverTest, PackedPathIsRefusedWhenTheLibraryRefusedTheMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Size size{96, 128};
    const std::vector<uint8_t> source = randomImage(size, 43u);
    const fusebandPars nag = nagBand(m_std);
    EXPECT_EXIT(
        {
            std::vector<uint8_t> accepted(source.size());
            const int32_t before = QZ_ImageRestore3(source.data(), accepted.data(), 0, &nag,
                                                    size.hgh, size.wid, 3, 0, nullptr, nullptr);
            QZ_ImageRestoreDLLExit();
            QZ_BoardErrorInfo(23, nullptr, nullptr);
            QZ_ImageRestoreDLLInit();
            std::vector<uint8_t> refused(source.size(), 7);
            const int32_t after = QZ_ImageRestore3(source.data(), refused.data(), 0, &nag, size.hgh,
                                                   size.wid, 3, 0, nullptr, nullptr);
            const bool untouched = refused == std::vector<uint8_t>(source.size(), 7);
            std::vector<uint8_t> std(source.size());
            const int32_t stdStatus =
                QZ_ImageRestore(source.data(), std.data(), 0, &m_std, size.hgh, size.wid, 3);
            std::fprintf(stderr, "packed %d then %d, output %s, Std %d\n", before, after,
                         untouched ? "untouched" : "written", stdStatus);
            std::exit(before == 0 && accepted != source && after == 22 && untouched &&
                              stdStatus == 0
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "packed 0 then 22, output untouched, Std 0");
}

TEST_F(RestoreDriverTest, RefusalsBeforeAnyTileStarts) {
    const Size size{64, 64};
    const std::vector<uint8_t> source = randomImage(size, 1u);
    std::vector<uint8_t> result(source.size());
    fusebandPars unknown = m_identity;
    std::strcpy(unknown.oriFilter, "orient99");
    EXPECT_EQ(QZ_ImageRestore3(source.data(), result.data(), 0, &unknown, size.hgh, size.wid, 3, 0,
                               nullptr, nullptr),
              27);
    // The packed path takes 8-bit images only.
    std::vector<uint16_t> wide(source.size());
    EXPECT_EQ(QZ_ImageRestore3(wide.data(), wide.data(), 1, &m_identity, size.hgh, size.wid, 3, 0,
                               nullptr, nullptr),
              20);
    EXPECT_EQ(QZ_ImageRestore(source.data(), result.data(), 5, &m_std, size.hgh, size.wid, 3), 20);
    QZ_WPar w4 = m_w;
    std::strcpy(w4.wFilter, "w4");
    EXPECT_EQ(QZ_WRestore(source.data(), result.data(), 0, &w4, size.hgh, size.wid, 3), 21);
}

// Workers report from their own threads.
std::mutex g_reportsMutex;
std::vector<std::string> g_reports;
void keepReport(const char* routine, const char* message) {
    const std::lock_guard<std::mutex> hold(g_reportsMutex);
    g_reports.push_back(std::string(routine) + ": " + message);
}

// Every refusal of the packed path hands its line to the error-trace
// callback: an image that is not 8-bit, a processor without SSE and a
// library that refused the convolution mode. The last two last for the
// process, so the case runs in a child of its own.
TEST_F(RestoreDriverTest, EveryRefusalOfThePackedPathIsTraced) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Size size{64, 64};
    const std::vector<uint8_t> source = randomImage(size, 5u);
    const fusebandPars nag = nagBand(m_std);
    EXPECT_EXIT(
        {
            QZ_SetupErrorTraceCallback(keepReport);
            g_reports.clear();
            const auto show = [](int32_t status) {
                std::fprintf(stderr, "%d with %zu line(s) ", status, g_reports.size());
                g_reports.clear();
            };
            std::vector<uint16_t> wide(source.size());
            show(QZ_ImageRestore3(wide.data(), wide.data(), 1, &nag, size.hgh, size.wid, 3, 0,
                                  nullptr, nullptr));
            int32_t noSse = 2;
            QZ_BoardErrorInfo(100, &noSse, nullptr);
            std::vector<uint8_t> result(source.size());
            show(QZ_ImageRestore3(source.data(), result.data(), 0, &nag, size.hgh, size.wid, 3, 0,
                                  nullptr, nullptr));
            QZ_ImageRestoreDLLExit();
            QZ_BoardErrorInfo(23, nullptr, nullptr);
            show(QZ_ImageRestore3(source.data(), result.data(), 0, &nag, size.hgh, size.wid, 3, 0,
                                  nullptr, nullptr));
            std::fprintf(stderr, "\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "20 with 1 line\\(s\\) 35 with 1 line\\(s\\) 22 with 1 line\\(s\\)");
}

TEST_F(RestoreDriverTest, AFailingTileEndsTheRestoreWithItsStatus) {
    const Size size{1024, 1024};
    const std::vector<uint8_t> source = randomImage(size, 17u);
    std::vector<uint8_t> result(source.size());
    fusebandPars unknownKeyword = m_identity;
    std::strcpy(unknownKeyword.enhAlgo, "bogus");
    g_reports.clear();
    const QZ_ErrorTraceCallback kept = QZ_SetupErrorTraceCallback(keepReport);
    EXPECT_EQ(QZ_ImageRestore3(source.data(), result.data(), 0, &unknownKeyword, size.hgh, size.wid,
                               3, 0, nullptr, nullptr),
              30);
    QZ_SetupErrorTraceCallback(kept);
    bool collected = false;
    for (const std::string& report : g_reports) {
        collected =
            collected || report == "QZ_ImageRestore: Failed receiving a finished thread buffer";
    }
    EXPECT_TRUE(collected);
}

// A worker that ends with the status its slot's input norm names.
void finishWithStatus(QZ_WorkerSlot* slot) {
    vrk::qz::finishWorker(*slot, static_cast<int32_t>(slot->input.norm));
}

TEST(WorkerSlotTest, AWorkerStatusIsNeverTakenForNoSlotInUse) {
    vrk::qz::WorkerSlotSet slots;
    slots.setCount(2);
    for (int32_t k = 0; k < 2; ++k) {
        slots[k].sync = &slots.sync();
    }
    // 16 is also the answer of the free-slot search when all are taken.
    slots[1].input.norm = 16.0f;
    ASSERT_EQ(vrk::qz::startWorker(slots, 1, finishWithStatus), 0);
    const vrk::qz::FinishedSlot finished = QZ_GetFinishedThreadBuffer(slots);
    EXPECT_FALSE(finished.noneInUse);
    EXPECT_EQ(finished.index, 1);
    EXPECT_EQ(finished.status, 16);
    EXPECT_FALSE(slots[1].worker.joinable());
    slots[1].state = vrk::qz::kSlotFree;
    EXPECT_TRUE(QZ_GetFinishedThreadBuffer(slots).noneInUse);
}

TEST(WorkerSlotTest, ASignalWithoutAFinishedSlotIsAFailureNotAnExit) {
    vrk::qz::WorkerSlotSet slots;
    slots.setCount(1);
    slots[0].state = vrk::qz::kSlotRunning;
    slots.sync().finished.release();
    const vrk::qz::FinishedSlot finished = QZ_GetFinishedThreadBuffer(slots);
    EXPECT_EQ(finished.status, 17);
    EXPECT_EQ(finished.index, -1);
}

TEST(InterpolateBordersTest, TheFrameIsTheTruncatedMeanOnAllFourSides) {
    constexpr int32_t kH = 6;
    constexpr int32_t kW = 7;
    std::vector<int16_t> source(kH * kW, -5);
    std::vector<int16_t> destination(kH * kW, 2);
    ASSERT_EQ(QZ_InterpolateBorders(source.data(), destination.data(), 2, kH, kW, 2), 0);
    for (int32_t r = 0; r < kH; ++r) {
        for (int32_t c = 0; c < kW; ++c) {
            const bool frame = r < 2 || r >= kH - 2 || c < 2 || c >= kW - 2;
            // (-5 + 2) / 2 = -1.5, truncated toward zero.
            EXPECT_EQ(destination[r * kW + c], frame ? -1 : 2) << r << "," << c;
        }
    }
    EXPECT_EQ(QZ_InterpolateBorders(source.data(), destination.data(), 3, kH, kW, 2), 20);
}

}  // namespace
