#include <vrk_driver/QelDriver.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/Shoot.h>

#include <algorithm>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "Saturate.h"

namespace {

using vrk::seq::kBKind;
using vrk::seq::kLineSetupTicks;
using vrk::seq::kMux32MaskBit;
using vrk::seq::kMux32SelectionBit;
using vrk::seq::kMux64MaskBit;
using vrk::seq::kMux64SelectionBit;
using vrk::seq::kRfKind;

constexpr int kMaxTempoBeforeShoot = 511;
constexpr int kRfSampleBytes = 2;
// The RF receive filters: filter 0 of every FIR set, compound set 0.
constexpr int kRfFilter = 0;
constexpr int kRfCompoundSet = 0;

using vrk::seq::saturate;

}  // namespace

int SequencerB::RfSampleCount(const VRK_RECT& rect, int samplingFrequency, int decimation) {
    const int kilohertz = samplingFrequency / 1000;
    if (kilohertz == 0 || decimation < 0 || decimation > kMaxRfDecimation) {
        return -1;
    }
    const int64_t samples =
        std::max<int64_t>(int64_t{rect.bottom} - rect.top, 0) * 40000 / kilohertz;
    return saturate(samples >> decimation);
}

void SequencerB::AddRfLine(int* counter, int line, int nextKind, int sweep, int rfSamples,
                           int decimation) {
    if (counter == nullptr || !m_raylineTable || !m_gainTable || !m_filterCompoundTable ||
        zoneLineDurations.empty()) {
        return;
    }
    // The RF line reuses the B line's entries of zone 0 and transmission 0.
    const Shoot* shoot = nullptr;
    int shootAddress = 0;
    FindShoot(line, kBKind, 0, 0, &shoot, &shootAddress, sweep);
    const Focus* focus = nullptr;
    int focusRowAddress = 0;
    FindFocus(line, kBKind, &focus, &focusRowAddress, sweep);
    if (shoot == nullptr || focus == nullptr) {
        return;
    }
    RaylineParameterSet& table = *m_raylineTable;
    const int r = *counter;
    const bool wide = m_driver != nullptr && m_driver->supports64Channel();
    if (r == 0) {
        m_firstShootAddress = shootAddress;
        std::copy(focus->getMuxId(), focus->getMuxId() + Focus::kChannels, m_firstMuxChannels);
        std::copy(focus->getMuxSelection(), focus->getMuxSelection() + Focus::kChannels,
                  m_firstMuxSelection);
        m_channelMasks[0] = GetChannelsEnableBits(focus, 0);
        m_channelMasks[1] = GetChannelsEnableBits(focus, 1);
    }
    // The last zone's line reaches the image's bottom: the RF line records
    // the whole depth, not the first zone's.
    const int d = zoneLineDurations.back();
    m_sequenceDuration = saturate(int64_t{m_sequenceDuration} + d);
    auto part1 = [&](raylineParam field, int value) {
        table.setRaylineParameter(r, 1, field, value);
    };

    table.setRaylineParameter(r, 0, lineDuration, d);
    table.setRaylineParameter(r, 0, lineControl, 0);
    const int tempo = GetTempoBeforeShoot(line, shoot->getTimeTillCenterAperture(),
                                          focus->getTimeTillCenterAperture(), 0, sweep);
    // A longer tempo than the field holds would leave the field unwritten.
    table.setRaylineParameter(r, 2, tempoBeforeShoot, std::min(tempo, kMaxTempoBeforeShoot));
    if (r > 0) {
        table.setRaylineParameter(r - 1, 2, nextShootAddress, shootAddress);
    }
    part1(fixed4, 0);
    part1(shootEndTime, saturate(int64_t{shoot->getShootDuration()} +
                                 shoot->getTimeTillCenterAperture() + lineTime));
    part1(compoundAddress, m_filterCompoundTable->getFilterBaseAddr(kRfCompoundSet) + 65536);
    part1(compoundSize, m_filterCompoundTable->getFilterSize(kRfCompoundSet));
    const int g = GetTGCLine(line, kRfKind, nextKind, 0);
    part1(tgcAddress, m_gainTable->getTGCBaseAddr(g));
    part1(tgcSize, m_gainTable->getTGCSize(g));
    part1(::lateralTgc, lateralGains.empty()
                            ? 0
                            : lateralGains[static_cast<size_t>(
                                  std::clamp(line, 0, static_cast<int>(lateralGains.size()) - 1))]);
    part1(rxStartDelay, lineTime - focus->getTimeTillCenterAperture() - 10);
    part1(::focusAddress, focusRowAddress);
    part1(focusRows, focus->getFocusSize() - 1);
    part1(fifoLoadTime, focus->getLoadFifoValue() + 10);
    part1(fixed15, 0);
    part1(sampleCount, d);
    part1(identicalLinesCode, 0);
    part1(fixed18, 16);
    part1(repeatLine, 0);
    const raylineParam firAddresses[] = {firAddressA, firAddressB, firAddressC};
    const raylineParam firLengths[] = {firLengthA, firLengthB, firLengthC};
    const raylineParam firShifts[] = {firShiftA, firShiftB, firShiftC};
    const raylineParam firDecimations[] = {firDecimationA, firDecimationB, firDecimationC};
    for (int set = 0; set < 3; ++set) {
        const HardwareFIRFilter* filter = m_firFilters[set].get();
        part1(firAddresses[set], filter != nullptr ? filter->GetBaseAddress(kRfFilter) : 0);
        part1(firLengths[set], filter != nullptr ? filter->GetLengthCode(kRfFilter) : 0);
        part1(firShifts[set], filter != nullptr ? filter->GetShift(kRfFilter) : 0);
        part1(firDecimations[set], filter != nullptr ? filter->GetDecimationCode(kRfFilter) : 0);
    }
    for (raylineParam field : {firAddressD, firLengthD, firShiftD, firDecimationD, dopplerLine}) {
        part1(field, 0);
    }
    part1(::compoundBeforeCompression, 1);
    part1(::hilbertPhase, 0);
    part1(sampleClockDivider, 0);
    part1(fixed41, 0);
    part1(dataFormat, 0);
    part1(fixed43, 2);
    if (r > 0) {
        // The MUX of a line is set while the line before it runs, in the
        // record format of the board.
        const int low = GetChannelsEnableBits(focus, 0);
        if (wide) {
            table.setRaylineSelMux64(r - 1, focus->getMuxId(), focus->getMuxSelection(), low,
                                     GetChannelsEnableBits(focus, 1), kMux64SelectionBit,
                                     kMux64MaskBit, getChannelCount());
        } else {
            table.setRaylineSelMux(r - 1, focus->getMuxId(), focus->getMuxSelection(), low,
                                   kMux32SelectionBit, kMux32MaskBit, getChannelCount());
        }
    }
    part1(cwLine, 0);
    part1(tempoDelay, 0);
    part1(postAcquisitionTime, lineTime + 185);
    part1(nextLineSetupTime, d - kLineSetupTicks);
    if (m_driver != nullptr && m_driver->supportsMla()) {
        part1(mlaMaskA, 15);
        part1(mlaMaskB, 0);
    }
    const int bytes = saturate(int64_t{kRfSampleBytes} * rfSamples);
    const bool first = line == lineRect.left;
    part1(lineWords, bytes / 4);
    part1(lineStartCode, r == 0 ? 1 : 0);
    part1(outputMin, -2048);
    part1(outputMax, 2047);
    part1(fixed54, 0);
    part1(fixed56, 1);
    part1(frameTag, first ? 1 : 0);
    part1(processingPath, 1);
    part1(rfDecimation, decimation);
    part1(frameNumberWrap, 16000);
    DirectTransfer(kRfKind, bytes, first, 0);
    *counter = r + 1;
}
