// The enhancement dispatcher: unhandled IDs with their traces, a refusing
// parameter-format hook, the two-pass progress ranges with the client's
// callback back in place, the WEnh pass order in the image, the level tables of the latitude
// correction, the multi-band resolution, and a one-block parameter file.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "EnhancementDispatch.h"
#include "ObjectTestSupport.h"

namespace {

using vrk::qz::testing::kFilterDir;
using vrk::qz::testing::traces;

// randomImage sizes every image as kHgh * kWid bytes, so each buffer here holds 80 * 72 = 5760
// pixels of one byte.
constexpr int16_t kHgh = 80;
constexpr int16_t kWid = 72;

// A seeded mt19937 gives the same image on every run and platform, so a failure repeats; m_src
// uses seed 11.
std::vector<uint8_t> randomImage(uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<uint8_t> image(static_cast<size_t>(kHgh) * kWid);
    for (uint8_t& v : image) {
        v = static_cast<uint8_t>(value(generator));
    }
    return image;
}

// Keeps each progress report as a (done, total) pair, in the order the engine made them.
struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    // Answers "stop" once done passes this value (never with -1).
    int32_t stopAfter = -1;
};
ProgressLog g_progress;

// Answers 1 (stop) only once done is above stopAfter: with stopAfter 60, a report of 60 goes on
// and one of 61 stops; with -1 the test is false for every report.
int32_t logProgress(int32_t done, int32_t total) {
    g_progress.calls.emplace_back(done, total);
    return g_progress.stopAfter >= 0 && done > g_progress.stopAfter ? 1 : 0;
}

// Records each ID the format hook is asked about, in order, and refuses only ID 7 (the FUSE kind).
std::vector<int32_t> g_hookIds;
int32_t refuseFuse(int32_t id) {
    g_hookIds.push_back(id);
    return id == 7 ? 1 : 0;
}

class EnhancementDispatchTest : public vrk::qz::testing::ObjectTest {
  protected:
    // The logs are globals that outlive a test, so they are reset before any callback can reach
    // them.
    void SetUp() override {
        ObjectTest::SetUp();
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
        g_progress = ProgressLog{};
        g_hookIds.clear();
        ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &m_std), 0);
        ASSERT_EQ(QZ_ReadParametersW((kFilterDir + "/w.txt").c_str(), &m_w), 0);
        ASSERT_EQ(QZ_ReadParametersFastEnh((kFilterDir + "/fastenh_identity.txt").c_str(), &m_band),
                  0);
        // The DBEnh set is built in memory from the Std set for both bands; the LCEnh cases below
        // copy it and change only its ID to 5.
        m_db.id = 4;
        m_db.lowBand = m_std;
        m_db.detailBand = m_std;
        m_db.smoothSize = 3;
        m_db.scale = 50;
        m_db.gain = 1.0f;
        m_db.globalScale = 100;
        // Both FUSE bands are the identity fast-enhancement record read above.
        m_fuse.id = 7;
        m_fuse.reduceSigma = 1.0f;
        m_fuse.downSamplFactor = 2.0f;
        m_fuse.gain = 1.0f;
        m_fuse.bandA = m_band;
        m_fuse.bandB = m_band;
    }

    QZ_StdPar m_std{};
    QZ_WPar m_w{};
    fusebandPars m_band{};
    QZ_DBEnhPar m_db{};
    QZ_FUSEPar m_fuse{};
    // Initialised when the fixture is built, before SetUp runs.
    const std::vector<uint8_t> m_src = randomImage(11);
};

// IDs 0, 9 and 15 and the WEnh IDs 0x202 and 0x302 are all refused with 30, and the trace gives
// the ID in decimal, e.g. "Unhandled parameter file format 514" for 0x202.
TEST_F(EnhancementDispatchTest, UnhandledIdsAreRefusedWithTheirTrace) {
    QZ_WEnhPar wenh{0x202, m_w, m_std};
    const struct {
        int32_t id;
        void* set;
    } cases[] = {{0, &m_std}, {9, &m_std}, {15, &m_std}, {0x202, &wenh}, {0x302, &wenh}};
    QZ_SetupProgressCallback(logProgress);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        traces().clear();
        std::vector<uint8_t> dst(m_src.size(), 0);
        EXPECT_EQ(QZ_ImageEnhancement2(m_src.data(), dst.data(), 0, kHgh, kWid, c.set, c.id, 0.0),
                  30);
        ASSERT_EQ(traces().size(), 1u);
        EXPECT_EQ(traces()[0].first, "QZ_ImageEnhancement");
        EXPECT_EQ(traces()[0].second, "Unhandled parameter file format " + std::to_string(c.id));
        EXPECT_EQ(dst, std::vector<uint8_t>(m_src.size(), 0));
    }
    // A refused set makes no report, and setting the callback to null hands back the one in place,
    // which must still be logProgress.
    EXPECT_TRUE(g_progress.calls.empty());
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), logProgress);
}

// A hook that refuses ID 7 stops every FUSE enhancement, through the
// dispatcher and through an object, before dst is touched; other kinds run.
TEST_F(EnhancementDispatchTest, RefusingHookStopsFuseOnly) {
    QZ_SetupPFTCallback(refuseFuse);
    std::vector<uint8_t> dst(m_src.size(), 0);
    // The dispatcher stops with 31 on the hook's refusal of ID 7.
    EXPECT_EQ(QZ_ImageEnhancement2(m_src.data(), dst.data(), 0, kHgh, kWid, &m_fuse, 7, 0.0), 31);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &m_fuse), 0);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 8, &m_band), 0);
    // The object's entry 0 is the FUSE set, so it is refused the same way and dst stays all zero.
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, m_src.data(), dst.data(), 0, kHgh, kWid, 0, 0, 0, 0),
              31);
    EXPECT_EQ(dst, std::vector<uint8_t>(m_src.size(), 0));
    // Entry 1 is the identity band record, which the hook lets run.
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, m_src.data(), dst.data(), 0, kHgh, kWid, 0, 0, 0, 1), 0);
    EXPECT_EQ(dst, m_src) << "the identity band record";
    EXPECT_EQ(QZ_ImageEnhancement2(m_src.data(), dst.data(), 0, kHgh, kWid, &m_std, 1, 0.0), 0);
    // One question per run, in run order: 7 from the dispatcher, 7 and 8 from the two object
    // entries, 1 from the Std set.
    EXPECT_EQ(g_hookIds, (std::vector<int32_t>{7, 7, 8, 1}));
}

// Both passes of a WEnh set report into one range of 130 (0..50, then
// 50..130), an LCEnh set into one of 150 (0..50, then 50..150), whichever
// pass runs first; the client's callback is in place afterwards.
TEST_F(EnhancementDispatchTest, TwoPassKindsReportOneRange) {
    QZ_LCEnhPar lc{};
    lc.dbEnh = m_db;
    lc.dbEnh.id = 5;
    lc.levels = 1;
    lc.levelGain[0] = 1.0f;
    lc.levelPower[0] = 1.0f;
    QZ_WEnhPar wenh{2, m_w, m_std};
    const struct {
        int32_t id;
        void* set;
        int32_t span;
        int32_t secondShare;
    } cases[] = {{2, &wenh, 130, 80}, {0x102, &wenh, 130, 80}, {5, &lc, 150, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        g_progress = ProgressLog{};
        QZ_SetupProgressCallback(logProgress);
        std::vector<uint8_t> dst(m_src.size(), 0);
        ASSERT_EQ(QZ_ImageEnhancement2(m_src.data(), dst.data(), 0, kHgh, kWid, c.set, c.id, 0.0),
                  0)
            << lastTrace();
        ASSERT_FALSE(g_progress.calls.empty());
        int32_t previous = 0;
        bool secondPass = false;
        for (const auto& [done, total] : g_progress.calls) {
            EXPECT_EQ(total, c.span);
            EXPECT_GE(done, previous);
            EXPECT_LE(done, c.span);
            // Only the second pass reports above 50, so one such report shows it ran.
            secondPass = secondPass || done > 50;
            previous = done;
        }
        EXPECT_TRUE(secondPass);
        // The last report is 50 + secondShare, the whole span: 130 or 150.
        EXPECT_EQ(g_progress.calls.back().first, 50 + c.secondShare);
        EXPECT_EQ(QZ_SetupProgressCallback(nullptr), logProgress);
    }
}

// ID 2 runs the W pass first, ID 0x102 the Std pass first: each result is
// the two restores in its order, and the orders differ.
TEST_F(EnhancementDispatchTest, WEnhPassOrderShowsInTheImage) {
    QZ_WEnhPar wenh{2, m_w, m_std};
    const size_t pixels = m_src.size();
    std::vector<uint8_t> between(pixels);
    std::vector<uint8_t> wThenStd(pixels);
    // The reference images come from running the two restores by hand in each order, with between
    // reused as the image in the middle.
    ASSERT_EQ(QZ_WRestore(m_src.data(), between.data(), 0, &m_w, kHgh, kWid, 3), 0);
    ASSERT_EQ(QZ_ImageRestore(between.data(), wThenStd.data(), 0, &m_std, kHgh, kWid, 3), 0);
    std::vector<uint8_t> stdThenW(pixels);
    ASSERT_EQ(QZ_ImageRestore(m_src.data(), between.data(), 0, &m_std, kHgh, kWid, 3), 0);
    ASSERT_EQ(QZ_WRestore(between.data(), stdThenW.data(), 0, &m_w, kHgh, kWid, 3), 0);
    // If the two orders gave the same image, the checks below would pass whichever order the
    // dispatcher used.
    ASSERT_NE(wThenStd, stdThenW);

    std::vector<uint8_t> dst(pixels, 0);
    ASSERT_EQ(QZ_ImageEnhancement2(m_src.data(), dst.data(), 0, kHgh, kWid, &wenh, 2, 0.0), 0);
    EXPECT_EQ(dst, wThenStd);
    wenh.id = 0x102;
    ASSERT_EQ(QZ_ImageEnhancement2(m_src.data(), dst.data(), 0, kHgh, kWid, &wenh, 0x102, 0.0), 0);
    EXPECT_EQ(dst, stdThenW);
}

TEST_F(EnhancementDispatchTest, StopDuringTheSecondPassKeepsTheClientCallback) {
    QZ_WEnhPar wenh{0x102, m_w, m_std};
    QZ_SetupProgressCallback(logProgress);
    // The first report above 60 lies in the second pass's range of 50 to 130, so the stop comes in
    // that pass and gives 29.
    g_progress.stopAfter = 60;
    std::vector<uint8_t> dst(m_src.size(), 0);
    EXPECT_EQ(QZ_ImageEnhancement2(m_src.data(), dst.data(), 0, kHgh, kWid, &wenh, 0x102, 0.0), 29);
    EXPECT_EQ(QZ_SetupProgressCallback(nullptr), logProgress);
}

// With n = 3 gains g0, g1, g2 the finest band takes g2, the next g1, and all
// coarser bands g0.
TEST_F(EnhancementDispatchTest, LevelTablesOfTheRunningCorrection) {
    QZ_LCEnhPar lc{};
    lc.dbEnh = m_db;
    lc.dbEnh.id = 5;
    lc.levels = 3;
    const float gains[] = {0.75f, 1.0f, 1.25f};
    const float powers[] = {0.5f, 1.0f, 1.5f};
    std::memcpy(lc.levelGain, gains, sizeof gains);
    std::memcpy(lc.levelPower, powers, sizeof powers);
    std::vector<uint8_t> dst(m_src.size(), 0);
    ASSERT_EQ(QZ_ImageEnhancement2(m_src.data(), dst.data(), 0, kHgh, kWid, &lc, 5, 0.0), 0);
    // The tables are read after the run: band b asks for level levels - b, so band 0 asks
    // QZ_LCLevelGain(6, 6) and gets g2 = 1.25, band 1 asks (5, 6) and gets g1, and bands 2 and 5
    // get g0.
    const int32_t levels = 6;
    const struct {
        int32_t band;
        float gain;
        float power;
    } cases[] = {{0, 1.25f, 1.5f}, {1, 1.0f, 1.0f}, {2, 0.75f, 0.5f}, {5, 0.75f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.band);
        EXPECT_EQ(QZ_LCLevelGain(levels - c.band, levels), c.gain);
        EXPECT_EQ(QZ_LCLevelPower(levels - c.band, levels), c.power);
    }
    // A set in memory that claims more levels than its tables hold reads
    // the last table entry, never past it.
    lc.levels = 5000;
    // With 5000 levels, the finest band takes entry 999, which the check of 2.0 below expects as
    // the last entry of the table.
    lc.levelGain[999] = 2.0f;
    ASSERT_EQ(QZ_ImageEnhancement2(m_src.data(), dst.data(), 0, kHgh, kWid, &lc, 5, 0.0), 0);
    EXPECT_EQ(QZ_LCLevelGain(levels, levels), 2.0f);
}

// Resolution 0.0 runs a multi-band set with its own resolution.
TEST_F(EnhancementDispatchTest, MultiBandResolution) {
    QZ_MBEnhPar mb{};
    mb.id = 6;
    mb.resolution = 0.1;
    mb.bandCount = 4;
    const double limits[] = {0.05, 0.08, 0.1, 0.2};
    for (int k = 0; k < 4; ++k) {
        // Band 1 runs in mode 2 and the other three in mode 0, each with its own limit.
        mb.bands[k].mode = k == 1 ? 2 : 0;
        mb.bands[k].amp = 2.0;
        mb.bands[k].sigmaFactor = 1.0;
        mb.bands[k].limit = limits[k];
        mb.bands[k].w = m_w;
        mb.bands[k].std = m_std;
    }
    // Each output starts with a different fill (0, 1, 2, 3), so a buffer the run left untouched
    // cannot equal another.
    std::vector<uint8_t> own(m_src.size(), 0);
    std::vector<uint8_t> same(m_src.size(), 1);
    std::vector<uint8_t> other(m_src.size(), 2);
    ASSERT_EQ(QZ_ImageEnhancement2(m_src.data(), own.data(), 0, kHgh, kWid, &mb, 6, 0.0), 0)
        << lastTrace();
    // 0.1 is the set's own resolution, so it must give the same image as 0.0, and 0.5 must not.
    ASSERT_EQ(QZ_ImageEnhancement2(m_src.data(), same.data(), 0, kHgh, kWid, &mb, 6, 0.1), 0);
    ASSERT_EQ(QZ_ImageEnhancement2(m_src.data(), other.data(), 0, kHgh, kWid, &mb, 6, 0.5), 0);
    EXPECT_EQ(own, same);
    EXPECT_NE(own, other);
    // The same set runs through an object.
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 6, &mb), 0);
    std::vector<uint8_t> viaObject(m_src.size(), 3);
    // The object call passes no resolution, and its result must equal the run with the set's own.
    ASSERT_EQ(
        QZ_IEObjectEnhance(m_object, m_src.data(), viaObject.data(), 0, kHgh, kWid, 0, 0, 0, 0), 0);
    EXPECT_EQ(viaObject, own);
}

TEST_F(EnhancementDispatchTest, OneBlockParameterFile) {
    std::vector<uint8_t> dst(m_src.size(), 0);
    // The identity record leaves the image as it is, so dst equals m_src.
    EXPECT_EQ(QZ_ImageEnhancement(m_src.data(), dst.data(), 0, kHgh, kWid,
                                  (kFilterDir + "/fastenh_identity.txt").c_str(), 0.0),
              0);
    EXPECT_EQ(dst, m_src);
    const std::string missing = path("missing.txt");
    // A path that was never written fails to open: status 3, with the path quoted in the trace.
    EXPECT_EQ(QZ_ImageEnhancement(m_src.data(), dst.data(), 0, kHgh, kWid, missing.c_str(), 0.0),
              3);
    EXPECT_EQ(lastTrace(), "Failed opening parameter file \"" + missing + "\"");
    const std::string broken = path("broken.txt");
    // The file opens but a number is expected where "not-a-number" stands, so reading its contents
    // fails with status 4.
    writeText(broken, "ID: 3\nw5\nnot-a-number\n");
    EXPECT_EQ(QZ_ImageEnhancement(m_src.data(), dst.data(), 0, kHgh, kWid, broken.c_str(), 0.0), 4);
    EXPECT_EQ(lastTrace(), "Failed interpreting contents of parameter file \"" + broken + "\"");
}

}  // namespace
