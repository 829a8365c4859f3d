#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vrk::fuzz {

// A scratch directory of the fuzzing process, made on first use, into which
// an input is written as the file a reader expects.
inline const std::string& scratchDirectory() {
    static const std::string directory = [] {
        std::string pattern = "/tmp/vrk-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr) {
            std::abort();
        }
        return std::string(made) + "/";
    }();
    return directory;
}

// Writes the input as `name` in the scratch directory; its path.
inline std::string writeInput(const char* name, const uint8_t* data, size_t size) {
    const std::string path = scratchDirectory() + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace vrk::fuzz
