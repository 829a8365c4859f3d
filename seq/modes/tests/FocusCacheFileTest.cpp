/*
 * Tests a cache file that stores computed B foci as entries, each keyed by a header and an
 * aperture curve. A store appends an entry after the last whole one. A find returns an open file
 * positioned at the first record of the first entry that matches and is whole. The fixture builds
 * a three-line focus table on a linear probe, stores it, and reads it back by passing the returned
 * file to the same focus-adding code. The tests cover the byte layout, damaged entries, recovery
 * of a damaged tail, a disabled cache, degenerate curves and writers in separate processes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/FocusCacheFile.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_utils/ByteOrder.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/ProbeFixtures.h"
#include "support/ScratchDirectory.h"

using vrk::FocusCacheFile;

namespace {

constexpr int kLines = 3;
constexpr int kChannels = 64;

// A file that cannot be opened yields an empty vector, because both stream iterators then start at
// end-of-stream.
std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is opened for both input and output so the existing bytes are kept and only four are
// overwritten; the file must already exist. The word is written little-endian, the byte order the
// layout test expects.
void writeWord(const std::filesystem::path& path, int64_t offset, int32_t value) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    unsigned char bytes[4];
    vrk::writeLE32(bytes, static_cast<uint32_t>(value));
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes), 4);
}

class FocusCacheFileTest : public ::testing::Test {
  protected:
    // The key and the curve together identify the entry, so any test that stores a second entry
    // first changes the key.
    FocusCacheFileTest() : probe(modestest::linearProbe()), dir("focus_cache") {
        curve.CreateLinear(4, 32, 300);
        key = FocusCacheFile::makeBHeader(kLines, 1000, 2000, 2000, probe.id, 32, 1540);
    }

    // The foci of the B focus step: one focused receive per line, read from
    // the file when one is given.
    void addFoci(FocusTable& table, FILE* file, int deviation = 1000) {
        // Each line gets the same distance, speed, curve and angle and differs only in its centre
        // element (200, 600, 1000) and its index key. A stored entry therefore holds three records
        // in line order, and a read must ask for them in that order.
        focusInfo info;
        table.initInfo(&info);
        info.focusDistance = 30000;
        info.soundSpeed = 1540;
        info.apertureCurve = &curve;
        for (int line = 0; line < kLines; ++line) {
            info.centerElement = 200 + 400 * line;
            info.angle = deviation;
            info.key = static_cast<int32_t>(FocusTable::createIndex(line, 0, 0, 0, 0));
            ASSERT_NE(table.add(file, &info, FOCUS_FOCUSED), nullptr) << line;
        }
    }

    // A new cache object is made on every call, so each find or store opens the file again and
    // sees only what is on disk.
    FocusCacheFile cache() const {
        return FocusCacheFile(dir.text().c_str(), FocusCacheFile::kBFile);
    }
    std::filesystem::path file() const { return dir.path() / FocusCacheFile::kBFile; }
    // One entry is the header, four bytes per curve value, then one record per line. The layout
    // test reads fourteen header words, so the curve values begin at byte 56.
    int64_t entryBytes() const {
        return FocusCacheFile::kHeaderBytes + 4 * curve.GetSize() +
               int64_t{kLines} * Focus::kRecordBytes;
    }
    int64_t firstRecord() const { return FocusCacheFile::kHeaderBytes + 4 * curve.GetSize(); }

    // The file returned by find is a temporary and is released at the end of this expression, so a
    // hit leaves nothing open.
    bool find() const { return cache().find(key, curve.GetValues(), kLines) != nullptr; }

    void storeOnce() {
        FocusTable computed(&probe, kChannels, 0);
        addFoci(computed, nullptr);
        ASSERT_TRUE(cache().store(key, curve.GetValues(), computed));
    }

    // The count is asserted first so that the loop never indexes past the shorter table; every
    // per-channel and per-row array is then compared element by element.
    static void expectSameFoci(const FocusTable& a, const FocusTable& b) {
        ASSERT_EQ(a.getFocusCount(), b.getFocusCount());
        for (unsigned int i = 0; i < a.getFocusCount(); ++i) {
            const Focus* x = a.getFocus(i);
            const Focus* y = b.getFocus(i);
            EXPECT_EQ(x->getFocusSize(), y->getFocusSize()) << i;
            EXPECT_EQ(x->getLoadFifoValue(), y->getLoadFifoValue()) << i;
            EXPECT_EQ(x->getTimeTillCenterAperture(), y->getTimeTillCenterAperture()) << i;
            auto same = [](const int* p, const int* q, int n) { return std::equal(p, p + n, q); };
            EXPECT_TRUE(same(x->getMuxId(), y->getMuxId(), Focus::kChannels)) << i;
            EXPECT_TRUE(same(x->getMuxSelection(), y->getMuxSelection(), Focus::kChannels)) << i;
            EXPECT_TRUE(same(x->getElementId(), y->getElementId(), Focus::kChannels)) << i;
            const int words = Focus::kRows * Focus::kWordsPerRow;
            EXPECT_TRUE(same(x->getDelayData(), y->getDelayData(), words)) << i;
            EXPECT_TRUE(same(x->getWeightData(), y->getWeightData(), words)) << i;
        }
    }

    QelProbe probe;
    modestest::ScratchDirectory dir;
    DynamicReceptionFunction curve;
    FocusCacheFile::Header key;
};

}  // namespace

TEST_F(FocusCacheFileTest, AMissStoresOneEntryThatTheNextSearchReadsBack) {
    EXPECT_FALSE(find());  // no file yet
    FocusTable computed(&probe, kChannels, 0);
    addFoci(computed, nullptr);
    ASSERT_TRUE(cache().store(key, curve.GetValues(), computed));
    ASSERT_EQ(std::filesystem::file_size(file()), static_cast<uintmax_t>(entryBytes()));

    FocusTable read(&probe, kChannels, 0);
    {
        // The handle is scoped so the file is closed before its size is checked again.
        FocusCacheFile::File hit = cache().find(key, curve.GetValues(), kLines);
        ASSERT_NE(hit, nullptr);
        // The records are read straight from this position, so the handle must be left just past
        // the curve values.
        EXPECT_EQ(std::ftell(hit.get()), firstRecord());
        addFoci(read, hit.get());
    }
    // A hit must not write anything, so the file still holds exactly one entry.
    EXPECT_EQ(std::filesystem::file_size(file()), static_cast<uintmax_t>(entryBytes()));
    expectSameFoci(computed, read);
    // Equal foci must also give equal load tables: the four arrays from getFocusData are compared
    // over getSize entries each.
    computed.buildDataTableToLoad(1);
    read.buildDataTableToLoad(1);
    ASSERT_EQ(computed.getSize(), read.getSize());
    for (int t = 0; t < 4; ++t) {
        EXPECT_TRUE(std::equal(computed.getFocusData()[t],
                               computed.getFocusData()[t] + computed.getSize(),
                               read.getFocusData()[t]))
            << t;
    }
}

// A table short of a focus it could not build stores nothing: its entry
// would hold fewer records than any search asks for.
TEST_F(FocusCacheFileTest, ATableThatCouldNotBuildEveryFocusIsNotStored) {
    FocusTable computed(&probe, kChannels, 0);
    addFoci(computed, nullptr);
    focusInfo refused;
    computed.initInfo(&refused);
    refused.centerElement = 640;
    refused.focusDistance = 20000;
    // An aperture one beyond the maximum makes add return null, so the table holds fewer foci than
    // it was given.
    refused.aperture = Focus::kMaxAperture + 1;
    ASSERT_EQ(computed.add(nullptr, &refused, FOCUS_FOCUSED), nullptr);
    EXPECT_FALSE(cache().store(key, curve.GetValues(), computed));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(FocusCacheFileTest, AnotherKeyAppendsAndTheFirstMatchingEntryIsUsed) {
    storeOnce();
    const FocusCacheFile::Header original = key;
    // Only the steering value changes, which makes a second key while the curve and record count
    // stay the same.
    key = FocusCacheFile::makeBHeader(kLines, -3000, 2000, 2000, probe.id, 32, 1540);
    EXPECT_FALSE(find());
    FocusTable steered(&probe, kChannels, 0);
    addFoci(steered, nullptr, -3000);
    ASSERT_TRUE(cache().store(key, curve.GetValues(), steered));
    EXPECT_EQ(std::filesystem::file_size(file()), static_cast<uintmax_t>(2 * entryBytes()));

    FocusCacheFile::File second = cache().find(key, curve.GetValues(), kLines);
    ASSERT_NE(second, nullptr);
    // The second entry starts one whole entry in, so its records begin at entryBytes() plus
    // firstRecord().
    EXPECT_EQ(std::ftell(second.get()), entryBytes() + firstRecord());
    FocusCacheFile::File first = cache().find(original, curve.GetValues(), kLines);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::ftell(first.get()), firstRecord());

    // Another curve, another record count or an empty curve is no match.
    DynamicReceptionFunction other;
    other.CreateLinear(4, 33, 300);
    EXPECT_EQ(cache().find(original, other.GetValues(), kLines), nullptr);
    EXPECT_EQ(cache().find(original, curve.GetValues(), kLines + 1), nullptr);
    EXPECT_EQ(cache().find(original, {}, kLines), nullptr);
}

TEST_F(FocusCacheFileTest, EntriesAreLittleEndianWordsInTheirOrder) {
    storeOnce();
    const std::vector<unsigned char> bytes = readBytes(file());
    ASSERT_EQ(static_cast<int64_t>(bytes.size()), entryBytes());
    // Words are decoded little-endian at byte offsets, so the expected values hold whatever the
    // host byte order.
    auto word = [&](int64_t offset) { return static_cast<int32_t>(vrk::readLE32(&bytes[offset])); };
    // Word 0 is the records' byte total, not their count, and word 13 is the curve's byte total;
    // the damage cases below overwrite these two words at offsets 0 and 52.
    const int32_t header[14] = {kLines * Focus::kRecordBytes,
                                kLines,
                                2000,  // "B Deviation" + h
                                0,     // "B Deviation" - h
                                2000,
                                probe.id,
                                32,
                                1000,
                                1540,
                                0,
                                0,
                                0,
                                0,
                                4 * curve.GetSize()};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(word(4 * i), header[i]) << i;
    }
    for (int i = 0; i < curve.GetSize(); ++i) {
        EXPECT_EQ(word(56 + 4 * i), curve.GetValue(i)) << i;
    }
    for (int r = 0; r < kLines; ++r) {
        // Each record is checked at its own start, kRecordBytes apart, for the same first word.
        EXPECT_EQ(word(firstRecord() + int64_t{r} * Focus::kRecordBytes), 2) << r;
    }
}

TEST_F(FocusCacheFileTest, DamagedEntriesAreMisses) {
    // Offsets inside a record are counted from its start: word 3 is the focus size and word 5 the
    // first MUX id. lastRecord is the third record.
    const int64_t records = firstRecord();
    const int64_t lastRecord = records + 2 * Focus::kRecordBytes;
    struct Case {
        const char* what;
        int64_t offset;  // word to overwrite, or -1
        int32_t value;
        int64_t cutBy;  // bytes removed from the end
    };
    // For example, kLines * kRecordBytes - 4 is not a whole number of records, and cutting by
    // entryBytes() - 30 leaves 30 bytes, fewer than the 56-byte header.
    const Case cases[] = {
        {"record count left 0 by an interrupted store", 0, 0, 0},
        {"record count of part of a record", 0, kLines * Focus::kRecordBytes - 4, 0},
        {"record count past the end", 0, (kLines + 1) * Focus::kRecordBytes, 0},
        {"negative record count", 0, -Focus::kRecordBytes, 0},
        {"curve count past the end", 52, 0x7FFFFFF0, 0},
        {"negative curve count", 52, -4, 0},
        {"curve count of part of a value", 52, 4 * 300 + 2, 0},
        {"cut inside the last record", -1, 0, 100},
        {"cut inside the header", -1, 0, entryBytes() - 30},
        {"record that is no focus record", lastRecord, 0, 0},
        {"MUX id beyond the channels", lastRecord + 4 * (5 + 17), 128, 0},
        {"negative MUX id", records + 4 * 5, -1, 0},
        {"focus size beyond the rows", records + 4 * 3, Focus::kRows + 1, 0},
        {"negative focus size", lastRecord + 4 * 3, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed so each case damages a single fresh entry written at offset 0.
        std::filesystem::remove(file());
        storeOnce();
        // The hit before the damage shows that the miss after it comes from this one change.
        ASSERT_TRUE(find());
        if (c.offset >= 0) {
            writeWord(file(), c.offset, c.value);
        }
        if (c.cutBy > 0) {
            std::filesystem::resize_file(file(), static_cast<uintmax_t>(entryBytes() - c.cutBy));
        }
        EXPECT_FALSE(find());
    }
}

TEST_F(FocusCacheFileTest, AStoreCutsOffADamagedEndAndAppendsAfterTheLastWholeEntry) {
    storeOnce();
    const FocusCacheFile::Header first = key;
    // An interrupted store: its header still says no records, and the file
    // ends inside its records.
    key[1] = kLines + 100;
    storeOnce();
    // A zero byte total in the second header imitates a store that wrote its header but did not
    // finish. The cut then leaves that entry 5000 bytes short.
    writeWord(file(), entryBytes(), 0);
    std::filesystem::resize_file(file(), static_cast<uintmax_t>(2 * entryBytes() - 5000));
    EXPECT_FALSE(find());
    EXPECT_NE(cache().find(first, curve.GetValues(), kLines), nullptr);

    // This store uses the second key again. The file ends at exactly two entries, so the store cut
    // the damaged tail back to the first entry before appending.
    storeOnce();
    EXPECT_EQ(std::filesystem::file_size(file()), static_cast<uintmax_t>(2 * entryBytes()));
    EXPECT_TRUE(find());
    EXPECT_NE(cache().find(first, curve.GetValues(), kLines), nullptr);
}

TEST_F(FocusCacheFileTest, NoDirectoryTextOrNoCurveStoresNothing) {
    FocusTable computed(&probe, kChannels, 0);
    addFoci(computed, nullptr);

    const FocusCacheFile off("", FocusCacheFile::kBFile);
    EXPECT_FALSE(off.enabled());
    EXPECT_FALSE(off.store(key, curve.GetValues(), computed));
    EXPECT_EQ(off.find(key, curve.GetValues(), kLines), nullptr);
    // A disabled cache must not fall back to the working directory.
    EXPECT_FALSE(std::filesystem::exists(FocusCacheFile::kBFile));

    // An empty aperture curve (a curve depth of 0) could never be found again.
    EXPECT_FALSE(cache().store(key, {}, computed));
    EXPECT_FALSE(cache().store(key, curve.GetValues(), computed, computed.getFocusCount()));
    EXPECT_FALSE(std::filesystem::exists(file()));

    // The directory text is used as given, the file name appended to it.
    const FocusCacheFile bare(dir.path().string().c_str(), FocusCacheFile::kBFile32);
    EXPECT_EQ(bare.path(), dir.path().string() + "focus_b_A.dat");
}

TEST_F(FocusCacheFileTest, DegenerateApertureCurves) {
    FocusTable computed(&probe, kChannels, 0);
    addFoci(computed, nullptr);
    // A curve depth of 0 makes no aperture values: nothing to key an entry by.
    DynamicReceptionFunction none;
    none.CreateFromCurve(VRK_CURVE(10, 50, 100, 50), 0, 32, 0, 0);
    ASSERT_EQ(none.GetSize(), 0);
    EXPECT_FALSE(cache().store(key, none.GetValues(), computed));
    EXPECT_EQ(cache().find(key, none.GetValues(), kLines), nullptr);
    // A middle point at the start still makes a curve: it is stored and found.
    DynamicReceptionFunction edge;
    edge.CreateFromCurve(VRK_CURVE(10, 50, 100, 0), 0, 32, 300, 0);
    ASSERT_EQ(edge.GetSize(), 300);
    EXPECT_TRUE(cache().store(key, edge.GetValues(), computed));
    EXPECT_NE(cache().find(key, edge.GetValues(), kLines), nullptr);
}

TEST_F(FocusCacheFileTest, ConcurrentStoresNeverInterleave) {
    constexpr int kWriters = 4;
    constexpr int kEntries = 5;
    FocusTable computed(&probe, kChannels, 0);
    addFoci(computed, nullptr);

    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Each child writes to the one shared file through its own cache objects, so only the
        // store itself can keep entries from interleaving.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool stored = true;
            for (int e = 0; e < kEntries; ++e) {
                FocusCacheFile::Header mine = key;
                // The keys differ for every writer and entry (writer 2, entry 3 gives 1203), so
                // all twenty entries must be found separately.
                mine[1] = 1000 + 100 * w + e;
                stored = cache().store(mine, curve.GetValues(), computed) && stored;
            }
            ::_exit(stored ? 0 : 1);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Twenty whole entries and nothing more: any torn or overlapping write would change the size
    // or make one of the finds below miss.
    EXPECT_EQ(std::filesystem::file_size(file()),
              static_cast<uintmax_t>(kWriters * kEntries * entryBytes()));
    for (int w = 0; w < kWriters; ++w) {
        for (int e = 0; e < kEntries; ++e) {
            FocusCacheFile::Header mine = key;
            mine[1] = 1000 + 100 * w + e;
            FocusCacheFile::File hit = cache().find(mine, curve.GetValues(), kLines);
            ASSERT_NE(hit, nullptr) << w << " " << e;
            FocusTable read(&probe, kChannels, 0);
            // Every entry must hold the same foci, because each child stored the same computed
            // table under its own key.
            addFoci(read, hit.get());
            expectSameFoci(computed, read);
        }
    }
}
