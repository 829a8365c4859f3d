// The filter client as a program uses it with a parameter file it was given:
// the file from the input, then a gray image and perhaps a mask of sizes and
// with a parameter index or speed also from the input. Images are as large
// as their sizes say when those are small; a size without pixels is passed
// with a token buffer, which the filter must refuse before reading it.
#include <kelda/kelda.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzFile.h"

namespace {

// Long thin images are what the tile scheme must not crawl through; the
// whole image stays small enough for the fuzzer's time limit.
constexpr int64_t kMaxPixels = 128 * 128;
constexpr size_t kHeaderBytes = 8;

struct Header {
    int16_t width;
    int16_t height;
    int16_t index;
    uint8_t flags;
    uint8_t maskShift;
};

bool imageFor(int32_t width, int32_t height, std::vector<uint8_t>& image, uint8_t seed) {
    const int64_t n = int64_t{width} * height;
    if (width > 0 && height > 0 && n > kMaxPixels) {
        return false;
    }
    image.assign(width > 0 && height > 0 ? static_cast<size_t>(n) : 16, 0);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 7 + seed + i / 53 * 29);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes || size > 65536 + kHeaderBytes) {
        return 0;
    }
    Header h{};
    std::memcpy(&h.width, data, 2);
    std::memcpy(&h.height, data + 2, 2);
    std::memcpy(&h.index, data + 4, 2);
    h.flags = data[6];
    h.maskShift = data[7];
    const std::string path =
        vrk::fuzz::writeInput("filter.txt", data + kHeaderBytes, size - kHeaderBytes);

    std::vector<uint8_t> in, out, mask;
    if (!imageFor(h.width, h.height, in, 1) || !imageFor(h.width, h.height, out, 2)) {
        return 0;
    }
    kelda filter;
    if (!filter.init(path.c_str())) {
        return 0;
    }
    if ((h.flags & 1) != 0) {
        const int32_t maskWidth = (h.flags & 2) != 0 ? h.width : h.width - (h.maskShift & 3);
        if (imageFor(maskWidth, h.height, mask, h.maskShift)) {
            for (uint8_t& m : mask) {
                m = m > 100 ? 255 : 0;
            }
            filter.setMask(mask.data(), maskWidth, h.height);
        }
    }
    filter.apply(in.data(), out.data(), h.width, h.height, h.index, (h.flags & 4) != 0);
    filter.destroy();
    return 0;
}
