// Prints a hash of what the enhancement engine, the convolution library,
// the filter client and the scan converter produce over the sample parameter
// sets and a fixed set of synthetic images, one line per case. A change
// meant to keep those outputs shows the same lines before and after.
// Run from the source tree (or give its path) so the sample files are found.
// A second argument (scalar, sse, sse2, avx2, avx512) holds every SIMD dispatch of
// the process to at most that level, to compare the forms with each other.
#include <vrk_utils/SimdLevel.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "OutputHash.h"

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : ".";
    if (argc > 2) {
        constexpr const char* kNames[] = {"scalar", "sse", "sse2", "avx2", "avx512"};
        constexpr int32_t kCount = sizeof(kNames) / sizeof(kNames[0]);
        int32_t level = 0;
        while (level < kCount && std::strcmp(argv[2], kNames[level]) != 0) {
            ++level;
        }
        if (level == kCount) {
            std::fprintf(stderr, "output-hashes: unknown SIMD level '%s'\n", argv[2]);
            return 2;
        }
        vrk::forceSimdLevel(static_cast<vrk::SimdLevel>(level));
    }
    vrk::hashes::restoreHashes(root);
    vrk::hashes::multiresHashes(root);
    vrk::hashes::bandOperationHashes();
    vrk::hashes::convolutionHashes();
    vrk::hashes::filterClientHashes(root);
    vrk::hashes::scanConversionHashes();
    return 0;
}
