// The tiled restores (Std, FastEnh, W) over every border mode, and Std on
// 16-bit images, with the sample parameter sets.
#include <qzrestore/qzrestore.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OutputHash.h"
#include "SampleSets.h"
#include "SyntheticImages.h"

namespace vrk::hashes {

namespace {

// Height then width; 534x512 and 97x131 give rows and widths that are not powers of two.
const int kSizes[][2] = {{512, 512}, {1024, 1024}, {300, 700}, {534, 512}, {97, 131}};

}  // namespace

// For each size, runs five border modes with the Std, FastEnh and W restores on 8-bit stripes,
// then Std once on 16-bit stripes with border mode 3. The result is zeroed before each call so
// that unwritten bytes hash alike.
void restoreHashes(const std::string& root) {
    SampleSets sets;
    if (!readSampleSets(root, sets)) {
        return;
    }
    for (const auto& size : kSizes) {
        const int hgh = size[0];
        const int wid = size[1];
        // Seed from the shape; 300x700 gives 2800.
        const std::vector<uint8_t> source = stripes8(hgh, wid, hgh * 7 + wid);
        std::vector<uint8_t> result(source.size());
        const std::string shape = std::to_string(hgh) + "x" + std::to_string(wid);
        for (int border = 0; border <= 4; ++border) {
            const std::string suffix = " " + shape + " border " + std::to_string(border);
            std::fill(result.begin(), result.end(), 0);
            int status =
                QZ_ImageRestore(source.data(), result.data(), 0, &sets.std, hgh, wid, border);
            report("restore std" + suffix, status, fnv(result.data(), result.size()));
            std::fill(result.begin(), result.end(), 0);
            status = QZ_ImageRestore3(source.data(), result.data(), 0, &sets.fastEnh, hgh, wid,
                                      border, 0, nullptr, nullptr);
            report("restore fastenh" + suffix, status, fnv(result.data(), result.size()));
            std::fill(result.begin(), result.end(), 0);
            status = QZ_WRestore(source.data(), result.data(), 0, &sets.w, hgh, wid, border);
            report("restore w" + suffix, status, fnv(result.data(), result.size()));
        }
        // The same stripes widened to 16 bits, seeded by hgh + wid.
        const std::vector<uint16_t> wide = stripes16(source, hgh + wid);
        std::vector<uint16_t> wideResult(wide.size());
        const int status =
            QZ_ImageRestore(wide.data(), wideResult.data(), 1, &sets.std, hgh, wid, 3);
        report("restore std16 " + shape, status, fnv(wideResult.data(), wideResult.size() * 2));
    }
}

}  // namespace vrk::hashes
