#pragma once

#include <filesystem>

namespace vrk::qz::testing {

// Threads of this process, as the system lists them.
inline int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

}  // namespace vrk::qz::testing
