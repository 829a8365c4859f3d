#pragma once

#include <string>

namespace modestest {

// The example settings directory the sequencers read their tables from,
// with a closing separator as SetFwPath wants it.
inline std::string settingsPath() {
    return VRK_EXAMPLE_SETTINGS;
}

}  // namespace modestest
