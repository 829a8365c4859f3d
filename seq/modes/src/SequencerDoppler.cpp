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

#include "LineKindsAndBoardLimits.h"
#include "Saturate.h"

namespace {

using vrk::seq::kDopplerKind;
using vrk::seq::kSampleClock;

constexpr int kTgcPointMicrons = 335;
constexpr int kMaxDopplerGainPoints = 510;
constexpr int kMaxGain = 3000;
// Gain entries after the B mode's ten: the last zone's B curve, the Doppler
// curve, and each of them ending at the other's starting level.
constexpr int kBEntry = 10;
constexpr int kDopplerEntry = 11;
constexpr int kBToDopplerEntry = 12;
constexpr int kDopplerToBEntry = 13;
// The Doppler slot ends this long before the next line may start.
constexpr int kSlotTail = 650;
constexpr int kSlotLead = 128;
constexpr int kLineTimeMargin = 10;
// Longer periods than ten seconds would only fill the rayline memory.
constexpr int32_t kMaxPrp = 10000000;
constexpr int kMinPulseCycles = 4;
constexpr int kMaxPulseCycles = 15;

struct PulsedVariable {
    int id;
    const char* name;
    int bits;
    int figure;
    int type;
};

constexpr PulsedVariable kPulsedVariables[] = {
    {1401, "PW Freq", UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_CW, 5000000, 0},
    {1402, "PW Num Pulses", UPDATE_SEQUENCING | UPDATE_SHOOT, 4, 0},
    {1403, "PW Live", UPDATE_SEQUENCING | UPDATE_POWER | UPDATE_VCA | UPDATE_CW, 0, 0},
    {1404, "PW TGC (Analog)", UPDATE_GAIN, 0, 6},
    {1405, "PW TGC (Digital)", UPDATE_GAIN, 0, 6},
    {1406, "PW Gain", UPDATE_GAIN, 0, 0},
    {1407, "PW PRP", UPDATE_SEQUENCING | UPDATE_POWER | UPDATE_CW, 200, 0},
    {1413, "PW Interrupt Ratio", UPDATE_SEQUENCING, 0, 0},
    {1414, "PW Max Voltage 1", UPDATE_POWER, 0, 0},
    {1415, "PW Max Voltage 2", UPDATE_POWER, 0, 0},
    {1416, "PW Max Voltage 3", UPDATE_POWER, 0, 0},
    {1436, "PW Apt Cutoff", UPDATE_SHOOT, 14, 0},
    {1437, "PW Gain Curve Depth", UPDATE_GAIN, 0, 0},
};

constexpr int kPulseCodeLineVariable = 1408;

const PulsedVariable& pulsed(int id) {
    for (const PulsedVariable& variable : kPulsedVariables) {
        if (variable.id == id) {
            return variable;
        }
    }
    return kPulsedVariables[0];
}

using vrk::seq::saturate;

int32_t truncated(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

int framesOf(const DataBlock& block, bool area, int64_t frameBytes) {
    const int64_t room = block.GetEnd(area) - block.GetBegin(area);
    return frameBytes > 0 && room > 0 ? saturate(room / frameBytes) : 0;
}

int64_t ceilDiv(int64_t a, int64_t b) {
    return b > 0 && a > 0 ? (a + b - 1) / b : 0;
}

}  // namespace

SequencerDoppler::SequencerDoppler(bool cw) : cwMode(cw) {
    if (cw) {
        geometryDirty = false;
        apertureGeometry = std::make_unique<DopplerApertureGeometry>();
    }
}

SequencerDoppler::~SequencerDoppler() {
    if (m_driver != nullptr && cwMode) {
        m_driver->SetCWRunning(false);
    }
}

void SequencerDoppler::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerM::GetVariablesToAssign(list);
    for (const PulsedVariable& variable : kPulsedVariables) {
        vrk_utils::AddVarAssignment(list, variable.name, variable.id, variable.type);
    }
    if (cwMode) {
        static const char* const kCwNames[] = {"CW Max (+) Dop voltage",
                                               "CW Max (-) Dop Voltage",
                                               "CW Tx center",
                                               "CW Rx center",
                                               "CW Tx max aperture",
                                               "CW Rx max aperture",
                                               "CW FDist Min",
                                               "CW FDist Max",
                                               "CW TGC Val",
                                               "CW Angle",
                                               "CW Tx Angle",
                                               "CW Rx Angle",
                                               "CW Read Freq",
                                               "CW Accum Samples",
                                               "CW Gain A/D"};
        int id = 6000;
        for (const char* name : kCwNames) {
            vrk_utils::AddVarAssignment(list, name, id++, 0);
        }
    }
}

bool SequencerDoppler::GetVariables() {
    if (!SequencerM::GetVariables()) {
        return false;
    }
    auto pull = [this](int id, auto& member) {
        const PulsedVariable& variable = pulsed(id);
        m_fetchCallback(id, &member, sizeof member, &m_updateFlags, variable.bits, variable.figure);
    };
    pull(1403, pwLive);
    if (cwMode) {
        if (pwLive != 0) {
            m_updateFlags |= UPDATE_CW;
        }
        if (m_driver != nullptr) {
            m_driver->SetCWRunning(pwLive != 0);
        }
    }
    pull(1407, prp);
    pull(1401, pwFreq);
    pull(1402, numPulses);
    m_fetchCallback(kPulseCodeLineVariable, &pulseCodeLine, sizeof pulseCodeLine, &m_updateFlags,
                    UPDATE_SEQUENCING | UPDATE_SHOOT, 4);
    pull(1414, maxVoltage1);
    pull(1415, maxVoltage2);
    pull(1416, maxVoltage3);
    pull(1436, aptCutoff);
    pull(1406, pwGain);
    pull(1404, tgcAnalog);
    pull(1405, tgcDigital);
    pull(1437, pwGainCurveDepth);
    pull(1413, interruptRatio);

    // The sample volume at 80 MHz, raised to a multiple of 4, halved.
    // SequencerB's pull refused sound speeds that make no sample size.
    int64_t samples = truncated(svSize * 1e-6 / m_soundVelocity * 80e6);
    while (samples % 4 != 0) {
        ++samples;
    }
    svSamples = saturate(samples >> 1);

    const char* problem = nullptr;
    if (pwLive < 0 || pwLive > 2) {
        problem = "PW Live outside 0 to 2";
    } else if (prp < 1 || prp > kMaxPrp) {
        problem = "PW PRP outside 1 us to 10 s";
    } else if (svSamples < 0) {
        problem = "negative sample volume";
    }
    if (problem != nullptr) {
        std::fprintf(stderr, "SequencerDoppler::GetVariables() %s\n", problem);
        return false;
    }
    if (cwMode) {
        svSamples = 2;
        return pullCwVariables();
    }
    return true;
}

bool SequencerDoppler::GetPrfName(char* name, int size) {
    if (name == nullptr || size < 10) {
        return false;
    }
    std::memcpy(name, cwMode ? "PRP (CW)" : "PRP (PW)", 9);
    return true;
}

int SequencerDoppler::GetPrp() {
    return cwMode ? 0 : prp;
}

bool SequencerDoppler::Calculate() {
    return RunUpdatePipeline("SequencerDoppler::Calculate()");
}

void SequencerDoppler::BeforeUpdate() {
    if (cwMode && (m_updateFlags & UPDATE_CW)) {
        updateGeometry();
        m_updateFlags |= UPDATE_SEQUENCING | UPDATE_SECOND_LINE;
    }
}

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
    dopplerLineTime = saturate(entries + kLineTimeMargin);
    lineTimeMargin = saturate(dopplerLineTime - entries);
    return true;
}

void SequencerDoppler::SetupSequencing() {
    SequencerB::SetupSequencing();
    MeasureDopplerLine();
}

int SequencerDoppler::DopplerGap() const {
    const int curved = m_probe != nullptr && m_probe->type == PROBE_CURVED;
    return GetMinLineDuration() + (curved ? 2000 : 500);
}

void SequencerDoppler::CalcDopplerTiming() {
    if (cwMode) {
        prpTicks = saturate(int64_t{prp} * 40);
        dopplerLineDuration = 5000;
        return;
    }
    // The Doppler line's base time comes from the entries built in this
    // update, before the slot is placed on it.
    MeasureDopplerLine();
    const int ticksPerSample = samplingFreq > 0 ? kSampleClock / samplingFreq : 0;
    svStartTicks = saturate(int64_t{ticksPerSample} * svStartSamples);
    dopplerSlot = saturate(int64_t{svStartTicks} + lineTimeMargin + dopplerLineTime + kSlotLead);
    const int64_t needed = int64_t{dopplerSlot} + kSlotTail;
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
    if (pwLive == 1) {
        bLinesPerPeriod = 0;
        dopplerLineDuration = prpTicks;
        return;
    }
    const int64_t lineTicks = bLineTicks();
    const int64_t free = ticks - needed - DopplerGap();
    if (lineTicks > 0 && free >= lineTicks) {
        bLinesPerPeriod = saturate(free / lineTicks);
        dopplerLineDuration = saturate(needed);
    } else {
        bLinesPerPeriod = 0;
        dopplerLineDuration = prpTicks;
    }
}

void SequencerDoppler::CalcExcitations() {
    SequencerB::CalcExcitations();
    if (cwMode) {
        return;
    }
    const int sampleMicrons =
        static_cast<int>(vrk_utils::GetSampleSize(samplingFreq, m_soundVelocity));
    const int ticksPerSample = samplingFreq > 0 ? kSampleClock / samplingFreq : 0;
    const int svTicks = sampleMicrons > 0 ? svSize / sampleMicrons : 0;
    const double cycles =
        static_cast<double>(svTicks) * static_cast<double>(ticksPerSample) / (40000000.0 / pwFreq);
    const int count = std::clamp(truncated(cycles), kMinPulseCycles, kMaxPulseCycles);
    std::string code;
    getPulseCode(pulseCodeLine, code);
    // Only whole repetitions that fit the transmit record's 95 characters
    // are kept.
    std::string text;
    constexpr size_t kRoom = sizeof(shootInfo::pulseCode) - 1;
    for (int k = 0; k < count && !code.empty() && text.size() + code.size() <= kRoom; ++k) {
        text += code;
    }
    std::snprintf(pulseText, sizeof pulseText, "%s", text.c_str());
}

void SequencerDoppler::CalcTGCTable() {
    SequencerB::CalcTGCTable();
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
    const int g1 = saturate(std::clamp<int64_t>(int64_t{m1} * pwGain / 100, 0, kMaxGain));
    const int g2 = saturate(std::clamp<int64_t>(int64_t{m2} * pwGain / 100, 0, kMaxGain));
    // The last focal zone's B entry: foci below the image keep their depths
    // but have no zone, and their entries are fillers without a curve.
    m_gainTable->addCopy(std::max(static_cast<int>(zoneSamples.size()) - 1, 0));
    m_gainTable->addCurve(tgcAnalog, 0, kMaxGain, tgcDigital, g1, g2, points, curvePoints);
    m_gainTable->addCopy(kBEntry);
    m_gainTable->addCopy(kDopplerEntry);
    auto firstOf = [this](int entry) {
        const DynamicReceptionFunction* curve = m_gainTable->getAnalogTGC(entry);
        return curve != nullptr ? curve->GetValue(0) : 0;
    };
    auto setLast = [this](int entry, int value) {
        DynamicReceptionFunction* curve = m_gainTable->getAnalogTGC(entry);
        if (curve != nullptr && curve->GetSize() > 0) {
            curve->SetValue(curve->GetSize() - 1, value);
        }
    };
    const int bStart = firstOf(kBEntry);
    const int dopplerStart = firstOf(kDopplerEntry);
    setLast(kBEntry, bStart);
    setLast(kDopplerEntry, dopplerStart);
    setLast(kBToDopplerEntry, dopplerStart);
    setLast(kDopplerToBEntry, bStart);
    m_gainTable->buildDataTableToLoad();
}

int SequencerDoppler::GetTGCLine(int line, int kind, int nextKind, int zone) {
    if (kind == kDopplerKind) {
        return nextKind == 0 ? kDopplerToBEntry : kDopplerEntry;
    }
    if (kind == 0 && nextKind == kDopplerKind) {
        return kBToDopplerEntry;
    }
    if (kind == 0 && (nextKind == 0 || nextKind == 7)) {
        return SequencerB::GetTGCLine(line, kind, nextKind, zone);
    }
    if (kind == 7 && nextKind == kDopplerKind) {
        return kBToDopplerEntry;
    }
    return kDopplerEntry;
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
    dBlock.SetNumLines(1);
    dBlock.SetLineSize(2 * svSamples);
    const int64_t width = vrk_utils::RectWidth(lineRect);
    int64_t perFrame = 0;
    int collectionFrames = 0;
    if (pwLive == 1) {
        dBlock.SetEOB();
    } else if (pwLive == 2) {
        if (bLinesPerPeriod != 0) {
            perFrame = ceilDiv(width, bLinesPerPeriod);
        } else {
            // Bursts of sampled lines, one before every half of the lines.
            const int64_t half =
                std::max<int64_t>((int64_t{lineRect.right} - lineRect.left + 1) / 2, 1);
            perFrame = ceilDiv(width, half) * SampledLinesPerBurst();
        }
        const int64_t bFrame = bBlock.GetFrameSize(true);
        const int64_t dFrame = dBlock.GetFrameSize(true) * perFrame;
        const int cineFrames =
            std::min(framesOf(bBlock, false, bFrame), framesOf(dBlock, false, dFrame));
        collectionFrames = std::min(framesOf(bBlock, true, bFrame), framesOf(dBlock, true, dFrame));
        bBlock.SetEOB(cineFrames, collectionFrames, saturate(bFrame), saturate(bFrame));
        dBlock.SetEOB(cineFrames, collectionFrames, saturate(dFrame), saturate(dFrame));
    }
    if (m_dmaController != nullptr) {
        const int64_t line = int64_t{DataBlock::GetTagSize()} + 2 * int64_t{svSamples};
        if (pwLive == 0) {
            m_dmaController->addBlock(kDopplerKind, 1, dBlock.GetOffset(true));
        } else if (pwLive == 1) {
            m_dmaController->addBlock(kDopplerKind, saturate(line), dBlock.GetOffset(true));
            m_dmaController->setFrameCount(framesOf(dBlock, true, dBlock.GetFrameSize(true)));
        } else {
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
    int negative = m_maxMinusVoltage;
    if (pwLive != 0) {
        if (cwMode) {
            for (int attempt = 0; attempt < kCwPowerTries; ++attempt) {
                if (m_driver->setPower(cwMaxPlusVoltage, cwMaxMinusVoltage, false, false)) {
                    return true;
                }
            }
            std::fputs("SequencerDoppler::LoadPower() CW Power failure\n", stderr);
            return false;
        }
        negative = prp <= 100 ? maxVoltage1 : prp < 200 ? maxVoltage2 : maxVoltage3;
    }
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

int64_t SequencerDoppler::SampledLinesPerBurst() const {
    const int64_t periods = prp > 0 ? lrp / prp : 0;
    // A burst of no sampled line would leave the Doppler block without a
    // line to size its frames by.
    return std::max<int64_t>(periods * interruptRatio, 1);
}
