#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The NumPy reference results of tests/data/conv_reference.txt.
struct ReferenceImage {
    int32_t rows = 0;
    int32_t cols = 0;
    bool isSigned = false;
    std::vector<int16_t> samples;  // the 16-bit patterns, row after row
};

struct ReferenceKernel {
    int32_t side = 0;
    std::vector<int16_t> coefficients;
};

struct ReferenceCase {
    bool integerPath = false;
    std::string image;
    std::string kernel;
    int32_t parameter = 0;           // column offset (float) or control word (integer)
    std::vector<uint32_t> expected;  // result bits, rows x cols
};

struct ReferenceData {
    std::map<std::string, ReferenceImage> images;
    std::map<std::string, ReferenceKernel> kernels;
    std::vector<ReferenceCase> cases;
};

// Loaded once from the test data folder (tests run in the library folder).
const ReferenceData& referenceData();
