// The filter client over every entry of the sample parameter files and of
// the filter client fuzzer's latitude and FUSE seeds, with and without a
// mask: the objects layer, its dispatch and every restoration kind it reads.
#include <kelda/kelda.h>
#include <vrk_test/PrivateDirectory.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OutputHash.h"
#include "SyntheticImages.h"

namespace vrk::hashes {

namespace {

// The fuzzer's seeds start with a header of this many bytes before the text.
constexpr size_t kSeedHeaderBytes = 8;

// The parameter text of a fuzzer seed, in a file of its own in folder (a
// folder of this run alone: two runs side by side must not share it).
std::string textOfSeed(const std::string& seed, const vrk::test::PrivateDirectory& folder) {
    std::ifstream in(seed, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() <= kSeedHeaderBytes) {
        return {};
    }
    const std::string path = (folder / (seed.substr(seed.rfind('/') + 1) + ".txt")).string();
    std::ofstream(path, std::ios::binary) << bytes.substr(kSeedHeaderBytes);
    return path;
}

void hashFile(const std::string& name, const std::string& path) {
    const int hgh = 300;
    const int wid = 412;
    const std::vector<uint8_t> source = stripes8(hgh, wid, 17);
    std::vector<uint8_t> mask(source.size());
    for (int y = 0; y < hgh; ++y) {
        for (int x = 0; x < wid; ++x) {
            const int dx = x - wid / 2;
            const int dy = y - hgh / 2;
            mask[static_cast<size_t>(y) * wid + x] = dx * dx + dy * dy < 120 * 120 ? 255 : 0;
        }
    }
    for (bool masked : {false, true}) {
        kelda filter;
        if (!filter.init(path.c_str())) {
            std::printf("filter %s: not read\n", name.c_str());
            return;
        }
        if (masked) {
            filter.setMask(mask.data(), wid, hgh);
        }
        // Every entry, then the one past the last (which copies the image),
        // until the filter refuses an index.
        for (int entry = 0;; ++entry) {
            std::vector<uint8_t> result(source.size(), 0);
            const bool done = filter.apply(source.data(), result.data(), wid, hgh, entry, true);
            report("filter " + name + " entry " + std::to_string(entry) + " masked " +
                       std::to_string(masked),
                   done ? 0 : 1, fnv(result.data(), result.size()));
            if (!done) {
                break;
            }
        }
    }
}

}  // namespace

void filterClientHashes(const std::string& root) {
    for (const char* name : {"std.txt", "fastenh_identity.txt", "w.txt", "container.txt"}) {
        hashFile(name, root + "/examples/filter/" + name);
    }
    const vrk::test::PrivateDirectory folder("output-hashes");
    for (const char* seed : {"lc", "fuse"}) {
        const std::string path =
            textOfSeed(root + "/fuzz/corpus/filter_client_fuzzer/" + seed, folder);
        if (!path.empty()) {
            hashFile(std::string("seed ") + seed, path);
        }
    }
}

}  // namespace vrk::hashes
