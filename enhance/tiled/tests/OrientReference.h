#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrk::qz::test {

// One case of orientation_reference.txt (written by
// tools/orientation_reference.py): the form, its parameters, and per pixel
// the eight responses, the expected planes and their tolerances.
struct OrientReferenceCase {
    std::string form;  // portable, stdpol, stdnph, nag, threedir
    std::string filter;
    bool floats = false;
    int32_t oriMode = 0;
    float par[3] = {};
    float norm = 1.0f;
    float maxAbs = 1.0f;
    float rotation = 0.0f;
    int32_t shape = 0;  // 0 four pairs, 1 three pairs, 2 hp four, 3 hp three
    bool nph = false;
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<double> responses;  // rows * cols * 8
    std::vector<int32_t> expected;  // rows * cols * 3
    std::vector<int32_t> tolerance;
};

const std::vector<OrientReferenceCase>& orientReferenceCases();

}  // namespace vrk::qz::test
