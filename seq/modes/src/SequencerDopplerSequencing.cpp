/*
 * Builds the pulsed-wave Doppler sequencing table and adds the Doppler transmit and receive
 * entries. CalcSequencingTable picks a layout (Doppler only, Doppler interleaved with B lines, or
 * bursts of Doppler lines between groups of B lines), and each layout calls addDopplerPeriod and
 * addBlankTime. These split periods longer than one line's duration field and end in AddLine,
 * which passes Doppler lines to addDopplerRayline (or to addCwRayline in CW mode) and all other
 * lines to SequencerM. Callers set dopplerLineDuration, m_blankLineDuration and gapCount before
 * each AddLine, because the record writers read them. Every written line adds its duration to
 * m_sequenceDuration and advances *counter.
 */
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

#include "DopplerSlot.h"
#include "LineKindsAndBoardLimits.h"
#include "LineSplit.h"
#include "RaylineRecord.h"
#include "Saturate.h"

namespace {

using vrk::seq::kBKind;
using vrk::seq::kBlankKind;
using vrk::seq::kDopplerFirstLineStart;
using vrk::seq::kDopplerKind;
using vrk::seq::kDopplerLineStart;
using vrk::seq::kDopplerOutputLimit;
using vrk::seq::kDopplerSlotTailTicks;
using vrk::seq::kLineSetupTicks;
using vrk::seq::kLineTimeMarginTicks;
using vrk::seq::kMaxLineTicks;
using vrk::seq::kRfProcessingPath;
using vrk::seq::RaylineRecord;

// Floor for tempoBeforeShoot when the line time minus both centre-aperture times is smaller or
// negative.
constexpr int kMinRxStart = 3;
// The Doppler line's filter-compound entry and the RF decimation of its
// samples.
constexpr int kDopplerCompoundEntry = 0;
constexpr int kDopplerRfDecimation = 1;
using vrk::seq::kMaxRaylines;

using vrk::seq::saturate;

}  // namespace

// The Doppler kind is a single-rayline kind, along with every kind SequencerM counts as one.
bool SequencerDoppler::IsSingleRaylineKind(int kind) const {
    return kind == kDopplerKind || SequencerM::IsSingleRaylineKind(kind);
}

void SequencerDoppler::CalcSequencingTable() {
    gapCount = 0;
    // With "PW Live" 0 there is no Doppler line at all, so the plain B sequence is built.
    if (pwLive == 0) {
        SequencerB::CalcSequencingTable();
        return;
    }
    Sequencer::CalcSequencingTable();
    // Reset first, so that every early return below leaves no raylines counted.
    m_sequencedRaylines = 0;
    // CW lines run with "PW Live" 1 only; other values make no sequence.
    if (!m_raylineTable || m_probe == nullptr || zoneLineDurations.empty() ||
        (cwMode && pwLive != 1)) {
        return;
    }
    // counter is the index of the next rayline record to write, and the number written so far.
    int counter = 0;
    bool built = false;
    if (cwMode) {
        built = buildCwTable(&counter);
    } else if (dopplerLineTime <= 0) {
        std::fputs("SequencerDoppler::CalcSequencingTable() No Doppler line entries\n", stderr);
    } else if (int64_t{dopplerSlot} + kDopplerSlotTailTicks > kMaxLineTicks) {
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
    // The CW table marks its own end with the end-of-sequence control in buildCwTable.
    if (!cwMode) {
        MarkSequenceEnd(counter - 1);
    }
    // Doppler lines per second ("M LRP" is the period the host draws by).
    m_timerFrameRate = lrp > 0 ? 1e6 / lrp : 0.0;
    // With "PW Live" 1 each Doppler line is a frame. Otherwise the rate comes from the summed
    // durations in 25 ns ticks: 400000 ticks is 10 ms, giving 100 frames per second.
    if (pwLive == 1) {
        m_frameRate[0] = m_timerFrameRate;
    } else {
        m_frameRate[0] =
            m_sequenceDuration > 0 ? 1e9 / (static_cast<double>(m_sequenceDuration) * 25.0) : 0.0;
    }
    m_sequencedRaylines = counter;
}

// One period of prpTicks on the M line, which is followed by itself.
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
    // Worked example: prpTicks 8000, two B lines of 2000 and a gap of 1000 leave d1 = 3000, so
    // 1000 + 3000 + 2×2000 make one PRP.
    const int64_t d1 = int64_t{prpTicks} - nB * lineTicks - gap;
    if (last < first || nB < 1 || lineTicks < 1) {
        return false;
    }
    const int m = mLine();
    // One past the rectangle's right edge; addDopplerRayline recognises such a line and fires the
    // blank transmit there without sampling.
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
        // Stops a table that would run past the rayline table's capacity.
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
    // One extra line per burst: the opening line, which takes no samples.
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
    // The last group past the rectangle's edge is padded with blank lines, so every group keeps
    // the same length.
    while (b < last + 1) {
        if (*counter > kMaxRaylines) {
            return false;
        }
        for (int64_t j = 0; j < burstLines; ++j) {
            // Only the burst's second line (its first sampled one) carries a gap count. Example:
            // bTime 8000 and d 5000 give 8000 / 5000 + 2 = 3.
            gapCount = j == 1 ? saturate(bTime / d + 2) : 0;
            // The first line of a burst receives nothing; its length puts the
            // burst's sampled lines back on the PRP grid after the B lines.
            const int64_t duration = j == 0 ? 2 * d - bTime % d : d;
            const bool lastOfBurst = j == burstLines - 1;
            // Only the burst's last line leads into the B line b; the others lead to the next
            // Doppler line.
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
    // The first piece must hold the sample slot and its tail, or the sampled line would end before
    // its samples are taken.
    if (head < int64_t{dopplerSlot} + kDopplerSlotTailTicks) {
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
    // A zero or negative duration adds nothing; buildInterleavedTable relies on this when a group
    // is already full.
    if (duration <= 0) {
        return;
    }
    const vrk::seq::LineSplit split(duration, kMaxLineTicks);
    const int64_t lines = split.lines();
    // Each piece's length goes into m_blankLineDuration before its AddLine. Middle pieces point
    // back to the same line; the last one hands over to nextLine and nextKind.
    for (int64_t i = 0; i < lines; ++i) {
        const bool lastLine = i == lines - 1;
        m_blankLineDuration = split.length(i);
        AddLine(counter, line, kBlankKind, lastLine ? nextLine : line,
                lastLine ? nextKind : kBlankKind, 0, 0);
    }
}

void SequencerDoppler::AddLine(int* counter, int line, int kind, int nextLine, int nextKind,
                               int noSample, int) {
    // Non-Doppler lines reach SequencerM with noSample forced to 0. The last parameter is ignored
    // on every path.
    if (kind != kDopplerKind || counter == nullptr) {
        SequencerM::AddLine(counter, line, kind, nextLine, nextKind, 0, 0);
        return;
    }
    if (cwMode) {
        addCwRayline(counter, nextLine, nextKind, noSample);
        return;
    }
    addDopplerRayline(counter, line, nextKind, noSample);
}

// Writes one Doppler record at *counter, using dopplerLineDuration and gapCount as the caller left
// them, then advances the counter.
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
    // Only the dummy line from buildInterleavedTable has a line past the rectangle. It is clamped
    // back to the edge, and it never samples.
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
    // Doppler lines set the MUX in the 32-channel form on every board.
    ChainRayline(r, shootAddress, *focus, GetChannelsEnableBits(focus, 0),
                 GetChannelsEnableBits(focus, 1), false);
    m_sequenceDuration = saturate(int64_t{m_sequenceDuration} + dopplerLineDuration);
    // Example: line time 1000, focus 200 and shoot 300 give 500; a negative result is raised to
    // kMinRxStart.
    const int64_t tempo = int64_t{dopplerLineTime} - focus->getTimeTillCenterAperture() -
                          shoot->getTimeTillCenterAperture();
    const int g = GetTGCLine(line, kDopplerKind, nextKind, 0);
    PlaceDopplerSlot();

    RaylineRecord record;
    record.setDuration(dopplerLineDuration);
    record.set(tempoBeforeShoot, saturate(std::max<int64_t>(tempo, kMinRxStart)));
    record.set(shootEndTime, saturate(int64_t{shoot->getShootSize()} + dopplerLineTime));
    record.setCompound(*m_filterCompoundTable, kDopplerCompoundEntry);
    record.setGain(*m_gainTable, g);
    record.set(::lateralTgc, 0);
    record.set(rxStartDelay, dopplerLineTime - kLineTimeMarginTicks);
    record.setFocus(*focus, focusAddress);
    record.set(sampleCount, svSamples);
    record.set(dopplerLine, 1);
    record.set(postAcquisitionTime, dopplerSlot);
    if (m_driver != nullptr && m_driver->supportsMla()) {
        record.setMlaMasks(1);
    }
    // Two words' worth per sample (2 × svSamples); a line that takes no samples transfers nothing,
    // here and in DirectTransfer.
    record.set(lineWords, noSample != 0 ? 0 : LineWordsOf(saturate(int64_t{svSamples} * 2)));
    record.set(lineStartCode, r == 0 ? kDopplerFirstLineStart : kDopplerLineStart);
    record.set(outputMin, -kDopplerOutputLimit);
    record.set(outputMax, kDopplerOutputLimit);
    record.set(frameTag, noSample != 0 ? 0 : 1);
    record.set(processingPath, kRfProcessingPath);
    record.set(rfDecimation, kDopplerRfDecimation);
    record.set(interleaveGap, gapCount);
    record.write(table, r);
    DirectTransfer(kDopplerKind, noSample != 0 ? 0 : 2 * svSamples, noSample == 0, 0);
    *counter = r + 1;
}

void SequencerDoppler::AddSecondLineShoot() {
    if (focusDepths.empty() || !m_shootTable) {
        return;
    }
    // Found by its key: counting entries cannot tell the Doppler entry apart,
    // since foci below the image have no B entries of their own.
    DropSecondLineShoot(dopplerShootLine, kDopplerKind);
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
    // Remembered so that the next call can drop this entry by its key.
    dopplerShootLine = m;
    // pulseText holds whole repetitions within the record's 95 characters;
    // a board whose transmit record holds fewer pulse steps gets as many
    // whole repetitions as it takes.
    std::string code;
    getPulseCode(pulseCodeLine, code);
    std::string text = pulseText;
    // If the table refuses the entry, the text loses one code length and is tried again. This
    // stops on success, on an empty code, or once the text is no longer than one code. A
    // 12-character text with a 4-character code is tried at 12, 8 and 4 characters.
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
    // At most one entry is removed per call, and only while the count exceeds lineDensity; the CW
    // path trims in addCwFocus instead.
    if (static_cast<int64_t>(m_focusTable->getFocusCount()) > lineDensity) {
        m_focusTable->removeLastFocus();
    }
    const int m = mLine();
    focusInfo info;
    m_focusTable->initInfo(&info);
    info.soundSpeed = m_soundVelocity;
    info.centerElement = ComputeElement(m, lineDensity, 1);
    info.angle = saturate(int64_t{ComputeAngle(m, lineDensity, deviation)} + steerAngle);
    // The receive entry focuses at the probe's maximum distance and shapes its aperture with the
    // receive aperture curve.
    info.focusDistance = m_probe->maxFocusDistance;
    info.apertureCurve = m_rxApertureCurve.get();
    info.key = static_cast<int32_t>(FocusTable::createIndex(m, kDopplerKind, 0, 0, 0));
    m_focusTable->add(nullptr, &info, FOCUS_FOCUSED);
}
