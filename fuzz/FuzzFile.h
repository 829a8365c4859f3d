#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vrk::fuzz {

// A scratch directory of the fuzzing process, made on first use and removed
// when the process ends normally, into which an input is written as the file
// a reader expects.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        std::string pattern = "/tmp/vrk-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_path = pattern + "/";
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

inline const std::string& scratchDirectory() {
    static const ScratchDirectory directory;
    return directory.path();
}

// Writes the input as `name` in the scratch directory; its path.
inline std::string writeInput(const char* name, const uint8_t* data, size_t size) {
    const std::string path = scratchDirectory() + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace vrk::fuzz
