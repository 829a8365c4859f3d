// Every public entry of the engine that writes an image, with every way it
// refuses a call: the caller's output holds what it held before, whether it
// is an image of its own or the source itself.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ObjectTestSupport.h"

namespace {

using vrk::qz::testing::kFilterDir;

constexpr int32_t kSide = 64;
// Room for the largest element of any image an entry takes (float).
constexpr size_t kBytes = static_cast<size_t>(kSide) * kSide * sizeof(float);

// One refusing call: it reads src and writes dst, which may be the same.
struct RefusedCall {
    std::string name;
    std::function<int32_t(const void* src, void* dst)> call;
};

// A source image worth enhancing, and a pattern no entry would write.
std::vector<uint8_t> sourceImage() {
    std::vector<uint8_t> image(kBytes);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(40 + (i % kSide) + (i / kSide) % 97);
    }
    return image;
}

std::vector<uint8_t> patternImage() {
    std::vector<uint8_t> image(kBytes);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>((i * 151u + 7u) >> 3);
    }
    return image;
}

double notANumber(int32_t, int32_t) {
    return std::nan("");
}

class RefusedCallOutputTest : public vrk::qz::testing::ObjectTest {
  protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &m_std), 0);
        ASSERT_EQ(QZ_ReadParametersW((kFilterDir + "/w.txt").c_str(), &m_w), 0);
        ASSERT_EQ(QZ_ReadParametersFastEnh((kFilterDir + "/fastenh_identity.txt").c_str(), &m_band),
                  0);
        m_badStd = m_std;
        std::strcpy(m_badStd.enhFilter, "nosuch");
        m_badW = m_w;
        std::strcpy(m_badW.wFilter, "nosuch");
        m_badBand = m_band;
        std::strcpy(m_badBand.oriFilter, "nosuch");
        m_db = QZ_DBEnhPar{4, m_std, m_badStd, 3, 50, 1.0f, 0, 50};
        m_lc.dbEnh = m_db;
        m_lc.dbEnh.detailBand = m_std;
        m_lc.dbEnh.id = 5;
        m_lc.levels = 3;
        m_mb.id = 6;
        m_mb.resolution = 0.1;
        m_mb.bandCount = 2;
        for (QZ_MBEnhBand& band : m_mb.bands) {
            band = QZ_MBEnhBand{2, 1.0, 1.0, 0.0, m_w, m_badStd};
        }
        m_fuse = QZ_FUSEPar{7, 3, 0, 0.0f, 0.8f, 2.0f, 0.0625f, 0.33f, 1.0f, m_band, m_badBand};
    }

    // Each call on a pattern of its own and in place, each refused and
    // each leaving its output as it was.
    static void expectOutputsKept(const std::vector<RefusedCall>& calls) {
        const std::vector<uint8_t> source = sourceImage();
        for (const RefusedCall& c : calls) {
            SCOPED_TRACE(c.name);
            std::vector<uint8_t> output = patternImage();
            EXPECT_NE(c.call(source.data(), output.data()), 0) << "out of place";
            EXPECT_EQ(output, patternImage()) << "out of place";
            std::vector<uint8_t> image = source;
            EXPECT_NE(c.call(image.data(), image.data()), 0) << "in place";
            EXPECT_EQ(image, source) << "in place";
        }
    }

    QZ_StdPar m_std{};
    QZ_StdPar m_badStd{};
    QZ_WPar m_w{};
    QZ_WPar m_badW{};
    fusebandPars m_band{};
    fusebandPars m_badBand{};
    QZ_DBEnhPar m_db{};
    QZ_LCEnhPar m_lc{};
    QZ_MBEnhPar m_mb{};
    QZ_FUSEPar m_fuse{};
};

TEST_F(RefusedCallOutputTest, TiledAndBandRestorationsKeepTheOutput) {
    // Refused by every tile's orientation stage, and by the plan check.
    fusebandPars polarThreeDirections = m_band;
    std::strcpy(polarThreeDirections.oriFilter, "ori7_3s09");
    std::strcpy(polarThreeDirections.oriAlgo, "stdpol");
    fusebandPars steeredHighPass = m_band;
    std::strcpy(steeredHighPass.oriFilter, "hpori_s05");
    std::strcpy(steeredHighPass.oriAlgo, "std");
    QZ_FUSEPar wideFactor = m_fuse;
    wideFactor.downSamplFactor = 4.0f;
    wideFactor.bandB = m_band;
    const std::vector<RefusedCall> calls = {
        {"restore3 type 3",
         [&](const void* s, void* d) {
             return QZ_ImageRestore3(s, d, 3, &m_band, kSide, kSide, 3, 0, nullptr, nullptr);
         }},
        {"restore3 unknown filter",
         [&](const void* s, void* d) {
             return QZ_ImageRestore3(s, d, 0, &m_badBand, kSide, kSide, 3, 0, nullptr, nullptr);
         }},
        {"restore3 polar form of a three-direction set",
         [&](const void* s, void* d) {
             return QZ_ImageRestore3(s, d, 0, &polarThreeDirections, kSide, kSide, 3, 0, nullptr,
                                     nullptr);
         }},
        {"restore3 steered high-pass orientation",
         [&](const void* s, void* d) {
             return QZ_ImageRestore3(s, d, 0, &steeredHighPass, kSide, kSide, 3, 0, nullptr,
                                     nullptr);
         }},
        {"restore unknown filter",
         [&](const void* s, void* d) {
             return QZ_ImageRestore(s, d, 0, &m_badStd, kSide, kSide, 3);
         }},
        {"restore2 unknown filter",
         [&](const void* s, void* d) {
             return QZ_ImageRestore2(s, d, 0, &m_badStd, kSide, kSide, 3, 0);
         }},
        {"W unknown filter",
         [&](const void* s, void* d) { return QZ_WRestore(s, d, 0, &m_badW, kSide, kSide, 3); }},
        {"W2 unknown filter",
         [&](const void* s, void* d) {
             return QZ_WRestore2(s, d, 0, &m_badW, kSide, kSide, 3, 0);
         }},
        {"two-band unknown detail filter",
         [&](const void* s, void* d) {
             return QZ_ImageRestoreDB2(s, d, 0, &m_db, kSide, kSide, 3);
         }},
        {"two-band one set",
         [&](const void* s, void* d) {
             return QZ_ImageRes2Band(s, d, 0, &m_badStd, kSide, kSide, 3, 3, 50, 1.0f, 0, 100);
         }},
        {"FUSE unknown band filter",
         [&](const void* s, void* d) {
             return QZ_ImageRestoreFUSE(s, d, 0, &m_fuse, kSide, kSide, 0, 0, 3, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
         }},
        {"FUSE factor 4",
         [&](const void* s, void* d) {
             return QZ_ImageRestoreFUSE(s, d, 0, &wideFactor, kSide, kSide, 0, 0, 3, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
         }},
        {"latitude level gain not a number",
         [&](const void* s, void* d) {
             double slope = 0.0, offset = 0.0;
             return QZ_LatitudeCorrectU(s, kSide, kSide, d, 0, notANumber, notANumber, &slope,
                                        &offset, 0);
         }},
        {"latitude type 3",
         [&](const void* s, void* d) {
             double slope = 0.0, offset = 0.0;
             return QZ_LatitudeCorrectU(s, kSide, kSide, d, 3, notANumber, notANumber, &slope,
                                        &offset, 0);
         }},
        {"multi-band unknown band filter",
         [&](const void* s, void* d) {
             QZ_MBEnhPar set = m_mb;
             return QZ_MBEnhancement(s, 0, kSide, kSide, 0.0, &set, d);
         }},
    };
    expectOutputsKept(calls);
}

TEST_F(RefusedCallOutputTest, EnhancementOfEveryKindKeepsTheOutput) {
    QZ_WEnhPar wFirst{2, m_w, m_badStd};
    QZ_WEnhPar stdFirst{0x102, m_badW, m_std};
    QZ_LCEnhPar badLevels = m_lc;
    badLevels.levelGain[0] = std::nanf("");
    QZ_LCEnhPar badBand = m_lc;
    badBand.dbEnh = m_db;
    badBand.dbEnh.id = 5;
    struct KindCase {
        const char* name;
        void* set;
        int32_t id;
    };
    const KindCase kinds[] = {
        {"Std", &m_badStd, 1},
        {"WEnh, W first", &wFirst, 2},
        {"WEnh, Std first", &stdFirst, 0x102},
        {"W", &m_badW, 3},
        {"DBEnh", &m_db, 4},
        {"LCEnh gain", &badLevels, 5},
        {"LCEnh band", &badBand, 5},
        {"MBEnh", &m_mb, 6},
        {"FUSE", &m_fuse, 7},
        {"FastEnh", &m_badBand, 8},
        {"no kind", &m_std, 9},
    };
    std::vector<RefusedCall> calls;
    for (const KindCase& k : kinds) {
        calls.push_back({k.name, [&k](const void* s, void* d) {
                             return QZ_ImageEnhancement2(s, d, 0, kSide, kSide, k.set, k.id, 0.0);
                         }});
    }
    calls.push_back({"missing file", [](const void* s, void* d) {
                         return QZ_ImageEnhancement(s, d, 0, kSide, kSide, "/nonexistent/set.txt",
                                                    0.0);
                     }});
    expectOutputsKept(calls);
}

TEST_F(RefusedCallOutputTest, EnhancementObjectsKeepTheOutput) {
    // Entry 0 is refused, entry 1 runs, 2 copies.
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 1, &m_badStd), 0);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 1, &m_std), 0);
    std::vector<uint8_t> mask(static_cast<size_t>(kSide) * kSide, 1);
    const auto underMask = [&](int32_t hgh, int32_t wid, const void* s, void* d, int32_t index) {
        EXPECT_EQ(QZ_IEObjectCreateMask(m_object, mask.data(), hgh, wid), 0);
        const int32_t status = QZ_IEObjectEnhance(m_object, s, d, 0, kSide, kSide, 0, 0, 0, index);
        QZ_IEObjectDestroyMask(m_object);
        return status;
    };
    const std::vector<RefusedCall> calls = {
        {"refused entry",
         [&](const void* s, void* d) {
             return QZ_IEObjectEnhance(m_object, s, d, 0, kSide, kSide, 0, 0, 0, 0);
         }},
        {"index past the copy entry",
         [&](const void* s, void* d) {
             return QZ_IEObjectEnhance(m_object, s, d, 0, kSide, kSide, 0, 0, 0, 3);
         }},
        {"reserved word",
         [&](const void* s, void* d) {
             return QZ_IEObjectEnhance(m_object, s, d, 0, kSide, kSide, 0, 0, 1, 1);
         }},
        {"type 3",
         [&](const void* s, void* d) {
             return QZ_IEObjectEnhance(m_object, s, d, 3, kSide, kSide, 0, 0, 0, 1);
         }},
        {"null handle",
         [&](const void* s, void* d) {
             return QZ_IEObjectEnhance(nullptr, s, d, 0, kSide, kSide, 0, 0, 0, 1);
         }},
        {"refused entry under a mask",
         [&](const void* s, void* d) { return underMask(kSide, kSide, s, d, 0); }},
        {"image not of the mask's size",
         [&](const void* s, void* d) { return underMask(kSide / 2, kSide * 2, s, d, 1); }},
    };
    expectOutputsKept(calls);
}

TEST_F(RefusedCallOutputTest, BandOperationsKeepTheOutput) {
    const std::vector<RefusedCall> calls = {
        {"cubic resampling type 9",
         [](const void* s, void* d) {
             return QZ_ResampleCubic(s, kSide, kSide, 0, 0, kSide, kSide, d, kSide, kSide, 0, 0,
                                     kSide, kSide, 9);
         }},
        {"Gaussian type 9",
         [](const void* s, void* d) { return QZ_GaussFilter(s, d, 9, kSide, kSide, 3); }},
        {"12321 low pass type 3",
         [](const void* s, void* d) { return QZ_LowPass12321(s, d, kSide, kSide, 3, false); }},
        {"band limit type 0",
         [](const void* s, void* d) {
             return QZ_FiltLimitBand(static_cast<const float*>(s), kSide, kSide, 0,
                                     static_cast<float*>(d), 1.5f);
         }},
        {"linear resampling type 0",
         [](const void* s, void* d) {
             return QZ_FiltResample(static_cast<const float*>(s), kSide, kSide, 0,
                                    static_cast<float*>(d), kSide, kSide);
         }},
        {"reduction to a size not its own",
         [](const void* s, void* d) {
             return QZ_ResampleDownX23(static_cast<const float*>(s), static_cast<float*>(d), kSide,
                                       kSide, kSide / 4, kSide / 4, 7, 2, 0.8f);
         }},
        {"expansion by 4",
         [](const void* s, void* d) {
             return QZ_ResampleUpX23(static_cast<const float*>(s), static_cast<float*>(d),
                                     kSide / 4, kSide / 4, kSide, kSide, 7, 4, 0.0625f, 0.33f);
         }},
    };
    expectOutputsKept(calls);
}

}  // namespace
