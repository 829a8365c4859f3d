// Enhancement objects: handles checked against the live objects, entries of
// unknown kinds refused, the speed table, rate ordering, clipping, masks, and
// every kind of entry run through an object.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "IEObject.h"
#include "ObjectTestSupport.h"

namespace {

using vrk::qz::testing::kFilterDir;
using vrk::qz::testing::traces;

fusebandPars identityBand() {
    fusebandPars band{};
    EXPECT_EQ(QZ_ReadParametersFastEnh((kFilterDir + "/fastenh_identity.txt").c_str(), &band), 0);
    return band;
}

QZ_FUSEPar fuseSet(float speed) {
    QZ_FUSEPar fuse{};
    fuse.id = 7;
    fuse.speed = speed;
    fuse.reduceSigma = 1.0f;
    fuse.downSamplFactor = 2.0f;
    fuse.gain = 1.0f;
    fuse.bandA = identityBand();
    fuse.bandB = identityBand();
    return fuse;
}

// A FUSE set whose two bands run the steered stages, its pre-enhancement
// through the named averaging set.
QZ_FUSEPar restoringFuseSet(const char* preFilter) {
    fusebandPars band = identityBand();
    std::memset(band.preFilter, 0, sizeof band.preFilter);
    std::strncpy(band.preFilter, preFilter, sizeof band.preFilter - 1);
    for (char* algo : {band.oriAlgo, band.preAlgo, band.enhAlgo}) {
        std::strcpy(algo, "stdtrq");
    }
    QZ_FUSEPar fuse = fuseSet(50.0f);
    fuse.flags = 3;
    fuse.bandA = band;
    fuse.bandB = band;
    return fuse;
}

// A two-band set of the sample Std set in both bands.
QZ_DBEnhPar twoBandSet(const QZ_StdPar& std, int32_t id) {
    QZ_DBEnhPar db{};
    db.id = id;
    db.lowBand = std;
    db.detailBand = std;
    db.smoothSize = 3;
    db.scale = 50;
    db.gain = 1.0f;
    db.globalScale = 100;
    return db;
}

std::vector<uint8_t> randomImage(size_t pixels, uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<uint8_t> image(pixels);
    for (uint8_t& v : image) {
        v = static_cast<uint8_t>(value(generator));
    }
    return image;
}

// A mask image whose region is the square of rows and columns 40 to 55.
std::vector<uint8_t> squareMask(int16_t hgh, int16_t wid) {
    std::vector<uint8_t> mask(static_cast<size_t>(hgh) * wid, 0);
    for (int r = 40; r < 56; ++r) {
        for (int c = 40; c < 56; ++c) {
            mask[static_cast<size_t>(r) * wid + c] = 1;
        }
    }
    return mask;
}

class IEObjectTest : public vrk::qz::testing::ObjectTest {
  protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    }

    // An entry that add or set refused for its id names the id in the trace.
    static void expectUnhandledFormatTrace(int32_t id) {
        ASSERT_FALSE(traces().empty());
        EXPECT_EQ(traces().back().first, "QZ_IEObjectAddParameter");
        char expected[64];
        std::snprintf(expected, sizeof expected, "Unhandled parameter format %X",
                      static_cast<uint32_t>(id));
        EXPECT_EQ(lastTrace(), expected);
    }
};

TEST_F(IEObjectTest, DestroyedAndForgedHandlesAreRefused) {
    IEObject* gone = nullptr;
    ASSERT_EQ(QZ_IEObjectCreate(&gone), 0);
    IEObject* stale = gone;
    ASSERT_EQ(QZ_IEObjectDestroy(&gone), 0);
    // A forged handle: an address that was never an object's, here one that
    // does not even point at an object-sized block.
    int32_t notAnObject[4] = {0x13358552, 0, 0, 0};
    IEObject* forged = reinterpret_cast<IEObject*>(notAnObject);
    const fusebandPars band = identityBand();
    uint8_t pixel = 0;
    for (IEObject* handle : {stale, forged, static_cast<IEObject*>(nullptr)}) {
        int32_t value = 7;
        void* set = nullptr;
        float rate = 0.0f;
        EXPECT_EQ(QZ_IEObjectDestroy(&handle), 34);
        EXPECT_EQ(QZ_IEObjectSetImageResolution(handle, 1.0), 34);
        EXPECT_EQ(QZ_IEObjectCreateMask(handle, &pixel, 1, 1), 34);
        EXPECT_EQ(QZ_IEObjectDestroyMask(handle), 34);
        EXPECT_EQ(QZ_IEObjectAddParameter(handle, 8, &band), 34);
        EXPECT_EQ(QZ_IEObjectSetParameter(handle, 0, 8, &band), 34);
        EXPECT_EQ(QZ_IEObjectGetParameter(handle, 0, &value, &set), 34);
        EXPECT_EQ(QZ_IEObjectGetParameterCount(handle, &value), 34);
        EXPECT_EQ(QZ_IEObjectSortParameters(handle, &pixel, 0, 1, 1, 0, 0, 0.0f, 1, -1, &rate), 34);
        EXPECT_EQ(QZ_IEObjectSpeedToIndex(handle, 0, &value), 34);
        EXPECT_EQ(value, 7) << "index untouched";
        EXPECT_EQ(QZ_IEObjectEnhance(handle, &pixel, &pixel, 0, 1, 1, 0, 0, 0, 0), 34);
    }
    EXPECT_EQ(notAnObject[0], 0x13358552);
}

TEST_F(IEObjectTest, CreateIntoAVariableHoldingGarbage) {
    IEObject* handle = reinterpret_cast<IEObject*>(uintptr_t{0xDEADBEEF});
    ASSERT_EQ(QZ_IEObjectCreate(&handle), 0);
    int32_t n = -1;
    EXPECT_EQ(QZ_IEObjectGetParameterCount(handle, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(QZ_IEObjectDestroy(&handle), 0);
}

// An entry of a kind without sets has nothing to run: adding or setting one
// is refused and the entries stay as they were.
TEST_F(IEObjectTest, UnknownKindsAreRefused) {
    const fusebandPars band = identityBand();
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 8, &band), 0);
    for (const int32_t id : {0, 9, 15, 0x1000, -16}) {
        SCOPED_TRACE(id);
        traces().clear();
        EXPECT_EQ(QZ_IEObjectAddParameter(m_object, id, &band), 4);
        EXPECT_EQ(count(), 1);
        EXPECT_EQ(QZ_IEObjectSetParameter(m_object, 0, id, &band), 4);
        EXPECT_EQ(ids(), std::vector<int32_t>{8});
        expectUnhandledFormatTrace(id);
    }
    int32_t id = 0;
    void* set = nullptr;
    EXPECT_EQ(QZ_IEObjectSetParameter(m_object, 1, 8, &band), 32);
    EXPECT_EQ(QZ_IEObjectSetParameter(m_object, -1, 8, &band), 32);
    EXPECT_EQ(QZ_IEObjectGetParameter(m_object, 1, &id, &set), 32);
    ASSERT_EQ(QZ_IEObjectGetParameter(m_object, 0, &id, &set), 0);
    EXPECT_EQ(std::memcmp(set, &band, sizeof band), 0);
}

TEST_F(IEObjectTest, SpeedTableMapsSpeedsToEntries) {
    for (const float speed : {20.0f, 60.0f, 100.9f}) {
        const QZ_FUSEPar fuse = fuseSet(speed);
        ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &fuse), 0);
    }
    int32_t index = -1;
    EXPECT_EQ(QZ_IEObjectSpeedToIndex(m_object, 0, &index), 30) << "invalid after an add";
    EXPECT_EQ(index, 0);
    ASSERT_EQ(QZ_IEObjectBuildSpeedTable(m_object, false), 0);
    for (int32_t speed = 0; speed <= 101; ++speed) {
        const int32_t expected = speed <= 20 ? 0 : speed <= 60 ? 1 : speed <= 100 ? 2 : 3;
        ASSERT_EQ(QZ_IEObjectSpeedToIndex(m_object, speed, &index), 0);
        EXPECT_EQ(index, expected) << "speed " << speed;
    }
    for (const int32_t speed : {-1, 102}) {
        index = -1;
        EXPECT_EQ(QZ_IEObjectSpeedToIndex(m_object, speed, &index), 30);
        EXPECT_EQ(index, 0);
    }
    // One set of another kind leaves the table invalid.
    const fusebandPars band = identityBand();
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 8, &band), 0);
    EXPECT_EQ(QZ_IEObjectBuildSpeedTable(m_object, false), 30);
    index = -1;
    EXPECT_EQ(QZ_IEObjectSpeedToIndex(m_object, 50, &index), 30);
    EXPECT_EQ(index, 0);
}

// A set put in place of an entry is what the speed table then describes:
// speeds follow its speed, and a set of another kind leaves no table.
TEST_F(IEObjectTest, SettingAnEntryKeepsTheSpeedTableTrueToTheSets) {
    for (const float speed : {20.0f, 60.0f, 100.0f}) {
        const QZ_FUSEPar fuse = fuseSet(speed);
        ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &fuse), 0);
    }
    ASSERT_EQ(QZ_IEObjectBuildSpeedTable(m_object, false), 0);
    const QZ_FUSEPar faster = fuseSet(80.0f);
    ASSERT_EQ(QZ_IEObjectSetParameter(m_object, 1, 7, &faster), 0);
    int32_t index = -1;
    for (const auto& [speed, expected] : {std::pair{20, 0}, {21, 1}, {80, 1}, {81, 2}, {101, 3}}) {
        ASSERT_EQ(QZ_IEObjectSpeedToIndex(m_object, speed, &index), 0) << speed;
        EXPECT_EQ(index, expected) << speed;
    }
    const fusebandPars band = identityBand();
    ASSERT_EQ(QZ_IEObjectSetParameter(m_object, 0, 8, &band), 0);
    for (const int32_t speed : {0, 50, 101}) {
        index = -1;
        EXPECT_EQ(QZ_IEObjectSpeedToIndex(m_object, speed, &index), 30) << speed;
        EXPECT_EQ(index, 0) << speed;
    }
}

TEST_F(IEObjectTest, IndexEqualToCountCopies) {
    const std::vector<uint8_t> src = randomImage(6 * 5, 1);
    std::vector<uint8_t> dst(src.size(), 0);
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, src.data(), dst.data(), 0, 6, 5, 0, 0, 0, 0), 0);
    EXPECT_EQ(dst, src);
    std::vector<uint16_t> wide(30, 0x1234);
    std::vector<uint16_t> wideOut(30, 0);
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, wide.data(), wideOut.data(), 1, 6, 5, 0, 0, 0, 0), 0);
    EXPECT_EQ(wideOut, wide);
    std::vector<uint8_t> same = src;
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, same.data(), same.data(), 0, 6, 5, 0, 0, 0, 0), 0);
    EXPECT_EQ(same, src);
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, src.data(), dst.data(), 0, 6, 5, 0, 0, 0, 1), 32);
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, src.data(), dst.data(), 0, 6, 5, 0, 0, 0, -1), 32);
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, src.data(), dst.data(), 0, 6, 5, 0, 0, 1, 0), 32);
    // A missing image is refused before anything is read or written.
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, nullptr, dst.data(), 0, 6, 5, 0, 0, 0, 0), 33);
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, src.data(), nullptr, 0, 6, 5, 0, 0, 0, 0), 33);
}

TEST(IEObjectClipTest, ClampsOnlyWhenMinIsBelowMax) {
    const struct {
        int32_t min;
        int32_t max;
        std::vector<int32_t> expected;
    } cases[] = {
        {0, 0, {0, 5, 10, 200, 255}},
        {10, 10, {0, 5, 10, 200, 255}},
        {20, 10, {0, 5, 10, 200, 255}},
        {5, 200, {5, 5, 10, 200, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max);
        std::vector<uint8_t> bytes = {0, 5, 10, 200, 255};
        QZ_IEObjectClip(bytes.data(), 0, 1, 5, c.min, c.max);
        EXPECT_EQ(std::vector<int32_t>(bytes.begin(), bytes.end()), c.expected);
    }
    std::vector<uint16_t> unsignedValues = {0, 100, 40000, 65535};
    QZ_IEObjectClip(unsignedValues.data(), 1, 2, 2, 50, 50000);
    EXPECT_EQ(unsignedValues, (std::vector<uint16_t>{50, 100, 40000, 50000}));
    std::vector<int16_t> signedValues = {-32768, -5, 5, 32767};
    QZ_IEObjectClip(signedValues.data(), 2, 2, 2, -10, 10);
    EXPECT_EQ(signedValues, (std::vector<int16_t>{-10, -5, 5, 10}));
}

TEST_F(IEObjectTest, SortingAnEmptyObjectMapsEverySpeedToTheCopy) {
    uint8_t pixel = 0;
    float rate = 0.0f;
    ASSERT_EQ(QZ_IEObjectSortParameters(m_object, &pixel, 0, 1, 1, 0, 0, 0.0f, 1, -1, &rate), 0);
    EXPECT_EQ(rate, -1.0f);
    for (const int32_t speed : {0, 50, 101}) {
        int32_t index = -1;
        ASSERT_EQ(QZ_IEObjectSpeedToIndex(m_object, speed, &index), 0);
        EXPECT_EQ(index, 0);
    }
    EXPECT_EQ(QZ_IEObjectSortParameters(m_object, &pixel, 3, 1, 1, 0, 0, 0.0f, 1, -1, &rate), 20);
}

// One run that ends before the clock moves still gives a finite rate.
// An ID whose variant bits its kind does not take would run, then be saved
// as a block that every read refuses: adding or setting one is refused, and
// every ID a parameter file can hold is still taken.
TEST_F(IEObjectTest, IdsNoParameterFileCanHoldAreRefused) {
    auto set = std::make_unique<QZ_LCEnhPar>();
    *set = QZ_LCEnhPar{};
    const fusebandPars band = identityBand();
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 8, &band), 0);
    for (const int32_t id : {0x1001, 0x104, 0x1004, 0x202, 0x1005, 0x206, 0x107, 0x108}) {
        SCOPED_TRACE(::testing::Message() << std::hex << id);
        traces().clear();
        EXPECT_EQ(QZ_IEObjectAddParameter(m_object, id, set.get()), 30);
        EXPECT_EQ(QZ_IEObjectSetParameter(m_object, 0, id, set.get()), 30);
        EXPECT_EQ(ids(), std::vector<int32_t>{8});
        expectUnhandledFormatTrace(id);
    }
    const std::vector<int32_t> accepted = {1, 2,     0x102,  3,      4, 0x4004, 0x8004, 0xC004,
                                           5, 0x205, 0x4005, 0xC205, 6, 0x106,  7,      8};
    for (const int32_t id : accepted) {
        EXPECT_EQ(QZ_IEObjectAddParameter(m_object, id, set.get()), 0) << std::hex << id;
    }
    EXPECT_EQ(count(), 1 + static_cast<int32_t>(accepted.size()));
}

// The two-band and multi-band restorations read the variant bits from the
// set, a parameter file stores the entry's ID: the object's copy holds the
// entry's ID, so that an image enhanced before a save and load is the image
// enhanced after, even when the caller's set said otherwise or the lent set
// was changed.
TEST_F(IEObjectTest, TheSetThatRunsIsTheSetThatIsSaved) {
    QZ_StdPar std{};
    ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &std), 0);
    const QZ_DBEnhPar db = twoBandSet(std, 0x8004);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 4, &db), 0);
    int32_t id = 0;
    void* stored = nullptr;
    ASSERT_EQ(QZ_IEObjectGetParameter(m_object, 0, &id, &stored), 0);
    EXPECT_EQ(static_cast<QZ_DBEnhPar*>(stored)->id, 4);

    const int16_t hgh = 96;
    const int16_t wid = 128;
    const std::vector<uint8_t> src = randomImage(static_cast<size_t>(hgh) * wid, 9);
    auto enhance = [&](IEObject* object) {
        std::vector<uint8_t> dst(src.size(), 0);
        EXPECT_EQ(QZ_IEObjectEnhance(object, src.data(), dst.data(), 0, hgh, wid, 0, 0, 0, 0), 0)
            << lastTrace();
        return dst;
    };
    const std::vector<uint8_t> before = enhance(m_object);
    const std::string file = path("db.txt");
    ASSERT_EQ(QZ_IEObjectWriteParameterFileENC(m_object, file.c_str(), 0), 0);
    IEObject* loaded = nullptr;
    ASSERT_EQ(QZ_IEObjectCreate(&loaded), 0);
    int32_t n = 0;
    ASSERT_EQ(QZ_IEObjectReadParameterFile(loaded, file.c_str(), &n), 0);
    EXPECT_EQ(enhance(loaded), before);
    QZ_IEObjectDestroy(&loaded);

    // The low pass the set asks for does change the image: set through an
    // entry of its own ID, it runs.
    ASSERT_EQ(QZ_IEObjectSetParameter(m_object, 0, 0x8004, &db), 0);
    const std::vector<uint8_t> lowPassed = enhance(m_object);
    EXPECT_NE(lowPassed, before);
    ASSERT_EQ(QZ_IEObjectSetParameter(m_object, 0, 4, &db), 0);
    ASSERT_EQ(QZ_IEObjectGetParameter(m_object, 0, &id, &stored), 0);
    static_cast<QZ_DBEnhPar*>(stored)->id = 0x8004;
    EXPECT_EQ(enhance(m_object), before);
}

// Timing one entry without a place for its rate still times it and reports
// its failures.
TEST_F(IEObjectTest, RateOfOneEntryWithoutAPlaceForIt) {
    const fusebandPars band = identityBand();
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 8, &band), 0);
    const std::vector<uint8_t> src = randomImage(64 * 64, 2);
    EXPECT_EQ(QZ_IEObjectSortParameters(m_object, src.data(), 0, 64, 64, 0, 0, 0.0f, 1, 0, nullptr),
              0);
    EXPECT_EQ(QZ_IEObjectSortParameters(m_object, src.data(), 0, 64, 64, 0, 0, 0.0f, 1, 2, nullptr),
              32);
}

TEST_F(IEObjectTest, RateOfOneQuickRunIsFinite) {
    const fusebandPars band = identityBand();
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 8, &band), 0);
    const std::vector<uint8_t> src = randomImage(64 * 64, 2);
    float rate = -1.0f;
    ASSERT_EQ(QZ_IEObjectSortParameters(m_object, src.data(), 0, 64, 64, 0, 0, 0.0f, 1, 0, &rate),
              0);
    EXPECT_TRUE(std::isfinite(rate));
    EXPECT_GT(rate, 0.0f);
}

// A measured speed is kept as the object's file holds it, so that the
// object read back from its file sends every speed to the same entry. A
// rate of 0.049999997 against 1 is a speed a hair below 5, which the file
// holds as 5.000000.
TEST(FuseSpeedTest, AMeasuredSpeedIsKeptAsAParameterFileHoldsIt) {
    const struct {
        float rate;
        float maxRate;
        int32_t truncated;
    } cases[] = {{0.049999997f, 1.0f, 5}, {1.0f, 3.0f, 33}, {2.5f, 2.5f, 100}, {0.0f, 2.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const float speed = vrk::qz::fuseSpeed(c.rate, c.maxRate);
        char text[64];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(speed));
        EXPECT_EQ(std::strtof(text, nullptr), speed);
        EXPECT_NEAR(speed, c.rate * 100.0f / c.maxRate, 5e-7f);
        EXPECT_EQ(static_cast<int32_t>(speed), c.truncated);
    }
}

TEST_F(IEObjectTest, SortingOrdersByRateAndSetsFuseSpeeds) {
    const QZ_FUSEPar fuse = fuseSet(0.0f);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &fuse), 0);
    }
    const std::vector<uint8_t> src = randomImage(64 * 64, 3);
    float rate = -1.0f;
    ASSERT_EQ(QZ_IEObjectSortParameters(m_object, src.data(), 0, 64, 64, 0, 0, 0.0f, 2, -1, &rate),
              0);
    EXPECT_GT(rate, 0.0f);
    float previous = -1.0f;
    for (int32_t i = 0; i < 3; ++i) {
        int32_t id = 0;
        void* set = nullptr;
        ASSERT_EQ(QZ_IEObjectGetParameter(m_object, i, &id, &set), 0);
        const float speed = static_cast<const QZ_FUSEPar*>(set)->speed;
        EXPECT_GE(speed, previous) << "ascending rates give ascending speeds";
        EXPECT_LE(speed, 100.0f);
        previous = speed;
    }
    EXPECT_EQ(previous, 100.0f) << "the fastest set";
    int32_t index = -1;
    EXPECT_EQ(QZ_IEObjectSpeedToIndex(m_object, 101, &index), 0);
    EXPECT_EQ(index, 3);

    // Read back from its file, the object sends every speed to the same
    // entry.
    const std::string file = path("sorted.txt");
    ASSERT_EQ(QZ_IEObjectWriteParameterFileENC(m_object, file.c_str(), 0), 0);
    IEObject* loaded = nullptr;
    ASSERT_EQ(QZ_IEObjectCreate(&loaded), 0);
    int32_t n = 0;
    EXPECT_EQ(QZ_IEObjectReadParameterFile(loaded, file.c_str(), &n), 0);
    for (int32_t speed = 0; speed <= 101; ++speed) {
        int32_t sorted = -1;
        int32_t read = -2;
        EXPECT_EQ(QZ_IEObjectSpeedToIndex(m_object, speed, &sorted), 0);
        EXPECT_EQ(QZ_IEObjectSpeedToIndex(loaded, speed, &read), 0);
        EXPECT_EQ(read, sorted) << speed;
    }
    QZ_IEObjectDestroy(&loaded);
}

// Every kind runs through an object: each entry's result is the dispatcher's
// result for the same set, and the copy index leaves the image alone.
TEST_F(IEObjectTest, EveryKindRunsThroughAnObject) {
    int32_t n = 0;
    ASSERT_EQ(QZ_IEObjectReadParameterFile(m_object, (kFilterDir + "/container.txt").c_str(), &n),
              0);
    QZ_StdPar std{};
    ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &std), 0);
    QZ_WPar w{};
    ASSERT_EQ(QZ_ReadParametersW((kFilterDir + "/w.txt").c_str(), &w), 0);
    QZ_WEnhPar wenh{2, w, std};
    const QZ_DBEnhPar db = twoBandSet(std, 4);
    QZ_LCEnhPar lc{};
    lc.dbEnh = db;
    lc.dbEnh.id = 5;
    lc.levels = 2;
    lc.levelGain[0] = lc.levelGain[1] = 1.0f;
    lc.levelPower[0] = lc.levelPower[1] = 1.0f;
    const QZ_FUSEPar fuse = fuseSet(50.0f);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 2, &wenh), 0);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 4, &db), 0);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 5, &lc), 0);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &fuse), 0);
    ASSERT_EQ(ids(), (std::vector<int32_t>{1, 3, 8, 2, 4, 5, 7}));

    const int16_t hgh = 96;
    const int16_t wid = 80;
    const std::vector<uint8_t> src = randomImage(static_cast<size_t>(hgh) * wid, 4);
    for (int32_t i = 0; i < count(); ++i) {
        int32_t id = 0;
        void* set = nullptr;
        ASSERT_EQ(QZ_IEObjectGetParameter(m_object, i, &id, &set), 0);
        SCOPED_TRACE(::testing::Message() << "ID " << id);
        std::vector<uint8_t> viaObject(src.size(), 0);
        std::vector<uint8_t> direct(src.size(), 1);
        ASSERT_EQ(
            QZ_IEObjectEnhance(m_object, src.data(), viaObject.data(), 0, hgh, wid, 0, 0, 0, i), 0)
            << lastTrace();
        ASSERT_EQ(QZ_ImageEnhancement2(src.data(), direct.data(), 0, hgh, wid, set, id, 0.0), 0);
        EXPECT_EQ(viaObject, direct);
    }
}

// With a mask, only its region changes, and an image of another size than
// the mask's is refused for every kind.
TEST_F(IEObjectTest, MaskConfinesEveryKindAndChecksTheSize) {
    const int16_t hgh = 96;
    const int16_t wid = 96;
    const std::vector<uint8_t> maskImage = squareMask(hgh, wid);
    QZ_StdPar std{};
    ASSERT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &std), 0);
    const QZ_FUSEPar fuse = fuseSet(50.0f);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 1, &std), 0);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &fuse), 0);
    ASSERT_EQ(QZ_IEObjectCreateMask(m_object, maskImage.data(), hgh, wid), 0);
    const IEObject& object = *vrk::qz::liveObject(m_object);
    ASSERT_NE(object.mask, nullptr);
    const QZ_FUSEMask& mask = *object.mask;

    const std::vector<uint8_t> src = randomImage(maskImage.size(), 5);
    for (int32_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        std::vector<uint8_t> dst(src.size(), 0);
        ASSERT_EQ(QZ_IEObjectEnhance(m_object, src.data(), dst.data(), 0, hgh, wid, 0, 0, 0, index),
                  0)
            << lastTrace();
        for (int r = 0; r < hgh; ++r) {
            for (int c = 0; c < wid; ++c) {
                const bool inBox = r >= mask.top && r < mask.top + mask.height && c >= mask.left &&
                                   c < mask.left + mask.width;
                const size_t at = static_cast<size_t>(r) * wid + c;
                if (!inBox) {
                    ASSERT_EQ(dst[at], src[at]) << r << "," << c;
                }
            }
        }
        // The same image enhanced in place.
        std::vector<uint8_t> inPlace = src;
        ASSERT_EQ(QZ_IEObjectEnhance(m_object, inPlace.data(), inPlace.data(), 0, hgh, wid, 0, 0, 0,
                                     index),
                  0);
        EXPECT_EQ(inPlace, dst);
        traces().clear();
        const std::vector<uint8_t> small(static_cast<size_t>(hgh - 1) * wid, 0);
        std::vector<uint8_t> smallOut(small.size(), 0);
        EXPECT_EQ(QZ_IEObjectEnhance(m_object, small.data(), smallOut.data(), 0, hgh - 1, wid, 0, 0,
                                     0, index),
                  12);
        EXPECT_EQ(lastTrace(), "Mask does not match image size");
    }
    EXPECT_EQ(QZ_IEObjectDestroyMask(m_object), 0);
    EXPECT_EQ(object.mask, nullptr);
    // Destroying an object that holds a mask frees the mask too (the
    // sanitizer build sees a leak otherwise).
    ASSERT_EQ(QZ_IEObjectCreateMask(m_object, maskImage.data(), hgh, wid), 0);
}

// Without a mask image there is no mask to set: the call is refused, and
// an object without a mask does not claim one, while one with a mask keeps
// it as it was.
TEST_F(IEObjectTest, ANullMaskImageIsRefused) {
    const int16_t hgh = 64;
    const int16_t wid = 72;
    EXPECT_EQ(QZ_IEObjectCreateMask(m_object, nullptr, hgh, wid), 33);
    EXPECT_EQ(lastTrace(), "Invalid mask image");
    EXPECT_EQ(vrk::qz::liveObject(m_object)->mask, nullptr);

    const std::vector<uint8_t> maskImage = squareMask(hgh, wid);
    ASSERT_EQ(QZ_IEObjectCreateMask(m_object, maskImage.data(), hgh, wid), 0);
    const QZ_FUSEMask* mask = vrk::qz::liveObject(m_object)->mask.get();
    const QZ_FUSEMask before = *mask;
    EXPECT_EQ(QZ_IEObjectCreateMask(m_object, nullptr, hgh, wid), 33);
    ASSERT_EQ(vrk::qz::liveObject(m_object)->mask.get(), mask);
    EXPECT_EQ(std::memcmp(mask, &before, sizeof before), 0);
}

// The mask is widened for the filters of every FUSE set of the object, the
// widest one deciding.
TEST_F(IEObjectTest, MaskIsWidenedForEveryFuseSet) {
    const int16_t hgh = 96;
    const int16_t wid = 96;
    const std::vector<uint8_t> maskImage = squareMask(hgh, wid);
    const QZ_FUSEPar narrow = restoringFuseSet("aver1");
    const QZ_FUSEPar wide = restoringFuseSet("aver15");
    const std::vector<uint8_t> src = randomImage(maskImage.size(), 6);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &narrow), 0);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &wide), 0);
    ASSERT_EQ(QZ_IEObjectCreateMask(m_object, maskImage.data(), hgh, wid), 0);
    const QZ_FUSEMask& mask = *vrk::qz::liveObject(m_object)->mask;
    // aver15 reaches 7 pixels: the box is the region widened by 7.
    EXPECT_EQ(mask.top, 33);
    EXPECT_EQ(mask.left, 33);
    EXPECT_EQ(mask.height, 30);
    EXPECT_EQ(mask.width, 30);
    std::vector<uint8_t> dst(src.size(), 0);
    EXPECT_EQ(QZ_IEObjectEnhance(m_object, src.data(), dst.data(), 0, hgh, wid, 0, 0, 0, 1), 0)
        << lastTrace();
    EXPECT_NE(dst, src);
}

}  // namespace
