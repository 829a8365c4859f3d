// The scan converter over the scan conversion benchmark's linear, curved and
// sector geometries, at three output sizes.
#include <wensa/wensa.h>

#include <string>
#include <vector>

#include "OutputHash.h"
#include "SampleScanGeometries.h"

namespace vrk::hashes {

// For each sample geometry and output size, a fresh converter is set up from that geometry's
// arguments at that size and then converts the one sample frame. Because && short-circuits,
// scanConvert runs only after init succeeds; the image starts zeroed, so a failed case hashes
// zeros and reports status 1.
void scanConversionHashes() {
    std::vector<uint8_t> frame = scanconv::sampleFrame();
    const int sizes[][2] = {{640, 480}, {1024, 768}, {333, 211}};
    for (const scanconv::SampleGeometry& geometry : scanconv::kSampleGeometries) {
        for (const auto& size : sizes) {
            // init reads a[0] through a[20], so arguments must return at least 21 values.
            const std::vector<int> a = geometry.arguments(size[0], size[1]);
            wensa converter;
            std::vector<uint8_t> image(static_cast<size_t>(size[0]) * size[1], 0);
            const bool done = converter.init(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                                             a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16],
                                             a[17], a[18], a[19], a[20]) &&
                              converter.scanConvert(frame.data(), image.data());
            report(std::string("scan conversion ") + geometry.name + " " + std::to_string(size[0]) +
                       "x" + std::to_string(size[1]),
                   done ? 0 : 1, fnv(image.data(), image.size()));
        }
    }
}

}  // namespace vrk::hashes
