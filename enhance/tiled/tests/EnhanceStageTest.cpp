// The pre-enhancement and enhancement stages through the convolution
// library: planes passed through, averaged or left alone by the code, a
// failed plane that leaves the later ones and the lock alone, the forms and
// statuses of the enhancement by code, and the whole chain from a line
// pattern with the steered form held to the portable form.
#include <gtest/gtest.h>
#include <qzqavconv/qzqavconv.h>
#include <qzrestore/qzrestore.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "CpuDetection.h"
#include "EngineStartup.h"
#include "EnhTransfer.h"
#include "Enhance.h"
#include "FilterNames.h"
#include "KernelLoading.h"
#include "Orientation.h"
#include "PreEnhance.h"

namespace {

using vrk::qz::ImageBufferHolder;

constexpr int32_t kSize = 64;
constexpr int32_t kBorder = 8;
constexpr int32_t kUntouched = 0x5A5A5A5A;
constexpr int32_t kAveragingId = 8;  // index among the thirteen ids
constexpr int32_t kFirstEnhId = 9;

fusebandPars bandRecord(const char* oriAlgo, const char* preAlgo, const char* enhAlgo) {
    fusebandPars band{};
    std::strncpy(band.oriFilter, "ori1_s09", sizeof band.oriFilter - 1);
    std::strncpy(band.oriAlgo, oriAlgo, sizeof band.oriAlgo - 1);
    std::strncpy(band.preFilter, "aver3", sizeof band.preFilter - 1);
    std::strncpy(band.preAlgo, preAlgo, sizeof band.preAlgo - 1);
    std::strncpy(band.enhFilter, "enh2a_s09", sizeof band.enhFilter - 1);
    std::strncpy(band.enhAlgo, enhAlgo, sizeof band.enhAlgo - 1);
    band.oriPar[0] = 1.0f;
    band.oriPar[2] = 0.5f;
    band.prePar[0] = 4.0f;
    band.prePar[1] = 0.1f;
    const float enh[9] = {0.3f, 0.0f, 1.4f, 0.25f, 1.5f, 2.0f, 128.0f, 0.0f, 0.0f};
    std::memcpy(band.enhPar, enh, sizeof enh);
    return band;
}

// One 64 x 64 tile with borders of 8 and the buffers of its three stages.
class EnhanceStageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        QZ_GetOverlap("PMA_OFF");
        int32_t word = 0x2A0017;
        Conv_err_info(21, &word, nullptr);
        alloc(m_tile, 0, QZ_IM_EL_US);
        m_tile.get().norm = 1.0f;
        alloc(m_oriResults, 8, QZ_IM_EL_SLX8);
        alloc(m_enhResults, 8, QZ_IM_EL_SLX4);
        alloc(m_output, 0, QZ_IM_EL_US);
        for (int32_t k = 0; k < 3; ++k) {
            alloc(m_planes[k], 0, QZ_IM_EL_SS);
            alloc(m_pre[k], 8, QZ_IM_EL_SL);
        }
        m_tables.resize(3 * kEnhTransferEntries);
    }

    void TearDown() override { QZ_SetCPUType(0); }

    static void alloc(ImageBufferHolder& holder, int32_t extraX, int32_t type) {
        ASSERT_EQ(
            QZ_AllocImageBuffer(kSize, kSize, kBorder, kBorder + extraX, type, holder.get(), 0), 0);
    }

    // Loads the band's sets and fills the plan as the tile worker does.
    void prepare(const fusebandPars& band, bool singleTile, int32_t floats = 1) {
        ASSERT_EQ(QZ_LoadKernels(band, QZ_IM_EL_US), 0);
        QZ_GetFilterIds(band, m_ids, QZ_IM_EL_US);
        ASSERT_EQ(QZ_BuildEnhTransfer(band, m_tables.data()), 0);
        m_band = band;
        m_plan = QZ_FilterPlan{};
        m_plan.deliverDirect = singleTile ? 1 : 0;
        m_plan.preDeliverDirect = singleTile ? 1 : 0;
        m_plan.planarResults = singleTile ? 1 : 0;
        const int32_t convType = singleTile ? 3 : 0;
        m_plan.oriConvType = convType;
        m_plan.preConvType = convType;
        m_plan.enhConvType = convType;
        m_plan.oriFloat = floats;
        m_plan.preFloat = floats;
        m_plan.enhFloat = floats;
        ASSERT_EQ(QZ_DecodeBandPars(band, m_plan), 0);
    }

    // Orientation planes: a ramp on each, the magnitude positive.
    void fillPlanes() {
        for (int32_t k = 0; k < 3; ++k) {
            QZ_ImageBuffer& b = m_planes[k].get();
            for (int32_t r = b.minY; r <= b.maxY; ++r) {
                for (int32_t c = b.minX; c <= b.maxX; ++c) {
                    b.ss[r][c] = static_cast<int16_t>(k == 2 ? 2000 + 30 * r + c
                                                             : (k + 1) * (50 * c - 40 * r));
                }
            }
        }
    }

    void markPre() {
        for (ImageBufferHolder& pre : m_pre) {
            QZ_ImageBuffer& b = pre.get();
            for (int32_t r = b.minY; r <= b.maxY; ++r) {
                for (int32_t c = b.minX; c <= b.maxX; ++c) {
                    b.sl[r][c] = kUntouched;
                }
            }
        }
    }

    bool preUntouched(int32_t k) {
        const QZ_ImageBuffer& b = m_pre[k].get();
        for (int32_t r = b.minY; r <= b.maxY; ++r) {
            for (int32_t c = b.minX; c <= b.maxX; ++c) {
                if (b.sl[r][c] != kUntouched) {
                    return false;
                }
            }
        }
        return true;
    }

    double preValue(int32_t k, int32_t r, int32_t c) {
        const int32_t raw = m_pre[k].get().sl[r][c];
        if (m_plan.preFloat == 0) {
            return raw;
        }
        float f = 0.0f;
        std::memcpy(&f, &raw, sizeof f);
        return f;
    }

    int32_t preEnhance(int32_t averagingId) {
        return QZ_PreEnhance(m_planes[0].get(), m_planes[1].get(), m_planes[2].get(), 0, 0,
                             kSize - 1, kSize - 1, averagingId, m_band, m_pre[0].get(),
                             m_pre[1].get(), m_pre[2].get(), nullptr, m_plan);
    }

    int32_t enhance() {
        return QZ_Enhance(m_tile.get(), m_pre[0].get(), m_pre[1].get(), m_pre[2].get(),
                          m_enhResults.get(), &m_ids[kFirstEnhId], 0, 0, kSize - 1, kSize - 1,
                          m_band, m_tables.data(), m_output.get(), nullptr, m_plan);
    }

    void drawLines(double thetaDegrees) {
        const double theta = thetaDegrees * std::numbers::pi / 180.0;
        QZ_ImageBuffer& t = m_tile.get();
        for (int32_t r = t.minY; r <= t.maxY; ++r) {
            for (int32_t c = t.minX; c <= t.maxX; ++c) {
                const double across = -c * std::sin(theta) - r * std::cos(theta);
                t.us[r][c] = static_cast<uint16_t>(
                    32768.0 + 20000.0 * std::cos(2 * std::numbers::pi * across / 6.0));
            }
        }
    }

    std::vector<int32_t> outputValues() {
        std::vector<int32_t> values;
        for (int32_t r = 0; r < kSize; ++r) {
            for (int32_t c = 0; c < kSize; ++c) {
                values.push_back(m_output.get().us[r][c]);
            }
        }
        return values;
    }

    ImageBufferHolder m_tile;
    ImageBufferHolder m_oriResults;
    ImageBufferHolder m_enhResults;
    ImageBufferHolder m_output;
    ImageBufferHolder m_planes[3];
    ImageBufferHolder m_pre[3];
    std::vector<float> m_tables;
    fusebandPars m_band{};
    int32_t m_ids[13] = {};
    QZ_FilterPlan m_plan{};
};

std::vector<std::string> g_messages;

void recordMessage(const char* routine, const char* message) {
    g_messages.push_back(std::string(routine) + ": " + message);
}

// NOP passes all three planes through times 128 with 8 zeros around each
// row, in the number type the enhancement reads them as.
TEST_F(EnhanceStageTest, NopPassesPlanesThrough) {
    for (const int32_t floats : {1, 0}) {
        prepare(bandRecord("std", "nop", "std"), false, floats);
        fillPlanes();
        markPre();
        ASSERT_EQ(preEnhance(m_ids[kAveragingId]), 0);
        for (int32_t k = 0; k < 3; ++k) {
            const QZ_ImageBuffer& plane = m_planes[k].get();
            const QZ_ImageBuffer& pre = m_pre[k].get();
            for (int32_t r = pre.minY; r <= pre.maxY; ++r) {
                for (int32_t c = pre.minX; c <= pre.maxX; ++c) {
                    const bool margin = c < plane.minX || c > plane.maxX;
                    const double want = margin ? 0.0 : plane.ss[r][c] * 128.0;
                    ASSERT_EQ(preValue(k, r, c), want) << "plane " << k << " floats " << floats;
                }
            }
        }
    }
}

// An enhancement that needs no orientation planes leaves them all alone.
TEST_F(EnhanceStageTest, NoPlanesNeededTouchesNothing) {
    prepare(bandRecord("std", "std", "nop"), false);
    ASSERT_EQ(m_plan.oriLevel, 0);
    fillPlanes();
    markPre();
    ASSERT_EQ(preEnhance(m_ids[kAveragingId]), 0);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(preUntouched(k)) << k;
    }
}

// NAG passes the vector planes through and averages the magnitude, as STD
// averages it; a constant plane stays constant inside.
TEST_F(EnhanceStageTest, NagAveragesTheMagnitudeOnly) {
    for (const bool singleTile : {false, true}) {
        prepare(bandRecord("std", "std", "std"), singleTile);
        fillPlanes();
        QZ_ImageBuffer& magnitude = m_planes[2].get();
        for (int32_t r = magnitude.minY; r <= magnitude.maxY; ++r) {
            for (int32_t c = magnitude.minX; c <= magnitude.maxX; ++c) {
                magnitude.ss[r][c] = 1000;
            }
        }
        ASSERT_EQ(preEnhance(m_ids[kAveragingId]), 0);
        const double averagedMagnitude = preValue(2, 10, 10);
        const double averagedVector = preValue(0, 10, 10);
        prepare(bandRecord("std", "nag", "std"), singleTile);
        markPre();
        ASSERT_EQ(preEnhance(m_ids[kAveragingId]), 0);
        EXPECT_EQ(preValue(0, 10, 10), m_planes[0].get().ss[10][10] * 128.0);
        EXPECT_NE(preValue(0, 10, 10), averagedVector);
        EXPECT_EQ(preValue(1, 20, 30), m_planes[1].get().ss[20][30] * 128.0);
        EXPECT_GT(averagedMagnitude, 0.0);
        for (int32_t r = 0; r < kSize; ++r) {
            for (int32_t c = 0; c < kSize; ++c) {
                ASSERT_NEAR(preValue(2, r, c), averagedMagnitude, 1e-3 * averagedMagnitude)
                    << "single " << singleTile;
            }
        }
    }
}

// A plane that cannot be averaged ends the stage: the later planes are not
// touched, and the lock is free for the next call.
TEST_F(EnhanceStageTest, FailedPlaneLeavesLaterPlanes) {
    const QZ_ErrorTraceCallback previous = QZ_SetupErrorTraceCallback(recordMessage);
    prepare(bandRecord("std", "std", "std"), false);
    fillPlanes();
    markPre();
    g_messages.clear();
    // Kernel id 12 names no set of the library.
    EXPECT_NE(preEnhance(12), 0);
    EXPECT_TRUE(preUntouched(1));
    EXPECT_TRUE(preUntouched(2));
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.back(), "QZ_PreEnhance: Failed setting up convolution request for ori0r");
    EXPECT_EQ(preEnhance(m_ids[kAveragingId]), 0);
    QZ_SetupErrorTraceCallback(previous);
}

// NOP in the FUSE form writes the tile sample times its norm, whatever the
// responses hold, with each way of delivering the results.
TEST_F(EnhanceStageTest, NopWritesTheSample) {
    for (const int32_t cpuType : {3, 4}) {
        for (const bool singleTile : {false, true}) {
            QZ_SetCPUType(cpuType);
            prepare(bandRecord("std", "std", "nop"), singleTile);
            m_plan.oriUnrotated = 1;
            drawLines(30.0);
            ASSERT_EQ(enhance(), 0);
            EXPECT_EQ(m_plan.enhCodeMode, 1);
            EXPECT_EQ(m_output.get().norm, 1.0f);
            for (int32_t r = 0; r < kSize; ++r) {
                for (int32_t c = 0; c < kSize; ++c) {
                    ASSERT_EQ(m_output.get().us[r][c], m_tile.get().us[r][c]);
                }
            }
        }
    }
}

// The FUSE codes need unrotated planes (30) and an unsigned output (37), on
// a processor without SSE as on one with it.
TEST_F(EnhanceStageTest, FuseStatuses) {
    const QZ_ErrorTraceCallback previous = QZ_SetupErrorTraceCallback(recordMessage);
    for (const int32_t cpuType : {2, 4}) {
        SCOPED_TRACE("cpu " + std::to_string(cpuType));
        QZ_SetCPUType(cpuType);
        prepare(bandRecord("std", "std", "std"), false);
        fillPlanes();
        ASSERT_EQ(preEnhance(m_ids[kAveragingId]), 0);
        drawLines(0.0);
        m_plan.oriUnrotated = 0;
        g_messages.clear();
        EXPECT_EQ(enhance(), vrk::qz::kUnrecognizedParameterFile);
        EXPECT_EQ(g_messages,
                  std::vector<std::string>{"QZ_Enhance: Failed performing part II calculations"});
        m_plan.oriUnrotated = 1;
        EXPECT_EQ(enhance(), 0);
        EXPECT_EQ(m_plan.enhIsoMode, 1);
        ImageBufferHolder signedOutput;
        alloc(signedOutput, 0, QZ_IM_EL_SS);
        EXPECT_EQ(QZ_Enhance(m_tile.get(), m_pre[0].get(), m_pre[1].get(), m_pre[2].get(),
                             m_enhResults.get(), &m_ids[kFirstEnhId], 0, 0, kSize - 1, kSize - 1,
                             m_band, m_tables.data(), signedOutput.get(), nullptr, m_plan),
                  vrk::qz::kFuseSigned16Output);
    }
    QZ_SetupErrorTraceCallback(previous);
}

// The whole chain on a line pattern: orientation, pre-enhancement and the
// steered enhancement. The steered form stays with the portable form (the
// processor forced to have no SSE) but where single precision moves a
// table index by one step.
TEST_F(EnhanceStageTest, SteeredChainFollowsPortableForm) {
    for (const bool singleTile : {false, true}) {
        QZ_SetCPUType(4);
        prepare(bandRecord("stdpol", "std", "stdpol"), singleTile);
        drawLines(30.0);
        ASSERT_EQ(QZ_Orient(m_tile.get(), m_ids, m_band, 65535.0f, m_oriResults.get(), 0, 0,
                            kSize - 1, kSize - 1, m_planes[0].get(), m_planes[1].get(),
                            m_planes[2].get(), nullptr, m_plan),
                  0);
        ASSERT_EQ(preEnhance(m_ids[kAveragingId]), 0);
        const QZ_FilterPlan plan = m_plan;
        ASSERT_EQ(enhance(), 0);
        const std::vector<int32_t> steered = outputValues();
        m_plan = plan;
        QZ_SetCPUType(2);
        ASSERT_EQ(enhance(), 0);
        const std::vector<int32_t> portable = outputValues();
        int32_t apart = 0;
        bool varied = false;
        for (size_t i = 0; i < steered.size(); ++i) {
            apart += std::abs(steered[i] - portable[i]) > 2 ? 1 : 0;
            varied = varied || steered[i] != steered[0];
        }
        EXPECT_TRUE(varied);
        EXPECT_LE(apart, static_cast<int32_t>(steered.size() / 50)) << "single " << singleTile;
    }
}

}  // namespace
