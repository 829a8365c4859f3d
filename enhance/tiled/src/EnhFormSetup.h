#pragma once

#include <cstdint>

namespace vrk::qz::enh {

// Everything one run of a four-wide enhancement form needs, as plain data:
// built by the form's caller, read by the implementations of every width.
// The responses' row array is indexed by row - firstRow; the other row
// arrays are the buffers' own, indexed by logical row.
struct EnhFormSetup {
    int32_t firstRow;
    int32_t lastRow;
    int32_t startCol;  // first column of the first group
    int32_t endCol;    // last column of the last group
    // Responses: LP of column c at respRows[i][c * respStride], filter k
    // respFilterStride further.
    const int32_t* const* respRows;
    int32_t respStride;
    int64_t respFilterStride;
    int32_t respMinX;
    int32_t respMaxX;
    bool respFloats;
    const int32_t* const* preRows[3];
    int32_t preMinX[3];
    int32_t preMaxX[3];
    bool preFloats;
    // The tile's samples: one of the two is set, by the tile's type.
    const uint16_t* const* tileUnsigned;
    const int16_t* const* tileSigned;
    int32_t tileMinX;
    int32_t tileMaxX;
    // The output: one of the two is set, by its type.
    uint16_t* const* outUnsigned;
    int16_t* const* outSigned;
    int32_t outMinX;
    int32_t outMaxX;
    const float* t0;
    const float* t1;
    const float* t2;
    // What to compute: the steered formula, or the FUSE form's isotropic
    // (STD, LP1) or direct formulas by enhancement code.
    bool fuse;
    bool iso;
    bool threeDir;
    int32_t enhCode;
    // Figures in single precision.
    float fs0;
    float fs1;
    float fs2;
    float fs3;
    float fsMag;
    float fsVec;
    float pa;
    float pb;
    float a0;
    float e0;
    float n;     // 65536 * NF * norm
    float m;     // gain parameter * NF
    float g;     // 65536 * norm
    float norm;  // the tile's
    float halfOverNorm;
};

}  // namespace vrk::qz::enh
