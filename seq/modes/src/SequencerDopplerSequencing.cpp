#include <vrk_driver/QelDriver.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerDoppler.h>
#include <vrk_seq/Shoot.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "LineKindsAndBoardLimits.h"
#include "LineSplit.h"
#include "Saturate.h"

namespace {

using vrk::seq::kBKind;
using vrk::seq::kBlankKind;
using vrk::seq::kDopplerKind;
using vrk::seq::kLineSetupTicks;
using vrk::seq::kMaxLineTicks;
using vrk::seq::kMux32MaskBit;
using vrk::seq::kMux32SelectionBit;

constexpr int kSlotTail = 650;
constexpr int kMinRxStart = 3;
// The rayline memory's records: more lines cannot be loaded.
constexpr int64_t kMaxRaylines = 8192;

using vrk::seq::saturate;

}  // namespace

bool SequencerDoppler::IsSingleRaylineKind(int kind) const {
    return kind == kDopplerKind || SequencerM::IsSingleRaylineKind(kind);
}

void SequencerDoppler::CalcSequencingTable() {
    gapCount = 0;
    if (pwLive == 0) {
        SequencerB::CalcSequencingTable();
        return;
    }
    Sequencer::CalcSequencingTable();
    m_sequencedRaylines = 0;
    // CW lines run with "PW Live" 1 only; other values make no sequence.
    if (!m_raylineTable || m_probe == nullptr || zoneLineDurations.empty() ||
        (cwMode && pwLive != 1)) {
        return;
    }
    int counter = 0;
    bool built = false;
    if (cwMode) {
        built = buildCwTable(&counter);
    } else if (dopplerLineTime <= 0) {
        std::fputs("SequencerDoppler::CalcSequencingTable() No Doppler line entries\n", stderr);
    } else if (int64_t{dopplerSlot} + kSlotTail > kMaxLineTicks) {
        std::fputs("SequencerDoppler::CalcSequencingTable() Sample volume too deep for a line\n",
                   stderr);
    } else if (pwLive == 1) {
        built = buildDopplerOnlyTable(&counter);
    } else if (bLinesPerPeriod != 0) {
        built = buildInterleavedTable(&counter);
    } else {
        built = buildBurstTable(&counter);
    }
    if (!built || counter < 1) {
        return;
    }
    if (!cwMode) {
        MarkSequenceEnd(counter - 1);
    }
    // Doppler lines per second ("M LRP" is the period the host draws by).
    m_timerFrameRate = lrp > 0 ? 1e6 / lrp : 0.0;
    if (pwLive == 1) {
        m_frameRate[0] = m_timerFrameRate;
    } else {
        m_frameRate[0] =
            m_sequenceDuration > 0 ? 1e9 / (static_cast<double>(m_sequenceDuration) * 25.0) : 0.0;
    }
    m_sequencedRaylines = counter;
}

bool SequencerDoppler::buildDopplerOnlyTable(int* counter) {
    const int m = mLine();
    return addDopplerPeriod(counter, m, m, kDopplerKind, 0, prpTicks);
}

bool SequencerDoppler::buildInterleavedTable(int* counter) {
    const int64_t first = lineRect.left;
    const int64_t last = lineRect.right;
    const int64_t nB = bLinesPerPeriod;
    const int64_t lineTicks = bLineTicks();
    const int64_t gap = DopplerGap();
    const int64_t d1 = int64_t{prpTicks} - nB * lineTicks - gap;
    if (last < first || nB < 1 || lineTicks < 1) {
        return false;
    }
    const int m = mLine();
    const int dummyLine = saturate(last + 1);
    // Each period: a dummy line of gap ticks that receives nothing, the
    // sampled Doppler line of d1 ticks and nB B lines, together one PRP.
    auto period = [&](int64_t nextB) {
        dopplerLineDuration = saturate(gap);
        AddLine(counter, dummyLine, kDopplerKind, m, kDopplerKind, 1, 0);
        return addDopplerPeriod(counter, m, saturate(nextB), kBKind, 0, d1);
    };
    if (!period(first)) {
        return false;
    }
    int64_t b = first;
    int64_t p = 0;
    while (b <= last) {
        if (*counter > kMaxRaylines) {
            return false;
        }
        if (p == nB) {
            if (!period(b)) {
                return false;
            }
            p = 0;
            continue;
        }
        ++p;
        if (p != nB && b != last) {
            AddLine(counter, saturate(b), kBKind, saturate(b + 1), kBKind, 0, 0);
        } else {
            // The last group of the frame is filled up to a whole period with
            // blank time, so that the Doppler line after the wrap keeps the PRP.
            addBlankTime(counter, saturate(b), saturate(b), kBKind, (nB - p) * lineTicks);
            AddLine(counter, saturate(b), kBKind, dummyLine, kDopplerKind, 0, 0);
        }
        ++b;
    }
    return true;
}

bool SequencerDoppler::buildBurstTable(int* counter) {
    const int64_t first = lineRect.left;
    const int64_t last = lineRect.right;
    const int64_t lineTicks = bLineTicks();
    const int64_t burstLines = SampledLinesPerBurst() + 1;
    // A one-line rectangle still moves on by one line after every burst.
    const int64_t half = std::max<int64_t>((last + 1 - first) / 2, 1);
    const int64_t d = dopplerLineDuration;
    if (last < first || d < 1 || lineTicks < 1 || burstLines > kMaxRaylines) {
        std::fputs("SequencerDoppler::CalcSequencingTable() No burst fits the settings\n", stderr);
        return false;
    }
    const int m = mLine();
    const int64_t bTime = half * lineTicks;
    int64_t b = first;
    while (b < last + 1) {
        if (*counter > kMaxRaylines) {
            return false;
        }
        for (int64_t j = 0; j < burstLines; ++j) {
            gapCount = j == 1 ? saturate(bTime / d + 2) : 0;
            // The first line of a burst receives nothing; its length puts the
            // burst's sampled lines back on the PRP grid after the B lines.
            const int64_t duration = j == 0 ? 2 * d - bTime % d : d;
            const bool lastOfBurst = j == burstLines - 1;
            if (!addDopplerPeriod(counter, m, lastOfBurst ? saturate(b) : m,
                                  lastOfBurst ? kBKind : kDopplerKind, j == 0 ? 1 : 0, duration)) {
                return false;
            }
        }
        gapCount = 0;
        for (int64_t k = 0; k < half; ++k, ++b) {
            if (b < last + 1) {
                AddLine(counter, saturate(b), kBKind, saturate(b + 1), kBKind, 0, 0);
            } else {
                addBlankTime(counter, 0, 0, kBlankKind, lineTicks);
            }
        }
    }
    return true;
}

bool SequencerDoppler::addDopplerPeriod(int* counter, int line, int nextLine, int nextKind,
                                        int noSample, int64_t duration) {
    const vrk::seq::LineSplit split(duration, kMaxLineTicks);
    const int64_t lines = split.lines();
    if (lines <= 1) {
        dopplerLineDuration = saturate(duration);
        AddLine(counter, line, kDopplerKind, nextLine, nextKind, noSample, 0);
        return true;
    }
    // Longer than a line's duration field: the Doppler line and blank lines
    // of nearly equal length that add up to the period exactly.
    const int32_t head = split.length(0);
    if (head < int64_t{dopplerSlot} + kSlotTail) {
        std::fputs("SequencerDoppler::CalcSequencingTable() PW PRP cannot be split into lines\n",
                   stderr);
        return false;
    }
    dopplerLineDuration = head;
    AddLine(counter, line, kDopplerKind, 0, kBlankKind, noSample, 0);
    for (int64_t i = 1; i < lines; ++i) {
        const bool lastLine = i == lines - 1;
        m_blankLineDuration = split.length(i);
        AddLine(counter, lastLine ? nextLine : 0, kBlankKind, lastLine ? nextLine : 0,
                lastLine ? nextKind : kBlankKind, 0, 0);
    }
    return true;
}

void SequencerDoppler::addBlankTime(int* counter, int line, int nextLine, int nextKind,
                                    int64_t duration) {
    if (duration <= 0) {
        return;
    }
    const vrk::seq::LineSplit split(duration, kMaxLineTicks);
    const int64_t lines = split.lines();
    for (int64_t i = 0; i < lines; ++i) {
        const bool lastLine = i == lines - 1;
        m_blankLineDuration = split.length(i);
        AddLine(counter, line, kBlankKind, lastLine ? nextLine : line,
                lastLine ? nextKind : kBlankKind, 0, 0);
    }
}

void SequencerDoppler::AddLine(int* counter, int line, int kind, int nextLine, int nextKind,
                               int noSample, int) {
    if (kind != kDopplerKind || counter == nullptr) {
        SequencerM::AddLine(counter, line, kind, nextLine, nextKind, 0, 0);
        return;
    }
    if (cwMode) {
        addCwRayline(counter, nextLine, nextKind);
        return;
    }
    addDopplerRayline(counter, line, nextKind, noSample);
}

void SequencerDoppler::addDopplerRayline(int* counter, int line, int nextKind, int noSample) {
    if (!m_raylineTable || !m_gainTable || !m_filterCompoundTable || !m_shootTable) {
        return;
    }
    const Shoot* shoot = nullptr;
    const Focus* focus = nullptr;
    int shootAddress = 0;
    int focusAddress = 0;
    if (!FindDopplerEntries(&shoot, &shootAddress, &focus, &focusAddress)) {
        return;
    }
    if (line > lineRect.right) {
        // The dummy line before a Doppler line fires the blank line's
        // transmit: nothing may sound between two Doppler pulses.
        const int blank = m_shootTable->find(0, kBlankKind, 0, 0, 0);
        shoot = m_shootTable->getShoot(static_cast<unsigned>(blank));
        shootAddress = m_shootTable->getAddress(static_cast<unsigned>(blank));
        if (shoot == nullptr) {
            return;
        }
        line = lineRect.right;
        noSample = 1;
    }
    const int r = *counter;
    RaylineParameterSet& table = *m_raylineTable;
    if (r == 0) {
        m_firstShootAddress = shootAddress;
        std::copy(focus->getMuxId(), focus->getMuxId() + Focus::kChannels, m_firstMuxChannels);
        std::copy(focus->getMuxSelection(), focus->getMuxSelection() + Focus::kChannels,
                  m_firstMuxSelection);
        m_channelMasks[0] = GetChannelsEnableBits(focus, 0);
        m_channelMasks[1] = GetChannelsEnableBits(focus, 1);
    }
    auto part1 = [&](raylineParam field, int value) {
        table.setRaylineParameter(r, 1, field, value);
    };
    table.setRaylineParameter(r, 0, lineDuration, dopplerLineDuration);
    m_sequenceDuration = saturate(int64_t{m_sequenceDuration} + dopplerLineDuration);
    table.setRaylineParameter(r, 0, lineControl, 0);
    const int64_t tempo = int64_t{dopplerLineTime} - focus->getTimeTillCenterAperture() -
                          shoot->getTimeTillCenterAperture();
    table.setRaylineParameter(r, 2, tempoBeforeShoot,
                              saturate(std::max<int64_t>(tempo, kMinRxStart)));
    if (r > 0) {
        table.setRaylineParameter(r - 1, 2, nextShootAddress, shootAddress);
    }
    part1(fixed4, 0);
    part1(shootEndTime, saturate(int64_t{shoot->getShootSize()} + dopplerLineTime));
    part1(compoundAddress, m_filterCompoundTable->getFilterBaseAddr(0) + 0x10000);
    part1(compoundSize, m_filterCompoundTable->getFilterSize(0));
    const int g = GetTGCLine(line, kDopplerKind, nextKind, 0);
    part1(tgcAddress, m_gainTable->getTGCBaseAddr(g));
    part1(tgcSize, m_gainTable->getTGCSize(g));
    part1(::lateralTgc, 0);
    part1(rxStartDelay, dopplerLineTime - 10);
    part1(::focusAddress, focusAddress);
    part1(focusRows, focus->getFocusSize() - 1);
    part1(fifoLoadTime, focus->getLoadFifoValue() + 10);
    part1(fixed15, 0);
    part1(sampleCount, svSamples);
    part1(identicalLinesCode, 0);
    part1(fixed18, 16);
    for (int field = repeatLine; field <= firDecimationD; ++field) {
        if (field != fixed20) {
            part1(static_cast<raylineParam>(field), 0);
        }
    }
    part1(dopplerLine, 1);
    for (int field = ::compoundBeforeCompression; field <= dataFormat; ++field) {
        part1(static_cast<raylineParam>(field), 0);
    }
    part1(fixed43, 2);
    if (r > 0) {
        // The MUX of a line is set while the line before it runs.
        table.setRaylineSelMux(r - 1, focus->getMuxId(), focus->getMuxSelection(),
                               GetChannelsEnableBits(focus, 0), kMux32SelectionBit, kMux32MaskBit,
                               getChannelCount());
    }
    part1(nextLineSetupTime, dopplerLineDuration - kLineSetupTicks);
    part1(cwLine, 0);
    part1(tempoDelay, 0);
    const int ticksPerSample = samplingFreq > 0 ? 40000000 / samplingFreq : 0;
    svStartTicks = saturate(int64_t{ticksPerSample} * svStartSamples);
    dopplerSlot = saturate(int64_t{svStartTicks} + lineTimeMargin + dopplerLineTime + 128);
    part1(postAcquisitionTime, dopplerSlot);
    if (m_driver != nullptr && m_driver->supportsMla()) {
        part1(mlaMaskA, 15);
        part1(mlaMaskB, 0);
    }
    part1(lineWords, noSample != 0 ? 0 : 2 * svSamples / 4);
    part1(lineStartCode, r == 0 ? 3 : 2);
    part1(outputMin, -1000);
    part1(outputMax, 1000);
    part1(fixed54, 0);
    part1(fixed56, 1);
    part1(frameTag, noSample != 0 ? 0 : 1);
    part1(processingPath, 1);
    part1(rfDecimation, 1);
    part1(interleaveGap, gapCount);
    part1(frameNumberWrap, 16000);
    DirectTransfer(kDopplerKind, noSample != 0 ? 0 : 2 * svSamples, noSample == 0, 0);
    *counter = r + 1;
}

void SequencerDoppler::AddSecondLineShoot() {
    if (focusDepths.empty() || !m_shootTable) {
        return;
    }
    // The Doppler entry is the table's last; found by the key it was stored
    // under, it is replaced. Counting entries cannot tell it apart: foci
    // below the image have no B entries of their own. A table rebuilt since
    // holds no such key.
    if (dopplerShootLine >= 0) {
        const int position = m_shootTable->find(dopplerShootLine, kDopplerKind, 0, 0, 0);
        if (position > 0 && position == static_cast<int>(m_shootTable->getShootCount()) - 1) {
            m_shootTable->removeLastShoot();
        }
    }
    if (cwMode) {
        addCwShoot();
        return;
    }
    const int m = mLine();
    const int depth = GetUSDistance(0, static_cast<int>(svSizeSamples * 0.5 + svStartSamples),
                                    samplingFreq, m_soundVelocity);
    shootInfo info;
    ShootTable::initInfo(&info);
    info.focusDistance = depth;
    info.aperture = static_cast<int32_t>(GetAperture(
        true, static_cast<unsigned>(std::max(depth, 0)), static_cast<unsigned>(aptCutoff)));
    info.soundSpeed = m_soundVelocity;
    info.centerElement = ComputeElement(m, lineDensity, 1);
    info.angle = saturate(int64_t{ComputeAngle(m, lineDensity, deviation)} + steerAngle);
    info.frequency = pwFreq;
    info.key = static_cast<int32_t>(ShootTable::createIndex(m, kDopplerKind, 0, 0, 0));
    dopplerShootLine = m;
    // pulseText holds whole repetitions within the record's 95 characters;
    // a board whose transmit record holds fewer pulse steps gets as many
    // whole repetitions as it takes.
    std::string code;
    getPulseCode(pulseCodeLine, code);
    std::string text = pulseText;
    for (;;) {
        std::snprintf(info.pulseCode, sizeof info.pulseCode, "%.95s", text.c_str());
        if (m_shootTable->add(&info, false) != nullptr || code.empty() ||
            text.size() <= code.size()) {
            return;
        }
        text.resize(text.size() - code.size());
    }
}

void SequencerDoppler::AddSecondLineFocus() {
    if (!m_focusTable || m_probe == nullptr) {
        return;
    }
    if (cwMode) {
        addCwFocus();
        return;
    }
    if (static_cast<int64_t>(m_focusTable->getFocusCount()) > lineDensity) {
        m_focusTable->removeLastFocus();
    }
    const int m = mLine();
    focusInfo info;
    m_focusTable->initInfo(&info);
    info.soundSpeed = m_soundVelocity;
    info.centerElement = ComputeElement(m, lineDensity, 1);
    info.angle = saturate(int64_t{ComputeAngle(m, lineDensity, deviation)} + steerAngle);
    info.focusDistance = m_probe->maxFocusDistance;
    info.apertureCurve = m_rxApertureCurve.get();
    info.key = static_cast<int32_t>(FocusTable::createIndex(m, kDopplerKind, 0, 0, 0));
    m_focusTable->add(nullptr, &info, FOCUS_FOCUSED);
}
