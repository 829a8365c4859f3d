// The plain path (a processor type without SSE) against the SIMD levels on
// random images of every 16-bit kind and 8-bit ones, and band records with
// figures outside their usual ranges among them: the SIMD levels agree with
// each other exactly, the plain path with them up to its double-precision
// angles, levels and table steps on a few pixels, never by a flipped or
// wrapped pixel. And which restores SSE without SSE2 runs on another
// convolution path.
#include <gtest/gtest.h>
#include <qzqavconv/KernelQueries.h>
#include <qzrestore/qzrestore.h>
#include <vrk_utils/SimdLevel.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "CpuDetection.h"

namespace {

constexpr int32_t kSide = 48;
constexpr int32_t kSets = 8;

const char* const kOrientations[] = {"orient1", "orient7", "ori7_s07", "ori9_s05", "ori16_s09"};
const char* const kAverages[] = {"aver1", "aver3", "aver5"};
const char* const kEnhancements[] = {"enh2", "enh2a_s09", "enh2a_s07", "enh2b_s11"};
// Gains, offsets and mix weights up to and past their usual ranges: a
// negative gain or a mix weight outside 0 .. 1 takes a certainty below the
// 16-bit range, an offset of 1.0 and more above it.
constexpr float kGains[] = {-1.5f, 0.3f, 1.0f, 2.5f};
constexpr float kOffsets[] = {-0.3f, 0.1f, 0.6f, 1.3f};
constexpr float kMixes[] = {-0.8f, 0.3f, 1.0f, 1.6f};

template <typename T, size_t N>
const T& pick(std::mt19937& random, const T (&values)[N]) {
    return values[random() % N];
}

// Set i takes each of the gains, offsets, mix weights and modes in turn,
// the rest at random.
fusebandPars randomBand(std::mt19937& random, int32_t i) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    fusebandPars band{};
    std::strcpy(band.oriFilter, pick(random, kOrientations));
    std::strcpy(band.preFilter, pick(random, kAverages));
    std::strcpy(band.enhFilter, pick(random, kEnhancements));
    // The one keyword the plain path runs on 8-bit and 16-bit images alike.
    std::strcpy(band.oriAlgo, "stdtrq");
    std::strcpy(band.preAlgo, "stdtrq");
    std::strcpy(band.enhAlgo, "stdtrq");
    band.oriMode = i % 4 - 1;
    band.oriPar[0] = kGains[i % 4];
    band.oriPar[1] = kOffsets[(i + 1) % 4];
    band.oriPar[2] = kMixes[(i / 2 + 2) % 4];
    band.prePar[0] = 2.0f * unit(random);
    band.prePar[1] = 0.5f * unit(random);
    const float enh[8] = {2.0f * unit(random),   0.0f,
                          3.0f * unit(random),   0.5f * unit(random),
                          2.0f * unit(random),   2.0f * unit(random),
                          255.0f * unit(random), 180.0f * unit(random)};
    std::memcpy(band.enhPar, enh, sizeof enh);
    return band;
}

// Noise, blocks or a slanted wave, scaled to the type's range.
template <typename T>
std::vector<T> randomImage(std::mt19937& random, double full) {
    // Signed images span their whole range, negative values among them.
    const double lowest = std::is_signed_v<T> ? -32768.0 : 0.0;
    std::vector<T> image(static_cast<size_t>(kSide) * kSide);
    const uint32_t kind = random() % 3;
    for (int32_t r = 0; r < kSide; ++r) {
        for (int32_t c = 0; c < kSide; ++c) {
            const double noise = static_cast<double>(random() % 1000) / 999.0;
            const double v = kind == 0   ? noise
                             : kind == 1 ? ((r / 8 + c / 8) % 2) * 0.8 + noise / 6.0
                                         : 0.5 + 0.45 * std::sin(0.3 * r + 0.2 * c);
            image[static_cast<size_t>(r) * kSide + c] = static_cast<T>(lowest + v * full);
        }
    }
    return image;
}

class PlainPathDifferentialTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0); }
    void TearDown() override {
        vrk::releaseSimdLevel();
        int32_t automatic = 0;
        QZ_BoardErrorInfo(25, &automatic, nullptr);
        QZ_SetCPUType(0);
    }

    // The restore at a processor type and SIMD ceiling.
    template <typename T>
    static std::vector<T> restored(const std::vector<T>& source, int32_t type,
                                   const fusebandPars& band, int32_t processor,
                                   vrk::SimdLevel level) {
        int32_t forced = processor;
        QZ_BoardErrorInfo(100, &forced, nullptr);
        vrk::forceSimdLevel(level);
        std::vector<T> result(source.size());
        EXPECT_EQ(QZ_ImageRestore3(source.data(), result.data(), type, &band, kSide, kSide, 3, 0,
                                   nullptr, nullptr),
                  0);
        return result;
    }

    template <typename T>
    static void compare(std::mt19937& random, const fusebandPars& band, int32_t type,
                        int32_t full) {
        const std::vector<T> source = randomImage<T>(random, full);
        const std::vector<T> sse2 = restored(source, type, band, 4, vrk::SimdLevel::Sse2);
        for (const vrk::SimdLevel level : {vrk::SimdLevel::Avx2, vrk::SimdLevel::Avx512}) {
            if (level <= vrk::processorSimdLevel()) {
                EXPECT_EQ(restored(source, type, band, 4, level), sse2)
                    << "level " << static_cast<int32_t>(level);
            }
        }
        const std::vector<T> plain = restored(source, type, band, 2, vrk::SimdLevel::Scalar);
        int32_t largest = 0;
        size_t apart = 0;
        for (size_t i = 0; i < source.size(); ++i) {
            const int32_t difference = std::abs(static_cast<int32_t>(plain[i]) - sse2[i]);
            largest = std::max(largest, difference);
            apart += difference > 1 ? 1 : 0;
        }
        EXPECT_LE(largest, full / 16);
        EXPECT_LE(apart, source.size() / 8) << "pixels more than 1 apart";
    }
};

TEST_F(PlainPathDifferentialTest, PlainPathFollowsTheSimdLevelsWithoutFlippingAPixel) {
    std::mt19937 random(57);
    for (int32_t i = 0; i < kSets; ++i) {
        const fusebandPars band = randomBand(random, i);
        SCOPED_TRACE("set " + std::to_string(i) + ": " + band.oriFilter + " " + band.preFilter +
                     " " + band.enhFilter + " mode " + std::to_string(band.oriMode) + " gain " +
                     std::to_string(band.oriPar[0]) + " offset " + std::to_string(band.oriPar[1]) +
                     " mix " + std::to_string(band.oriPar[2]));
        if (i % 2 == 0) {
            compare<uint8_t>(random, band, QZ_IM_EL_UC, 255);
        } else {
            compare<uint16_t>(random, band, QZ_IM_EL_US, 65535);
        }
        compare<int16_t>(random, band, QZ_IM_EL_SS, 65535);
    }
}

// The levels with SSE. From SSE2 up every restore gives one image (the
// test above holds that for the float convolution path, this one for the
// packed integer one). At SSE alone a restore that SSE2 runs on the packed
// integer path (an 8-bit image, an orientation algorithm other than STDTRQ)
// runs on the float one, whose image may differ; the others give the SSE2
// image there too.
TEST_F(PlainPathDifferentialTest, LevelsFromSse2UpGiveOneImageAndSseAloneConvolvesInFloats) {
    std::mt19937 random(91);
    const auto sseAsSse2 = [](const auto& source, int32_t type, const fusebandPars& band) {
        EXPECT_EQ(restored(source, type, band, 3, vrk::SimdLevel::Sse),
                  restored(source, type, band, 4, vrk::SimdLevel::Sse2));
    };
    int32_t packedImagesApart = 0;
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("set " + std::to_string(i));
        const fusebandPars band = randomBand(random, i);
        fusebandPars packed = band;
        std::strcpy(packed.oriAlgo, "std");
        const std::vector<uint8_t> bytes = randomImage<uint8_t>(random, 255);

        const std::vector<uint8_t> packedSse2 =
            restored(bytes, QZ_IM_EL_UC, packed, 4, vrk::SimdLevel::Sse2);
        EXPECT_EQ(QZ_GetOverlap("CONV_TILES"), 32) << "the integer path's tile step";
        for (const vrk::SimdLevel level : {vrk::SimdLevel::Avx2, vrk::SimdLevel::Avx512}) {
            if (level <= vrk::processorSimdLevel()) {
                EXPECT_EQ(restored(bytes, QZ_IM_EL_UC, packed, 4, level), packedSse2)
                    << "level " << static_cast<int32_t>(level);
            }
        }
        const std::vector<uint8_t> packedSse =
            restored(bytes, QZ_IM_EL_UC, packed, 3, vrk::SimdLevel::Sse);
        EXPECT_EQ(QZ_GetOverlap("CONV_TILES"), 8) << "the float path's tile step";
        packedImagesApart += packedSse != packedSse2 ? 1 : 0;

        sseAsSse2(bytes, QZ_IM_EL_UC, band);
        sseAsSse2(randomImage<uint16_t>(random, 65535), QZ_IM_EL_US, band);
        sseAsSse2(randomImage<int16_t>(random, 65535), QZ_IM_EL_SS, band);
    }
    EXPECT_GT(packedImagesApart, 0);
}

}  // namespace
