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
#include "Saturate.h"

namespace {

using vrk::seq::kDopplerKind;
using vrk::seq::kLineSetupTicks;
using vrk::seq::kMux32MaskBit;
using vrk::seq::kMux32SelectionBit;
using vrk::seq::kMux64SelectionBit;

constexpr int kCwLineTicks = 5000;
constexpr int kMinRxStart = 3;
constexpr int kEndOfSequence = 3;
constexpr int kCwFocusChannels = 32;
constexpr int kCwFocusAperture = 16;
// Receive delays are counted in 6.25 ns steps, the phases in 50 ns steps.
constexpr double kDelayStepNs = 6.25;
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
    geometry.addRecord(
        {DopplerApertureGeometry::kReceive, cwRxCenter, cwRxMaxAperture / 2, 0, 0, pwFreq});
    geometry.txCenter = cwTxCenter;
    geometry.rxCenter = cwRxCenter;
    geometry.separateApertures();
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

void SequencerDoppler::addCwRayline(int* counter, int nextLine, int nextKind) {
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
    auto part1 = [&](raylineParam field, int value) {
        table.setRaylineParameter(r, 1, field, value);
    };
    table.setRaylineParameter(r, 0, lineDuration, kCwLineTicks);
    m_sequenceDuration = saturate(int64_t{m_sequenceDuration} + kCwLineTicks);
    table.setRaylineParameter(r, 0, lineControl, 0);
    const int64_t tempo = int64_t{dopplerLineTime} - shoot->getTimeTillCenterAperture() -
                          focus->getTimeTillCenterAperture();
    table.setRaylineParameter(r, 2, tempoBeforeShoot,
                              saturate(std::max<int64_t>(tempo, kMinRxStart)));
    table.setRaylineParameter(r, 2, nextShootAddress, nextShootAddress_);
    part1(fixed4, 0);
    part1(shootEndTime, saturate(int64_t{shoot->getShootSize()} + dopplerLineTime));
    const int compound = GetFilterCompoundIndex(kDopplerKind);
    part1(compoundAddress, m_filterCompoundTable->getFilterBaseAddr(compound) + 0x10000);
    part1(compoundSize, m_filterCompoundTable->getFilterSize(compound));
    part1(tgcAddress, 0);
    part1(tgcSize, 0);
    part1(::lateralTgc, 0);
    part1(rxStartDelay, dopplerLineTime - 10);
    part1(::focusAddress, focusAddress);
    part1(focusRows, focus->getFocusSize() - 1);
    part1(fifoLoadTime, focus->getLoadFifoValue() + 10);
    part1(fixed15, 0);
    part1(sampleCount, 0);
    part1(identicalLinesCode, 0);
    part1(fixed18, 16);
    for (int field = repeatLine; field <= firDecimationD; ++field) {
        if (field != fixed20) {
            part1(static_cast<raylineParam>(field), 0);
        }
    }
    part1(dopplerLine, 1);
    for (int field = ::compoundBeforeCompression; field <= fixed41; ++field) {
        part1(static_cast<raylineParam>(field), 0);
    }
    part1(dataFormat, 1);
    part1(fixed43, 2);
    const bool wide = m_driver != nullptr && m_driver->supports64Channel();
    const int channels = getChannelCount();
    if (wide) {
        table.setRaylineSelCwMux64(r, nextFocus->getMuxId(), nextFocus->getMuxSelection(),
                                   kMux64SelectionBit, channels == 64 ? 32 : channels);
        part1(fixed44, 0);
    } else {
        table.setRaylineSelMux(r, nextFocus->getMuxId(), nextFocus->getMuxSelection(),
                               GetChannelsEnableBits(nextFocus, 0), kMux32SelectionBit,
                               kMux32MaskBit, channels);
    }
    part1(nextLineSetupTime, dopplerLineDuration - kLineSetupTicks);
    part1(tempoDelay, 0);
    dopplerSlot = 0;
    part1(postAcquisitionTime, 0);
    part1(lineStartCode, r == 0 ? 3 : 2);
    part1(outputMin, -1000);
    part1(outputMax, 1000);
    part1(fixed54, 0);
    part1(cwLine, 1);
    part1(cwLineExtra, 1);
    if (m_driver != nullptr && m_driver->supportsMla()) {
        part1(mlaMaskA, 15);
        part1(mlaMaskB, 0);
    }
    part1(lineWords, 1);
    part1(fixed56, 1);
    part1(frameTag, 1);
    part1(processingPath, 1);
    part1(frameNumberWrap, 16000);
    DirectTransfer(kDopplerKind, 4, true, 0);
    *counter = r + 1;
}

void SequencerDoppler::addCwShoot() {
    if (geometryDirty) {
        updateGeometry();
    }
    if (!apertureGeometry) {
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
    if (!apertureGeometry) {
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
    if (!cwMode || pwLive == 0) {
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
    const int64_t period = static_cast<int64_t>(periodNs);
    double phases[32];
    for (int i = 0; i < 32; ++i) {
        const double delay = std::fabs(cwRxDelays[i] * kDelayStepNs);
        phases[i] = static_cast<double>(static_cast<int64_t>(std::trunc(delay)) % period);
    }
    m_driver->loadVCA4CW(phases, kPhaseStepNs, nullptr);
    m_driver->programCwParams(pwFreq * 1e-6, cwReadFreq, cwAccumSamples, cwGainAD);
    return true;
}
