// The transfer tables and the second half of the enhancement stage against
// a double-precision model of each form's formulas
// (tools/enhancement_reference.py), the plain, SSE2 and AVX2 implementations
// of the four-wide forms against each other, and the steered form against
// the portable form on the same tiles.
#include <gtest/gtest.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "EnhPartII.h"
#include "EnhReference.h"
#include "EnhTransfer.h"
#include "LaneTestSupport.h"

namespace {

using vrk::qz::EnhPartIIArgs;
using vrk::qz::ImageBufferHolder;
using vrk::qz::LanePath;
using vrk::qz::SimdEnhForm;
using vrk::qz::test::EnhReferenceCase;
using vrk::qz::test::EnhTableCase;
using vrk::qz::testing::lanePaths;
using vrk::qz::testing::rawBits;

constexpr int32_t kUntouched = 0x5A5A;

fusebandPars bandFor(const EnhTableCase& table) {
    fusebandPars band{};
    band.oriMode = table.oriMode;
    for (int32_t k = 0; k < 9; ++k) {
        band.enhPar[k] = table.enhPar[k];
    }
    return band;
}

// The buffers of one part II call over a whole tile of rows x cols pixels,
// laid out as the stages allocate them: results and pre planes with 8
// columns more on each side.
class PartIIBuffers {
  public:
    PartIIBuffers(const EnhReferenceCase& c, bool planar) : m_case(c) {
        EXPECT_EQ(QZ_AllocImageBuffer(c.rows, c.cols, 0, 0, c.tileType, m_tile.get(), 0), 0);
        m_tile.get().norm = c.norm;
        EXPECT_EQ(QZ_AllocImageBuffer(c.rows, c.cols, 0, 8, QZ_IM_EL_SLX4, m_results.get(), 0), 0);
        QZ_ImageBuffer& r = m_results.get();
        const int32_t rowValues = r.maxX - r.minX + 1;
        const int64_t planeValues = static_cast<int64_t>(c.rows) * rowValues;
        int32_t* base = &r.slx4[r.minY][r.minX][0];
        std::memset(base, 0, sizeof(int32_t) * 4 * planeValues);
        for (ImageBufferHolder& pre : m_pre) {
            EXPECT_EQ(QZ_AllocImageBuffer(c.rows, c.cols, 0, 8, QZ_IM_EL_SL, pre.get(), 0), 0);
        }
        for (int32_t y = 0; y < c.rows; ++y) {
            for (int32_t x = 0; x < c.cols; ++x) {
                const double* in = &c.inputs[(y * c.cols + x) * 8];
                if (c.tileType == QZ_IM_EL_US) {
                    m_tile.get().us[y][x] = static_cast<uint16_t>(in[0]);
                } else {
                    m_tile.get().ss[y][x] = static_cast<int16_t>(in[0]);
                }
                for (int32_t k = 0; k < 4; ++k) {
                    const int32_t v = rawBits(in[1 + k], c.respFloats);
                    if (planar) {
                        base[k * planeValues + y * rowValues + (x - r.minX)] = v;
                    } else {
                        r.slx4[y][x][k] = v;
                    }
                }
                for (int32_t k = 0; k < 3; ++k) {
                    m_pre[k].get().sl[y][x] = rawBits(in[5 + k], c.preFloats);
                }
            }
        }
        EXPECT_EQ(QZ_AllocImageBuffer(c.rows, c.cols, 0, 0, c.outType, m_output.get(), 0), 0);
        clearOutput();
        m_band = bandFor(vrk::qz::test::enhTableCases().at(c.table));
        std::strncpy(m_band.preFilter, c.preFilter.c_str(), sizeof m_band.preFilter - 1);
        std::strncpy(m_band.enhFilter, c.enhFilter.c_str(), sizeof m_band.enhFilter - 1);
        for (int32_t k = 0; k < 3; ++k) {
            m_band.prePar[k] = c.prePar[k];
        }
        m_band.oriPar[3] = c.oriPar3;
        m_tables.resize(3 * kEnhTransferEntries);
        EXPECT_EQ(QZ_BuildEnhTransfer(m_band, m_tables.data()), 0);
        m_plan.enhFloat = c.respFloats ? 1 : 0;
        m_plan.preFloat = c.preFloats ? 1 : 0;
        m_plan.planarResults = planar ? 1 : 0;
        m_plan.enhCode = c.enhCode;
        m_plan.preCode = c.preCode;
        m_plan.enhIsoMode = c.iso ? 1 : 0;
        m_plan.enhCodeMode = c.iso ? 0 : 1;
        m_plan.oriThreeDir = c.threeDir ? 1 : 0;
        m_plan.oriUnrotated = 1;
    }

    EnhPartIIArgs args() {
        return EnhPartIIArgs{&m_tile.get(),
                             &m_results.get(),
                             {&m_pre[0].get(), &m_pre[1].get(), &m_pre[2].get()},
                             0,
                             0,
                             m_case.rows - 1,
                             m_case.cols - 1,
                             &m_band,
                             m_tables.data(),
                             &m_output.get(),
                             nullptr,
                             &m_plan,
                             m_case.rotation};
    }

    // Only outputs of the types the forms write are filled and read.
    void clearOutput() {
        QZ_ImageBuffer& out = m_output.get();
        if (out.type != QZ_IM_EL_US && out.type != QZ_IM_EL_SS) {
            return;
        }
        for (int32_t y = 0; y < m_case.rows; ++y) {
            for (int32_t x = 0; x < m_case.cols; ++x) {
                if (out.type == QZ_IM_EL_US) {
                    out.us[y][x] = kUntouched;
                } else {
                    out.ss[y][x] = kUntouched;
                }
            }
        }
    }

    std::vector<int32_t> output() {
        std::vector<int32_t> values;
        const QZ_ImageBuffer& out = m_output.get();
        if (out.type != QZ_IM_EL_US && out.type != QZ_IM_EL_SS) {
            return values;
        }
        for (int32_t y = 0; y < m_case.rows; ++y) {
            for (int32_t x = 0; x < m_case.cols; ++x) {
                values.push_back(out.type == QZ_IM_EL_US ? out.us[y][x] : out.ss[y][x]);
            }
        }
        return values;
    }

    fusebandPars& band() { return m_band; }
    QZ_ImageBuffer& outputBuffer() { return m_output.get(); }

  private:
    const EnhReferenceCase& m_case;
    ImageBufferHolder m_tile;
    ImageBufferHolder m_results;
    ImageBufferHolder m_pre[3];
    ImageBufferHolder m_output;
    fusebandPars m_band;
    std::vector<float> m_tables;
    QZ_FilterPlan m_plan;
};

void expectModel(const EnhReferenceCase& c, const std::vector<int32_t>& got,
                 const std::string& label) {
    int32_t mismatches = 0;
    for (size_t i = 0; i < got.size() && mismatches <= 10; ++i) {
        if (std::abs(got[i] - c.expected[i]) > c.tolerance[i]) {
            ++mismatches;
            ADD_FAILURE() << label << " pixel " << i << ": " << got[i] << " expected "
                          << c.expected[i] << " (tolerance " << c.tolerance[i] << ")";
        }
    }
}

int32_t runForm(const EnhReferenceCase& c, LanePath path, const EnhPartIIArgs& args) {
    if (c.form == "portable") {
        return QZ_EnhancePartII(args);
    }
    const SimdEnhForm form = c.form == "fuse" ? SimdEnhForm::Fuse : SimdEnhForm::Steered;
    return vrk::qz::simdEnhancePartII(form, path, args);
}

// The tables against the model, a few units of the last place apart at
// most (the power functions may round differently), and never not a
// number: the smooth step stays defined at its clamped ends.
TEST(EnhTransferTest, TablesMatchModel) {
    ASSERT_EQ(vrk::qz::test::enhTableCases().size(), 3u);
    for (const auto& [name, table] : vrk::qz::test::enhTableCases()) {
        ASSERT_EQ(table.values.size(), 3u * kEnhTransferEntries) << name;
        std::vector<float> tables(3 * kEnhTransferEntries);
        ASSERT_EQ(QZ_BuildEnhTransfer(bandFor(table), tables.data()), 0);
        for (size_t i = 0; i < tables.size(); ++i) {
            ASSERT_FALSE(std::isnan(tables[i])) << name << " entry " << i;
            EXPECT_NEAR(tables[i], table.values[i], 4e-7 * std::fabs(table.values[i]) + 1e-12)
                << name << " entry " << i;
        }
    }
}

// The window's parameter 0 opens T0 to the power alone; orientation mode 2
// moves the anisotropy step down, so T2 starts to rise earlier.
TEST(EnhTransferTest, WindowAndAnisotropyStep) {
    fusebandPars band{};
    band.enhPar[0] = 1.0f;
    band.enhPar[2] = 1.0f;
    band.enhPar[3] = 0.5f;
    band.enhPar[4] = 1.0f;
    std::vector<float> tables(3 * kEnhTransferEntries);
    ASSERT_EQ(QZ_BuildEnhTransfer(band, tables.data()), 0);
    EXPECT_NEAR(tables[255], 1.0f * std::pow(0.5f, 0.7f), 1e-5);
    const float* t2 = tables.data() + 2 * kEnhTransferEntries;
    const int32_t step = static_cast<int32_t>(0.3 * 255);
    EXPECT_EQ(t2[step], 0.0f);
    band.oriMode = 2;
    ASSERT_EQ(QZ_BuildEnhTransfer(band, tables.data()), 0);
    EXPECT_GT(t2[step], 0.0f);
    EXPECT_EQ(t2[0], 0.0f);
}

TEST(EnhPartIITest, PortableFormMatchesModel) {
    int32_t count = 0;
    for (const EnhReferenceCase& c : vrk::qz::test::enhReferenceCases()) {
        if (c.form != "portable") {
            continue;
        }
        ++count;
        for (const bool planar : {false, true}) {
            PartIIBuffers buffers(c, planar);
            ASSERT_EQ(QZ_EnhancePartII(buffers.args()), 0);
            expectModel(c, buffers.output(), "portable case " + std::to_string(count));
            EXPECT_EQ(buffers.outputBuffer().norm, 1.0f);
        }
    }
    EXPECT_EQ(count, 3);
}

TEST(EnhPartIITest, FourWideFormsMatchModelOnEveryPath) {
    int32_t count = 0;
    for (const EnhReferenceCase& c : vrk::qz::test::enhReferenceCases()) {
        if (c.form == "portable") {
            continue;
        }
        ++count;
        const std::string label = c.form + " code " + std::to_string(c.enhCode);
        std::vector<int32_t> first;
        for (const bool planar : {false, true}) {
            for (const LanePath path : lanePaths()) {
                PartIIBuffers buffers(c, planar);
                ASSERT_EQ(runForm(c, path, buffers.args()), 0) << label;
                const std::vector<int32_t> values = buffers.output();
                if (first.empty()) {
                    first = values;
                    expectModel(c, values, label);
                } else {
                    EXPECT_EQ(values, first)
                        << label << " path " << static_cast<int>(path) << " planar " << planar;
                }
            }
        }
    }
    EXPECT_EQ(count, 18);
}

// The steered form and the portable form compute the same formula: on the
// same tiles they stay within the steered form's tolerance of each other.
TEST(EnhPartIITest, SteeredFormAgreesWithPortableForm) {
    for (const EnhReferenceCase& c : vrk::qz::test::enhReferenceCases()) {
        if (c.form != "steered") {
            continue;
        }
        PartIIBuffers portable(c, false);
        ASSERT_EQ(QZ_EnhancePartII(portable.args()), 0);
        PartIIBuffers steered(c, false);
        ASSERT_EQ(QZ_SIMDEnhancePartII(SimdEnhForm::Steered, steered.args()), 0);
        const std::vector<int32_t> a = portable.output();
        const std::vector<int32_t> b = steered.output();
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_LE(std::abs(a[i] - b[i]), c.tolerance[i]) << "pixel " << i;
        }
    }
}

const EnhReferenceCase& firstCase(const std::string& form) {
    for (const EnhReferenceCase& c : vrk::qz::test::enhReferenceCases()) {
        if (c.form == form) {
            return c;
        }
    }
    static const EnhReferenceCase none;
    ADD_FAILURE() << "no " << form << " case";
    return none;
}

// A magnitude far past the tables' range takes their last gain entry on
// every form: scaling all three planes by 2^16 or 2^17 (exact in single
// precision, so the vector's angle and its ratio to the magnitude stay)
// gives the same output.
TEST(EnhPartIITest, StrongMagnitudesTakeTheLastGainEntry) {
    for (const std::string form : {"portable", "steered"}) {
        std::vector<int32_t> outputs[2];
        for (int32_t i = 0; i < 2; ++i) {
            EnhReferenceCase c = firstCase(form);
            ASSERT_TRUE(c.preFloats);
            for (size_t p = 0; p < c.inputs.size(); p += 8) {
                for (int32_t k = 5; k < 8; ++k) {
                    c.inputs[p + k] *= i == 0 ? 65536.0 : 131072.0;
                }
            }
            PartIIBuffers buffers(c, false);
            ASSERT_EQ(runForm(c, LanePath::Sse2, buffers.args()), 0);
            outputs[i] = buffers.output();
        }
        EXPECT_EQ(outputs[0], outputs[1]) << form;
    }
}

std::vector<std::string> g_messages;

void recordMessage(const char* routine, const char* message) {
    g_messages.push_back(std::string(routine) + ": " + message);
}

// A set the library does not know has negative figures: 27 before anything
// is written, with the text of the set that failed.
TEST(EnhPartIITest, MissingFiguresWriteNothing) {
    const QZ_ErrorTraceCallback previous = QZ_SetupErrorTraceCallback(recordMessage);
    struct Failure {
        bool enhancementSet;
        const char* text;
    };
    for (const std::string form : {"portable", "steered", "fuse"}) {
        for (const Failure failure :
             {Failure{true, "Failed getting filter information"},
              Failure{false, "Failed getting preenhance filter information"}}) {
            PartIIBuffers buffers(firstCase(form), false);
            std::strncpy(
                failure.enhancementSet ? buffers.band().enhFilter : buffers.band().preFilter,
                "enhx", 15);
            g_messages.clear();
            EXPECT_EQ(runForm(firstCase(form), LanePath::Sse2, buffers.args()),
                      vrk::qz::kFilterInfoFailed)
                << form;
            for (const int32_t v : buffers.output()) {
                ASSERT_EQ(v, kUntouched) << form;
            }
            const std::string routine =
                form == "portable" ? "QZ_EnhancePartII" : "QZ_SIMDEnhancePartII";
            EXPECT_EQ(g_messages, std::vector<std::string>{routine + ": " + failure.text});
        }
    }
    QZ_SetupErrorTraceCallback(previous);
}

// The FUSE form has no signed output (37, for every tile); no form writes
// an output of another type (20).
TEST(EnhPartIITest, OutputTypes) {
    const EnhReferenceCase& fuse = firstCase("fuse");
    EnhReferenceCase signedFuse = fuse;
    signedFuse.outType = QZ_IM_EL_SS;
    PartIIBuffers buffers(signedFuse, false);
    EXPECT_EQ(QZ_SIMDEnhancePartII(SimdEnhForm::Fuse, buffers.args()),
              vrk::qz::kFuseSigned16Output);
    for (const int32_t v : buffers.output()) {
        ASSERT_EQ(v, kUntouched);
    }
    for (const std::string form : {"portable", "steered", "fuse"}) {
        EnhReferenceCase c = firstCase(form);
        c.outType = QZ_IM_EL_SL;
        PartIIBuffers other(c, false);
        EXPECT_EQ(runForm(c, LanePath::Sse2, other.args()), vrk::qz::kInvalidImageFormat) << form;
    }
}

// Responses that are not numbers (a broken convolution) give defined
// outputs on every form, the same on every path.
TEST(EnhPartIITest, ResponsesThatAreNotNumbersGiveDefinedOutput) {
    for (const std::string form : {"portable", "steered", "fuse"}) {
        EnhReferenceCase c = firstCase(form);
        c.respFloats = true;
        c.preFloats = true;
        for (size_t i = 0; i < c.inputs.size(); i += 8) {
            c.inputs[i + 1] = std::nan("");
            c.inputs[i + 7] = (i / 8) % 3 == 0 ? std::nan("") : c.inputs[i + 7];
        }
        std::vector<int32_t> first;
        for (const LanePath path : lanePaths()) {
            PartIIBuffers buffers(c, false);
            ASSERT_EQ(runForm(c, path, buffers.args()), 0) << form;
            const std::vector<int32_t> values = buffers.output();
            for (const int32_t v : values) {
                ASSERT_NE(v, kUntouched) << form;
            }
            if (first.empty()) {
                first = values;
            } else {
                EXPECT_EQ(values, first) << form;
            }
        }
    }
}

}  // namespace
