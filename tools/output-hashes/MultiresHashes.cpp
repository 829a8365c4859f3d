// The multi-resolution restorations: latitude correction and FUSE over the
// element types and their flags, the two-band restoration and the
// multi-band enhancement.
#include <qzrestore/qzrestore.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "OutputHash.h"
#include "SampleSets.h"
#include "SyntheticImages.h"

namespace vrk::hashes {

namespace {

// Height then width: two larger shapes and one small odd shape.
const int kSizes[][2] = {{512, 512}, {300, 700}, {97, 131}};

// Per-level gain callback. For example, level 2 of 4 gives 0.5 + 0.2 + 0.04 = 0.74.
double levelGain(int32_t level, int32_t count) {
    return 0.5 + 0.1 * level + 0.01 * count;
}

// Per-level exponent callback; level 2 of 4 gives 0.7 + 0.1 - 0.04 = 0.76.
double levelExponent(int32_t level, int32_t count) {
    return 0.7 + 0.05 * level - 0.01 * count;
}

std::string shapeOf(int hgh, int wid) {
    return std::to_string(hgh) + "x" + std::to_string(wid);
}

// Type 0 reads the 8-bit image, while types 1 and 2 both read the same 16-bit buffer. Slope and
// offset start at -1 and are folded into the hash after the result, so changes in what the call
// reports through them also show.
void latitudeHashes(const std::vector<uint8_t>& narrow, const std::vector<uint16_t>& wide, int hgh,
                    int wid) {
    for (int type = 0; type < 3; ++type) {
        for (int flags : {0, 5, 0x200, 0x205, 1}) {
            double slope = -1;
            double offset = -1;
            int status;
            uint64_t hash;
            if (type == 0) {
                std::vector<uint8_t> result(narrow.size());
                status = QZ_LatitudeCorrectU(narrow.data(), hgh, wid, result.data(), 0, levelGain,
                                             levelExponent, &slope, &offset, flags);
                hash = fnv(result.data(), result.size());
            } else {
                std::vector<uint16_t> result(wide.size());
                status = QZ_LatitudeCorrectU(wide.data(), hgh, wid, result.data(), type, levelGain,
                                             levelExponent, &slope, &offset, flags);
                // Two bytes per 16-bit element.
                hash = fnv(result.data(), result.size() * 2);
            }
            hash = fnv(&slope, sizeof slope, hash);
            hash = fnv(&offset, sizeof offset, hash);
            report("latitude type " + std::to_string(type) + " " + shapeOf(hgh, wid) + " flags " +
                       std::to_string(flags),
                   status, hash);
        }
    }
}

// fuse is taken by value, so setting flags and factor here leaves the caller's copy as it was for
// the next size.
void fuseHashes(const std::vector<uint8_t>& narrow, const std::vector<uint16_t>& wide, int hgh,
                int wid, QZ_FUSEPar fuse) {
    for (int type = 0; type < 3; ++type) {
        // One byte per pixel for type 0, two otherwise; 97x131 of type 1 gives 25414 bytes.
        const size_t bytes = static_cast<size_t>(hgh) * wid * (type == 0 ? 1 : 2);
        std::vector<uint8_t> source(bytes);
        // Copied into one byte buffer so that a single call serves every type; type 2 reads the
        // bits of the 16-bit stripes as signed.
        std::memcpy(source.data(),
                    type == 0 ? static_cast<const void*>(narrow.data()) : wide.data(), bytes);
        for (int flags : {0, 1, 2, 3}) {
            for (bool limited : {false, true}) {
                for (float factor : {2.0f, 3.0f}) {
                    fuse.flags = flags;
                    fuse.downSamplFactor = factor;
                    std::vector<uint8_t> result(bytes), low(bytes), detail(bytes), lowOut(bytes),
                        detailOut(bytes);
                    // When limited, the bounds are 30 and either 220 (8-bit) or 40000 (16-bit);
                    // otherwise both are 0.
                    const int status = QZ_ImageRestoreFUSE(
                        source.data(), result.data(), type, &fuse, hgh, wid, limited ? 30 : 0,
                        limited ? (type == 0 ? 220 : 40000) : 0, 3, nullptr, low.data(),
                        detail.data(), lowOut.data(), detailOut.data());
                    // The result and then the four band buffers are chained in a fixed order, so a
                    // change in any of them changes the line.
                    uint64_t hash = fnv(result.data(), bytes);
                    for (const auto* part : {&low, &detail, &lowOut, &detailOut}) {
                        hash = fnv(part->data(), bytes, hash);
                    }
                    report("fuse type " + std::to_string(type) + " " + shapeOf(hgh, wid) +
                               " flags " + std::to_string(flags) + " limited " +
                               std::to_string(limited) + " factor " +
                               std::to_string(static_cast<int>(factor)),
                           status, hash);
                }
            }
        }
    }
}

// Uses the Std set for both bands and runs on the 16-bit image (type 1) with border mode 3, once
// for each of four flag words.
void twoBandHashes(const std::vector<uint16_t>& wide, int hgh, int wid, const QZ_StdPar& std) {
    QZ_DBEnhPar twoBand{};
    twoBand.id = 4;
    twoBand.lowBand = std;
    twoBand.detailBand = std;
    twoBand.smoothSize = 3;
    twoBand.scale = 50;
    twoBand.gain = 1.0f;
    twoBand.globalScale = 100;
    for (int flags : {0x101, 0x105, 0x103, 0}) {
        twoBand.flags = flags;
        std::vector<uint16_t> result(wide.size());
        const int status = QZ_ImageRestoreDB2(wide.data(), result.data(), 1, &twoBand, hgh, wid, 3);
        report("two-band " + shapeOf(hgh, wid) + " flags " + std::to_string(flags), status,
               fnv(result.data(), result.size() * 2));
    }
}

// Each of the four bands gets the Std and W sets. Band k uses mode (mode + k) % 3, so a starting
// mode of 1 gives 1, 2, 0, 1, and amplitudes of 1.0, 1.25, 1.5 and 1.75.
void multiBandHashes(const std::vector<uint8_t>& narrow, int hgh, int wid, const QZ_StdPar& std,
                     const QZ_WPar& w) {
    QZ_MBEnhPar set{};
    set.id = 6;
    set.resolution = 0.1;
    set.bandCount = 4;
    const double limits[] = {0.05, 0.08, 0.1, 0.2};
    for (int mode : {0, 1, 2}) {
        for (int32_t k = 0; k < 4; ++k) {
            set.bands[k].mode = (mode + k) % 3;
            set.bands[k].amp = 1.0 + 0.25 * k;
            set.bands[k].sigmaFactor = 1.0;
            set.bands[k].limit = limits[k];
            set.bands[k].w = w;
            set.bands[k].std = std;
        }
        std::vector<uint8_t> result(narrow.size());
        const int status = QZ_MBEnhancement(narrow.data(), 0, hgh, wid, 0.1, &set, result.data());
        report("multi-band " + shapeOf(hgh, wid) + " modes from " + std::to_string(mode), status,
               fnv(result.data(), result.size()));
    }
}

}  // namespace

// Prints nothing when the sample files cannot be read. The FUSE parameters are set once here, and
// each size gets its own copy of them.
void multiresHashes(const std::string& root) {
    SampleSets sets;
    if (!readSampleSets(root, sets)) {
        return;
    }
    QZ_FUSEPar fuse{};
    fuse.id = 7;
    fuse.reduceSigma = 0.8f;
    fuse.expandS = 0.0625f;
    fuse.expandT = 0.33f;
    fuse.gain = 1.3f;
    fuse.bandA = sets.fastEnh;
    fuse.bandB = sets.fastEnh;
    for (const auto& size : kSizes) {
        const int hgh = size[0];
        const int wid = size[1];
        // Seeds come from the shape; 512x512 gives 2048 for the 8-bit image and 3072 for the
        // 16-bit one.
        const std::vector<uint8_t> narrow = stripes8(hgh, wid, hgh * 3 + wid);
        const std::vector<uint16_t> wide = stripes16(narrow, hgh * 5 + wid);
        latitudeHashes(narrow, wide, hgh, wid);
        fuseHashes(narrow, wide, hgh, wid, fuse);
        twoBandHashes(wide, hgh, wid, sets.std);
        multiBandHashes(narrow, hgh, wid, sets.std, sets.w);
    }
}

}  // namespace vrk::hashes
