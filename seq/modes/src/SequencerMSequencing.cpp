#include <vrk_seq/FocusTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerM.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "LineSplit.h"
#include "RaylineRecord.h"
#include "Saturate.h"

namespace {

using vrk::seq::kAcquisitionTailTicks;
using vrk::seq::kBKind;
using vrk::seq::kBlankKind;
using vrk::seq::kEightBitData;
using vrk::seq::kMaxLineTicks;
using vrk::seq::kMKind;
using vrk::seq::kRfProcessingPath;
using vrk::seq::kSampleClock;

using vrk::seq::saturate;

}  // namespace

bool SequencerM::IsSingleRaylineKind(int kind) const {
    // The M line is one rayline: the sample volume is received once per
    // period, whatever the B lines' zones and transmissions.
    return kind == kMKind || SequencerB::IsSingleRaylineKind(kind);
}

void SequencerM::CalcSequencingTable() {
    Sequencer::CalcSequencingTable();
    m_sequencedRaylines = 0;
    if (!m_raylineTable || m_probe == nullptr || zoneLineDurations.empty()) {
        return;
    }
    int counter = 0;
    if (mMode == 1) {
        buildMOnlyTable(&counter);
    } else {
        buildInterleavedTable(&counter);
    }
    closeSequence(counter);
}

void SequencerM::buildInterleavedTable(int* counter) {
    int period = 0;
    int remainder = 0;
    GetLineInterleave(&period, &remainder);
    // A period shorter than two B lines leaves no room for a B line beside
    // the M line; an M line longer than a line's duration field cannot be
    // written: the sequence is refused.
    if (period < 2 || remainder > kMaxLineTicks) {
        std::fputs(
            "SequencerM::CalcSequencingTable() M LRP outside what two B lines and the "
            "longest line make\n",
            stderr);
        return;
    }
    const int64_t first = lineRect.left;
    const int64_t end = int64_t{lineRect.right} + 1;
    if (end <= first) {
        return;
    }
    const int64_t bLines = period - 1;
    const int64_t limit = first + ((end - first) / bLines + 1) * bLines;
    // Every period of the frame is the M line and its B lines, each a
    // rayline of its own.
    if ((limit - first) / bLines * period > vrk::seq::kMaxRaylines) {
        std::fputs(
            "SequencerM::CalcSequencingTable() M LRP makes more lines than the rayline memory "
            "holds\n",
            stderr);
        return;
    }
    const int m = mLine();
    // A position outside the image keeps the B line's time.
    m_blankLineDuration = saturate(bLineTicks());
    int64_t b = first;
    int phase = 0;
    while (b < limit) {
        const bool inside = b >= first && b < end;
        int line = 0;
        int kind = kBKind;
        int64_t next = 0;
        int nextKind = kBKind;
        if (phase == 0) {
            line = m;
            kind = kMKind;
            next = inside ? b : first;
            nextKind = inside ? kBKind : kBlankKind;
        } else if (phase == period - 1) {
            line = inside ? saturate(b) : saturate(first);
            kind = inside ? kBKind : kBlankKind;
            next = m;
            nextKind = kMKind;
        } else if (inside) {
            line = saturate(b);
            next = b == limit - 1 ? first : b + 1;
        } else {
            line = saturate(first);
            kind = kBlankKind;
            next = first;
            nextKind = kBlankKind;
        }
        phase = (phase + 1) % period;
        AddLine(counter, line, kind, saturate(next), nextKind, 0, 0);
        if (kind != kMKind) {
            ++b;
        }
    }
}

void SequencerM::buildMOnlyTable(int* counter) {
    const int64_t p = lrpTicks();
    // The period in lines of at most 65535 ticks, all of nearly the same
    // length: the M line first, then blank lines. The lines add up to the
    // period exactly and none is too short for its set-up.
    const vrk::seq::LineSplit split(p, kMaxLineTicks);
    const int64_t lines = split.lines();
    // The M line needs at least a B line's first zone to receive its
    // sample volume.
    if (split.length(0) < zoneLineDurations.front()) {
        std::fputs("SequencerM::CalcSequencingTable() M LRP shorter than one line\n", stderr);
        return;
    }
    const int m = mLine();
    mOnlyLineDuration = split.length(0);
    AddLine(counter, m, kMKind, lines == 1 ? m : 0, lines == 1 ? kMKind : kBlankKind, 0, 0);
    for (int64_t i = 1; i < lines; ++i) {
        const bool last = i == lines - 1;
        m_blankLineDuration = split.length(i);
        AddLine(counter, 0, kBlankKind, last ? m : 0, last ? kMKind : kBlankKind, 0, 0);
    }
}

void SequencerM::closeSequence(int counter) {
    if (counter < 1) {
        return;
    }
    MarkSequenceEnd(counter - 1);
    m_frameRate[0] =
        m_sequenceDuration > 0 ? 1e9 / (static_cast<double>(m_sequenceDuration) * 25.0) : 0.0;
    // M lines per second.
    m_timerFrameRate = lrp > 0 ? 1e6 / lrp : 0.0;
    m_sequencedRaylines = counter;
}

void SequencerM::AddLine(int* counter, int line, int kind, int nextLine, int nextKind, int sweep,
                         int) {
    if (kind != kMKind || counter == nullptr) {
        SequencerB::AddLine(counter, line, kind, nextLine, nextKind, sweep, 0);
        return;
    }
    const int ticksPerSample = samplingFreq > 0 ? kSampleClock / samplingFreq : 0;
    const int first = *counter;
    int remainder = 0;
    GetLineInterleave(nullptr, &remainder);
    SequencerB::AddLine(counter, line, kMKind, nextLine, nextKind, sweep, 0);
    for (int r = first; r < *counter; ++r) {
        RaylineParameterSet& table = *m_raylineTable;
        table.setRaylineParameter(r, 0, lineDuration, remainder);
        m_sequenceDuration = saturate(int64_t{m_sequenceDuration} + remainder);
        table.setRaylineParameter(
            r, 1, postAcquisitionTime,
            saturate(int64_t{ticksPerSample} * svStartSamples + lineTime + kAcquisitionTailTicks));
        // The M block holds one byte a sample whatever the B image's width:
        // the line is acquired in 8-bit samples, so that its words hold the
        // whole sample volume.
        table.setRaylineParameter(r, 1, dataFormat, kEightBitData);
        table.setRaylineParameter(r, 1, lineWords, LineWordsOf(svSizeSamples));
        table.setRaylineParameter(r, 1, processingPath, kRfProcessingPath);
        table.setRaylineParameter(r, 1, frameTag, 1);
        DirectTransfer(kMKind, svSizeSamples, true, 0);
    }
}

void SequencerM::CalcShootTable() {
    SequencerB::CalcShootTable();
    AddSecondLineShoot();
}

void SequencerM::CalcFocusTable() {
    SequencerB::CalcFocusTable();
    AddSecondLineFocus();
    if (m_focusTable) {
        m_focusTable->buildDataTableToLoad(1);
    }
}

void SequencerM::CalcSecondLineTables() {
    AddSecondLineShoot();
    AddSecondLineFocus();
    if (m_focusTable) {
        m_focusTable->buildDataTableToLoad(1);
    }
}

void SequencerM::DropSecondLineShoot(int line, int kind) {
    if (line < 0) {
        return;
    }
    const int position = m_shootTable->find(line, kind, 0, 0, 0);
    if (position > 0 && position == static_cast<int>(m_shootTable->getShootCount()) - 1) {
        m_shootTable->removeLastShoot();
    }
}

void SequencerM::DropSecondLineFocus(int line, int kind) {
    if (line < 0) {
        return;
    }
    const int position = m_focusTable->find(line, kind, 0, 0, 0);
    if (position > 0 && position == static_cast<int>(m_focusTable->getFocusCount()) - 1) {
        m_focusTable->removeLastFocus();
    }
}

void SequencerM::AddSecondLineShoot() {
    if (focusDepths.empty() || !m_shootTable) {
        return;
    }
    DropSecondLineShoot(m_secondShootLine, kMKind);
    const int m = mLine();
    shootInfo info;
    ShootTable::initInfo(&info);
    const int depth = focusDepths.front();
    info.focusDistance = depth;
    info.aperture = static_cast<int32_t>(GetAperture(true, static_cast<unsigned>(depth), 0));
    info.soundSpeed = m_soundVelocity;
    info.centerElement = ComputeElement(m, lineDensity, 1);
    info.angle = saturate(int64_t{ComputeAngle(m, lineDensity, deviation)} + steerAngle);
    std::snprintf(info.pulseCode, sizeof info.pulseCode, "%s", excitationPulseCodes[0]);
    info.frequency = excitationFrequencies[0];
    info.key = static_cast<int32_t>(ShootTable::createIndex(m, kMKind, 0, 0, 0));
    m_shootTable->add(&info, false);
    m_secondShootLine = m;
}

void SequencerM::AddSecondLineFocus() {
    if (!m_focusTable || m_probe == nullptr) {
        return;
    }
    DropSecondLineFocus(m_secondFocusLine, kMKind);
    const int m = mLine();
    focusInfo info;
    m_focusTable->initInfo(&info);
    info.soundSpeed = m_soundVelocity;
    info.centerElement = ComputeElement(m, lineDensity, 1);
    info.angle = saturate(int64_t{ComputeAngle(m, lineDensity, deviation)} + steerAngle);
    info.focusDistance = m_probe->maxFocusDistance;
    info.apertureCurve = m_rxApertureCurve.get();
    info.key = static_cast<int32_t>(FocusTable::createIndex(m, kMKind, 0, 0, 0));
    m_focusTable->add(nullptr, &info, FOCUS_FOCUSED);
    m_secondFocusLine = m;
}
