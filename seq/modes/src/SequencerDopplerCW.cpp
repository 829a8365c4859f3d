#include <vrk_driver/QelDriver.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/Focus.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerDoppler.h>
#include <vrk_seq/Shoot.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/QelProbe.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "RaylineRecord.h"
#include "Saturate.h"

namespace {

using vrk::seq::kDopplerFirstLineStart;
using vrk::seq::kDopplerKind;
using vrk::seq::kDopplerLineStart;
using vrk::seq::kDopplerOutputLimit;
using vrk::seq::kLineSetupTicks;
using vrk::seq::kLineTimeMarginTicks;
using vrk::seq::kRfProcessingPath;
using vrk::seq::MuxSelection;
using vrk::seq::RaylineRecord;
using vrk::seq::writeCwMux64;
using vrk::seq::writeMux32;

// The CW line transfers one 32-bit word in its own data format.
constexpr int kCwLineBytes = 4;
constexpr int kCwDataFormat = 1;
// Channels of the CW MUX selection with 64 channels: written twice each,
// 32 channels fill the 64-channel selection area.
constexpr int kCwMux64Channels = 32;
constexpr int kMinRxStart = 3;
constexpr int kEndOfSequence = 3;
constexpr int kCwFocusChannels = 32;
constexpr int kCwFocusAperture = 16;
// The CW receive entry gives each element's receive delay as a path
// difference in tenths of a micron; at c metres per second a tenth of a
// micron takes 100 / c nanoseconds. The VCA phases go in 50 ns steps.
constexpr double kDelayStepNsAtUnitSpeed = 100.0;
constexpr double kPhaseStepNs = 50.0;

using vrk::seq::saturate;

}  // namespace

void SequencerDoppler::updateGeometry() {
    if (!apertureGeometry) {
        return;
    }
    DopplerApertureGeometry& geometry = *apertureGeometry;
    geometry.reset();
    int distance = GetUSDistance(0, static_cast<int>(svSizeSamples * 0.5 + svStartSamples),
                                 samplingFreq, m_soundVelocity);
    distance = std::max(distance, cwFDistMin);
    distance = std::min(distance, cwFDistMax);
    cwFocusDistance = distance;
    cwLineAngle = static_cast<double>(ComputeAngle(mLine(), lineDensity, deviation)) + steerAngle;
    const int angle = static_cast<int>(cwLineAngle);
    // The figures go where the library's other diagnostics go, as a whole
    // line: a client may use its standard output for its own data.
    std::fprintf(stderr, "%6d %.4f %.4f\n", cwFocusDistance, angle * 0.001, cwAngle * 0.001);
    geometry.setGeometry(m_probe != nullptr ? m_probe->elements : 0, lineDensity,
                         m_probe != nullptr ? m_probe->pitch : 0, cwFocusDistance, angle);
    geometry.addRecord(
        {DopplerApertureGeometry::kTransmit, cwTxCenter, cwTxMaxAperture / 2, 0, 0, pwFreq});
    // The board receives on the CW receive entry's 32 elements whatever
    // receive aperture is asked for: all of them are kept clear of the
    // transmit group.
    geometry.addRecord({DopplerApertureGeometry::kReceive, cwRxCenter,
                        std::max(cwRxMaxAperture / 2, kCwFocusAperture), 0, 0, pwFreq});
    geometry.txCenter = cwTxCenter;
    geometry.rxCenter = cwRxCenter;
    aperturesSeparated = geometry.separateApertures();
    if (!aperturesSeparated) {
        std::fputs(
            "SequencerDoppler::Calculate() CW Rx aperture does not fit beside the Tx "
            "aperture\n",
            stderr);
    }
    geometry.computeRecords();
    geometryDirty = false;
}

bool SequencerDoppler::buildCwTable(int* counter) {
    if (!apertureGeometry) {
        return false;
    }
    const int line = apertureGeometry->lineOf(apertureGeometry->txCenter);
    const int before = *counter;
    AddLine(counter, line, kDopplerKind, line, kDopplerKind, 0, 0);
    if (*counter == before) {
        std::fputs("SequencerDoppler::CalcSequencingTable() No CW line entries\n", stderr);
        return false;
    }
    m_raylineTable->setRaylineParameter(*counter - 1, 0, lineControl, kEndOfSequence);
    return true;
}

void SequencerDoppler::addCwRayline(int* counter, int nextLine, int nextKind, int noSample) {
    if (!m_raylineTable || !m_filterCompoundTable || !m_shootTable || !m_focusTable) {
        return;
    }
    // The CW entries are stored under the transmit centre's line, and found
    // under it: the receive centre's line has no entry of its own.
    const Shoot* shoot = nullptr;
    const Focus* focus = nullptr;
    int shootAddress = 0;
    int focusAddress = 0;
    if (!FindDopplerEntries(&shoot, &shootAddress, &focus, &focusAddress)) {
        return;
    }
    const Shoot* nextShoot = shoot;
    const Focus* nextFocus = focus;
    int nextShootAddress_ = shootAddress;
    if (nextKind != kDopplerKind || nextLine != DopplerKeyLine()) {
        FindShoot(nextLine, nextKind, 0, 0, &nextShoot, &nextShootAddress_, 0);
        int unused = 0;
        FindFocus(nextLine, nextKind, &nextFocus, &unused, 0);
        if (nextShoot == nullptr || nextFocus == nullptr) {
            return;
        }
    }
    const int r = *counter;
    RaylineParameterSet& table = *m_raylineTable;
    // A CW line lasts the Doppler line's duration: 5000 ticks alone, longer
    // where it opens a burst and brings the lines after it back on their
    // grid. Its set-up time for the next line must fall inside it.
    const int32_t duration = dopplerLineDuration;
    m_sequenceDuration = saturate(int64_t{m_sequenceDuration} + duration);
    const int64_t tempo = int64_t{dopplerLineTime} - shoot->getTimeTillCenterAperture() -
                          focus->getTimeTillCenterAperture();
    // The CW line repeats itself: it carries the MUX selection of the line
    // after it in its own record.
    const int channels = getChannelCount();
    const MuxSelection nextMux{nextFocus->getMuxId(), nextFocus->getMuxSelection(),
                               GetChannelsEnableBits(nextFocus, 0), 0};
    if (m_driver != nullptr && m_driver->supports64Channel()) {
        writeCwMux64(table, r, nextMux, channels == 64 ? kCwMux64Channels : channels);
    } else {
        writeMux32(table, r, nextMux, channels);
    }
    dopplerSlot = 0;

    RaylineRecord record;
    record.setDuration(duration);
    record.set(nextLineSetupTime, duration - kLineSetupTicks);
    record.set(tempoBeforeShoot, saturate(std::max<int64_t>(tempo, kMinRxStart)));
    record.set(nextShootAddress, nextShootAddress_);
    record.set(shootEndTime, saturate(int64_t{shoot->getShootSize()} + dopplerLineTime));
    record.setCompound(*m_filterCompoundTable, GetFilterCompoundIndex(kDopplerKind));
    // The CW line has no gain curve of its own.
    record.set(tgcAddress, 0);
    record.set(tgcSize, 0);
    record.set(::lateralTgc, 0);
    record.set(rxStartDelay, dopplerLineTime - kLineTimeMarginTicks);
    record.setFocus(*focus, focusAddress);
    record.set(sampleCount, 0);
    record.set(dopplerLine, 1);
    record.set(dataFormat, kCwDataFormat);
    record.set(lineStartCode, r == 0 ? kDopplerFirstLineStart : kDopplerLineStart);
    record.set(outputMin, -kDopplerOutputLimit);
    record.set(outputMax, kDopplerOutputLimit);
    record.set(cwLine, 1);
    record.set(cwLineExtra, 1);
    if (m_driver != nullptr && m_driver->supportsMla()) {
        record.setMlaMasks(1);
    }
    // The line that opens a burst receives nothing, as a pulsed one does.
    record.set(lineWords, noSample != 0 ? 0 : kCwLineBytes / 4);
    record.set(frameTag, noSample != 0 ? 0 : 1);
    record.set(processingPath, kRfProcessingPath);
    record.write(table, r);
    DirectTransfer(kDopplerKind, noSample != 0 ? 0 : kCwLineBytes, noSample == 0, 0);
    *counter = r + 1;
}

void SequencerDoppler::addCwShoot() {
    if (geometryDirty) {
        updateGeometry();
    }
    // Groups that share elements would receive the transmitter itself.
    if (!apertureGeometry || !aperturesSeparated) {
        return;
    }
    const DopplerApertureGeometry& geometry = *apertureGeometry;
    shootInfo info;
    ShootTable::initInfo(&info);
    info.soundSpeed = m_soundVelocity;
    info.frequency = pwFreq;
    info.pulseCode[0] = '\0';
    for (int i = 0; i < geometry.recordCount(); ++i) {
        const DopplerApertureGeometry::Record record = geometry.getRecord(i);
        if (record.kind != DopplerApertureGeometry::kTransmit) {
            continue;
        }
        info.centerElement = saturate(int64_t{record.center} * 10 + 5);
        info.focusDistance = record.distance;
        info.angle = record.angle;
        info.aperture = record.halfAperture;
        dopplerShootLine = geometry.lineOf(geometry.txCenter);
        info.key =
            static_cast<int32_t>(ShootTable::createIndex(dopplerShootLine, kDopplerKind, 0, 0, 0));
        m_shootTable->add(&info, true);
    }
}

void SequencerDoppler::addCwFocus() {
    focusInfo info;
    m_focusTable->initInfo(&info);
    if (info.channels == 64) {
        info.channels = kCwFocusChannels;
    }
    if (static_cast<int64_t>(m_focusTable->getFocusCount()) > lineDensity) {
        m_focusTable->removeLastFocus();
    }
    if (geometryDirty) {
        updateGeometry();
    }
    if (!apertureGeometry || !aperturesSeparated) {
        return;
    }
    const DopplerApertureGeometry& geometry = *apertureGeometry;
    for (int i = 0; i < geometry.recordCount(); ++i) {
        const DopplerApertureGeometry::Record record = geometry.getRecord(i);
        if (record.kind != DopplerApertureGeometry::kReceive) {
            continue;
        }
        info.soundSpeed = m_soundVelocity;
        info.centerElement = saturate(int64_t{record.center} * 10 + 5);
        info.focusDistance = record.distance;
        info.angle = record.angle;
        info.customDelays = cwRxDelays;
        info.aperture = kCwFocusAperture;
        info.key = static_cast<int32_t>(
            FocusTable::createIndex(geometry.lineOf(geometry.txCenter), kDopplerKind, 0, 0, 0));
        m_focusTable->add(nullptr, &info, FOCUS_CW);
    }
}

bool SequencerDoppler::LoadCW() {
    if (!CwLineSequenced()) {
        return true;
    }
    if (m_driver == nullptr) {
        return false;
    }
    // The transmit period in nanoseconds; a frequency that makes it zero or
    // no number at all gives no phase to take the delays modulo.
    const double periodNs = std::trunc(1.0 / (pwFreq * 0.001) * 1e6);
    if (!(periodNs >= 1.0) || periodNs > 2147483647.0) {
        std::fputs("SequencerDoppler::LoadCW() PW Freq makes no transmit period\n", stderr);
        return false;
    }
    // The VCAs sit on the hardware channels: each receive element's phase
    // goes to the channel the CW receive entry's MUX puts it on.
    const Shoot* shoot = nullptr;
    const Focus* focus = nullptr;
    int shootAddress = 0;
    int focusAddress = 0;
    if (!FindDopplerEntries(&shoot, &shootAddress, &focus, &focusAddress)) {
        std::fputs("SequencerDoppler::LoadCW() No CW receive entry\n", stderr);
        return false;
    }
    const int* channelOf = focus->getMuxId();
    const int64_t period = static_cast<int64_t>(periodNs);
    const double nsPerDelayStep = kDelayStepNsAtUnitSpeed / m_soundVelocity;
    double phases[kCwFocusChannels] = {};
    for (int i = 0; i < kCwFocusChannels; ++i) {
        const int channel = channelOf[i];
        if (channel < 0 || channel >= kCwFocusChannels) {
            continue;
        }
        const double delay = std::fabs(cwRxDelays[i] * nsPerDelayStep);
        phases[channel] = static_cast<double>(static_cast<int64_t>(std::trunc(delay)) % period);
    }
    // A board without a CW transmitter (or one not open) takes no phases:
    // the CW line would run without its transmitter.
    if (!m_driver->loadVCA4CW(phases, kPhaseStepNs, nullptr)) {
        std::fputs("SequencerDoppler::LoadCW() CW VCA failure\n", stderr);
        return false;
    }
    m_driver->programCwParams(pwFreq * 1e-6, cwReadFreq, cwAccumSamples, cwGainAD);
    return true;
}
