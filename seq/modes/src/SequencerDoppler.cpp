/*
 * Runs pulsed-wave Doppler, and continuous-wave Doppler when constructed with cw set, on top of
 * the B sequencer. GetVariables pulls the PW variables, and the CW ones in CW mode, derives
 * svSamples and refuses out-of-range values. CalcDopplerTiming measures the Doppler line from its
 * shoot and focus entries, places the sample slot, fits the PRP to it and counts the B lines that
 * fit in each period. Those results size the Doppler block and its DMA transfer in
 * SetupDatablocks, and pwLive, checked to 0..2, selects the layout there and the voltages in
 * LoadPower.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/SequencerDoppler.h>
#include <vrk_seq/Shoot.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "DopplerSlot.h"
#include "GainCurveEnds.h"
#include "GainEntries.h"
#include "LineKindsAndBoardLimits.h"
#include "NamedVariable.h"
#include "PulseRepetition.h"
#include "RaylineRecord.h"
#include "Saturate.h"
#include "WholeAreas.h"

namespace {

using vrk::seq::analogCurveStart;
using vrk::seq::kAcquisitionTailTicks;
using vrk::seq::kBGainEntry;
using vrk::seq::kBKind;
using vrk::seq::kBlankKind;
using vrk::seq::kBToDopplerGainEntry;
using vrk::seq::kDopplerGainEntry;
using vrk::seq::kDopplerKind;
using vrk::seq::kDopplerSlotTailTicks;
using vrk::seq::kDopplerToBGainEntry;
using vrk::seq::kLineTimeMarginTicks;
using vrk::seq::kMaxDopplerGainPoints;
using vrk::seq::kSampleClock;
using vrk::seq::kTgcPointMicrons;

// The top of the PW gain range: the curve's scale and the clamp on both scaled gains.
constexpr int kMaxGain = 3000;
// Longer periods than ten seconds would only fill the rayline memory.
constexpr int32_t kMaxPrp = 10000000;
// Bounds on how many times the Doppler pulse code is repeated.
constexpr int kMinPulseCycles = 4;
constexpr int kMaxPulseCycles = 15;

using vrk::seq::restoreWholeAreas;
using vrk::seq::saturate;
using vrk::seq::setAnalogCurveEnd;

// NaN gives 0; other values are cut toward zero and clamped to the int32 range, so infinities give
// its ends.
int32_t truncated(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// Whole frames that fit in the block's area, false being the cine area and true the collection
// area as SetupDatablocks uses them: 1000000 bytes of room and 300000-byte frames give 3;
// non-positive sizes give 0.
int framesOf(const DataBlock& block, bool area, int64_t frameBytes) {
    const int64_t room = block.GetEnd(area) - block.GetBegin(area);
    return frameBytes > 0 && room > 0 ? saturate(room / frameBytes) : 0;
}

// Rounds up for positive operands, 10 over 3 giving 4, and gives 0 otherwise.
int64_t ceilDiv(int64_t a, int64_t b) {
    return b > 0 && a > 0 ? (a + b - 1) / b : 0;
}

}  // namespace

// A member of the sequencer as the address a fetch writes to.
#define VRK_MEMBER(expression) [](SequencerDoppler& s) -> void* { return &s.expression; }

// Each row ties a numbered host variable to a member and to the update flags its change raises;
// rows with a nullptr member are listed but not pulled.
struct SequencerDoppler::Variables {
    using Row = vrk::seq::NamedVariable<SequencerDoppler>;

    static constexpr int32_t kInt = vrk::seq::kIntegerVariable;
    static constexpr int32_t kCurve = vrk::seq::kCurveVariable;
    static constexpr vrk::seq::Figure kFixed = vrk::seq::Figure::Fixed;
    static constexpr int32_t kNotPulled = vrk::seq::kNotPulled;
    // The CW variables are numbered on from here, in the order they are
    // listed.
    static constexpr int32_t kCwVariableBase = 6000;

    // In CW mode a live Doppler line runs the CW receiver: the driver is told
    // at once, and a live line rebuilds the CW tables.
    static void readPwLive(SequencerDoppler& s, const Row& variable,
                           const vrk::seq::PullContext& context) {
        vrk::seq::pullVariable(variable, s, context);
        s.FollowCwLine(context.updateWord);
    }

    // The pulsed-wave variables in the order the host sees them listed.
    static constexpr auto table = vrk::seq::variableTable<SequencerDoppler>({
        {1401, "PW Freq", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_CW, 5000000, kFixed,
         VRK_MEMBER(pwFreq), 2},
        {1402, "PW Num Pulses", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT, 4, kFixed,
         VRK_MEMBER(numPulses), 3},
        {1403, "PW Live", kInt, UPDATE_SEQUENCING | UPDATE_POWER | UPDATE_VCA | UPDATE_CW, 0,
         kFixed, VRK_MEMBER(pwLive), 0, readPwLive},
        {1404, "PW TGC (Analog)", kCurve, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(tgcAnalog), 10},
        {1405, "PW TGC (Digital)", kCurve, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(tgcDigital), 11},
        {1406, "PW Gain", kInt, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(pwGain), 9},
        {1407, "PW PRP", kInt, UPDATE_SEQUENCING | UPDATE_POWER | UPDATE_CW, 200, kFixed,
         VRK_MEMBER(prp), 1},
        {1413, "PW Interrupt Ratio", kInt, UPDATE_SEQUENCING, 0, kFixed, VRK_MEMBER(interruptRatio),
         13},
        {1414, "PW Max Voltage 1", kInt, UPDATE_POWER, 0, kFixed, VRK_MEMBER(maxVoltage1), 5},
        {1415, "PW Max Voltage 2", kInt, UPDATE_POWER, 0, kFixed, VRK_MEMBER(maxVoltage2), 6},
        {1416, "PW Max Voltage 3", kInt, UPDATE_POWER, 0, kFixed, VRK_MEMBER(maxVoltage3), 7},
        {1436, "PW Apt Cutoff", kInt, UPDATE_SHOOT, 14, kFixed, VRK_MEMBER(aptCutoff), 8},
        {1437, "PW Gain Curve Depth", kInt, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(pwGainCurveDepth),
         12},
        // The line of the Doppler pulse code in "pulses.txt": asked for,
        // never listed.
        {1408, nullptr, kInt, UPDATE_SEQUENCING | UPDATE_SHOOT, 4, kFixed,
         VRK_MEMBER(pulseCodeLine), 4},
    });

    // Listed and pulled in CW mode only, after the pulsed-wave ones; the
    // TGC value and the two angles are listed for the host alone.
    static constexpr auto cwTable = vrk::seq::variableTable<SequencerDoppler>({
        {kCwVariableBase + 0, "CW Max (+) Dop voltage", kInt, UPDATE_POWER, 4, kFixed,
         VRK_MEMBER(cwMaxPlusVoltage), 0},
        {kCwVariableBase + 1, "CW Max (-) Dop Voltage", kInt, UPDATE_POWER, 4, kFixed,
         VRK_MEMBER(cwMaxMinusVoltage), 1},
        {kCwVariableBase + 2, "CW Tx center", kInt,
         UPDATE_SEQUENCING | UPDATE_SECOND_LINE | UPDATE_CW, 11, kFixed, VRK_MEMBER(cwTxCenter), 2},
        {kCwVariableBase + 3, "CW Rx center", kInt,
         UPDATE_SEQUENCING | UPDATE_SECOND_LINE | UPDATE_CW, 47, kFixed, VRK_MEMBER(cwRxCenter), 4},
        {kCwVariableBase + 4, "CW Tx max aperture", kInt,
         UPDATE_SEQUENCING | UPDATE_SECOND_LINE | UPDATE_CW, 24, kFixed,
         VRK_MEMBER(cwTxMaxAperture), 3},
        {kCwVariableBase + 5, "CW Rx max aperture", kInt,
         UPDATE_SEQUENCING | UPDATE_SECOND_LINE | UPDATE_CW, 32, kFixed,
         VRK_MEMBER(cwRxMaxAperture), 5},
        {kCwVariableBase + 6, "CW FDist Min", kInt, UPDATE_SECOND_LINE | UPDATE_CW, 1000, kFixed,
         VRK_MEMBER(cwFDistMin), 6},
        {kCwVariableBase + 7, "CW FDist Max", kInt, UPDATE_SECOND_LINE | UPDATE_CW, 100000, kFixed,
         VRK_MEMBER(cwFDistMax), 7},
        {kCwVariableBase + 8, "CW TGC Val", kInt, 0, 0, kFixed, nullptr, kNotPulled},
        {kCwVariableBase + 9, "CW Angle", kInt, UPDATE_CW, 0, kFixed, VRK_MEMBER(cwAngle), 11},
        {kCwVariableBase + 10, "CW Tx Angle", kInt, 0, 0, kFixed, nullptr, kNotPulled},
        {kCwVariableBase + 11, "CW Rx Angle", kInt, 0, 0, kFixed, nullptr, kNotPulled},
        {kCwVariableBase + 12, "CW Read Freq", kInt, UPDATE_CW, 5000000, kFixed,
         VRK_MEMBER(cwReadFreq), 8},
        {kCwVariableBase + 13, "CW Accum Samples", kInt, UPDATE_CW, 1, kFixed,
         VRK_MEMBER(cwAccumSamples), 9},
        {kCwVariableBase + 14, "CW Gain A/D", kInt, UPDATE_CW, 1023, kFixed, VRK_MEMBER(cwGainAD),
         10},
    });
};

#undef VRK_MEMBER

// Only CW mode creates the aperture geometry; without it DopplerKeyLine uses mLine().
SequencerDoppler::SequencerDoppler(bool cw) : cwMode(cw) {
    if (cw) {
        geometryDirty = false;
        apertureGeometry = std::make_unique<DopplerApertureGeometry>();
    }
}

// A CW sequencer clears its CW load state when destroyed.
SequencerDoppler::~SequencerDoppler() {
    if (cwMode) {
        setCwStateOfOwnLoad(false);
    }
}

// The CW rows are published after the PW rows, and only in CW mode.
void SequencerDoppler::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerM::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
    if (cwMode) {
        vrk::seq::publishVariables(Variables::cwTable, list);
    }
}

// The held pull lasts to the end of the method, across the base pull and both table pulls.
bool SequencerDoppler::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!SequencerM::GetVariables()) {
        return false;
    }
    const vrk::seq::PullContext context = pullContext();
    vrk::seq::pullVariables(Variables::table, *this, context);

    // The sample volume at 80 MHz, raised to a multiple of 4, halved.
    // SequencerB's pull refused sound speeds that make no sample size.
    int64_t samples = truncated(svSize * 1e-6 / m_soundVelocity * 80e6);
    // A 2000 um volume at 1540 m/s gives 103.9, truncated to 103, raised to 104 and halved to 52.
    while (samples % 4 != 0) {
        ++samples;
    }
    svSamples = saturate(samples >> 1);

    const char* problem = nullptr;
    // Checks run in order and only the first failure is reported.
    if (pwLive < 0 || pwLive > 2) {
        problem = "PW Live outside 0 to 2";
    } else if (prp < 1 || prp > kMaxPrp) {
        problem = "PW PRP outside 1 us to 10 s";
    } else if (svSamples < 0) {
        problem = "negative sample volume";
    } else if (svSamples < 1 && !cwMode) {
        // The Doppler line's tag goes with its samples: a line without any
        // would send the board's tag where the chain takes nothing.
        problem = "M SV Size below one Doppler sample";
    }
    if (problem != nullptr) {
        std::fprintf(stderr, "SequencerDoppler::GetVariables() %s\n", problem);
        return refusePulledValues();
    }
    if (cwMode) {
        // CW mode fixes svSamples at 2 whatever the pulled size, after the checks above.
        svSamples = 2;
        vrk::seq::pullVariables(Variables::cwTable, *this, context);
        // The CW line is the line of the transmit group's centre: off the
        // probe there is no line, and its entries could not be dropped
        // when the centre moves back.
        if (cwTxCenter < 0 || cwTxCenter >= vrk::seq::probeElementCount(m_probe)) {
            std::fputs("SequencerDoppler::GetVariables() CW Tx center off the probe's elements\n",
                       stderr);
            return refusePulledValues();
        }
    }
    return true;
}

bool SequencerDoppler::CwLineSequenced() const {
    return cwMode && pwLive != 0;
}

// In CW mode raises UPDATE_CW when the line is live and reports the live state to the load either
// way; in PW mode does nothing.
void SequencerDoppler::FollowCwLine(int* updateWord) {
    if (!cwMode) {
        return;
    }
    const bool sequenced = CwLineSequenced();
    if (sequenced) {
        *updateWord |= UPDATE_CW;
    }
    setCwStateOfOwnLoad(sequenced);
}

// Asks for 10 bytes of room though 9 are written: the 8 characters and their terminator.
bool SequencerDoppler::GetPrfName(char* name, int size) {
    if (name == nullptr || size < 10) {
        return false;
    }
    std::memcpy(name, cwMode ? "PRP (CW)" : "PRP (PW)", 9);
    return true;
}

// CW reports no PRP, so 0.
int SequencerDoppler::GetPrp() {
    return cwMode ? 0 : prp;
}

bool SequencerDoppler::Calculate() {
    return RunUpdatePipeline("SequencerDoppler::Calculate()");
}

// A CW change recomputes the aperture geometry and forces the sequencing and second-line tables to
// be rebuilt.
void SequencerDoppler::BeforeUpdate() {
    if (cwMode && (m_updateFlags & UPDATE_CW)) {
        updateGeometry();
        m_updateFlags |= UPDATE_SEQUENCING | UPDATE_SECOND_LINE;
    }
}

// The timing is recomputed on every update; only a sequencing update goes on to rebuild the
// sequence.
bool SequencerDoppler::BeforeSequencing() {
    CalcDopplerTiming();
    return (m_updateFlags & UPDATE_SEQUENCING) != 0;
}

int SequencerDoppler::DopplerKeyLine() const {
    return cwMode && apertureGeometry ? apertureGeometry->lineOf(apertureGeometry->txCenter)
                                      : mLine();
}

bool SequencerDoppler::FindDopplerEntries(const Shoot** shoot, int* shootAddress,
                                          const Focus** focus, int* focusAddress) const {
    // Fails without writing any output when a table is missing or either entry is not found.
    if (!m_shootTable || !m_focusTable) {
        return false;
    }
    const int line = DopplerKeyLine();
    // Both tables start with B entries: a key that is missing finds
    // position 0, which is never the Doppler line's entry.
    const int shootPosition = m_shootTable->find(line, kDopplerKind, 0, 0, 0);
    const int focusPosition = m_focusTable->find(line, kDopplerKind, 0, 0, 0);
    if (shootPosition <= 0 || focusPosition <= 0) {
        return false;
    }
    const Shoot* foundShoot = m_shootTable->getShoot(static_cast<unsigned>(shootPosition));
    const Focus* foundFocus = m_focusTable->getFocus(static_cast<unsigned>(focusPosition));
    if (foundShoot == nullptr || foundFocus == nullptr) {
        return false;
    }
    *shoot = foundShoot;
    *shootAddress = m_shootTable->getAddress(static_cast<unsigned>(shootPosition));
    *focus = foundFocus;
    *focusAddress = m_focusTable->getAddress(static_cast<unsigned>(focusPosition));
    return true;
}

// The line time is both entries' times to the centre of the aperture plus kLineTimeMarginTicks;
// lineTimeMargin is the margin kept, smaller only when the sum saturates. Both are 0 when the
// entries are missing.
bool SequencerDoppler::MeasureDopplerLine() {
    const Shoot* shoot = nullptr;
    const Focus* focus = nullptr;
    int shootAddress = 0;
    int focusAddress = 0;
    if (!FindDopplerEntries(&shoot, &shootAddress, &focus, &focusAddress)) {
        dopplerLineTime = 0;
        lineTimeMargin = 0;
        return false;
    }
    const int64_t entries =
        int64_t{focus->getTimeTillCenterAperture()} + shoot->getTimeTillCenterAperture();
    dopplerLineTime = saturate(entries + kLineTimeMarginTicks);
    lineTimeMargin = saturate(dopplerLineTime - entries);
    return true;
}

void SequencerDoppler::SetupSequencing() {
    SequencerB::SetupSequencing();
    MeasureDopplerLine();
}

// The slot ends after the sample volume's start, the margin, the Doppler line time and the
// acquisition tail.
void SequencerDoppler::PlaceDopplerSlot() {
    const int ticksPerSample = samplingFreq > 0 ? kSampleClock / samplingFreq : 0;
    svStartTicks = saturate(int64_t{ticksPerSample} * svStartSamples);
    dopplerSlot =
        saturate(int64_t{svStartTicks} + lineTimeMargin + dopplerLineTime + kAcquisitionTailTicks);
}

// prp is in microseconds of 40 ticks. A too-short period is raised to whole microseconds: needed
// 8001 gives (8001 + 39) / 40 = 201, 8040 ticks, and prp becomes 201 with m_prfAdjusted set.
int64_t SequencerDoppler::FitPeriodTo(int64_t needed) {
    int64_t ticks = int64_t{prp} * 40;
    if (ticks < needed) {
        // Rounded up to whole microseconds, so that the period handed back
        // to the host is long enough at the next update too.
        const int64_t microseconds = (needed + 39) / 40;
        ticks = microseconds * 40;
        prp = saturate(microseconds);
        m_prfAdjusted = true;
    }
    prpTicks = saturate(ticks);
    return ticks;
}

// Spare time kept in each period beside the Doppler slot: the minimum line duration plus 2000
// ticks on curved probes, 500 otherwise.
int SequencerDoppler::DopplerGap() const {
    const int curved = m_probe != nullptr && m_probe->type == PROBE_CURVED;
    return GetMinLineDuration() + (curved ? 2000 : 500);
}

void SequencerDoppler::CalcDopplerTiming() {
    // CW takes the pulled PRP as is and a fixed 5000-tick Doppler line, with no slot or fitting.
    if (cwMode) {
        prpTicks = saturate(int64_t{prp} * 40);
        dopplerLineDuration = 5000;
        return;
    }
    // The Doppler line's base time comes from the entries built in this
    // update, before the slot is placed on it.
    MeasureDopplerLine();
    PlaceDopplerSlot();
    const int64_t needed = int64_t{dopplerSlot} + kDopplerSlotTailTicks;
    const int64_t ticks = FitPeriodTo(needed);
    if (pwLive == 1) {
        bLinesPerPeriod = 0;
        dopplerLineDuration = prpTicks;
        return;
    }
    const int64_t lineTicks = bLineTicks();
    // B lines fill what the period leaves after the slot, its tail and the gap: 8000 ticks, 3000
    // needed, a 1000 gap and 1500-tick B lines leave 4000, room for 2. When none fits, the Doppler
    // line takes the whole period.
    const int64_t free = ticks - needed - DopplerGap();
    if (lineTicks > 0 && free >= lineTicks) {
        bLinesPerPeriod = saturate(free / lineTicks);
        dopplerLineDuration = saturate(needed);
    } else {
        bLinesPerPeriod = 0;
        dopplerLineDuration = prpTicks;
    }
}

// In PW mode the pulse is repeated about as many cycles as the sample volume spans, from 4 to 15.
void SequencerDoppler::CalcExcitations() {
    SequencerB::CalcExcitations();
    if (cwMode) {
        return;
    }
    const int sampleMicrons =
        static_cast<int>(vrk_utils::GetSampleSize(samplingFreq, m_soundVelocity));
    const int ticksPerSample = samplingFreq > 0 ? kSampleClock / samplingFreq : 0;
    const int svTicks = sampleMicrons > 0 ? svSize / sampleMicrons : 0;
    // svTicks is the sample volume over the sample size; times ticks per sample over ticks per
    // cycle, this is svTicks * pwFreq / samplingFreq when the clock divides evenly: 20 * 5 MHz /
    // 20 MHz = 5 cycles.
    const double cycles = static_cast<double>(svTicks) * static_cast<double>(ticksPerSample) /
                          (static_cast<double>(kSampleClock) / pwFreq);
    const int count = std::clamp(truncated(cycles), kMinPulseCycles, kMaxPulseCycles);
    std::string code;
    getPulseCode(pulseCodeLine, code);
    const std::string text = vrk::seq::repeatPulseCode(code, count);
    std::snprintf(pulseText, sizeof pulseText, "%s", text.c_str());
}

void SequencerDoppler::CalcTGCTable() {
    SequencerB::CalcTGCTable();
    // Runs only after the B entries are in and when focusDepths is not empty.
    if (!m_gainTable || focusDepths.empty()) {
        return;
    }
    const double sampleSize = vrk_utils::GetSampleSize(samplingFreq, m_soundVelocity);
    int points = truncated(static_cast<double>(int64_t{imageRect.bottom} - imageRect.top) *
                           sampleSize / kTgcPointMicrons);
    const int curvePoints = std::min(pwGainCurveDepth / kTgcPointMicrons, points);
    points = std::min(points, kMaxDopplerGainPoints);
    int m1 = 0;
    int m2 = 0;
    if (m_driver != nullptr) {
        const std::pair<int, int> multipliers = m_driver->getGainMultiplier();
        m1 = multipliers.first;
        m2 = multipliers.second;
    }
    // Each gain is a driver multiplier scaled by pwGain percent and clamped to 0..3000; with no
    // driver both are 0.
    const int g1 = saturate(std::clamp<int64_t>(int64_t{m1} * pwGain / 100, 0, kMaxGain));
    const int g2 = saturate(std::clamp<int64_t>(int64_t{m2} * pwGain / 100, 0, kMaxGain));
    // The last focal zone's B entry: foci below the image keep their depths
    // but have no zone, and their entries are fillers without a curve.
    m_gainTable->addCopy(std::max(static_cast<int>(zoneSamples.size()) - 1, 0));
    m_gainTable->addCurve(tgcAnalog, 0, kMaxGain, tgcDigital, g1, g2, points, curvePoints);
    m_gainTable->addCopy(kBGainEntry);
    m_gainTable->addCopy(kDopplerGainEntry);
    // Each analog curve ends where the curve of the line's next kind starts: B and Doppler-to-B at
    // the B start, Doppler and B-to-Doppler at the Doppler start.
    const int bStart = analogCurveStart(*m_gainTable, kBGainEntry);
    const int dopplerStart = analogCurveStart(*m_gainTable, kDopplerGainEntry);
    setAnalogCurveEnd(*m_gainTable, kBGainEntry, bStart);
    setAnalogCurveEnd(*m_gainTable, kDopplerGainEntry, dopplerStart);
    setAnalogCurveEnd(*m_gainTable, kBToDopplerGainEntry, dopplerStart);
    setAnalogCurveEnd(*m_gainTable, kDopplerToBGainEntry, bStart);
    m_gainTable->buildDataTableToLoad();
}

// Lines into or out of a Doppler line use the Doppler entries, B to B and B to blank keep the B
// zones' choice, and any other pair takes kDopplerGainEntry.
int SequencerDoppler::GetTGCLine(int line, int kind, int nextKind, int zone) {
    if (kind == kDopplerKind) {
        return nextKind == kBKind ? kDopplerToBGainEntry : kDopplerGainEntry;
    }
    if (kind == kBKind && nextKind == kDopplerKind) {
        return kBToDopplerGainEntry;
    }
    if (kind == kBKind && (nextKind == kBKind || nextKind == kBlankKind)) {
        return SequencerB::GetTGCLine(line, kind, nextKind, zone);
    }
    if (kind == kBlankKind && nextKind == kDopplerKind) {
        return kBToDopplerGainEntry;
    }
    return kDopplerGainEntry;
}

bool SequencerDoppler::SetupDatablocks() {
    if (!SequencerB::SetupDatablocks()) {
        return false;
    }
    if (m_dataBlocks.size() < 2) {
        return false;
    }
    DataBlock& bBlock = *m_dataBlocks[0];
    DataBlock& dBlock = *m_dataBlocks[1];
    // Block 1 holds the Doppler data, one line of two bytes per sample-volume sample, beside the B
    // block 0 set up by the base class.
    dBlock.SetNumLines(1);
    dBlock.SetLineSize(2 * svSamples);
    const int64_t width = vrk_utils::RectWidth(lineRect);
    int64_t perFrame = 0;
    int collectionFrames = 0;
    if (pwLive == 1) {
        dBlock.SetEOB();
    } else if (pwLive == 2) {
        if (bLinesPerPeriod != 0) {
            // One Doppler line per bLinesPerPeriod B lines: 128 lines at 3 per period give 43
            // Doppler lines per frame.
            perFrame = ceilDiv(width, bLinesPerPeriod);
        } else {
            // Bursts of sampled lines, one before every half of the lines.
            const int64_t half =
                std::max<int64_t>((int64_t{lineRect.right} - lineRect.left + 1) / 2, 1);
            perFrame = ceilDiv(width, half) * SampledLinesPerBurst();
        }
        const int64_t bFrame = bBlock.GetFrameSize(true);
        const int64_t dFrame = dBlock.GetFrameSize(true) * perFrame;
        // Both blocks take the smaller count, so they hold the same number of frames.
        const int cineFrames =
            std::min(framesOf(bBlock, false, bFrame), framesOf(dBlock, false, dFrame));
        collectionFrames = std::min(framesOf(bBlock, true, bFrame), framesOf(dBlock, true, dFrame));
        bBlock.SetEOB(cineFrames, collectionFrames, saturate(bFrame), saturate(bFrame));
        dBlock.SetEOB(cineFrames, collectionFrames, saturate(dFrame), saturate(dFrame));
    } else {
        restoreWholeAreas(dBlock);
    }
    if (m_dmaController != nullptr) {
        // A Doppler transfer carries the block tag and the samples.
        const int64_t line = int64_t{DataBlock::GetTagSize()} + 2 * int64_t{svSamples};
        if (pwLive == 0) {
            m_dmaController->addBlock(kDopplerKind, 1, dBlock.GetOffset(true));
        } else if (pwLive == 1) {
            m_dmaController->addBlock(kDopplerKind, saturate(line), dBlock.GetOffset(true));
            m_dmaController->setFrameCount(framesOf(dBlock, true, dBlock.GetFrameSize(true)));
        } else {
            // Each transfer carries perFrame Doppler lines.
            m_dmaController->addBlock(kDopplerKind, saturate(line * perFrame),
                                      dBlock.GetOffset(true));
            m_dmaController->setFrameCount(pwLive == 2 ? collectionFrames : 0);
        }
    }
    return true;
}

bool SequencerDoppler::LoadPower() {
    if (m_driver == nullptr || !m_driver->isOpen()) {
        return false;
    }
    // Without a live Doppler line the negative rail keeps the B voltage.
    int negative = m_maxMinusVoltage;
    if (pwLive != 0) {
        if (cwMode) {
            // CW sets the CW voltages directly, up to kCwPowerTries attempts, without the m_power
            // offset.
            for (int attempt = 0; attempt < kCwPowerTries; ++attempt) {
                if (m_driver->setPower(cwMaxPlusVoltage, cwMaxMinusVoltage, false, false)) {
                    return true;
                }
            }
            std::fputs("SequencerDoppler::LoadPower() CW Power failure\n", stderr);
            return false;
        }
        // The negative limit follows the PRP: up to 100 us maxVoltage1, below 200 us maxVoltage2,
        // else maxVoltage3.
        negative = prp <= 100 ? maxVoltage1 : prp < 200 ? maxVoltage2 : maxVoltage3;
    }
    // Both rails add m_power less 15: m_power 10 with a negative limit of 40 gives 35.
    const int plus = saturate(int64_t{m_maxPlusVoltage} + m_power - 15);
    const int minus = saturate(int64_t{m_power} + negative - 15);
    if (!m_driver->setPower(plus, minus, false, false)) {
        std::fprintf(stderr,
                     "--> PW - Power Failure vNeg %d, m_txPower %d voltageplus %d "
                     "voltageminus %d\n",
                     negative, m_power, plus, minus);
        return false;
    }
    return true;
}

// PRPs per lrp times interruptRatio, at least 1: lrp 1000, prp 200 and ratio 2 give 10.
int64_t SequencerDoppler::SampledLinesPerBurst() const {
    const int64_t periods = prp > 0 ? lrp / prp : 0;
    // A burst of no sampled line would leave the Doppler block without a
    // line to size its frames by.
    return std::max<int64_t>(periods * interruptRatio, 1);
}
