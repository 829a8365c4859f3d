/*
 * Exercises HardwareFIRFilter, which collects FIR filters into one bank. Each Add call designs or
 * reads a filter's taps, pads them to whole 16-tap units given by a length code, and appends the
 * block at the next base address. A refused add leaves the bank unchanged, but a file lookup that
 * finds no usable record in a readable file still appends an all-zero filter. Designed and
 * file-read taps are stored masked to 8 bits, manual taps as given, and GetBankMemory interleaves
 * each filter's taps in pairs. Design results are compared with value lists read once from
 * fir_reference.txt, and the file reader is driven through a fixture that writes filters.txt byte
 * for byte.
 */
#include <gtest/gtest.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_test/PrivateDirectory.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ReferenceValues.h"

namespace {

namespace fs = std::filesystem;

// The sequencer's banks: interleave 2, 8 taps per unit, maximum 127, mask 255.
HardwareFIRFilter sequencerBank() {
    // Interleave 2 doubles each filter's word count: 16 taps take 32 words.
    return HardwareFIRFilter(2, 8, 127, 255);
}

// Value lists of the reference file written by tools/seq_fir_reference.py.
const std::map<std::string, std::vector<double>>& reference() {
    // Read on first use and shared by every test; each name maps to its list of values.
    static const std::map<std::string, std::vector<double>> values =
        vrk::seq::test::readNamedValues<double>("fir_reference.txt");
    return values;
}

// A missing name records a test failure and yields an empty list, so the caller's size check
// fails.
const std::vector<double>& expected(const std::string& name) {
    const auto it = reference().find(name);
    EXPECT_NE(it, reference().end()) << name;
    static const std::vector<double> none;
    return it == reference().end() ? none : it->second;
}

// Truncates each value from index `from` on. Reference lists keep the length code and shift in
// their first two slots and the taps after them.
std::vector<int32_t> toInts(const std::vector<double>& values, size_t from) {
    std::vector<int32_t> out;
    for (size_t i = from; i < values.size(); ++i) {
        out.push_back(static_cast<int32_t>(values[i]));
    }
    return out;
}

// A scratch directory holding one "filters.txt" written byte for byte.
class HardwareFIRFilterFile : public ::testing::Test {
  protected:
    void write(const std::string& bytes) {
        // Binary mode keeps "\r\n" line ends and a missing final line feed exactly as written.
        std::ofstream out(m_dir / "filters.txt", std::ios::binary);
        out << bytes;
    }
    std::string directory() const { return m_dir.text(); }

    // One record: "<id>", two free-text lines, the tap count, a line of taps and the shift, each
    // line ended by `eol`.
    static std::string record(int id, int count, const std::string& taps, int shift,
                              const char* eol = "\n") {
        std::ostringstream r;
        r << "<" << id << ">" << eol << "free text" << eol << "more text" << eol << count << eol
          << taps << eol << shift << eol;
        return r.str();
    }

    vrk::test::PrivateDirectory m_dir{"vrk-fir"};
};

TEST(HardwareFIRFilter, ConstantFilterIsAPassThroughInterleavedInPairs) {
    HardwareFIRFilter bank = sequencerBank();
    // Value 127 at length code 0: a single leading tap of 127 among 16 zeros.
    bank.AddConstant(127, 0, 0);

    ASSERT_EQ(bank.GetFilterCount(), 1);
    EXPECT_EQ(bank.GetBaseAddress(0), 0);
    EXPECT_EQ(bank.GetLengthCode(0), 0);
    EXPECT_EQ(bank.GetShift(0), 0);
    EXPECT_EQ(bank.GetDecimationCode(0), 0);
    std::vector<int32_t> taps(16, 0);
    taps[0] = 127;
    EXPECT_EQ(bank.GetTaps(0), taps);
    EXPECT_EQ(bank.GetSize(), 32);

    // Word 2j holds tap j and word 2j + 1 holds tap (j + 8) % 16. So tap 0 appears at word 0 and
    // again at word 17 (j = 8).
    std::vector<int32_t> memory(32, 0);
    memory[0] = 127;
    memory[17] = 127;
    EXPECT_EQ(bank.GetBankMemory(), memory);
}

TEST(HardwareFIRFilter, BankMemoryPairsEachTapWithTheTapHalfALengthOnAndBasesFollow) {
    HardwareFIRFilter bank = sequencerBank();
    bank.AddConstant(127, 0, 0);
    std::vector<int> taps(16);
    for (int j = 0; j < 16; ++j) {
        taps[j] = j + 1;
    }
    bank.AddManualTaps(3, 16, taps.data());

    // The constant filter takes words 0 to 31, so the 16-tap filter starts at 32 and the bank
    // grows to 64 words.
    EXPECT_EQ(bank.GetBaseAddress(1), 32);
    EXPECT_EQ(bank.GetShift(1), 3);
    EXPECT_EQ(bank.GetSize(), 64);
    const std::vector<int32_t> memory = bank.GetBankMemory();
    ASSERT_EQ(memory.size(), 64u);
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(memory[32 + 2 * j], taps[j]);
        EXPECT_EQ(memory[32 + 2 * j + 1], taps[(j + 8) % 16]);
    }
}

TEST(HardwareFIRFilter, ManualTapsAreKeptUnchangedWithTheirLengthCode) {
    // Tap counts of 16, 32 and 48 give length codes 0, 1 and 2, that is count / 16 − 1.
    for (const auto& [count, code] : std::vector<std::pair<int, int>>{{16, 0}, {32, 1}, {48, 2}}) {
        HardwareFIRFilter bank = sequencerBank();
        std::vector<int> taps(count, -3);
        bank.AddManualTaps(5, count, taps.data());
        EXPECT_EQ(bank.GetLengthCode(0), code);
        EXPECT_EQ(bank.GetShift(0), 5);
        // Manual taps come back as given, with −3 unmasked.
        EXPECT_EQ(bank.GetTaps(0), std::vector<int32_t>(count, -3));
    }
}

// Each filter's block must be exactly as long as its length code says: the
// board reads that many words from the filter's base address.
TEST(HardwareFIRFilter, EveryFilterFillsExactlyItsNominalLength) {
    struct Case {
        const char* add;
        std::function<void(HardwareFIRFilter&)> run;
        int code;  // -1: nothing may be added
    };
    std::vector<int> manual(64, 5);
    const std::vector<Case> cases = {
        {"manual 16", [&](HardwareFIRFilter& b) { b.AddManualTaps(0, 16, manual.data()); }, 0},
        {"manual 48", [&](HardwareFIRFilter& b) { b.AddManualTaps(0, 48, manual.data()); }, 2},
        {"manual 20", [&](HardwareFIRFilter& b) { b.AddManualTaps(0, 20, manual.data()); }, -1},
        {"manual 64", [&](HardwareFIRFilter& b) { b.AddManualTaps(0, 64, manual.data()); }, -1},
        {"manual 0", [&](HardwareFIRFilter& b) { b.AddManualTaps(0, 0, manual.data()); }, -1},
        {"design of 16 taps on code 0",
         [](HardwareFIRFilter& b) { b.AddFilter(0, 3, 40000000, 5000000, 0, 0, 16, 100, 0); }, 0},
        {"design of 16 taps, code from the taps",
         [](HardwareFIRFilter& b) { b.AddFilter(0, 3, 40000000, 5000000, 0, -1, 16, 100, 0); }, 0},
        {"design of 32 taps on code 1",
         [](HardwareFIRFilter& b) { b.AddFilter(0, 3, 40000000, 5000000, 0, 1, 32, 100, 0); }, 1},
        {"design past the code field",
         [](HardwareFIRFilter& b) { b.AddFilter(0, 3, 40000000, 5000000, 0, 64, 0, 100, 0); }, -1},
        // 9 low-pass and 9 burst taps: 18, more than one unit.
        {"burst, code from the taps",
         [](HardwareFIRFilter& b) { b.AddWave2(40000000, 0, 5000000, 1, 6000000, 127, 1, 2, -1); },
         1},
        {"burst longer than its code",
         [](HardwareFIRFilter& b) { b.AddWave2(40000000, 0, 5000000, 1, 6000000, 127, 1, 2, 0); },
         -1},
    };
    // A refused add must leave the bank empty. An accepted add must hold exactly 16 × (code + 1)
    // taps and 32 × (code + 1) words: code 1 gives 32 taps and 64 words. Manual 20 is not a whole
    // number of units, and 18 burst taps do not fit code 0.
    for (const Case& c : cases) {
        HardwareFIRFilter bank = sequencerBank();
        c.run(bank);
        if (c.code < 0) {
            EXPECT_EQ(bank.GetFilterCount(), 0) << c.add;
            continue;
        }
        ASSERT_EQ(bank.GetFilterCount(), 1) << c.add;
        EXPECT_EQ(bank.GetLengthCode(0), c.code) << c.add;
        EXPECT_EQ(bank.GetTaps(0).size(), 16u * (c.code + 1)) << c.add;
        EXPECT_EQ(bank.GetSize(), 32 * (c.code + 1)) << c.add;
    }
}

// A line selects a filter by a 12-bit base address.
TEST(HardwareFIRFilter, FiltersStartWhereALineCanSelectThem) {
    HardwareFIRFilter bank = sequencerBank();
    // Code 63 is 64 units: 1024 taps and 2048 words. Code 62 is 1008 taps and 2016 words, so the
    // third filter starts at 2048 + 2016 = 4064.
    bank.AddConstant(127, 63, 0);  // 1024 taps, 2048 words
    bank.AddConstant(127, 62, 0);  // 2016 words
    bank.AddConstant(127, 0, 0);   // starts at word 4064
    ASSERT_EQ(bank.GetFilterCount(), 3);
    EXPECT_EQ(bank.GetBaseAddress(2), 4064);
    // A fourth filter would start at 4096, past 4095, the largest 12-bit address. This add and the
    // two after it are refused, leaving the size at 4064 + 32 = 4096.
    bank.AddConstant(127, 0, 0);  // would start at 4096
    std::vector<int> taps(16, 1);
    bank.AddManualTaps(0, 16, taps.data());
    bank.AddFilter(0, 3, 40000000, 5000000, 0, 0, 0, 100, 0);
    EXPECT_EQ(bank.GetFilterCount(), 3);
    EXPECT_EQ(bank.GetSize(), 4096);
}

// Taps past the coefficient field hold at its ends instead of wrapping round
// to the other sign.
TEST(HardwareFIRFilter, GainAboveFullScaleKeepsEveryTapsSign) {
    HardwareFIRFilter bank = sequencerBank();
    bank.AddFilter(0, 3, 40000000, 5000000, 0, 1, 0, 100, 0);
    bank.AddFilter(0, 3, 40000000, 5000000, 0, 1, 0, 150, 0);
    const std::vector<int32_t>& full = bank.GetTaps(0);
    const std::vector<int32_t>& raised = bank.GetTaps(1);
    ASSERT_EQ(full.size(), raised.size());
    const auto signedTap = [](int32_t tap) { return static_cast<int>(static_cast<int8_t>(tap)); };
    // At gain 100 the centre of the 32-tap design peaks at 127; at 150 the neighbouring 113s clamp
    // to 127 as well.
    EXPECT_EQ(std::vector<int32_t>(full.begin() + 14, full.begin() + 17),
              (std::vector<int32_t>{113, 127, 113}));
    EXPECT_EQ(std::vector<int32_t>(raised.begin() + 14, raised.begin() + 17),
              (std::vector<int32_t>{127, 127, 127}));
    // Taps of magnitude 1 or less may change sign by rounding alone.
    for (size_t i = 0; i < full.size(); ++i) {
        const int a = signedTap(full[i]);
        const int b = signedTap(raised[i]);
        if (std::abs(a) > 1) {
            EXPECT_EQ(a > 0, b > 0) << "tap " << i;
            EXPECT_GE(std::abs(b), std::abs(a)) << "tap " << i;
        }
    }
}

TEST(HardwareFIRFilter, OutOfRangeIndexesAndBadArgumentsAreRefused) {
    HardwareFIRFilter bank = sequencerBank();
    // Lookups on a missing or negative index return −1 or an empty tap list.
    EXPECT_EQ(bank.GetBaseAddress(0), -1);
    EXPECT_EQ(bank.GetShift(-1), -1);
    EXPECT_TRUE(bank.GetTaps(3).empty());

    // Each of these adds is refused, so the bank stays empty.
    bank.AddConstant(127, -1, 0);
    bank.AddConstant(127, 0, 16);
    bank.AddManualTaps(0, 16, nullptr);
    bank.AddWave(0, 40000000, 0, 2.0, 0, 100, 2);         // no frequency
    bank.AddWave(0, 40000000, 50000000, 2.0, 0, 100, 2);  // no whole sample per period
    bank.AddWave2(40000000, 0, 0, 2, 6000000, 127, 1, 2, -1);
    bank.AddFilter(3, 3, 40000000, 5000000, 0, 1, 0, 100, 0);   // no such kind
    bank.AddFilter(0, 3, 40000000, 5000000, 0, 64, 0, 100, 0);  // more than 1023 taps
    bank.AddFilter(0, 3, 40000000, 5000000, 0, -1, 0, 100, 0);  // no length at all
    bank.AddFilter(0, 3, 0, 5000000, 0, 1, 0, 100, 0);          // no sampling frequency
    EXPECT_EQ(bank.GetFilterCount(), 0);
    EXPECT_EQ(bank.GetSize(), 0);
}

TEST(HardwareFIRFilter, ToneBurstLengthDecimationAndShift) {
    HardwareFIRFilter bank = sequencerBank();
    // 40 MHz over 5 MHz is a period of 8 samples. Two periods fill 16 taps at length code 0, and
    // the shift is truncate(ln 16) = 2.
    bank.AddWave(0, 40000000, 5000000, 2.0, 0, 100, 2);
    EXPECT_EQ(bank.GetLengthCode(0), 0);
    EXPECT_EQ(bank.GetDecimationCode(0), 0);
    EXPECT_EQ(bank.GetShift(0), 2);  // truncate(ln 16)
    ASSERT_EQ(bank.GetTaps(0).size(), 16u);

    // Eight taps on a 32-tap filter run as a 16-tap filter at decimation 2.
    bank.AddWave(1, 40000000, 5000000, 1.0, 1, 100, 0);
    EXPECT_EQ(bank.GetLengthCode(1), 0);
    EXPECT_EQ(bank.GetDecimationCode(1), 1);
    EXPECT_EQ(bank.GetShift(1), 2);  // truncate(ln 8)
    // Unwindowed cosine of period 8 starting at phase 0.
    const std::vector<int32_t> cosine = {100, 70, 0, 256 - 70, 256 - 100, 256 - 70, 0, 70};
    const std::vector<int32_t>& taps = bank.GetTaps(1);
    ASSERT_EQ(taps.size(), 16u);
    EXPECT_EQ(std::vector<int32_t>(taps.begin(), taps.begin() + 8), cosine);
    EXPECT_EQ(std::vector<int32_t>(taps.begin() + 8, taps.end()), std::vector<int32_t>(8, 0));
}

TEST(HardwareFIRFilter, ToneBurstWindowVanishesAtTheStartAndPeaksInTheMiddle) {
    HardwareFIRFilter bank = sequencerBank();
    // Sine of period 8 over 16 taps, Hann window, starting at phase 0.
    bank.AddWave(0, 40000000, 5000000, 2.0, 0, 100, 2);
    const std::vector<int32_t>& taps = bank.GetTaps(0);
    // The Hann window is 0 at tap 0, so the first tap is 0 whatever the phase.
    EXPECT_EQ(taps[0], 0);
    // tap 2: phase pi / 2, window 0.5 - 0.5 cos(pi / 4)
    EXPECT_EQ(taps[2], static_cast<int32_t>(100 * (0.5 - 0.5 * std::cos(M_PI / 4))));
    // tap 10: phase 5 pi / 2, window at x = 6 / 8
    EXPECT_EQ(taps[10], static_cast<int32_t>(100 * (0.5 - 0.5 * std::cos(M_PI * 0.75))));
}

TEST(HardwareFIRFilter, FrequencySamplingDesignsMatchTheReference) {
    // Each name encodes the nine AddFilter arguments; its values give the length code, the shift,
    // then the taps.
    for (const auto& [name, values] : reference()) {
        if (name.rfind("filter_", 0) != 0) {
            continue;
        }
        int kind, window, fs, f1, f2, code, taps, gain, adjust;
        ASSERT_EQ(std::sscanf(name.c_str(), "filter_%d_%d_%d_%d_%d_%d_%d_%d_%d", &kind, &window,
                              &fs, &f1, &f2, &code, &taps, &gain, &adjust),
                  9);
        HardwareFIRFilter bank = sequencerBank();
        bank.AddFilter(static_cast<char>(kind), window, fs, f1, f2, code, taps, gain, adjust);
        ASSERT_EQ(bank.GetFilterCount(), 1) << name;
        EXPECT_EQ(bank.GetLengthCode(0), values[0]) << name;
        EXPECT_EQ(bank.GetShift(0), values[1]) << name;
        EXPECT_EQ(bank.GetDecimationCode(0), 0) << name;
        EXPECT_EQ(bank.GetTaps(0), toInts(values, 2)) << name;
    }
}

TEST(HardwareFIRFilter, LowPassShapedBurstsMatchTheReference) {
    int cases = 0;
    for (const auto& [name, values] : reference()) {
        if (name.rfind("wave2_", 0) != 0) {
            continue;
        }
        int fs, wave, f, lowPassPeriods, cutOff, designMax, burstPeriods, window, code;
        // Each name encodes the nine AddWave2 arguments, with values laid out as for the
        // frequency-sampling designs.
        ASSERT_EQ(std::sscanf(name.c_str(), "wave2_%d_%d_%d_%d_%d_%d_%d_%d_%d", &fs, &wave, &f,
                              &lowPassPeriods, &cutOff, &designMax, &burstPeriods, &window, &code),
                  9);
        HardwareFIRFilter bank = sequencerBank();
        bank.AddWave2(fs, static_cast<char>(wave), f, lowPassPeriods, cutOff, designMax,
                      burstPeriods, static_cast<char>(window), code);
        ASSERT_EQ(bank.GetFilterCount(), 1) << name;
        EXPECT_EQ(bank.GetLengthCode(0), values[0]) << name;
        EXPECT_EQ(bank.GetShift(0), values[1]) << name;
        EXPECT_EQ(bank.GetTaps(0), toInts(values, 2)) << name;
        ++cases;
    }
    // The reference must yield exactly two burst cases, so a lost entry cannot pass unnoticed.
    EXPECT_EQ(cases, 2);
}

TEST(HardwareFIRFilter, WindowsMatchTheReference) {
    // Window kinds 0 to 4 at an odd and an even length, each within 1e-12 of the reference.
    for (int n : {7, 16}) {
        for (int kind = 0; kind <= 4; ++kind) {
            const std::string name = "window_" + std::to_string(kind) + "_" + std::to_string(n);
            std::vector<double> w(n);
            HardwareFIRFilter::CalcWindow(w.data(), n, kind);
            const std::vector<double>& want = expected(name);
            ASSERT_EQ(want.size(), w.size()) << name;
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(w[i], want[i], 1e-12) << name << " value " << i;
            }
        }
    }
    std::vector<double> flat(5, 0.0);
    // An unknown kind, 9 here, gives a flat window of ones.
    HardwareFIRFilter::CalcWindow(flat.data(), 5, 9);
    EXPECT_EQ(flat, std::vector<double>(5, 1.0));
    EXPECT_EQ(HardwareFIRFilter::Sinc(0.0), 1.0);
    // Sinc is sin(πx) / (πx), so at 0.5 it gives sin(π/2) / (π/2) = 2 / π.
    EXPECT_NEAR(HardwareFIRFilter::Sinc(0.5), 2.0 / M_PI, 1e-15);
}

TEST(HardwareFIRFilter, WindowedSincDesignsMatchTheReference) {
    for (const auto& [cutOff, order] : std::vector<std::pair<double, int>>{{0.3, 20}, {0.45, 31}}) {
        std::ostringstream name;
        name << "lowpass_" << cutOff << "_" << order;
        const std::vector<double>& want = expected(name.str());
        // One slot beyond order + 1 leaves room for the extra tap an odd order yields.
        std::vector<double> h(order + 2, 0.0);
        HardwareFIRFilter::FIR_GenerateCoefs(cutOff, order, h.data(), 0);
        // Even orders give order + 1 taps and odd orders one more: 21 for order 20, 33 for order
        // 31.
        ASSERT_EQ(want.size(), static_cast<size_t>(order + 1 + order % 2)) << name.str();
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(h[i], want[i], 1e-12) << name.str() << " tap " << i;
        }
    }

    std::vector<double> x = expected("convolve_x");
    std::vector<double> y = expected("convolve_y");
    std::vector<double> out(x.size());
    // Convolve fills as many outputs as x has values.
    HardwareFIRFilter::Convolve(x.data(), y.data(), out.data(), static_cast<int>(x.size()));
    const std::vector<double>& conv = expected("convolve_out");
    ASSERT_EQ(conv.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i], conv[i], 1e-12);
    }

    std::vector<double> hw(25);
    // Length 24 gives 25 coefficients, compared within 1e-9.
    HardwareFIRFilter::GenerateFIRCoefsForHardware(0.4, 0.3, 24, hw.data());
    const std::vector<double>& band = expected("hardware_0.4_0.3_24");
    ASSERT_EQ(band.size(), hw.size());
    for (size_t i = 0; i < hw.size(); ++i) {
        EXPECT_NEAR(hw[i], band[i], 1e-9) << "tap " << i;
    }
}

TEST_F(HardwareFIRFilterFile, RecordsAreCentredInWholeUnits) {
    std::string taps31;
    for (int i = 1; i <= 31; ++i) {
        taps31 += std::to_string(i) + (i < 31 ? " " : "");
    }
    std::string taps30;
    for (int i = 1; i <= 30; ++i) {
        taps30 += std::to_string(-i) + (i < 30 ? " " : "");
    }
    // Id 3 holds 31 positive taps with shift 2; id 12 holds 30 negative taps with shift 5.
    write(record(3, 31, taps31, 2) + record(12, 30, taps30, 5));
    HardwareFIRFilter bank = sequencerBank();

    ASSERT_TRUE(bank.AddPrecomputedFilter(directory().c_str(), 3, 0));
    std::vector<int32_t> want31;
    for (int i = 1; i <= 31; ++i) {
        want31.push_back(i);
    }
    // 31 taps round up to code 1 (32 taps), and the single spare tap goes after them.
    want31.push_back(0);
    EXPECT_EQ(bank.GetTaps(0), want31);
    EXPECT_EQ(bank.GetLengthCode(0), 1);
    EXPECT_EQ(bank.GetShift(0), 2);

    ASSERT_TRUE(bank.AddPrecomputedFilter(directory().c_str(), 12, 4));
    // 30 taps leave 2 spare, one before and one after, so the taps sit in the middle; negative
    // taps are masked to 8 bits.
    std::vector<int32_t> want30 = {0};
    for (int i = 1; i <= 30; ++i) {
        want30.push_back(-i & 255);
    }
    want30.push_back(0);
    EXPECT_EQ(bank.GetTaps(1), want30);
    EXPECT_EQ(bank.GetLengthCode(1), 1);
    EXPECT_EQ(bank.GetShift(1), 7);  // 5 + 4, limited to 7
    // The first filter's 32 taps fill words 0 to 63.
    EXPECT_EQ(bank.GetBaseAddress(1), 64);
}

TEST_F(HardwareFIRFilterFile, MissingRecordAddsAZeroFilterAndMissingFileNothing) {
    write(record(3, 16, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", 2));
    HardwareFIRFilter bank = sequencerBank();
    // No record 4 exists. The call returns false yet appends a zero filter of 32 taps at code 1,
    // and the −3 adjustment limits the shift to 0.
    EXPECT_FALSE(bank.AddPrecomputedFilter(directory().c_str(), 4, -3));
    ASSERT_EQ(bank.GetFilterCount(), 1);
    EXPECT_EQ(bank.GetTaps(0), std::vector<int32_t>(32, 0));
    EXPECT_EQ(bank.GetLengthCode(0), 1);
    EXPECT_EQ(bank.GetShift(0), 0);  // -3 limited to 0

    // A missing file or a null directory returns false and appends nothing.
    EXPECT_FALSE(bank.AddPrecomputedFilter((directory() + "absent/").c_str(), 3, 0));
    EXPECT_FALSE(bank.AddPrecomputedFilter(nullptr, 3, 0));
    EXPECT_EQ(bank.GetFilterCount(), 1);
}

TEST_F(HardwareFIRFilterFile, WindowsLineEndsAndADirectoryWithoutSeparatorAreRead) {
    write(record(2, 16, "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", 3, "\r\n") +
          record(1, 16, "9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9", 1, "\r\n"));
    HardwareFIRFilter bank = sequencerBank();
    std::string dir = directory();
    // Drops the trailing separator. The reader still finds filters.txt and skips record 2 to reach
    // record 1.
    dir.pop_back();
    ASSERT_TRUE(bank.AddPrecomputedFilter(dir.c_str(), 1, 0));
    EXPECT_EQ(bank.GetTaps(0), std::vector<int32_t>(16, 9));
    EXPECT_EQ(bank.GetShift(0), 1);
}

TEST_F(HardwareFIRFilterFile, LastLineWithoutLineFeedIsRead) {
    std::string text = record(6, 16, "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2", 4);
    // Removes the line feed after the shift.
    text.pop_back();
    write(text);
    HardwareFIRFilter bank = sequencerBank();
    ASSERT_TRUE(bank.AddPrecomputedFilter(directory().c_str(), 6, 0));
    EXPECT_EQ(bank.GetShift(0), 4);
}

TEST_F(HardwareFIRFilterFile, MalformedTapLinesCannotMisindexTheBank) {
    // count 16 with a doubled blank, a trailing blank and surplus taps: only
    // the first 16 tokens count, an empty token is a 0 tap.
    // count 20 with only 3 taps: the missing taps are zeros.
    // count 16 with tokens longer than four characters: read whole, then held
    // at the coefficient field's ends.
    write(record(1, 16, "1  2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ", 0) +
          record(2, 20, "5 6 7", 0) + record(3, 16, "123456 -99999999999 7", 0) +
          record(4, 0, "", 0) + record(5, 100000, "1", 0));
    HardwareFIRFilter bank = sequencerBank();

    // The doubled blank yields an empty token read as tap 0, so only taps 1 to 15 follow it and 16
    // to 18 are ignored.
    ASSERT_TRUE(bank.AddPrecomputedFilter(directory().c_str(), 1, 0));
    EXPECT_EQ(bank.GetTaps(0),
              (std::vector<int32_t>{1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    ASSERT_TRUE(bank.AddPrecomputedFilter(directory().c_str(), 2, 0));
    // 20 taps round up to 32. The 12 spare taps split 6 before and 6 after, so 5, 6 and 7 land at
    // positions 6 to 8.
    std::vector<int32_t> want(32, 0);
    want[6] = 5;
    want[7] = 6;
    want[8] = 7;
    EXPECT_EQ(bank.GetTaps(1), want);

    ASSERT_TRUE(bank.AddPrecomputedFilter(directory().c_str(), 3, 0));
    // 123456 holds at 127, and −99999999999 holds at −128, masked to 128.
    EXPECT_EQ(bank.GetTaps(2)[0], 127);
    EXPECT_EQ(bank.GetTaps(2)[1], -128 & 255);
    EXPECT_EQ(bank.GetTaps(2)[2], 7);

    // Tap counts no bank can hold make the record unusable.
    EXPECT_FALSE(bank.AddPrecomputedFilter(directory().c_str(), 4, 0));
    EXPECT_FALSE(bank.AddPrecomputedFilter(directory().c_str(), 5, 0));
    // Each refused record still appends a zero filter, so records 4 and 5 leave filters 3 and 4.
    EXPECT_EQ(bank.GetTaps(4), std::vector<int32_t>(32, 0));
    // The bank memory stays as long as the size claims, both zero filters included.
    EXPECT_EQ(static_cast<int>(bank.GetBankMemory().size()), bank.GetSize());
}

TEST_F(HardwareFIRFilterFile, OverlongLineEndsTheSearch) {
    // A 400-character line before the record stops the search: record 7 is not found, and a zero
    // filter is appended.
    write(std::string(400, 'x') + "\n" + record(7, 16, "1", 0));
    HardwareFIRFilter bank = sequencerBank();
    EXPECT_FALSE(bank.AddPrecomputedFilter(directory().c_str(), 7, 0));
    EXPECT_EQ(bank.GetTaps(0), std::vector<int32_t>(32, 0));

    // A directory name of any length is taken whole.
    const fs::path deep = m_dir / std::string(150, 'd');
    fs::create_directories(deep);
    {
        std::ofstream out(deep / "filters.txt");
        out << record(8, 16, "4", 1);
    }
    EXPECT_TRUE(bank.AddPrecomputedFilter(deep.string().c_str(), 8, 0));
}

}  // namespace
