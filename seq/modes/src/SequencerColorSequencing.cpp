/*
 * Builds the colour-flow rayline table: a sweep of B lines across lineRect, the colour frame, then
 * the closing steps. AddColorFrame derives the colour line duration from the colour PRP and walks
 * the colour box group by group. It fires each group's lines in turn, ensemble times, behind an
 * unsampled dummy line, and sets lineDataOffset before each call. AddLine writes one colour
 * rayline record at the counter's position and queues its direct transfer, handing other kinds to
 * SequencerDoppler.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerColor.h>
#include <vrk_seq/Shoot.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "RaylineRecord.h"
#include "Saturate.h"

namespace {

using vrk::seq::kAcquisitionTailTicks;
using vrk::seq::kBKind;
using vrk::seq::kColorOutputLimit;
using vrk::seq::kColorProcessingPath;
using vrk::seq::kLineSetupTicks;
using vrk::seq::kLineTimeMarginTicks;
using vrk::seq::kMaxLineTicks;
using vrk::seq::RaylineRecord;

// The largest value the tempo-before-shoot field is given; longer waits are cut to it.
constexpr int kMaxTempoBeforeShoot = 511;
// The colour lines' filter-compound entry.
constexpr int kColorCompoundEntry = 0;

using vrk::seq::saturate;

}  // namespace

void SequencerColor::CalcSequencingTable() {
    Sequencer::CalcSequencingTable();
    m_sequencedRaylines = 0;
    if (!m_raylineTable || m_probe == nullptr || zoneLineDurations.empty()) {
        return;
    }
    int counter = 0;
    for (int64_t b = lineRect.left; b <= lineRect.right; ++b) {
        const bool last = b == lineRect.right;
        AddLine(&counter, static_cast<int>(b), kBKind, last ? colorLineRect.left : saturate(b + 1),
                last ? kColorKind : kBKind, 0, 0);
    }
    // A rejected colour PRP leaves m_sequencedRaylines at 0 and the sequence unclosed.
    if (!AddColorFrame(&counter, lineRect.left, kBKind)) {
        return;
    }
    CloseSequence(&counter, vrk_utils::RectWidth(lineRect));
}

// Returns false, writing nothing, when there is no group or the per-line duration is not above
// kLineSetupTicks and at most kMaxLineTicks.
bool SequencerColor::AddColorFrame(int* counter, int exitLine, int exitKind) {
    const int64_t k = ColorLinesInTurn();
    const int64_t groups = ColorGroups();
    // One colour PRP is shared by the k lines fired in turn, and an odd tick count is raised by
    // one: colorPrp 100 with k 3 gives 4000 / 3 = 1333, kept as 1334.
    int64_t duration = int64_t{colorPrp} * 40 / k;
    duration += duration % 2;
    if (groups < 1 || duration > kMaxLineTicks || duration <= kLineSetupTicks) {
        std::fputs(
            "SequencerColor::CalcSequencingTable() Color PRP outside the longest colour line\n",
            stderr);
        return false;
    }
    colorLineDuration = static_cast<int32_t>(duration);
    m_blankLineDuration = colorLineDuration;
    const int64_t left = colorLineRect.left;
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t f = left + g * k;
        // The dummy line gives the first line of the group its MUX and its
        // transmit address; it acquires nothing.
        AddLine(counter, saturate(f + k - 1), kColorKind, saturate(f), kColorKind, 0, 1);
        for (int64_t e = 0; e < ensemble; ++e) {
            for (int64_t j = 0; j < k; ++j) {
                const int64_t c = f + j;
                lineDataOffset = saturate(((c - left) * ensemble + e) * samplesPerLine * 2);
                int64_t next = c + 1;
                int nextKind = kColorKind;
                // After the turn's last line the chain returns to the group's first line for the
                // next ensemble, then goes to the next group's dummy line f + 2k - 1, and after
                // the last group to the exit line and kind.
                if (j == k - 1) {
                    if (e < ensemble - 1) {
                        next = f;
                    } else if (g < groups - 1) {
                        next = f + 2 * k - 1;
                    } else {
                        next = exitLine;
                        nextKind = exitKind;
                    }
                }
                // Only the frame's very first sampled line is flagged as first.
                const bool first = g == 0 && e == 0 && j == 0;
                AddLine(counter, saturate(c), kColorKind, saturate(next), nextKind, first ? 1 : 0,
                        0);
            }
        }
    }
    return true;
}

// Relies on the caller having set lineDataOffset; *counter moves on only when a record is written,
// and a missing table or entry leaves the line out.
void SequencerColor::AddLine(int* counter, int line, int kind, int nextLine, int nextKind,
                             int first, int noSample) {
    if (kind != kColorKind) {
        SequencerDoppler::AddLine(counter, line, kind, nextLine, nextKind, first, noSample);
        return;
    }
    if (counter == nullptr || !m_raylineTable || !m_gainTable || !m_filterCompoundTable) {
        return;
    }
    // Lines past the box (the last group's) keep the time of a line and
    // acquire nothing. They have no transmit entry of their own, so they
    // are looked up before the clamp and fire the blank transmit.
    const Shoot* shoot = nullptr;
    int shootAddress = 0;
    FindShoot(line, kColorKind, 0, 0, &shoot, &shootAddress, 0);
    if (line > colorLineRect.right) {
        line = colorLineRect.right;
        noSample = 1;
    }
    const Focus* focus = nullptr;
    int focusRowAddress = 0;
    FindFocus(line, kColorKind, &focus, &focusRowAddress, 0);
    if (shoot == nullptr || focus == nullptr) {
        return;
    }
    const int r = *counter;
    RaylineParameterSet& table = *m_raylineTable;
    // Colour lines set the MUX in the 32-channel form on every board.
    ChainRayline(r, shootAddress, *focus, GetChannelsEnableBits(focus, 0),
                 GetChannelsEnableBits(focus, 1), false);
    // Lines past the lateral gain table take its last value; an empty table gives 0.
    const int lateral = colorLateralGains.empty()
                            ? 0
                            : colorLateralGains[static_cast<size_t>(std::clamp(
                                  line, 0, static_cast<int>(colorLateralGains.size()) - 1))];
    const int g = GetTGCLine(line, kColorKind, nextKind, 0);
    const bool sampled = noSample == 0;
    // A line clamped past the box is unsampled, so it never carries the frame tag even when
    // flagged first.
    const int frameTagValue = first != 0 && sampled ? 1 : 0;
    m_sequenceDuration = saturate(int64_t{m_sequenceDuration} + colorLineDuration);
    // The wait before the shot is the colour line time less both entries' times to the centre of
    // the aperture, cut at kMaxTempoBeforeShoot.
    const int64_t tempo = int64_t{colorLineTime} - focus->getTimeTillCenterAperture() -
                          shoot->getTimeTillCenterAperture();
    // Unsampled lines move 0 bytes and 0 line words but still add their full duration to
    // m_sequenceDuration.
    const int bytes = sampled ? saturate(int64_t{samplesPerLine} * 2) : 0;

    RaylineRecord record;
    record.setDuration(colorLineDuration);
    record.set(tempoBeforeShoot, saturate(std::min<int64_t>(tempo, kMaxTempoBeforeShoot)));
    record.set(shootEndTime, saturate(int64_t{shoot->getShootSize()} + shoot->getShootDuration() +
                                      colorLineTime));
    record.setCompound(*m_filterCompoundTable, kColorCompoundEntry);
    record.setGain(*m_gainTable, g);
    record.set(::lateralTgc, lateral);
    record.set(rxStartDelay, colorLineTime - kLineTimeMarginTicks);
    record.setFocus(*focus, focusRowAddress);
    record.set(sampleCount, 0);
    record.set(dopplerLine, 1);
    record.set(postAcquisitionTime, saturate(int64_t{colorStartTicks} + registration1 +
                                             colorLineTime + kAcquisitionTailTicks));
    if (m_driver != nullptr && m_driver->supportsMla()) {
        record.setMlaMasks(1);
    }
    record.set(lineWords, LineWordsOf(bytes));
    record.set(outputMin, -kColorOutputLimit);
    record.set(outputMax, kColorOutputLimit);
    record.set(frameTag, frameTagValue);
    record.set(processingPath, kColorProcessingPath);
    record.set(rfDecimation, m_rfDecimation);
    record.write(table, r);
    DirectTransfer(kColorKind, bytes, frameTagValue != 0, lineDataOffset);
    *counter = r + 1;
}
