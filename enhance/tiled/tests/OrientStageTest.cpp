// The orientation stage through the convolution library: oriented line
// patterns give back their orientation, the form follows the algorithm
// code, the set's shape and the processor, and the plan's flags are written
// for the later stages.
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
#include "FilterNames.h"
#include "KernelLoading.h"
#include "Orientation.h"

namespace {

using vrk::qz::ImageBufferHolder;

constexpr int32_t kSize = 64;
constexpr int32_t kBorder = 8;
constexpr int16_t kUntouched = 0x5A5A;
constexpr double kPi = std::numbers::pi;

fusebandPars bandRecord(const char* oriFilter, const char* oriAlgo, const char* enhAlgo = "nop") {
    fusebandPars band{};
    std::strncpy(band.oriFilter, oriFilter, sizeof band.oriFilter - 1);
    std::strncpy(band.oriAlgo, oriAlgo, sizeof band.oriAlgo - 1);
    std::strncpy(band.preFilter, "aver3", sizeof band.preFilter - 1);
    std::strncpy(band.preAlgo, "std", sizeof band.preAlgo - 1);
    std::strncpy(band.enhFilter, "enh2", sizeof band.enhFilter - 1);
    std::strncpy(band.enhAlgo, enhAlgo, sizeof band.enhAlgo - 1);
    band.oriMode = 0;
    band.oriPar[0] = 1.0f;
    band.oriPar[1] = 0.0f;
    band.oriPar[2] = 0.5f;
    return band;
}

// One 64 x 64 tile with borders of 8, its results and its three planes,
// and the band's kernel sets loaded.
class OrientStageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        QZ_GetOverlap("PMA_OFF");
        int32_t word = 0x2A0017;
        Conv_err_info(21, &word, nullptr);
        ASSERT_EQ(QZ_AllocImageBuffer(kSize, kSize, kBorder, kBorder, QZ_IM_EL_US, m_tile.get(), 0),
                  0);
        ASSERT_EQ(QZ_AllocImageBuffer(kSize, kSize, kBorder, kBorder + 8, QZ_IM_EL_SLX8,
                                      m_results.get(), 0),
                  0);
        for (ImageBufferHolder& plane : m_planes) {
            ASSERT_EQ(
                QZ_AllocImageBuffer(kSize, kSize, kBorder, kBorder, QZ_IM_EL_SS, plane.get(), 0),
                0);
        }
    }

    void TearDown() override { QZ_SetCPUType(0); }

    // Lines along the direction theta (degrees from the row direction,
    // counter-clockwise with rows running down), period 6 pixels.
    void drawLines(double thetaDegrees) {
        const double theta = thetaDegrees * kPi / 180.0;
        QZ_ImageBuffer& t = m_tile.get();
        for (int32_t r = t.minY; r <= t.maxY; ++r) {
            for (int32_t c = t.minX; c <= t.maxX; ++c) {
                const double across = -c * std::sin(theta) - r * std::cos(theta);
                t.us[r][c] =
                    static_cast<uint16_t>(32768.0 + 20000.0 * std::cos(2 * kPi * across / 6.0));
            }
        }
    }

    void clearPlanes() {
        for (ImageBufferHolder& plane : m_planes) {
            QZ_ImageBuffer& b = plane.get();
            for (int32_t r = b.minY; r <= b.maxY; ++r) {
                for (int32_t c = b.minX; c <= b.maxX; ++c) {
                    b.ss[r][c] = kUntouched;
                }
            }
        }
    }

    // Loads the band's sets and runs the stage over the inner tile with the
    // plan the tile worker would make.
    int32_t orient(const fusebandPars& band, bool singleTile = false) {
        EXPECT_EQ(QZ_LoadKernels(band, QZ_IM_EL_US), 0);
        int32_t ids[13] = {};
        QZ_GetFilterIds(band, ids, QZ_IM_EL_US);
        m_plan = QZ_FilterPlan{};
        m_plan.deliverDirect = singleTile ? 1 : 0;
        m_plan.planarResults = singleTile ? 1 : 0;
        m_plan.oriConvType = singleTile ? 3 : 0;
        m_plan.oriFloat = 1;
        m_plan.hpSet = vrk::qz::orientHpSet();
        m_plan.hpThreeDirections = vrk::qz::orientHpThreeDirections();
        m_plan.threeDirections = vrk::qz::orientThreeDirections() != 0 || m_plan.hpSet != 0 ||
                                         m_plan.hpThreeDirections != 0
                                     ? 1
                                     : 0;
        EXPECT_EQ(QZ_DecodeBandPars(band, m_plan), 0);
        clearPlanes();
        return QZ_Orient(m_tile.get(), ids, band, 65535.0f, m_results.get(), 0, 0, kSize - 1,
                         kSize - 1, m_planes[0].get(), m_planes[1].get(), m_planes[2].get(),
                         nullptr, m_plan);
    }

    // The double angle of the summed vector over the tile's middle.
    double vectorAngle() {
        double sx = 0;
        double sy = 0;
        for (int32_t r = 16; r < 48; ++r) {
            for (int32_t c = 16; c < 48; ++c) {
                sx += m_planes[0].get().ss[r][c];
                sy += m_planes[1].get().ss[r][c];
            }
        }
        return std::atan2(sy, sx);
    }

    bool planeUntouched(int32_t index) {
        for (ImageBufferHolder& plane : m_planes) {
            if (&plane != &m_planes[index]) {
                continue;
            }
            for (int32_t r = 0; r < kSize; ++r) {
                for (int32_t c = 0; c < kSize; ++c) {
                    if (plane.get().ss[r][c] != kUntouched) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    ImageBufferHolder m_tile;
    ImageBufferHolder m_results;
    ImageBufferHolder m_planes[3];
    QZ_FilterPlan m_plan{};
};

// The difference of two angles in (-pi, pi].
double wrapped(double a) {
    while (a > kPi) {
        a -= 2 * kPi;
    }
    while (a <= -kPi) {
        a += 2 * kPi;
    }
    return a;
}

TEST_F(OrientStageTest, LinePatternsGiveBackTheirOrientation) {
    struct Form {
        const char* algo;
        int32_t cpuType;  // 2 forces the portable form
        bool rotated;     // the angle forms turn the vector by pi / 4
    };
    const Form forms[] = {
        {"stdpol", 4, true}, {"std", 4, false}, {"nph", 4, false},
        {"stdpol", 2, true}, {"std", 2, false}, {"nph", 2, false},
    };
    for (const Form& form : forms) {
        for (const bool singleTile : {false, true}) {
            QZ_SetCPUType(form.cpuType);
            std::vector<double> angles;
            for (const double theta : {0.0, 30.0, 45.0, 90.0}) {
                drawLines(theta);
                ASSERT_EQ(orient(bandRecord("ori1_s09", form.algo), singleTile), 0);
                double a = vectorAngle();
                if (form.rotated) {
                    // The table spans a turn in 254 of its 256 steps.
                    a = wrapped(a * 128.0 / 127.0 - kPi / 4);
                }
                angles.push_back(a);
            }
            // The double angle of lines along theta is 3 pi / 4 + 2 theta: lines
            // along the rows point the vector at 135 degrees.
            const std::string label = std::string(form.algo) + " cpu " +
                                      std::to_string(form.cpuType) + " single " +
                                      std::to_string(singleTile);
            const double thetas[] = {0.0, 30.0, 45.0, 90.0};
            for (size_t i = 0; i < angles.size(); ++i) {
                const double found = wrapped(angles[i] - 3 * kPi / 4) / 2 * 180.0 / kPi;
                const double error = std::remainder(found - thetas[i], 180.0);
                EXPECT_NEAR(error, 0.0, 3.0) << label << " lines at " << thetas[i];
            }
        }
    }
}

std::vector<std::string> g_messages;

void recordMessage(const char* routine, const char* message) {
    g_messages.push_back(std::string(routine) + ": " + message);
}

// The processor decides how a form is computed, never which: a processor
// forced to have no SSE (2) or no SSE2 (3) runs the form and writes the
// flags that detection does.
TEST_F(OrientStageTest, FormFollowsCodeAndShapeOnEveryProcessor) {
    struct Case {
        const char* set;
        const char* algo;
        const char* enhAlgo;
        int32_t status;
        int32_t unrotated;
        int32_t nph;
        int32_t threeDir;
        bool vectorWritten;
        bool magnitudeWritten;
    };
    const Case cases[] = {
        {"ori1_s09", "stdpol", "stdpol", 0, 0, 0, 0, true, true},
        // Before another enhancement the angle form runs unrotated.
        {"ori1_s09", "stdpol", "hp", 0, 1, 0, 0, true, true},
        {"ori1_s09", "std", "nop", 0, 1, 0, 0, true, true},
        {"ori1_s09", "nph", "nop", 0, 1, 1, 0, true, true},
        {"ori1_s09", "nag", "nop", 0, 1, 0, 0, false, true},
        {"ori1_s09", "nop", "nop", 0, 1, 0, 0, false, false},
        {"ori1_3s09", "stdpol", "nop", 30, 1, 0, 1, false, false},
        {"ori1_3s09", "std", "nop", 0, 1, 0, 1, true, true},
        {"ori1_3s09", "nag", "nop", 0, 1, 0, 1, false, true},
    };
    drawLines(30.0);
    const QZ_ErrorTraceCallback previous = QZ_SetupErrorTraceCallback(recordMessage);
    for (const int32_t cpuType : {2, 3, 4}) {
        for (const Case& c : cases) {
            const std::string label =
                std::string(c.set) + " " + c.algo + " cpu " + std::to_string(cpuType);
            QZ_SetCPUType(cpuType);
            g_messages.clear();
            EXPECT_EQ(orient(bandRecord(c.set, c.algo, c.enhAlgo)), c.status) << label;
            EXPECT_EQ(m_plan.oriUnrotated, c.unrotated) << label;
            EXPECT_EQ(m_plan.oriNph, c.nph) << label;
            EXPECT_EQ(m_plan.oriThreeDir, c.threeDir) << label;
            EXPECT_EQ(!planeUntouched(0), c.vectorWritten) << label;
            EXPECT_EQ(!planeUntouched(1), c.vectorWritten) << label;
            EXPECT_EQ(!planeUntouched(2), c.magnitudeWritten) << label;
            if (c.status != 0) {
                EXPECT_EQ(
                    g_messages,
                    std::vector<std::string>{"QZ_Orient: Failed performing part II calculations"})
                    << label;
            }
        }
    }
    QZ_SetupErrorTraceCallback(previous);
}

// Results that cannot hold the tile's responses are refused before the
// convolution, and the stage runs again afterwards (nothing left locked).
TEST_F(OrientStageTest, ResultsOfAnotherShapeAreRefused) {
    ImageBufferHolder narrow;
    ASSERT_EQ(QZ_AllocImageBuffer(kSize, kSize, kBorder, kBorder, QZ_IM_EL_SLX8, narrow.get(), 0),
              0);
    const fusebandPars band = bandRecord("ori1_s09", "std");
    ASSERT_EQ(QZ_LoadKernels(band, QZ_IM_EL_US), 0);
    int32_t ids[13] = {};
    QZ_GetFilterIds(band, ids, QZ_IM_EL_US);
    QZ_FilterPlan plan{};
    ASSERT_EQ(QZ_DecodeBandPars(band, plan), 0);
    EXPECT_EQ(QZ_Orient(m_tile.get(), ids, band, 65535.0f, narrow.get(), 0, 0, kSize - 1, kSize - 1,
                        m_planes[0].get(), m_planes[1].get(), m_planes[2].get(), nullptr, plan),
              vrk::qz::kInvalidBufferSize);
    drawLines(0.0);
    EXPECT_EQ(orient(band), 0);
}

// A convolution that cannot start is reported with the stage's message and
// closes its session: the next tile convolves.
TEST_F(OrientStageTest, FailedConvolutionLeavesNothingOpen) {
    ImageBufferHolder bytes;
    ASSERT_EQ(QZ_AllocImageBuffer(kSize, kSize, kBorder, kBorder, QZ_IM_EL_UC, bytes.get(), 0), 0);
    const fusebandPars band = bandRecord("ori1_s09", "std");
    ASSERT_EQ(QZ_LoadKernels(band, QZ_IM_EL_US), 0);
    int32_t ids[13] = {};
    QZ_GetFilterIds(band, ids, QZ_IM_EL_US);
    QZ_FilterPlan plan{};
    ASSERT_EQ(QZ_DecodeBandPars(band, plan), 0);
    const QZ_ErrorTraceCallback previous = QZ_SetupErrorTraceCallback(recordMessage);
    g_messages.clear();
    EXPECT_EQ(
        QZ_Orient(bytes.get(), ids, band, 65535.0f, m_results.get(), 0, 0, kSize - 1, kSize - 1,
                  m_planes[0].get(), m_planes[1].get(), m_planes[2].get(), nullptr, plan),
        vrk::qz::kInvalidImageFormat);
    QZ_SetupErrorTraceCallback(previous);
    EXPECT_EQ(g_messages,
              (std::vector<std::string>{"QZ_ConvSetup: Invalid input image type",
                                        "QZ_Orient: Failed performing convolution request"}));
    drawLines(0.0);
    EXPECT_EQ(orient(band), 0);
}

}  // namespace
