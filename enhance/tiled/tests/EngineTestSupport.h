#pragma once

#include <vrk_test/ProcessThreads.h>

namespace vrk::qz::testing {

// Running convolver threads of this process, found by their name (other
// threads, a sanitizer's own included, do not count).
inline int convolverThreadCount() {
    return vrk::test::processThreadsNamed("qzconvolver");
}

}  // namespace vrk::qz::testing
