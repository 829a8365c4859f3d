#pragma once

#include <cstdint>

// Blends the image frame of width overlap that border mode 1 leaves to the
// edge tiles: every destination pixel of the frame becomes the truncated
// mean of source and destination. Types 0, 1 and 2; 20 for another.
int32_t QZ_InterpolateBorders(const void* source, void* destination, int32_t type, int32_t hgh,
                              int32_t wid, int32_t overlap);
