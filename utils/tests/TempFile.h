#pragma once

#include <vrk_test/PrivateDirectory.h>

#include <fstream>
#include <string>

// A file in a directory of this process alone, removed when the test ends.
// CTest runs test cases as parallel processes, and several runs may share the
// machine.
class TempFile {
  public:
    explicit TempFile(const std::string& name) : m_dir("vrk-utils"), m_path(m_dir / name) {}
    TempFile(const std::string& name, const std::string& content) : TempFile(name) {
        write(content);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(const std::string& content) const {
        std::ofstream(m_path, std::ios::binary) << content;
    }
    std::string path() const { return m_path.string(); }

  private:
    vrk::test::PrivateDirectory m_dir;
    std::filesystem::path m_path;
};
