#pragma once

#include <cstddef>
#include <string>

namespace vrk::qz {

// Reads at most limit bytes of the file at path as text: a carriage return
// before a line feed is dropped. False when the file cannot be opened; a
// std::bad_alloc leaves through the caller.
bool readParameterFileText(const char* path, size_t limit, std::string& text);

}  // namespace vrk::qz
