#include <vrk_driver/QelDriver.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/SequencerColor.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_seq/shootInfo.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "GainCurveEnds.h"
#include "GainEntries.h"
#include "LineKindsAndBoardLimits.h"
#include "PulseRepetition.h"
#include "RaylineRecord.h"
#include "Saturate.h"

namespace {

using vrk::seq::analogCurveStart;
using vrk::seq::kBGainEntry;
using vrk::seq::kBKind;
using vrk::seq::kBlankKind;
using vrk::seq::kDopplerGainEntries;
using vrk::seq::kDopplerGainEntry;
using vrk::seq::kDopplerKind;
using vrk::seq::kLineTimeMarginTicks;
using vrk::seq::kMaxDopplerGainPoints;
using vrk::seq::kSampleClock;
using vrk::seq::kTgcPointMicrons;

constexpr int kMaxColorGain = 1023;

using vrk::seq::saturate;
using vrk::seq::setAnalogCurveEnd;

// Non-finite values give 0; others are clamped inside the int64 range before the cast, and
// saturate fits the result to int32.
int32_t truncated(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    return saturate(static_cast<int64_t>(std::clamp(value, -9.0e18, 9.0e18)));
}

}  // namespace

// The colour code repeats its pulse-code line numPulses times; snprintf cuts a text too long for
// colorPulseText.
void SequencerColor::CalcExcitations() {
    SequencerDoppler::CalcExcitations();
    std::string code;
    getPulseCode(colorPulseLine, code);
    const std::string text = vrk::seq::repeatPulseCode(code, numPulses);
    std::snprintf(colorPulseText, sizeof colorPulseText, "%s", text.c_str());
}

// Every colour line gets its own entry keyed by line and colour kind, all focused at the depth of
// the colour box's middle row: top 100 and bottom 300 give row 200. Densities below 2 add nothing.
void SequencerColor::CalcShootTable() {
    SequencerM::CalcShootTable();
    if (!m_shootTable || colorLineDensity < 2) {
        return;
    }
    const int middle =
        saturate((int64_t{colorLineRect.bottom} - colorLineRect.top) / 2 + colorLineRect.top);
    const int depth = GetUSDistance(0, middle, colorSamplingFreq, m_soundVelocity);
    shootInfo info;
    ShootTable::initInfo(&info);
    info.frequency = colorTxFreq;
    info.focusDistance = depth;
    // CalcExcitations kept the text within the record.
    const size_t length = strnlen(colorPulseText, sizeof info.pulseCode - 1);
    std::memcpy(info.pulseCode, colorPulseText, length);
    info.pulseCode[length] = '\0';
    info.soundSpeed = m_soundVelocity;
    info.aperture =
        static_cast<int32_t>(GetAperture(true, static_cast<unsigned>(std::max(depth, 0)),
                                         static_cast<unsigned>(std::max(colorTxAperture, 0))));
    for (int64_t c = colorLineRect.left; c <= colorLineRect.right; ++c) {
        const int line = static_cast<int>(c);
        info.centerElement = ComputeElement(line, colorLineDensity, 1);
        info.angle = ComputeAngle(line, colorLineDensity, colorSteer);
        info.key = static_cast<int32_t>(ShootTable::createIndex(line, kColorKind, 0, 0, 0));
        m_shootTable->add(&info, false);
    }
}

// Dereferences m_probe; CalcFocusTable checks it before calling.
vrk::FocusCacheFile::Header SequencerColor::colorCacheKey() const {
    return vrk::FocusCacheFile::makeColorHeader(colorSteer, totalAngle, extensionAngle, m_probe->id,
                                                maxRxAperture, m_soundVelocity, colorLineDensity);
}

void SequencerColor::CalcFocusTable() {
    SequencerM::CalcFocusTable();
    if (m_probe == nullptr || !m_focusTable || !m_rxApertureCurve || colorLineDensity < 2) {
        return;
    }
    const vrk::FocusCacheFile cache(
        m_lutPath,
        vrk::FocusCacheFile::fileName(vrk::FocusCacheFile::Kind::Color, getChannelCount()));
    // Foci from firstColor on are the colour ones; only they are dropped when a cache read fails.
    const unsigned int firstColor = m_focusTable->getFocusCount();
    // One entry more than the density: lines 0 to the density itself.
    const int entries = colorLineDensity + 1;
    // With a file, a focus that cannot be added ends the pass with false; without one, failures
    // are passed over and the pass returns true.
    auto addAll = [&](FILE* file) {
        focusInfo info;
        m_focusTable->initInfo(&info);
        info.focusDistance = m_probe->maxFocusDistance;
        info.apertureCurve = m_rxApertureCurve.get();
        info.soundSpeed = m_soundVelocity;
        for (int c = 0; c < entries; ++c) {
            info.centerElement = ComputeElement(c, colorLineDensity, 1);
            info.angle = ComputeAngle(c, colorLineDensity, colorSteer);
            info.key = static_cast<int32_t>(FocusTable::createIndex(c, kColorKind, 0, 0, 0));
            if (m_focusTable->add(file, &info, FOCUS_FOCUSED) == nullptr && file != nullptr) {
                return false;
            }
        }
        return true;
    };
    vrk::FocusCacheFile::File file;
    if (cache.enabled()) {
        file = cache.find(colorCacheKey(), m_rxApertureCurve->GetValues(), entries);
    }
    // A cache entry that cannot be read to its end is not used: what was
    // read of it is dropped and the foci are computed.
    if (!file || !addAll(file.get())) {
        file.reset();
        while (m_focusTable->getFocusCount() > firstColor) {
            m_focusTable->removeLastFocus();
        }
        addAll(nullptr);
        // Only computed foci are written to the cache, starting at firstColor.
        CacheFociOnceLoaded(vrk::FocusCacheFile::Kind::Color, colorCacheKey(), firstColor);
    }
    file.reset();
    m_focusTable->buildDataTableToLoad(1);
}

void SequencerColor::CalcSecondLineTables() {
    // The Doppler entries lie before the colour entries: both tables are
    // built again whole.
    CalcShootTable();
    CalcFocusTable();
}

void SequencerColor::CalcTGCTable() {
    SequencerDoppler::CalcTGCTable();
    // The colour entries are added only when the Doppler step left exactly kDopplerGainEntries
    // curves, so a skipped Doppler step adds none.
    if (m_gainTable && m_gainTable->getNumCurves() == kDopplerGainEntries) {
        const double sampleSize = vrk_utils::GetSampleSize(samplingFreq, m_soundVelocity);
        int points = truncated(static_cast<double>(int64_t{imageRect.bottom} - imageRect.top) *
                               sampleSize / kTgcPointMicrons);
        points = std::clamp(points, 0, kMaxDopplerGainPoints);
        // The curve points are capped after the cap of the points, so that
        // neither exceeds the entry's limit.
        int curvePoints = std::clamp(pwGainCurveDepth / kTgcPointMicrons, 0, points);
        if (curvePoints == 0) {
            curvePoints = points;
        }
        int m1 = 0;
        int m2 = 0;
        if (m_driver != nullptr) {
            const std::pair<int, int> multipliers = m_driver->getGainMultiplier();
            m1 = multipliers.first;
            m2 = multipliers.second;
        }
        // Each gain is a driver multiplier scaled by colorGain percent and clamped to 0..1023, 0
        // without a driver: multiplier 800 at colorGain 50 gives 400.
        const int g1 =
            saturate(std::clamp<int64_t>(int64_t{m1} * colorGain / 100, 0, kMaxColorGain));
        const int g2 =
            saturate(std::clamp<int64_t>(int64_t{m2} * colorGain / 100, 0, kMaxColorGain));
        m_gainTable->addCurve(colorTgcAnalog, 0, 3000, colorTgcDigital, g1, g2, points,
                              curvePoints);
        // Copies of the B, colour, colour and Doppler entries follow the colour curve; each
        // entry's analog curve is then made to end where the curve of the kind it leads into
        // starts.
        m_gainTable->addCopy(kBGainEntry);
        m_gainTable->addCopy(kColorGain);
        m_gainTable->addCopy(kColorGain);
        m_gainTable->addCopy(kDopplerGainEntry);
        const int colorStart = analogCurveStart(*m_gainTable, kColorGain);
        const int bStart = analogCurveStart(*m_gainTable, kBGainEntry);
        const int dopplerStart = analogCurveStart(*m_gainTable, kDopplerGainEntry);
        setAnalogCurveEnd(*m_gainTable, kColorGain, colorStart);
        setAnalogCurveEnd(*m_gainTable, kBToColorGain, colorStart);
        setAnalogCurveEnd(*m_gainTable, kColorToBGain, bStart);
        setAnalogCurveEnd(*m_gainTable, kColorToDopplerGain, dopplerStart);
        setAnalogCurveEnd(*m_gainTable, kDopplerToColorGain, colorStart);
        m_gainTable->buildDataTableToLoad();
    }

    // Rebuilt on every call, even when the gain entries were skipped: one value per colour line,
    // mirrored about the centre, so density 5 with half 2 uses positions 0, 1, 2, 1, 0.
    colorLateralGains.clear();
    const int half = colorLineDensity / 2;
    for (int i = 0; i < colorLineDensity; ++i) {
        const int position = i < half ? i : colorLineDensity - i - 1;
        colorLateralGains.push_back(
            DynamicReceptionFunction::cGetCurveValue(colorTgcLateral, half, 2000, position));
    }
}

// The order of the tests matters: colour before B and blank before B both take kColorToBGain, and
// pairs matched here never reach SequencerDoppler's choice.
int SequencerColor::GetTGCLine(int line, int kind, int nextKind, int zone) {
    const bool colorOrBlank = kind == kColorKind || kind == kBlankKind;
    if (kind == kColorKind && nextKind == kBKind) {
        return kColorToBGain;
    }
    if (kind == kColorKind && nextKind == kBlankKind) {
        return kColorGain;
    }
    if (kind == kBKind && nextKind == kColorKind) {
        return kBToColorGain;
    }
    if (kind == kBlankKind && nextKind == kBKind) {
        return kColorToBGain;
    }
    if (kind == kDopplerKind && (nextKind == kColorKind || nextKind == kBlankKind)) {
        return kDopplerToColorGain;
    }
    if (kind == kDopplerKind && nextKind == kDopplerKind) {
        return kDopplerGainEntry;
    }
    if (colorOrBlank && nextKind == kDopplerKind) {
        return kColorToDopplerGain;
    }
    if (colorOrBlank && nextKind == kColorKind) {
        return kColorGain;
    }
    return SequencerDoppler::GetTGCLine(line, kind, nextKind, zone);
}

void SequencerColor::SetupSequencing() {
    SequencerDoppler::SetupSequencing();
    // colorLineTime is 0 when either table is missing.
    colorLineTime = m_focusTable && m_shootTable
                        ? saturate(int64_t{m_focusTable->getMaxRxTime(kColorKind)} +
                                   m_shootTable->getMaxTxTime(kColorKind) + kLineTimeMarginTicks)
                        : 0;
    // Ticks per sample use integer division and are 0 at a non-positive frequency, which makes the
    // start ticks 0.
    const int bTicksPerSample = samplingFreq > 0 ? kSampleClock / samplingFreq : 0;
    svStartTicks = saturate(int64_t{bTicksPerSample} * svStartSamples);
    const int colorTicksPerSample = colorSamplingFreq > 0 ? kSampleClock / colorSamplingFreq : 0;
    colorStartTicks = saturate(int64_t{colorTicksPerSample} * colorRect.top);
}
