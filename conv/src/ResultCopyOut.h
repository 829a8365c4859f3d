#pragma once

#include <cstdint>

// Copy-out of the session's result planes, the registered number of lines
// at a time, into the registered destination, by the plane count P, packing
// and N (values per pixel: 1, 2, 4 or 8):
//   P 2, 3, 5, 6, 7, or P 4, 8 with packing 0 and N 1 or 4: every position of
//     a line (margins included), the P values in plane order;
//   P 1 (N 1, 4, 8): the w image values after 8 untouched entries;
//   P 4, 8 with packing 1 (N 1, 4, 8): 8P untouched entries, then per group
//     of 4 image positions P runs of 4 values, then 8P untouched entries.
// Line k starts at entry k x (w + 16) x P. Other combinations are refused, as
// are a true tiled, a destination not aligned to 4N bytes, and more lines
// than remain in the planes. 0 on success; -1 leaves the read positions.
int32_t Conv_copy_results(int32_t packing, int32_t valuesPerPixel, int32_t tiled);

// True when pointer is a multiple of alignment.
bool Conv_check_alignment(const void* pointer, int32_t alignment);
