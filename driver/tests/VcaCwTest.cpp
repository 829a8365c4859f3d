#include <cmath>
#include <limits>
#include <set>

#include "BoardRunSupport.h"

using namespace vrk::test;
using vrk::board::VcaChips;

namespace {

class VcaCwTest : public SimulatedBoardTest {
  protected:
    const VcaChips& chips() { return board().area<VcaChips>(); }

    // The level of each channel as the chips received it.
    std::vector<int> receivedLevels() {
        std::vector<int> levels(32, -1);
        for (int half = 0; half < 2; ++half) {
            for (int chip : {half, half + 2}) {
                const auto& frames = chips().frames(chip);
                EXPECT_EQ(frames.size(), 2u) << chip;  // every frame is sent twice
                if (frames.empty()) {
                    continue;
                }
                const auto& frame = frames.back();
                EXPECT_EQ(frame[0], 0x43);
                EXPECT_EQ(frame[5], 0x43);
                for (int part = 0; part < 2; ++part) {
                    for (int w = 0; w < 4; ++w) {
                        const int even = 16 * half + 8 * part + 2 * w;
                        levels[even] = frame[5 * part + 1 + w] & 0x0F;
                        levels[even + 1] = frame[5 * part + 1 + w] >> 4;
                    }
                }
            }
        }
        return levels;
    }
};

TEST_F(VcaCwTest, VcaLevelGoesToTheBoardOfEachGeneration) {
    QelDriver_v3 third;
    EXPECT_FALSE(third.loadVCA(23));  // not open
    ASSERT_TRUE(third.init(true));
    ASSERT_TRUE(third.loadVCA(23));
    const VcaChips::Frame expected = {0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int chip = 0; chip < VcaChips::kChips; ++chip) {
        ASSERT_EQ(chips().frames(chip).size(), 2u) << chip;
        EXPECT_EQ(chips().frames(chip)[0], expected);
        EXPECT_EQ(chips().frames(chip)[1], expected);
    }
    EXPECT_EQ(chips().brokenFrames(), 0);
    EXPECT_EQ(board().mainRegister() & 0x08, 0u);

    useGeneration(2);
    QelDriver_v2 second;
    ASSERT_TRUE(second.init(true));
    ASSERT_TRUE(second.loadVCA(37));
    EXPECT_EQ(board().registerValue(0, 0, 14), 37u);
    EXPECT_FALSE(second.loadVCA4CW(nullptr, 10.0, nullptr));
}

// Each digit of a third-generation setting has two bits of the control
// word: settings with digits 0 to 3 send their own word, every other one
// (which would alias another setting) is refused and sends nothing.
TEST_F(VcaCwTest, ThirdGenerationVcaSettingsNeverAliasEachOther) {
    QelDriver_v3 third;
    ASSERT_TRUE(third.init(true));
    std::set<int> words;
    for (int setting = -11; setting <= 100; ++setting) {
        const size_t framesBefore = chips().frames(0).size();
        const int tens = setting / 10;
        const int ones = setting % 10;
        const bool accepted = setting >= 0 && tens <= 3 && ones <= 3;
        third.clearErrors();
        ASSERT_EQ(third.loadVCA(setting), accepted) << setting;
        if (!accepted) {
            EXPECT_EQ(chips().frames(0).size(), framesBefore) << setting;
            EXPECT_EQ(third.getLastError(),
                      "QelDriver::loadVCA - Setting not accepted: 0-3, 10-13, 20-23 or 30-33");
            continue;
        }
        ASSERT_EQ(chips().frames(0).size(), framesBefore + 2) << setting;
        const int word = chips().frames(0).back()[0];
        EXPECT_EQ(word, tens << 6 | ones << 3 | 0x23) << setting;
        EXPECT_TRUE(words.insert(word).second) << setting << " aliases another setting";
    }
    EXPECT_EQ(words.size(), 16u);
    EXPECT_EQ(words.count(0xAB), 1u) << "the host default 21 keeps its word";
}

TEST_F(VcaCwTest, CwLevelsFollowTheChannelValues) {
    RunExposed<QelDriver_v3> driver;
    double values[32];
    int maxPerLevel[10];
    std::fill(std::begin(maxPerLevel), std::end(maxPerLevel), 8);
    for (int c = 0; c < 32; ++c) {
        values[c] = 100.0 * (c % 8) + 10.0;  // remainder 10, below half a step
    }
    EXPECT_FALSE(driver.loadVCA4CW(values, 100.0, maxPerLevel));  // not open
    ASSERT_TRUE(driver.init(true));
    ASSERT_TRUE(driver.loadVCA4CW(values, 100.0, maxPerLevel));
    EXPECT_TRUE(driver.cwRunning());
    const auto levels = receivedLevels();
    for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(levels[c], c % 8 + 1) << c;
    }
}

TEST_F(VcaCwTest, CrowdedLevelIsBalancedAndEveryChannelGetsALevel) {
    RunExposed<QelDriver_v3> driver;
    ASSERT_TRUE(driver.init(true));
    double values[32];
    // Group 0: six channels 53 above a level boundary and two 10 above it,
    // with level 2 allowed only one channel. The first pass puts the six on
    // level 3 and the two on level 2; level 2 is crowded, so its upper
    // threshold rises to 57, and in the next passes each of the six joins
    // whichever of levels 2 and 3 holds fewer channels at that moment.
    for (int c = 0; c < 6; ++c) {
        values[c] = 153.0;
    }
    values[6] = values[7] = 110.0;
    // The other groups hold values beyond the level table, negative ones
    // and not-a-number.
    for (int c = 8; c < 32; ++c) {
        values[c] = (c % 3 == 0)   ? 5000.0
                    : (c % 3 == 1) ? -250.0
                                   : std::numeric_limits<double>::quiet_NaN();
    }
    int maxPerLevel[10] = {8, 8, 1, 8, 8, 8, 8, 8, 8, 8};
    ASSERT_TRUE(driver.loadVCA4CW(values, 100.0, maxPerLevel));
    const auto levels = receivedLevels();
    EXPECT_EQ(std::vector<int>(levels.begin(), levels.begin() + 8),
              (std::vector<int>{3, 2, 3, 2, 3, 2, 2, 2}));
    for (int c = 8; c < 32; ++c) {
        EXPECT_GE(levels[c], 0) << c;
        EXPECT_LE(levels[c], 9) << c;
    }
}

// With a step below 2 every whole value is its own level count: values of
// 2^31 and more stay on the top level instead of wrapping past it.
TEST_F(VcaCwTest, CwValuesBeyondAnIntStayOnTheTopLevel) {
    const double huge[] = {2147483648.0, 4294967296.0, 1e300,
                           std::numeric_limits<double>::infinity()};
    for (double step : {1.0, 1.5, 1.99}) {
        SCOPED_TRACE(step);
        install();
        RunExposed<QelDriver_v3> driver;
        ASSERT_TRUE(driver.init(true));
        double values[32];
        for (int c = 0; c < 32; ++c) {
            values[c] = c % 8 == 0 ? 3.0 : huge[c % 4];
        }
        ASSERT_TRUE(driver.loadVCA4CW(values, step, nullptr));
        const auto levels = receivedLevels();
        for (int c = 0; c < 32; ++c) {
            EXPECT_EQ(levels[c], c % 8 == 0 ? 4 : 9) << c;
        }
    }
}

TEST_F(VcaCwTest, CwBalancingRefusesStepsBelowOneAndAcceptsNoLimits) {
    RunExposed<QelDriver_v3> driver;
    ASSERT_TRUE(driver.init(true));
    double values[32] = {};
    for (double step : {0.0, 0.5, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(driver.loadVCA4CW(values, step, nullptr)) << step;
    }
    EXPECT_FALSE(driver.cwRunning());
    EXPECT_TRUE(chips().frames(0).empty());
    // No table of maxima: no level is limited.
    for (int c = 0; c < 32; ++c) {
        values[c] = 120.0;
    }
    ASSERT_TRUE(driver.loadVCA4CW(values, 100.0, nullptr));
    for (int level : receivedLevels()) {
        EXPECT_EQ(level, 2);
    }
}

TEST_F(VcaCwTest, CwParametersAreWrittenToTheTransmitter) {
    QelDriver_v3 driver;
    ASSERT_TRUE(driver.init(true));
    driver.programCwParams(2.5, 0x1234, 0x3FF, 0xABC);
    const uint32_t expected[] = {0x00, 0x00, 0x00, 0x08};  // 134217728
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(board().registerValue(2, 5, 1 + r), expected[r]) << r;
    }
    EXPECT_EQ(board().registerValue(2, 5, 7), 0x34u);
    EXPECT_EQ(board().registerValue(2, 5, 8), 0x12u);
    EXPECT_EQ(board().registerValue(2, 5, 9), 0xFFu);
    EXPECT_EQ(board().registerValue(2, 5, 10), 0x03u);
    EXPECT_EQ(board().registerValue(2, 5, 11), 0xBCu);
    EXPECT_EQ(board().registerValue(2, 5, 12), 0x0Au);
    EXPECT_EQ(board().mainRegister() & 0x08, 0u);

    // Values beyond their fields are held at the fields' ends, never
    // wrapped into smaller ones: "CW Read Freq" 5000000 into 16 bits.
    struct Case {
        int a, b, c;
        uint32_t registers[6];  // 7 to 12
    };
    const Case cases[] = {
        {5000000, 0x400, 0x1000, {0xFF, 0xFF, 0xFF, 0x03, 0xFF, 0x0F}},
        {0x10000, 0x7FF, 4095, {0xFF, 0xFF, 0xFF, 0x03, 0xFF, 0x0F}},
        {-1, -1, -5000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0xFFFF, 1023, 0x800, {0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x08}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        driver.programCwParams(2.5, c.a, c.b, c.c);
        for (uint32_t r = 0; r < 6; ++r) {
            EXPECT_EQ(board().registerValue(2, 5, 7 + r), c.registers[r]) << 7 + r;
        }
    }

    // Frequencies the 32-bit word cannot hold change nothing.
    board().startTrace();
    for (double frequency : {-1.0, 80.0, 1e12, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        driver.programCwParams(frequency, 1, 2, 3);
    }
    EXPECT_TRUE(board().trace().empty());
}

}  // namespace
