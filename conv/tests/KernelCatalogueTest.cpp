// Properties of every named kernel set of the catalogue.
#include <qzqavconv/KernelQueries.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "ConvTestSupport.h"
#include "KernelCatalogue.h"

namespace {

using Kernel = std::vector<int32_t>;

// Copies the side * side coefficients of kernel k, widened to 32 bits so that negation and
// comparison cannot overflow 16 bits.
Kernel kernelOf(const ConvKernelSet& set, int32_t k) {
    return Kernel(set.kernels[k], set.kernels[k] + set.side * set.side);
}

int64_t sumOf(const Kernel& k) {
    int64_t sum = 0;
    for (int32_t v : k) {
        sum += v;
    }
    return sum;
}

// Swaps rows and columns of an n by n row-major kernel, moving element (r, c) to (c, r).
Kernel transposed(const Kernel& k, int32_t n) {
    Kernel t(k.size());
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            t[c * n + r] = k[r * n + c];
        }
    }
    return t;
}

// Flips each row left to right, moving column c to column n - 1 - c.
Kernel mirrored(const Kernel& k, int32_t n) {
    Kernel m(k.size());
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            m[r * n + (n - 1 - c)] = k[r * n + c];
        }
    }
    return m;
}

Kernel negated(Kernel k) {
    for (int32_t& v : k) {
        v = -v;
    }
    return k;
}

// Largest difference between k and its half-turn image (sign for odd kernels).
int32_t halfTurnDefect(const Kernel& k, int32_t sign) {
    // In row-major order, elements i and n - 1 - i are images of each other under a half turn
    // about the centre. For side 3, index 1 pairs with 7, and the centre 4 pairs with itself.
    int32_t worst = 0;
    const size_t n = k.size();
    for (size_t i = 0; i < n; ++i) {
        worst = std::max(worst, std::abs(k[i] - sign * k[n - 1 - i]));
    }
    return worst;
}

// Direction (degrees, 0..360, rows downward) in which the analytic filter
// even + i odd responds most strongly.
double peakDirection(const Kernel& even, const Kernel& odd, int32_t n) {
    // Scans 360 whole-degree directions and 16 frequencies from pi/16 to pi, with offsets measured
    // from the centre h = n / 2. The strict comparison keeps the first maximum, so ties go to the
    // smaller angle.
    const int32_t h = n / 2;
    const std::complex<double> i(0, 1);
    std::vector<std::complex<double>> columnWave(n), rowWave(n);
    double best = -1, bestAngle = 0;
    for (int32_t deg = 0; deg < 360; ++deg) {
        const double phi = deg * M_PI / 180.0;
        for (int32_t step = 1; step <= 16; ++step) {
            const double w = step * M_PI / 16.0;
            // The plane wave factors into a column part and a row part.
            for (int32_t k = 0; k < n; ++k) {
                columnWave[k] = std::polar(1.0, -w * (k - h) * std::cos(phi));
                rowWave[k] = std::polar(1.0, -w * (k - h) * std::sin(phi));
            }
            std::complex<double> response;
            for (int32_t r = 0; r < n; ++r) {
                std::complex<double> row;
                for (int32_t c = 0; c < n; ++c) {
                    // Each coefficient is even + i odd, so the two kernels act as the real and
                    // imaginary halves of one filter.
                    row += (double(even[r * n + c]) + i * double(odd[r * n + c])) * columnWave[c];
                }
                response += row * rowWave[r];
            }
            if (std::abs(response) > best) {
                best = std::abs(response);
                bestAngle = deg;
            }
        }
    }
    return bestAngle;
}

// Circular distance between two angles: 350 and 10 give d = 340 and a gap of 20.
double angleGap(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// Upper-cases through unsigned char because std::toupper needs a non-negative value. The library
// lookups below take upper-case names.
std::string upper(const char* name) {
    std::string s(name);
    for (char& ch : s) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return s;
}

const ConvKernelSet& setNamed(const char* name) {
    const ConvKernelSet* set = vrk::conv::findKernelSet(name);
    EXPECT_NE(set, nullptr) << name;
    return *set;
}

TEST(KernelCatalogueTest, HoldsEveryFamilyWithItsSidesAndCounts) {
    int32_t kernels = 0;
    for (int32_t i = 0; i < kConvKernelSetCount; ++i) {
        const ConvKernelSet& set = kConvKernelSets[i];
        // Every side is odd, from 3 to 15, so each kernel has a centre element.
        EXPECT_TRUE(set.side % 2 == 1 && set.side >= 3 && set.side <= 15) << set.name;
        // Expected kernel count per set, indexed by the numeric value of the set's kind.
        const int32_t expected[] = {8, 6, 4, 3, 1, 4};
        EXPECT_EQ(set.count, expected[static_cast<int32_t>(set.kind)]) << set.name;
        // enh2_s15 shares enh2's kernels, as checked below, so it is left out of the 568 distinct
        // kernels.
        if (std::string(set.name) != "enh2_s15") {
            kernels += set.count;
        }
        // findKernelSet must return this very set; with a repeated name it would return the
        // earlier one.
        EXPECT_EQ(vrk::conv::findKernelSet(set.name), &set) << "names must be distinct";
    }
    EXPECT_EQ(kConvKernelSetCount, 98);
    EXPECT_EQ(kernels, 568);
    EXPECT_EQ(setNamed("enh2_s15").kernels, setNamed("enh2").kernels);

    const char* sided[] = {"ori1_s",  "ori7_s",  "ori15_s",  "ori16_s",
                           "ori1_3s", "ori7_3s", "ori15_3s", "ori16_3s"};
    for (const char* family : sided) {
        for (int32_t n = 5; n <= 15; n += 2) {
            // Names pad the side to two digits: ori7_s with 9 gives ori7_s09, and with 11 gives
            // ori7_s11.
            const std::string name = family + std::string(n < 10 ? "0" : "") + std::to_string(n);
            EXPECT_EQ(setNamed(name.c_str()).side, n) << name;
        }
    }
    for (const char* family : {"ori9_s0", "ori17_s0", "ori9_3s0", "ori17_3s0"}) {
        // These family names already end in 0, so sides 3 to 9 give names such as ori9_s03.
        for (int32_t n = 3; n <= 9; n += 2) {
            EXPECT_EQ(setNamed((family + std::to_string(n)).c_str()).side, n);
        }
    }
    EXPECT_EQ(setNamed("orient1").side, 15);
    EXPECT_EQ(setNamed("orient7").side, 11);
    EXPECT_EQ(setNamed("orient9").side, 7);
    EXPECT_EQ(setNamed("aver1").side, 3);
    EXPECT_EQ(setNamed("aver15").side, 15);
}

TEST(KernelCatalogueTest, TheRowsTheCatalogueFixesAreStoredAsGiven) {
    // aver3 sums to 4 * 6460 + 4 * 16383 + 32767 = 124139, the total the averaging test divides
    // into 65536.
    const std::vector<int32_t> aver3 = {6460, 16383, 6460, 16383, 32767, 16383, 6460, 16383, 6460};
    EXPECT_EQ(kernelOf(setNamed("aver3"), 0), aver3);
    const std::vector<int32_t> aver5 = {262,   4968, 8190,  4968,  262,   4968, 17852, 24574, 17852,
                                        4968,  8190, 24574, 32766, 24574, 8190, 4968,  17852, 24574,
                                        17852, 4968, 262,   4968,  8190,  4968, 262};
    EXPECT_EQ(kernelOf(setNamed("aver5"), 0), aver5);
    EXPECT_EQ(kernelOf(setNamed("aver1"), 0), (Kernel{0, 0, 0, 0, 32767, 0, 0, 0, 0}));
    const ConvKernelSet& ori = setNamed("ori9_s03");
    EXPECT_EQ(kernelOf(ori, 0),
              (Kernel{2502, 7659, -16612, -9606, 32767, -9606, -16612, 7659, 2502}));
    EXPECT_EQ(kernelOf(ori, 1),
              (Kernel{8078, -13286, -9574, 25476, 0, -25476, 9574, 13286, -8078}));
    EXPECT_EQ(kernelOf(ori, 7),
              (Kernel{-9574, -13286, 8078, -25476, 0, 25476, -8078, 13286, 9574}));
    const ConvKernelSet& ori3 = setNamed("ori9_3s03");
    EXPECT_EQ(kernelOf(ori3, 0),
              (Kernel{-7325, 11444, -7325, -13178, 32767, -13178, -7325, 11444, -7325}));
    EXPECT_EQ(kernelOf(ori3, 3),
              (Kernel{-5478, -23858, -7948, 16441, 0, -16441, 7948, 23858, 5478}));
    EXPECT_EQ(kernelOf(setNamed("hpori_s03"), 1),
              (Kernel{165, 2967, 5779, 2967, 9012, 2967, 5779, 2967, 165}));
    EXPECT_EQ(kernelOf(setNamed("hpori_3s03"), 1),
              (Kernel{217, 4798, 4722, 1973, 9346, 1973, 4722, 4798, 217}));
}

TEST(KernelCatalogueTest, OrientationSetsAreQuadraturePairsTunedToTheirDirections) {
    for (int32_t i = 0; i < kConvKernelSetCount; ++i) {
        const ConvKernelSet& set = kConvKernelSets[i];
        const bool four = set.kind == ConvSetKind::Orientation;
        if (!four && set.kind != ConvSetKind::ThreeDirection) {
            continue;
        }
        SCOPED_TRACE(set.name);
        const int32_t n = set.side;
        // Sets whose names start with orient get looser tolerances: their odd kernels are only
        // nearly antisymmetric and have a small nonzero centre.
        const bool approximate = std::string(set.name).rfind("orient", 0) == 0;
        // Kernels come in pairs: the even-index kernel is symmetric, and the next one is its
        // antisymmetric partner.
        for (int32_t k = 0; k < set.count; k += 2) {
            const Kernel even = kernelOf(set, k), odd = kernelOf(set, k + 1);
            // The even kernel peaks at its centre, close to the 16-bit maximum, and has a
            // near-zero sum. The odd kernel sums to exactly zero.
            const int32_t centre = even[even.size() / 2];
            EXPECT_EQ(centre, *std::max_element(even.begin(), even.end()));
            EXPECT_GE(centre, 32760);
            EXPECT_EQ(halfTurnDefect(even, 1), 0);
            EXPECT_LE(std::llabs(sumOf(even)), 1024);
            EXPECT_EQ(sumOf(odd), 0);
            if (approximate) {
                EXPECT_LE(halfTurnDefect(odd, -1), 8);
                EXPECT_NE(odd[odd.size() / 2], 0);
                EXPECT_LE(std::abs(odd[odd.size() / 2]), 8);
            } else {
                EXPECT_EQ(halfTurnDefect(odd, -1), 0);
            }
        }
        if (four) {
            // d1 is d0 transposed (odd sign turned), d2 and d3 mirror d1 and d0.
            EXPECT_EQ(kernelOf(set, 2), transposed(kernelOf(set, 0), n));
            EXPECT_EQ(kernelOf(set, 3), negated(transposed(kernelOf(set, 1), n)));
            EXPECT_EQ(kernelOf(set, 4), mirrored(kernelOf(set, 2), n));
            EXPECT_EQ(kernelOf(set, 5), mirrored(kernelOf(set, 3), n));
            EXPECT_EQ(kernelOf(set, 6), mirrored(kernelOf(set, 0), n));
            EXPECT_EQ(kernelOf(set, 7), mirrored(kernelOf(set, 1), n));
            // About 20 degrees from the row direction; the others follow.
            EXPECT_LE(angleGap(peakDirection(kernelOf(set, 0), kernelOf(set, 1), n), 160), 4);
        } else {
            // For three-direction sets, the third pair mirrors the second, and the first two pairs
            // must peak near 180 and 120 degrees.
            EXPECT_EQ(kernelOf(set, 4), mirrored(kernelOf(set, 2), n));
            EXPECT_EQ(kernelOf(set, 5), mirrored(kernelOf(set, 3), n));
            EXPECT_LE(angleGap(peakDirection(kernelOf(set, 0), kernelOf(set, 1), n), 180), 4);
            EXPECT_LE(angleGap(peakDirection(kernelOf(set, 2), kernelOf(set, 3), n), 120), 4);
        }
    }
}

TEST(KernelCatalogueTest, HighPassSetsAreLineSmoothersOfUnitSum) {
    for (int32_t i = 0; i < kConvKernelSetCount; ++i) {
        const ConvKernelSet& set = kConvKernelSets[i];
        if (set.kind != ConvSetKind::HighPass && set.kind != ConvSetKind::HighPassThree) {
            continue;
        }
        SCOPED_TRACE(set.name);
        const int32_t n = set.side, h = n / 2;
        // Every kernel is a non-negative smoother summing to about 32767, unchanged by a half
        // turn. Its centre is its peak and lies between 5000 and 12000.
        for (int32_t k = 0; k < set.count; ++k) {
            const Kernel kernel = kernelOf(set, k);
            EXPECT_GE(*std::min_element(kernel.begin(), kernel.end()), 0);
            EXPECT_LE(std::llabs(sumOf(kernel) - 32767), 4);
            const int32_t peak = *std::max_element(kernel.begin(), kernel.end());
            EXPECT_EQ(kernel[h * n + h], peak);
            EXPECT_GE(peak, 5000);
            EXPECT_LE(peak, 12000);
            EXPECT_EQ(halfTurnDefect(kernel, 1), 0);
        }
        const Kernel row = kernelOf(set, 0);
        // Element (h, h + 1) lies right of the centre, and (h + 1, h) lies below it.
        EXPECT_GT(row[h * n + h + 1], row[(h + 1) * n + h]) << "kernel 0 weights the centre row";
        if (set.kind == ConvSetKind::HighPass) {
            EXPECT_EQ(kernelOf(set, 2), transposed(row, n));
            EXPECT_EQ(kernelOf(set, 3), mirrored(kernelOf(set, 1), n));
            const Kernel anti = kernelOf(set, 1);
            // Kernel 1 runs along the anti-diagonal, so the element above-right of the centre
            // outweighs the one above-left.
            EXPECT_GT(anti[(h - 1) * n + h + 1], anti[(h - 1) * n + h - 1]);
        } else {
            // Three-way high-pass sets hold 3 kernels, and the third mirrors the second.
            EXPECT_EQ(kernelOf(set, 2), mirrored(kernelOf(set, 1), n));
        }
    }
}

TEST(KernelCatalogueTest, AveragingSetsAreRadialWithTheirNoiseFactors) {
    for (int32_t i = 0; i < kConvKernelSetCount; ++i) {
        const ConvKernelSet& set = kConvKernelSets[i];
        if (set.kind != ConvSetKind::Averaging) {
            continue;
        }
        SCOPED_TRACE(set.name);
        const int32_t n = set.side, h = n / 2;
        const Kernel k = kernelOf(set, 0);
        EXPECT_GE(*std::min_element(k.begin(), k.end()), 0);
        EXPECT_EQ(k, transposed(k, n));
        EXPECT_EQ(k, mirrored(k, n));
        // Only aver1 and aver3 reach 32767 at the centre; every other averaging set stops at
        // 32766.
        const bool small = set.name == std::string("aver1") || set.name == std::string("aver3");
        EXPECT_EQ(k[h * n + h], small ? 32767 : 32766);
        for (int32_t c = h + 1; c < n; ++c) {
            EXPECT_LE(k[h * n + c], k[h * n + c - 1]) << "falls toward the border";
        }
        // The noise factor is looked up by the upper-case name and must equal 65536 over the
        // kernel sum. For aver3 that is 65536 / 124139, about 0.528.
        const double nf = QZ_GetNF(upper(set.name).c_str(), 0, 0);
        EXPECT_NEAR(65536.0 / double(sumOf(k)) / nf, 1.0, 1e-4);
    }
}

TEST(KernelCatalogueTest, EnhancementSetsKeepTheirFigureTies) {
    for (int32_t i = 0; i < kConvKernelSetCount; ++i) {
        const ConvKernelSet& set = kConvKernelSets[i];
        if (set.kind != ConvSetKind::Enhancement) {
            continue;
        }
        SCOPED_TRACE(set.name);
        const int32_t n = set.side, h = n / 2;
        // enh2_s15 is enh2 itself; only the name enh2 carries its figures.
        const std::string name = upper(set.name) == "ENH2_S15" ? "ENH2" : upper(set.name);
        const bool enh2 = name == "ENH2";
        const Kernel low = kernelOf(set, 0), ring = kernelOf(set, 1), steer = kernelOf(set, 2);
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(halfTurnDefect(kernelOf(set, k), 1), 0) << k;
        }
        // The low pass (kernel 0) peaks at its centre, with 16960 for ENH2 and 32767 otherwise.
        // The ring (kernel 1) is zero at the centre and nowhere positive.
        EXPECT_EQ(low[h * n + h], enh2 ? 16960 : 32767);
        EXPECT_EQ(low[h * n + h], *std::max_element(low.begin(), low.end()));
        EXPECT_EQ(ring[h * n + h], 0);
        EXPECT_LE(*std::max_element(ring.begin(), ring.end()), 0);
        // The steering kernel (2) spans the full range from -32767 to 32767 and sums to 0, or 52
        // for ENH2. Kernel 3 is its transpose.
        EXPECT_EQ(sumOf(steer), enh2 ? 52 : 0);
        EXPECT_EQ(*std::max_element(steer.begin(), steer.end()), 32767);
        EXPECT_EQ(*std::min_element(steer.begin(), steer.end()), -32767);
        EXPECT_EQ(kernelOf(set, 3), transposed(steer, n));

        const double fs1 = QZ_GetFiltScale(name.c_str(), 1, 0);
        // A set without figures gets the same scale as an unknown name, which is how it is
        // recognised here; for such a set only its ring sum, -32768, is checked.
        if (fs1 == QZ_GetFiltScale("no such set", 1, 0)) {
            EXPECT_EQ(sumOf(ring), -32768);  // a set without figures
            continue;
        }
        const double nf = QZ_GetNF(name.c_str(), 0, 0);
        const double fs0 = QZ_GetFiltScale(name.c_str(), 0, 0);
        const double fs3 = QZ_GetFiltScale(name.c_str(), 3, 0);
        // Unit DC gain of the low pass: the engine's gain 65536 NF and scale
        // FS0 times the float path's response sum / 256 to a flat image.
        EXPECT_NEAR(65536.0 * nf * fs0 * double(sumOf(low)) / 256.0, 1.0, 1e-5);
        // The ring sum must match -256 * FS3 / FS1 to within 1; for example, FS3 / FS1 = 0.5
        // requires a sum between -129 and -127.
        EXPECT_LE(std::fabs(double(sumOf(ring)) + 256.0 * fs3 / fs1), 1.0);
    }
}

}  // namespace
