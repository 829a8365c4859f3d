/*
 * Turns the B-mode sequencer's pulled settings into its hardware tables: focal zones with their
 * sample ranges and line durations, then the focus, shoot, gain, envelope, receive FIR and
 * filter-compound tables. CalcFocusDistances fills focusDepths, zoneStartTicks, zoneSamples and
 * zoneLineDurations. CalcShootTable and CalcTGCTable loop over those zones, so CalcFocusDistances
 * must run before them. The focus table is read from a cache file when the lookup gives one.
 * Computed foci are queued and written to the cache only after Load succeeds. The envelope is two
 * CompressionLut tables chained into one 16384-entry EnvelopeTable.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/CompressionLut.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/EnvelopeTable.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/FocusCacheFile.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "GainEntries.h"
#include "Saturate.h"

namespace {

using vrk::seq::kBZoneGainEntries;
using vrk::seq::kTgcPointMicrons;

// Highest TGC point position: zone ends in CalcTGCTable and the filter depths in
// CalcFilterCompoundTable are clamped to it.
constexpr int kMaxTgcPoints = 2040;
// The envelope covers every 14-bit input, 2^14 = 16384 of them; kEnvelopeMax, 16383, is the top
// index for the first table's input window and its output range.
constexpr int kEnvelopeEntries = 16384;
constexpr int kEnvelopeMax = kEnvelopeEntries - 1;
// Turns a 14-bit level into a fraction of full scale: an envelopeNoise of 4096 becomes 0.25.
constexpr double kFourteenBitScale = 6.103515625e-5;  // 1 / 16384
// A zone's line runs this long past the zone's last sample (its tempo
// delay and its samples); the last zone's line, down to the image's bottom,
// runs the extra ticks more. Both are the B zones' own figures: the Doppler
// slot's tail and the acquisition tail, of the same sizes, are counted from
// other points of their lines.
constexpr int kZoneOverheadTicks = 650;
constexpr int kLastZoneExtraTicks = 128;
// Zone 0's pulse code in CalcShootTable while the near focus is on and no per-focus frequency
// overrides it.
constexpr const char* kNearFocusPulseCode = "+-";

using vrk::seq::saturate;

// NaN and infinities give 0. Finite values are clamped into int64 range first so the cast is
// defined. The cast truncates toward zero (2.9 gives 2, -2.9 gives -2) before saturate narrows the
// result.
int truncateToInt(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    return saturate(static_cast<int64_t>(std::clamp(value, -9.0e18, 9.0e18)));
}

// A sample count in TGC points at the given sample size.
int pointsOf(int64_t samples, double sampleSize) {
    // The product is taken in double so large sample counts do not overflow before the division.
    return truncateToInt(static_cast<double>(samples) * sampleSize / kTgcPointMicrons);
}

// Zeroing the whole struct makes the parameter slots past parameterCount, and any field a caller
// leaves unset, read 0.
CompressionLut::Parameters zeroedParameters() {
    CompressionLut::Parameters parameters;
    std::memset(&parameters, 0, sizeof parameters);
    return parameters;
}

// Entry i of a table of 2^bits entries, 0 where the table could not be made.
int entryOf(const void* table, int width, int i) {
    if (table == nullptr) {
        return 0;
    }
    // Width 2 reads 16-bit entries and any other width reads 8-bit ones. i is not checked, so
    // callers keep it below the table's size, as chainTables does with 0 to 16383.
    return width == 2 ? static_cast<const uint16_t*>(table)[i]
                      : static_cast<const uint8_t*>(table)[i];
}

// The highest output of the second table: the saturation in percent of the
// 8-bit range, clipped at the entry's largest value (above 100 % the image
// saturates sooner, it does not wrap).
int saturationLevel(int32_t percent) {
    // Worked: 50 % gives 50 * 255 / 100 = 127 after integer division; 120 % gives 306, clipped to
    // 255. The product is formed in 64 bits so large percentages do not overflow.
    return static_cast<int>(std::min<int64_t>(int64_t{percent} * 255 / 100, 255));
}

// The envelope: the 14-bit value through the first table, its output
// through the second. False, with the table left as it was, when either
// shape refuses its settings.
bool chainTables(CompressionLut& first, CompressionLut& second, EnvelopeTable& envelope) {
    // getTable may give null when a shape cannot be built from its parameters. In that case the
    // envelope table is not touched, and both callers set envelopeComputed to false.
    const void* firstTable = first.getTable();
    const void* secondTable = second.getTable();
    if (firstTable == nullptr || secondTable == nullptr || !first.hasShapeValues() ||
        !second.hasShapeValues()) {
        return false;
    }
    std::string entries(kEnvelopeEntries, '\0');
    for (int i = 0; i < kEnvelopeEntries; ++i) {
        // The first table's output is clamped to 0..16383 so it can index the second table, which
        // also takes 14-bit input.
        const int middle =
            std::clamp(entryOf(firstTable, first.getEntryWidth(), i), 0, kEnvelopeMax);
        entries[static_cast<size_t>(i)] =
            static_cast<char>(entryOf(secondTable, second.getEntryWidth(), middle));
    }
    envelope.createFromData(entries.data(), kEnvelopeEntries);
    return true;
}

}  // namespace

// Splits the image's depth into focal zones, one per focus that still holds samples. Each zone
// runs from the previous zone's end to a boundary between its focus and the next, in samples. For
// each zone the method records a start in ticks, a sample count and a line duration. With no probe
// it returns before the clear, keeping the old zones; the later early return leaves them all
// empty.
void SequencerB::CalcFocusDistances() {
    if (m_probe == nullptr) {
        return;
    }
    focusDepths.clear();
    zoneStartTicks.clear();
    zoneSamples.clear();
    zoneLineDurations.clear();
    const int sampleMicrons =
        truncateToInt(vrk_utils::GetSampleSize(samplingFreq, m_soundVelocity));
    // Both the divisor of ticksPerSample and the boundary division by sampleMicrons must be
    // nonzero.
    if (samplingFreq / 1000 == 0 || sampleMicrons < 1) {
        return;
    }
    // Worked: samplingFreq 20,000,000 gives 40000 / 20000 = 2 ticks per sample.
    const int64_t ticksPerSample = 40000 / (samplingFreq / 1000);

    const int64_t span = focusSpan;
    // Spreads the foci evenly around focusDepth. Three foci at depth 10000 and span 5000 start at
    // 5000, giving 5000, 10000 and 15000. Four foci start at 10000 - 5000 - 2500 = 2500, giving
    // 2500, 7500, 12500 and 17500, centred the same way.
    const int64_t first = focusCount % 2 != 0 ? focusDepth - ((focusCount - 1) / 2) * span
                                              : focusDepth - (focusCount / 2 - 1) * span - span / 2;
    // The near focus is a zone above the others: one at or below the first
    // focus would put the zones out of depth order.
    std::vector<int32_t> depths;
    // nearFocusDepth is scaled by 1000 to the units of the other focus depths; the 64-bit product
    // keeps large values from overflowing before saturate.
    const int64_t nearDepth = int64_t{nearFocusDepth} * 1000;
    const bool nearFocusListed = nearFocusEnable != 0 && nearDepth < first;
    if (nearFocusListed) {
        depths.push_back(saturate(nearDepth));
    } else {
        nearFocusEnable = 0;
    }
    for (int k = 0; k < focusCount; ++k) {
        depths.push_back(saturate(first + k * span));
    }

    // The probe's minimum line duration scaled by 1000 / 25: a value of 100 gives 4000 ticks.
    // Every zone's duration is raised to at least this.
    const int64_t minLineTicks = int64_t{m_probe->minLineDuration} * 1000 / 25;
    const int64_t tempo = extensionAngle != 0 ? tempoDelayZeroExt : tempoDelayZero;
    const int64_t top = imageRect.top;
    const int64_t bottom = imageRect.bottom;
    // p is where the previous zone ended, in samples; the first zone starts at the image's top.
    int64_t p = top;
    const size_t count = depths.size();
    for (size_t i = 0; i < count; ++i) {
        int64_t b = bottom;
        if (i + 1 < count) {
            // The boundary sits four fifths of the way from this focus to the next, converted to
            // samples. Foci at 5000 and 10000 give (20000 + 10000) / 5 = 6000, which is 300 with
            // 20-micron samples.
            b = ((4 * int64_t{depths[i]} + depths[i + 1]) / 5) / sampleMicrons;
            // The boundary is then moved down until its offset from the top is a multiple of four.
            // The doubled modulo keeps the remainder in 0..3 even when b lies above the top.
            // Worked: top 0 and b 301 give remainder 1 and b 304.
            const int64_t remainder = ((b - top) % 4 + 4) % 4;
            if (remainder != 0) {
                b += 4 - remainder;
            }
            b = std::min(b, bottom);
        }
        // A zone that ends at or above where the last one ended (or the
        // image's top) holds no sample: it and its focus are dropped.
        if (b <= p) {
            // The later steps give zone 0 the near focus's excitation and
            // gain while this is set; without its zone they would give them
            // to the first plain focal zone.
            if (i == 0 && nearFocusListed) {
                nearFocusEnable = 0;
            }
            continue;
        }
        focusDepths.push_back(depths[i]);
        // The zone's start in ticks: its first sample times the ticks per sample.
        zoneStartTicks.push_back(saturate(p * ticksPerSample));
        zoneSamples.push_back(saturate(b - p));
        // Worked: a zone ending at sample 1000, with 2 ticks per sample and tempo 100, lasts 2000
        // + 100 + 650 = 2750 ticks. It gets 128 more when it reaches the image's bottom.
        int64_t duration = b * ticksPerSample + tempo + kZoneOverheadTicks;
        if (b == bottom) {
            duration += kLastZoneExtraTicks;
        }
        zoneLineDurations.push_back(saturate(std::max(duration, minLineTicks)));
        p = b;
        // From here focusDepths can hold more entries than zoneSamples. Its users take the zone
        // count from zoneSamples and index focusDepths by zone number.
        if (b == bottom) {
            // The foci below the image keep their depths; they have no zone.
            focusDepths.insert(focusDepths.end(), depths.begin() + static_cast<int64_t>(i) + 1,
                               depths.end());
            break;
        }
    }
}

// Curve depths are passed divided by 100: an rxCurveDepth of 20000 gives 200.
void SequencerB::CalcApertureTables() {
    m_rxApertureCurve->CreateFromCurve(rxApertureCurve, 0, maxRxAperture, rxCurveDepth / 100, 0);
    m_txApertureCurve->CreateFromCurve(txApertureCurve, 0, maxTxAperture, txCurveDepth / 100, 0);
}

// Null when there is no probe or the cache is disabled. Otherwise it gives the lookup's result for
// the B key together with the receive aperture values and the line density.
vrk::FocusCacheFile::File SequencerB::FindFocusTable() {
    if (m_probe == nullptr) {
        return nullptr;
    }
    const vrk::FocusCacheFile cache(
        m_lutPath, vrk::FocusCacheFile::fileName(vrk::FocusCacheFile::Kind::B, getChannelCount()));
    if (!cache.enabled()) {
        return nullptr;
    }
    return cache.find(BCacheKey(), m_rxApertureCurve->GetValues(), lineDensity);
}

// Needs a probe: m_probe is read without a check, and both callers here test it first.
vrk::FocusCacheFile::Header SequencerB::BCacheKey() const {
    return vrk::FocusCacheFile::makeBHeader(lineDensity, deviation, totalAngle, extensionAngle,
                                            m_probe->id, maxRxAperture, m_soundVelocity);
}

// Queues a cache write of the foci from firstFocus up to the table's focus count at the time of
// the call. Nothing is queued without a focus table. The write itself happens in Load.
void SequencerB::CacheFociOnceLoaded(vrk::FocusCacheFile::Kind kind,
                                     const vrk::FocusCacheFile::Header& key,
                                     unsigned int firstFocus) {
    if (m_focusTable) {
        m_fociToCache.push_back({kind, key, firstFocus, m_focusTable->getFocusCount()});
    }
}

void SequencerB::ForgetFociToCache() {
    m_fociToCache.clear();
}

// The queued foci are stored only when the base Load reports success and both tables exist. The
// queue is emptied in every case, so a failed load never writes them later.
bool SequencerB::Load(bool force) {
    const bool loaded = Sequencer::Load(force);
    if (loaded && m_focusTable && m_rxApertureCurve) {
        for (const FociToCache& entry : m_fociToCache) {
            const vrk::FocusCacheFile cache(
                m_lutPath, vrk::FocusCacheFile::fileName(entry.kind, getChannelCount()));
            cache.store(entry.key, m_rxApertureCurve->GetValues(), *m_focusTable, entry.firstFocus,
                        entry.endFocus);
        }
    }
    m_fociToCache.clear();
    return loaded;
}

// Fills the focus table with one focused entry per line, read from the cache when a file is found
// and computed otherwise, then builds the data to load.
void SequencerB::CalcFocusTable() {
    if (m_probe == nullptr || !m_focusTable) {
        return;
    }
    // With a file, entries are read from it, and a null result from add makes the lambda report
    // failure. With no file the entries are computed, and a null result does not stop the loop.
    auto addAll = [this](FILE* file) {
        m_focusTable->deleteAll();
        focusInfo info;
        m_focusTable->initInfo(&info);
        info.focusDistance = m_probe->maxFocusDistance;
        info.soundSpeed = m_soundVelocity;
        info.apertureCurve = m_rxApertureCurve.get();
        info.channels = getChannelCount();
        info.reuseAddress = 0;
        for (int i = 0; i < lineDensity; ++i) {
            info.centerElement = ComputeElement(i, lineDensity, 1);
            info.angle = ComputeAngle(i, lineDensity, deviation);
            // Only the line number varies in the key; the other index fields stay 0, giving one
            // entry per line.
            info.key = static_cast<int32_t>(FocusTable::createIndex(i, 0, 0, 0, 0));
            if (m_focusTable->add(file, &info, FOCUS_FOCUSED) == nullptr && file != nullptr) {
                return false;
            }
        }
        return true;
    };
    // Drops entries queued by an earlier call, so a later Load does not store foci made under an
    // older key.
    ForgetFociToCache();
    vrk::FocusCacheFile::File file = FindFocusTable();
    // A cache entry that cannot be read to its end is not used: the foci are computed.
    if (!file || !addAll(file.get())) {
        // Closes the partly read file before the foci are computed from scratch; deleteAll in the
        // lambda empties the partial entries.
        file.reset();
        addAll(nullptr);
        // Only computed foci are queued; foci read from the cache are not written back.
        CacheFociOnceLoaded(vrk::FocusCacheFile::Kind::B, BCacheKey());
    }
    file.reset();
    m_focusTable->buildDataTableToLoad(1);
}

// Each of the five excitations gets the transmit frequency and its style's pulse code repeated
// pulseCount times. Worked: a 2-character code with pulseCount 3 gives 6 characters. An empty
// code, or a pulseCount of 0 or less, gives an empty string.
void SequencerB::CalcExcitations() {
    for (int e = 0; e < 5; ++e) {
        excitationFrequencies[e] = txFreq;
        std::string code;
        getPulseCode(excitationStyles[e], code);
        // Only whole repetitions that fit the code's 95 characters are kept.
        std::string repeated;
        // kRoom leaves space for the terminating null that snprintf writes.
        constexpr size_t kRoom = sizeof excitationPulseCodes[e] - 1;
        for (int k = 0; k < pulseCount && !code.empty() && repeated.size() + code.size() <= kRoom;
             ++k) {
            repeated += code;
        }
        std::snprintf(excitationPulseCodes[e], sizeof excitationPulseCodes[e], "%s",
                      repeated.c_str());
    }
}

// After a blank line, adds one entry per focal zone, per repeated transmission and per transmitted
// line, stepping lineRect's lines by mlaCount. It needs the zones from CalcFocusDistances. It also
// needs an mlaCount of at least 1, which ValidateVariables requires; a step of 0 would never end
// the loop.
void SequencerB::CalcShootTable() {
    if (!m_shootTable) {
        return;
    }
    m_shootTable->deleteAll();
    m_shootTable->addBlankLine();
    shootInfo info;
    ShootTable::initInfo(&info);
    info.soundSpeed = m_soundVelocity;
    const int zones = static_cast<int>(zoneSamples.size());
    for (int z = 0; z < zones; ++z) {
        const int depth = focusDepths[static_cast<size_t>(z)];
        info.focusDistance = depth;
        // The cap of 5 matches the five excitations indexed by t.
        for (int t = 0; t < identicalLines && t < 5; ++t) {
            for (int64_t i = lineRect.left; i <= lineRect.right; i += mlaCount) {
                const int line = static_cast<int>(i);
                info.aperture =
                    static_cast<int32_t>(GetAperture(true, static_cast<unsigned>(depth), 0));
                const char* code = excitationPulseCodes[t];
                info.frequency = excitationFrequencies[t];
                // Precedence: the per-focus frequencies of the first five zones come first, then
                // the near focus on zone 0, then the excitation of repetition t. A per-focus
                // frequency takes zone z's excitation code, not repetition t's.
                if (differentFocalFrequency != 0 && z < 5) {
                    info.frequency = focalFrequencies[z];
                    code = excitationPulseCodes[z];
                } else if (nearFocusEnable != 0 && z == 0) {
                    info.frequency = nearFocusFreq;
                    code = kNearFocusPulseCode;
                }
                std::snprintf(info.pulseCode, sizeof info.pulseCode, "%s", code);
                info.centerElement = ComputeElement(line, lineDensity, mlaCount);
                info.angle = ComputeAngle(line, lineDensity, deviation);
                info.adjustedDelay = GetAdjustedDelay(info.angle);
                // With MLA (mlaCount 2 or more) five zero-delay pairs are set, otherwise none.
                info.zeroDelayPairs = mlaCount < 2 ? 0 : 5;
                // The key holds the line, the zone and the repetition, so each combination is its
                // own entry.
                info.key = static_cast<int32_t>(ShootTable::createIndex(line, 0, z, t, 0));
                m_shootTable->add(&info, false);
            }
        }
    }
}

// Builds the envelope from a knee curve over the 14-bit input, followed by a second shape chosen
// by lutParams[0]. The second table's input window comes from lutParams[1] and [2], and
// envelopeSaturation sets its output top. envelopeComputed records whether a table was made.
void SequencerB::CalcEnvelopeTable() {
    if (!m_envelopeTable) {
        return;
    }
    CompressionLut first;
    CompressionLut::Parameters parameters = zeroedParameters();
    parameters.shape = CompressionLut::KNEE;
    parameters.parameterCount = 4;
    // Noise and zero levels arrive in 14-bit units and are passed as fractions. The last parameter
    // is the dynamic range plus addDb, summed in 64 bits.
    parameters.parameters[0] = envelopeNoise * kFourteenBitScale;
    parameters.parameters[1] = envelopeZeroLevel * kFourteenBitScale;
    parameters.parameters[2] = envelopeGamma;
    parameters.parameters[3] = static_cast<double>(int64_t{dynamicRange} + addDb);
    parameters.inputBits = 14;
    parameters.bytesPerEntry = 2;
    first.setParameters(parameters);
    first.setInputWindow(0, kEnvelopeMax);
    first.setOutputRange(0, kEnvelopeMax);

    CompressionLut second;
    parameters = zeroedParameters();
    const int32_t* lut = lutParams.get();
    // lutParams[0] picks the shape: 1 two-sided sigmoid, 2 gamma, 3 sigmoid, and anything else
    // linear with no parameters.
    switch (lut[0]) {
        case 1:
            parameters.shape = CompressionLut::TWO_SIDED_SIGMOID;
            parameters.parameterCount = 4;
            parameters.parameters[0] = lut[5] * 0.0001;
            parameters.parameters[1] = lut[6] * 0.0001;
            // These two map 5000 to 0.0 and 6000 to 1.0; parameters 0 and 1 above map 10000 to
            // 1.0.
            parameters.parameters[2] = lut[3] * 0.001 - 5.0;
            parameters.parameters[3] = lut[4] * 0.001 - 5.0;
            break;
        case 2:
        case 3:
            parameters.shape = lut[0] == 2 ? CompressionLut::GAMMA : CompressionLut::SIGMOID;
            parameters.parameterCount = 1;
            // Worked: a lutParams[3] of 9 gives (9 + 1) * 0.1 = 1.0.
            parameters.parameters[0] = (lut[3] + 1.0) * 0.1;
            break;
        default:
            parameters.shape = CompressionLut::LINEAR;
            parameters.parameterCount = 0;
            break;
    }
    parameters.inputBits = 14;
    parameters.bytesPerEntry = 1;
    second.setParameters(parameters);
    // The window bounds are in hundredths of a percent of 16383: 10000 gives 16383, and 5000 gives
    // 8191.5, truncated to 8191.
    second.setInputWindow(truncateToInt(lut[1] * 16383.0 * 0.0001),
                          truncateToInt(lut[2] * 16383.0 * 0.0001));
    second.setOutputRange(0, saturationLevel(envelopeSaturation));
    envelopeComputed = chainTables(first, second, *m_envelopeTable);
    if (!envelopeComputed) {
        std::fputs("SequencerB::CalcEnvelopeTable() The envelope settings make no table\n", stderr);
    }
}

// Same chain as CalcEnvelopeTable, but the first table is a decibel conversion and the second a
// decibel window with the pivot settings. Only lutParams[1] and [2] are read here, for the second
// table's window.
void SequencerB::CalcEnvelopeTable_Zelmar() {
    if (!m_envelopeTable) {
        return;
    }
    CompressionLut first;
    CompressionLut::Parameters parameters = zeroedParameters();
    parameters.shape = CompressionLut::DECIBEL_CONVERSION;
    parameters.parameterCount = 2;
    // Both tables are given the same dynamicRange + 15 and minDataVal.
    parameters.parameters[0] = static_cast<double>(int64_t{dynamicRange} + 15);
    parameters.parameters[1] = minDataVal;
    parameters.inputBits = 14;
    parameters.bytesPerEntry = 2;
    first.setParameters(parameters);
    first.setInputWindow(0, kEnvelopeMax);
    first.setOutputRange(0, kEnvelopeMax);

    CompressionLut second;
    parameters = zeroedParameters();
    parameters.shape = CompressionLut::DECIBEL_WINDOW;
    parameters.parameterCount = 4;
    parameters.parameters[0] = static_cast<double>(int64_t{dynamicRange} + 15);
    parameters.parameters[1] = minDataVal;
    parameters.parameters[2] = pivotIn;
    parameters.parameters[3] = pivotOut;
    parameters.inputBits = 14;
    parameters.bytesPerEntry = 1;
    second.setParameters(parameters);
    const int32_t* lut = lutParams.get();
    second.setInputWindow(truncateToInt(lut[1] * 16383.0 * 0.0001),
                          truncateToInt(lut[2] * 16383.0 * 0.0001));
    second.setOutputRange(0, saturationLevel(envelopeSaturation));
    envelopeComputed = chainTables(first, second, *m_envelopeTable);
    if (!envelopeComputed) {
        std::fputs("SequencerB::CalcEnvelopeTable_Zelmar() The envelope settings make no table\n",
                   stderr);
    }
}

// Rebuilds each of the three receive FIR sets that exists. Each gets a constant entry first, then
// the precomputed filter named by the set's ID and shift, taken from m_fwPath.
void SequencerB::CalcReceiveFIRsTable() {
    for (int set = 0; set < 3; ++set) {
        HardwareFIRFilter* filter = m_firFilters[set].get();
        if (filter == nullptr) {
            continue;
        }
        filter->DeleteAll();
        filter->AddConstant(127, 0, 0);
        filter->AddPrecomputedFilter(m_fwPath, rxFilterIds[set], rxFilterShifts[set]);
    }
}

// Writes exactly kBZoneGainEntries gain entries: one per focal zone, then zero-valued linear ones
// past the last zone. It then computes the per-line lateral gains.
void SequencerB::CalcTGCTable() {
    if (!m_gainTable) {
        return;
    }
    m_gainTable->deleteAll();
    const double sampleSize = vrk_utils::GetSampleSize(samplingFreq, m_soundVelocity);
    const int zones = static_cast<int>(zoneSamples.size());
    const int bottomPoints = pointsOf(imageRect.bottom, sampleSize);
    int64_t end = imageRect.top;
    for (int k = 0; k < kBZoneGainEntries; ++k) {
        if (k >= zones) {
            m_gainTable->addLinear(0, 0, 0, 0, 2);
            continue;
        }
        // end accumulates each zone's length in TGC points and is clamped to kMaxTgcPoints. The
        // last zone then reaches 10 points further, after the clamp.
        end = std::min<int64_t>(end + pointsOf(zoneSamples[static_cast<size_t>(k)], sampleSize),
                                kMaxTgcPoints);
        const bool last = k == zones - 1;
        if (last) {
            end += 10;
        }
        int64_t gain = int64_t{generalGain} + generalGainOffset;
        // The near focus's zone 0 gets its extra offset; the sum is taken in 64 bits and
        // saturated.
        if (k == 0 && nearFocusEnable != 0) {
            gain += nearFocusGainOffset;
        }
        m_gainTable->addTCGCurve(analogTgc, digitalTgc, 0, 3000, 16, 1023, saturate(gain), userTgc,
                                 0, gainCurveDepth / kTgcPointMicrons, saturate(end), bottomPoints,
                                 last, gainVOffset);
    }
    m_gainTable->buildDataTableToLoad();

    lateralGains.clear();
    // Lateral gains are symmetric about the middle, with each line's position being its distance
    // from the nearer edge. lineDensity 5 gives positions 0, 1, 2, 1, 0; lineDensity 6 gives 0, 1,
    // 2, 2, 1, 0.
    const int half = lineDensity / 2;
    for (int i = 0; i < lineDensity; ++i) {
        const int position = i < half ? i : lineDensity - i - 1;
        lateralGains.push_back(
            DynamicReceptionFunction::cGetCurveValue(lateralTgc, half, 2000, position));
    }
}

// Splits the image's depth into three filter zones. a and b are filter depths A and B in TGC
// points, and c is what remains of the image's height, at least 3 points. Worked: an image 1000
// points high with a = 200 and b = 300 leaves c = 500.
void SequencerB::CalcFilterCompoundTable() {
    if (!m_filterCompoundTable) {
        return;
    }
    m_filterCompoundTable->deleteAll();
    const double sampleSize = vrk_utils::GetSampleSize(samplingFreq, m_soundVelocity);
    const int a = std::min(filterDepthA / kTgcPointMicrons, kMaxTgcPoints);
    const int b = std::min(filterDepthB / kTgcPointMicrons, kMaxTgcPoints);
    const int c = saturate(std::max<int64_t>(
        int64_t{pointsOf(int64_t{imageRect.bottom} - imageRect.top, sampleSize)} - a - b, 3));
    m_filterCompoundTable->addConstant(64, 64, 64, 0);
    // Receive FIR type 1 blends the three filters across the zones using the compounding levels
    // and envelope amplifications. Any other type adds one constant entry carrying amplification
    // A.
    if (rxFirType == 1) {
        const int32_t* l = compoundLevels;
        m_filterCompoundTable->addTripleFilterCurve(
            0, 64, a, b, c, rxFiltersOverlap, compoundBeforeCompression == 0, l[0], l[1], l[2],
            l[3], l[4], l[5], l[6], l[7], l[8], envelopeAmplifications[0],
            envelopeAmplifications[1], envelopeAmplifications[2]);
    } else {
        m_filterCompoundTable->addConstant(64, 64, 64, envelopeAmplifications[0]);
    }
    m_filterCompoundTable->buildDataTableToLoad();
}
