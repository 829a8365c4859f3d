#pragma once

#include <string>
#include <vector>

namespace vrk::qz::test {

// One case of multires_reference.txt (written by tools/multires_reference.py):
// the header's words, the input and the expected samples, row-major.
struct ReferenceCase {
    std::string kind;
    std::vector<double> parameters;
    std::vector<double> input;
    std::vector<double> expected;
};

// The cases of one kind ("gauss", "limitband", "resample", "reduce").
std::vector<ReferenceCase> referenceCases(const std::string& kind);

}  // namespace vrk::qz::test
