/*
 * Builds the B mode's rayline sequence and closes it into a frame. CalcSequencingTable walks the
 * line rectangle left to right in steps of mlaCount; AddLine writes one rayline per focal zone and
 * transmission at the shared counter and adds B and blank durations to m_sequenceDuration.
 * CloseSequence then lets LimitFR append blank raylines that keep the frame rate under its
 * ceiling, marks the last rayline as the end, and with the motor on may stretch every rayline to
 * the length setupMotor returns. m_frameRate[1] holds the rate without padding, m_frameRate[0] the
 * rate run.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/Shoot.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "LineWords.h"
#include "RaylineRecord.h"
#include "Saturate.h"

namespace {

using vrk::seq::kBFirstLineStart;
using vrk::seq::kBKind;
using vrk::seq::kBlankKind;
using vrk::seq::kBPostAcquisitionTicks;
using vrk::seq::kEightBitData;
using vrk::seq::kLineSetupTicks;
using vrk::seq::kLineTimeMarginTicks;
using vrk::seq::kMaxLineTicks;
using vrk::seq::kSampleClock;
using vrk::seq::kSixteenBitData;
using vrk::seq::MuxSelection;
using vrk::seq::RaylineRecord;
using vrk::seq::writeMux;

constexpr int kMaxTempoBeforeShoot = 511;
// The shortest blank line: its set-up time must fit inside it.
constexpr int kMinBlankTicks = kLineSetupTicks;
// The line duration field holds the duration less 4 ticks.
constexpr int kMinLineTicks = 4;
constexpr int kMaxMotorPeriod = 262140;
// lineControl codes: 3 ends the sequence, 4 marks a padding blank rayline.
constexpr int kEndOfSequence = 3;
constexpr int kBlankLineControl = 4;
// The B lines' filter-compound entry.
constexpr int kBCompoundEntry = 1;

using vrk::seq::saturate;

// 1,000,000 ticks give 1e9 / 25e6 = 40; zero or negative ticks give 0.
double frameRateOf(int64_t ticks) {
    return ticks > 0 ? 1e9 / (static_cast<double>(ticks) * 25.0) : 0.0;
}

// Transmissions per line are coded by range: 1 gives 0, 2–3 give 1, 4–7 give 2, 8 or more give 3;
// so 5 transmissions give 2.
int identicalLinesCodeOf(int transmissions) {
    if (transmissions <= 1) {
        return 0;
    }
    if (transmissions <= 3) {
        return 1;
    }
    return transmissions <= 7 ? 2 : 3;
}

}  // namespace

void SequencerB::CalcSequencingTable() {
    Sequencer::CalcSequencingTable();
    // Reset first, so every early return leaves a count of 0, which RunUpdatePipeline refuses.
    m_sequencedRaylines = 0;
    if (!m_raylineTable || m_probe == nullptr || mlaCount < 1) {
        return;
    }
    int counter = 0;
    for (int64_t i = lineRect.left; i <= lineRect.right; i += mlaCount) {
        const int next = i == lineRect.right ? lineRect.left : saturate(i + mlaCount);
        AddLine(&counter, static_cast<int>(i), 0, next, 0, 0, 0);
    }
    // The rectangle's width is the line count over which setupMotor spreads the motor's steps.
    CloseSequence(&counter, vrk_utils::RectWidth(lineRect));
}

void SequencerB::MarkSequenceEnd(int last) {
    // Parameter set 0 gets the end code and set 2 the first rayline's transmit address, and the
    // mux is written back to the first rayline's channels, so the line that follows the last is
    // set up as the first was.
    m_raylineTable->setRaylineParameter(last, 0, lineControl, kEndOfSequence);
    m_raylineTable->setRaylineParameter(last, 2, nextShootAddress, m_firstShootAddress);
    const MuxSelection first{m_firstMuxChannels, m_firstMuxSelection, m_channelMasks[0],
                             m_channelMasks[1]};
    writeMux(*m_raylineTable, last, first, getChannelCount(),
             m_driver != nullptr && m_driver->supports64Channel());
}

void SequencerB::CloseSequence(int* counter, int motorWidth) {
    m_sequencedRaylines = 0;
    // Without a rayline there is no last line to close: Calculate refuses
    // the sequence.
    if (counter == nullptr || *counter < 1 || !m_raylineTable) {
        return;
    }
    const int lineRaylines = *counter;
    m_frameRate[1] = frameRateOf(m_sequenceDuration);
    // Padding comes before the end marker, so the marker lands on the last blank rayline; *counter
    // grows with each blank line.
    LimitFR(maxFrameRate, counter);

    const int last = *counter - 1;
    MarkSequenceEnd(last);
    m_frameRate[0] = frameRateOf(m_sequenceDuration);
    m_timerFrameRate = m_frameRate[0];

    if (m_motorEnabled != 0) {
        m_raylineTable->setRaylineParameter(last, 1, motorStep, 1);
        const int forced = setupMotor(motorWidth);
        // A length beyond the duration field is kept, and RunUpdatePipeline then refuses the
        // sequence rather than clip it.
        if (forced > kMaxLineTicks) {
            m_motorBeyondLineTicks = forced;
        } else if (forced != 0) {
            // Every rayline now lasts the forced length, and so the frame.
            const int duration = std::clamp(forced, kMinLineTicks, kMaxLineTicks);
            for (int r = 0; r < *counter; ++r) {
                m_raylineTable->setRaylineParameter(r, 0, lineDuration, duration);
            }
            m_sequenceDuration = saturate(int64_t{duration} * *counter);
            m_frameRate[1] = frameRateOf(int64_t{duration} * lineRaylines);
            m_frameRate[0] = frameRateOf(m_sequenceDuration);
            m_timerFrameRate = m_frameRate[0];
        }
    }
    m_sequencedRaylines = *counter;
}

void SequencerB::AddLine(int* counter, int line, int kind, int, int nextKind, int sweep, int) {
    if (counter == nullptr || !m_raylineTable || !m_gainTable || !m_filterCompoundTable) {
        return;
    }
    // Blank and other single-rayline kinds write one zone and one transmission; a blank uses the
    // duration LimitFR set.
    const bool blank = kind == kBlankKind;
    const bool single = IsSingleRaylineKind(kind);
    const int zones = single ? 1 : static_cast<int>(zoneSamples.size());
    const int transmissions = single ? 1 : identicalLines;
    if (zones <= 0 || zoneStartTicks.empty()) {
        return;
    }
    RaylineParameterSet& table = *m_raylineTable;
    const bool wide = m_driver != nullptr && m_driver->supports64Channel();
    const bool mla = m_driver != nullptr && m_driver->supportsMla();
    const int tempo = extensionAngle != 0 ? tempoDelayZeroExt : tempoDelayZero;
    const int lateral = lateralGains.empty()
                            ? 0
                            : lateralGains[static_cast<size_t>(
                                  std::clamp(line, 0, static_cast<int>(lateralGains.size()) - 1))];
    // The last group of an MLA line holds only the lines left in the rectangle.
    const int linesReceived =
        static_cast<int>(std::clamp<int64_t>(int64_t{lineRect.right} - line + 1, 1, mlaCount));

    for (int z = 0; z < zones; ++z) {
        for (int t = 0; t < transmissions; ++t) {
            const int r = *counter;
            const Shoot* shoot = nullptr;
            int shootAddress = 0;
            FindShoot(line, kind, z, t, &shoot, &shootAddress, sweep);
            const Focus* focus = nullptr;
            int focusRowAddress = 0;
            FindFocus(line, kind, &focus, &focusRowAddress, sweep);
            // A missing entry stops the line: raylines already written stay, and the counter
            // points past them.
            if (shoot == nullptr || focus == nullptr) {
                return;
            }
            ChainRayline(r, shootAddress, *focus, GetChannelsEnableBits(focus, 0),
                         GetChannelsEnableBits(focus, 1), wide);
            const int d = blank ? m_blankLineDuration : zoneLineDurations[static_cast<size_t>(z)];
            // Only B and blank raylines count toward the frame's duration.
            if (kind == kBKind || blank) {
                m_sequenceDuration = saturate(int64_t{m_sequenceDuration} + d);
            }
            const bool lastOfLine = z == zones - 1 && t == transmissions - 1;
            // Only the line's final rayline passes nextKind, so its gain entry is chosen with the
            // following kind in view.
            const int g = GetTGCLine(line, kind, lastOfLine ? nextKind : kind, z);
            const int tempoBefore =
                GetTempoBeforeShoot(line, shoot->getTimeTillCenterAperture(),
                                    focus->getTimeTillCenterAperture(), t, sweep);
            // Repeated transmissions of a zone transfer data once, on their last rayline; blank
            // raylines never transfer.
            const bool transfer = kind == kBKind && t == transmissions - 1;
            const bool first = line == lineRect.left && z == 0;
            // Every zone but the last holds a multiple of four samples, so
            // the zones of a line in whole words add up to the block's line.
            const int bytes = blank ? 0
                                    : saturate(int64_t{vrk::seq::wholeWordBytes(
                                                   int64_t{zoneSamples[static_cast<size_t>(z)]} *
                                                   (m_16BitMode != 0 ? 2 : 1))} *
                                               linesReceived);

            RaylineRecord record;
            record.setDuration(d);
            record.set(tempoBeforeShoot, std::min(tempoBefore, kMaxTempoBeforeShoot));
            record.set(shootEndTime, saturate(int64_t{shoot->getShootDuration()} +
                                              shoot->getTimeTillCenterAperture() + lineTime));
            record.setCompound(*m_filterCompoundTable, kBCompoundEntry);
            record.setGain(*m_gainTable, g);
            record.set(::lateralTgc, lateral);
            record.set(rxStartDelay,
                       lineTime - focus->getTimeTillCenterAperture() - kLineTimeMarginTicks);
            record.setFocus(*focus, focusRowAddress);
            record.set(sampleCount, d);
            record.set(identicalLinesCode, identicalLinesCodeOf(transmissions));
            record.set(repeatLine, t != 0 ? 1 : 0);
            record.setFirFilters(m_firFilters, rxFirType);
            record.set(::compoundBeforeCompression, compoundBeforeCompression);
            record.set(::hilbertPhase, hilbertPhase);
            record.set(sampleClockDivider, samplingFreq > 0 ? kSampleClock / samplingFreq - 1 : 0);
            record.set(dataFormat, m_16BitMode != 0 && !blank ? kSixteenBitData : kEightBitData);
            record.set(tempoDelay,
                       saturate(int64_t{zoneStartTicks[static_cast<size_t>(blank ? 0 : z)]} +
                                tempo + shoot->getAdjustedDelay() - kBPostAcquisitionTicks));
            record.set(postAcquisitionTime, kBPostAcquisitionTicks);
            if (mla) {
                record.setMlaMasks(mlaCount);
            }
            record.set(lineWords, transfer ? LineWordsOf(bytes) : 0);
            record.set(lineStartCode, r == 0 ? kBFirstLineStart : 0);
            record.set(interleaveGap, sweep);
            record.set(frameTag, transfer && first ? 1 : 0);
            record.write(table, r);
            if (transfer) {
                DirectTransfer(kind, bytes, first, 0);
            }
            *counter = r + 1;
        }
    }
}

bool SequencerB::LimitFR(int maxRate, int* counter) {
    if (m_sequenceDuration <= 0 || counter == nullptr) {
        return false;
    }
    // Truncation means a rate of 30.9 against a limit of 30 adds no padding.
    const double rate = std::trunc(frameRateOf(m_sequenceDuration));
    // maxRate counts tenths: 300 caps at 30.0, and 1 or 2 become 3, so 0.3.
    const int m = maxRate == 1 || maxRate == 2 ? 3 : maxRate;
    const double limit = m * 0.1;
    // 0 means no ceiling; so does a negative one.
    if (limit <= 0.0 || rate <= limit) {
        return false;
    }
    // Example: limit 30 and 1,000,000 ticks (rate 40) give a target of trunc(1e9 / 750) =
    // 1,333,333 ticks, 333,333 extra, and ceil(333,333 / 65,536) = 6 lines.
    const int64_t extra =
        static_cast<int64_t>(std::trunc(1e9 / (limit * 25.0))) - m_sequenceDuration;
    const int64_t lines = static_cast<int64_t>(std::ceil(static_cast<double>(extra) / 65536.0));
    m_blankLineDuration = kMaxLineTicks;
    // Adds lines − 1 full blank raylines of kMaxLineTicks (five in the example), each marked with
    // the padding code.
    for (int64_t k = 1; k < lines; ++k) {
        AddLine(counter, lineRect.left, kBlankKind, lineRect.left, kBlankKind, 0, 0);
        m_raylineTable->setRaylineParameter(*counter - 1, 0, lineControl, kBlankLineControl);
    }
    // A remainder too short for a line's set-up is lengthened to it: the
    // rate then stays a little further below the ceiling.
    m_blankLineDuration = std::max(static_cast<int>(extra % 65536), kMinBlankTicks);
    AddLine(counter, lineRect.left, kBlankKind, lineRect.left, 0, 0, 0);
    m_raylineTable->setRaylineParameter(*counter - 1, 0, lineControl, kBlankLineControl);
    return true;
}

int SequencerB::setupMotor(int width) {
    CalcFocusDistances();
    if (zoneLineDurations.empty() || motorStepsPerFrame < 1 || width < 1) {
        return 0;
    }
    // Example: zone-0 duration 4000, width 256, 100 steps: 4000 × 256 / 100 − 1000 = 9240.
    int64_t period = int64_t{zoneLineDurations.front()} * width / motorStepsPerFrame - 1000;
    const int64_t stepTime = m_probe != nullptr ? m_probe->motorTbp : 0;
    int result = 0;
    // A period below the probe's motorTbp is raised to it, and lines must lengthen: with motorTbp
    // 12000, (100 + 2) × 12000 / 256 = 4781 ticks, returned to CloseSequence.
    if (period < stepTime) {
        period = stepTime;
        result = saturate((int64_t{motorStepsPerFrame} + 2) * stepTime / width);
    }
    period = std::min<int64_t>(period, kMaxMotorPeriod);
    if (m_driver != nullptr) {
        m_driver->setMotorParams(90, static_cast<int>(period), 0, 61);
    }
    // The clamp keeps the two passes below to at most 2 × kMaxMotorFramesPerVolume entries.
    const int frames = std::clamp(motorFramesPerVolume, 0, kMaxMotorFramesPerVolume);
    m_motorDataCount = 0;
    for (int k = 0; k < frames; ++k) {
        m_motorData[m_motorDataCount++] = motorStepsPerFrame | 0xC0;
    }
    for (int k = 0; k < frames; ++k) {
        m_motorData[m_motorDataCount++] = motorStepsPerFrame | 0x40;
    }
    return result;
}
