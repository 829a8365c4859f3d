#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vrk::multires::testing {

inline const std::string kFilterDir = QZ_EXAMPLES_FILTER_DIR;

// Threads of this process, whatever their name: a run must leave as many
// as it found.
inline size_t threadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

}  // namespace vrk::multires::testing
