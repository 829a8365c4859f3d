#include <gtest/gtest.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerDoppler.h>
#include <vrk_seq/Shoot.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/BModeHostParameters.h"
#include "support/CwReceivePhases.h"
#include "support/CwRecordingDriver.h"
#include "support/DopplerHostParameters.h"
#include "support/RaylineDecoder.h"
#include "support/SequenceOutcome.h"
#include "support/SettingsPath.h"
#include "support/TableRecordingDriver.h"

namespace {

using modestest::BModeHostParameters;
using modestest::CwRecordingDriver;
using modestest::RaylineDecoder;
using modestest::settingsPath;

class DopplerPeer : public SequencerDoppler {
  public:
    explicit DopplerPeer(bool cw) : SequencerDoppler(cw) {}
    using SequencerDoppler::bLinesPerPeriod;
    using SequencerDoppler::bLineTicks;
    using SequencerDoppler::cwFocusDistance;
    using SequencerDoppler::cwRxDelays;
    using SequencerDoppler::DopplerGap;
    using SequencerDoppler::DopplerKeyLine;
    using SequencerDoppler::dopplerLineTime;
    using SequencerDoppler::dopplerSlot;
    using SequencerDoppler::GetTGCLine;
    using SequencerDoppler::LoadCW;
    using SequencerDoppler::LoadPower;
    using SequencerDoppler::m_focusTable;
    using SequencerDoppler::m_gainTable;
    using SequencerDoppler::m_raylineTable;
    using SequencerDoppler::m_shootTable;
    using SequencerDoppler::mLine;
    using SequencerDoppler::prpTicks;
    using SequencerDoppler::pulseText;
    using SequencerDoppler::svSamples;
    using SequencerDoppler::svStartTicks;
};

// The sampled Doppler raylines of a table and the tick each one starts at.
struct Timeline {
    std::vector<int> sampled;
    std::vector<int64_t> starts;
    int64_t total = 0;
};

Timeline timelineOf(const RaylineDecoder& decoder) {
    Timeline timeline;
    for (int r = 0; r < decoder.lineCount(); ++r) {
        if (decoder.field(r, dopplerLine) == 1 && decoder.field(r, lineWords) != 0) {
            timeline.sampled.push_back(r);
            timeline.starts.push_back(timeline.total);
        }
        timeline.total += decoder.lineDurationTicks(r);
    }
    return timeline;
}

// The Doppler sequencers on a recording driver, fed by the reference B
// parameters, a Doppler line in the image's middle and a 1 mm sample volume
// 20 mm deep.
class SequencerDopplerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(collection.create(8 << 20));
        ASSERT_TRUE(cine.create(8 << 20));
        modestest::setDoppler(host, 2);
    }

    std::unique_ptr<DopplerPeer> make(bool cw) {
        auto sequencer = std::make_unique<DopplerPeer>(cw);
        EXPECT_TRUE(sequencer->Create(&driver, &collection, &cine, &probe));
        sequencer->SetFwPath(settingsPath().c_str());
        host.install(*sequencer);
        return sequencer;
    }

    bool update(Sequencer& sequencer, bool force = false) {
        driver.clearRecord();
        host.pulls.clear();
        return sequencer.UpdateSequencing(force);
    }

    QelProbe probe = vrk::seq::test::linearProbe();
    CineMemory collection;
    CineMemory cine;
    CwRecordingDriver driver;
    BModeHostParameters host;
};

TEST_F(SequencerDopplerTest, PublishesTheMListThenThePulsedAndInCwModeTheCwVariables) {
    std::vector<varAssignments> mList;
    SequencerM().GetVariablesToAssign(mList);
    const std::vector<int> pulsed = {1401, 1402, 1403, 1404, 1405, 1406, 1407,
                                     1413, 1414, 1415, 1416, 1436, 1437};
    for (bool cw : {false, true}) {
        SCOPED_TRACE(cw);
        std::vector<varAssignments> list;
        SequencerDoppler(cw).GetVariablesToAssign(list);
        ASSERT_EQ(list.size(), mList.size() + pulsed.size() + (cw ? 15 : 0));
        for (size_t k = 0; k < pulsed.size(); ++k) {
            const varAssignments& own = list[mList.size() + k];
            EXPECT_EQ(own.id, pulsed[k]);
            EXPECT_EQ(own.type, own.id == 1404 || own.id == 1405 ? 6 : 0);
        }
        EXPECT_STREQ(list[mList.size() + 6].name, "PW PRP");
        if (cw) {
            const varAssignments& first = list[mList.size() + pulsed.size()];
            EXPECT_EQ(first.id, 6000);
            EXPECT_STREQ(first.name, "CW Max (+) Dop voltage");
            EXPECT_EQ(list.back().id, 6014);
            EXPECT_STREQ(list.back().name, "CW Gain A/D");
        }
    }
}

TEST_F(SequencerDopplerTest, PrfNameAndPeriodOfEachKind) {
    char name[16];
    std::memset(name, 'x', sizeof name);
    SequencerDoppler pulsedWave(false);
    EXPECT_FALSE(pulsedWave.GetPrfName(name, 9));
    EXPECT_EQ(name[0], 'x');
    ASSERT_TRUE(pulsedWave.GetPrfName(name, 10));
    EXPECT_STREQ(name, "PRP (PW)");
    SequencerDoppler continuous(true);
    ASSERT_TRUE(continuous.GetPrfName(name, 10));
    EXPECT_STREQ(name, "PRP (CW)");

    auto cw = make(true);
    host.set(1403, 1);
    ASSERT_TRUE(update(*cw, true));
    EXPECT_EQ(cw->GetPrp(), 0);
}

TEST_F(SequencerDopplerTest, SampleVolumeInSamples) {
    auto pw = make(false);
    ASSERT_TRUE(update(*pw, true));
    // 1 mm at 1540 m/s: 51.9 samples at 80 MHz, 51 raised to 52, halved.
    EXPECT_EQ(pw->svSamples, 26);
    DataBlock* dBlock = pw->GetCineBlock(1);
    EXPECT_EQ(dBlock->GetLineSize(), 52);
}

TEST_F(SequencerDopplerTest, ShortPrpIsRaisedOnceToWholeMicrosecondsThatHoldTheSlot) {
    auto pw = make(false);
    host.set(1407, 10);
    ASSERT_TRUE(update(*pw, true));
    ASSERT_TRUE(pw->NeedsPrfAdjustment());
    // The first update already places the slot on the Doppler line's own
    // transmit and receive times.
    EXPECT_GT(pw->dopplerLineTime, 10);
    EXPECT_EQ(pw->dopplerSlot, pw->svStartTicks + 10 + pw->dopplerLineTime + 128);
    const int needed = pw->dopplerSlot + 650;
    EXPECT_EQ(pw->GetPrp(), (needed + 39) / 40);
    EXPECT_GE(pw->prpTicks, needed);
    EXPECT_EQ(pw->prpTicks, pw->GetPrp() * 40);

    // The host takes the period back: it holds now, nothing is raised again.
    host.set(1407, pw->GetPrp());
    pw->ClearPrfAdjustment();
    ASSERT_TRUE(update(*pw));
    EXPECT_FALSE(pw->NeedsPrfAdjustment());
    EXPECT_EQ(pw->GetPrp(), (needed + 39) / 40);
}

TEST_F(SequencerDopplerTest, InterleavedDopplerLinesLieOnePrpApartAlsoAcrossTheWrap) {
    auto pw = make(false);
    host.set(528, 2);  // two transmissions of each of the two zones
    for (int prp : {400, 613, 1000}) {
        SCOPED_TRACE(prp);
        host.set(1407, prp);
        ASSERT_TRUE(update(*pw));
        ASSERT_FALSE(pw->NeedsPrfAdjustment());
        const int64_t t = pw->bLineTicks();
        const int64_t p = int64_t{prp} * 40;
        const int64_t free = p - (pw->dopplerSlot + 650) - pw->DopplerGap();
        ASSERT_GE(free, t);
        EXPECT_EQ(pw->bLinesPerPeriod, free / t);

        const RaylineDecoder decoder(*pw->m_raylineTable);
        const Timeline timeline = timelineOf(decoder);
        const int64_t nB = pw->bLinesPerPeriod;
        ASSERT_EQ(static_cast<int64_t>(timeline.sampled.size()), (128 + nB - 1) / nB);
        for (size_t k = 0; k + 1 < timeline.starts.size(); ++k) {
            EXPECT_EQ(timeline.starts[k + 1] - timeline.starts[k], p) << k;
        }
        // From the last Doppler line over the frame's end to the first.
        EXPECT_EQ(timeline.total - timeline.starts.back() + timeline.starts.front(), p);
        // The sampled line lasts what the dummy and the B lines leave.
        EXPECT_EQ(decoder.lineDurationTicks(timeline.sampled.front()),
                  p - nB * t - pw->DopplerGap());
        // Every dummy line receives nothing.
        EXPECT_EQ(decoder.field(0, lineWords), 0u);
        EXPECT_EQ(decoder.field(0, dopplerLine), 1u);
        EXPECT_EQ(decoder.lineDurationTicks(0), pw->DopplerGap());
        EXPECT_DOUBLE_EQ(pw->GetTimerFR(), 1e6 / 10000);
    }
}

TEST_F(SequencerDopplerTest, DummyLinesUseTheDopplerFocusAndTheBlankTransmit) {
    auto pw = make(false);
    ASSERT_TRUE(update(*pw, true));
    ASSERT_GT(pw->bLinesPerPeriod, 0);
    const RaylineDecoder decoder(*pw->m_raylineTable);
    const int focusPosition = pw->m_focusTable->find(pw->mLine(), 3, 0, 0, 0);
    ASSERT_GT(focusPosition, 0);
    const int dopplerFocus = pw->m_focusTable->getAddress(static_cast<unsigned>(focusPosition));
    // Rayline 0 is the dummy, 1 the sampled line: both receive with the
    // Doppler focus; the dummy's transmit is the blank line's.
    EXPECT_EQ(static_cast<int>(decoder.field(0, ::focusAddress)), dopplerFocus);
    EXPECT_EQ(static_cast<int>(decoder.field(1, ::focusAddress)), dopplerFocus);
    const int blank = pw->m_shootTable->find(0, 7, 0, 0, 0);
    const int doppler = pw->m_shootTable->find(pw->mLine(), 3, 0, 0, 0);
    ASSERT_GT(doppler, 0);
    const int last = decoder.lineCount() - 1;
    EXPECT_EQ(static_cast<int>(decoder.field(last, nextShootAddress)),
              pw->m_shootTable->getAddress(static_cast<unsigned>(blank)));
    EXPECT_EQ(static_cast<int>(decoder.field(0, nextShootAddress)),
              pw->m_shootTable->getAddress(static_cast<unsigned>(doppler)));
}

TEST_F(SequencerDopplerTest, BurstsKeepTheirSampledLinesOnThePrpGrid) {
    auto pw = make(false);
    host.set(1407, 400);
    ASSERT_TRUE(update(*pw, true));
    // A period just long enough for the Doppler line and the gap: no B line fits.
    const int prp = (pw->dopplerSlot + 650 + pw->DopplerGap() + 39) / 40;
    struct Case {
        int lrp;
        int ratio;
        int sampledPerBurst;
    };
    const Case cases[] = {{prp * 4, 1, 4}, {prp * 4, 2, 8}, {prp * 3 + 7, 1, 3}, {prp * 2, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lrp);
        SCOPED_TRACE(c.ratio);
        host.set(1407, prp);
        host.set(1001, c.lrp);
        host.set(1413, c.ratio);
        ASSERT_TRUE(update(*pw));
        ASSERT_EQ(pw->bLinesPerPeriod, 0);
        const int64_t d = pw->prpTicks;
        const RaylineDecoder decoder(*pw->m_raylineTable);
        const Timeline timeline = timelineOf(decoder);
        // 128 lines in bursts of 64 lines: two bursts per frame.
        ASSERT_EQ(static_cast<int>(timeline.sampled.size()), 2 * c.sampledPerBurst);
        for (int64_t start : timeline.starts) {
            EXPECT_EQ(start % d, timeline.starts.front() % d);
        }
        EXPECT_EQ(timeline.total % d, 0);
        // The first sampled line of a burst counts the periods it skipped.
        const int64_t bTime = 64 * pw->bLineTicks();
        EXPECT_EQ(static_cast<int64_t>(decoder.field(timeline.sampled.front(), interleaveGap)),
                  bTime / d + 2);
        // Block 1 holds every sampled line of a frame with its tag.
        const DataBlock* dBlock = pw->GetCineBlock(1);
        EXPECT_EQ(dBlock->GetFrameSize(true) % (52 + DataBlock::GetTagSize()), 0);
    }
}

TEST_F(SequencerDopplerTest, OneLineRectangleAndZeroRatioMakeAWholeBurstTable) {
    auto pw = make(false);
    host.set(500, VRK_RECT(64, 0, 64, 1024));
    host.set(1407, 400);
    ASSERT_TRUE(update(*pw, true));
    const int prp = (pw->dopplerSlot + 650 + pw->DopplerGap() + 39) / 40;
    host.set(1407, prp);
    host.set(1413, 0);
    ASSERT_TRUE(update(*pw));
    const RaylineDecoder decoder(*pw->m_raylineTable);
    const Timeline timeline = timelineOf(decoder);
    EXPECT_EQ(timeline.sampled.size(), 1u);
    EXPECT_EQ(timeline.total % pw->prpTicks, 0);
}

TEST_F(SequencerDopplerTest, LongPeriodsSplitIntoLinesThatFitTheDurationField) {
    auto pw = make(false);
    host.set(1403, 1);
    for (int prp : {1000, 1638, 1639, 5000, 12345}) {
        SCOPED_TRACE(prp);
        host.set(1407, prp);
        ASSERT_TRUE(update(*pw, true));
        const RaylineDecoder decoder(*pw->m_raylineTable);
        int64_t total = 0;
        for (int r = 0; r < decoder.lineCount(); ++r) {
            const int duration = decoder.lineDurationTicks(r);
            EXPECT_GE(duration, 250);
            EXPECT_LE(duration, 65535);
            total += duration;
        }
        EXPECT_EQ(total, int64_t{prp} * 40);
        EXPECT_EQ(decoder.field(0, dopplerLine), 1u);
        EXPECT_EQ(decoder.field(0, lineWords), 13u);  // 52 bytes
        EXPECT_EQ(decoder.lineCount(), (int64_t{prp} * 40 + 65534) / 65535);
    }
}

TEST_F(SequencerDopplerTest, GainEntriesOfEachLinePair) {
    auto pw = make(false);
    struct Case {
        int kind;
        int nextKind;
        int entry;
    };
    const Case cases[] = {{3, 0, 13}, {3, 3, 11}, {3, 7, 11}, {0, 3, 12},
                          {0, 0, 1},  {0, 7, 1},  {7, 3, 12}, {7, 0, 11}};
    for (const Case& c : cases) {
        EXPECT_EQ(pw->GetTGCLine(5, c.kind, c.nextKind, 1), c.entry) << c.kind << c.nextKind;
    }
}

// The Doppler transmit words a sequencer loads for the line it is keyed by.
std::vector<int32_t> dopplerShootWords(DopplerPeer& sequencer) {
    const ShootTable& table = *sequencer.m_shootTable;
    const int position = table.find(sequencer.DopplerKeyLine(), 3, 0, 0, 0);
    if (position <= 0) {
        return {};
    }
    const int32_t* words = table.getData() + table.getAddress(static_cast<unsigned>(position));
    return {words, words + Shoot::getSize()};
}

// An image of 300 samples (11.5 mm) with foci at 15 and 25 mm: both foci lie
// below it and have no B entries. Moving the sample volume (PW) or the CW
// transmit aperture replaces the Doppler transmit entry; it never stacks up, and
// the entry found is the newest one, the same a fresh sequencer builds.
TEST_F(SequencerDopplerTest, DopplerTransmitEntryIsReplacedWhenItsSettingsChange) {
    host.set(500, VRK_RECT(0, 0, 127, 300));
    host.set(506, 2);
    host.set(535, 20000);
    host.set(536, 10000);
    struct Case {
        bool cw;
        int live;
        int variable;  // "M SV Start" for PW, the CW transmit centre for CW
        int values[3];
    };
    const Case cases[] = {{false, 2, 1003, {5000, 8000, 11000}}, {true, 1, 6002, {11, 14, 17}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cw ? "CW" : "PW");
        host.set(1403, c.live);
        host.set(c.variable, c.values[0]);
        auto sequencer = make(c.cw);
        ASSERT_TRUE(update(*sequencer, true));
        const unsigned entries = sequencer->m_shootTable->getShootCount();
        const std::vector<int32_t> first = dopplerShootWords(*sequencer);
        for (int value : c.values) {
            host.set(c.variable, value);
            ASSERT_TRUE(update(*sequencer));
            EXPECT_EQ(sequencer->m_shootTable->getShootCount(), entries);
            auto fresh = make(c.cw);
            ASSERT_TRUE(update(*fresh, true));
            host.install(*sequencer);
            const std::vector<int32_t> newest = dopplerShootWords(*fresh);
            ASSERT_FALSE(newest.empty());
            EXPECT_EQ(dopplerShootWords(*sequencer), newest) << value;
            // The CW transmit entry fires every element of its aperture at
            // once: its words do not follow the aperture's place.
            if (!c.cw && value != c.values[0]) {
                EXPECT_NE(newest, first) << value;
            }
        }
    }
}

// With every focus below the image the Doppler entries copy the one focal
// zone's B curve, not a filler entry without a curve.
TEST_F(SequencerDopplerTest, DopplerGainEntriesCopyTheLastFocalZonesCurve) {
    host.set(500, VRK_RECT(0, 0, 127, 300));
    host.set(506, 2);
    host.set(535, 20000);
    host.set(536, 10000);
    auto pw = make(false);
    ASSERT_TRUE(update(*pw, true));
    auto curveOf = [&](int entry) {
        std::vector<int> values;
        const DynamicReceptionFunction* curve = pw->m_gainTable->getAnalogTGC(entry);
        for (int i = 0; curve != nullptr && i + 1 < curve->GetSize(); ++i) {
            values.push_back(curve->GetValue(i));
        }
        return values;
    };
    const std::vector<int> zone = curveOf(0);
    ASSERT_GT(zone.size(), 1u);
    ASSERT_NE(*std::max_element(zone.begin(), zone.end()), 0);
    EXPECT_EQ(curveOf(10), zone);
    EXPECT_EQ(curveOf(12), zone);
}

TEST_F(SequencerDopplerTest, PwLiveValuesWithoutAMeaningAreRefused) {
    for (int live : {-1, 3, 7}) {
        SCOPED_TRACE(live);
        host.set(1403, live);
        auto pw = make(false);
        EXPECT_FALSE(update(*pw, true));
    }
}

// The supply: "Max + Voltage" + "Power" - 15 on the positive rail; on the
// negative one "Power" - 15 plus "Max - Voltage" without the Doppler line,
// else the PW voltage of the PRP's band. CW sets its own two voltages.
TEST_F(SequencerDopplerTest, PowerFollowsTheLineAndThePrpBand) {
    host.set(0, 13);
    host.set(1414, 3);
    host.set(1415, 6);
    host.set(1416, 9);
    host.set(6000, 4);
    host.set(6001, 7);
    struct Case {
        bool cw;
        int live;
        int prp;
        int positive;
        int negative;
    };
    const Case cases[] = {
        {false, 0, 400, 8, 8}, {false, 2, 100, 8, 1}, {false, 2, 150, 8, 4}, {false, 2, 199, 8, 4},
        {false, 1, 200, 8, 7}, {false, 2, 400, 8, 7}, {true, 0, 400, 8, 8},  {true, 1, 400, 4, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cw ? "CW" : "PW") + " live " + std::to_string(c.live) +
                     ", PRP " + std::to_string(c.prp));
        host.set(1403, c.live);
        host.set(1407, c.prp);
        auto sequencer = make(c.cw);
        ASSERT_TRUE(update(*sequencer, true));
        if (!c.cw) {
            ASSERT_EQ(sequencer->GetPrp(), c.prp);
        }
        EXPECT_EQ(driver.powerLevels(), driver.levelsFor(c.positive, c.negative));
    }
    auto pw = make(false);
    driver.closeBoard();
    EXPECT_FALSE(pw->LoadPower());
}

TEST_F(SequencerDopplerTest, PulseTextRepeatsTheCodeFourToFifteenTimesWithinTheRecord) {
    auto pw = make(false);
    struct Case {
        int svSize;
        int line;
        const char* code;
        int copies;
    };
    const Case cases[] = {
        {380, 4, "+0-0", 4},        // 10 samples: 2.5 cycles, raised to 4
        {3800, 4, "+0-0", 15},      // 100 samples: 25 cycles, held at 15
        {3800, 3, "+-+-+-+-", 11},  // 15 copies of 8 characters: 11 fit 95
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svSize);
        host.set(1004, c.svSize);
        host.set(1408, c.line);
        // Long pulses may not fit this board's transmit record: the text is
        // built all the same.
        update(*pw, true);
        std::string expected;
        for (int k = 0; k < c.copies; ++k) {
            expected += c.code;
        }
        EXPECT_EQ(std::string(pw->pulseText), expected);
    }
    // Fifteen repetitions of "+-" are more pulse steps than this board's
    // transmit record holds: the Doppler transmit keeps as many as fit.
    host.set(1004, 3800);
    host.set(1408, 0);
    ASSERT_TRUE(update(*pw, true));
    EXPECT_EQ(std::string(pw->pulseText).size(), 30u);
    EXPECT_GT(pw->m_shootTable->find(pw->mLine(), 3, 0, 0, 0), 0);
}

TEST_F(SequencerDopplerTest, CwLineUsesTheEntriesStoredUnderTheTransmitLine) {
    auto cw = make(true);
    host.set(1403, 1);
    ASSERT_TRUE(update(*cw, true));
    const RaylineDecoder decoder(*cw->m_raylineTable);
    ASSERT_EQ(decoder.lineCount(), 1);
    EXPECT_EQ(decoder.lineDurationTicks(0), 5000);
    EXPECT_EQ(decoder.field(0, lineControl), 3u);
    EXPECT_EQ(decoder.field(0, cwLine), 1u);
    // Transmit centre 11 of 128 elements at 128 lines: line 11.
    EXPECT_EQ(cw->DopplerKeyLine(), 11);
    const int focus = cw->m_focusTable->find(11, 3, 0, 0, 0);
    const int shoot = cw->m_shootTable->find(11, 3, 0, 0, 0);
    ASSERT_GT(focus, 0);
    ASSERT_GT(shoot, 0);
    EXPECT_EQ(static_cast<int>(decoder.field(0, focusAddress)),
              cw->m_focusTable->getAddress(static_cast<unsigned>(focus)));
    // The line repeats itself: on this MLA board the MLA masks share bits
    // with the next-shoot address, which must still name its own transmit.
    ASSERT_TRUE(driver.supportsMla());
    EXPECT_EQ(static_cast<int>(decoder.field(0, nextShootAddress)),
              cw->m_shootTable->getAddress(static_cast<unsigned>(shoot)));
    EXPECT_TRUE(driver.cwRunning());
    // The CW transmitter stops with the sequencer that ran it.
    cw.reset();
    EXPECT_FALSE(driver.cwRunning());
}

// The CW geometry's figures are a diagnostic: a whole line on standard
// error, nothing in the client's standard output.
TEST_F(SequencerDopplerTest, CwGeometryFiguresGoToStandardErrorAsOneLine) {
    auto cw = make(true);
    host.set(1403, 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(update(*cw, true));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A sample volume 20 mm deep, no steering.
    EXPECT_NE(errors.find(std::to_string(cw->cwFocusDistance) + " 0.0000 0.0000\n"),
              std::string::npos)
        << errors;
}

TEST_F(SequencerDopplerTest, CwLoadSendsPhasesAndParameters) {
    auto cw = make(true);
    host.set(1403, 1);
    host.set(6012, 4000000);
    host.set(6013, 8);
    host.set(6014, 512);
    ASSERT_TRUE(update(*cw, true));
    ASSERT_EQ(driver.cwParams.size(), 1u);
    EXPECT_DOUBLE_EQ(driver.cwParams[0].frequency, 5.0);
    EXPECT_EQ(driver.cwParams[0].readFrequency, 4000000);
    EXPECT_EQ(driver.cwParams[0].accumulated, 8);
    EXPECT_EQ(driver.cwParams[0].gain, 512);
    EXPECT_DOUBLE_EQ(driver.cwStep, 50.0);
    // No per-level maximum: no limit.
    EXPECT_EQ(driver.cwMaxPerLevel, nullptr);
    ASSERT_EQ(driver.cwValues.size(), 32u);
    for (double phase : driver.cwValues) {
        EXPECT_GE(phase, 0.0);
        EXPECT_LT(phase, 200.0);
    }

    // Receive delays are path differences in tenths of a micron: 10 microns
    // take 6.49 ns at 1540 m/s, 400 microns 259.7 ns, 59 ns past the 200 ns
    // period at 5 MHz. Receive centre 47 puts element 32 of the group's
    // first delay on channel 0.
    cw->cwRxDelays[0] = 100;
    cw->cwRxDelays[1] = -4000;
    ASSERT_TRUE(cw->LoadCW());
    EXPECT_DOUBLE_EQ(driver.cwValues[0], 6.0);
    EXPECT_DOUBLE_EQ(driver.cwValues[1], 59.0);
}

// The phases the board's VCAs take are the receive elements' geometric
// delays at the sound speed set, each on the channel its element is
// received on.
TEST_F(SequencerDopplerTest, CwPhasesAreTheReceiveGroupsGeometricDelays) {
    struct Case {
        int soundSpeed;
        int receiveCentre;
        int frequency;
    };
    const Case cases[] = {
        {1540, 47, 5000000},
        {1450, 47, 5000000},
        // Elements 45 to 76: element 45 is on channel 13.
        {1540, 60, 5000000},
        {1450, 90, 2000000},
    };
    constexpr int kFocusDepth = 30000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.soundSpeed) + " m/s, receive centre " +
                     std::to_string(c.receiveCentre));
        auto cw = make(true);
        host.set(1403, 1);
        host.set(8, c.soundSpeed);
        host.set(1401, c.frequency);
        host.set(6003, c.receiveCentre);
        host.set(6006, kFocusDepth);
        host.set(6007, kFocusDepth);
        ASSERT_TRUE(update(*cw, true));
        ASSERT_EQ(driver.cwValues.size(), 32u);
        const std::array<double, 32> expected = modestest::cwReceivePhases(
            probe.elements, probe.pitch, c.receiveCentre, kFocusDepth, c.soundSpeed, c.frequency);
        const double periodNs = 1e9 / c.frequency;
        for (int channel = 0; channel < 32; ++channel) {
            // Whole nanoseconds, from delays in tenths of a micron.
            EXPECT_LE(
                modestest::phaseDistance(driver.cwValues[channel], expected[channel], periodNs),
                1.5)
                << "channel " << channel << ": " << driver.cwValues[channel] << " against "
                << expected[channel];
        }
    }
}

TEST_F(SequencerDopplerTest, CwSettingsThatMakeNoLineOrNoPeriodFailTheUpdate) {
    struct Case {
        const char* what;
        int live;
        int frequency;
        int transmitCentre;
        int receiveCentre;
        const char* message;
    };
    const Case cases[] = {
        {"live 2 builds no lines", 2, 5000000, 11, 47, nullptr},
        {"no frequency", 1, 0, 11, 47, nullptr},
        {"a period below a nanosecond", 1, 2000000000, 11, 47, nullptr},
        // Transmit 89..112 leaves 113..127, too few for 32 receive elements.
        {"no room for the receive group", 1, 5000000, 100, 100,
         "SequencerDoppler::Calculate() CW Rx aperture does not fit beside the Tx aperture\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cw = make(true);
        host.set(1403, c.live);
        host.set(1401, c.frequency);
        host.set(6002, c.transmitCentre);
        host.set(6003, c.receiveCentre);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(update(*cw, true));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(driver.cwParams.empty());
        if (c.message != nullptr) {
            EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        }
    }
}

// The CW receive entry receives on 32 elements whatever "CW Rx max
// aperture" asks for; none of them may be one the transmit group drives.
TEST_F(SequencerDopplerTest, CwReceiveElementsAreNeverTransmitElements) {
    struct Case {
        int transmitCentre, transmitAperture, receiveCentre, receiveAperture;
    };
    const Case cases[] = {{11, 24, 47, 32}, {11, 24, 20, 32}, {40, 16, 50, 16}, {40, 16, 50, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE("receive centre " + std::to_string(c.receiveCentre) + ", aperture " +
                     std::to_string(c.receiveAperture));
        auto cw = make(true);
        host.set(1403, 1);
        host.set(6002, c.transmitCentre);
        host.set(6004, c.transmitAperture);
        host.set(6003, c.receiveCentre);
        host.set(6005, c.receiveAperture);
        ASSERT_TRUE(update(*cw, true));
        const int position = cw->m_focusTable->find(cw->DopplerKeyLine(), 3, 0, 0, 0);
        ASSERT_GT(position, 0);
        const int* elements =
            cw->m_focusTable->getFocus(static_cast<unsigned>(position))->getElementId();
        const int lastTransmit = c.transmitCentre + c.transmitAperture / 2;
        for (int i = 0; i < 32; ++i) {
            EXPECT_GT(elements[i], lastTransmit) << i;
        }
    }
}

TEST_F(SequencerDopplerTest, CwFocalDistanceIsHeldToItsLimits) {
    struct Case {
        int min;
        int max;
        int expected;
    };
    // The middle of a 1 mm volume 20 mm deep lies near 20.5 mm.
    const Case cases[] = {{30000, 100000, 30000}, {1000, 10000, 10000}, {40000, 30000, 30000}};
    auto cw = make(true);
    host.set(1403, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        host.set(6006, c.min);
        host.set(6007, c.max);
        ASSERT_TRUE(update(*cw));
        EXPECT_EQ(cw->cwFocusDistance, c.expected);
    }
}

// Changing "PW Live" one update at a time ends where a fresh sequencer's
// forced update of the last value starts: the second frame rate belongs to
// the B frame alone, the Doppler block is laid out anew once the line leaves
// live, and with the motor on only the B frame steps it, with its own table.
TEST_F(SequencerDopplerTest, PwLiveChangesEndAsAForcedUpdateOfTheLastValue) {
    struct Case {
        std::vector<int> live;
        bool motor;
    };
    const Case cases[] = {
        {{2, 0}, false}, {{2, 0, 2}, false}, {{1, 0}, false},
        {{0, 2}, true},  {{0, 1}, true},     {{2, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "motor " << c.motor << ", PW Live " << ::testing::PrintToString(c.live));
        host.set(556, c.motor ? 1 : 0);
        host.set(550, 4);
        host.set(555, 8);
        host.set(1403, c.live.front());
        auto changed = make(false);
        ASSERT_TRUE(update(*changed, true));
        for (size_t i = 1; i < c.live.size(); ++i) {
            host.set(1403, c.live[i]);
            ASSERT_TRUE(update(*changed));
        }
        const modestest::SequenceOutcome ordinary(*changed, driver);
        auto fresh = make(false);
        ASSERT_TRUE(update(*fresh, true));
        const modestest::SequenceOutcome forced(*fresh, driver);
        EXPECT_EQ(ordinary, forced);
        EXPECT_EQ(forced.motorRunning, c.motor && c.live.back() == 0);
        EXPECT_EQ(forced.motorWords.size(), c.motor && c.live.back() == 0 ? 16u : 0u);
    }
}

}  // namespace
