#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace vrk::multires::testing {

inline const std::string kFilterDir = QZ_EXAMPLES_FILTER_DIR;

// Threads of this process, leaving out the convolution library's pool, which
// stays for the life of the process once started: a run must leave as many
// as it found.
inline size_t threadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "qzqavconv") {
            ++n;
        }
    }
    return n;
}

}  // namespace vrk::multires::testing
