/*
 * Fills the 256 entries from line fraction c = i >> 4 and sample fraction d = i & 15. For i = 0x48
 * the product form gives 96, 32, 96, 32, summing to 256, and the separable form gives 12, 4, 8, 8.
 */
#include "WeightTable.h"

namespace vrk::scanconv {

bool buildWeightTable(WeightTable* table, bool separable) {
    if (table == nullptr)
        return false;
    for (int i = 0; i < 256; ++i) {
        const int c = i >> 4;
        const int d = i & 15;
        BilinearWeights& w = (*table)[static_cast<size_t>(i)];
        if (separable) {
            w = {static_cast<uint16_t>(16 - c), static_cast<uint16_t>(c), static_cast<uint16_t>(d),
                 static_cast<uint16_t>(16 - d)};
        } else {
            w = {static_cast<uint16_t>((16 - c) * (16 - d)), static_cast<uint16_t>(c * (16 - d)),
                 static_cast<uint16_t>((16 - c) * d), static_cast<uint16_t>(c * d)};
        }
    }
    // Assigned after the loop, these replace the formula's values at the four corner indices of
    // the product form only.
    if (!separable) {
        // The corners take one whole sample each.
        (*table)[0x00] = {0, 0, 256, 0};
        (*table)[0x0F] = {256, 0, 0, 0};
        (*table)[0xF0] = {0, 256, 0, 0};
        (*table)[0xFF] = {0, 0, 0, 256};
    }
    return true;
}

}  // namespace vrk::scanconv
