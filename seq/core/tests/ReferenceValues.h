#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vrk::seq::test {

// Named value lists of a reference file in tests/data, as the scripts in
// tools/ write them: one list a line, "name v1 v2 ...", '#' starts a comment
// line.
template <typename T>
std::map<std::string, std::vector<T>> readNamedValues(const char* fileName) {
    std::map<std::string, std::vector<T>> parsed;
    std::ifstream in(std::filesystem::path(VRK_SEQ_CORE_TEST_DATA) / fileName);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        T v;
        while (fields >> v) {
            parsed[name].push_back(v);
        }
    }
    return parsed;
}

}  // namespace vrk::seq::test
