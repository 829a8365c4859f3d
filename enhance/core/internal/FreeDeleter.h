#pragma once

#include <cstdlib>

namespace vrk::qz {

// Releases a block that came from malloc: parameter sets, parameter text and
// scratch areas are handed out or taken in by the C interface, which frees
// with free, so the owners that hold them must free the same way.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

}  // namespace vrk::qz
