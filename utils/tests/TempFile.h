#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A file in the temporary directory, unique to this process and name, removed
// when the test ends. CTest runs test cases as parallel processes.
class TempFile {
  public:
    explicit TempFile(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() /
                 ("vrk_utils_" + std::to_string(getpid()) + "_" + name)) {}
    TempFile(const std::string& name, const std::string& content) : TempFile(name) {
        write(content);
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(const std::string& content) const {
        std::ofstream(m_path, std::ios::binary) << content;
    }
    std::string path() const { return m_path.string(); }

  private:
    std::filesystem::path m_path;
};
