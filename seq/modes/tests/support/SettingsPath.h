#pragma once

#include <filesystem>
#include <string>

namespace modestest {

// The example settings directory the sequencers read their tables from,
// with a closing separator as SetFwPath wants it.
inline std::string settingsPath() {
    return (std::filesystem::path(__FILE__).parent_path() / "../../../../examples/settings/")
        .lexically_normal()
        .string();
}

}  // namespace modestest
