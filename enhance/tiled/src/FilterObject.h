#pragma once

#include <cstdint>

#include "ImageBuffer.h"

// One stage's convolution of a tile: the tile, its filters (consecutive
// ids), and the state of retrieving the results block by block. Lives on the
// tile worker's stack for one stage call.
struct QZ_FilterObject {
    QZ_ImageBuffer* tile;  // type 1 or 2
    int16_t count;
    int32_t ids[32];
    int32_t pending;    // lines requested from the convolver thread, not yet collected
    int32_t retrieved;  // lines collected so far
    void* bufferA;      // the caller's two result areas for double buffering
    void* bufferB;
    int32_t linesA;
    int32_t linesB;
    int32_t blockCounter;  // retrieved blocks; 0 before the first
};

// One filter, the retrieval state cleared.
void QZ_FilterObjectInit(QZ_FilterObject& object, QZ_ImageBuffer* tile, int32_t firstId);
// Appends a filter id; 21 when the object already holds 32.
int32_t QZ_FilterObjectAdd(QZ_FilterObject& object, int32_t id);
