#include <gtest/gtest.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/SequencerBAndRF.h>
#include <vrk_seq/SequencerBX.h>
#include <vrk_seq/SequencerColor.h>
#include <vrk_seq/SequencerColorRF.h>
#include <vrk_seq/SequencerDualB.h>
#include <vrk_seq/SequencerDualBX.h>
#include <vrk_seq/SequencerDualColor.h>
#include <vrk_seq/SequencerM.h>
#include <vrk_seq/SequencerQuadB.h>
#include <vrk_seq/SequencerRF.h>
#include <vrk_seq/SequencerTriplex.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/ColourHostParameters.h"
#include "support/CwRecordingDriver.h"
#include "support/RaylineDecoder.h"
#include "support/ScratchDirectory.h"
#include "support/SequenceOutcome.h"
#include "support/SettingsPath.h"
#include "support/TableRecordingDriver.h"

namespace {

using modestest::BModeHostParameters;
using modestest::RaylineDecoder;
using modestest::settingsPath;

// Records every colour line the table builder asks for, before the line is
// clamped to the box.
class ColorPeer : public SequencerColor {
  public:
    ColorPeer() : SequencerColor(false) {}

    struct Line {
        int line;
        int nextLine;
        int nextKind;
        int first;
        int noSample;
        int dataOffset;
        int rayline;
    };

    void AddLine(int* counter, int line, int kind, int nextLine, int nextKind, int first,
                 int noSample) override {
        if (kind == kColorKind) {
            colorLines.push_back({line, nextLine, nextKind, first, noSample, 0, *counter});
        }
        SequencerColor::AddLine(counter, line, kind, nextLine, nextKind, first, noSample);
        if (kind == kColorKind) {
            colorLines.back().dataOffset = lineDataOffset;
        }
    }
    void CalcSequencingTable() override {
        colorLines.clear();
        SequencerColor::CalcSequencingTable();
    }

    using SequencerColor::ColorGroups;
    using SequencerColor::colorLateralGains;
    using SequencerColor::colorLineDuration;
    using SequencerColor::colorLineRect;
    using SequencerColor::ColorLinesInTurn;
    using SequencerColor::colorPrp;
    using SequencerColor::m_focusTable;
    using SequencerColor::m_gainTable;
    using SequencerColor::m_raylineTable;
    using SequencerColor::m_sequencedRaylines;
    using SequencerColor::m_shootTable;
    using SequencerColor::minColorLineDuration;
    using SequencerColor::samplesPerLine;

    std::vector<Line> colorLines;
};

// At 20 MHz the shortest colour line on a third-generation board is
// 2 x bottom + 978 + 400 ticks.
constexpr int kBottomFor2100 = 361;

// The colour sequencer on a recording driver, fed by the reference B
// parameters, an M line and Doppler settings in the middle of the image and
// a colour box of 64 elements.
class SequencerColorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver = std::make_unique<modestest::TableRecordingDriver>(3, 64, 3);
        ASSERT_TRUE(collection.create(8 << 20));
        ASSERT_TRUE(cine.create(8 << 20));
        host.set(1000, 64);
        host.set(1001, 2000);
        host.set(1002, 0);
        host.set(1003, 5000);
        host.set(1004, 1000);
        host.set(1005, 0);
        host.set(1407, 200);
        host.set(1402, 1);
        modestest::setColour(host, kBottomFor2100);
    }

    // The colour box (3500) takes a rectangle, every other variable a value.
    void setBoxOrValue(int id, const VRK_RECT& rect, int value) {
        if (id == 3500) {
            host.set(id, rect);
        } else {
            host.set(id, value);
        }
    }

    template <class T = ColorPeer>
    std::unique_ptr<T> make() {
        auto sequencer = std::make_unique<T>();
        EXPECT_TRUE(sequencer->Create(driver.get(), &collection, &cine, &probe));
        sequencer->SetFwPath(settingsPath().c_str());
        host.install(*sequencer);
        return sequencer;
    }

    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    std::unique_ptr<modestest::TableRecordingDriver> driver;
    BModeHostParameters host;
};

TEST_F(SequencerColorTest, PublishesTheDopplerListThenTheColourRecords) {
    const struct {
        int id;
        const char* name;
        int type;
    } expected[] = {
        {3500, "Color Rect", 2},
        {3501, "Color Line Density", 0},
        {3502, "Color Sampling Freq", 0},
        {3503, "Color Tx Freq", 0},
        {3504, "Color PRP", 0},
        {3505, "Color Ensemble", 0},
        {3506, "Color Steer", 0},
        {3507, "Color Gain", 0},
        {3509, "Color Registration #1", 0},
        {3511, "Color Registration #2 (angle)", 0},
        {3508, "Color Registration #3 (angle)", 0},
        {3512, "Color Tx Aperture", 0},
        {3515, "Color Sequence Type", 0},
        {3513, "Color TGC (Analog)", 6},
        {3514, "Color TGC (Digital)", 6},
        {3516, "Color TGC (Lateral)", 6},
    };
    std::vector<varAssignments> doppler;
    SequencerDoppler(false).GetVariablesToAssign(doppler);
    std::vector<varAssignments> list;
    SequencerColor(false).GetVariablesToAssign(list);
    ASSERT_EQ(list.size(), doppler.size() + std::size(expected));
    for (size_t i = 0; i < doppler.size(); ++i) {
        EXPECT_EQ(list[i].id, doppler[i].id);
    }
    for (size_t k = 0; k < std::size(expected); ++k) {
        const varAssignments& own = list[doppler.size() + k];
        EXPECT_EQ(own.id, expected[k].id);
        EXPECT_STREQ(own.name, expected[k].name);
        EXPECT_EQ(own.type, expected[k].type);
    }
}

TEST_F(SequencerColorTest, PullsTheColourVariablesInOrderWithTheirBitsAndFigures) {
    auto color = make();
    ASSERT_TRUE(color->UpdateSequencing(true));
    const struct {
        int id;
        int bits;
        int figure;
        int bytes;
    } expected[] = {
        {3501, 0xF, 64, 4},      {3502, 0x3, 0, 4},  {3504, 0x1, 200, 4}, {3505, 0x1, 8, 4},
        {3509, 0x1, 0, 4},       {3511, 0x1, 0, 4},  {3508, 0x1, 0, 4},   {3515, 0x1, 0, 4},
        {3503, 0x2, 5000000, 4}, {3512, 0x2, 10, 4}, {3510, 0x3, 0, 4},   {3507, 0x8, 0, 4},
        {3506, 0x7, 0, 4},       {3513, 0x8, 0, 16}, {3514, 0x8, 0, 16},  {3516, 0x9, 0, 16},
        {3500, 0x3, 0, 16},
    };
    size_t k = 0;
    for (const auto& pull : host.pulls) {
        if (pull.id >= 3500 && pull.id <= 3516) {
            ASSERT_LT(k, std::size(expected));
            EXPECT_EQ(pull.id, expected[k].id);
            EXPECT_EQ(pull.updateBits, expected[k].bits) << pull.id;
            EXPECT_EQ(pull.figure, expected[k].figure) << pull.id;
            EXPECT_EQ(pull.byteSize, expected[k].bytes) << pull.id;
            ++k;
        }
    }
    EXPECT_EQ(k, std::size(expected));
}

TEST(SequencerColorNameTest, PrpNamesOfTheColourAndDopplerForms) {
    char name[32];
    SequencerColor color(false);
    EXPECT_FALSE(color.GetPrfName(name, 11));
    ASSERT_TRUE(color.GetPrfName(name, 12));
    EXPECT_STREQ(name, "PRP (Color)");
    SequencerDoppler pw(false);
    ASSERT_TRUE(pw.GetPrfName(name, sizeof name));
    EXPECT_STREQ(name, "PRP (PW)");
}

TEST_F(SequencerColorTest, ColourLinesFiredInTurnFillThePrp) {
    auto color = make();
    ASSERT_TRUE(color->UpdateSequencing(true));
    ASSERT_EQ(color->minColorLineDuration, 2100);
    const struct {
        int prp;
        int inTurn;
        int duration;
    } cases[] = {{200, 3, 2666}, {175, 3, 2334}, {60, 1, 2400}, {105, 2, 2100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prp);
        host.set(3504, c.prp);
        ASSERT_TRUE(color->UpdateSequencing(false));
        EXPECT_EQ(color->ColorLinesInTurn(), c.inTurn);
        EXPECT_EQ(color->colorLineDuration, c.duration);
        const RaylineDecoder decoder(*color->m_raylineTable);
        // The colour lines (the receive path 2) all last the colour line.
        int colorRaylines = 0;
        for (int r = 0; r < decoder.lineCount(); ++r) {
            if (decoder.field(r, processingPath) == 2) {
                EXPECT_EQ(decoder.lineDurationTicks(r), c.duration) << r;
                ++colorRaylines;
            }
        }
        // Elements 32 to 95 make colour lines 16 to 48: 33 lines in groups
        // with a dummy line each, every line 8 times.
        const int groups = (33 + c.inTurn - 1) / c.inTurn;
        EXPECT_EQ(colorRaylines, groups * (1 + 8 * c.inTurn));
    }
}

TEST_F(SequencerColorTest, PrpBelowTheShortestColourLineIsRaised) {
    auto color = make();
    host.set(3504, 10);
    ASSERT_TRUE(color->UpdateSequencing(true));
    EXPECT_TRUE(color->NeedsPrfAdjustment());
    // 2100 ticks are 52.5 microseconds: 53 hold the line.
    EXPECT_EQ(color->colorPrp, 53);
    EXPECT_EQ(color->GetPrp(), 53);
    EXPECT_GE(color->colorLineDuration, 2100);
    // The raised period holds at the next update: nothing is adjusted again.
    color->ClearPrfAdjustment();
    host.set(3504, 53);
    ASSERT_TRUE(color->UpdateSequencing(false));
    EXPECT_FALSE(color->NeedsPrfAdjustment());
}

// Every acquired colour line has its own place in the colour frame: line
// after line, shot after shot; lines past the box acquire nothing.
TEST_F(SequencerColorTest, EnsembleLayoutUsesEachDataOffsetOnce) {
    auto color = make();
    // A box of 10 colour lines (elements 40 to 56 at density 64 of 128) and 3
    // lines in turn: 4 groups, the last two lines of the last group past the
    // box.
    host.set(3500, VRK_RECT(40, 0, 56, kBottomFor2100));
    const int ensemble = 5;
    host.set(3505, ensemble);
    ASSERT_TRUE(color->UpdateSequencing(true));
    const VRK_RECT box = color->colorLineRect;
    ASSERT_EQ(box.right - box.left + 1, 10);
    ASSERT_EQ(color->ColorLinesInTurn(), 3);
    ASSERT_EQ(color->ColorGroups(), 4);

    const int lineBytes = color->samplesPerLine * 2;
    std::set<int> offsets;
    int dummies = 0;
    int beyond = 0;
    int flagged = 0;
    for (const ColorPeer::Line& line : color->colorLines) {
        if (line.noSample != 0) {
            ++dummies;
            continue;
        }
        flagged += line.first;
        if (line.line > box.right) {
            ++beyond;
            continue;
        }
        EXPECT_TRUE(offsets.insert(line.dataOffset).second) << line.line;
        EXPECT_EQ(line.dataOffset % lineBytes, 0);
    }
    EXPECT_EQ(dummies, 4);
    EXPECT_EQ(beyond, 2 * ensemble);
    EXPECT_EQ(flagged, 1);
    ASSERT_EQ(offsets.size(), static_cast<size_t>(10 * ensemble));
    EXPECT_EQ(*offsets.begin(), 0);
    EXPECT_EQ(*offsets.rbegin(), (10 * ensemble - 1) * lineBytes);

    const DataBlock& block = *(*color->GetDatablocks())[1];
    EXPECT_EQ(block.GetNumLines(), 10 * ensemble);
    EXPECT_EQ(block.GetLineSize(), lineBytes);

    // The last colour line leads back to the first B line.
    EXPECT_EQ(color->colorLines.back().nextKind, 0);
}

// A line past the box has no transmit entry of its own: it fires the blank
// transmit, not the box's last line again. A rayline's transmit is the one
// the rayline before it names.
TEST_F(SequencerColorTest, LinesPastTheBoxFireTheBlankTransmit) {
    auto color = make();
    host.set(3500, VRK_RECT(40, 0, 56, kBottomFor2100));
    ASSERT_TRUE(color->UpdateSequencing(true));
    const int right = color->colorLineRect.right;
    const ShootTable& shoots = *color->m_shootTable;
    const uint32_t blank = static_cast<uint32_t>(shoots.getAddress(0));
    const uint32_t last = static_cast<uint32_t>(
        shoots.getAddress(static_cast<unsigned>(shoots.find(right, 1, 0, 0, 0))));
    ASSERT_NE(blank, last);
    const RaylineDecoder decoder(*color->m_raylineTable);
    int beyond = 0;
    for (const ColorPeer::Line& line : color->colorLines) {
        if (line.rayline < 1 || line.line < right) {
            continue;
        }
        SCOPED_TRACE(line.line);
        beyond += line.line > right ? 1 : 0;
        EXPECT_EQ(decoder.field(line.rayline - 1, nextShootAddress),
                  line.line > right ? blank : last);
    }
    EXPECT_GT(beyond, 0);
}

TEST_F(SequencerColorTest, CollectionNeverHoldsMoreThanFourFrames) {
    auto color = make();
    ASSERT_TRUE(color->UpdateSequencing(true));
    for (int b = 0; b < 2; ++b) {
        const DataBlock& block = *(*color->GetDatablocks())[static_cast<size_t>(b)];
        EXPECT_LE(block.GetNumFitFrames(true), 4) << b;
        EXPECT_GE(block.GetNumFitFrames(true), 1) << b;
    }
}

TEST_F(SequencerColorTest, ColourFociLateralGainsAndCache) {
    const modestest::ScratchDirectory scratch("color-cache");
    auto color = make();
    color->SetLutPath(scratch.text().c_str());
    const unsigned bEntries = 128 + 1;  // the B lines and the Doppler line
    ASSERT_TRUE(color->UpdateSequencing(true));
    EXPECT_EQ(color->m_focusTable->getFocusCount(), bEntries + 65);
    EXPECT_EQ(color->colorLateralGains.size(), 64u);
    const std::filesystem::path file = scratch.path() / "focus_col_B.dat";
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto size = std::filesystem::file_size(file);

    // A second sequencer of the same settings reads the entry back.
    auto again = make();
    again->SetLutPath(scratch.text().c_str());
    ASSERT_TRUE(again->UpdateSequencing(true));
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_EQ(again->m_focusTable->getFocusCount(), bEntries + 65);
    EXPECT_EQ(again->m_sequencedRaylines, color->m_sequencedRaylines);
}

// Colour foci read from the cache are the ones the board would compute: an
// entry filled on a board of another channel count is not handed back.
TEST_F(SequencerColorTest, CachedColourFociAreTheOnesTheBoardComputes) {
    struct Case {
        const char* what;
        int fillChannels;
        int readChannels;
        bool hit;
    };
    const Case cases[] = {
        {"the same board", 64, 64, true},
        {"a 32-channel board", 64, 32, false},
        {"a 64-channel board", 32, 64, false},
    };
    // The focus tables one update loads, on a board of this many channels.
    auto loadedFoci = [&](int channels, const std::string& lutPath) {
        driver = std::make_unique<modestest::TableRecordingDriver>(3, channels, 3);
        auto color = make();
        color->SetLutPath(lutPath.c_str());
        EXPECT_TRUE(color->UpdateSequencing(true));
        std::vector<std::vector<int32_t>> tables(std::begin(driver->focusTables),
                                                 std::end(driver->focusTables));
        EXPECT_FALSE(tables[0].empty());
        return tables;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const modestest::ScratchDirectory scratch("color-cache-board");
        const std::filesystem::path file =
            scratch.path() / (c.readChannels == 32 ? "focus_col_A.dat" : "focus_col_B.dat");
        loadedFoci(c.fillChannels, scratch.text());
        const auto computed = loadedFoci(c.readChannels, "");
        const bool existed = std::filesystem::exists(file);
        const uintmax_t filled = existed ? std::filesystem::file_size(file) : 0;
        const auto read = loadedFoci(c.readChannels, scratch.text());
        EXPECT_EQ(read, computed);
        EXPECT_EQ(existed && std::filesystem::file_size(file) == filled, c.hit);
    }
}

// Entries 15 to 18 end at the level of the line that follows.
TEST_F(SequencerColorTest, ColourGainEntriesEndAtTheNextLinesLevel) {
    auto color = make();
    host.set(1404, VRK_CURVE(70, 70, 70, 50));
    host.set(1406, 40);
    ASSERT_TRUE(color->UpdateSequencing(true));
    GainTable& gains = *color->m_gainTable;
    ASSERT_EQ(gains.getNumCurves(), 19);
    auto first = [&](int entry) { return gains.getAnalogTGC(entry)->GetValue(0); };
    auto last = [&](int entry) {
        const DynamicReceptionFunction* curve = gains.getAnalogTGC(entry);
        return curve->GetValue(curve->GetSize() - 1);
    };
    const int ends[][2] = {{14, 14}, {15, 14}, {16, 10}, {17, 11}, {18, 14}};
    for (const auto& e : ends) {
        EXPECT_EQ(last(e[0]), first(e[1])) << e[0];
    }
}

// However deep the image and the gain curve, no entry holds more than its
// 510 points and the closing one.
TEST_F(SequencerColorTest, ColourGainEntryKeepsItsPointLimit) {
    auto color = make();
    host.set(500, VRK_RECT(0, 0, 127, 12000));
    host.set(1437, 400000);
    ASSERT_TRUE(color->UpdateSequencing(true));
    const DynamicReceptionFunction* curve = color->m_gainTable->getAnalogTGC(14);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetSize(), 511);
}

TEST_F(SequencerColorTest, SettingsWithoutAColourFrameAreRefused) {
    const struct {
        const char* what;
        int id;
        VRK_RECT rect;
        int value;
    } cases[] = {
        {"sampling frequency 0", 3502, {}, 0},
        {"sampling frequency below 1 kHz", 3502, {}, 999},
        {"line density 1", 3501, {}, 1},
        {"ensemble 0", 3505, {}, 0},
        {"box right of its left", 3500, VRK_RECT(60, 0, 40, 300), 0},
        {"box without depth", 3500, VRK_RECT(32, 300, 95, 300), 0},
        {"box above the skin", 3500, VRK_RECT(32, -10, 95, 300), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto color = make();
        setBoxOrValue(c.id, c.rect, c.value);
        EXPECT_FALSE(color->UpdateSequencing(true));
    }
}

// Values that once built colour tables for minutes or past the probe are
// refused with their cause before any table is built.
TEST_F(SequencerColorTest, ColourSettingsBeyondTheProbeAndTheLineAreRefused) {
    constexpr int kMax = std::numeric_limits<int>::max();
    const struct {
        int id;
        VRK_RECT rect;
        int value;
        const char* cause;
    } cases[] = {
        {3501, {}, 250000, "Color Line Density above ten lines per element"},
        {3501, {}, 1281, "Color Line Density above ten lines per element"},
        {3500, VRK_RECT(32, 0, kMax, 300), 0, "colour box beyond the probe's elements"},
        {3500, VRK_RECT(-5, 0, 95, 300), 0, "colour box beyond the probe's elements"},
        {3500, VRK_RECT(32, 0, 129, 300), 0, "colour box beyond the probe's elements"},
        // 40000 samples at 20 MHz are 80000 ticks, more than a line lasts.
        {3500, VRK_RECT(32, 0, 95, 40000), 0, "colour box too deep"},
        {3500, VRK_RECT(32, 0, 95, kMax), 0, "colour box too deep"},
        // A period is raised to the shortest line only from a length.
        {3504, {}, 0, "Color PRP below 1 us"},
        {3504, {}, -1, "Color PRP below 1 us"},
        // Lines fired in turn past the box's 128 lines, and ensembles past
        // the 8192 raylines the board holds.
        {3504, {}, 1 << 24, "Color PRP longer than every colour line of the box in turn"},
        {3504, {}, kMax, "Color PRP longer than every colour line of the box in turn"},
        {3505, {}, 1000, "Color Ensemble makes more colour lines than the rayline memory"},
        {3505, {}, 1 << 24, "Color Ensemble beyond the rayline memory"},
        {3505, {}, kMax, "Color Ensemble beyond the rayline memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        SetUp();
        auto color = make();
        setBoxOrValue(c.id, c.rect, c.value);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(color->UpdateSequencing(true));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      std::string("SequencerColor::GetVariables() ") + c.cause),
                  std::string::npos);
    }
}

TEST_F(SequencerColorTest, PrpMakingALineLongerThanARaylineIsRefused) {
    auto color = make();
    // 1.7 ms in one line: k = 68000 / 40000 = 1, a line of 68000 ticks.
    host.set(3500, VRK_RECT(32, 0, 95, 19311));
    host.set(3504, 1700);
    EXPECT_FALSE(color->UpdateSequencing(true));
}

class ColorRFPeer : public SequencerColorRF {
  public:
    using SequencerColorRF::m_raylineTable;
    using SequencerColorRF::rfSamples;
};

TEST_F(SequencerColorTest, ColourRFAcquiresTheBPartAsRFLines) {
    host.set(500, VRK_RECT(0, 0, 127, 100));
    host.set(5500, 1);
    auto rf = make<ColorRFPeer>();
    ASSERT_TRUE(rf->UpdateSequencing(true));
    // 100 samples at 20 MHz are 200 at 40 MHz, halved.
    EXPECT_EQ(rf->rfSamples, 100);
    const DataBlock& block = *(*rf->GetDatablocks())[0];
    EXPECT_EQ(block.GetNumLines(), 128);
    EXPECT_EQ(block.GetLineSize(), 200);
    const RaylineDecoder decoder(*rf->m_raylineTable);
    int rfLines = 0;
    for (int r = 0; r < decoder.lineCount(); ++r) {
        if (decoder.field(r, processingPath) == 1) {
            EXPECT_EQ(decoder.field(r, rfDecimation), 1u) << r;
            EXPECT_EQ(decoder.field(r, lineWords), 50u) << r;
            ++rfLines;
        }
    }
    EXPECT_EQ(rfLines, 128);

    host.set(5500, 4);
    EXPECT_FALSE(rf->UpdateSequencing(false));
}

class DualColorPeer : public SequencerDualColor {
  public:
    using SequencerDualColor::colorRect;
    using SequencerDualColor::imageRect;
    using SequencerDualColor::samplesPerLine;
};

// Each image's blocks take their own image's geometry, whichever is live.
TEST_F(SequencerColorTest, DualColourSizesEachImagesBlocksFromItsOwnImage) {
    // The second image is deeper, and so is its colour box.
    host.set(5000, 0);
    host.set(5001, VRK_RECT(32, 0, 63, 2 * kBottomFor2100));
    host.set(5002, VRK_RECT(0, 0, 127, 2048));
    auto dual = make<DualColorPeer>();
    ASSERT_TRUE(dual->UpdateSequencing(true));
    const std::vector<DataBlock*>& blocks = *dual->GetDatablocks();
    ASSERT_EQ(blocks.size(), 4u);
    const int firstSamples = dual->samplesPerLine;
    auto expectGeometry = [&](int b, int lines, int lineSize) {
        EXPECT_EQ(blocks[static_cast<size_t>(b)]->GetNumLines(), lines) << b;
        EXPECT_EQ(blocks[static_cast<size_t>(b)]->GetLineSize(), lineSize) << b;
    };
    expectGeometry(0, 128, 1024);
    expectGeometry(1, 33 * 8, 2 * firstSamples);
    expectGeometry(2, 128, 2048);
    const int secondLineSize = blocks[3]->GetLineSize();
    EXPECT_GT(secondLineSize, 2 * firstSamples + 4);
    EXPECT_EQ(blocks[3]->GetNumLines(), 17 * 8);

    // The second image live: its rectangles drive the tables, and the first
    // image's blocks keep the first image's geometry.
    host.set(5000, 1);
    ASSERT_TRUE(dual->UpdateSequencing(false));
    EXPECT_EQ(dual->imageRect.bottom, 2048);
    EXPECT_EQ(dual->colorRect.bottom, 2 * kBottomFor2100);
    EXPECT_EQ(2 * dual->samplesPerLine, secondLineSize);
    expectGeometry(0, 128, 1024);
    expectGeometry(1, 33 * 8, 2 * firstSamples);
    expectGeometry(2, 128, 2048);
    expectGeometry(3, 17 * 8, secondLineSize);
    for (const DataBlock* block : blocks) {
        EXPECT_LE(block->GetNumFitFrames(true), 4);
        EXPECT_GE(block->GetNumFitFrames(true), 1);
    }

    host.set(5000, 2);
    EXPECT_FALSE(dual->UpdateSequencing(false));
}

TEST(SequencerTriplexSlicingTest, ColourGroupsCutIntoSlicesBetweenBursts) {
    const struct {
        int groups;
        int slices;
        int per;
        int last;
    } cases[] = {{9, 3, 2, 3}, {2, 1, 1, 1}, {1, 0, 1, 1}, {4, 3, 1, 1}, {22, 3, 6, 4}};
    for (const auto& c : cases) {
        int slices = -1;
        int per = -1;
        int last = -1;
        SequencerTriplex::SliceColorGroups(c.groups, &slices, &per, &last);
        EXPECT_EQ(slices, c.slices) << c.groups;
        EXPECT_EQ(per, c.per) << c.groups;
        EXPECT_EQ(last, c.last) << c.groups;
    }
}

class TriplexPeer : public SequencerTriplex {
  public:
    TriplexPeer() : SequencerTriplex(false) {}
    using SequencerTriplex::colorSlices;
    using SequencerTriplex::dopplerSlot;
    using SequencerTriplex::m_raylineTable;
    using SequencerTriplex::m_sequencedRaylines;
    using SequencerTriplex::prp;
};

class CwTriplexPeer : public SequencerTriplex {
  public:
    CwTriplexPeer() : SequencerTriplex(true) {}
    using SequencerTriplex::colorSlices;
    using SequencerTriplex::m_raylineTable;
    using SequencerTriplex::m_sequencedRaylines;
};

// The CW triplex's transmit and receive groups, clear of each other.
void setCwGroups(BModeHostParameters& host) {
    host.set(1401, 5000000);
    host.set(6002, 40);
    host.set(6003, 80);
    host.set(6004, 16);
    host.set(6005, 16);
    host.set(6006, 1000);
    host.set(6007, 100000);
}

// What a live triplex frame holds, whatever its Doppler line: its table's
// Doppler lines, their durations and the Doppler block's frame.
struct LiveTriplexFrame {
    int dopplerLines = 0;
    int sampled = 0;
    int bLines = 0;
    // Doppler lines whose set-up time for the next line lies past their end.
    int setupsPastTheEnd = 0;
    int dopplerFrameBytes = 0;
    int lineBytes = 0;
};

LiveTriplexFrame liveFrameOf(Sequencer& triplex, const RaylineParameterSet& table) {
    LiveTriplexFrame frame;
    const RaylineDecoder decoder(table);
    for (int r = 0; r < decoder.lineCount(); ++r) {
        if (decoder.field(r, processingPath) == 1 && decoder.field(r, dopplerLine) == 1) {
            ++frame.dopplerLines;
            frame.sampled += decoder.field(r, lineWords) > 0 ? 1 : 0;
            const int64_t setup = decoder.field(r, nextLineSetupTime);
            if (setup >= decoder.lineDurationTicks(r)) {
                ++frame.setupsPastTheEnd;
            }
        }
        if (decoder.field(r, processingPath) == 0 && decoder.field(r, lineWords) > 0) {
            ++frame.bLines;
        }
    }
    // Every block holds as many collection frames as the B block.
    const DataBlock& doppler = *(*triplex.GetDatablocks())[1];
    const int frames = (*triplex.GetDatablocks())[0]->GetNumFitFrames(true);
    frame.dopplerFrameBytes =
        frames > 0
            ? static_cast<int>((doppler.GetActualEnd(true) - doppler.GetBegin(true)) / frames)
            : 0;
    frame.lineBytes = doppler.GetLineSize() + DataBlock::GetTagSize();
    return frame;
}

TEST_F(SequencerColorTest, LiveTriplexBurstsAndDopplerFrame) {
    host.set(4500, 2);
    host.set(1001, 1000);
    host.set(1407, 250);
    host.set(1413, 1);
    setCwGroups(host);
    for (const bool cw : {false, true}) {
        SCOPED_TRACE(cw ? "CW" : "PW");
        std::unique_ptr<Sequencer> sequencer;
        const RaylineParameterSet* table = nullptr;
        int colorSlices = 0;
        if (cw) {
            auto triplex = make<CwTriplexPeer>();
            ASSERT_TRUE(triplex->UpdateSequencing(true));
            table = triplex->m_raylineTable.get();
            colorSlices = triplex->colorSlices;
            sequencer = std::move(triplex);
        } else {
            auto triplex = make<TriplexPeer>();
            ASSERT_TRUE(triplex->UpdateSequencing(true));
            table = triplex->m_raylineTable.get();
            colorSlices = triplex->colorSlices;
            sequencer = std::move(triplex);
        }
        char name[32];
        EXPECT_FALSE(sequencer->GetPrfName(name, 19));
        ASSERT_TRUE(sequencer->GetPrfName(name, 20));
        EXPECT_STREQ(name, "PRP (Triplex Live)");
        // 33 colour lines, 3 in turn: 11 groups, three colour slices.
        ASSERT_EQ(colorSlices, 3);
        const int bursts = 1 + 2 + colorSlices;
        const LiveTriplexFrame frame = liveFrameOf(*sequencer, *table);
        // "M LRP" / "PW PRP" = 4 sampled lines per burst, plus the one that
        // opens it and receives nothing.
        EXPECT_EQ(frame.dopplerLines, 5 * bursts);
        EXPECT_EQ(frame.sampled, 4 * bursts);
        EXPECT_EQ(frame.setupsPastTheEnd, 0);
        // Every B line of the rectangle is fired, the last one included.
        EXPECT_EQ(frame.bLines, 128 * 2);
        // The Doppler block's frame holds the sampled lines of every burst.
        EXPECT_EQ(frame.dopplerFrameBytes, 4 * bursts * frame.lineBytes);
    }
}

// In the CW triplex the CW transmitter runs, and its phases are loaded,
// when the table holds the CW line: the Doppler line alone or the live
// frame's bursts, never colour flow. "PW Live" has no say.
TEST_F(SequencerColorTest, CwTransmitterFollowsTheTriplexModesCwLine) {
    auto* cwDriver = new modestest::CwRecordingDriver();
    driver.reset(cwDriver);
    host.set(1001, 1000);
    host.set(1407, 250);
    host.set(1413, 1);
    setCwGroups(host);
    struct Case {
        int mode;
        int live;
        bool transmits;
    };
    const Case cases[] = {{0, 1, false}, {0, 0, false}, {1, 0, true},
                          {1, 1, true},  {2, 0, true},  {2, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("Triplex Mode " + std::to_string(c.mode) + ", PW Live " +
                     std::to_string(c.live));
        cwDriver->SetCWRunning(!c.transmits);
        cwDriver->cwParams.clear();
        host.set(4500, c.mode);
        host.set(1403, c.live);
        auto triplex = make<CwTriplexPeer>();
        ASSERT_TRUE(triplex->UpdateSequencing(true));
        EXPECT_EQ(cwDriver->cwRunning(), c.transmits);
        EXPECT_EQ(cwDriver->cwParams.size(), c.transmits ? 1u : 0u);
    }
}

// An "M LRP" shorter than "PW PRP" leaves the live frame without a sampled
// Doppler line: its blocks cannot be laid out, and the update must not
// report success with a chain that describes only the B lines.
TEST_F(SequencerColorTest, ALiveTriplexFrameWithoutDopplerLinesIsRefused) {
    host.set(4500, 2);
    host.set(1001, 100);
    host.set(1407, 250);
    host.set(1413, 1);
    auto triplex = make<TriplexPeer>();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(triplex->UpdateSequencing(true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SequencerTriplex::SetupDatablocks() No Doppler line in the live frame\n");
}

TEST_F(SequencerColorTest, TriplexRaisesAPwPrpBelowTheDopplerSlot) {
    host.set(4500, 2);
    host.set(1001, 1000);
    host.set(1407, 1);
    host.set(1413, 1);
    auto triplex = make<TriplexPeer>();
    triplex->UpdateSequencing(true);
    EXPECT_TRUE(triplex->NeedsPrfAdjustment());
    EXPECT_GE(int64_t{triplex->prp} * 40, int64_t{triplex->dopplerSlot} + 250);
    EXPECT_LT(int64_t{triplex->prp - 1} * 40, int64_t{triplex->dopplerSlot} + 250);
}

TEST_F(SequencerColorTest, TriplexModesChooseTheirTablesAndPrpNames) {
    host.set(1001, 1000);
    host.set(1407, 250);
    host.set(1413, 1);
    const struct {
        int mode;
        const char* name;
    } cases[] = {{0, "PRP (Color)"}, {1, "PRP (PW)"}, {2, "PRP (Triplex Live)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        host.set(4500, c.mode);
        auto triplex = make<TriplexPeer>();
        ASSERT_TRUE(triplex->UpdateSequencing(true));
        EXPECT_GT(triplex->m_sequencedRaylines, 0);
        char name[32];
        ASSERT_TRUE(triplex->GetPrfName(name, sizeof name));
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(SequencerColorTest, TriplexModesWithoutAMeaningAreRefused) {
    for (int mode : {-1, 3, 4}) {
        SCOPED_TRACE(mode);
        host.set(4500, mode);
        auto triplex = make<TriplexPeer>();
        EXPECT_FALSE(triplex->UpdateSequencing(true));
    }
}

// Changing "Triplex Mode" one update at a time ends where a fresh
// sequencer's forced update of the last mode starts: the second frame rate
// belongs to the colour frame alone, the Doppler block is laid out anew once
// the line leaves live, and with the motor on only the colour frame steps
// it, with its own table.
TEST_F(SequencerColorTest, TriplexModeChangesEndAsAForcedUpdateOfTheLastMode) {
    struct Case {
        std::vector<int> modes;
        bool motor;
    };
    const Case cases[] = {
        {{0, 2}, false}, {{0, 2, 1}, false}, {{2, 0}, false},
        {{2, 1}, false}, {{0, 2}, true},     {{0, 1}, true},
    };
    host.set(1001, 1000);
    host.set(1407, 250);
    host.set(1413, 1);
    host.set(550, 4);
    host.set(555, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "motor " << c.motor << ", Triplex Mode "
                                          << ::testing::PrintToString(c.modes));
        host.set(556, c.motor ? 1 : 0);
        host.set(4500, c.modes.front());
        auto changed = make<TriplexPeer>();
        ASSERT_TRUE(changed->UpdateSequencing(true));
        for (size_t i = 1; i < c.modes.size(); ++i) {
            host.set(4500, c.modes[i]);
            driver->clearRecord();
            ASSERT_TRUE(changed->UpdateSequencing(false));
        }
        const modestest::SequenceOutcome ordinary(*changed, *driver);
        auto fresh = make<TriplexPeer>();
        driver->clearRecord();
        ASSERT_TRUE(fresh->UpdateSequencing(true));
        const modestest::SequenceOutcome forced(*fresh, *driver);
        EXPECT_EQ(ordinary, forced);
        EXPECT_EQ(forced.motorRunning, c.motor && c.modes.back() == 0);
    }
}

// Colour: "Max + Voltage" + "Power" - 15 and "Max - Voltage" itself.
// Triplex: colour flow combines "Max - Voltage" with "Power" as B mode does;
// Doppler and live triplex take the PW voltage of the PRP's band; CW triplex
// its two CW voltages.
TEST_F(SequencerColorTest, PowerOfColourAndTriplexModes) {
    host.set(0, 13);
    host.set(1001, 1000);
    host.set(1413, 1);
    host.set(1414, 3);
    host.set(1415, 6);
    host.set(1416, 9);
    host.set(6000, 4);
    host.set(6001, 7);
    setCwGroups(host);
    struct Case {
        const char* what;
        int kind;  // 0 colour, 1 PW triplex, 2 CW triplex
        int mode;
        int prp;
        int positive;
        int negative;
    };
    const Case cases[] = {
        {"colour", 0, 0, 250, 8, 10},           {"triplex colour", 1, 0, 250, 8, 8},
        {"triplex Doppler", 1, 1, 150, 8, 4},   {"triplex live", 1, 2, 250, 8, 7},
        {"CW triplex colour", 2, 0, 250, 8, 8}, {"CW triplex Doppler", 2, 1, 250, 4, 7},
    };
    const int divisor = driver->getPowerVersion() == 3 ? 2 : 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.set(4500, c.mode);
        host.set(1407, c.prp);
        host.set(1403, c.kind == 2 ? 1 : 0);
        std::unique_ptr<Sequencer> sequencer;
        if (c.kind == 0) {
            sequencer = make();
        } else if (c.kind == 1) {
            sequencer = make<TriplexPeer>();
        } else {
            sequencer = make<CwTriplexPeer>();
        }
        ASSERT_TRUE(sequencer->UpdateSequencing(true));
        const std::pair<int, int> expected = {std::clamp(c.positive / divisor, 0, 15),
                                              15 - std::clamp(c.negative / divisor, 0, 15)};
        EXPECT_EQ(driver->powerLevels(), expected);
    }
}

TEST_F(SequencerColorTest, CwTriplexModesChooseTheirTablesAndPrpNames) {
    host.set(1001, 1000);
    host.set(1407, 250);
    host.set(1413, 1);
    host.set(1403, 1);
    setCwGroups(host);
    const struct {
        int mode;
        const char* name;
    } cases[] = {{0, "PRP (Color)"}, {1, "PRP (CW)"}, {2, "PRP (Triplex Live)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        host.set(4500, c.mode);
        auto triplex = make<CwTriplexPeer>();
        ASSERT_TRUE(triplex->UpdateSequencing(true));
        // The Doppler-only form is the one continuous CW line.
        if (c.mode == 1) {
            EXPECT_EQ(triplex->m_sequencedRaylines, 1);
        } else {
            EXPECT_GT(triplex->m_sequencedRaylines, 1);
        }
        char name[32];
        ASSERT_TRUE(triplex->GetPrfName(name, sizeof name));
        EXPECT_STREQ(name, c.name);
    }
}

// Reads the CW flag a Doppler-family object was built with.
struct CwFlag : SequencerDoppler {
    static bool of(const SequencerDoppler& sequencer) { return sequencer.*(&CwFlag::cwMode); }
};

TEST(SequencerFactoryTableTest, EveryModeNumberGivesItsClassOrNone) {
    struct Case {
        int mode;
        const std::type_info* type;
        bool cw;
    };
    const Case cases[] = {
        {-1, nullptr, false},
        {0, &typeid(SequencerB), false},
        {1, &typeid(SequencerM), false},
        {2, &typeid(SequencerColor), false},
        {3, &typeid(SequencerDoppler), false},
        {4, &typeid(SequencerTriplex), false},
        {5, &typeid(SequencerB), false},
        {6, &typeid(SequencerDualB), false},
        {7, &typeid(SequencerQuadB), false},
        {8, &typeid(SequencerBX), false},
        {9, &typeid(SequencerDualColor), false},
        {10, &typeid(SequencerDualBX), false},
        {11, &typeid(SequencerDoppler), true},
        {12, &typeid(SequencerRF), false},
        {13, &typeid(SequencerColor), false},
        {14, nullptr, false},
        {15, &typeid(SequencerB), false},
        {16, &typeid(SequencerTriplex), true},
        {17, &typeid(SequencerColorRF), false},
        {18, &typeid(SequencerBAndRF), false},
        {19, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(c.mode));
        if (c.type == nullptr) {
            EXPECT_EQ(sequencer, nullptr);
            continue;
        }
        ASSERT_NE(sequencer, nullptr);
        EXPECT_EQ(typeid(*sequencer), *c.type);
        if (const auto* doppler = dynamic_cast<const SequencerDoppler*>(sequencer.get())) {
            EXPECT_EQ(CwFlag::of(*doppler), c.cw);
        }
    }
    // Modes 0, 5 and 15, and 2 and 13, give the same object: the same class
    // publishing the same variables.
    for (const auto& same : {std::vector<int>{0, 5, 15}, std::vector<int>{2, 13}}) {
        std::vector<varAssignments> first;
        std::unique_ptr<Sequencer>(Sequencer::CreateSequencer(same.front()))
            ->GetVariablesToAssign(first);
        for (int mode : same) {
            std::vector<varAssignments> list;
            std::unique_ptr<Sequencer>(Sequencer::CreateSequencer(mode))
                ->GetVariablesToAssign(list);
            ASSERT_EQ(list.size(), first.size()) << mode;
            for (size_t i = 0; i < list.size(); ++i) {
                EXPECT_EQ(list[i].id, first[i].id) << mode;
            }
        }
    }
}

TEST(SequencerColorFactoryTest, ColourModesCreateTheirClasses) {
    for (int mode : {2, 13}) {
        std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(mode));
        ASSERT_NE(dynamic_cast<SequencerColor*>(sequencer.get()), nullptr) << mode;
        char name[16];
        ASSERT_TRUE(sequencer->GetPrfName(name, sizeof name));
        EXPECT_STREQ(name, "PRP (Color)");
    }
    std::unique_ptr<Sequencer> dual(Sequencer::CreateSequencer(9));
    EXPECT_NE(dynamic_cast<SequencerDualColor*>(dual.get()), nullptr);
    std::unique_ptr<Sequencer> rf(Sequencer::CreateSequencer(17));
    EXPECT_NE(dynamic_cast<SequencerColorRF*>(rf.get()), nullptr);
}

}  // namespace

// The colour lines name their transmit entries as the B lines do: a new
// colour transmit frequency leaves the board the sequence a full update
// computes.
TEST_F(SequencerColorTest, RebuiltColourEntriesBringTheirSequenceAlong) {
    auto sequencer = make();
    ASSERT_TRUE(sequencer->UpdateSequencing(true));
    host.set(3503, 2500000);
    ASSERT_TRUE(sequencer->UpdateSequencing(false));
    const std::vector<int32_t> held(driver->raylineWords.begin(), driver->raylineWords.end());
    ASSERT_TRUE(sequencer->UpdateSequencing(true));
    EXPECT_TRUE(held ==
                std::vector<int32_t>(driver->raylineWords.begin(), driver->raylineWords.end()));
}
