#pragma once

namespace vrk::qzie {

// The engine takes rows and columns as 16-bit signed values: an image has
// 1 to 32767 of each.
constexpr bool validImageSize(int hgh, int wid) {
    return hgh >= 1 && hgh <= 32767 && wid >= 1 && wid <= 32767;
}

}  // namespace vrk::qzie
