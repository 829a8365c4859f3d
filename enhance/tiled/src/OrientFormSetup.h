#pragma once

#include <cstdint>

namespace vrk::qz::orient {

// How the responses of a set lie.
enum class OrientShape : int32_t {
    FourPairs,   // four quadrature pairs
    ThreePairs,  // three quadrature pairs
    HpFour,      // four real responses (hp set)
    HpThree,     // three real responses (three-direction hp set)
};

// Everything one run of a four-wide form needs, as plain data: built by the
// form's caller, read by the implementations of every width.
struct OrientFormSetup {
    // Address of response 0 of column 0 for each row from firstRow on;
    // response k of column c lies columnStride * c + filterStride * k
    // further.
    const int32_t* const* rowStarts;
    int32_t columnStride;
    int64_t filterStride;
    bool floats;  // float32 responses, else int32
    int32_t firstRow;
    int32_t lastRow;
    int32_t startCol;   // first column of the first group
    int32_t endCol;     // last column of the last group
    int32_t readLimit;  // columns past this one have no responses: read as 0
    // The three output planes: row pointers (by logical row) and the columns
    // they have.
    int16_t* const* outRows[3];
    int32_t outMinX[3];
    int32_t outMaxX[3];
    // Figures in single precision.
    float weight;
    float k;
    float halfK;
    float threshold;
    float rotation2;    // twice the rotation
    float offset;       // offset parameter
    float offset32768;  // 32768 * offset parameter
    float mix;          // mix weight parameter
    float unmixed;      // 1 - mix weight parameter
    float nagScale;     // 2 * K * 32768 * 0.70710677
    int32_t oriMode;
    bool nph;
    OrientShape shape;
    const int32_t* cosine;
    const int32_t* sine;
};

}  // namespace vrk::qz::orient
