#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace vrk::test {

// A directory of the system's temporary directory that only this object's
// process uses: mkdtemp gives it a name no other run can have made, so two
// test runs on one machine never share files or delete each other's. It is
// removed with everything in it when the object goes.
class PrivateDirectory {
  public:
    explicit PrivateDirectory(const std::string& tag = "vrk") {
        std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        }
        m_path = pattern;
    }
    ~PrivateDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // A file or directory inside it.
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    // The path with a separator at its end, as settings and table
    // directories are given.
    std::string text() const { return m_path.string() + "/"; }

  private:
    std::filesystem::path m_path;
};

}  // namespace vrk::test
