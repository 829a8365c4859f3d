#pragma once

namespace vrk::sdk {

// Handles being made that wait for an engine going down to be down before
// they join the one that comes next.
int handlesAwaitingAnEngine();

}  // namespace vrk::sdk
