#pragma once

#include <cstdint>
#include <vector>

namespace vrk::qz {

// The source a restore reads: the caller's image, or a copy of it when it
// shares memory with the destination, which the restore writes tile by tile
// while later tiles still read their borders.
class SourceCopy {
  public:
    SourceCopy(const void* source, const void* destination, int32_t type, int32_t hgh, int32_t wid);
    const void* get() const { return m_source; }

  private:
    std::vector<unsigned char> m_copy;
    const void* m_source;
};

}  // namespace vrk::qz
