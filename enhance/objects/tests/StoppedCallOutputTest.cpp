// Every public entry of the engine that reports progress and writes an
// image, stopped at each of its reports in turn: the call answers 29 and the
// caller's output holds what it held before, whether it is an image of its
// own or the source itself. The tiled restores are left out: their
// destination is complete only on 0.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ObjectTestSupport.h"
#include "SampleSets.h"

namespace {

using vrk::qz::testing::kFilterDir;

using vrk::qz::testing::patternImage;
using vrk::qz::testing::sourceImage;

// Equal to the default side of sourceImage and patternImage, so the width and height given to
// every call match the buffers it reads and writes.
constexpr int16_t kSide = vrk::qz::testing::kSampleSide;

// One call that reports progress: it reads src and writes dst, which may be
// the same.
struct ReportingCall {
    // Given to SCOPED_TRACE, so a failure names the call it came from.
    std::string name;
    // Returns the engine's status: the counting run must answer 0 and every stopped run 29.
    std::function<int32_t(const void* src, void* dst)> call;
};

// Counts the reports and asks to stop at the chosen one (0: never).
struct StopAt {
    // Reports counted since the last reset, and the 1-based report that answers 1.
    int32_t reports = 0;
    int32_t stopAt = 0;
};
// A global, because the engine takes a plain function as its progress callback and passes it no
// user data; it is reset before every run.
StopAt g_stop;

int32_t stopAtChosenReport(int32_t, int32_t) {
    // With stopAt 2, the first report makes reports 1 and answers 0, and the second makes it 2 and
    // answers 1; with stopAt 0 the count starts at 0 and is at least 1 after the increment, so it
    // never matches.
    return ++g_stop.reports == g_stop.stopAt ? 1 : 0;
}

// Gain and exponent for every level, matching the 1.5 and 0.8 in the latitude set of SampleSets;
// both arguments are ignored.
double levelGain(int32_t, int32_t) {
    return 1.5;
}

double levelExponent(int32_t, int32_t) {
    return 0.8;
}

class StoppedCallOutputTest : public vrk::qz::testing::ObjectTest {
  protected:
    void SetUp() override {
        ObjectTest::SetUp();
        // The engine is initialised before any call in a test is made.
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    }

    // Each call is counted once; then each report in turn asks it to stop,
    // on a pattern of its own and in place.
    static void expectStopsKeepTheOutput(const std::vector<ReportingCall>& calls) {
        const std::vector<uint8_t> source = sourceImage();
        // Installed once for every call; the check at the end, which also removes it, confirms
        // that no call swapped it out.
        QZ_SetupProgressCallback(stopAtChosenReport);
        for (const ReportingCall& c : calls) {
            SCOPED_TRACE(c.name);
            g_stop = StopAt{};
            std::vector<uint8_t> output = patternImage();
            // With stopAt 0 the run is never stopped, so this counts the reports of a whole run.
            ASSERT_EQ(c.call(source.data(), output.data()), 0);
            // Without a change here the later comparisons with the pattern could not tell a kept
            // output from a run that writes nothing.
            ASSERT_NE(output, patternImage()) << "the run writes nothing";
            const int32_t reports = g_stop.reports;
            ASSERT_GT(reports, 0);
            for (int32_t stop = 1; stop <= reports; ++stop) {
                SCOPED_TRACE("stop at report " + std::to_string(stop) + " of " +
                             std::to_string(reports));
                g_stop = StopAt{0, stop};
                output = patternImage();
                EXPECT_EQ(c.call(source.data(), output.data()), 29) << "out of place";
                // The count must equal stop, so the call makes no further report after the one
                // that asked it to stop.
                EXPECT_EQ(g_stop.reports, stop) << "out of place";
                EXPECT_EQ(output, patternImage()) << "out of place";
                g_stop = StopAt{0, stop};
                // The source is copied and passed as both input and output; a stopped run must
                // leave the copy equal to the source.
                std::vector<uint8_t> image = source;
                EXPECT_EQ(c.call(image.data(), image.data()), 29) << "in place";
                EXPECT_EQ(g_stop.reports, stop) << "in place";
                EXPECT_EQ(image, source) << "in place";
            }
        }
        EXPECT_EQ(QZ_SetupProgressCallback(nullptr), stopAtChosenReport);
    }

    vrk::qz::testing::SampleSets m_sets;
};

TEST_F(StoppedCallOutputTest, BandRestorationsKeepTheOutput) {
    QZ_FUSEMask mask{};
    QZ_InitFUSEMask(&mask);
    // The mask is built once for all of the masked FUSE calls and destroyed after the last of
    // them.
    ASSERT_EQ(QZ_CreateFUSEMask(m_sets.mask.data(), kSide, kSide, &m_sets.fuse, 1, &mask), 0);
    const std::vector<ReportingCall> calls = {
        {"two-band",
         [&](const void* s, void* d) {
             return QZ_ImageRestoreDB(s, d, 0, &m_sets.std, &m_sets.std, kSide, kSide, 3, 3, 50,
                                      1.0f, 0, 50);
         }},
        {"two-band set",
         [&](const void* s, void* d) {
             return QZ_ImageRestoreDB2(s, d, 0, &m_sets.db, kSide, kSide, 3);
         }},
        {"two-band one set",
         [&](const void* s, void* d) {
             return QZ_ImageRes2Band(s, d, 0, &m_sets.std, kSide, kSide, 3, 3, 50, 1.0f, 0, 100);
         }},
        {"FUSE",
         [&](const void* s, void* d) {
             return QZ_ImageRestoreFUSE(s, d, 0, &m_sets.fuse, kSide, kSide, 0, 0, 3, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
         }},
        {"FUSE under a mask",
         [&](const void* s, void* d) {
             return QZ_ImageRestoreFUSE(s, d, 0, &m_sets.fuse, kSide, kSide, 0, 0, 3, &mask,
                                        nullptr, nullptr, nullptr, nullptr);
         }},
        {"latitude correction",
         [&](const void* s, void* d) {
             // Slope and offset are written by the call and then dropped.
             double slope = 0.0, offset = 0.0;
             return QZ_LatitudeCorrectU(s, kSide, kSide, d, 0, levelGain, levelExponent, &slope,
                                        &offset, 0);
         }},
        {"multi-band",
         [&](const void* s, void* d) {
             return QZ_MBEnhancement(s, 0, kSide, kSide, m_sets.mb.resolution, &m_sets.mb, d);
         }},
    };
    expectStopsKeepTheOutput(calls);
    QZ_DestroyFUSEMask(&mask);
}

TEST_F(StoppedCallOutputTest, MultiBandReconstructionKeepsTheOutput) {
    QZ_MBands decomposed{};
    QZ_MBands filtered{};
    QZ_MBandsInit(&decomposed);
    QZ_MBandsInit(&filtered);
    const std::vector<uint8_t> source = sourceImage();
    // Decomposing and filtering run once, before the callback is installed, so only the
    // reconstruction's reports are counted.
    ASSERT_EQ(QZ_MBEnhDecomposeBands(source.data(), 0, kSide, kSide, m_sets.mb.resolution,
                                     &m_sets.mb, &decomposed),
              0);
    ASSERT_EQ(QZ_MBEnhFilterBands(&decomposed, &m_sets.mb, &filtered), 0);
    // The source pointer is ignored: the reconstruction reads the filtered bands, and only its
    // output is checked.
    expectStopsKeepTheOutput({{"reconstruction", [&](const void*, void* d) {
                                   return QZ_MBEnhReconstructBands(&filtered, &m_sets.mb, d);
                               }}});
    QZ_MBandsDestroy(&decomposed);
    QZ_MBandsDestroy(&filtered);
}

TEST_F(StoppedCallOutputTest, EnhancementOfEveryKindKeepsTheOutput) {
    struct KindCase {
        const char* name;
        void* set;
        // The ID carries the kind in its low four bits; 0x102 is kind 2 with a variant bit set.
        int32_t id;
    };
    const KindCase kinds[] = {
        {"Std", &m_sets.std, 1},
        {"WEnh, W first", &m_sets.wFirst, 2},
        {"WEnh, Std first", &m_sets.stdFirst, 0x102},
        {"W", &m_sets.w, 3},
        {"DBEnh", &m_sets.db, 4},
        {"LCEnh", &m_sets.lc, 5},
        {"MBEnh", &m_sets.mb, 6},
        {"FUSE", &m_sets.fuse, 7},
        {"FastEnh", &m_sets.band, 8},
    };
    std::vector<ReportingCall> calls;
    for (const KindCase& k : kinds) {
        // k refers to an element of kinds, which lives until the end of the test, after the last
        // of these calls.
        calls.push_back({k.name, [&k](const void* s, void* d) {
                             return QZ_ImageEnhancement2(s, d, 0, kSide, kSide, k.set, k.id, 0.0);
                         }});
    }
    // The Std set is read from the sample file on every call.
    calls.push_back({"from a file", [](const void* s, void* d) {
                         return QZ_ImageEnhancement(s, d, 0, kSide, kSide,
                                                    (kFilterDir + "/std.txt").c_str(), 0.0);
                     }});
    expectStopsKeepTheOutput(calls);
}

// Every example entry of an object, on the whole image and under a mask.
TEST_F(StoppedCallOutputTest, EnhancementObjectsKeepTheOutput) {
    int32_t entries = 0;
    ASSERT_EQ(
        QZ_IEObjectReadParameterFile(m_object, (kFilterDir + "/container.txt").c_str(), &entries),
        0);
    // MBEnh, FUSE and WEnh sets are added to the entries read from the file, so those kinds also
    // run through the object.
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 6, &m_sets.mb), 0);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &m_sets.fuse), 0);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 2, &m_sets.wFirst), 0);
    entries = count();
    std::vector<ReportingCall> calls;
    for (int32_t index = 0; index < entries; ++index) {
        // index is captured by value, so each closure keeps its own entry.
        calls.push_back({"entry " + std::to_string(index), [this, index](const void* s, void* d) {
                             return QZ_IEObjectEnhance(m_object, s, d, 0, kSide, kSide, 0, 0, 0,
                                                       index);
                         }});
        calls.push_back(
            {"entry " + std::to_string(index) + " under a mask",
             [this, index](const void* s, void* d) {
                 // The mask is made and destroyed inside each call, so every run under a mask,
                 // stopped or not, starts with a new one, and the whole-image entries run with
                 // none.
                 EXPECT_EQ(QZ_IEObjectCreateMask(m_object, m_sets.mask.data(), kSide, kSide), 0);
                 const int32_t status =
                     QZ_IEObjectEnhance(m_object, s, d, 0, kSide, kSide, 0, 0, 0, index);
                 QZ_IEObjectDestroyMask(m_object);
                 return status;
             }});
    }
    expectStopsKeepTheOutput(calls);
}

}  // namespace
