// Every parameter writer against its reader, over generated sets of every
// kind (edges, huge and tiny numbers, NaN and infinity, names of every length
// and kind of character, counts at and past their tables, IDs of every kind
// with every variant bit), single blocks, single-kind files, Bin files and
// object files in clear and scrambled, some written into a missing folder or
// under a file-size limit. The rule: a write that answers 0 is read back with
// 0 as the same set, and writing that set again gives the same bytes; a write
// that answers anything else leaves the stored file byte for byte as it was,
// and nothing beside it.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>
#include <vrk_test/FileSizeLimit.h>
#include <vrk_test/PrivateDirectory.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FreeDeleter.h"
#include "ParameterSetFields.h"

namespace {

using vrk::qz::testing::fieldList;
using vrk::qz::testing::stampId;
using vrk::qz::testing::visitSetFields;
using Owned = std::unique_ptr<void, vrk::qz::FreeDeleter>;

constexpr size_t kSetBytes[] = {0, 124, 168, 40, 272, 8276, 4024, 412, 188};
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

// A set of one kind in a heap block of exactly its size, so that reading
// past it is seen by the sanitizer build.
struct GeneratedSet {
    int32_t kind = 0;
    int32_t id = 0;
    Owned set;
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

std::string fileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The writer and reader of one kind's single-kind files.
struct KindFiles {
    int32_t (*write)(const char*, const void*);
    int32_t (*read)(const char*, void*);
    int32_t fixedId;  // the ID of the kinds whose sets hold none
};

template <typename Record, int32_t (*Write)(const char*, const Record*),
          int32_t (*Read)(const char*, Record*)>
KindFiles kindFiles(int32_t fixedId) {
    return {[](const char* path, const void* set) {
                return Write(path, static_cast<const Record*>(set));
            },
            [](const char* path, void* set) { return Read(path, static_cast<Record*>(set)); },
            fixedId};
}

const KindFiles& filesOf(int32_t kind) {
    static const KindFiles files[] = {
        {},
        kindFiles<QZ_StdPar, QZ_WriteParameters, QZ_ReadParameters>(1),
        kindFiles<QZ_WEnhPar, QZ_WriteParametersWEnh, QZ_ReadParametersWEnh>(0),
        kindFiles<QZ_WPar, QZ_WriteParametersW, QZ_ReadParametersW>(3),
        kindFiles<QZ_DBEnhPar, QZ_WriteParametersDBEnh, QZ_ReadParametersDBEnh>(0),
        kindFiles<QZ_LCEnhPar, QZ_WriteParametersLCEnh, QZ_ReadParametersLCEnh>(0),
        kindFiles<QZ_MBEnhPar, QZ_WriteParametersMBEnh, QZ_ReadParametersMBEnh>(0),
        kindFiles<QZ_FUSEPar, QZ_WriteParametersFUSE, QZ_ReadParametersFUSE>(0),
        kindFiles<fusebandPars, QZ_WriteParametersFastEnh, QZ_ReadParametersFastEnh>(8),
    };
    return files[kind];
}

// How a write is made to fail now and then.
enum class Failure { None, MissingFolder, SizeLimit };

class RoundTrip {
  public:
    RoundTrip(const std::filesystem::path& folder, std::mt19937& random)
        : m_folder(folder), m_random(random) {}

    // Whatever broke the rule, empty when nothing did.
    std::string block(const GeneratedSet& g) {
        char* text = nullptr;
        if (QZ_WriteParametersU(g.id, g.set.get(), &text) != 0) {
            return text == nullptr ? "" : "a refused block handed out its text";
        }
        const Owned ownedText(text);
        const std::string written = text;
        int32_t id = 0;
        void* read = nullptr;
        const int32_t status = QZ_ReadParametersU(text, &id, &read);
        if (status != 0) {
            return "written block read with " + std::to_string(status) + ":\n" + written;
        }
        const Owned ownedSet(read);
        const Owned expected(std::malloc(kSetBytes[g.kind]));
        std::memcpy(expected.get(), g.set.get(), kSetBytes[g.kind]);
        stampId(g.kind, expected.get(), g.id);
        if (id != g.id || fieldList(g.kind, read) != fieldList(g.kind, expected.get())) {
            return "block read back as another set:\n" + written;
        }
        char* again = nullptr;
        if (QZ_WriteParametersU(id, read, &again) != 0) {
            return "block read back cannot be written again";
        }
        const Owned ownedAgain(again);
        return written == again ? "" : "block written again differs:\n" + written;
    }

    std::string singleKind(const GeneratedSet& g, Failure failure) {
        const KindFiles& files = filesOf(g.kind);
        const std::string file = storedFile(failure);
        const int32_t status =
            limited(failure, [&] { return files.write(file.c_str(), g.set.get()); });
        if (status != 0) {
            return unchanged(file, "single-kind write " + std::to_string(status));
        }
        const Owned read(std::calloc(1, kSetBytes[g.kind]));
        const int32_t readStatus = files.read(file.c_str(), read.get());
        if (readStatus != 0) {
            return "single-kind file read with " + std::to_string(readStatus) + ":\n" +
                   fileBytes(file);
        }
        if (fieldList(g.kind, read.get()) != fieldList(g.kind, g.set.get())) {
            return "single-kind file read back as another set:\n" + fileBytes(file);
        }
        const std::string written = fileBytes(file);
        if (files.write(file.c_str(), read.get()) != 0 || fileBytes(file) != written) {
            return "single-kind file written again differs:\n" + written;
        }
        return "";
    }

    std::string bin(Failure failure) {
        QZ_StdPar set;
        auto* bytes = reinterpret_cast<unsigned char*>(&set);
        for (size_t i = 0; i < sizeof set; ++i) {
            bytes[i] = static_cast<unsigned char>(m_random());
        }
        const std::string file = storedFile(failure);
        const int32_t status =
            limited(failure, [&] { return QZ_WriteParametersBin(file.c_str(), &set); });
        if (status != 0) {
            return unchanged(file, "Bin write " + std::to_string(status));
        }
        QZ_StdPar read{};
        if (QZ_ReadParametersBin(file.c_str(), &read) != 0 ||
            std::memcmp(&read, &set, sizeof set) != 0) {
            return "Bin file read back differs";
        }
        return "";
    }

    // An object of the generated sets that its add took.
    std::string container(const std::vector<GeneratedSet>& sets, Failure failure) {
        IEObject* object = nullptr;
        IEObject* loaded = nullptr;
        QZ_IEObjectCreate(&object);
        QZ_IEObjectCreate(&loaded);
        for (const GeneratedSet& g : sets) {
            QZ_IEObjectAddParameter(object, g.id, g.set.get());
        }
        const int32_t scramble = static_cast<int32_t>(m_random() % 2);
        const std::string file = storedFile(failure);
        const int32_t status = limited(failure, [&] {
            return QZ_IEObjectWriteParameterFileENC(object, file.c_str(), scramble);
        });
        std::string broken;
        if (status != 0) {
            broken = unchanged(file, "object write " + std::to_string(status));
        } else {
            broken = sameObjects(object, loaded, file, scramble);
        }
        QZ_IEObjectDestroy(&loaded);
        QZ_IEObjectDestroy(&object);
        return broken;
    }

  private:
    std::string sameObjects(IEObject* object, IEObject* loaded, const std::string& file,
                            int32_t scramble) {
        const std::string written = fileBytes(file);
        int32_t n = -1;
        const int32_t status = QZ_IEObjectReadParameterFile(loaded, file.c_str(), &n);
        if (status != 0) {
            return "object file read with " + std::to_string(status) + ":\n" + written;
        }
        int32_t count = -1;
        QZ_IEObjectGetParameterCount(object, &count);
        if (n != count) {
            return "object file read back with " + std::to_string(n) + " entries, not " +
                   std::to_string(count);
        }
        for (int32_t i = 0; i < n; ++i) {
            int32_t idA = 0;
            int32_t idB = 0;
            void* a = nullptr;
            void* b = nullptr;
            QZ_IEObjectGetParameter(object, i, &idA, &a);
            QZ_IEObjectGetParameter(loaded, i, &idB, &b);
            if (idA != idB || fieldList(idA & 0xF, a) != fieldList(idB & 0xF, b)) {
                return "entry " + std::to_string(i) + " read back as another set";
            }
        }
        // Written again in clear, both objects give the same bytes; a clear
        // file is those bytes.
        const std::string again = (m_folder / "again.txt").string();
        const std::string clear = (m_folder / "clear.txt").string();
        if (QZ_IEObjectWriteParameterFileENC(loaded, again.c_str(), 0) != 0 ||
            QZ_IEObjectWriteParameterFileENC(object, clear.c_str(), 0) != 0) {
            return "object read back cannot be written again";
        }
        const bool same =
            fileBytes(again) == fileBytes(clear) && (scramble != 0 || fileBytes(again) == written);
        std::filesystem::remove(again);
        std::filesystem::remove(clear);
        return same ? "" : "object file written again differs";
    }

    // The file a writer is to replace: in a folder that does not exist, or
    // one of the folder's own, stored before or not.
    std::string storedFile(Failure failure) {
        if (failure == Failure::MissingFolder) {
            return (m_folder / "missing" / "stored.txt").string();
        }
        const std::string file = (m_folder / "stored.txt").string();
        std::filesystem::remove(file);
        if (m_random() % 3 != 0) {
            std::ofstream(file, std::ios::binary) << "stored before " << m_random() << '\n';
        }
        m_before = fileBytes(file);
        m_existed = std::filesystem::exists(file);
        m_listing = folderListing(m_folder);
        return file;
    }

    template <typename Write>
    int32_t limited(Failure failure, Write write) {
        if (failure != Failure::SizeLimit) {
            return write();
        }
        const vrk::test::FileSizeLimit limit(m_random() % 4096);
        return write();
    }

    std::string unchanged(const std::string& file, const std::string& what) {
        if (file.find("missing") != std::string::npos) {
            return std::filesystem::exists(m_folder / "missing") ? what + " made the folder" : "";
        }
        if (std::filesystem::exists(file) != m_existed || fileBytes(file) != m_before) {
            return what + " changed the stored file";
        }
        return folderListing(m_folder) == m_listing ? "" : what + " left a file beside it";
    }

    std::filesystem::path m_folder;
    std::mt19937& m_random;
    std::string m_before;
    bool m_existed = false;
    std::vector<std::string> m_listing;
};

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

class ParameterRoundTripTest : public ::testing::Test {
  protected:
    void SetUp() override { QZ_SetupErrorTraceCallback(quietTrace); }
    void TearDown() override { QZ_SetupErrorTraceCallback(nullptr); }

    vrk::test::PrivateDirectory m_dir{"qzrestore-roundtrip"};
};

TEST_F(ParameterRoundTripTest, WhatAWriterAcceptsReadsBackAndWhatItRefusesLeavesTheFile) {
    EXPECT_EQ(runRounds(20261215, 2400, m_dir.path(), false), "");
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

}  // namespace
