#pragma once

#include <cstddef>
#include <string>

namespace vrk::qz {

// The longest parameter block the writers format (a longer one is refused),
// so that every block fits the single-kind readers' read.
constexpr size_t kMaxParameterBlockText = 65535;

// Reads at most limit bytes of the file at path as text: a carriage return
// before a line feed is dropped. *longer (when given) tells whether the file
// holds more than limit bytes, whose text is then left as read; an endless
// file is read no further. False when the file cannot be opened; a
// std::bad_alloc leaves through the caller.
bool readParameterFileText(const char* path, size_t limit, std::string& text,
                           bool* longer = nullptr);

}  // namespace vrk::qz
