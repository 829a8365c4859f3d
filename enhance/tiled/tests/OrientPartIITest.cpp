// The second half of the orientation stage against a double-precision model
// of each form's formulas (tools/orientation_reference.py), and the plain,
// SSE2 and AVX2 implementations of the four-wide forms against each other.
#include <gtest/gtest.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>
#include <vrk_utils/SimdLevel.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CpuDetection.h"
#include "LaneTestSupport.h"
#include "OrientPartII.h"
#include "OrientReference.h"

namespace {

using vrk::qz::ImageBufferHolder;
using vrk::qz::LanePath;
using vrk::qz::OrientPartIIArgs;
using vrk::qz::SimdOrientForm;
using vrk::qz::test::OrientReferenceCase;
using vrk::qz::testing::avx2Available;
using vrk::qz::testing::lanePaths;
using vrk::qz::testing::rawBits;

constexpr int16_t kUntouched = 0x5A5A;

// The buffers of one part II call over a whole tile of rows x cols pixels;
// resultBorderX columns of responses on each side (8 as the stage
// allocates them), all zero.
class PartIIBuffers {
  public:
    PartIIBuffers(const OrientReferenceCase& c, bool planar, int32_t resultBorderX = 8)
        : m_case(c) {
        EXPECT_EQ(QZ_AllocImageBuffer(c.rows, c.cols, 0, 0, QZ_IM_EL_US, m_tile.get(), 0), 0);
        m_tile.get().norm = c.norm;
        EXPECT_EQ(QZ_AllocImageBuffer(c.rows, c.cols, 0, resultBorderX, QZ_IM_EL_SLX8,
                                      m_results.get(), 0),
                  0);
        QZ_ImageBuffer& r = m_results.get();
        const int32_t rowValues = r.maxX - r.minX + 1;
        const int64_t planeValues = static_cast<int64_t>(c.rows) * rowValues;
        int32_t* base = &r.slx8[r.minY][r.minX][0];
        std::memset(base, 0, sizeof(int32_t) * 8 * planeValues);
        for (int32_t y = 0; y < c.rows; ++y) {
            for (int32_t x = 0; x < c.cols; ++x) {
                for (int32_t k = 0; k < 8; ++k) {
                    const int32_t v = rawBits(c.responses[(y * c.cols + x) * 8 + k], c.floats);
                    if (planar) {
                        base[k * planeValues + y * rowValues + (x - r.minX)] = v;
                    } else {
                        r.slx8[y][x][k] = v;
                    }
                }
            }
        }
        for (ImageBufferHolder& plane : m_planes) {
            EXPECT_EQ(QZ_AllocImageBuffer(c.rows, c.cols, 0, 0, QZ_IM_EL_SS, plane.get(), 0), 0);
            QZ_ImageBuffer& b = plane.get();
            for (int32_t y = 0; y < c.rows; ++y) {
                for (int32_t x = 0; x < c.cols; ++x) {
                    b.ss[y][x] = kUntouched;
                }
            }
        }
        std::memset(&m_band, 0, sizeof m_band);
        std::strncpy(m_band.oriFilter, c.filter.c_str(), sizeof m_band.oriFilter - 1);
        m_band.oriMode = c.oriMode;
        for (int32_t k = 0; k < 3; ++k) {
            m_band.oriPar[k] = c.par[k];
        }
        m_plan.oriFloat = c.floats ? 1 : 0;
        m_plan.planarResults = planar ? 1 : 0;
        m_plan.oriNph = c.nph ? 1 : 0;
        m_plan.threeDirections = c.shape != 0 ? 1 : 0;
        m_plan.hpSet = c.shape == 2 ? 1 : 0;
        m_plan.hpThreeDirections = c.shape == 3 ? 1 : 0;
    }

    OrientPartIIArgs args() {
        return OrientPartIIArgs{&m_tile.get(),
                                &m_results.get(),
                                &m_band,
                                m_case.maxAbs,
                                0,
                                0,
                                m_case.rows - 1,
                                m_case.cols - 1,
                                &m_planes[0].get(),
                                &m_planes[1].get(),
                                &m_planes[2].get(),
                                nullptr,
                                &m_plan,
                                m_case.rotation};
    }

    std::vector<int16_t> planes() {
        std::vector<int16_t> values;
        for (ImageBufferHolder& plane : m_planes) {
            for (int32_t y = 0; y < m_case.rows; ++y) {
                for (int32_t x = 0; x < m_case.cols; ++x) {
                    values.push_back(plane.get().ss[y][x]);
                }
            }
        }
        return values;
    }

    fusebandPars& band() { return m_band; }
    QZ_ImageBuffer& tile() { return m_tile.get(); }

  private:
    const OrientReferenceCase& m_case;
    ImageBufferHolder m_tile;
    ImageBufferHolder m_results;
    ImageBufferHolder m_planes[3];
    fusebandPars m_band;
    QZ_FilterPlan m_plan;
};

SimdOrientForm formOf(const std::string& name) {
    if (name == "stdpol") {
        return SimdOrientForm::Stdpol;
    }
    if (name == "stdnph") {
        return SimdOrientForm::StdNph;
    }
    if (name == "nag") {
        return SimdOrientForm::Nag;
    }
    return SimdOrientForm::ThreeDirStdNph;
}

// Every pixel within its tolerance of the model; NAG leaves the vector
// planes as they were.
void expectModel(const OrientReferenceCase& c, const std::vector<int16_t>& planes,
                 const std::string& label) {
    const int32_t pixels = c.rows * c.cols;
    int32_t mismatches = 0;
    for (int32_t i = 0; i < pixels; ++i) {
        for (int32_t p = 0; p < 3; ++p) {
            const int32_t got = planes[p * pixels + i];
            if (c.form == "nag" && p < 2) {
                EXPECT_EQ(got, kUntouched) << label << " pixel " << i;
                continue;
            }
            const int32_t want = c.expected[i * 3 + p];
            const int32_t tolerance = c.tolerance[i * 3 + p];
            if (got < want - tolerance || got > want + tolerance) {
                ++mismatches;
                ADD_FAILURE() << label << " pixel " << i << " plane " << p << ": " << got
                              << " expected " << want << " (tolerance " << tolerance << ")";
            }
        }
        if (mismatches > 10) {
            return;
        }
    }
}

TEST(OrientPartIITest, PortableFormMatchesModel) {
    int32_t count = 0;
    for (const OrientReferenceCase& c : vrk::qz::test::orientReferenceCases()) {
        if (c.form != "portable") {
            continue;
        }
        ++count;
        for (const bool planar : {false, true}) {
            PartIIBuffers buffers(c, planar);
            ASSERT_EQ(QZ_OrientPartII(buffers.args()), 0);
            expectModel(c, buffers.planes(), "portable case " + std::to_string(count));
        }
    }
    EXPECT_EQ(count, 3);
}

TEST(OrientPartIITest, FourWideFormsMatchModelOnEveryPath) {
    int32_t count = 0;
    for (const OrientReferenceCase& c : vrk::qz::test::orientReferenceCases()) {
        if (c.form == "portable") {
            continue;
        }
        ++count;
        const std::string label = c.form + " case " + std::to_string(count);
        std::vector<int16_t> plain;
        for (const bool planar : {false, true}) {
            for (const LanePath path : lanePaths()) {
                PartIIBuffers buffers(c, planar);
                ASSERT_EQ(vrk::qz::simdOrientPartII(formOf(c.form), path, buffers.args()), 0);
                const std::vector<int16_t> planes = buffers.planes();
                if (plain.empty()) {
                    plain = planes;
                    expectModel(c, planes, label);
                } else {
                    EXPECT_EQ(planes, plain)
                        << label << " path " << static_cast<int>(path) << " planar " << planar;
                }
            }
        }
    }
    EXPECT_EQ(count, 14);
}

const OrientReferenceCase& firstCase(const std::string& form) {
    for (const OrientReferenceCase& c : vrk::qz::test::orientReferenceCases()) {
        if (c.form == form) {
            return c;
        }
    }
    static const OrientReferenceCase none;
    ADD_FAILURE() << "no " << form << " case";
    return none;
}

std::vector<std::string> g_messages;

void recordMessage(const char* routine, const char* message) {
    g_messages.push_back(std::string(routine) + ": " + message);
}

// Runs the form of the case on a path; the portable form has only one.
int32_t runForm(const std::string& form, LanePath path, const OrientPartIIArgs& args) {
    if (form == "portable") {
        return QZ_OrientPartII(args);
    }
    return vrk::qz::simdOrientPartII(formOf(form), path, args);
}

// An orientation set the library does not know (its figures are negative),
// or a tile norm that is not a number: 27 before anything is written.
TEST(OrientPartIITest, MissingFilterFiguresWriteNothing) {
    const QZ_ErrorTraceCallback previous = QZ_SetupErrorTraceCallback(recordMessage);
    for (const std::string form : {"portable", "stdpol", "stdnph", "nag", "threedir"}) {
        for (const bool badNorm : {false, true}) {
            PartIIBuffers buffers(firstCase(form), false);
            if (badNorm) {
                buffers.tile().norm = std::nanf("");
            } else {
                std::strncpy(buffers.band().oriFilter, "orix_s09", 15);
            }
            g_messages.clear();
            EXPECT_EQ(runForm(form, LanePath::Sse2, buffers.args()), vrk::qz::kFilterInfoFailed)
                << form;
            for (const int16_t v : buffers.planes()) {
                ASSERT_EQ(v, kUntouched) << form;
            }
            const std::string routine =
                form == "portable" ? "QZ_OrientPartII" : "QZ_SIMDOrientPartII";
            EXPECT_EQ(g_messages,
                      std::vector<std::string>{routine + ": Failed getting filter information"});
        }
    }
    QZ_SetupErrorTraceCallback(previous);
}

// Groups of four columns start on the results' own grid; where a group
// reaches past the output planes, those columns are computed but not
// written, so the neighbouring rows keep their values.
TEST(OrientPartIITest, GroupsAreWrittenOnlyWhereThePlanesHaveColumns) {
    for (const std::string form : {"stdpol", "stdnph", "nag"}) {
        const OrientReferenceCase& c = firstCase(form);
        PartIIBuffers aligned(c, false);
        ASSERT_EQ(runForm(form, LanePath::Plain, aligned.args()), 0);
        for (const LanePath path : lanePaths()) {
            PartIIBuffers shifted(c, false, 6);
            ASSERT_EQ(runForm(form, path, shifted.args()), 0);
            EXPECT_EQ(shifted.planes(), aligned.planes())
                << form << " path " << static_cast<int>(path);
        }
    }
}

// A value range of 0 makes the gain infinite and the certainties not a
// number: every form still runs, the lanes agree and the planes hold
// values of the range.
TEST(OrientPartIITest, InfiniteGainGivesDefinedPlanes) {
    for (const std::string form : {"portable", "stdpol", "stdnph", "nag", "threedir"}) {
        OrientReferenceCase c = firstCase(form);
        c.maxAbs = 0.0f;
        std::vector<int16_t> first;
        for (const LanePath path : lanePaths()) {
            PartIIBuffers buffers(c, false);
            ASSERT_EQ(runForm(form, path, buffers.args()), 0) << form;
            if (first.empty()) {
                first = buffers.planes();
            } else {
                EXPECT_EQ(buffers.planes(), first) << form;
            }
        }
    }
}

// The angle form and the portable form differ only where single precision,
// the portable form's 0.01 on the table index or the rounding of the levels
// moves a pixel by one table step or one level.
TEST(OrientPartIITest, AngleFormAgreesWithPortableForm) {
    for (const OrientReferenceCase& c : vrk::qz::test::orientReferenceCases()) {
        if (c.form != "stdpol") {
            continue;
        }
        PartIIBuffers portable(c, false);
        ASSERT_EQ(QZ_OrientPartII(portable.args()), 0);
        PartIIBuffers angle(c, false);
        ASSERT_EQ(QZ_SIMDOrientPartII(SimdOrientForm::Stdpol, angle.args()), 0);
        const std::vector<int16_t> a = portable.planes();
        const std::vector<int16_t> b = angle.planes();
        const size_t pixels = a.size() / 3;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i], b[i], i < 2 * pixels ? 1200 : 128) << "value " << i;
        }
    }
}

// The lanes follow the process's one SIMD level however it was forced; a
// level above the processor's gives the processor's.
TEST(OrientPartIITest, LanesFollowTheProcessWideLevel) {
    using vrk::SimdLevel;
    const LanePath widest = avx2Available() ? LanePath::Avx2 : LanePath::Sse2;
    struct Case {
        SimdLevel level;
        LanePath expected;
    };
    for (const Case& c :
         {Case{SimdLevel::Scalar, LanePath::Plain}, Case{SimdLevel::Sse, LanePath::Plain},
          Case{SimdLevel::Sse2, LanePath::Sse2}, Case{SimdLevel::Avx2, widest}}) {
        vrk::forceSimdLevel(c.level);
        EXPECT_EQ(vrk::qz::lanePathForProcessor(), c.expected) << static_cast<int>(c.level);
    }
    vrk::releaseSimdLevel();
}

// Forcing the processor type reaches every implementation: without SSE2 the
// plain lanes, with it the registers.
TEST(OrientPartIITest, ForcedProcessorTypeChoosesTheLanes) {
    QZ_SetCPUType(3);
    EXPECT_EQ(vrk::qz::lanePathForProcessor(), LanePath::Plain);
    QZ_SetCPUType(4);
    EXPECT_EQ(vrk::qz::lanePathForProcessor(), avx2Available() ? LanePath::Avx2 : LanePath::Sse2);
    QZ_SetCPUType(0);
}

}  // namespace
