#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vrk::qz::test {

// A transfer-table case of enhancement_reference.txt (written by
// tools/enhancement_reference.py): the parameters and the three tables.
struct EnhTableCase {
    int32_t oriMode = 0;
    float enhPar[9] = {};
    std::vector<double> values;  // T0, T1, T2: 768 values
};

// A second-half case: the form, its parameters, and per pixel the inputs,
// the expected output and its tolerance.
struct EnhReferenceCase {
    std::string form;  // portable, steered, fuse
    int32_t enhCode = 0;
    int32_t preCode = 0;
    bool iso = false;
    bool threeDir = false;
    int32_t tileType = 1;
    int32_t outType = 1;
    bool respFloats = false;
    bool preFloats = false;
    float norm = 1.0f;
    float rotation = 0.0f;
    std::string table;
    std::string preFilter;
    std::string enhFilter;
    float prePar[3] = {};
    float oriPar3 = 0.0f;
    int32_t rows = 0;
    int32_t cols = 0;
    // Per pixel: s, lp, hp, h1, h2, pre0, pre1, pre2.
    std::vector<double> inputs;
    std::vector<int32_t> expected;
    std::vector<int32_t> tolerance;
};

const std::map<std::string, EnhTableCase>& enhTableCases();
const std::vector<EnhReferenceCase>& enhReferenceCases();

}  // namespace vrk::qz::test
