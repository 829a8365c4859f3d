/*
 * Computes the RF line's sample count and writes one RF rayline into the sequence. RfSampleCount
 * turns the image rectangle's depth into an even count of 16-bit samples for a sampling frequency
 * and decimation. AddRfLine borrows the B line's zone-0, transmission-0 entries, writes a rayline
 * at the caller's counter, queues its transfer and advances the counter. Its duration is added to
 * m_sequenceDuration, and its byte count goes through LineWordsOf, which keeps the largest
 * oversize for RunUpdatePipeline to refuse.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/Shoot.h>

#include <algorithm>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "LineWords.h"
#include "RaylineRecord.h"
#include "Saturate.h"

namespace {

using vrk::seq::kBFirstLineStart;
using vrk::seq::kBKind;
using vrk::seq::kLineTimeMarginTicks;
using vrk::seq::kRfKind;
using vrk::seq::kRfProcessingPath;
using vrk::seq::RaylineRecord;

// The widest value the tempo-before-shoot field takes; larger tempos are clamped to it.
constexpr int kMaxTempoBeforeShoot = 511;
constexpr int kRfSampleBytes = 2;
// The RF receive filters: filter 0 of every FIR set, compound set 0.
constexpr int kRfFilter = 0;
constexpr int kRfCompoundSet = 0;
// The RF line's acquisition runs this long past the common line time.
constexpr int kRfAcquisitionTailTicks = 185;

using vrk::seq::saturate;

}  // namespace

// Returns -1 below 1000 Hz (kilohertz truncates to 0) or for a decimation outside
// 0..kMaxRfDecimation; an inverted rectangle gives 0. Example: depth 3 at 40000 kHz, decimation 0:
// 3 × 40000 / 40000 = 3, so 6 bytes, rounded to 8, giving 4 samples.
int SequencerB::RfSampleCount(const VRK_RECT& rect, int samplingFrequency, int decimation) {
    const int kilohertz = samplingFrequency / 1000;
    if (kilohertz == 0 || decimation < 0 || decimation > kMaxRfDecimation) {
        return -1;
    }
    const int64_t samples =
        std::max<int64_t>(int64_t{rect.bottom} - rect.top, 0) * 40000 / kilohertz;
    return vrk::seq::wholeWordSamples16(samples >> decimation);
}

void SequencerB::AddRfLine(int* counter, int line, int nextKind, int sweep, int rfSamples,
                           int decimation) {
    // A null counter, a missing table or no zone durations writes nothing and leaves the counter
    // unchanged.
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
    // Without both entries nothing is written and the counter stays where it was.
    if (shoot == nullptr || focus == nullptr) {
        return;
    }
    RaylineParameterSet& table = *m_raylineTable;
    const int r = *counter;
    ChainRayline(r, shootAddress, *focus, GetChannelsEnableBits(focus, 0),
                 GetChannelsEnableBits(focus, 1),
                 m_driver != nullptr && m_driver->supports64Channel());
    // The last zone's line reaches the image's bottom: the RF line records
    // the whole depth, not the first zone's.
    const int d = zoneLineDurations.back();
    m_sequenceDuration = saturate(int64_t{m_sequenceDuration} + d);
    const int tempo = GetTempoBeforeShoot(line, shoot->getTimeTillCenterAperture(),
                                          focus->getTimeTillCenterAperture(), 0, sweep);
    const int g = GetTGCLine(line, kRfKind, nextKind, 0);
    const int bytes = saturate(int64_t{kRfSampleBytes} * rfSamples);
    // Only the leftmost line's RF rayline carries the frame tag and is passed to DirectTransfer as
    // first.
    const bool first = line == lineRect.left;

    RaylineRecord record;
    record.setDuration(d);
    // A longer tempo than the field holds would leave the field unwritten.
    record.set(tempoBeforeShoot, std::min(tempo, kMaxTempoBeforeShoot));
    record.set(shootEndTime, saturate(int64_t{shoot->getShootDuration()} +
                                      shoot->getTimeTillCenterAperture() + lineTime));
    record.setCompound(*m_filterCompoundTable, kRfCompoundSet);
    record.setGain(*m_gainTable, g);
    record.set(::lateralTgc, lateralGains.empty()
                                 ? 0
                                 : lateralGains[static_cast<size_t>(std::clamp(
                                       line, 0, static_cast<int>(lateralGains.size()) - 1))]);
    record.set(rxStartDelay, lineTime - focus->getTimeTillCenterAperture() - kLineTimeMarginTicks);
    record.setFocus(*focus, focusRowAddress);
    record.set(sampleCount, d);
    record.setFirFilters(m_firFilters, kRfFilter);
    record.set(::compoundBeforeCompression, 1);
    record.set(postAcquisitionTime, lineTime + kRfAcquisitionTailTicks);
    if (m_driver != nullptr && m_driver->supportsMla()) {
        record.setMlaMasks(1);
    }
    // An oversize byte count is kept in m_lineBeyondWords so RunUpdatePipeline refuses the
    // sequence; 1000 samples make 2000 bytes and 500 words.
    record.set(lineWords, LineWordsOf(bytes));
    record.set(lineStartCode, r == 0 ? kBFirstLineStart : 0);
    record.set(frameTag, first ? 1 : 0);
    record.set(processingPath, kRfProcessingPath);
    record.set(rfDecimation, decimation);
    record.write(table, r);
    DirectTransfer(kRfKind, bytes, first, 0);
    *counter = r + 1;
}
