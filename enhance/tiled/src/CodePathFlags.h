#pragma once

#include <cstdint>

// Code-path switches of the tile stages, decided at engine start-up and
// again by every restore's filter options. Written only while no tile worker
// runs; the workers read them.
struct QZ_CodePathFlags {
    // The convolution library is the software convolver (its query 8).
    int32_t softConvolver = 0;
    // The library accepted the convolution mode request (its query 20).
    int32_t convModeAccepted = 0;
    // 1 when the stage's convolution results come as 32-bit floats, 0 when
    // they come as 32-bit integers.
    int32_t orientSimd = 0;
    int32_t preEnhSimd = 0;
    int32_t enhanceSimd = 0;
    // The W stage reads its results as pairs of floats (1) or integers (0).
    int32_t wsFloatResults = 0;
    // The W stage may use its SIMD second part.
    int32_t wsSimd = 0;
    // The mode word last sent to the convolution library with them.
    int32_t modeWord = kDefaultModeWord;

    // Float output for orientation, averaging, enhancement and the loaded
    // slots; group code 2 for the first three.
    static constexpr int32_t kDefaultModeWord = 0x2A0017;
    // Integer output from every group: the library's modes as it loads.
    static constexpr int32_t kIntegerModeWord = 0;

    // All five result-format switches at once; the engine sets them only
    // together with the library's modes (ResultFormats.h).
    void setStageSwitches(int32_t on) {
        orientSimd = on;
        preEnhSimd = on;
        enhanceSimd = on;
        wsFloatResults = on;
        wsSimd = on;
    }
};

namespace vrk::qz {
QZ_CodePathFlags& codePathFlags();
}  // namespace vrk::qz
