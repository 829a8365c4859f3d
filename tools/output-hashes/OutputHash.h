#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vrk::hashes {

// FNV-1a over bytes: a change in any output byte changes the line printed.
inline uint64_t fnv(const void* bytes, size_t count, uint64_t hash = 1469598103934665603ull) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        hash ^= b[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// One output line: what was run, its status and the hash of what it wrote.
inline void report(const std::string& what, int status, uint64_t hash) {
    std::printf("%s: status %d hash %016llx\n", what.c_str(), status,
                static_cast<unsigned long long>(hash));
}

// Each section prints its lines; `root` is the source tree, for sample files.
void restoreHashes(const std::string& root);
void multiresHashes(const std::string& root);
void bandOperationHashes();
void convolutionHashes();
void filterClientHashes(const std::string& root);
void scanConversionHashes();

}  // namespace vrk::hashes
