/*
 * Reads a whole FPGA bitstream file and returns the bytes after its variable-length header, or a
 * failure outcome with a short cause. readBitstream checks that the path is a regular file, opens
 * it, sizes a buffer from the file size, reads it whole, then finds where the header ends from one
 * signed byte. refused stores the cause only when the caller asked for one. The output vector is
 * cleared first, so it is empty after every failure.
 */
#include "BitstreamFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vrk::driver {
namespace {

constexpr size_t kLengthByte = 15;
constexpr long kHeaderBase = 61;

// Returns the outcome unchanged, so each failure is a single return statement; with a null reason
// the text is dropped.
BitstreamRead refused(BitstreamRead outcome, std::string* reason, std::string why) {
    if (reason != nullptr) {
        *reason = std::move(why);
    }
    return outcome;
}

// Why a path that is not a readable regular file cannot be opened.
std::string whyNotAFile(const std::filesystem::path& path) {
    std::error_code failure;
    const auto status = std::filesystem::status(path, failure);
    // A missing file is checked first, so it gets its own wording rather than a system message.
    if (status.type() == std::filesystem::file_type::not_found) {
        std::error_code ignored;
        // The error is ignored, so a parent folder that cannot be checked is reported as not
        // existing.
        return std::filesystem::is_directory(path.parent_path(), ignored)
                   ? "no such file"
                   : "its folder does not exist";
    }
    if (failure) {
        return failure.message();
    }
    if (status.type() == std::filesystem::file_type::directory) {
        return "is a folder";
    }
    return "not a regular file";
}

}  // namespace

BitstreamRead readBitstream(const std::string& path, std::vector<uint8_t>& configuration,
                            std::string* reason) {
    configuration.clear();
    std::error_code failure;
    // A directory (as an empty file name leaves the path) is not a bitstream.
    if (!std::filesystem::is_regular_file(path, failure)) {
        return refused(BitstreamRead::CannotOpen, reason, whyNotAFile(path));
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return refused(BitstreamRead::CannotOpen, reason, std::strerror(errno));
    }
    const auto size = std::filesystem::file_size(path, failure);
    if (failure) {
        return refused(BitstreamRead::ShortRead, reason, failure.message());
    }
    std::vector<uint8_t> bytes;
    try {
        // A size too large to allocate throws, and that is reported as ShortRead rather than
        // escaping to the caller.
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
        return refused(BitstreamRead::ShortRead, reason, "too large to hold in memory");
    }
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Comparing the count read with the size from the file system catches a file that shrank or
    // failed part way.
    if (static_cast<uintmax_t>(file.gcount()) != size) {
        return refused(BitstreamRead::ShortRead, reason, "could not be read whole");
    }
    // The header must be there and must not claim more than the file holds.
    if (bytes.size() <= kLengthByte) {
        return refused(BitstreamRead::ShortRead, reason, "shorter than a bitstream header");
    }
    // Example: a length byte of 20 puts the configuration at offset 81, and 0xF6 (-10) puts it at
    // 51. The lowest byte, -128, gives -67, which is refused below.
    const long start = kHeaderBase + static_cast<signed char>(bytes[kLengthByte]);
    // A start equal to the size passes and yields an empty configuration.
    if (start < 0 || static_cast<size_t>(start) > bytes.size()) {
        return refused(BitstreamRead::ShortRead, reason, "its header runs past its end");
    }
    configuration.assign(bytes.begin() + start, bytes.end());
    return BitstreamRead::Ok;
}

}  // namespace vrk::driver
