#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzEnhancementObjects.h>
#include <qzrestore/QzParameterFiles.h>
#include <qzrestore/QzStatus.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "FreeDeleter.h"
#include "IEObject.h"
#include "ParameterFileText.h"
#include "ParameterFileWriter.h"
#include "ParameterKinds.h"
#include "TextScrambler.h"

namespace {

constexpr const char* kReader = "QZ_IEObjectReadParameterFile";
constexpr const char* kWriter = "QZ_WriteParameters";
constexpr uint32_t kScrambledBody = 0x1000;
// The header and at most this many blocks; a container with more is refused.
constexpr size_t kMaxBlockStarts = 1088;
// The longest file the writers make: the header line, the most blocks a
// container takes, each at its longest, and the character scrambling adds.
// A longer file (an endless one among them) is refused once this much is
// read.
constexpr size_t kMaxFileText =
    sizeof "ID: 1000\n" - 1 + (kMaxBlockStarts - 1) * vrk::qz::kMaxParameterBlockText + 1;

// What a block that could not be read begins with: its first line, cut to a
// width that fits a terminal line, with anything unprintable as '?'. The
// block itself may be a whole file of another kind.
std::string firstLineOf(const char* block) {
    constexpr size_t kShown = 60;
    std::string line;
    for (const char* at = block; *at != '\0' && *at != '\n' && *at != '\r'; ++at) {
        if (line.size() == kShown) {
            return line + "...";
        }
        const auto c = static_cast<unsigned char>(*at);
        line += std::isprint(c) != 0 ? static_cast<char>(c) : '?';
    }
    return line;
}

// The value of an "ID: %x" line at the start of text; false without one.
bool headerId(const std::string& text, uint32_t& value) {
    if (text.compare(0, 3, "ID:") != 0) {
        return false;
    }
    unsigned int read = 0;
    if (std::sscanf(text.c_str() + 3, "%x", &read) != 1) {
        return false;
    }
    value = read;
    return true;
}

// The starts of the blocks of text: the single block at 0, or, in a
// container (whose scrambled body is restored in place), every "ID:" after
// the header's own. 30 for a container that cannot be read.
int32_t findBlockStarts(std::string& text, std::vector<size_t>& starts, bool& container) {
    starts.assign(1, 0);
    uint32_t header = 0;
    container = headerId(text, header) && vrk::qz::parameterKind(static_cast<int32_t>(header)) == 0;
    if (!container) {
        return vrk::qz::kSuccess;
    }
    if ((header & ~kScrambledBody) != 0) {
        QZ_LogMessage(kReader, "Unhandled parameter format %X", header);
        return vrk::qz::kUnrecognizedParameterFile;
    }
    if ((header & kScrambledBody) != 0) {
        const size_t lineEnd = text.find('\n');
        if (lineEnd == std::string::npos) {
            QZ_LogMessage(kReader, "Invalid parameter file");
            return vrk::qz::kUnrecognizedParameterFile;
        }
        const size_t body = lineEnd + 1;
        const auto length = static_cast<int32_t>(
            std::min<size_t>(text.size() - body, std::numeric_limits<int32_t>::max()));
        QZ_ScrambleText(text.data() + body, length, length, 0);
        text.resize(body + static_cast<size_t>(length > 0 ? length - 1 : 0));
    }
    for (size_t at = text.find("ID:", 1); at != std::string::npos; at = text.find("ID:", at + 1)) {
        if (starts.size() == kMaxBlockStarts) {
            QZ_LogMessage(kReader, "Too many parameter blocks, at most %zu", kMaxBlockStarts - 1);
            return vrk::qz::kUnrecognizedParameterFile;
        }
        starts.push_back(at);
    }
    starts.erase(starts.begin());
    return vrk::qz::kSuccess;
}

int32_t readBlocks(IEObject* handle, const char* path, std::string& text,
                   const std::vector<size_t>& starts, size_t firstNumber) {
    for (size_t b = 0; b < starts.size(); ++b) {
        char* block = text.data() + starts[b];
        const size_t number = firstNumber + b;
        int32_t id = 0;
        void* set = nullptr;
        int32_t status = QZ_ReadParametersU(block, &id, &set);
        if (status != vrk::qz::kSuccess) {
            std::fprintf(stderr,
                         "QZ_ReadParametersU() failed at block %zu of \"%s\": expected the "
                         "fields of a parameter set, found '%s'\n",
                         number, path, firstLineOf(block).c_str());
            return status;
        }
        const std::unique_ptr<void, vrk::qz::FreeDeleter> owned(set);
        status = QZ_IEObjectAppendEntry(handle, id, set, false);
        if (status != vrk::qz::kSuccess) {
            std::fprintf(stderr, "QZ_IEObjectAddParameter() failed at block %zu of \"%s\", '%s'\n",
                         number, path, firstLineOf(block).c_str());
            return status;
        }
    }
    return vrk::qz::kSuccess;
}

// The file's blocks appended to the object's entries, up to the first that
// fails.
int32_t appendFileBlocks(IEObject* handle, const char* path) {
    std::string text;
    bool longer = false;
    if (!vrk::qz::readParameterFileText(path, kMaxFileText, text, &longer)) {
        QZ_LogMessage(kReader, "Failed opening parameter file \"%s\"", path);
        return vrk::qz::kParameterFileNotFound;
    }
    if (longer) {
        std::fprintf(stderr,
                     "QZ_IEObjectReadParameterFile(): \"%s\" is not a parameter file: longer "
                     "than the %zu bytes of the largest one\n",
                     path, kMaxFileText);
        return vrk::qz::kUnrecognizedParameterFile;
    }
    if (text.empty()) {
        return vrk::qz::kParameterFileError;
    }
    // Parameter files are text; an image or other binary file would only
    // fail block by block with its bytes on the terminal.
    if (text.find('\0') != std::string::npos) {
        std::fprintf(stderr,
                     "QZ_IEObjectReadParameterFile(): \"%s\" is not a parameter file: expected "
                     "text with \"ID:\" lines, found binary data\n",
                     path);
        return vrk::qz::kUnrecognizedParameterFile;
    }
    std::vector<size_t> starts;
    bool container = false;
    if (const int32_t status = findBlockStarts(text, starts, container);
        status != vrk::qz::kSuccess) {
        return status;
    }
    // A single block is numbered 0, the blocks of a container from 1.
    return readBlocks(handle, path, text, starts, container ? 1 : 0);
}

int32_t readFile(IEObject* handle, IEObject& object, const char* path, int32_t* count) {
    // The entries go at once, and the speed table that named them with them:
    // a read that fails must not leave speeds pointing at sets that are gone.
    object.entries.clear();
    QZ_IEObjectBuildSpeedTable(handle, true);
    const int32_t status = appendFileBlocks(handle, path);
    // The mask follows the entries the read leaves, whatever its outcome, as
    // it follows every add.
    const int32_t maskStatus = QZ_IEObjectRefreshMask(handle);
    if (status != vrk::qz::kSuccess) {
        return status;
    }
    *count = static_cast<int32_t>(object.entries.size());
    // Only a list of FUSE sets has a speed table; for any other list the
    // table stays invalid and speed requests say so.
    QZ_IEObjectBuildSpeedTable(handle, false);
    return maskStatus;
}

// A container's reader starts a block at every "ID:" of its text: a name
// holding one would split its block in two, and every entry after it would
// be read at another index. 4 for such a block, with the name traced.
int32_t blockStaysWhole(const char* text) {
    const std::string_view block(text);
    const size_t inside = block.find("ID:", 1);
    if (inside == std::string_view::npos) {
        return vrk::qz::kSuccess;
    }
    const size_t lineStart = block.rfind('\n', inside) + 1;
    const std::string_view name = block.substr(lineStart, block.find('\n', inside) - lineStart);
    QZ_LogMessage(kWriter, "Name \"%.*s\" cannot be read back", static_cast<int>(name.size()),
                  name.data());
    return vrk::qz::kParameterFileError;
}

// The whole file is formatted before anything is written, and written in
// place of the old one only when all of it is known: an entry that cannot
// be formatted leaves a stored file whole.
int32_t writeFile(IEObject& object, const char* path, int32_t scramble) {
    if (object.entries.size() > kMaxBlockStarts - 1) {
        QZ_LogMessage(kWriter, "Too many parameter blocks, at most %zu", kMaxBlockStarts - 1);
        return vrk::qz::kParameterFileError;
    }
    std::string body;
    for (IEObjectEntry& entry : object.entries) {
        char* text = nullptr;
        int32_t status = QZ_WriteParametersU(entry.id, entrySet(entry), &text);
        const std::unique_ptr<char, vrk::qz::FreeDeleter> owned(text);
        if (status == vrk::qz::kSuccess) {
            status = blockStaysWhole(text);
        }
        if (status != vrk::qz::kSuccess) {
            QZ_LogMessage(kWriter, "Failed interpreting contents of parameter file \"%s\"", path);
            return status;
        }
        body += text;
    }
    if (scramble != 0) {
        const auto length = static_cast<int32_t>(body.size());
        body.resize(body.size() + 1);
        if (QZ_ScrambleText(body.data(), length, length + 2, 1) != 0) {
            QZ_LogMessage(kWriter, "Failed creating parameter file (2) \"%s\"", path);
            return vrk::qz::kNoMemory;
        }
    }
    char header[16];
    std::snprintf(header, sizeof header, "ID: %x\n", scramble != 0 ? kScrambledBody : 0u);
    const std::string file = header + body;
    return vrk::qz::writeParameterFile(kWriter, path, file.data(), file.size());
}

}  // namespace

int32_t QZ_IEObjectReadParameterFile(IEObject* handle, const char* path, int32_t* count) {
    const vrk::qz::ObjectUse use(handle, vrk::qz::ObjectAccess::Change, kReader);
    IEObject* object = use.get();
    if (object == nullptr) {
        return use.status();
    }
    try {
        return readFile(handle, *object, path, count);
    } catch (const std::bad_alloc&) {
        return vrk::qz::kNoMemory;
    }
}

int32_t QZ_IEObjectWriteParameterFileENC(IEObject* handle, const char* path, int32_t scramble) {
    const vrk::qz::ObjectUse use(handle, vrk::qz::ObjectAccess::Read, kWriter);
    IEObject* object = use.get();
    if (object == nullptr) {
        return use.status();
    }
    try {
        return writeFile(*object, path, scramble);
    } catch (const std::bad_alloc&) {
        QZ_LogMessage(kWriter, "Failed allocating buffer");
        return vrk::qz::kNoMemory;
    }
}

int32_t QZ_IEObjectWriteParameterFile(IEObject* handle, const char* path) {
    return QZ_IEObjectWriteParameterFileENC(handle, path, 1);
}
