#pragma once

#include <cstddef>
#include <cstdint>

namespace vrk::qz {

// Puts size bytes in place of the file at path. A stored parameter file is
// never left half written: the bytes go to a new file beside it, which takes
// the old file's name (and its permissions) only once all of them are
// written; on any failure the new file is removed and the old one is as it
// was. A path that names no regular file (a device, a pipe) is written
// straight, as there is nothing stored there to keep. 0, or, traced under
// routine, 5 when no file can be created there (a null path included) and 6
// when the bytes could not all be written.
int32_t writeParameterFile(const char* routine, const char* path, const void* bytes, size_t size);

}  // namespace vrk::qz
