/*
 * Chooses the buffer a restore reads: the caller's source, or a private copy of it when its bytes
 * overlap the destination's.
 */
#include "SourceCopy.h"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "ElementTypes.h"

namespace vrk::qz {

SourceCopy::SourceCopy(const void* source, const void* destination, int32_t type, int32_t hgh,
                       int32_t wid)
    : m_source(source) {
    // Only the low 16 bits of each size count, signed, so a size outside int16 can turn
    // non-positive and leave the source uncopied.
    const int32_t h = static_cast<int16_t>(hgh);
    const int32_t w = static_cast<int16_t>(wid);
    const int32_t size = isImageType(type) ? elementSize(type) : 0;
    if (source == nullptr || destination == nullptr || h <= 0 || w <= 0 || size == 0) {
        return;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(h) * static_cast<std::size_t>(w) * static_cast<std::size_t>(size);
    const auto* s = static_cast<const unsigned char*>(source);
    const auto* d = static_cast<const unsigned char*>(destination);
    const std::less<const unsigned char*> before;
    // std::less gives a total order over any pointers, so the two half-open ranges can be compared
    // even when they are unrelated.
    const bool overlap = before(s, d + bytes) && before(d, s + bytes);
    if (overlap) {
        m_copy.assign(s, s + bytes);
        m_source = m_copy.data();
    }
}

}  // namespace vrk::qz
