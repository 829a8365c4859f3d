#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vrk::test {

// The names of this process's threads, read from the system's thread list,
// so that a test can see which threads a run started or left behind.
inline std::vector<std::string> processThreadNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// How many of this process's threads bear the name.
inline int processThreadsNamed(const std::string& name) {
    int count = 0;
    for (const std::string& each : processThreadNames()) {
        count += each == name ? 1 : 0;
    }
    return count;
}

}  // namespace vrk::test
