#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace modestest {

// One table of a reference file in tests/data, as the scripts in tools/
// write them: a line "<kind> <name> <fields...>", then runs "value first
// last" of the table's entries, then "end". '#' starts a comment line.
struct ReferenceTable {
    std::string kind;
    std::string name;
    std::vector<std::string> fields;
    std::vector<int> values;
};

inline std::filesystem::path testDataPath(const char* fileName) {
    return std::filesystem::path(VRK_SEQ_MODES_TEST_DATA) / fileName;
}

inline std::vector<ReferenceTable> readReferenceTables(const char* fileName) {
    std::vector<ReferenceTable> tables;
    std::ifstream in(testDataPath(fileName));
    std::string line;
    ReferenceTable* open = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        if (open == nullptr) {
            ReferenceTable table;
            words >> table.kind >> table.name;
            std::string field;
            while (words >> field) {
                table.fields.push_back(field);
            }
            tables.push_back(std::move(table));
            open = &tables.back();
            continue;
        }
        if (line == "end") {
            open = nullptr;
            continue;
        }
        int value = 0;
        size_t first = 0;
        size_t last = 0;
        words >> value >> first >> last;
        if (open->values.size() < last + 1) {
            open->values.resize(last + 1);
        }
        for (size_t i = first; i <= last; ++i) {
            open->values[i] = value;
        }
    }
    return tables;
}

}  // namespace modestest
