#include <gtest/gtest.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/SequencerM.h>
#include <vrk_seq/Shoot.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/ColourHostParameters.h"
#include "support/DopplerHostParameters.h"
#include "support/ProbeFixtures.h"
#include "support/RaylineDecoder.h"
#include "support/ReferenceTables.h"
#include "support/ScratchDirectory.h"
#include "support/SettingsPath.h"
#include "support/TableRecordingDriver.h"

namespace {

using modestest::BModeHostParameters;
using modestest::settingsPath;

// The members and steps of the sequencer that a host cannot see.
class SequencerBPeer : public SequencerB {
  public:
    using SequencerB::excitationFrequencies;
    using SequencerB::excitationPulseCodes;
    using SequencerB::FindFocus;
    using SequencerB::focusDepths;
    using SequencerB::GetChannelsEnableBits;
    using SequencerB::GetFilterCompoundIndex;
    using SequencerB::imageRect;
    using SequencerB::lateralGains;
    using SequencerB::LimitFR;
    using SequencerB::lineRect;
    using SequencerB::lineTime;
    using SequencerB::m_blankLineDuration;
    using SequencerB::m_filterCompoundTable;
    using SequencerB::m_focusTable;
    using SequencerB::m_gainTable;
    using SequencerB::m_raylineTable;
    using SequencerB::m_rxApertureCurve;
    using SequencerB::m_sequenceDuration;
    using SequencerB::m_shootTable;
    using SequencerB::m_updateFlags;
    using SequencerB::nearFocusEnable;
    using SequencerB::totalAngle;
    using SequencerB::zoneLineDurations;
    using SequencerB::zoneSamples;
    using SequencerB::zoneStartTicks;
};

// A B-mode sequencer on a recording driver of the chosen generation, fed by
// the reference parameters.
class SequencerBTest : public ::testing::Test {
  protected:
    void SetUp() override { bind(3, 64); }

    void bind(int generation, int channels) {
        // PCI interface 3: the board takes MLA lines.
        driver = std::make_unique<modestest::TableRecordingDriver>(generation, channels, 3);
        sequencer = std::make_unique<SequencerBPeer>();
        ASSERT_TRUE(collection.create(1 << 20));
        ASSERT_TRUE(cine.create(1 << 20));
        ASSERT_TRUE(sequencer->Create(driver.get(), &collection, &cine, &probe));
        sequencer->SetFwPath(settingsPath().c_str());
        host.install(*sequencer);
    }

    // One update as a host makes it; the driver's record starts afresh.
    bool update(bool force = false) {
        driver->calls.clear();
        host.pulls.clear();
        return sequencer->UpdateSequencing(force);
    }

    // One forced update and what it wrote to the standard error stream.
    std::pair<bool, std::string> updateWithMessages() {
        testing::internal::CaptureStderr();
        const bool updated = update(true);
        return {updated, testing::internal::GetCapturedStderr()};
    }

    // The phased probe of the sample settings on a 64-channel board, its 64
    // lines steered from 45 degrees to -45.
    void steerPhasedLines() {
        probe = modestest::phasedProbe();
        bind(3, 64);
        host.set(500, VRK_RECT(0, 0, 63, 1024));
        host.set(508, 64);
        host.set(563, 90000);
    }

    std::vector<int> pulledIds() const {
        std::vector<int> ids;
        for (const auto& pull : host.pulls) {
            ids.push_back(pull.id);
        }
        return ids;
    }

    const BModeHostParameters::Pull* pullOf(int id) const {
        for (const auto& pull : host.pulls) {
            if (pull.id == id) {
                return &pull;
            }
        }
        return nullptr;
    }

    vrk::board::FramePlan loadedPlan() const {
        const std::vector<uint32_t> words(driver->raylineWords.begin(), driver->raylineWords.end());
        return vrk::board::FrameGenerator::readPlan(driver->getUSModuleVersion(), words);
    }

    int field(int rayline, int bit, int width) const {
        return static_cast<int>(
            vrk::seq::test::recordBits(*sequencer->m_raylineTable, rayline, bit, width));
    }
    int lineControlOf(int rayline) const { return field(rayline, 16, 8); }
    int lineDurationOf(int rayline) const { return field(rayline, 0, 16) + 4; }

    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    std::unique_ptr<modestest::TableRecordingDriver> driver;
    std::unique_ptr<SequencerBPeer> sequencer;
    BModeHostParameters host;
};

TEST_F(SequencerBTest, PublishesTheBaseRecordsThenItsOwnInTableOrder) {
    std::vector<varAssignments> list;
    sequencer->GetVariablesToAssign(list);
    // Ids 500 to 599 but 504 and 552.
    ASSERT_EQ(list.size(), 9u + 98u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(list[static_cast<size_t>(i)].id, i);
    }
    EXPECT_EQ(list[9].id, 500);
    EXPECT_STREQ(list[9].name, "B Image Rect");
    EXPECT_EQ(list[9].type, 2);
    EXPECT_EQ(list.back().id, 599);
    std::set<int> ids;
    for (const varAssignments& record : list) {
        ids.insert(record.id);
    }
    EXPECT_EQ(ids.count(504), 0u);
    EXPECT_EQ(ids.count(552), 0u);
    // 565 is an unused integer array; the user TGC a TGC curve.
    auto record = [&](int id) {
        return *std::find_if(list.begin(), list.end(),
                             [&](const varAssignments& r) { return r.id == id; });
    };
    EXPECT_EQ(record(565).type, 7);
    EXPECT_EQ(record(537).type, 8);
    EXPECT_STREQ(record(586).name, "B Compound FIRs Before Compression");
}

TEST_F(SequencerBTest, PullsInItsOrderWithTheBoardsVariantsAndFigures) {
    ASSERT_TRUE(update(true));
    const std::vector<int> ids = pulledIds();
    // The base's eight, then 502, MLA, the extension angle and the deviation.
    ASSERT_GE(ids.size(), 12u);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + 8),
              (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8}));
    EXPECT_EQ(std::vector<int>(ids.begin() + 8, ids.begin() + 12),
              (std::vector<int>{502, 529, 563, 501}));
    EXPECT_EQ(std::vector<int>(ids.end() - 4, ids.end()), (std::vector<int>{500, 597, 598, 599}));
    // Everything but the seven unused records and one of the two VCA settings.
    EXPECT_EQ(ids.size(), 8u + 98u - 7u - 1u);
    EXPECT_NE(pullOf(559), nullptr);
    EXPECT_EQ(pullOf(549), nullptr);
    EXPECT_EQ(pullOf(508)->figure, 128);
    EXPECT_EQ(pullOf(525)->figure, 32);
    EXPECT_EQ(pullOf(500)->updateBits, 0);
    EXPECT_EQ(pullOf(500)->byteSize, 16);
    EXPECT_EQ(pullOf(537)->byteSize, 32);
    EXPECT_EQ(pullOf(501)->updateBits, 0x207);

    // A second-generation board without MLA: 549 instead, no 529.
    bind(2, 32);
    ASSERT_TRUE(update(true));
    EXPECT_EQ(pullOf(559), nullptr);
    EXPECT_NE(pullOf(549), nullptr);
    EXPECT_EQ(pullOf(525)->figure, 16);
    driver->setConfiguration(2, 2, 32, 1);
    ASSERT_TRUE(update(true));
    EXPECT_EQ(pullOf(529), nullptr);
}

TEST_F(SequencerBTest, AChangedVariableReloadsOnlyTheTablesItNames) {
    ASSERT_TRUE(update(true));
    ASSERT_TRUE(update());
    EXPECT_TRUE(driver->calls.empty());
    struct Case {
        int id;
        int value;
        std::vector<std::string> loads;
    };
    const Case cases[] = {
        {522, 70, {}},  // gain and compound tables only: neither is recorded
        {502, 1, {"envelope", "rayline"}},
        {539, 50, {"envelope"}},
        {501, 500, {"shoot", "focus", "rayline"}},
        {575, 2, {"filter1", "filter2", "filter64", "rayline"}},
        {559, 20, {"vca"}},
    };
    for (const Case& c : cases) {
        host.set(c.id, c.value);
        ASSERT_TRUE(update()) << c.id;
        std::vector<std::string> loads;
        for (const std::string& call : driver->calls) {
            if (call != "motor") {
                loads.push_back(call);
            }
        }
        EXPECT_EQ(loads, c.loads) << c.id;
    }
}

// Counts the runs of the single-board envelope step.
class EnvelopeCountingSequencer : public SequencerBPeer {
  public:
    int envelopeSteps = 0;

  protected:
    void CalcEnvelopeTable() override {
        ++envelopeSteps;
        SequencerBPeer::CalcEnvelopeTable();
    }
};

TEST_F(SequencerBTest, TheEnvelopeStepFollowsTheBoardsChannelCount) {
    for (int generation : {3, 2}) {
        bind(generation, generation == 3 ? 64 : 32);
        EnvelopeCountingSequencer counting;
        ASSERT_TRUE(counting.Create(driver.get(), &collection, &cine, &probe));
        host.install(counting);
        ASSERT_TRUE(counting.UpdateSequencing(true));
        EXPECT_EQ(counting.envelopeSteps, generation == 3 ? 0 : 1);
        EXPECT_EQ(driver->loadCount("envelope"), 1);
    }
}

// The envelope a board receives from the sequencer's own defaults: the
// saturation default of 255 % clips at the 8-bit entry's top, it neither
// wraps nor zeroes the table. The M family uses the standard envelope on
// every board.
TEST_F(SequencerBTest, DefaultEnvelopesMatchTheReferenceOnBothBoardWidths) {
    const int defaults[][2] = {{509, 0}, {510, 255}, {511, 1},  {527, 0}, {539, 30}, {523, 0},
                               {567, 0}, {568, 0},   {569, 0},  {570, 0}, {571, 0},  {572, 0},
                               {573, 0}, {597, 40},  {598, 30}, {599, 15}};
    for (const auto& value : defaults) {
        host.set(value[0], value[1]);
    }
    modestest::setDoppler(host, 0);  // the M line's settings
    std::map<std::string, std::vector<int>> reference;
    for (const modestest::ReferenceTable& t :
         modestest::readReferenceTables("envelope_defaults_reference.txt")) {
        reference[t.name] = t.values;
    }
    struct Case {
        int generation;
        int channels;
        bool mMode;
        const char* table;
    };
    const Case cases[] = {{2, 32, false, "defaults_standard"},
                          {3, 64, false, "defaults_wide"},
                          {3, 64, true, "defaults_standard"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + std::string(c.mMode ? " M" : " B"));
        ASSERT_EQ(reference[c.table].size(), 16384u);
        bind(c.generation, c.channels);
        SequencerM m;
        Sequencer& chosen = c.mMode ? static_cast<Sequencer&>(m) : *sequencer;
        if (c.mMode) {
            ASSERT_TRUE(m.Create(driver.get(), &collection, &cine, &probe));
            host.install(m);
        }
        ASSERT_TRUE(chosen.UpdateSequencing(true));
        const std::vector<int> loaded(driver->envelope.begin(), driver->envelope.end());
        EXPECT_EQ(loaded, reference[c.table]);
    }
}

TEST_F(SequencerBTest, EnvelopeSettingsThatMakeNoTableFailTheUpdate) {
    // A gamma shape of exponent 0 ("B LUT param1" -1) has no values.
    bind(2, 32);
    host.set(567, 2);
    host.set(570, -1);
    EXPECT_FALSE(update(true));
    host.set(570, 0);
    EXPECT_TRUE(update(true));
}

TEST_F(SequencerBTest, ExcitationsRepeatTheirStylesPulseCodes) {
    struct Case {
        int pulses;
        int style;  // line of "pulses.txt"
        const char* code;
    };
    const Case cases[] = {{3, 0, "+-+-+-"}, {1, 4, "+0-0"}, {2, 4, "+0-0+0-0"}, {0, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        host.set(548, c.pulses);
        host.set(533, c.style);
        host.set(503, 4000000);
        ASSERT_TRUE(update(true));
        EXPECT_STREQ(sequencer->excitationPulseCodes[0], c.code);
        EXPECT_EQ(sequencer->excitationFrequencies[0], 4000000);
    }
}

// The transmit words of a zone's entry of a line.
std::vector<int32_t> shootWords(SequencerBPeer& sequencer, int line, int zone) {
    const ShootTable& table = *sequencer.m_shootTable;
    const int position = table.find(line, 0, zone, 0, 0);
    if (position <= 0) {
        return {};
    }
    const int32_t* words = table.getData() + table.getAddress(static_cast<unsigned>(position));
    return {words, words + Shoot::getSize()};
}

// A zone fired at its own focal frequency, or the near focus at its own
// frequency with the code "+-", transmits what a plain excitation of that
// frequency and code transmits at the same depth.
TEST_F(SequencerBTest, FocalFrequenciesAndTheNearFocusTransmitTheirOwnExcitation) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> settings;
        int zone;
        std::vector<std::pair<int, int>> plain;
        int plainZone;
    };
    const Case cases[] = {
        {"second focal frequency",
         {{540, 1}, {545, 3000000}, {546, 7000000}},
         1,
         {{540, 0}, {503, 7000000}, {533, 0}, {548, 1}},
         1},
        {"first focal frequency",
         {{540, 1}, {545, 3000000}, {546, 7000000}},
         0,
         {{540, 0}, {503, 3000000}, {533, 0}, {548, 1}},
         0},
        {"near focus at 5 mm",
         {{512, 1}, {513, 5}, {531, 4000000}},
         0,
         {{506, 1}, {535, 5000}, {503, 4000000}, {533, 0}, {548, 1}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The focal frequencies keep the excitation's code ("+-", once); the
        // near focus sends "+-" whatever the excitation ("+0-0", three times).
        host.set(533, c.settings.front().first == 540 ? 0 : 4);
        host.set(548, c.settings.front().first == 540 ? 1 : 3);
        for (const auto& [id, value] : c.settings) {
            host.set(id, value);
        }
        ASSERT_TRUE(update(true));
        const std::vector<int32_t> fired = shootWords(*sequencer, 10, c.zone);
        for (const auto& [id, value] : c.plain) {
            host.set(id, value);
        }
        host.set(512, 0);
        ASSERT_TRUE(update(true));
        const std::vector<int32_t> plain = shootWords(*sequencer, 10, c.plainZone);
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(fired, plain);
        // Back to the reference settings for the next case.
        host.set(503, 5000000);
        host.set(506, 2);
        host.set(535, 20000);
        host.set(540, 0);
    }
}

// A B line's tempo delay: its zone's start, the tempo delay zero value (the
// one for an extension angle when one is set) and the tempo delay curve at
// the line's steering, less 20 ticks, in a 16-bit field.
TEST_F(SequencerBTest, TempoDelayFieldOfEachZone) {
    struct Case {
        int zero;
        int zeroExtended;
        int extension;
        VRK_CURVE curve;
        int added;  // tempo and curve value
    };
    const Case cases[] = {{0, 0, 0, VRK_CURVE(0, 0, 0, 50), 0},
                          {100, 300, 0, VRK_CURVE(0, 0, 0, 50), 100},
                          {100, 300, 1000, VRK_CURVE(50, 50, 50, 50), 300 + 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added);
        host.set(562, c.zero);
        host.set(564, c.zeroExtended);
        host.set(563, c.extension);
        host.set(551, c.curve);
        ASSERT_TRUE(update(true));
        ASSERT_EQ(sequencer->zoneStartTicks.size(), 2u);
        const modestest::RaylineDecoder decoder(*sequencer->m_raylineTable);
        for (int zone = 0; zone < 2; ++zone) {
            const int expected =
                sequencer->zoneStartTicks[static_cast<size_t>(zone)] + c.added - 20;
            EXPECT_EQ(decoder.field(zone, tempoDelay), static_cast<uint32_t>(expected) & 0xFFFF)
                << zone;
        }
    }
}

TEST(SequencerBKindTest, EachLineKindUsesItsFilterCompoundSet) {
    const int expected[][2] = {{0, 0}, {1, 2}, {2, 0}, {3, 1}, {4, 1}, {5, 0}, {7, 0}, {-1, 0}};
    for (const auto& kind : expected) {
        EXPECT_EQ(SequencerBPeer::GetFilterCompoundIndex(kind[0]), kind[1]) << kind[0];
    }
}

TEST_F(SequencerBTest, OnlyTheThreeZoneFilterTypeCompoundsByDepth) {
    ASSERT_TRUE(update(true));
    const FilterCompoundTable& table = *sequencer->m_filterCompoundTable;
    // Two constant entries.
    const int constant = table.getFilterSize(0);
    EXPECT_GT(constant, 0);
    EXPECT_EQ(table.getFilterSize(1), constant);
    EXPECT_EQ(table.getFilterSize(2), 0);
    host.set(541, 1);
    ASSERT_TRUE(update());
    EXPECT_GT(sequencer->m_filterCompoundTable->getFilterSize(1), constant);
}

TEST_F(SequencerBTest, MovingTheImageRectangleRaisesTheBitsOfItsCoordinates) {
    ASSERT_TRUE(update(true));
    struct Case {
        VRK_RECT rect;
        int bits;
    };
    const Case cases[] = {
        {VRK_RECT(0, 0, 117, 1024), 0x3},
        {VRK_RECT(0, 100, 117, 1124), 0x209},  // moved down, same height
        {VRK_RECT(10, 100, 127, 1124), 0x3},   // moved right, same width
        {VRK_RECT(10, 100, 100, 1124), 0x3},
        {VRK_RECT(10, 100, 100, 900), 0x209},
    };
    for (const Case& c : cases) {
        host.set(500, c.rect);
        sequencer->m_updateFlags = 0;
        ASSERT_TRUE(sequencer->GetVariables());
        EXPECT_EQ(sequencer->m_updateFlags & 0x20b, c.bits) << c.rect.left << "," << c.rect.top;
        EXPECT_EQ(sequencer->lineRect.left, c.rect.left);
        EXPECT_EQ(sequencer->lineRect.bottom, c.rect.bottom);
    }
}

TEST_F(SequencerBTest, FocalZonesAreCentredAndTheNearFocusLiesAboveThem) {
    host.set(500, VRK_RECT(0, 0, 127, 2000));
    host.set(535, 30000);
    host.set(536, 10000);
    struct Case {
        int count;
        int nearEnable;
        int nearDepth;  // millimetres
        std::vector<int32_t> depths;
        int nearAfter;
    };
    const Case cases[] = {
        {3, 0, 0, {20000, 30000, 40000}, 0},
        {2, 0, 0, {25000, 35000}, 0},
        {3, 1, 15, {15000, 20000, 30000, 40000}, 1},
        // At or below the first focus the near focus would be out of order.
        {3, 1, 25, {20000, 30000, 40000}, 0},
        {3, 1, 20, {20000, 30000, 40000}, 0},
    };
    for (const Case& c : cases) {
        host.set(506, c.count);
        host.set(512, c.nearEnable);
        host.set(513, c.nearDepth);
        ASSERT_TRUE(update(true)) << c.count;
        EXPECT_EQ(sequencer->focusDepths, c.depths) << c.count << " " << c.nearDepth;
        EXPECT_EQ(sequencer->nearFocusEnable, c.nearAfter);
    }
}

// A near focus whose zone lies above the image has no zone: the first zone
// that remains is a plain focal zone and must not take the near focus's
// excitation or gain.
TEST_F(SequencerBTest, ANearFocusAboveTheImageLeavesTheFirstZonePlain) {
    // Foci at 15 and 25 mm; the near zone would end at 7 mm, above the
    // image's top at 200 samples (about 7.7 mm).
    host.set(500, VRK_RECT(0, 200, 127, 1224));
    host.set(513, 5);
    host.set(531, 3000000);
    host.set(532, 20);
    const auto tables = [this](int nearEnable) {
        host.set(512, nearEnable);
        EXPECT_TRUE(update(true));
        GainTable& gain = *sequencer->m_gainTable;
        const int32_t* words = gain.getTGCData();
        return std::make_pair(driver->shootTable,
                              std::vector<int32_t>(words, words + gain.getSize()));
    };
    const auto plain = tables(0);
    const auto withNear = tables(1);
    EXPECT_EQ(sequencer->focusDepths, (std::vector<int32_t>{15000, 25000}));
    EXPECT_EQ(sequencer->nearFocusEnable, 0);
    EXPECT_EQ(withNear.first, plain.first);
    EXPECT_EQ(withNear.second, plain.second);
}

TEST_F(SequencerBTest, ZoneBoundariesStayInsideTheImageAndDurationsFollowThem) {
    // 38.5 microns per sample at 20 MHz.
    probe.minLineDuration = 50;  // microseconds: 2000 ticks
    host.set(500, VRK_RECT(0, 0, 127, 2000));
    host.set(506, 3);
    host.set(535, 30000);
    host.set(536, 10000);
    ASSERT_TRUE(update(true));
    // (4 x 20000 + 30000) / 5 / 38 = 578, raised to 580; (4 x 30000 + 40000) / 5 / 38 = 842,
    // raised to 844; the last zone ends at the bottom.
    EXPECT_EQ(sequencer->zoneSamples, (std::vector<int32_t>{580, 264, 1156}));
    EXPECT_EQ(sequencer->zoneStartTicks, (std::vector<int32_t>{0, 580 * 2, 844 * 2}));
    EXPECT_EQ(sequencer->zoneLineDurations,
              (std::vector<int32_t>{2000, 844 * 2 + 650, 2000 * 2 + 650 + 128}));

    // A boundary at or beyond the bottom removes its zone.
    host.set(500, VRK_RECT(0, 0, 127, 500));
    ASSERT_TRUE(update());
    EXPECT_EQ(sequencer->zoneSamples, (std::vector<int32_t>{500}));

    // Boundaries at or above the top go too: no zone is empty or negative.
    host.set(500, VRK_RECT(0, 700, 127, 1500));
    ASSERT_TRUE(update());
    EXPECT_EQ(sequencer->zoneSamples, (std::vector<int32_t>{144, 656}));
    EXPECT_EQ(sequencer->focusDepths.front(), 30000);
    EXPECT_EQ(sequencer->zoneStartTicks.front(), 700 * 2);
    for (int32_t samples : sequencer->zoneSamples) {
        EXPECT_GT(samples, 0);
    }
    // The transfers of a frame add up to the data block's frame.
    const vrk::board::FramePlan plan = loadedPlan();
    EXPECT_EQ(static_cast<int>(plan.frameBytes()), sequencer->GetCineBlock(0)->GetFrameSize(true));
}

TEST_F(SequencerBTest, IdenticalLinesAndZonesOrderTheRaylinesAndOnlyTheLastTransfers) {
    host.set(500, VRK_RECT(0, 0, 3, 1024));
    host.set(508, 128);
    host.set(528, 2);
    ASSERT_TRUE(update(true));
    ASSERT_EQ(sequencer->zoneSamples.size(), 2u);
    const vrk::board::FramePlan plan = loadedPlan();
    ASSERT_EQ(plan.lines.size(), 4u * 4u);
    for (size_t r = 0; r < plan.lines.size(); ++r) {
        const size_t zone = (r % 4) / 2;
        const bool transfers = r % 2 == 1;
        EXPECT_EQ(plan.lines[r].dataBytes,
                  transfers ? static_cast<uint32_t>(sequencer->zoneSamples[zone]) : 0u)
            << r;
        EXPECT_EQ(plan.lines[r].tagged, r == 1) << r;
        EXPECT_EQ(lineDurationOf(static_cast<int>(r)), sequencer->zoneLineDurations[zone]);
    }
    EXPECT_EQ(lineControlOf(15), 3);
    // The frame rate is the one of the loaded durations.
    EXPECT_DOUBLE_EQ(sequencer->GetFR(false), 1e9 / (static_cast<double>(plan.ticks) * 25.0));
    EXPECT_DOUBLE_EQ(sequencer->GetTimerFR(), sequencer->GetFR(false));
}

// Every tempo before the shot runs past the field's ceiling.
class LateShotSequencer : public SequencerBPeer {
  protected:
    int GetTempoBeforeShoot(int, int, int, int, int) override { return 600; }
};

TEST_F(SequencerBTest, EachBLineWritesItsRaylineFields) {
    host.set(500, VRK_RECT(0, 0, 3, 1024));
    host.set(506, 1);
    ASSERT_TRUE(update(true));
    const modestest::RaylineDecoder records(*sequencer->m_raylineTable);
    const ShootTable& shoots = *sequencer->m_shootTable;
    auto shootAddressOf = [&](int line) {
        return static_cast<uint32_t>(
            shoots.getAddress(static_cast<unsigned>(shoots.find(line, 0, 0, 0, 0))));
    };
    const int duration = sequencer->zoneLineDurations[0];
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(records.field(r, lineControl), r == 3 ? 3u : 0u);
        EXPECT_EQ(records.lineDurationTicks(r), duration);
        EXPECT_EQ(records.field(r, sampleCount), static_cast<uint32_t>(duration));
        EXPECT_EQ(records.field(r, nextLineSetupTime), static_cast<uint32_t>(duration - 250));
        EXPECT_EQ(records.field(r, lineStartCode), r == 0 ? 1u : 0u);
        EXPECT_EQ(records.field(r, frameTag), r == 0 ? 1u : 0u);
        EXPECT_EQ(records.field(r, lineWords), 256u);
        EXPECT_EQ(records.field(r, sampleClockDivider), 1u);
        EXPECT_EQ(records.field(r, dataFormat), 2u);
        EXPECT_EQ(records.field(r, hilbertPhase), 1u);
        EXPECT_EQ(records.field(r, compoundBeforeCompression), 1u);
        EXPECT_EQ(records.field(r, frameNumberWrap), 16000u);
        EXPECT_EQ(records.signedField(r, outputMin), -2048);
        EXPECT_EQ(records.field(r, lateralTgc),
                  static_cast<uint32_t>(sequencer->lateralGains[static_cast<size_t>(r)]));
        EXPECT_LE(records.field(r, tempoBeforeShoot), 511u);
        // The record names the next line's transmit; the last the first's.
        EXPECT_EQ(records.field(r, nextShootAddress), shootAddressOf(r == 3 ? 0 : r + 1));
    }

    // 16-bit samples double the data and change its format.
    host.set(502, 1);
    ASSERT_TRUE(update());
    const modestest::RaylineDecoder wide(*sequencer->m_raylineTable);
    EXPECT_EQ(wide.field(0, dataFormat), 3u);
    EXPECT_EQ(wide.field(0, lineWords), 512u);
    EXPECT_EQ(sequencer->GetCineBlock(0)->GetLineSize(), 2048);

    LateShotSequencer late;
    ASSERT_TRUE(late.Create(driver.get(), &collection, &cine, &probe));
    host.install(late);
    ASSERT_TRUE(late.UpdateSequencing(true));
    EXPECT_EQ(modestest::RaylineDecoder(*late.m_raylineTable).field(1, tempoBeforeShoot), 511u);
}

TEST_F(SequencerBTest, TheLastRaylineSetsTheFirstLinesMuxOnA32ChannelBoard) {
    bind(2, 32);
    host.set(500, VRK_RECT(0, 0, 7, 1024));
    host.set(506, 1);
    ASSERT_TRUE(update(true));
    const modestest::RaylineDecoder records(*sequencer->m_raylineTable);
    ASSERT_FALSE(records.wide());
    const Focus* first = nullptr;
    sequencer->FindFocus(0, 0, &first, nullptr, 0);
    const Focus* second = nullptr;
    sequencer->FindFocus(1, 0, &second, nullptr, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(sequencer->GetChannelsEnableBits(first, 0),
              sequencer->GetChannelsEnableBits(second, 0));
    const int last = records.lineCount() - 1;
    EXPECT_EQ(records.field(last, lineControl), 3u);
    EXPECT_EQ(records.channelMask32(last),
              static_cast<uint32_t>(sequencer->GetChannelsEnableBits(first, 0)));
    EXPECT_EQ(records.channelMask32(0),
              static_cast<uint32_t>(sequencer->GetChannelsEnableBits(second, 0)));
}

TEST_F(SequencerBTest, MlaGroupsNeverTransferMoreLinesThanTheBlockHolds) {
    host.set(529, 2);
    host.set(500, VRK_RECT(0, 0, 126, 1024));  // 127 lines: the last group holds one
    host.set(506, 1);
    ASSERT_TRUE(update(true));
    const vrk::board::FramePlan plan = loadedPlan();
    ASSERT_EQ(plan.lines.size(), 64u);
    EXPECT_EQ(plan.lines.front().dataBytes, 2048u);
    EXPECT_EQ(plan.lines.back().dataBytes, 1024u);
    EXPECT_EQ(static_cast<int>(plan.frameBytes()), sequencer->GetCineBlock(0)->GetFrameSize(true));
}

TEST_F(SequencerBTest, AFrameRateCeilingAddsBlankLinesThatMakeUpTheDifference) {
    ASSERT_TRUE(update(true));
    struct Case {
        int sequence;  // ticks of the B lines
        int maxRate;   // tenths of a frame per second
        int blankLines;
        int lastBlank;
    };
    const Case cases[] = {
        {1000000, 250, 10, 600000 % 65536},
        {1000000, 400, 0, 0},
        {1000000, 0, 0, 0},
        // 1 and 2 act as 3: 0.3 frames per second.
        {1000000, 1, 2020, (133333333 - 1000000) % 65536},
        // A remainder below the line set-up time is lengthened to it.
        {1600000 - 9 * 65536 - 100, 250, 10, 250},
    };
    for (const Case& c : cases) {
        sequencer->m_sequenceDuration = c.sequence;
        int counter = 5;
        const bool added = sequencer->LimitFR(c.maxRate, &counter);
        EXPECT_EQ(added, c.blankLines > 0) << c.maxRate;
        EXPECT_EQ(counter - 5, c.blankLines) << c.maxRate;
        if (c.blankLines > 0) {
            EXPECT_EQ(lineControlOf(counter - 1), 4);
            EXPECT_EQ(lineDurationOf(counter - 1), c.lastBlank) << c.sequence;
            if (c.blankLines > 1) {
                EXPECT_EQ(lineDurationOf(5), 65535);
            }
        }
    }
}

TEST_F(SequencerBTest, AMaximumFrameRateIsKeptByTheLoadedSequence) {
    host.set(534, 50);  // 5 frames per second
    ASSERT_TRUE(update(true));
    const vrk::board::FramePlan plan = loadedPlan();
    const double loaded = 1e9 / (static_cast<double>(plan.ticks) * 25.0);
    EXPECT_DOUBLE_EQ(sequencer->GetFR(false), loaded);
    // Each full blank line is one tick short of 65536.
    EXPECT_NEAR(loaded, 5.0, 0.001);
    EXPECT_GT(sequencer->GetFR(true), 5.0);
}

TEST_F(SequencerBTest, UpdatesThatCannotMakeASequenceAreRefused) {
    struct Case {
        const char* what;
        int id;
        int value;
    };
    const Case cases[] = {
        {"sampling frequency 0", 507, 0},
        {"sampling frequency below 1 kHz", 507, 999},
        {"line density 1", 508, 1},
        {"line density 0", 508, 0},
        {"MLA 0", 529, 0},
        {"identical lines 6", 528, 6},
        {"eleven focal zones", 506, 11},
        {"no focal zone", 506, 0},
    };
    for (const Case& c : cases) {
        BModeHostParameters fresh;
        fresh.set(c.id, c.value);
        fresh.install(*sequencer);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(update(true)) << c.what;
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(driver->isDisabled()) << c.what;
    }
    host.install(*sequencer);
    ASSERT_TRUE(update(true));

    // An empty rectangle leaves no line to write.
    host.set(500, VRK_RECT(0, 100, 127, 100));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(update());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no rayline"), std::string::npos);
}

// Values beyond what the probe and the board can hold are refused before
// any table is built from them: each of these once made an update loop for
// seconds over gigabytes, or overflow, and then load or fail at the board.
TEST_F(SequencerBTest, ValuesBeyondTheProbeAndTheBoardAreRefusedBeforeAnyTable) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        int id;
        int value;
        VRK_RECT rect;
        const char* cause;
    };
    // On 128 elements at 20 MHz and 1540 m/s: ten lines per element give
    // 1280 lines, the longest line reaches 32767 samples.
    const VRK_RECT image(0, 0, 127, 1024);
    const Case cases[] = {
        {8, 1744961536, image, "sound velocity outside 300 to 12000 m/s"},
        {8, 12001, image, "sound velocity outside 300 to 12000 m/s"},
        {8, 299, image, "sound velocity outside 300 to 12000 m/s"},
        {508, 250000, image, "line density above ten lines per element"},
        {508, 1281, image, "line density above ten lines per element"},
        {514, 100000000, image, "gain curve offset beyond the gain table"},
        {514, 2041, image, "gain curve offset beyond the gain table"},
        {514, -1, image, "gain curve offset beyond the gain table"},
        {526, kMax, image, "aperture curve depth beyond the deepest line"},
        {526, 1261549, image, "aperture curve depth beyond the deepest line"},
        {543, kMax, image, "aperture curve depth beyond the deepest line"},
        {542, kMax, image, "gain curve depth beyond the deepest line"},
        {542, 1261549, image, "gain curve depth beyond the deepest line"},
        {542, -1, image, "gain curve depth beyond the deepest line"},
        {500, 0, VRK_RECT(0, 0, 127, kMax), "image rectangle beyond the deepest line"},
        {500, 0, VRK_RECT(0, 0, 127, 32768), "image rectangle beyond the deepest line"},
        {500, 0, VRK_RECT(0, kMin, 127, 1024), "image rectangle beyond the deepest line"},
        {500, 0, VRK_RECT(0, 1024, 127, 0), "image rectangle beyond the deepest line"},
        {500, 0, VRK_RECT(kMin, 0, 127, 1024), "image rectangle beyond the probe's elements"},
        {500, 0, VRK_RECT(0, 0, kMax, 1024), "image rectangle beyond the probe's elements"},
        {500, 0, VRK_RECT(0, 0, 129, 1024), "image rectangle beyond the probe's elements"},
        {500, 0, VRK_RECT(100, 0, 99, 1024), "image rectangle beyond the probe's elements"},
        // Each transmission places its MLA lines one by one.
        {529, kMax, image, "MLA count above the line density"},
        {529, 1 << 30, image, "MLA count above the line density"},
        {529, 129, image, "MLA count above the line density"},
        // Every value the line duration cannot hold, whatever its size or sign.
        {562, 65536, image, "tempo delay zero value outside 0 to 65535 ticks"},
        {562, 1 << 30, image, "tempo delay zero value outside 0 to 65535 ticks"},
        {562, kMax, image, "tempo delay zero value outside 0 to 65535 ticks"},
        {562, -1, image, "tempo delay zero value outside 0 to 65535 ticks"},
        {562, kMin, image, "tempo delay zero value outside 0 to 65535 ticks"},
        {564, kMax, image, "tempo delay zero value with extension angle outside 0 to 65535 ticks"},
        {564, -1, image, "tempo delay zero value with extension angle outside 0 to 65535 ticks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.value << " " << c.rect.right);
        BModeHostParameters fresh;
        if (c.id == 500) {
            fresh.set(500, c.rect);
        } else {
            fresh.set(c.id, c.value);
        }
        fresh.install(*sequencer);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(update(true));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      std::string("SequencerB::GetVariables() ") + c.cause),
                  std::string::npos);
        EXPECT_TRUE(driver->isDisabled());
    }
    // The densest lines and the deepest curves are still a sequence, and so
    // are lines of 16383 and 17000 samples, with three focal zones that keep
    // each of the line's transfers within the 16380 bytes a rayline counts
    // (at 38 microns a sample, zones end at 11000 and 19800 samples). The
    // deepest line the rectangle takes (32767 samples) lasts longer than
    // the record's 16-bit duration holds, which would leave 0 in it, and is
    // refused.
    host.set(506, 3);
    host.set(535, 752400);
    host.set(536, 418000);
    host.set(526, 1261548);
    host.set(514, 2040);
    host.install(*sequencer);
    for (const int bottom : {16383, 17000, 32767}) {
        SCOPED_TRACE(bottom);
        host.set(500, VRK_RECT(0, 0, 127, bottom));
        testing::internal::CaptureStderr();
        EXPECT_EQ(update(true), bottom != 32767);
        const std::string messages = testing::internal::GetCapturedStderr();
        if (bottom == 32767) {
            EXPECT_EQ(messages,
                      "SequencerB::Calculate() The settings make a rayline value its field "
                      "cannot hold\n");
        }
    }
}

// The board samples at 40 MHz divided by a whole number. A sampling
// frequency it cannot divide down to would be sampled at another rate while
// the zones, the lines and every depth are laid out for the one set.
TEST_F(SequencerBTest, TheBoardSamplesAtTheSamplingFrequencySet) {
    struct Case {
        int frequency;
        bool accepted;
    };
    const Case cases[] = {{40000000, true},  {20000000, true}, {13333333, true},  {10000000, true},
                          {5714285, true},   {1000000, true},  {30000000, false}, {15000000, false},
                          {13333334, false}, {7000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        host.set(507, c.frequency);
        const auto [updated, messages] = updateWithMessages();
        EXPECT_EQ(updated, c.accepted);
        if (updated) {
            const vrk::board::FramePlan plan = loadedPlan();
            ASSERT_FALSE(plan.lines.empty());
            for (const auto& line : plan.lines) {
                EXPECT_EQ(40000000 / static_cast<int>(line.ticksPerSample), c.frequency);
            }
        } else {
            EXPECT_EQ(messages,
                      "SequencerB::GetVariables() sampling frequency not 40 MHz divided by a "
                      "whole number\n");
        }
    }
}

// A setting that rebuilds the transmit or receive entries leaves the board
// a sequence that names them: their addresses, row counts, FIFO values and
// durations, and the line time of the longest. The board then holds the
// sequence a full update computes.
TEST_F(SequencerBTest, RebuiltEntriesBringTheirSequenceAlong) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> settings;
    };
    const Case cases[] = {
        {"transmit frequency", {{503, 2000000}}},
        {"focal frequencies", {{540, 1}, {545, 2000000}}},
        {"receive aperture curve depth", {{526, 10000}}},
        {"transmit aperture curve depth", {{543, 10000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BModeHostParameters fresh;
        fresh.install(*sequencer);
        ASSERT_TRUE(sequencer->UpdateSequencing(true));
        for (const auto& [id, value] : c.settings) {
            fresh.set(id, value);
        }
        ASSERT_TRUE(sequencer->UpdateSequencing(false));
        const std::vector<int32_t> held(driver->raylineWords.begin(), driver->raylineWords.end());
        ASSERT_TRUE(sequencer->UpdateSequencing(true));
        EXPECT_TRUE(held ==
                    std::vector<int32_t>(driver->raylineWords.begin(), driver->raylineWords.end()));
    }
}

TEST_F(SequencerBTest, WithoutAProbeNoSequenceIsWritten) {
    SequencerBPeer unbound;
    ASSERT_TRUE(unbound.Create(driver.get(), &collection, &cine, nullptr));
    host.install(unbound);
    testing::internal::CaptureStderr();
    driver->calls.clear();
    EXPECT_FALSE(unbound.UpdateSequencing(true));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(driver->calls.empty());
}

TEST_F(SequencerBTest, MotorSettingsBeyondTheBufferOrWithoutStepsAreRefused) {
    host.set(556, 1);
    struct Case {
        int steps;
        int frames;
        bool accepted;
    };
    // A motor word holds up to 63 steps below its direction and step-flag
    // bits: 64 would load as a word of no steps, 128 as one of the other
    // direction.
    const Case cases[] = {{0, 10, false},   {4, 129, false}, {4, -1, false}, {64, 10, false},
                          {128, 10, false}, {63, 10, true},  {4, 128, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.steps << " steps, " << c.frames << " frames");
        host.set(550, c.steps);
        host.set(555, c.frames);
        const auto [updated, messages] = updateWithMessages();
        EXPECT_EQ(updated, c.accepted);
        EXPECT_EQ(messages,
                  c.accepted ? "" : "SequencerB::GetVariables() invalid motor settings\n");
    }
    EXPECT_EQ(driver->motorWords.size(), 256u);
    EXPECT_EQ(driver->motorWords.front(), 4 | 0xC0);
    EXPECT_EQ(driver->motorWords.back(), 4 | 0x40);
}

TEST_F(SequencerBTest, EmptyCurvesAndDepthsStillMakeAWholeFrame) {
    const VRK_CURVE flat(0, 0, 0, 0);
    for (int id : {515, 516, 517, 521, 551, 574}) {
        host.set(id, flat);
    }
    host.set(537, VRK_GAINCURVE());
    for (int id : {526, 543, 542, 524, 525}) {
        host.set(id, 0);
    }
    host.set(541, 1);  // three filter zones, none of them deep
    host.set(520, -20000);
    host.set(530, 0);
    ASSERT_TRUE(update(true));
    const vrk::board::FramePlan plan = loadedPlan();
    EXPECT_EQ(static_cast<int>(plan.frameBytes()), sequencer->GetCineBlock(0)->GetFrameSize(true));
}

TEST_F(SequencerBTest, TheMotorHomesHalfAVolumeAway) {
    host.set(550, 3);
    host.set(555, 21);
    ASSERT_TRUE(update(true));
    sequencer->initMotorParams(9);
    EXPECT_EQ(driver->homeParams(), std::make_pair(true, 31));
    sequencer->initMotorParams(10);
    EXPECT_EQ(driver->homeParams(), std::make_pair(false, 31));
}

TEST_F(SequencerBTest, AMotorForcedLineLengthSetsTheFrameRate) {
    // A step time so long that every line must wait for the motor.
    probe.motorTbp = 200000;
    host.set(556, 1);
    host.set(550, 10);
    host.set(555, 20);
    host.set(506, 1);
    ASSERT_TRUE(update(true));
    const int forced = (10 + 2) * 200000 / 128;
    const vrk::board::FramePlan plan = loadedPlan();
    EXPECT_EQ(plan.ticks, static_cast<uint64_t>(forced) * 128);
    EXPECT_DOUBLE_EQ(sequencer->GetFR(false), 1e9 / (forced * 128 * 25.0));
    EXPECT_EQ(driver->motorSpeed(), 200000);
}

// The motor's line duration must fit the rayline's 16-bit duration field:
// a saturated one would let the lines outrun the motor while the rates
// report the motor's pace.
TEST_F(SequencerBTest, AMotorLineDurationBeyondItsFieldIsRefusedByName) {
    probe.motorTbp = 2000;
    host.set(556, 1);
    host.set(555, 10);
    host.set(500, VRK_RECT(0, 0, 0, 512));
    struct Case {
        int steps;
        bool accepted;
    };
    // (steps + 2) x 2000 ticks on a line of one rayline: 64,000 fits,
    // 66,000 and the 84,000 of 40 steps do not.
    const Case cases[] = {{30, true}, {31, false}, {40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.steps << " steps a frame");
        host.set(550, c.steps);
        const auto [updated, messages] = updateWithMessages();
        EXPECT_EQ(updated, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(messages, "");
            const vrk::board::FramePlan plan = loadedPlan();
            ASSERT_FALSE(plan.lines.empty());
            EXPECT_EQ(plan.ticks, uint64_t{(c.steps + 2) * 2000u} * plan.lines.size());
        } else {
            EXPECT_NE(messages.find("Motor Steps per Frame"), std::string::npos) << messages;
        }
    }
}

TEST_F(SequencerBTest, SteeringFollowsTheExtensionAngleWithinTheProbesLimit) {
    probe.maxSteerAngle = 30000;
    host.set(563, 2000);
    host.set(501, 300);
    ASSERT_TRUE(update(true));
    EXPECT_EQ(sequencer->totalAngle, 2000);
    EXPECT_EQ(sequencer->ComputeAngle(0, 128, 300), 1300);
    EXPECT_EQ(sequencer->ComputeAngle(127, 128, 300), -700);
    EXPECT_EQ(sequencer->ComputeAngle(0, 128, 40000), 30000);
    probe.maxSteerAngle = 0;
    EXPECT_EQ(sequencer->ComputeAngle(0, 128, 300), 0);
    // A tempo curve over no angle range reads as its middle value.
    EXPECT_EQ(sequencer->GetAdjustedDelay(1000), 0);
}

// A wide receive aperture steered far spreads the channels' start delays:
// past what the focus FIFO load time holds, the settings are refused instead
// of leaving a cut value in every record.
TEST_F(SequencerBTest, ReceiveDelaysBeyondTheFocusFifoRefuseTheSettings) {
    steerPhasedLines();
    struct Case {
        int maxRxAperture;  // elements on each side
        bool accepted;
    };
    for (const Case c : {Case{16, true}, Case{64, false}, Case{16, true}}) {
        SCOPED_TRACE(c.maxRxAperture);
        host.set(525, c.maxRxAperture);
        const auto [updated, messages] = updateWithMessages();
        ASSERT_EQ(updated, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(messages,
                      "SequencerB::Calculate() The receive settings make focus entries the board "
                      "cannot hold\n");
            continue;
        }
        // Every record holds its focus's whole load FIFO value.
        int widest = 0;
        for (unsigned i = 0; i < sequencer->m_focusTable->getFocusCount(); ++i) {
            widest = std::max(widest, sequencer->m_focusTable->getFocus(i)->getLoadFifoValue());
        }
        const modestest::RaylineDecoder records(*sequencer->m_raylineTable);
        uint32_t widestField = 0;
        for (int r = 0; r < records.lineCount(); ++r) {
            widestField = std::max(widestField, records.field(r, fifoLoadTime));
        }
        EXPECT_GT(widest, 100);
        EXPECT_EQ(widestField, static_cast<uint32_t>(widest) + 10);
    }
}

// The receive start delay of a line is the line time less its focus's time
// to the aperture centre; a wide transmit aperture steered far makes the
// line time longer than the record's 8 bits hold, which would leave the
// receive starting at once on most lines: such settings are refused.
TEST_F(SequencerBTest, ReceiveStartDelaysBeyondTheirFieldRefuseTheSettings) {
    steerPhasedLines();
    struct Case {
        int maxTxAperture;  // elements on each side
        bool accepted;
    };
    for (const Case c : {Case{64, false}, Case{16, true}}) {
        SCOPED_TRACE(c.maxTxAperture);
        host.set(524, c.maxTxAperture);
        const auto [updated, messages] = updateWithMessages();
        ASSERT_EQ(updated, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(messages,
                      "SequencerB::Calculate() The settings make a rayline value its field "
                      "cannot hold\n");
            continue;
        }
        const modestest::RaylineDecoder records(*sequencer->m_raylineTable);
        const FocusTable& foci = *sequencer->m_focusTable;
        for (int r = 0; r < records.lineCount(); ++r) {
            const Focus* focus = nullptr;
            for (unsigned i = 0; i < foci.getFocusCount(); ++i) {
                if (static_cast<uint32_t>(foci.getAddress(i)) == records.field(r, focusAddress)) {
                    focus = foci.getFocus(i);
                }
            }
            ASSERT_NE(focus, nullptr) << r;
            EXPECT_EQ(records.field(r, rxStartDelay),
                      static_cast<uint32_t>(sequencer->lineTime -
                                            focus->getTimeTillCenterAperture() - 10))
                << r;
        }
    }
}

TEST_F(SequencerBTest, RepeatedSettingsReadTheirFociFromTheCache) {
    modestest::ScratchDirectory tables("bcache");
    sequencer->SetLutPath(tables.text().c_str());
    const std::filesystem::path file = tables.path() / "focus_b_B.dat";
    ASSERT_TRUE(update(true));
    const auto firstSize = std::filesystem::file_size(file);
    const int rows = driver->focusRows;
    EXPECT_GT(firstSize, 128u * 17940u);
    ASSERT_TRUE(update(true));
    EXPECT_EQ(std::filesystem::file_size(file), firstSize);
    EXPECT_EQ(driver->focusRows, rows);
    // Another deviation is another entry.
    host.set(501, 1000);
    ASSERT_TRUE(update());
    EXPECT_GT(std::filesystem::file_size(file), firstSize);
}

// Settings whose foci cannot all be built fail the update: the short set
// of foci would make a cache entry that no search can match, one more with
// every such update.
TEST_F(SequencerBTest, FociThatCouldNotAllBeBuiltAreNotCached) {
    steerPhasedLines();
    modestest::ScratchDirectory tables("bcache-refused");
    sequencer->SetLutPath(tables.text().c_str());
    const std::filesystem::path file = tables.path() / "focus_b_B.dat";
    host.set(525, 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(updateWithMessages().first);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    host.set(525, 16);
    ASSERT_TRUE(update());
    EXPECT_EQ(std::filesystem::file_size(file),
              56u + 4u * sequencer->m_rxApertureCurve->GetSize() + 64u * 17940u);
}

TEST_F(SequencerBTest, LateralGainsMirrorAboutTheImageCentre) {
    host.set(508, 5);
    host.set(574, VRK_CURVE(0, 100, 100, 100));
    host.set(500, VRK_RECT(0, 0, 127, 1024));
    ASSERT_TRUE(update(true));
    const std::vector<int32_t>& gains = sequencer->lateralGains;
    ASSERT_EQ(gains.size(), 5u);
    EXPECT_EQ(gains[0], gains[4]);
    EXPECT_EQ(gains[1], gains[3]);
    EXPECT_LT(gains[0], gains[1]);
}

// With "Motor Status" on and a motor probe, the modes whose frame steps the
// motor load their own step table and run it; every other mode leaves the
// motor standing, its table empty, rather than run it on no steps.
TEST(SequencerFactoryTest, OnlyModesThatStepTheMotorRunItWithTheirOwnTable) {
    const std::set<int> stepping = {0, 2, 4, 5, 6, 7, 9, 12, 13, 15, 16, 18};
    for (int mode = 0; mode <= 18; ++mode) {
        if (mode == 14) {
            continue;  // no such mode
        }
        SCOPED_TRACE(mode);
        modestest::TableRecordingDriver driver(3, 64, 3);
        QelProbe probe = vrk::seq::test::linearProbe();
        CineMemory collection;
        CineMemory cine;
        ASSERT_TRUE(collection.create(8 << 20));
        ASSERT_TRUE(cine.create(8 << 20));
        std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(mode));
        ASSERT_NE(sequencer, nullptr);
        ASSERT_TRUE(sequencer->Create(&driver, &collection, &cine, &probe));
        sequencer->SetFwPath(settingsPath().c_str());
        BModeHostParameters host;
        modestest::setDoppler(host, mode == 11 ? 1 : 2);
        modestest::setColour(host, 361);
        host.set(1001, 1000);
        host.set(1407, 250);
        host.set(3000, 2);     // BX sweeps
        host.set(3001, 1500);  // BX sweep angle
        host.set(4001, VRK_RECT(0, 0, 63, 512));
        host.set(5500, 1);  // RF decimation of colour RF
        host.set(556, 1);
        host.set(550, 4);
        host.set(555, 8);
        host.install(*sequencer);
        ASSERT_TRUE(sequencer->UpdateSequencing(true));
        const bool steps = stepping.count(mode) != 0;
        EXPECT_EQ(driver.motorRunning(), steps);
        EXPECT_EQ(driver.motorWords.size(), steps ? 16u : 0u);
    }
}

TEST(SequencerFactoryTest, BModesGiveASequencerBAndOthersNone) {
    for (int mode : {0, 5, 15}) {
        std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(mode));
        EXPECT_NE(dynamic_cast<SequencerB*>(sequencer.get()), nullptr) << mode;
    }
    for (int mode : {14, 19, -1, 100}) {
        std::unique_ptr<Sequencer> sequencer(Sequencer::CreateSequencer(mode));
        EXPECT_EQ(sequencer, nullptr) << mode;
    }
}

}  // namespace
