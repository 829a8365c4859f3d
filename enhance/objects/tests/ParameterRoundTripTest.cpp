// Every parameter writer against its reader, over generated sets of every
// kind (edges, huge and tiny numbers, NaN and infinity, names of every length
// and kind of character, counts at and past their tables, IDs of every kind
// with every variant bit), single blocks, single-kind files, Bin files and
// object files in clear and scrambled, some written into a missing folder or
// under a file-size limit. The rule: a write that answers 0 is read back with
// 0 as the same set, and writing that set again gives the same bytes; a write
// that answers anything else leaves the stored file byte for byte as it was,
// and nothing beside it. And for sets the engine runs: the image a set
// gives is the image the set read back from each of its files gives.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>
#include <vrk_test/PrivateDirectory.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ParameterRoundTrip.h"
#include "RunnableSets.h"

namespace {

using vrk::qz::testing::Failure;
using vrk::qz::testing::fileBytes;
using vrk::qz::testing::GeneratedSet;
using vrk::qz::testing::kSetBytes;
using vrk::qz::testing::RoundTrip;
using vrk::qz::testing::visitSetFields;

constexpr int32_t kVariantBits[] = {0, 0, 0x100, 0, 0xC000, 0xC200, 0x100, 0, 0};

// Fills the fields of a set from a seeded generator, now and then with a
// value no file can hold.
class FieldMaker {
  public:
    explicit FieldMaker(std::mt19937& random) : m_random(random) {}

    template <typename T>
    void operator()(T& field) {
        if constexpr (std::is_same_v<T, int32_t>) {
            field = integer();
        } else if constexpr (std::is_same_v<T, float>) {
            field = static_cast<float>(real(FLT_MAX, FLT_MIN));
        } else if constexpr (std::is_same_v<T, double>) {
            field = real(DBL_MAX, DBL_MIN);
        } else {
            name(field);
        }
    }
    void id(int32_t& field) { field = chance(4) ? anyId() : m_id; }
    void count(int32_t& field, int32_t most) {
        switch (pick(8)) {
            case 0:
                field = most;
                break;
            case 1:
                field = most + 1;
                break;
            case 2:
                field = -1 - pick(3);
                break;
            case 3:
                field = integer();
                break;
            default:
                field = pick(most < 100 ? most + 1 : 12);
                break;
        }
    }

    // An ID of the kind, mostly one its reader takes.
    int32_t idOf(int32_t kind) {
        m_id = kind;
        if (!chance(5)) {
            m_id |= kVariantBits[kind] & static_cast<int32_t>(m_random());
        } else {
            m_id |= static_cast<int32_t>(m_random()) & ~0xF & (chance(2) ? 0xFFF0 : ~0xF);
        }
        return m_id;
    }
    int32_t anyId() { return static_cast<int32_t>(m_random()) & (chance(2) ? 0xF00F : -1); }

    int pick(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }
    bool chance(int oneIn) { return pick(oneIn) == 0; }

  private:
    int32_t integer() {
        switch (pick(6)) {
            case 0:
                return std::numeric_limits<int32_t>::min();
            case 1:
                return std::numeric_limits<int32_t>::max();
            case 2:
                return static_cast<int32_t>(m_random());
            default:
                return pick(201) - 100;
        }
    }

    double real(double huge, double tiny) {
        if (chance(60)) {
            return chance(2) ? std::numeric_limits<double>::quiet_NaN()
                             : (chance(2) ? 1 : -1) * std::numeric_limits<double>::infinity();
        }
        switch (pick(10)) {
            case 0:
                return (chance(2) ? huge : -huge) / (1 << pick(20));
            case 1:
                return tiny * pick(1000);
            case 2:
                return chance(2) ? 0.0 : -0.0;
            case 3:
                return std::ldexp(static_cast<double>(m_random()), pick(80) - 60);
            default:
                return (pick(2000001) - 1000000) / 1024.0;
        }
    }

    template <size_t N>
    void name(char (&field)[N]) {
        static const std::string kClasses[] = {
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
            "0123456789",
            ":_-.;",
            " \t\n\r\v\f",
            "!\"#$%&'()*+,/<=>?@[\\]^`{|}~",
            "\x01\x1a\x7f\x80\xc3\xa9\xff"};
        for (char& c : field) {
            c = static_cast<char>(m_random());  // what lies past the terminator
        }
        size_t length = static_cast<size_t>(chance(10) ? pick(N + 1) : 1 + pick(9));
        length = std::min(length, N);
        const int classes = chance(8) ? 6 : 3;
        for (size_t i = 0; i < length; ++i) {
            const std::string& from = kClasses[pick(classes)];
            field[i] = from[static_cast<size_t>(pick(static_cast<int>(from.size())))];
        }
        if (length < N) {
            field[length] = '\0';
        }
        if (chance(40) && N >= 4) {
            std::memcpy(field + pick(static_cast<int>(N - 4)), "ID:", 3);
        }
    }

    std::mt19937& m_random;
    int32_t m_id = 0;
};

GeneratedSet makeSet(int32_t kind, FieldMaker& maker, std::mt19937& random) {
    GeneratedSet g;
    g.kind = kind;
    g.id = maker.idOf(kind);
    g.set.reset(std::malloc(kSetBytes[kind]));
    auto* bytes = static_cast<unsigned char*>(g.set.get());
    for (size_t i = 0; i < kSetBytes[kind]; ++i) {
        bytes[i] = static_cast<unsigned char>(random());
    }
    visitSetFields(kind, g.set.get(), maker);
    return g;
}

// Runs rounds of every writer from one seed; the first rule broken, or
// empty.
std::string runRounds(uint32_t seed, int rounds, const std::filesystem::path& folder,
                      bool limitSizes) {
    std::mt19937 random(seed);
    FieldMaker maker(random);
    RoundTrip trip(folder, random);
    for (int round = 0; round < rounds; ++round) {
        const int32_t kind = 1 + round % 8;
        const Failure failure = limitSizes
                                    ? Failure::SizeLimit
                                    : (maker.chance(10) ? Failure::MissingFolder : Failure::None);
        const GeneratedSet g = makeSet(kind, maker, random);
        std::string broken = trip.block(g);
        if (broken.empty()) {
            broken = trip.singleKind(g, failure);
        }
        if (broken.empty() && kind == 1) {
            broken = trip.bin(failure);
        }
        if (broken.empty() && round % 4 == 0) {
            std::vector<GeneratedSet> sets;
            const int entries = maker.pick(6);
            for (int i = 0; i < entries; ++i) {
                sets.push_back(makeSet(1 + maker.pick(8), maker, random));
            }
            broken = trip.container(sets, failure);
        }
        if (!broken.empty()) {
            return "round " + std::to_string(round) + ", kind " + std::to_string(kind) + ", ID " +
                   std::to_string(g.id) + ": " + broken;
        }
    }
    return "";
}

void quietTrace(const char*, const char*) {}

// What enhancing the test image with one entry of an object gave.
struct Enhanced {
    int32_t status = -1;
    std::vector<uint8_t> image;
    bool operator==(const Enhanced&) const = default;
};

// Enhances a fixed image with the entries of objects, and reads sets back
// from the files their writers made into fresh objects.
class ImageTrip {
  public:
    explicit ImageTrip(const std::filesystem::path& folder)
        : m_file((folder / "set.txt").string()) {
        std::mt19937 random(5);
        // Smooth rows with noise: every band of a split holds something.
        for (int r = 0; r < kHgh; ++r) {
            for (int c = 0; c < kWid; ++c) {
                m_image.push_back(static_cast<uint8_t>(60 + (r * 2 + c) + random() % 24));
            }
        }
    }

    Enhanced enhance(IEObject* object, int32_t index) const {
        Enhanced out{-1, std::vector<uint8_t>(m_image.size(), 0)};
        out.status = QZ_IEObjectEnhance(object, m_image.data(), out.image.data(), 0, kHgh, kWid, 0,
                                        0, 0, index);
        return out;
    }

    // The object's file, clear or scrambled, read into a fresh object: what
    // each entry read gives then, or nothing when the writer refused the
    // object.
    std::optional<std::vector<Enhanced>> objectFile(IEObject* object, int32_t scramble) const {
        if (QZ_IEObjectWriteParameterFileENC(object, m_file.c_str(), scramble) != 0) {
            return std::nullopt;
        }
        IEObject* loaded = nullptr;
        QZ_IEObjectCreate(&loaded);
        int32_t n = 0;
        std::vector<Enhanced> images;
        if (QZ_IEObjectReadParameterFile(loaded, m_file.c_str(), &n) == 0) {
            for (int32_t i = 0; i < n; ++i) {
                images.push_back(enhance(loaded, i));
            }
        }
        QZ_IEObjectDestroy(&loaded);
        return images;
    }

    // The set's single-kind file (or Bin file) read back into a fresh
    // object; false when the writer refused the set.
    bool singleKind(const GeneratedSet& g, bool bin, Enhanced& out) const {
        const vrk::qz::testing::KindFiles& files = vrk::qz::testing::filesOf(g.kind);
        const int32_t written =
            bin ? QZ_WriteParametersBin(m_file.c_str(), static_cast<const QZ_StdPar*>(g.set.get()))
                : files.write(m_file.c_str(), g.set.get());
        if (written != 0) {
            return false;
        }
        std::vector<unsigned char> set(kSetBytes[g.kind]);
        const int32_t read =
            bin ? QZ_ReadParametersBin(m_file.c_str(), reinterpret_cast<QZ_StdPar*>(set.data()))
                : files.read(m_file.c_str(), set.data());
        int32_t id = files.fixedId;
        if (id == 0) {
            std::memcpy(&id, set.data(), sizeof id);  // the ID leads the other kinds' records
        }
        IEObject* loaded = nullptr;
        QZ_IEObjectCreate(&loaded);
        out = read == 0 && QZ_IEObjectAddParameter(loaded, id, set.data()) == 0 ? enhance(loaded, 0)
                                                                                : Enhanced{};
        QZ_IEObjectDestroy(&loaded);
        return true;
    }

    static constexpr int16_t kHgh = 40;
    static constexpr int16_t kWid = 48;

  private:
    std::string m_file;
    std::vector<uint8_t> m_image;
};

class ParameterRoundTripTest : public ::testing::Test {
  protected:
    void SetUp() override { QZ_SetupErrorTraceCallback(quietTrace); }
    void TearDown() override { QZ_SetupErrorTraceCallback(nullptr); }

    vrk::test::PrivateDirectory m_dir{"qzrestore-roundtrip"};
};

TEST_F(ParameterRoundTripTest, WhatAWriterAcceptsReadsBackAndWhatItRefusesLeavesTheFile) {
    EXPECT_EQ(runRounds(20261215, 2400, m_dir.path(), false), "");
}

// Objects of two sets that run, drawn from every kind, each entry enhancing
// a fixed image; then the object's file (clear and scrambled in turn), each
// set's single-kind file and the Std sets' Bin files, each read back into a
// fresh object, give the same images. A set that a writer refuses has no
// file to compare.
TEST_F(ParameterRoundTripTest, ASetReadBackGivesTheImageItGaveBeforeItWasWritten) {
    ASSERT_EQ(QZ_ImageRestoreDLLInit(), 0);
    std::mt19937 random(20261216);
    vrk::qz::testing::RunnableSetMaker maker(random);
    const ImageTrip trip(m_dir.path());
    // The kinds of each object's two sets: every kind twice, but DBEnh, whose
    // pass every LCEnh set runs too, once, and LCEnh three times, for its
    // counts of levels.
    constexpr int32_t kKinds[][2] = {{1, 5}, {2, 6}, {3, 7}, {4, 8},
                                     {5, 1}, {6, 2}, {7, 3}, {8, 5}};
    int ran = 0;
    int compared = 0;
    for (int round = 0; round < static_cast<int>(std::size(kKinds)); ++round) {
        const GeneratedSet sets[] = {maker.make(kKinds[round][0]), maker.make(kKinds[round][1])};
        IEObject* object = nullptr;
        ASSERT_EQ(QZ_IEObjectCreate(&object), 0);
        std::vector<Enhanced> before;
        for (const GeneratedSet& g : sets) {
            ASSERT_EQ(QZ_IEObjectAddParameter(object, g.id, g.set.get()), 0);
            before.push_back(trip.enhance(object, static_cast<int32_t>(before.size())));
            ran += before.back().status == 0 ? 1 : 0;
        }
        const int32_t scramble = round % 2;
        const auto fromFile = trip.objectFile(object, scramble);
        QZ_IEObjectDestroy(&object);
        if (fromFile) {
            ASSERT_EQ(fromFile->size(), before.size()) << "round " << round;
        }
        for (size_t i = 0; i < std::size(sets); ++i) {
            const GeneratedSet& g = sets[i];
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << ", ID 0x" << std::hex << g.id);
            if (fromFile) {
                EXPECT_TRUE((*fromFile)[i] == before[i]) << (scramble ? "scrambled" : "clear");
                ++compared;
            }
            Enhanced read;
            if (trip.singleKind(g, false, read)) {
                EXPECT_TRUE(read == before[i]) << "single-kind";
                ++compared;
            }
            if (g.kind == 1 && trip.singleKind(g, true, read)) {
                EXPECT_TRUE(read == before[i]) << "Bin";
                ++compared;
            }
        }
    }
    // Most sets ran and were written: the comparisons were of images, not
    // of refusals.
    EXPECT_GE(ran, 14);
    EXPECT_GE(compared, 28);
}

// Writes under a file-size limit, which ends in a child of its own.
TEST_F(ParameterRoundTripTest, WritesCutShortByAFileSizeLimitLeaveTheFile) {
    EXPECT_EXIT(
        {
            const std::string broken = runRounds(15122026, 400, m_dir.path(), true);
            std::fprintf(stderr, "[%s]\n", broken.c_str());
            std::_Exit(broken.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "\\[\\]");
}

// The parameter files that ship, and those the fuzz targets start from,
// are read as they always were and written back byte for byte: a single
// block by the reader and writer of its kind, a container by an object.
TEST_F(ParameterRoundTripTest, ShippedParameterFilesReadAndWriteBackByteForByte) {
    struct Shipped {
        std::filesystem::path file;
        size_t skipped;  // bytes in front of the parameter text
    };
    std::vector<Shipped> shipped;
    for (const auto& [folder, extension, skipped] :
         {std::tuple{std::string(QZ_EXAMPLES_FILTER_DIR), ".txt", size_t{0}},
          std::tuple{std::string(QZ_FUZZ_CORPUS_DIR) + "/enhancement_parameter_file_fuzzer", "",
                     size_t{0}},
          // Its inputs are an 8-byte header and the parameter file.
          std::tuple{std::string(QZ_FUZZ_CORPUS_DIR) + "/filter_client_fuzzer", "", size_t{8}}}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // The examples' folder holds its build file beside the samples.
            const bool sample =
                std::string(extension).empty() || (entry.path().extension() == extension &&
                                                   entry.path().filename() != "CMakeLists.txt");
            if (sample && entry.is_regular_file()) {
                shipped.push_back({entry.path(), skipped});
            }
        }
    }
    ASSERT_GE(shipped.size(), 15u);
    const std::string file = (m_dir / "file.txt").string();
    const std::string copy = (m_dir / "copy.txt").string();
    for (const Shipped& s : shipped) {
        SCOPED_TRACE(s.file);
        const std::string text = fileBytes(s.file).substr(s.skipped);
        std::ofstream(file, std::ios::binary) << text;
        int32_t header = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "ID: %x", &header), 1);
        if ((header & 0xF) == 0) {
            IEObject* object = nullptr;
            ASSERT_EQ(QZ_IEObjectCreate(&object), 0);
            int32_t n = 0;
            EXPECT_EQ(QZ_IEObjectReadParameterFile(object, file.c_str(), &n), 0);
            EXPECT_EQ(QZ_IEObjectWriteParameterFileENC(object, copy.c_str(), header), 0);
            QZ_IEObjectDestroy(&object);
        } else {
            const auto& files = vrk::qz::testing::filesOf(header & 0xF);
            std::vector<unsigned char> set(kSetBytes[header & 0xF]);
            EXPECT_EQ(files.read(file.c_str(), set.data()), 0);
            EXPECT_EQ(files.write(copy.c_str(), set.data()), 0);
        }
        if (header != 0x1000) {  // a scrambled file takes a new key
            EXPECT_TRUE(fileBytes(copy) == text);
        }
    }
}

}  // namespace
