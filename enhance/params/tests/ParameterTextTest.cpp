/*
 * Exercises the engine's parameter text blocks and files through its public read and write calls
 * only. The fixture installs a trace callback that collects every reported routine and message, so
 * each test checks a call's status and the message it left. Helpers build sets whose numbers all
 * have an exact six-decimal form, and roundTrip writes a block, reads it back and writes again, so
 * a test can demand byte-equal records and byte-equal text. The remaining tests cover the ID line,
 * malformed text, sets a writer must refuse, file errors, links and permissions, the process
 * locale and the shipped sample files.
 */
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>
#include <vrk_test/FileSizeLimit.h>
#include <vrk_test/PrivateDirectory.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FreeDeleter.h"

namespace {

// Every trace reported while recordTrace is installed, as routine and message in call order;
// cleared by SetUp and before each case, so its size and last entry belong to the call under test.
std::vector<std::pair<std::string, std::string>> g_traces;

// Copies both strings into the vector, so later checks never read a pointer the engine handed to
// the callback.
void recordTrace(const char* routine, const char* message) {
    g_traces.emplace_back(routine, message);
}

using Owned = std::unique_ptr<void, vrk::qz::FreeDeleter>;

// Zeroes all 16 bytes before copying at most 15, so the name always ends in a terminator and the
// bytes after it are zero; records built this way then compare equal with memcmp when their names
// match.
void setField(char (&field)[16], const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

// Values with an exact six-decimal form, so that text and record agree byte
// for byte; seed makes sets of one kind differ.
template <typename Record>
void fillStd(Record& r, int seed) {
    // head runs from seed*10-20 upward; seed 1 gives -10, -9, -8, -7.
    for (int i = 0; i < 4; ++i) {
        r.head[i] = seed * 10 + i - 20;
    }
    setField(r.oriFilter, "orient1");
    r.oriMode = seed % 3;
    for (int i = 0; i < 3; ++i) {
        // Multiples of 0.25 have a short binary form, so their six-decimal text reads back as the
        // same float; seed 1 gives 0.25, 0.5, 0.75.
        r.oriPar[i] = 0.25f * static_cast<float>(seed + i);
    }
    setField(r.preFilter, "aver3:S");
    r.prePar[0] = 1.5f;
    r.prePar[1] = -0.125f * static_cast<float>(seed);
    setField(r.enhFilter, "ENH2");
    for (int i = 0; i < 8; ++i) {
        // enhPar[i] = 0.5*(i - seed); with seed 1 this is -0.5, 0, 0.5, 1.0 and so on.
        r.enhPar[i] = 0.5f * static_cast<float>(i - seed);
    }
    // Seed 1 gives 1025, the "\n1025" line that MalformedBlocks finds to swap a digit for a
    // letter.
    r.tailPar = 1024.0f + static_cast<float>(seed);
}

// Odd seeds name the filter "w15", even ones "w3"; wPar[i] = 0.0625*(i + seed), so makeW(1) starts
// with 0.0625, the "0.062500" the locale test looks for.
QZ_WPar makeW(int seed) {
    QZ_WPar w{};
    setField(w.wFilter, seed % 2 ? "w15" : "w3");
    for (int i = 0; i < 6; ++i) {
        w.wPar[i] = 0.0625f * static_cast<float>(i + seed);
    }
    return w;
}

// Fills the Std part first, then the band-only names and the extra parameter slots past the Std
// ones (oriPar[3..4], prePar[2], enhPar[8]), each an exact six-decimal value.
fusebandPars makeBand(int seed) {
    fusebandPars b{};
    fillStd(b, seed);
    setField(b.oriAlgo, "stdtrq");
    setField(b.preAlgo, "nag:UV");
    setField(b.enhAlgo, "hp1:M");
    b.oriPar[3] = 2.0f;
    b.oriPar[4] = -2.5f;
    b.prePar[2] = 0.75f;
    b.enhPar[8] = 100.0f;
    return b;
}

// The two sub-bands get seeds 1 and 2 so a mix-up between them shows; the ID is the caller's, so
// one set can be tried under several IDs of kind 4.
QZ_DBEnhPar makeDB(int32_t id) {
    QZ_DBEnhPar db{};
    db.id = id;
    fillStd(db.lowBand, 1);
    fillStd(db.detailBand, 2);
    db.smoothSize = 3;
    db.scale = 50;
    db.gain = 1.25f;
    db.flags = 0x104;
    db.globalScale = 100;
    return db;
}

// Formats a set, reads the text back and formats again.
struct RoundTrip {
    // -1 until the first call; afterwards the status of the last call made, so a failure at any
    // step is reported as that step's status.
    int32_t status = -1;
    int32_t id = 0;
    std::string text;
    // Empty when the second write failed.
    std::string again;
    // The first size bytes of the set the reader allocated, for memcmp against the caller's
    // record.
    std::vector<unsigned char> bytes;
};

// size is the caller's record size; copying that many bytes assumes the reader made a set at least
// that large, which holds when the ID names the record's own kind.
RoundTrip roundTrip(int32_t id, const void* set, size_t size) {
    RoundTrip result;
    char* text = nullptr;
    result.status = QZ_WriteParametersU(id, set, &text);
    if (result.status != 0) {
        return result;
    }
    // Owned frees the text when roundTrip returns, after it has been copied and parsed.
    const Owned ownedText(text);
    result.text = text;
    void* read = nullptr;
    result.status = QZ_ReadParametersU(text, &result.id, &read);
    if (result.status != 0) {
        return result;
    }
    const Owned ownedSet(read);
    const auto* bytes = static_cast<const unsigned char*>(read);
    result.bytes.assign(bytes, bytes + size);
    char* again = nullptr;
    // Writes under the ID the reader reported rather than the one passed in, so an ID changed by
    // the read shows in again as well as in id.
    result.status = QZ_WriteParametersU(result.id, read, &again);
    if (result.status == 0) {
        result.again = again;
        // Freed at once, since again is already copied and nothing else uses the pointer.
        std::free(again);
    }
    return result;
}

template <typename Record>
void expectRoundTrip(int32_t id, const Record& set) {
    // The ID in hex, since the kind sits in its low four bits and the variant bits above read
    // plainly only in hex.
    SCOPED_TRACE(::testing::Message() << "ID " << std::hex << id);
    const RoundTrip trip = roundTrip(id, &set, sizeof set);
    ASSERT_EQ(trip.status, 0);
    EXPECT_EQ(trip.id, id);
    // memcmp covers the whole record, bytes after name terminators included, so the fill helpers
    // must leave those bytes zero for this to pass.
    EXPECT_EQ(std::memcmp(trip.bytes.data(), &set, sizeof set), 0) << trip.text;
    // The second text must equal the first: once read, a set formats to the same bytes again.
    EXPECT_EQ(trip.again, trip.text);
}

class ParameterTextTest : public ::testing::Test {
  protected:
    // Each test starts with no traces and its own callback installed; TearDown removes the
    // callback so no later call reaches recordTrace.
    void SetUp() override {
        g_traces.clear();
        QZ_SetupErrorTraceCallback(recordTrace);
    }
    void TearDown() override { QZ_SetupErrorTraceCallback(nullptr); }

    // Every file a test makes lies inside m_dir, which is what lets tests check that nothing else
    // appeared in the folder.
    std::string path(const char* name) const { return (m_dir / name).string(); }

    // Binary mode keeps the bytes as given, so the CRLF and length tests write exactly the line
    // ends they mean.
    void writeFile(const std::string& file, const std::string& text) const {
        std::ofstream(file, std::ios::binary) << text;
    }

    // Reads text as a block: status, with the set released.
    int32_t readText(std::string text, int32_t* id = nullptr) {
        // text is taken by value, so the engine is handed the copy's buffer and the caller's
        // string stays as it was.
        int32_t setId = 0;
        void* set = nullptr;
        const int32_t status = QZ_ReadParametersU(text.data(), &setId, &set);
        // std::free on a null pointer does nothing, so a failed read needs no branch here.
        std::free(set);
        if (id != nullptr) {
            *id = setId;
        }
        return status;
    }

    // Empty when nothing was traced, which the one successful LevelLines case expects.
    std::string lastTrace() const { return g_traces.empty() ? "" : g_traces.back().second; }

    vrk::test::PrivateDirectory m_dir{"qzrestore-params"};
};

// The kind is the low four bits of each ID (0xC004 is kind 4, 0x4205 kind 5), the bits above a
// variant the reader accepts; every kind from 1 to 8 is tried once.
TEST_F(ParameterTextTest, EveryKindRoundTripsByteForByte) {
    QZ_StdPar std{};
    fillStd(std, 1);
    expectRoundTrip(1, std);

    QZ_WPar w = makeW(1);
    expectRoundTrip(3, w);

    QZ_WEnhPar wenh{};
    wenh.id = 0x102;
    wenh.w = makeW(2);
    fillStd(wenh.std, 3);
    expectRoundTrip(0x102, wenh);

    expectRoundTrip(0xC004, makeDB(0xC004));

    // The LC and MB records are built on the heap for their size; the LC table is filled to its
    // full 1000 levels, the most the reader takes.
    auto lc = std::make_unique<QZ_LCEnhPar>();
    *lc = QZ_LCEnhPar{};
    lc->dbEnh = makeDB(0x4205);
    lc->levels = 1000;
    for (int i = 0; i < 1000; ++i) {
        lc->levelGain[i] = 0.5f * static_cast<float>(i);
        lc->levelPower[i] = -0.25f * static_cast<float>(i % 7);
    }
    expectRoundTrip(0x4205, *lc);

    auto mb = std::make_unique<QZ_MBEnhPar>();
    *mb = QZ_MBEnhPar{};
    mb->id = 0x106;
    mb->resolution = 0.125;
    // All 20 bands, the most the reader takes; a count of 21 is refused elsewhere.
    mb->bandCount = 20;
    for (int i = 0; i < 20; ++i) {
        mb->bands[i].mode = i % 4;
        // Steps of 0.5 on a double stay exact in six decimals, so the record still compares byte
        // for byte.
        mb->bands[i].amp = 1.0 + 0.5 * i;
        mb->bands[i].sigmaFactor = 0.75;
        mb->bands[i].limit = -2.0 * i;
        mb->bands[i].w = makeW(i);
        fillStd(mb->bands[i].std, i);
    }
    expectRoundTrip(0x106, *mb);

    QZ_FUSEPar fuse{};
    fuse.id = 7;
    fuse.flags = 3;
    fuse.spare = -4;
    fuse.speed = 50.0f;
    fuse.reduceSigma = 1.5f;
    fuse.downSamplFactor = 2.0f;
    fuse.expandS = 0.375f;
    fuse.expandT = 0.625f;
    fuse.gain = 1.75f;
    fuse.bandA = makeBand(1);
    fuse.bandB = makeBand(2);
    expectRoundTrip(7, fuse);

    expectRoundTrip(8, makeBand(3));
}

// A block starts with its ID line and ends its lines with a line feed alone.
TEST_F(ParameterTextTest, WrittenText) {
    QZ_StdPar std{};
    fillStd(std, 0);
    std.enhPar[0] = 0.5f;
    char* text = nullptr;
    ASSERT_EQ(QZ_WriteParametersU(1, &std, &text), 0);
    const Owned owned(text);
    EXPECT_EQ(std::string(text).substr(0, 6), "ID: 1\n");
    EXPECT_NE(std::string(text).find("\nENH2\n0.500000\n"), std::string::npos) << text;
    EXPECT_EQ(std::string(text).find('\r'), std::string::npos);

    const fusebandPars band = makeBand(0);
    char* bandText = nullptr;
    ASSERT_EQ(QZ_WriteParametersU(8, &band, &bandText), 0);
    EXPECT_EQ(std::string(bandText).substr(0, 6), "ID: 8\n");
    std::free(bandText);

    // 0x10 has kind 0, which names no set: the writer answers 4 and the trace shows the ID as
    // written in hex.
    EXPECT_EQ(QZ_WriteParametersU(0x10, &std, &text), 4);
    EXPECT_EQ(lastTrace(), "Unhandled parameter format 0x10");
}

// The stored format holds six decimals: a value with more is written
// rounded, not refused, and reads back as the value nearest its text, of
// the field's type; a double as well as a float.
TEST_F(ParameterTextTest, NumbersAreKeptToSixDecimals) {
    QZ_StdPar std{};
    fillStd(std, 0);
    // 0.350000024f prints as 0.350000 and reads back as 0.35f, a different float; 4.0e-7 and
    // -2.4e-7 print as 0.000000 and -0.000000 and read back as zero, which EXPECT_EQ against 0.0f
    // takes for either sign.
    std.enhPar[0] = 0.350000024f;
    std.enhPar[1] = 4.0e-7f;
    std.enhPar[2] = -2.4e-7f;
    char* text = nullptr;
    ASSERT_EQ(QZ_WriteParametersU(1, &std, &text), 0);
    const Owned ownedText(text);
    EXPECT_NE(std::string(text).find("\nENH2\n0.350000\n0.000000\n-0.000000\n"), std::string::npos)
        << text;
    int32_t id = 0;
    void* read = nullptr;
    ASSERT_EQ(QZ_ReadParametersU(text, &id, &read), 0);
    const Owned ownedSet(read);
    const auto& back = *static_cast<const QZ_StdPar*>(read);
    EXPECT_EQ(back.enhPar[0], 0.35f);
    EXPECT_NE(back.enhPar[0], std.enhPar[0]);
    EXPECT_EQ(back.enhPar[1], 0.0f);
    EXPECT_EQ(back.enhPar[2], 0.0f);
    EXPECT_EQ(back.tailPar, std.tailPar);

    auto mb = std::make_unique<QZ_MBEnhPar>();
    *mb = QZ_MBEnhPar{};
    mb->id = 6;
    // A double keeps more than six decimals, but the text holds six: 0.1234567 is written as
    // 0.123457 and reads back as that double.
    mb->resolution = 0.1234567;
    char* mbText = nullptr;
    ASSERT_EQ(QZ_WriteParametersU(6, mb.get(), &mbText), 0);
    const Owned ownedMbText(mbText);
    void* mbRead = nullptr;
    ASSERT_EQ(QZ_ReadParametersU(mbText, &id, &mbRead), 0);
    const Owned ownedMb(mbRead);
    EXPECT_EQ(static_cast<const QZ_MBEnhPar*>(mbRead)->resolution, 0.123457);
}

TEST_F(ParameterTextTest, StdValuesWithoutIdLineAndHexadecimalIds) {
    QZ_StdPar std{};
    fillStd(std, 2);
    char* text = nullptr;
    ASSERT_EQ(QZ_WriteParametersU(1, &std, &text), 0);
    const std::string withId(text);
    std::free(text);
    // Drops the first line "ID: 1\n"; a block without an ID line is read as kind 1.
    const std::string bare = withId.substr(withId.find('\n') + 1);
    int32_t id = 0;
    EXPECT_EQ(readText(bare, &id), 0);
    EXPECT_EQ(id, 1);

    QZ_WPar w = makeW(0);
    ASSERT_EQ(QZ_WriteParametersU(3, &w, &text), 0);
    // The text after "ID: 3\n", whose six characters substr(6) skips, is the W lines alone.
    const std::string wLines = std::string(text).substr(6);
    std::free(text);
    // The ID line holds hex digits without a prefix, so "102" is 0x102, kind 2, whose block is the
    // Std lines followed by the W lines.
    EXPECT_EQ(readText("ID: 102\n" + bare + wLines, &id), 0);
    EXPECT_EQ(id, 0x102);
}

TEST_F(ParameterTextTest, MalformedBlocks) {
    QZ_StdPar std{};
    fillStd(std, 1);
    char* text = nullptr;
    ASSERT_EQ(QZ_WriteParametersU(1, &std, &text), 0);
    const std::string good(text);
    std::free(text);
    std::string letter = good;
    letter.replace(letter.find("\n1025"), 5, "\n1O25");  // a letter O for a zero
    std::string notANumber = good;
    notANumber.replace(notANumber.find("\n0.500000"), 9, "\n-nan");
    std::string overflow = good;
    overflow.replace(overflow.find("\n0.500000"), 9, "\n1e999");
    std::string longName = good;
    // "orient1_and_more" is 7 + 9 = 16 characters, filling the field with no room left for a
    // terminator.
    longName.replace(longName.find("orient1"), 7, "orient1_and_more");

    struct Case {
        const char* what;
        std::string text;
        int32_t status;
        const char* trace;
    };
    // Each case gives its own status and message: an unaccepted variant bit answers 30 rather than
    // 4, and an ID too wide for 32 bits is traced as FFFFFFFF.
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() / 2), 4, "Failed parsing enh block"},
        {"letter for a number", letter, 4, "Failed parsing enh block"},
        {"name of 16 characters", longName, 4, "Failed parsing enh block"},
        {"not a number", notANumber, 4, "Failed parsing enh block"},
        {"beyond the float range", overflow, 4, "Failed parsing enh block"},
        {"kind 0", "ID: 10\n", 4, "Unhandled parameter format 10"},
        {"unaccepted bit", "ID: 1004\n", 30, "Unhandled parameter format 1004"},
        {"ID beyond 32 bits", "ID: 123456789\n", 4, "Unhandled parameter format FFFFFFFF"},
        {"21 bands", "ID: 6\n21\n0.5\n", 4, "Failed parsing MBEnh header"},
        {"W name missing", "ID: 3\n", 4, "Failed parsing W block"},
        {"empty FastEnh", "ID: 8\n", 4, "Failed parsing fusebandPars"},
        {"FUSE header", "ID: 7\n1\n2\n", 4, "Failed parsing block for FUSE[0]"},
    };
    for (const Case& c : cases) {
        g_traces.clear();
        EXPECT_EQ(readText(c.text), c.status) << c.what;
        // A failed read reports exactly one trace, and it comes from QZ_ReadParametersU itself.
        ASSERT_EQ(g_traces.size(), 1u) << c.what;
        EXPECT_EQ(g_traces[0].first, "QZ_ReadParametersU");
        EXPECT_EQ(g_traces[0].second, c.trace) << c.what;
    }
}

// head is the text of a kind-5 set with level count 0; each case appends a count line and level
// lines of the form index;gain;exponent.
TEST_F(ParameterTextTest, LevelLines) {
    auto lc = std::make_unique<QZ_LCEnhPar>();
    *lc = QZ_LCEnhPar{};
    lc->dbEnh = makeDB(5);
    lc->levels = 0;
    char* text = nullptr;
    ASSERT_EQ(QZ_WriteParametersU(5, lc.get(), &text), 0);
    std::string head(text);
    std::free(text);
    // The trimmed text ends right after the DB lines, so each case supplies the count itself.
    head.resize(head.size() - 2);  // without the count line "0\n"

    struct Case {
        const char* lines;
        int32_t status;
        const char* trace;
    };
    // Level indexes start at 1 and must match their line: "2;..." on the first line fails as band
    // (0), while a line short of its exponent fails as block (1), the zero-based line; 1e39 is
    // beyond the float range even though a double holds it.
    const Case cases[] = {
        {"2\n1;0.5;1.0\n2;0.25;2.0\n", 0, ""},
        {"1\n2;0.5;1.0\n", 4, "Failed parsing LC band (0)"},
        {"2\n1;0.5;1.0\n2;0.25\n", 4, "Failed parsing LC block (1)"},
        {"1001\n", 4, "Failed parsing LC block N"},
        {"x\n", 4, "Failed parsing LC block N"},
        // Gains and exponents that are not finite numbers are no level.
        {"1\n1;nan;1.000000\n", 4, "Failed parsing LC block (0)"},
        {"2\n1;0.5;1.0\n2;0.5;inf\n", 4, "Failed parsing LC block (1)"},
        {"1\n1;1e999;1.0\n", 4, "Failed parsing LC block (0)"},
        {"1\n1;1e39;1.0\n", 4, "Failed parsing LC block (0)"},
    };
    for (const Case& c : cases) {
        g_traces.clear();
        EXPECT_EQ(readText(head + c.lines), c.status) << c.lines;
        EXPECT_EQ(lastTrace(), c.trace) << c.lines;
    }
}

// With 1000 levels of 1e38 and -1e38, each level line carries two numbers of 46 or 47 characters,
// about 100 characters a line, so the block passes the 65535-character limit long before its end.
TEST_F(ParameterTextTest, BlockLongerThanAFileReadIsRefused) {
    auto lc = std::make_unique<QZ_LCEnhPar>();
    *lc = QZ_LCEnhPar{};
    lc->dbEnh = makeDB(5);
    lc->levels = 1000;
    for (int i = 0; i < 1000; ++i) {
        lc->levelGain[i] = 1e38f;  // 39 digits before the point
        lc->levelPower[i] = -1e38f;
    }
    char* text = nullptr;
    EXPECT_EQ(QZ_WriteParametersU(5, lc.get(), &text), 4);
    // A refused block hands out no text, so the caller has nothing to free.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(lastTrace(), "Parameter block longer than 65535 characters");
}

// A set whose text the reader would refuse, or read into other fields, is
// refused by the writer: no text and no file claims to hold it.
TEST_F(ParameterTextTest, SetsThatCannotBeReadBackAreNotWritten) {
    // Each set here would format to text the reader refuses or reads into other fields; the writer
    // must refuse it with 4 and no text.
    QZ_StdPar noPreFilter{};
    fillStd(noPreFilter, 1);
    setField(noPreFilter.preFilter, "");
    QZ_WPar twoWords = makeW(1);
    setField(twoWords.wFilter, "w 3");
    fusebandPars fullField = makeBand(1);
    std::memset(fullField.enhAlgo, 'a', sizeof fullField.enhAlgo);
    QZ_StdPar notANumber{};
    fillStd(notANumber, 2);
    notANumber.enhPar[3] = std::numeric_limits<float>::quiet_NaN();
    // A multi-band set whose bands run their Std sets alone, the W sets
    // left empty; a FUSE set that restores band B alone, band A left empty.
    auto stdBands = std::make_unique<QZ_MBEnhPar>();
    *stdBands = QZ_MBEnhPar{};
    stdBands->id = 6;
    stdBands->resolution = 0.125;
    stdBands->bandCount = 2;
    for (int i = 0; i < 2; ++i) {
        stdBands->bands[i].mode = 2;
        stdBands->bands[i].amp = 1.5;
        stdBands->bands[i].limit = 1.0 + i;
        fillStd(stdBands->bands[i].std, i);
    }
    QZ_FUSEPar bandBOnly{};
    bandBOnly.id = 7;
    bandBOnly.flags = 2;
    bandBOnly.downSamplFactor = 2.0f;
    bandBOnly.bandB = makeBand(2);
    auto infiniteLevel = std::make_unique<QZ_LCEnhPar>();
    *infiniteLevel = QZ_LCEnhPar{};
    infiniteLevel->dbEnh = makeDB(5);
    infiniteLevel->levels = 2;
    // The second level's exponent is infinite; the trace counts levels from 1, so it names Level
    // 2.
    infiniteLevel->levelPower[1] = std::numeric_limits<float>::infinity();
    // Counts above the tables: the text would hold the count, but only the
    // entries the record has.
    auto tooManyLevels = std::make_unique<QZ_LCEnhPar>(*infiniteLevel);
    tooManyLevels->levelPower[1] = 1.0f;
    tooManyLevels->levels = 1001;
    auto tooManyBands = std::make_unique<QZ_MBEnhPar>(*stdBands);
    tooManyBands->bandCount = 21;
    // Without levels every band runs with the tables' first entries, which
    // a file without level lines reads back as 0.
    auto firstGainWithoutLevels = std::make_unique<QZ_LCEnhPar>(*tooManyLevels);
    firstGainWithoutLevels->levels = 0;
    firstGainWithoutLevels->levelGain[0] = 1.5f;
    auto firstPowerWithoutLevels = std::make_unique<QZ_LCEnhPar>(*tooManyLevels);
    // A negative count is taken as no levels, yet a non-zero first entry would still be lost: the
    // trace names Level 1 with count -3.
    firstPowerWithoutLevels->levels = -3;
    firstPowerWithoutLevels->levelGain[0] = 0.0f;
    firstPowerWithoutLevels->levelPower[0] = 0.5f;

    struct Case {
        const char* what;
        int32_t id;
        const void* set;
        const char* trace;
    };
    const Case cases[] = {
        {"empty name", 1, &noPreFilter, "Name \"\" cannot be read back"},
        {"name of two words", 3, &twoWords, "Name \"w 3\" cannot be read back"},
        {"name filling its field", 8, &fullField, "Name \"aaaaaaaaaaaaaaaa\" cannot be read back"},
        {"not a number", 1, &notANumber, "Value nan cannot be read back"},
        {"empty W sets", 6, stdBands.get(), "Name \"\" cannot be read back"},
        {"empty band A", 7, &bandBOnly, "Name \"\" cannot be read back"},
        {"infinite exponent", 5, infiniteLevel.get(), "Level 2 cannot be read back"},
        {"1001 levels", 5, tooManyLevels.get(), "Level count 1001 cannot be read back"},
        {"21 bands", 6, tooManyBands.get(), "Band count 21 cannot be read back"},
        {"first gain without levels", 5, firstGainWithoutLevels.get(),
         "Level 1 cannot be read back with level count 0"},
        {"first exponent without levels", 5, firstPowerWithoutLevels.get(),
         "Level 1 cannot be read back with level count -3"},
    };
    for (const Case& c : cases) {
        g_traces.clear();
        char* text = nullptr;
        // text is printed on failure so an unexpected block shows what was written.
        EXPECT_EQ(QZ_WriteParametersU(c.id, c.set, &text), 4) << c.what << "\n" << text;
        EXPECT_EQ(text, nullptr) << c.what;
        std::free(text);
        EXPECT_EQ(lastTrace(), c.trace) << c.what;
    }

    // A stored file is not replaced by one that cannot be read back.
    const std::string file = path("mb.txt");
    auto stored = std::make_unique<QZ_MBEnhPar>(*stdBands);
    for (int i = 0; i < 2; ++i) {
        stored->bands[i].w = makeW(i);
    }
    // A readable set is stored first, with its W names filled; the next write of the same file
    // with empty W names must be refused.
    ASSERT_EQ(QZ_WriteParametersMBEnh(file.c_str(), stored.get()), 0);
    EXPECT_EQ(QZ_WriteParametersMBEnh(file.c_str(), stdBands.get()), 4);
    auto readBack = std::make_unique<QZ_MBEnhPar>();
    *readBack = QZ_MBEnhPar{};
    ASSERT_EQ(QZ_ReadParametersMBEnh(file.c_str(), readBack.get()), 0);
    // Band 1's wPar[5] is 0.0625*(5 + 1) = 0.375 from the first write; finding it shows the
    // refused write left the stored file as it was.
    EXPECT_EQ(readBack->bands[1].w.wPar[5], stored->bands[1].w.wPar[5]);
}

TEST_F(ParameterTextTest, SingleKindFiles) {
    QZ_WEnhPar wenh{};
    wenh.id = 2;
    wenh.w = makeW(1);
    fillStd(wenh.std, 1);
    const std::string wenhFile = path("wenh.txt");
    ASSERT_EQ(QZ_WriteParametersWEnh(wenhFile.c_str(), &wenh), 0);
    QZ_WEnhPar readBack{};
    ASSERT_EQ(QZ_ReadParametersWEnh(wenhFile.c_str(), &readBack), 0);
    EXPECT_EQ(std::memcmp(&readBack, &wenh, sizeof wenh), 0);

    QZ_DBEnhPar db = makeDB(4);
    const QZ_DBEnhPar before = db;
    g_traces.clear();
    // A file of kind 2 given to the DB reader answers 20 and leaves the caller's record byte for
    // byte as before.
    EXPECT_EQ(QZ_ReadParametersDBEnh(wenhFile.c_str(), &db), 20);
    EXPECT_EQ(lastTrace(), "Invalid parameter file \"" + wenhFile + "\"");
    EXPECT_EQ(std::memcmp(&db, &before, sizeof db), 0) << "the caller's record is untouched";

    QZ_StdPar std{};
    EXPECT_EQ(QZ_ReadParameters(wenhFile.c_str(), &std), 20) << "Std files hold ID 1 only";

    const std::string missing = path("missing.txt");
    // A missing file answers 3 on reading, and a file in a missing folder answers 5 on writing,
    // each with the path in the trace.
    EXPECT_EQ(QZ_ReadParametersW(missing.c_str(), &wenh.w), 3);
    EXPECT_EQ(lastTrace(), "Failed opening parameter file \"" + missing + "\"");

    const std::string noDir = path("no/such/dir.txt");
    EXPECT_EQ(QZ_WriteParametersW(noDir.c_str(), &wenh.w), 5);
    EXPECT_EQ(lastTrace(), "Failed creating parameter file \"" + noDir + "\"");
}

// No path names no file: every writer refuses it as its reader does,
// rather than ending the process.
TEST_F(ParameterTextTest, ANullPathIsRefusedByEveryReaderAndWriter) {
    QZ_StdPar std{};
    fillStd(std, 1);
    QZ_WPar w = makeW(1);
    QZ_WEnhPar wenh{};
    wenh.id = 2;
    wenh.w = makeW(2);
    fillStd(wenh.std, 2);
    QZ_DBEnhPar db = makeDB(4);
    auto lc = std::make_unique<QZ_LCEnhPar>();
    *lc = QZ_LCEnhPar{};
    lc->dbEnh = makeDB(5);
    auto mb = std::make_unique<QZ_MBEnhPar>();
    *mb = QZ_MBEnhPar{};
    mb->id = 6;
    QZ_FUSEPar fuse{};
    fuse.id = 7;
    fuse.bandA = makeBand(1);
    fuse.bandB = makeBand(2);
    fusebandPars band = makeBand(3);
    // Writers answer 5 and readers 3 for a null path, with "(null)" in place of the name in the
    // trace.
    const struct {
        const char* routine;
        int32_t status;
        std::function<int32_t()> call;
    } cases[] = {
        {"QZ_WriteParameters", 5, [&] { return QZ_WriteParameters(nullptr, &std); }},
        {"QZ_WriteParametersW", 5, [&] { return QZ_WriteParametersW(nullptr, &w); }},
        {"QZ_WriteParametersWEnh", 5, [&] { return QZ_WriteParametersWEnh(nullptr, &wenh); }},
        {"QZ_WriteParametersDBEnh", 5, [&] { return QZ_WriteParametersDBEnh(nullptr, &db); }},
        {"QZ_WriteParametersLCEnh", 5, [&] { return QZ_WriteParametersLCEnh(nullptr, lc.get()); }},
        {"QZ_WriteParametersMBEnh", 5, [&] { return QZ_WriteParametersMBEnh(nullptr, mb.get()); }},
        {"QZ_WriteParametersFUSE", 5, [&] { return QZ_WriteParametersFUSE(nullptr, &fuse); }},
        {"QZ_WriteParametersFastEnh", 5, [&] { return QZ_WriteParametersFastEnh(nullptr, &band); }},
        {"QZ_WriteParametersBin", 5, [&] { return QZ_WriteParametersBin(nullptr, &std); }},
        {"QZ_ReadParameters", 3, [&] { return QZ_ReadParameters(nullptr, &std); }},
        {"QZ_ReadParametersLCEnh", 3, [&] { return QZ_ReadParametersLCEnh(nullptr, lc.get()); }},
        {"QZ_ReadParametersBin", 3, [&] { return QZ_ReadParametersBin(nullptr, &std); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        g_traces.clear();
        EXPECT_EQ(c.call(), c.status);
        ASSERT_FALSE(g_traces.empty());
        EXPECT_EQ(g_traces.back().first, c.routine);
        EXPECT_EQ(g_traces.back().second,
                  std::string(c.status == 5 ? "Failed creating" : "Failed opening") +
                      " parameter file \"(null)\"");
    }
    // No writer left any file behind in the test folder.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
}

// A single-kind writer formats the set by its ID: an ID of another kind
// would read the caller's record past its end and store a set its own
// reader refuses. Such an ID is refused before any file is touched. (The
// records lie inside larger ones, so that what the old reading past them
// found is a well-formed set.)
TEST_F(ParameterTextTest, SingleKindWritersRefuseIdsOfAnotherKind) {
    auto lc = std::make_unique<QZ_LCEnhPar>();
    *lc = QZ_LCEnhPar{};
    lc->dbEnh = makeDB(5);
    // lcAsDB gives the LC writer a set whose inner ID names kind 4; zeros is reused by the last
    // three cases, each of which stamps its own ID before writing.
    auto lcAsDB = std::make_unique<QZ_LCEnhPar>(*lc);
    lcAsDB->dbEnh.id = 4;
    auto zeros = std::make_unique<QZ_LCEnhPar>();
    *zeros = QZ_LCEnhPar{};
    const struct {
        const char* routine;
        int32_t id;
        std::function<int32_t(const char*)> write;
    } cases[] = {
        {"QZ_WriteParametersDBEnh", 5,
         [&](const char* file) { return QZ_WriteParametersDBEnh(file, &lc->dbEnh); }},
        {"QZ_WriteParametersLCEnh", 4,
         [&](const char* file) { return QZ_WriteParametersLCEnh(file, lcAsDB.get()); }},
        {"QZ_WriteParametersWEnh", 7,
         [&](const char* file) {
             reinterpret_cast<QZ_WEnhPar*>(zeros.get())->id = 7;
             return QZ_WriteParametersWEnh(file, reinterpret_cast<QZ_WEnhPar*>(zeros.get()));
         }},
        {"QZ_WriteParametersMBEnh", 1,
         [&](const char* file) {
             reinterpret_cast<QZ_MBEnhPar*>(zeros.get())->id = 1;
             return QZ_WriteParametersMBEnh(file, reinterpret_cast<QZ_MBEnhPar*>(zeros.get()));
         }},
        {"QZ_WriteParametersFUSE", 6,
         [&](const char* file) {
             reinterpret_cast<QZ_FUSEPar*>(zeros.get())->id = 6;
             return QZ_WriteParametersFUSE(file, reinterpret_cast<QZ_FUSEPar*>(zeros.get()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        const std::string file = path("stored.txt");
        // A stored file stands before each refused write, so the checks below see whether it was
        // touched.
        writeFile(file, "stored before");
        g_traces.clear();
        EXPECT_EQ(c.write(file.c_str()), 4);
        ASSERT_FALSE(g_traces.empty());
        EXPECT_EQ(g_traces.front().first, c.routine);
        // std::to_string gives decimal digits, which match the hex trace only because every ID
        // here is below 10.
        EXPECT_EQ(g_traces.front().second, "Unhandled parameter format 0x" + std::to_string(c.id));
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "stored before");
        // The stored file must be the only entry in the folder, so no file of the writer's own is
        // left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// IDs whose variant bits their kind does not take are refused by every
// writer: the reader refuses them, and in a container every block after
// them with them. Every ID the reader takes is still written.
TEST_F(ParameterTextTest, WritersRefuseIdsTheirReaderRefuses) {
    // The LC record is the largest kind, so whatever kind an ID names, the writer reads only
    // inside this record.
    auto set = std::make_unique<QZ_LCEnhPar>();
    *set = QZ_LCEnhPar{};
    set->dbEnh = makeDB(0x104);
    // Each ID pairs a kind with variant bits the reader refuses for it; 0x104 is refused although
    // kind 4 takes 0x4004, 0x8004 and 0xC004.
    for (const int32_t id : {0x1001, 0x104, 0x1004, 0x202, 0x1005, 0x206, 0x107, 0x108, 0x103}) {
        SCOPED_TRACE(::testing::Message() << std::hex << id);
        g_traces.clear();
        char* text = nullptr;
        EXPECT_EQ(QZ_WriteParametersU(id, set.get(), &text), 4);
        EXPECT_EQ(text, nullptr);
        std::free(text);
        char expected[64];
        std::snprintf(expected, sizeof expected, "Unhandled parameter format 0x%x",
                      static_cast<uint32_t>(id));
        EXPECT_EQ(lastTrace(), expected);
    }
    const std::string file = path("db.txt");
    // db.txt was never written, so its absence shows the refused writes created no file.
    for (const int32_t id : {0x104, 0x1004}) {
        set->dbEnh.id = id;
        EXPECT_EQ(QZ_WriteParametersDBEnh(file.c_str(), &set->dbEnh), 4) << std::hex << id;
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    // Every ID the reader takes for kind 4 is written, and the record read back matches the one
    // written byte for byte.
    for (const int32_t id : {4, 0x4004, 0x8004, 0xC004}) {
        set->dbEnh.id = id;
        EXPECT_EQ(QZ_WriteParametersDBEnh(file.c_str(), &set->dbEnh), 0) << std::hex << id;
        QZ_DBEnhPar readBack{};
        ASSERT_EQ(QZ_ReadParametersDBEnh(file.c_str(), &readBack), 0);
        EXPECT_EQ(std::memcmp(&readBack, &set->dbEnh, sizeof readBack), 0);
    }
}

// A written file holds no carriage return, and the reader accepts CRLF line ends as well.
TEST_F(ParameterTextTest, FileLineEndsAndLength) {
    QZ_WPar w = makeW(3);
    const std::string file = path("w.txt");
    ASSERT_EQ(QZ_WriteParametersW(file.c_str(), &w), 0);
    std::ifstream in(file, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find('\r'), std::string::npos);

    std::string crlf;
    for (char c : written) {
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    crlf.pop_back();  // last line without its line feed: "...\r"
    // The second pop drops that carriage return too, so the last value ends the file with no line
    // end at all.
    crlf.pop_back();
    writeFile(file, crlf);
    QZ_WPar readBack{};
    ASSERT_EQ(QZ_ReadParametersW(file.c_str(), &readBack), 0);
    EXPECT_EQ(std::memcmp(&readBack, &w, sizeof w), 0);

    // Only the first 65536 bytes are read: values beyond them are missing.
    writeFile(file, "ID: 3\n" + std::string(65530, '\n') + written.substr(6));
    EXPECT_EQ(QZ_ReadParametersW(file.c_str(), &readBack), 4);
}

// A Bin file is the raw record, 124 bytes for the Std kind.
TEST_F(ParameterTextTest, BinFiles) {
    QZ_StdPar std{};
    fillStd(std, 4);
    // The bytes of 0x0A0D0A0D are carriage returns and line feeds; they come back unchanged, so
    // nothing translates line ends.
    std.head[0] = 0x0A0D0A0D;  // line-end bytes travel unchanged
    const std::string file = path("std.bin");
    ASSERT_EQ(QZ_WriteParametersBin(file.c_str(), &std), 0);
    EXPECT_EQ(std::filesystem::file_size(file), 124u);
    QZ_StdPar readBack{};
    ASSERT_EQ(QZ_ReadParametersBin(file.c_str(), &readBack), 0);
    EXPECT_EQ(std::memcmp(&readBack, &std, sizeof std), 0);

    // A file shorter than the record answers 4 with a "Failed reading" trace.
    writeFile(file, std::string(100, 'x'));
    EXPECT_EQ(QZ_ReadParametersBin(file.c_str(), &readBack), 4);
    EXPECT_EQ(lastTrace(), "Failed reading parameter file \"" + file + "\"");
}

// A writer that cannot write all its bytes leaves the file it was to
// replace as it was, and nothing of its own beside it.
TEST_F(ParameterTextTest, AFailedWriteLeavesTheStoredFileWhole) {
    const QZ_WPar w = makeW(2);
    QZ_StdPar std{};
    fillStd(std, 3);
    const struct {
        const char* name;
        std::function<int32_t(const char*)> write;
    } writers[] = {
        {"w.txt", [&](const char* file) { return QZ_WriteParametersW(file, &w); }},
        {"std.bin", [&](const char* file) { return QZ_WriteParametersBin(file, &std); }},
    };
    const std::string stored = "stored before";
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::string file = path(writer.name);
        writeFile(file, stored);
        // The block runs in a death-test child, so the size limit set there stays out of the test
        // process; the child prints its findings on stderr and exits with 0, and that line is
        // matched against the expected text.
        EXPECT_EXIT(
            {
                g_traces.clear();
                int32_t status = 0;
                {
                    const vrk::test::FileSizeLimit limit(32);
                    status = writer.write(file.c_str());
                }
                std::ifstream in(file, std::ios::binary);
                const std::string kept((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                int files = 0;
                for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
                    // Counts entries whose name begins with the writer's file name; exactly one
                    // means the stored file and nothing of the writer's beside it.
                    files += entry.path().filename().string().starts_with(writer.name) ? 1 : 0;
                }
                std::fprintf(stderr, "status %d, \"%s\", %s, %d file(s)\n", status,
                             lastTrace().c_str(), kept == stored ? "kept" : "lost", files);
                std::_Exit(0);
            },
            testing::ExitedWithCode(0),
            "status 6, \"Failed writing parameter file \"" + file + "\"\", kept, 1 file");
    }
}

// A file is replaced where a link to it points, with the permissions it had.
TEST_F(ParameterTextTest, ReplacingAFileKeepsItsLinkAndPermissions) {
    // The write goes through the link; afterwards the link is still a link, the target holds the
    // new set and keeps the owner-read, owner-write and group-read permissions it had.
    const QZ_WPar w = makeW(4);
    const std::string target = path("target.txt");
    const std::string link = path("link.txt");
    writeFile(target, "old");
    std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read);
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(QZ_WriteParametersW(link.c_str(), &w), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    QZ_WPar readBack{};
    ASSERT_EQ(QZ_ReadParametersW(target.c_str(), &readBack), 0);
    EXPECT_EQ(std::memcmp(&readBack, &w, sizeof w), 0);
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

TEST_F(ParameterTextTest, NumbersIgnoreTheProcessLocale) {
    // The first locale that setlocale accepts is used; each of these writes numbers with a decimal
    // comma.
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "sv_SE.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : locales) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    QZ_WPar w = makeW(1);
    const RoundTrip trip = roundTrip(3, &w, sizeof w);
    // The C locale is restored before the assertions, since a failed ASSERT returns early and
    // would leave the process locale changed for later tests.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(trip.status, 0);
    EXPECT_NE(trip.text.find("0.062500"), std::string::npos) << trip.text;
    EXPECT_EQ(std::memcmp(trip.bytes.data(), &w, sizeof w), 0);
}

TEST_F(ParameterTextTest, ShippedSampleFilesParse) {
    // QZ_EXAMPLES_FILTER_DIR is a macro the build defines; the sample files are read from there.
    const std::string dir = QZ_EXAMPLES_FILTER_DIR;
    QZ_StdPar std{};
    EXPECT_EQ(QZ_ReadParameters((dir + "/std.txt").c_str(), &std), 0);
    EXPECT_STREQ(std.oriFilter, "orient1");
    QZ_WPar w{};
    EXPECT_EQ(QZ_ReadParametersW((dir + "/w.txt").c_str(), &w), 0);
    EXPECT_STREQ(w.wFilter, "w5");
    fusebandPars fast{};
    EXPECT_EQ(QZ_ReadParametersFastEnh((dir + "/fastenh_identity.txt").c_str(), &fast), 0);
    EXPECT_EQ(fast.enhPar[0], 1.0f) << "gain 1";
    EXPECT_EQ(fast.enhPar[1], 0.0f) << "offset 0";
    EXPECT_STREQ(fast.enhAlgo, "nop");

    // The container: a header line of kind 0, then the three blocks.
    std::ifstream in(dir + "/container.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text.substr(0, 6), "ID: 0\n");
    std::vector<int32_t> ids;
    // The search starts at 1 to skip the header's own ID line; each block is read from its ID line
    // with the rest of the file after it, and the ID the reader reports is collected.
    for (size_t at = text.find("ID:", 1); at != std::string::npos; at = text.find("ID:", at + 1)) {
        int32_t id = 0;
        EXPECT_EQ(readText(text.substr(at), &id), 0);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 8}));
}

}  // namespace
