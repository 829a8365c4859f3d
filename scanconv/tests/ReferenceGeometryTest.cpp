// The converter against tables and images computed independently by
// tools/scanconv_reference.py for each geometry.
#include <gtest/gtest.h>
#include <wensa/wensa.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ConversionForms.h"
#include "ConversionKernels.h"
#include "LookupTableBuilder.h"
#include "WeightTable.h"

namespace {

using namespace vrk::scanconv;

// Every image is filled with this before conversion, so pixels the lookup table never reaches keep
// it, and the reference images must hold it there too.
constexpr uint8_t kBackground = 0x5A;

// The frame the reference script converts.
uint8_t frameByte(int line, int sample) {
    return static_cast<uint8_t>((line * 29 + sample * 7 + ((line * sample) >> 3)) & 0xFF);
}

// One case: the 21 init arguments in makeScanParameters order, the expected lookup-table entries,
// and the expected image as width × height bytes, row by row.
struct ReferenceCase {
    std::array<int, 21> args{};
    std::vector<uint32_t> table;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> image;
};

// A label token comes before each section: the arguments, then the entry count and that many hex
// entries, then width, height and one hex string per row with two digits a pixel. A missing file
// is only reported, and the final fail check catches a short or malformed read.
ReferenceCase loadCase(const std::string& name) {
    std::ifstream in("tests/data/" + name + ".txt");
    EXPECT_TRUE(in.good()) << name;
    ReferenceCase c;
    std::string word;
    in >> word;
    for (int& a : c.args) in >> a;
    size_t entries = 0;
    in >> word >> entries;
    c.table.resize(entries);
    // The stream is switched back to decimal after each entry, because the hex flag stays set and
    // would misread the width and height that follow.
    for (uint32_t& e : c.table) in >> std::hex >> e >> std::dec;
    in >> word >> c.width >> c.height;
    for (int row = 0; row < c.height; ++row) {
        std::string hex;
        in >> hex;
        for (int column = 0; column < c.width; ++column) {
            c.image.push_back(
                static_cast<uint8_t>(std::stoi(hex.substr(2 * column, 2), nullptr, 16)));
        }
    }
    EXPECT_FALSE(in.fail()) << name;
    return c;
}

ScanParameters parametersOf(const ReferenceCase& c) {
    const auto& a = c.args;
    return makeScanParameters(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                              a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20]);
}

// A heap frame of exactly the frame's size, so that AddressSanitizer sees
// any read past its end.
std::unique_ptr<uint8_t[]> testFrame(const ScanParameters& p) {
    // Any bytes past lines × samplesPerLine stay zero from make_unique's value-initialisation.
    auto frame = std::make_unique<uint8_t[]>(static_cast<size_t>(p.frameSize()));
    for (int line = 0; line < p.lines; ++line) {
        for (int sample = 0; sample < p.samplesPerLine; ++sample) {
            frame[static_cast<size_t>(line) * p.samplesPerLine + sample] = frameByte(line, sample);
        }
    }
    return frame;
}

class ReferenceGeometry : public testing::TestWithParam<const char*> {};

TEST_P(ReferenceGeometry, LookupTableMatchesEntryForEntry) {
    const ReferenceCase c = loadCase(GetParam());
    std::vector<uint32_t> table;
    ASSERT_TRUE(buildLookupTable(parametersOf(c), table));
    ASSERT_EQ(table.size(), c.table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        // ASSERT stops at the first differing entry, so only that entry's index is reported.
        ASSERT_EQ(table[i], c.table[i]) << "entry " << i;
    }
}

TEST_P(ReferenceGeometry, EveryKernelGivesTheReferenceImage) {
    const ReferenceCase c = loadCase(GetParam());
    const ScanParameters p = parametersOf(c);
    std::vector<uint32_t> table;
    ASSERT_TRUE(buildLookupTable(p, table));
    WeightTable weights;
    // False selects the product form of the weights, the form these reference images are compared
    // against.
    buildWeightTable(&weights, false);
    const auto frame = testFrame(p);
    for (ConversionForm form : conversionForms()) {
        const size_t pixels = static_cast<size_t>(c.width) * c.height;
        auto image = std::make_unique<uint8_t[]>(pixels);
        // Each form starts from the background again, so pixels written by one form cannot hide
        // pixels another form skips.
        std::fill_n(image.get(), pixels, kBackground);
        ASSERT_TRUE(form({table.data(), table.size(), p.samplesPerLine, p.lines, frame.get(),
                          image.get(), &weights},
                         static_cast<int64_t>(pixels)));
        ASSERT_EQ(std::vector<uint8_t>(image.get(), image.get() + pixels), c.image);
    }
}

// The same comparison through the public class, whose init builds its own table from the raw
// arguments.
TEST_P(ReferenceGeometry, ClassConvertsToTheReferenceImage) {
    const ReferenceCase c = loadCase(GetParam());
    const ScanParameters p = parametersOf(c);
    const auto& a = c.args;
    wensa converter;
    ASSERT_TRUE(converter.init(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                               a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19],
                               a[20]));
    const auto frame = testFrame(p);
    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    auto image = std::make_unique<uint8_t[]>(pixels);
    std::fill_n(image.get(), pixels, kBackground);
    ASSERT_TRUE(converter.scanConvert(frame.get(), image.get()));
    EXPECT_EQ(std::vector<uint8_t>(image.get(), image.get() + pixels), c.image);
}

// Each name loads tests/data/<name>.txt relative to the working directory, so the tests must run
// where that directory is found.
INSTANTIATE_TEST_SUITE_P(Geometries, ReferenceGeometry,
                         testing::Values("linear", "linear_steered", "curved", "curved_inverted",
                                         "sector", "sector_steered", "curved_sector"));

}  // namespace
