/*
 * Checks CompressionLut tables against compression_reference.txt and against edge cases. The
 * reference file's "case" records each drive one table, and its "envelope" records drive two
 * tables chained the way the B mode chains them. The remaining tests cover input clamping, refused
 * parameter blocks, caching of the built table, the ends of several shapes, and the all-zero table
 * that a refused shape leaves. The helper block builds a parameter block, entries reads a table at
 * either entry width, and firstDifference locates the first mismatch.
 */
#include <gtest/gtest.h>
#include <vrk_seq/CompressionLut.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/ReferenceTables.h"

using modestest::readReferenceTables;
using modestest::ReferenceTable;

namespace {

// A negative count means "as many parameters as given". An explicit count can claim more
// parameters than d holds, as the "user points beyond the block" case does with 65.
CompressionLut::Parameters block(int bits, int width, int shape, std::vector<double> d,
                                 int count = -1, bool signedInput = false) {
    CompressionLut::Parameters p{};
    p.shape = shape;
    p.bytesPerEntry = width;
    p.inputBits = bits;
    p.signedInput = signedInput ? 1 : 0;
    p.parameterCount = count >= 0 ? count : static_cast<int>(d.size());
    for (size_t i = 0; i < d.size(); ++i) {
        p.parameters[i] = d[i];
    }
    return p;
}

// getTable is called before getEntryCount because TableIsCachedUntilAChange shows the count reads
// 0 while a change is pending. Reading the count first would give an empty vector. A null table
// also yields an empty vector, which firstDifference then reports as a mismatch at 0.
std::vector<int> entries(CompressionLut& lut) {
    const void* table = lut.getTable();
    std::vector<int> values;
    if (table == nullptr) {
        return values;
    }
    for (int i = 0; i < lut.getEntryCount(); ++i) {
        values.push_back(lut.getEntryWidth() == 1 ? static_cast<const uint8_t*>(table)[i]
                                                  : static_cast<const uint16_t*>(table)[i]);
    }
    return values;
}

// The B mode's chains: a knee table then the "B LUT shape" table, or on
// 64-channel boards a decibel conversion then a decibel window.
std::vector<int> envelope(const std::vector<int>& v, bool standard) {
    // The sixteen host values in the order the reference records list them after the chain name.
    const int noise = v[0], zero = v[1], gamma = v[2], range = v[3], addDb = v[4],
              saturation = v[5], lutShape = v[6], minIndex = v[7], maxIndex = v[8], p1 = v[9],
              p2 = v[10], p3 = v[11], p4 = v[12], minData = v[13], pivotIn = v[14],
              pivotOut = v[15];
    CompressionLut first;
    CompressionLut second;
    if (standard) {
        // Standard chain: a 14-bit, 2-byte knee table (shape 5) takes the scaled noise and zero
        // levels, the gamma, and the range plus the added decibels.
        first.setParameters(
            block(14, 2, 5,
                  {noise * 6.103515625e-5, zero * 6.103515625e-5, static_cast<double>(gamma),
                   static_cast<double>(range + addDb)}));
        // lutShape 1 selects the two-sided shape 6. Values 2 and 3 are passed through as the shape
        // itself with one parameter, so p1 = 9 gives 1.0. Any other value falls back to shape 0
        // with no parameters.
        if (lutShape == 1) {
            second.setParameters(
                block(14, 1, 6, {p3 * 0.0001, p4 * 0.0001, p1 * 0.001 - 5.0, p2 * 0.001 - 5.0}));
        } else if (lutShape == 2 || lutShape == 3) {
            second.setParameters(block(14, 1, lutShape, {(p1 + 1.0) * 0.1}));
        } else {
            second.setParameters(block(14, 1, 0, {}));
        }
    } else {
        // On 64-channel boards, a decibel conversion (shape 9) and a decibel window (shape 8) both
        // take the range plus 15 and the minimum data value.
        first.setParameters(block(14, 2, 9, {range + 15.0, static_cast<double>(minData)}));
        second.setParameters(block(14, 1, 8,
                                   {range + 15.0, static_cast<double>(minData),
                                    static_cast<double>(pivotIn), static_cast<double>(pivotOut)}));
    }
    first.setInputWindow(0, 16383);
    first.setOutputRange(0, 16383);
    // Window ends are given in ten-thousandths of full scale and truncated: minIndex 1000 gives
    // 1638.3, so the window starts at 1638. The output top is a percentage of 255 in integer
    // arithmetic: saturation 80 gives 20400 / 100 = 204.
    second.setInputWindow(static_cast<int>(minIndex * 16383 * 0.0001),
                          static_cast<int>(maxIndex * 16383 * 0.0001));
    second.setOutputRange(0, saturation * 255 / 100);
    const std::vector<int> a = entries(first);
    const std::vector<int> b = entries(second);
    std::vector<int> result;
    // The chain is a lookup of a lookup. Each first-table output indexes the second table, which
    // also has 16384 entries because it too takes 14 input bits.
    for (int i = 0; i < 16384; ++i) {
        result.push_back(b[a[i]]);
    }
    return result;
}

// Returns npos only for equal lengths with equal entries. A longer or shorter table with a
// matching prefix reports the shorter length, so sizes 3 and 5 give 3.
size_t firstDifference(const std::vector<int>& a, const std::vector<int>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return a.size() == b.size() ? std::string::npos : std::min(a.size(), b.size());
}

}  // namespace

// The first nine fields are integers: input bits, signed flag, entry width, shape, input window
// low and high, output low and high, and parameter count. Every later field is a double parameter.
// The count check at the end catches a reference file that lost or gained records.
TEST(CompressionLutTest, ShapesMatchTheReferenceTables) {
    const std::vector<ReferenceTable> tables = readReferenceTables("compression_reference.txt");
    int cases = 0;
    for (const ReferenceTable& t : tables) {
        if (t.kind != "case") {
            continue;
        }
        ++cases;
        SCOPED_TRACE(t.name);
        std::vector<int> n;
        for (size_t i = 0; i < 9; ++i) {
            n.push_back(std::stoi(t.fields[i]));
        }
        std::vector<double> d;
        for (size_t i = 9; i < t.fields.size(); ++i) {
            d.push_back(std::strtod(t.fields[i].c_str(), nullptr));
        }
        CompressionLut lut;
        ASSERT_TRUE(lut.setParameters(block(n[0], n[2], n[3], d, n[8], n[1] != 0)));
        ASSERT_TRUE(lut.setInputWindow(n[4], n[5]));
        ASSERT_TRUE(lut.setOutputRange(n[6], n[7]));
        const std::vector<int> values = entries(lut);
        EXPECT_EQ(firstDifference(values, t.values), std::string::npos);
    }
    EXPECT_EQ(cases, 20);
}

// The first field names the chain ("standard" or not), and exactly sixteen integers must follow
// it.
TEST(CompressionLutTest, ChainedEnvelopesMatchTheReferenceTables) {
    int cases = 0;
    for (const ReferenceTable& t : readReferenceTables("compression_reference.txt")) {
        if (t.kind != "envelope") {
            continue;
        }
        ++cases;
        SCOPED_TRACE(t.name);
        std::vector<int> v;
        for (size_t i = 1; i < t.fields.size(); ++i) {
            v.push_back(std::stoi(t.fields[i]));
        }
        ASSERT_EQ(v.size(), 16u);
        EXPECT_EQ(firstDifference(envelope(v, t.fields[0] == "standard"), t.values),
                  std::string::npos);
    }
    EXPECT_EQ(cases, 5);
}

// A new parameter block resets the input window to the full input range, discarding 100..200. An
// out-of-range window is clamped to 0..16383. An empty window or a reversed output range is
// refused and leaves the earlier setting in place.
TEST(CompressionLutTest, InputRangeAndWindow) {
    CompressionLut lut;
    EXPECT_EQ(lut.getTable(), nullptr);  // no parameters yet
    ASSERT_TRUE(lut.setParameters(block(14, 1, 0, {})));
    ASSERT_TRUE(lut.setInputWindow(100, 200));
    ASSERT_TRUE(lut.setParameters(block(14, 1, 0, {})));
    EXPECT_EQ(lut.getInputLow(), 0);
    EXPECT_EQ(lut.getInputHigh(), 16383);

    ASSERT_TRUE(lut.setInputWindow(-5, 20000));
    EXPECT_EQ(lut.getInputLow(), 0);
    EXPECT_EQ(lut.getInputHigh(), 16383);
    EXPECT_FALSE(lut.setInputWindow(7, 7));
    EXPECT_FALSE(lut.setOutputRange(9, 3));
    EXPECT_EQ(lut.getInputLow(), 0);

    // Refused blocks change nothing.
    EXPECT_FALSE(lut.setParameters(block(0, 1, 0, {})));
    // Zero entry width and too many input bits are refused like zero bits, so the 14-bit maximum
    // input survives all three refusals.
    EXPECT_FALSE(lut.setParameters(block(14, 0, 0, {})));
    EXPECT_FALSE(lut.setParameters(block(CompressionLut::kMaxInputBits + 1, 1, 0, {})));
    EXPECT_EQ(lut.getMaximumInput(), 16383);

    // Signed 8-bit input spans -128..127, and the offset 128 moves -128 to table index 0.
    ASSERT_TRUE(lut.setParameters(block(8, 1, 0, {}, 0, true)));
    EXPECT_EQ(lut.getMinimumInput(), -128);
    EXPECT_EQ(lut.getMaximumInput(), 127);
    EXPECT_EQ(lut.getIndexOffset(), 128);

    // A width of 3 is accepted as a block, but no table can be built from it.
    ASSERT_TRUE(lut.setParameters(block(8, 3, 0, {})));
    EXPECT_EQ(lut.getTable(), nullptr);  // no such entry width
}

// The table is built lazily on getTable and the same pointer is returned until a setter changes
// something. The linear shape over 16384 inputs into 0..255 already reads 1 at entry 64.
TEST(CompressionLutTest, TableIsCachedUntilAChange) {
    CompressionLut lut;
    ASSERT_TRUE(lut.setParameters(block(14, 1, 0, {})));
    ASSERT_TRUE(lut.setOutputRange(0, 255));
    EXPECT_EQ(lut.getEntryCount(), 0);  // a change is pending
    const auto* table = static_cast<const uint8_t*>(lut.getTable());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(lut.getEntryCount(), 16384);
    EXPECT_EQ(table[16383], 255);
    EXPECT_EQ(table[64], 1);
    EXPECT_EQ(lut.getTable(), table);
    ASSERT_TRUE(lut.setOutputRange(0, 127));
    EXPECT_EQ(static_cast<const uint8_t*>(lut.getTable())[16383], 127);
}

// Checks the values at the very ends of several shapes, where rounding or clamping could be off by
// one.
TEST(CompressionLutTest, ShapeEdges) {
    // A two-sided sigmoid reaches the top of the range at the window's end itself.
    CompressionLut sigmoid;
    ASSERT_TRUE(sigmoid.setParameters(block(10, 1, 6, {0.5, 0.5, 1.0, 1.0})));
    ASSERT_TRUE(sigmoid.setInputWindow(0, 900));
    ASSERT_TRUE(sigmoid.setOutputRange(0, 200));
    std::vector<int> v = entries(sigmoid);
    EXPECT_EQ(v[900], 200);

    CompressionLut conversion;
    // The decibel conversion with offset 0 and minimum 100 treats every input at or below 100 (and
    // 101 as well) as the same level. Only the top input reaches 84.
    ASSERT_TRUE(conversion.setParameters(block(14, 2, 9, {0.0, 100.0})));
    v = entries(conversion);
    for (int x : {0, 50, 100}) {
        EXPECT_EQ(v[x], 40) << x;  // 20 log10(101) = 40.08
    }
    EXPECT_EQ(v[101], 40);
    EXPECT_EQ(v[16383], 84);

    CompressionLut window;
    // The entries show the decibel window running from input 10, where it reads 0, to 70, where it
    // reads 255, with 127 at the midpoint 40. Inputs past the window stay at 255.
    ASSERT_TRUE(window.setParameters(block(14, 1, 8, {60.0, 0.0, 10.0, 0.0})));
    v = entries(window);
    EXPECT_EQ(v[10], 0);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[40], 127);
    EXPECT_EQ(v[70], 255);
    EXPECT_EQ(v[16383], 255);

    // A knee at 0 is all logarithm, a knee at 1 all power.
    CompressionLut knee;
    ASSERT_TRUE(knee.setParameters(block(10, 2, 5, {0.0, 0.0, 10.0, 60.0})));
    ASSERT_TRUE(knee.setOutputRange(0, 1023));
    v = entries(knee);
    EXPECT_EQ(v[0], 0);
    // A pure logarithmic knee lifts the very first step above zero.
    EXPECT_GT(v[1], 0);
    ASSERT_TRUE(knee.setParameters(block(10, 2, 5, {1.0, 1.0, 10.0, 60.0})));
    v = entries(knee);
    EXPECT_EQ(v[1023], 1023);  // (1023 / 1024)^1 x 1024
}

// A refused shape is accepted by setParameters. The refusal shows only as a table of the full
// 2^bits length filled with zeros.
TEST(CompressionLutTest, RefusedShapesLeaveAZeroedTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        CompressionLut::Parameters parameters;
        int outputHigh;
    };
    const Case cases[] = {
        {"gamma 0", block(10, 1, 2, {0.0}), 255},
        {"negative gamma", block(10, 1, 2, {-1.5}), 255},
        {"sigmoid slope 0", block(10, 1, 3, {0.0}), 255},
        {"no user points", block(10, 1, 4, {}), 255},
        {"user points beyond the block", block(10, 1, 4, {0.5}, 65), 255},
        {"user point above 1", block(10, 1, 4, {0.5, 1.5}), 255},
        {"more user points than entries", block(4, 1, 4, std::vector<double>(20, 0.5)), 255},
        {"knee above 1", block(10, 1, 5, {1.5, 0.5, 10.0, 60.0}), 255},
        {"negative knee gamma", block(10, 1, 5, {0.2, 0.5, -10.0, 60.0}), 255},
        {"knee without a logarithmic range", block(10, 1, 5, {0.2, 0.5, 10.0, -1.0e5}), 255},
        {"two-sided slope 0", block(10, 1, 6, {0.5, 0.5, 0.0, 1.0}), 255},
        {"two-sided level below 0", block(10, 1, 6, {0.5, -0.1, 1.0, 1.0}), 255},
        {"decibel window width 0", block(10, 1, 8, {0.0, 0.0, 0.0, 0.0}), 255},
        {"no such shape", block(10, 1, 10, {}), 255},
        {"negative shape", block(10, 1, -1, {}), 255},
        {"NaN contrast", block(10, 1, 1, {nan, 1.0}), 255},
        {"output beyond a byte", block(10, 1, 0, {}), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompressionLut lut;
        // A good table first: a refusal must not leave its entries behind.
        CompressionLut::Parameters linear = c.parameters;
        linear.shape = 0;
        ASSERT_TRUE(lut.setParameters(linear));
        ASSERT_TRUE(lut.setOutputRange(1, 255));
        std::vector<int> v = entries(lut);
        ASSERT_FALSE(v.empty());
        ASSERT_NE(v.back(), 0);

        ASSERT_TRUE(lut.setParameters(c.parameters));
        // Shape 0 with 300 as the top of a 1-byte table is the one case refused for its output
        // range rather than its shape.
        ASSERT_TRUE(lut.setOutputRange(0, c.outputHigh));
        v = entries(lut);
        ASSERT_EQ(v.size(), size_t{1} << c.parameters.inputBits);
        EXPECT_EQ(v, std::vector<int>(v.size(), 0));
    }
}
