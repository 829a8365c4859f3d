#include "BitstreamFile.h"

#include <filesystem>
#include <fstream>

namespace vrk::driver {
namespace {

constexpr size_t kLengthByte = 15;
constexpr long kHeaderBase = 61;

}  // namespace

BitstreamRead readBitstream(const std::string& path, std::vector<uint8_t>& configuration) {
    configuration.clear();
    std::error_code failure;
    // A directory (as an empty file name leaves the path) is not a bitstream.
    if (!std::filesystem::is_regular_file(path, failure)) {
        return BitstreamRead::CannotOpen;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return BitstreamRead::CannotOpen;
    }
    const auto size = std::filesystem::file_size(path, failure);
    if (failure) {
        return BitstreamRead::ShortRead;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
        return BitstreamRead::ShortRead;
    }
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<uintmax_t>(file.gcount()) != size) {
        return BitstreamRead::ShortRead;
    }
    // The header must be there and must not claim more than the file holds.
    if (bytes.size() <= kLengthByte) {
        return BitstreamRead::ShortRead;
    }
    const long start = kHeaderBase + static_cast<signed char>(bytes[kLengthByte]);
    if (start < 0 || static_cast<size_t>(start) > bytes.size()) {
        return BitstreamRead::ShortRead;
    }
    configuration.assign(bytes.begin() + start, bytes.end());
    return BitstreamRead::Ok;
}

}  // namespace vrk::driver
