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
#include "Saturate.h"

namespace {

using vrk::seq::kBKind;
using vrk::seq::kLineSetupTicks;
using vrk::seq::kMaxLineTicks;
using vrk::seq::kMux32MaskBit;
using vrk::seq::kMux32SelectionBit;

constexpr int kMaxTempoBeforeShoot = 511;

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
    if (!AddColorFrame(&counter, lineRect.left, kBKind)) {
        return;
    }
    CloseSequence(&counter, vrk_utils::RectWidth(lineRect));
}

bool SequencerColor::AddColorFrame(int* counter, int exitLine, int exitKind) {
    const int64_t k = ColorLinesInTurn();
    const int64_t groups = ColorGroups();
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
                const bool first = g == 0 && e == 0 && j == 0;
                AddLine(counter, saturate(c), kColorKind, saturate(next), nextKind, first ? 1 : 0,
                        0);
            }
        }
    }
    return true;
}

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
    if (r == 0) {
        m_firstShootAddress = shootAddress;
        std::copy(focus->getMuxId(), focus->getMuxId() + Focus::kChannels, m_firstMuxChannels);
        std::copy(focus->getMuxSelection(), focus->getMuxSelection() + Focus::kChannels,
                  m_firstMuxSelection);
        m_channelMasks[0] = GetChannelsEnableBits(focus, 0);
        m_channelMasks[1] = GetChannelsEnableBits(focus, 1);
    }
    RaylineParameterSet& table = *m_raylineTable;
    auto part1 = [&](int field, int value) {
        table.setRaylineParameter(r, 1, static_cast<raylineParam>(field), value);
    };
    const int lateral = colorLateralGains.empty()
                            ? 0
                            : colorLateralGains[static_cast<size_t>(std::clamp(
                                  line, 0, static_cast<int>(colorLateralGains.size()) - 1))];
    const int g = GetTGCLine(line, kColorKind, nextKind, 0);
    const bool sampled = noSample == 0;
    const int frameTagValue = first != 0 && sampled ? 1 : 0;

    table.setRaylineParameter(r, 0, lineDuration, colorLineDuration);
    m_sequenceDuration = saturate(int64_t{m_sequenceDuration} + colorLineDuration);
    table.setRaylineParameter(r, 0, lineControl, 0);
    const int64_t tempo = int64_t{colorLineTime} - focus->getTimeTillCenterAperture() -
                          shoot->getTimeTillCenterAperture();
    table.setRaylineParameter(r, 2, tempoBeforeShoot,
                              saturate(std::min<int64_t>(tempo, kMaxTempoBeforeShoot)));
    if (r > 0) {
        table.setRaylineParameter(r - 1, 2, nextShootAddress, shootAddress);
    }
    part1(fixed4, 0);
    part1(shootEndTime,
          saturate(int64_t{shoot->getShootSize()} + shoot->getShootDuration() + colorLineTime));
    part1(compoundAddress, m_filterCompoundTable->getFilterBaseAddr(0) + 0x10000);
    part1(compoundSize, m_filterCompoundTable->getFilterSize(0));
    part1(tgcAddress, m_gainTable->getTGCBaseAddr(g));
    part1(tgcSize, m_gainTable->getTGCSize(g));
    part1(::lateralTgc, lateral);
    part1(rxStartDelay, colorLineTime - 10);
    part1(::focusAddress, focusRowAddress);
    part1(focusRows, focus->getFocusSize() - 1);
    part1(fifoLoadTime, focus->getLoadFifoValue() + 10);
    part1(fixed15, 0);
    part1(sampleCount, 0);
    part1(identicalLinesCode, 0);
    part1(fixed18, 16);
    part1(repeatLine, 0);
    for (int field = firAddressA; field <= firDecimationD; ++field) {
        part1(field, 0);
    }
    part1(dopplerLine, 1);
    for (int field = ::compoundBeforeCompression; field <= dataFormat; ++field) {
        part1(field, 0);
    }
    part1(fixed43, 2);
    if (r > 0) {
        // The MUX of a line is set while the line before it runs.
        table.setRaylineSelMux(r - 1, focus->getMuxId(), focus->getMuxSelection(),
                               GetChannelsEnableBits(focus, 0), kMux32SelectionBit, kMux32MaskBit,
                               getChannelCount());
    }
    part1(nextLineSetupTime, colorLineDuration - kLineSetupTicks);
    part1(cwLine, 0);
    part1(tempoDelay, 0);
    part1(postAcquisitionTime,
          saturate(int64_t{colorStartTicks} + registration1 + colorLineTime + 128));
    if (m_driver != nullptr && m_driver->supportsMla()) {
        part1(mlaMaskA, 15);
        part1(mlaMaskB, 0);
    }
    const int bytes = sampled ? saturate(int64_t{samplesPerLine} * 2) : 0;
    part1(lineWords, bytes / 4);
    part1(lineStartCode, 0);
    part1(outputMin, -50);
    part1(outputMax, 50);
    part1(fixed54, 0);
    part1(fixed56, 1);
    part1(frameTag, frameTagValue);
    part1(processingPath, 2);
    part1(rfDecimation, m_rfDecimation);
    part1(frameNumberWrap, 16000);
    DirectTransfer(kColorKind, bytes, frameTagValue != 0, lineDataOffset);
    *counter = r + 1;
}
