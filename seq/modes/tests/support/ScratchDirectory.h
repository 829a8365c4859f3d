#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace modestest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. text() ends with a separator, as a
// table directory text must.
class ScratchDirectory {
  public:
    explicit ScratchDirectory(const char* tag) {
        static std::atomic<int> serial{0};
        m_path = std::filesystem::temp_directory_path() /
                 (std::string("vrk_") + tag + "_" + std::to_string(::getpid()) + "_" +
                  std::to_string(serial++));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }
    std::string text() const { return m_path.string() + "/"; }

  private:
    std::filesystem::path m_path;
};

}  // namespace modestest
