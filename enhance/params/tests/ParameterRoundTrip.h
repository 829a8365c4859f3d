#pragma once

#include <qzrestore/qzrestore.h>
#include <vrk_test/FileSizeLimit.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ParameterSetFields.h"

// The rule that every parameter writer keeps with its reader, checked for
// one set at a time: a write that answers 0 is read back with 0 as the same
// set, and writing that set again gives the same bytes; a write that answers
// anything else leaves the stored file byte for byte as it was, and nothing
// beside it. Each check answers with what broke the rule, or empty.
namespace vrk::qz::testing {

// A set the engine's reader handed out, or one made like it.
struct FreeSet {
    void operator()(void* set) const { std::free(set); }
};
using OwnedSet = std::unique_ptr<void, FreeSet>;

// The byte size of the sets of kinds 1 to 8.
constexpr size_t kSetBytes[] = {0, 124, 168, 40, 272, 8276, 4024, 412, 188};

// A set of one kind in a heap block of exactly its size, so that reading
// past it is seen by the sanitizer build.
struct GeneratedSet {
    int32_t kind = 0;
    int32_t id = 0;
    OwnedSet set;
};

inline std::string fileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> folderListing(const std::filesystem::path& folder) {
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

inline const KindFiles& filesOf(int32_t kind) {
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
        const OwnedSet ownedText(text);
        const std::string written = text;
        int32_t id = 0;
        void* read = nullptr;
        const int32_t status = QZ_ReadParametersU(text, &id, &read);
        if (status != 0) {
            return "written block read with " + std::to_string(status) + ":\n" + written;
        }
        const OwnedSet ownedSet(read);
        const OwnedSet expected(std::malloc(kSetBytes[g.kind]));
        std::memcpy(expected.get(), g.set.get(), kSetBytes[g.kind]);
        stampId(g.kind, expected.get(), g.id);
        if (id != g.id || fieldList(g.kind, read) != fieldList(g.kind, expected.get())) {
            return "block read back as another set:\n" + written;
        }
        char* again = nullptr;
        if (QZ_WriteParametersU(id, read, &again) != 0) {
            return "block read back cannot be written again";
        }
        const OwnedSet ownedAgain(again);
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
        const OwnedSet read(std::calloc(1, kSetBytes[g.kind]));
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
        QZ_IEObjectCreate(&object);
        for (const GeneratedSet& g : sets) {
            QZ_IEObjectAddParameter(object, g.id, g.set.get());
        }
        const std::string broken = objectFile(object, failure);
        QZ_IEObjectDestroy(&object);
        return broken;
    }

    // The object's entries, saved in clear or scrambled.
    std::string objectFile(IEObject* object, Failure failure) {
        IEObject* loaded = nullptr;
        QZ_IEObjectCreate(&loaded);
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

}  // namespace vrk::qz::testing
