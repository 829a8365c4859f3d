#pragma once

#include <vrk_test/ProcessThreads.h>

#include <cstddef>
#include <string>

namespace vrk::qz::testing {

inline const std::string kFilterDir = QZ_EXAMPLES_FILTER_DIR;

// Threads of this process, leaving out the convolution library's pool, which
// the engine and the band operations share and which stays for the life of
// the process once started: a run must leave as many as it found.
inline size_t threadCount() {
    return vrk::test::processThreadNames().size() -
           static_cast<size_t>(vrk::test::processThreadsNamed("qzqavconv"));
}

}  // namespace vrk::qz::testing
