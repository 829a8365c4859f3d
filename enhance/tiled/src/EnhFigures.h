#pragma once

#include <cstdint>
#include <cstring>

#include "EnhPartII.h"

namespace vrk::qz {

// The library figures of one part II call, in single precision as the
// library answers them.
struct EnhFigures {
    float nfEnh;  // noise factor of the enhancement set
    float fs[4];  // filter scales of LP, HP, H1, H2
    float nfPre;  // noise factor behind the magnitude's gain
    float fsMag;  // scale of the magnitude plane
    float fsVec;  // scale of the two vector planes
};

// The figures of the portable and steered forms (every pre plane scaled by
// the averaging set's figure), or with fuse those of the FUSE form (the
// "aver1" figures for passed-through planes). 27 with "Failed getting
// filter information" or "Failed getting preenhance filter information"
// under routine when a figure is negative or not a number.
int32_t enhFigures(const EnhPartIIArgs& args, const char* routine, bool fuse, EnhFigures& figures);

// Reads the four responses of a results buffer, interleaved or planar.
class EnhResponses {
  public:
    EnhResponses(const QZ_ImageBuffer& results, bool planar);

    const int32_t* address(int32_t row, int32_t col, int32_t k) const;
    int32_t columnStride() const { return m_planar ? 1 : 4; }

  private:
    const QZ_ImageBuffer& m_results;
    bool m_planar;
    int32_t m_rowValues;
    int64_t m_planeValues;
};

// A stored 32-bit value as a number: float bits or an integer.
inline double storedValue(int32_t raw, bool floats) {
    if (!floats) {
        return raw;
    }
    float f = 0.0f;
    std::memcpy(&f, &raw, sizeof f);
    return f;
}

// True when the rectangle lies inside the tile, the results, the pre planes
// and the output, and each has the type the forms read.
bool enhRectangleFits(const EnhPartIIArgs& args);

}  // namespace vrk::qz
