// Conv_convolve over kernel sides 3 to 15, the float and integer paths, the
// plane and interleaved output forms, and 1, 2, 3 and 8 filters at once.
#include <qzqavconv/qzqavconv.h>
#include <qzrestore/qzrestore.h>

#include <random>
#include <string>
#include <vector>

#include "OutputHash.h"

namespace vrk::hashes {

namespace {

// Rows then columns, as passed to Conv_ibuf_sized_load.
const int kSizes[][2] = {{512, 512}, {64, 96}, {200, 160}};
// All eight kernels are always loaded; `filters` decides how many of them Conv_convolve applies
// and how many outputs are hashed.
constexpr int kFilters = 8;
// Room the library writes beyond each output row.
constexpr int kRowPadding = 16;

// Seeded by the side, so a given side gets the same taps in every run. r() % 8001 lies in 0..8000,
// so the taps lie in -4000..4000.
std::vector<std::vector<int16_t>> kernelsOfSide(int side) {
    std::mt19937 r(side);
    std::vector<std::vector<int16_t>> kernels(kFilters, std::vector<int16_t>(side * side));
    for (auto& kernel : kernels) {
        for (auto& tap : kernel) {
            tap = static_cast<int16_t>(static_cast<int>(r() % 8001) - 4000);
        }
    }
    return kernels;
}

}  // namespace

void convolutionHashes() {
    for (const auto& size : kSizes) {
        const int rows = size[0];
        const int cols = size[1];
        // Seeded by the shape; each pixel takes the low 16 bits of one draw.
        std::mt19937 r(rows + cols);
        std::vector<uint16_t> image(static_cast<size_t>(rows) * cols);
        for (auto& v : image) {
            v = static_cast<uint16_t>(r());
        }
        // Odd sides 3, 5, ..., 15: seven kernel sizes per image.
        for (int side = 3; side <= 15; side += 2) {
            const auto kernels = kernelsOfSide(side);
            std::vector<const int16_t*> kernelPointers;
            // One side per loaded kernel, all equal, matching the kFilters count passed at load.
            std::vector<int32_t> sides(kFilters, side);
            for (const auto& kernel : kernels) {
                kernelPointers.push_back(kernel.data());
            }
            for (bool integerPath : {false, true}) {
                for (int form : {0x10, 0x0}) {
                    for (int filters : {1, 2, 3, 8}) {
                        // Each case opens its own session and closes it after hashing, then loads
                        // the kernels and the image again, so one case's session cannot shape the
                        // next.
                        Conv_open(0, 0);
                        int word = form;
                        Conv_err_info(21, &word, nullptr);
                        // Selects the path by name; the same name is set back after all cases of a
                        // side, before the next side begins.
                        QZ_GetOverlap(integerPath ? "PMA_CONV" : "PMA_OFF");
                        Conv_kernels_load(0, 0, kernelPointers.data(), sides.data(), kFilters, 10);
                        Conv_ibuf_sized_load(1, image.data(), rows, cols, 2);
                        // Each output holds rows * (cols + 16) floats, leaving the padding room
                        // per row.
                        const size_t entries = static_cast<size_t>(rows) * (cols + kRowPadding);
                        std::vector<std::vector<float>> outputs(kFilters,
                                                                std::vector<float>(entries, -7.0f));
                        void* outputPointers[kFilters];
                        for (int i = 0; i < kFilters; ++i) {
                            outputPointers[i] = outputs[i].data();
                        }
                        const int status = Conv_convolve(1, 128, filters, outputPointers, 0);
                        // fnv over zero bytes returns the offset basis, so the chain starts as a
                        // fresh hash. Only the first `filters` outputs are folded in.
                        uint64_t hash = fnv(nullptr, 0);
                        for (int i = 0; i < filters; ++i) {
                            // entries * 4 bytes includes the row padding, so writes there change
                            // the hash too.
                            hash = fnv(outputs[i].data(), entries * 4, hash);
                        }
                        Conv_CloseConvSession();
                        report("convolution " + std::to_string(rows) + "x" + std::to_string(cols) +
                                   " side " + std::to_string(side) +
                                   (integerPath ? " integer" : " float") + " form " +
                                   std::to_string(form) + " filters " + std::to_string(filters),
                               status, hash);
                    }
                }
            }
            QZ_GetOverlap("PMA_OFF");
        }
    }
}

}  // namespace vrk::hashes
