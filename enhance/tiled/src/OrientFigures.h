#pragma once

#include <cstdint>
#include <cstring>

#include "OrientPartII.h"

namespace vrk::qz {

// The figures of one part II call, from the orientation set's noise factor
// and filter scale, the tile's value range and norm and the band's gain.
struct OrientFigures {
    double gain;       // G = 32767 * NF / maxAbs
    double k;          // K = G * gain parameter * sqrt(2)
    double threshold;  // THR: a pixel whose summed pair magnitude is at most this is flat
    double weight;     // W = FS * norm, turns a response into ek
};

// Computes the figures; 27 with "Failed getting filter information" under
// routine when the filter scale or the noise factor is negative or not a
// number (an unknown set name among them), before anything is written.
int32_t orientFigures(const OrientPartIIArgs& args, const char* routine, OrientFigures& figures);

// Reads the responses of a results buffer: interleaved by filter through the
// buffer's rows, or one plane per filter laid out as the convolution library
// delivers slices into the buffer's block; int32 or float32.
class OrientResponses {
  public:
    OrientResponses(const QZ_ImageBuffer& results, bool planar, bool floats);

    // Response k of the pixel at (row, col).
    double wide(int32_t row, int32_t col, int32_t k) const {
        const int32_t v = raw(row, col, k);
        return m_floats ? static_cast<double>(bitsToFloat(v)) : static_cast<double>(v);
    }
    // The address of response k at (row, col) and the distance in int32
    // words from one column to the next.
    const int32_t* address(int32_t row, int32_t col, int32_t k) const;
    int32_t columnStride() const { return m_planar ? 1 : 8; }
    bool floats() const { return m_floats; }

  private:
    int32_t raw(int32_t row, int32_t col, int32_t k) const { return *address(row, col, k); }
    static float bitsToFloat(int32_t v) {
        float f = 0.0f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }

    const QZ_ImageBuffer& m_results;
    bool m_planar;
    bool m_floats;
    int32_t m_rowValues;    // values of one plane row
    int64_t m_planeValues;  // values of one plane
};

// True when the rectangle lies inside the results and each output plane.
bool orientRectangleFits(const OrientPartIIArgs& args);

}  // namespace vrk::qz
