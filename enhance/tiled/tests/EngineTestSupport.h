#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace vrk::qz::testing {

// Running convolver threads of this process, found by their name in the
// system's thread list (other threads, a sanitizer's own included, do not
// count).
inline int convolverThreadCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "qzconvolver") {
            ++count;
        }
    }
    return count;
}

}  // namespace vrk::qz::testing
