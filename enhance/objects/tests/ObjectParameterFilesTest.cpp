// Object parameter files: containers read and written byte for byte,
// scrambled round trips, the single-block forms, refused headers, and the
// bounded table of block starts.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>
#include <vrk_test/FileSizeLimit.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "IEObject.h"
#include "ObjectTestSupport.h"
#include "TextScrambler.h"

namespace {

using vrk::qz::testing::kFilterDir;
using vrk::qz::testing::traces;

class ObjectParameterFilesTest : public vrk::qz::testing::ObjectTest {};

QZ_WPar makeW(float first) {
    QZ_WPar w{};
    std::strcpy(w.wFilter, "w5");
    for (int i = 0; i < 6; ++i) {
        w.wPar[i] = first + 0.25f * static_cast<float>(i);
    }
    return w;
}

QZ_StdPar sampleStd() {
    QZ_StdPar std{};
    EXPECT_EQ(QZ_ReadParameters((kFilterDir + "/std.txt").c_str(), &std), 0);
    return std;
}

QZ_FUSEPar sampleFuse(float speed) {
    QZ_FUSEPar fuse{};
    fuse.id = 7;
    fuse.speed = speed;
    fuse.reduceSigma = 1.0f;
    fuse.downSamplFactor = 2.0f;
    const std::string band = kFilterDir + "/fastenh_identity.txt";
    EXPECT_EQ(QZ_ReadParametersFastEnh(band.c_str(), &fuse.bandA), 0);
    EXPECT_EQ(QZ_ReadParametersFastEnh(band.c_str(), &fuse.bandB), 0);
    return fuse;
}

std::vector<unsigned char> setBytes(IEObject* object, int32_t index, size_t size) {
    int32_t id = 0;
    void* set = nullptr;
    EXPECT_EQ(QZ_IEObjectGetParameter(object, index, &id, &set), 0);
    const auto* bytes = static_cast<const unsigned char*>(set);
    return {bytes, bytes + size};
}

// The shipped container holds three blocks with ids 1, 3 and 8. Writing it back unscrambled (last
// argument 0) must give the same file exactly.
TEST_F(ObjectParameterFilesTest, ShippedContainerReadsAndWritesByteForByte) {
    const std::string shipped = kFilterDir + "/container.txt";
    int32_t n = 0;
    ASSERT_EQ(QZ_IEObjectReadParameterFile(m_object, shipped.c_str(), &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 3, 8}));
    const std::string copy = path("copy.txt");
    ASSERT_EQ(QZ_IEObjectWriteParameterFileENC(m_object, copy.c_str(), 0), 0);
    EXPECT_EQ(fileText(copy), fileText(shipped));
}

// The fourth entry's level figures make a block long enough to show that a long block is neither
// cut short nor split when scrambled.
TEST_F(ObjectParameterFilesTest, ScrambledRoundTripKeepsEntriesAndHidesText) {
    const std::string shipped = kFilterDir + "/container.txt";
    int32_t n = 0;
    ASSERT_EQ(QZ_IEObjectReadParameterFile(m_object, shipped.c_str(), &n), 0);
    QZ_LCEnhPar lc{};
    // The same id, 0x205, is given both inside the set and to the add call.
    lc.dbEnh.id = 0x205;
    lc.dbEnh.lowBand = sampleStd();
    lc.dbEnh.detailBand = sampleStd();
    lc.levels = 1000;
    for (int i = 0; i < 1000; ++i) {
        lc.levelGain[i] = 0.25f * static_cast<float>(i);
        lc.levelPower[i] = 0.5f;
    }
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 0x205, &lc), 0);
    // Index 3 is the entry just added, because the container's three entries come first.
    const std::vector<unsigned char> lcBytes = setBytes(m_object, 3, sizeof lc);

    const std::string scrambled = path("scrambled.txt");
    ASSERT_EQ(QZ_IEObjectWriteParameterFile(m_object, scrambled.c_str()), 0);
    const std::string text = fileText(scrambled);
    // A scrambled file starts with a clear "ID: 1000" header. After it, neither container text
    // such as "orient1" nor any block header may appear, and searching from position 1 skips the
    // header's own "ID:".
    EXPECT_EQ(text.substr(0, 9), "ID: 1000\n");
    EXPECT_EQ(text.find("orient1"), std::string::npos);
    EXPECT_EQ(text.find("ID:", 1), std::string::npos);

    IEObject* other = nullptr;
    ASSERT_EQ(QZ_IEObjectCreate(&other), 0);
    // A second object reads the scrambled file back, and its four entries must match the first
    // object's ids in the same order.
    ASSERT_EQ(QZ_IEObjectReadParameterFile(other, scrambled.c_str(), &n), 0);
    EXPECT_EQ(n, 4);
    for (int32_t i = 0; i < 4; ++i) {
        int32_t idA = 0;
        int32_t idB = 0;
        void* a = nullptr;
        void* b = nullptr;
        ASSERT_EQ(QZ_IEObjectGetParameter(m_object, i, &idA, &a), 0);
        ASSERT_EQ(QZ_IEObjectGetParameter(other, i, &idB, &b), 0);
        EXPECT_EQ(idA, idB) << "entry " << i;
    }
    EXPECT_EQ(setBytes(other, 3, sizeof lc), lcBytes) << "a thousand level lines appended whole";
    // Read back unscrambled, the text is the clear container's.
    const std::string clear = path("clear.txt");
    // Both objects are written unscrambled so their texts can be compared directly.
    ASSERT_EQ(QZ_IEObjectWriteParameterFileENC(other, clear.c_str(), 0), 0);
    const std::string original = path("original.txt");
    ASSERT_EQ(QZ_IEObjectWriteParameterFileENC(m_object, original.c_str(), 0), 0);
    EXPECT_EQ(fileText(clear), fileText(original));
    QZ_IEObjectDestroy(&other);
}

// Encoding (last argument 1) writes its output starting one byte into the buffer and needs room
// for length + 2 bytes. Decoding (0) takes length + 1 bytes and puts the clear text back at the
// start.
TEST(TextScramblerTest, EncodeThenDecodeRestoresEveryByte) {
    std::string printable;
    for (int c = 32; c < 127; ++c) {
        printable.push_back(static_cast<char>(c));
    }
    const std::string cases[] = {
        "",
        "ID: 1\n0\n",
        printable + "\n" + printable + "\r\n",
        std::string("\x01\x7f\x80\xff tab\there\0z", 16),
        std::string(500, 'a'),
    };
    for (const std::string& clear : cases) {
        const auto length = static_cast<int32_t>(clear.size());
        // The two extra bytes are the shift of one byte that encoding adds and the null it must
        // leave after its output.
        std::vector<char> buffer(clear.size() + 2, '\0');
        std::memcpy(buffer.data(), clear.data(), clear.size());
        ASSERT_EQ(QZ_ScrambleText(buffer.data(), length, length + 2, 1), 0);
        const std::string scrambled(buffer.data() + 1, clear.size());
        for (size_t i = 0; i < clear.size(); ++i) {
            const auto c = static_cast<unsigned char>(clear[i]);
            const auto s = static_cast<unsigned char>(scrambled[i]);
            // Only printable characters from 32 to 126 are changed, and they stay printable. Every
            // other byte, including line ends and nulls, passes through as it is.
            if (c >= 32 && c < 127) {
                EXPECT_TRUE(s >= 32 && s < 127) << "position " << i;
            } else {
                EXPECT_EQ(s, c) << "position " << i;
            }
        }
        EXPECT_EQ(buffer[clear.size() + 1], '\0');
        // The decode call covers the leading byte plus the text, e.g. 9 bytes for the 8-byte "ID:
        // 1\n0\n", and leaves a null where the text ends.
        ASSERT_EQ(QZ_ScrambleText(buffer.data(), length + 1, length + 1, 0), 0);
        EXPECT_EQ(std::string(buffer.data(), clear.size()), clear);
        EXPECT_EQ(buffer[clear.size()], '\0');
    }
    // A run of one character does not stay one character.
    std::string run(40, 'a');
    // Resizing to 42 adds two null bytes, the room that encoding 40 characters needs.
    run.resize(42);
    ASSERT_EQ(QZ_ScrambleText(run.data(), 40, 42, 1), 0);
    // Forty identical inputs that do not come out identical show the output depends on position,
    // not on a fixed map from one character to another.
    EXPECT_NE(run.substr(1, 40), std::string(40, run[1]));
}

TEST(TextScramblerTest, TooSmallARoomIsRefusedUnchanged) {
    char text[] = "abc";
    // A room of 4 is one short of length + 2 for three characters. The call returns -1 and leaves
    // the text as it was.
    EXPECT_EQ(QZ_ScrambleText(text, 3, 4, 1), -1);
    EXPECT_STREQ(text, "abc");
}

TEST_F(ObjectParameterFilesTest, EmptyObjectWritesTheHeaderAlone) {
    const std::string clear = path("empty.txt");
    ASSERT_EQ(QZ_IEObjectWriteParameterFileENC(m_object, clear.c_str(), 0), 0);
    // With no entries, the clear form is the header alone, with a count of 0.
    EXPECT_EQ(fileText(clear), "ID: 0\n");
    const std::string scrambled = path("empty_scrambled.txt");
    ASSERT_EQ(QZ_IEObjectWriteParameterFile(m_object, scrambled.c_str()), 0);
    const std::string text = fileText(scrambled);
    // The scrambled form is the "ID: 1000" header plus one more character, and reading it back
    // gives zero entries.
    ASSERT_EQ(text.size(), 10u) << "the header and the key character";
    EXPECT_EQ(text.substr(0, 9), "ID: 1000\n");
    int32_t n = -1;
    EXPECT_EQ(QZ_IEObjectReadParameterFile(m_object, scrambled.c_str(), &n), 0);
    EXPECT_EQ(n, 0);
}

TEST_F(ObjectParameterFilesTest, SingleBlockFilesReadOneEntry) {
    const QZ_FUSEPar fuse = sampleFuse(50.0f);
    const QZ_WPar w = makeW(1.0f);
    const std::string std = fileText(kFilterDir + "/std.txt");
    ASSERT_EQ(std.substr(0, 6), "ID: 1\n");
    const struct {
        const char* name;
        std::string text;
        int32_t id;
    } cases[] = {
        {"fuse_then_more", blockText(7, &fuse) + blockText(3, &w) + blockText(3, &w), 7},
        {"no_id_line", std.substr(6), 1},
        {"crlf", "ID: 3\r\nw5\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        writeText(file, c.text);
        int32_t n = 0;
        ASSERT_EQ(QZ_IEObjectReadParameterFile(m_object, file.c_str(), &n), 0);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(ids(), std::vector<int32_t>{c.id});
    }
}

TEST_F(ObjectParameterFilesTest, RefusedFilesLeaveNoEntries) {
    const QZ_WPar w = makeW(1.0f);
    const struct {
        const char* name;
        std::string text;
        int32_t status;
        const char* trace;
    } cases[] = {
        {"other_bits", "ID: 2000\n" + blockText(3, &w), 30, "Unhandled parameter format 2000"},
        {"scrambled_no_line_feed", "ID: 1000", 30, "Invalid parameter file"},
        {"empty", "", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A W entry is added before each case to show that a refused file still clears the
        // object's entries.
        ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 3, &w), 0);
        traces().clear();
        const std::string file = path(c.name);
        writeText(file, c.text);
        int32_t n = -1;
        EXPECT_EQ(QZ_IEObjectReadParameterFile(m_object, file.c_str(), &n), c.status);
        EXPECT_EQ(n, -1) << "the count is not written";
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(lastTrace(), c.trace);
    }
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 3, &w), 0);
    int32_t n = -1;
    // A missing file returns 3 and clears the entries too. Its trace line quotes the path as it
    // was given.
    EXPECT_EQ(QZ_IEObjectReadParameterFile(m_object, path("missing.txt").c_str(), &n), 3);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(lastTrace(), "Failed opening parameter file \"" + path("missing.txt") + "\"");
}

TEST_F(ObjectParameterFilesTest, FailingBlockKeepsTheBlocksBeforeIt) {
    const QZ_WPar w = makeW(1.0f);
    const std::string file = path("bad_second.txt");
    // The second block's header matches, but "not-a-number" cannot be read as a value, so the read
    // fails part way through.
    writeText(file, "ID: 0\n" + blockText(3, &w) + "ID: 3\nw5\nnot-a-number\n");
    int32_t n = -1;
    EXPECT_EQ(QZ_IEObjectReadParameterFile(m_object, file.c_str(), &n), 4);
    EXPECT_EQ(n, -1);
    // The first W block stays in place even though the read returns 4 and does not write the
    // count.
    EXPECT_EQ(ids(), std::vector<int32_t>{3});
    int32_t index = -1;
    // The only entry left is a W set, so no speed table exists and the lookup is refused.
    EXPECT_EQ(QZ_IEObjectSpeedToIndex(m_object, 0, &index), 30);
}

// A save that fails, whether an entry cannot be formatted (level figures
// that print past a block's 65,535 characters) or the file cannot take all the
// bytes, leaves the stored container whole and nothing beside it.
TEST_F(ObjectParameterFilesTest, AFailedSaveLeavesTheStoredFileWhole) {
    const std::string shipped = kFilterDir + "/container.txt";
    const std::string stored = path("stored.txt");
    int32_t n = 0;
    ASSERT_EQ(QZ_IEObjectReadParameterFile(m_object, shipped.c_str(), &n), 0);
    // The clear copy saved here is the file that each failing save below must leave as it is.
    ASSERT_EQ(QZ_IEObjectWriteParameterFileENC(m_object, stored.c_str(), 0), 0);
    const std::string before = fileText(stored);
    // The directory is expected to hold only stored.txt, so a count of 1 means the failed save
    // left no other file behind.
    auto filesBeside = [&] {
        return std::distance(std::filesystem::directory_iterator(path("")),
                             std::filesystem::directory_iterator());
    };

    // The death-test child process keeps the 64-byte file size limit out of the test process, and
    // the limit's scope covers only the write. std::_Exit ends the child without running exit
    // handlers. The regex "1 file" matches the "1 file(s)" that is printed.
    EXPECT_EXIT(
        {
            int32_t status = 0;
            {
                const vrk::test::FileSizeLimit limit(64);
                status = QZ_IEObjectWriteParameterFileENC(m_object, stored.c_str(), 1);
            }
            std::fprintf(stderr, "status %d, %s, %d file(s)\n", status,
                         fileText(stored) == before ? "kept" : "lost",
                         static_cast<int>(filesBeside()));
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "status 6, kept, 1 file");

    auto lc = std::make_unique<QZ_LCEnhPar>();
    *lc = QZ_LCEnhPar{};
    lc->dbEnh.id = 5;
    lc->levels = 1000;
    // Values of 1e30 and -1e30 in every one of the 1000 levels make this entry impossible to
    // format within a block.
    std::fill(std::begin(lc->levelGain), std::end(lc->levelGain), 1e30f);
    std::fill(std::begin(lc->levelPower), std::end(lc->levelPower), -1e30f);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 5, lc.get()), 0);
    // Both the clear and the scrambled save are refused with 4, and both keep the stored file and
    // leave nothing beside it.
    for (const int32_t scramble : {0, 1}) {
        EXPECT_EQ(QZ_IEObjectWriteParameterFileENC(m_object, stored.c_str(), scramble), 4);
        EXPECT_TRUE(fileText(stored) == before) << scramble;
        EXPECT_EQ(filesBeside(), 1) << scramble;
    }
}

// A read that fails after the entries were dropped leaves no speed table
// behind: every speed is refused as on a fresh object, none reaches a set
// that is gone or copies the image.
TEST_F(ObjectParameterFilesTest, FailedReadLeavesNoSpeedTable) {
    const QZ_FUSEPar slow = sampleFuse(40.0f);
    const QZ_FUSEPar fast = sampleFuse(100.0f);
    const std::string fuses = path("fuses.txt");
    // Two FUSE sets with speeds 40 and 100 build a speed table. As the test checks, speed 50 maps
    // to index 1.
    writeText(fuses, "ID: 0\n" + blockText(7, &slow) + blockText(7, &fast));
    const std::string badBlock = path("bad_block.txt");
    // The second block has FUSE id 7 but only one line, so reading it fails after the entries were
    // dropped.
    writeText(badBlock, "ID: 0\n" + blockText(7, &slow) + "ID: 7\n1\n");
    const std::string empty = path("empty.txt");
    writeText(empty, "");
    const struct {
        std::string file;
        int32_t status;
    } cases[] = {{path("missing.txt"), 3}, {empty, 4}, {badBlock, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        int32_t n = 0;
        // Each case first restores a working two-set table, so each failure starts from a working
        // table it could leave behind.
        ASSERT_EQ(QZ_IEObjectReadParameterFile(m_object, fuses.c_str(), &n), 0);
        int32_t index = -1;
        ASSERT_EQ(QZ_IEObjectSpeedToIndex(m_object, 50, &index), 0);
        ASSERT_EQ(index, 1);
        EXPECT_EQ(QZ_IEObjectReadParameterFile(m_object, c.file.c_str(), &n), c.status);
        // The speeds lie below, between and above the two set speeds. Each is refused with 30 and
        // still sets the index to 0.
        for (const int32_t speed : {0, 50, 101}) {
            index = -1;
            EXPECT_EQ(QZ_IEObjectSpeedToIndex(m_object, speed, &index), 30) << speed;
            EXPECT_EQ(index, 0) << speed;
        }
    }
}

// A read that fails after the entries were dropped leaves the mask built
// for the entries that remain, as every add does: a mask widened for FUSE
// sets that are gone would cut the remaining Std set's region too narrow.
TEST_F(ObjectParameterFilesTest, FailedReadLeavesTheMaskFollowingTheEntriesLeft) {
    constexpr int16_t kSide = 64;
    std::vector<uint8_t> maskImage(static_cast<size_t>(kSide) * kSide, 0);
    // The mask is an 8 by 8 square of ones, rows and columns 28 to 35, in a 64 by 64 image.
    for (int r = 28; r < 36; ++r) {
        std::fill_n(maskImage.begin() + r * kSide + 28, 8, uint8_t{1});
    }
    const QZ_FUSEPar fuse = sampleFuse(50.0f);
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 7, &fuse), 0);
    // The mask is built while a FUSE set is present, before the read that replaces the entries.
    ASSERT_EQ(QZ_IEObjectCreateMask(m_object, maskImage.data(), kSide, kSide), 0);
    const QZ_StdPar std = sampleStd();
    const std::string file = path("std_then_bad.txt");
    writeText(file, "ID: 0\n" + blockText(1, &std) + "ID: 3\nw5\nnot-a-number\n");
    int32_t n = -1;
    // The read drops the FUSE set, adds the Std block, and then fails on the second block, which
    // leaves only id 1.
    ASSERT_EQ(QZ_IEObjectReadParameterFile(m_object, file.c_str(), &n), 4);
    ASSERT_EQ(ids(), std::vector<int32_t>{1});

    // The reference is a fresh object with the same Std set and the same mask image.
    IEObject* fresh = nullptr;
    ASSERT_EQ(QZ_IEObjectCreate(&fresh), 0);
    ASSERT_EQ(QZ_IEObjectAddParameter(fresh, 1, &std), 0);
    ASSERT_EQ(QZ_IEObjectCreateMask(fresh, maskImage.data(), kSide, kSide), 0);
    ASSERT_NE(vrk::qz::liveObject(m_object)->mask, nullptr);
    const QZ_FUSEMask& left = *vrk::qz::liveObject(m_object)->mask;
    const QZ_FUSEMask& expected = *vrk::qz::liveObject(fresh)->mask;
    EXPECT_EQ(std::vector<int32_t>({left.top, left.left, left.height, left.width}),
              std::vector<int32_t>({expected.top, expected.left, expected.height, expected.width}));
    std::vector<uint8_t> src(maskImage.size());
    for (size_t i = 0; i < src.size(); ++i) {
        // Cycling bytes, e.g. (5 * 37) % 251 = 185 at index 5, give the enhancement varied input.
        src[i] = static_cast<uint8_t>((i * 37) % 251);
    }
    std::vector<uint8_t> viaLeft(src.size()), viaFresh(src.size());
    ASSERT_EQ(QZ_IEObjectEnhance(m_object, src.data(), viaLeft.data(), 0, kSide, kSide, 0, 0, 0, 0),
              0);
    ASSERT_EQ(QZ_IEObjectEnhance(fresh, src.data(), viaFresh.data(), 0, kSide, kSide, 0, 0, 0, 0),
              0);
    // Equal output from the same input shows the leftover mask behaves exactly like one built only
    // for the Std set.
    EXPECT_TRUE(viaLeft == viaFresh);
    QZ_IEObjectDestroy(&fresh);
}

// The table of block starts holds the header and 1087 blocks: one block more
// is refused before anything is read, never written past the table.
TEST_F(ObjectParameterFilesTest, ContainerBlockLimit) {
    const QZ_WPar w = makeW(1.0f);
    const std::string block = blockText(3, &w);
    // 1087 blocks are read and counted. 1088 are refused with 30 and leave no entries.
    for (const int blocks : {1087, 1088}) {
        SCOPED_TRACE(blocks);
        // The "ID: 0" header marks a container of many blocks, as opposed to a single-block file.
        std::string text = "ID: 0\n";
        for (int i = 0; i < blocks; ++i) {
            text += block;
        }
        const std::string file = path("many.txt");
        writeText(file, text);
        int32_t n = -1;
        const int32_t status = QZ_IEObjectReadParameterFile(m_object, file.c_str(), &n);
        if (blocks == 1087) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(n, 1087);
        } else {
            EXPECT_EQ(status, 30);
            EXPECT_EQ(count(), 0);
        }
    }
}

// A save that its own reader could not take back whole is refused before
// the stored file is touched: more blocks than a read takes, or a name
// holding "ID:", at which a read would start a made-up block and shift
// every entry after it.
TEST_F(ObjectParameterFilesTest, SavesThatCannotBeReadBackLeaveTheStoredFile) {
    const std::string stored = path("stored.txt");
    const std::string before = fileText(kFilterDir + "/container.txt");
    const QZ_WPar w = makeW(1.0f);
    QZ_StdPar idInName = sampleStd();
    // A read would see "ID:" inside this name as the start of a new block.
    std::strcpy(idInName.enhFilter, "xID:3");
    QZ_WPar idAlone = w;
    std::strcpy(idAlone.wFilter, "ID:");
    const struct {
        const char* what;
        int32_t id;
        const void* set;
        int entries;
        const char* trace;
    } cases[] = {
        {"1088 blocks", 3, &w, 1088, "Too many parameter blocks, at most 1087"},
        {"\"ID:\" inside a name", 1, &idInName, 1, "Name \"xID:3\" cannot be read back"},
        {"a name that is \"ID:\"", 3, &idAlone, 1, "Name \"ID:\" cannot be read back"},
    };
    for (const auto& c : cases) {
        IEObject* object = nullptr;
        ASSERT_EQ(QZ_IEObjectCreate(&object), 0);
        for (int i = 0; i < c.entries; ++i) {
            ASSERT_EQ(QZ_IEObjectAddParameter(object, c.id, c.set), 0);
        }
        // Each refused object is tried both clear and scrambled. The stored file is rewritten
        // before each pass so that comparing it afterwards shows this save did not touch it.
        for (const int32_t scramble : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", scramble " << scramble);
            writeText(stored, before);
            traces().clear();
            EXPECT_EQ(QZ_IEObjectWriteParameterFileENC(object, stored.c_str(), scramble), 4);
            ASSERT_FALSE(traces().empty());
            // The first trace line, not the last one, gives the reason the save was refused.
            EXPECT_EQ(traces().front().second, c.trace);
            EXPECT_TRUE(fileText(stored) == before);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("")),
                                    std::filesystem::directory_iterator()),
                      1);
        }
        QZ_IEObjectDestroy(&object);
    }

    // As many blocks as a read takes are saved and read back.
    for (int i = 0; i < 1087; ++i) {
        ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 3, &w), 0);
    }
    ASSERT_EQ(QZ_IEObjectWriteParameterFileENC(m_object, stored.c_str(), 1), 0);
    int32_t n = 0;
    ASSERT_EQ(QZ_IEObjectReadParameterFile(m_object, stored.c_str(), &n), 0);
    EXPECT_EQ(n, 1087);
}

TEST_F(ObjectParameterFilesTest, DestroyedHandleCreatesNoFile) {
    IEObject* gone = nullptr;
    ASSERT_EQ(QZ_IEObjectCreate(&gone), 0);
    // stale keeps the pointer value that was handed to the destroy call, so the calls below get a
    // handle that was already destroyed.
    IEObject* stale = gone;
    ASSERT_EQ(QZ_IEObjectDestroy(&gone), 0);
    const std::string file = path("never.txt");
    // Both writers return 34 for the destroyed handle without creating the file, and the reader
    // returns 34 too.
    EXPECT_EQ(QZ_IEObjectWriteParameterFileENC(stale, file.c_str(), 0), 34);
    EXPECT_EQ(QZ_IEObjectWriteParameterFile(stale, file.c_str()), 34);
    EXPECT_FALSE(std::filesystem::exists(file));
    int32_t n = 0;
    EXPECT_EQ(QZ_IEObjectReadParameterFile(stale, (kFilterDir + "/container.txt").c_str(), &n), 34);
}

// No path names no file: the writers refuse it as the reader does, rather
// than ending the process, and the entries stay.
TEST_F(ObjectParameterFilesTest, ANullPathIsRefused) {
    const QZ_StdPar std = sampleStd();
    ASSERT_EQ(QZ_IEObjectAddParameter(m_object, 1, &std), 0);
    // A null path is refused with 5, and the trace shows it as "(null)".
    EXPECT_EQ(QZ_IEObjectWriteParameterFileENC(m_object, nullptr, 0), 5);
    EXPECT_EQ(lastTrace(), "Failed creating parameter file \"(null)\"");
    EXPECT_EQ(QZ_IEObjectWriteParameterFile(m_object, nullptr), 5);
    int32_t n = -1;
    // The reader returns 3 for a null path, as it does for a missing file, and does not write the
    // count.
    EXPECT_EQ(QZ_IEObjectReadParameterFile(m_object, nullptr, &n), 3);
    EXPECT_EQ(n, -1);
}

}  // namespace
