#include <vrk_driver/QelDriver.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/EnvelopeTable.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerCustom.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_seq/TimeDelays.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/FrameNumber.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "LineKindsAndBoardLimits.h"
#include "RaylineRecord.h"

namespace {

using vrk::seq::kAcquisitionTailTicks;
using vrk::seq::kLineSetupTicks;
using vrk::seq::kSampleClock;
using vrk::seq::RaylineRecord;

// Ticks every line needs beyond its samples, on every board generation.
constexpr int kMinimumLineTicks = 378;
constexpr int kMaxShootEndTime = 2047;
// A custom line's transmit ends this long after its shoot's own length.
constexpr int kShootEndTail = 120;
// The fixed timing of a custom line: the wait before the next shoot and
// the receive start delay, in ticks.
constexpr int kCustomTempoBeforeShoot = 20;
constexpr int kCustomRxStartDelay = 12;
// Custom lines receive through filter-compound entry 0 and filter 0 of
// every FIR bank.
constexpr int kCustomCompoundEntry = 0;
constexpr int kCustomFirFilter = 0;
constexpr int kMaxTgcPoints = 2040;
constexpr int kTgcPointMicrons = 335;
constexpr int kMaxPackedGain = 0xFFF;
constexpr int kMaxMotorSpeed = 0x3FFFC;

int bytesPerSample(int lineType) {
    switch (lineType) {
        case 0:
            return 2;
        case 1:
            return 4;
        case 2:
            return 1;
        case 3:
            return 2;
        default:
            return 0;
    }
}

// The deepest echo a line can receive, in microns: the round trip of the
// longest line at the sound speed in m/s (a tick is 25 ns, half of it each
// way).
int64_t deepestLineMicrons(int soundSpeed) {
    return int64_t{vrk::seq::kMaxLineTicks} * soundSpeed / 80;
}

// Whole samples (40 MHz, round trip) in a depth; 0 for a depth or sound
// speed that gives none.
int samplesIn(int depth, int soundSpeed) {
    const double sampleSize = vrk_utils::GetSampleSize(kSampleClock, soundSpeed);
    if (!(sampleSize > 0.0)) {
        return 0;
    }
    const double samples = depth / sampleSize;
    if (!std::isfinite(samples) || samples <= 0.0) {
        return 0;
    }
    return samples >= 2147483647.0 ? 2147483647 : static_cast<int>(samples);
}

// The sample clock divider of a decimation: the board samples at 40 MHz /
// (divider + 1), and a decimated line is sized for 40 MHz / 2^decimation. A
// negative decimation sizes the line undecimated, so it divides by 1; the
// divider of a decimation beyond every field stays one that each refuses
// (a value with any of its top four bits set would be taken as negative).
int sampleClockDividerOf(int decimation) {
    if (decimation < 0) {
        return 0;
    }
    return (1 << std::min(decimation, 27)) - 1;
}

}  // namespace

SequencerCustom::SequencerCustom() = default;

SequencerCustom::~SequencerCustom() {
    CloseDelayReadBack();
}

void SequencerCustom::AddImageSpaces() {
    Sequencer::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
}

int SequencerCustom::GetLineDuration(int depth, int soundSpeed, bool addMinimum) const {
    const int samples = samplesIn(depth, soundSpeed);
    return addMinimum ? std::min(samples, 2147483647 - kMinimumLineTicks) + kMinimumLineTicks
                      : samples;
}

int SequencerCustom::GetLineSize(int lineType, int depth, int decimation, int soundSpeed) const {
    int64_t bytes = int64_t{samplesIn(depth, soundSpeed)} * bytesPerSample(lineType);
    if (decimation > 0) {
        bytes >>= std::min(decimation, 62);
    }
    bytes = (bytes + 3) / 4 * 4;
    return static_cast<int>(std::min<int64_t>(bytes, 0x7FFFFFFC));
}

void SequencerCustom::SetupFilters() {
    if (m_filterCompoundTable) {
        m_filterCompoundTable->deleteAll();
        m_filterCompoundTable->addConstant(64, 64, 64, 0);
        m_filterCompoundTable->buildDataTableToLoad();
    }
    if (m_firFilters[0] && m_firFilters[1] && m_firFilters[2]) {
        for (auto& filter : m_firFilters) {
            filter->DeleteAll();
            filter->AddConstant(127, 0, 0);
        }
    }
}

bool SequencerCustom::BeginSequence(bool tag) {
    // The sequence's frames are described to the bound collection memory.
    if (refusedOverStaleMemories("SequencerCustom::BeginSequence()")) {
        return false;
    }
    if (!m_gainTable || m_gainTable->getSize() == 0) {
        std::fputs("SequencerCustom::BeginSequence() No gain table entries available\n", stderr);
        return false;
    }
    if (m_shootTable) {
        m_shootTable->deleteAll();
    }
    if (m_focusTable) {
        m_focusTable->deleteAll();
    }
    if (m_raylineTable) {
        m_raylineTable->release();
        m_raylineTable->create(m_raylineRecordBits);
    }
    if (m_dmaController != nullptr) {
        m_dmaController->deleteAll();
        m_dmaController->addBlock(0, 0, 0);
    }
    SetupFilters();
    // Only a transmit-only line of this sequence may keep the CW
    // transmitter on.
    setCwStateOfOwnLoad(false);
    m_cwLine = false;
    m_lineCount = 0;
    m_frameSize = 0;
    m_sequenceDuration = 0;
    m_frameTag = tag;
    m_description = Description::Begun;
    return true;
}

bool SequencerCustom::refusedAfterTheEnd(const char* call) const {
    // The tables the board is sent were built at the end: an entry or line
    // added to them now would be sent with the ended sequence's data.
    if (m_description != Description::Ended) {
        return false;
    }
    std::fprintf(stderr, "%s The sequence has ended: begin a new one first\n", call);
    return true;
}

bool SequencerCustom::Load(bool force) {
    if (m_description == Description::Begun) {
        std::fputs("SequencerCustom::Load() A sequence is being described: end it first\n", stderr);
        return false;
    }
    return Sequencer::Load(force);
}

bool SequencerCustom::AddShoot(shootInfo* shoot, bool extended) {
    if (refusedAfterTheEnd("SequencerCustom::AddShoot()")) {
        return false;
    }
    if (!m_shootTable) {
        std::fputs("SequencerCustom::AddShoot() Table does not exist\n", stderr);
        return false;
    }
    if (shoot == nullptr) {
        std::fputs("SequencerCustom::AddShoot() No transmit given\n", stderr);
        return false;
    }
    if (const char* problem = Shoot::recordProblem(*shoot, extended)) {
        std::fprintf(stderr,
                     "SequencerCustom::AddShoot() Transmit refused: %s (frequency %d Hz, half "
                     "aperture %d)\n",
                     problem, shoot->frequency, shoot->aperture);
        return false;
    }
    if (m_shootTable->add(shoot, extended) == nullptr) {
        std::fputs(
            "SequencerCustom::AddShoot() Transmit refused: delays wider than the delay "
            "field\n",
            stderr);
        return false;
    }
    return true;
}

bool SequencerCustom::AddFocus(focusInfo* focus, int curveDepth, bool useCurve) {
    if (refusedAfterTheEnd("SequencerCustom::AddFocus()")) {
        return false;
    }
    if (focus == nullptr) {
        return false;
    }
    if (m_driver != nullptr) {
        focus->channels = m_driver->getChannelCount();
    }
    if (focus->focusDistance < 1 && m_probe != nullptr) {
        focus->focusDistance = m_probe->maxFocusDistance;
    }
    if (!m_focusTable) {
        std::fputs("SequencerCustom::AddFocus() Table does not exist\n", stderr);
        return false;
    }
    if (!useCurve) {
        return m_focusTable->add(nullptr, focus, FOCUS_NO_FOCUS) != nullptr;
    }
    if (focus->aperture > Focus::kMaxAperture) {
        std::fputs("SequencerCustom::AddFocus() Aperture out of range\n", stderr);
        return false;
    }
    // The curve holds a point per 100 microns: one deeper than any line
    // reaches would take seconds and hundreds of megabytes for nothing.
    const int64_t deepest = deepestLineMicrons(focus->soundSpeed);
    if (curveDepth < 0 || curveDepth > deepest) {
        std::fprintf(stderr,
                     "SequencerCustom::AddFocus() Curve depth %d microns outside 0 to %lld "
                     "microns, the deepest line at %d m/s\n",
                     curveDepth, static_cast<long long>(deepest), focus->soundSpeed);
        return false;
    }
    DynamicReceptionFunction curve;
    curve.CreateFromCurve(VRK_CURVE(10, 50, 100, 50), 0, focus->aperture + 1, curveDepth / 100, 0);
    DynamicReceptionFunction* const callersCurve = focus->apertureCurve;
    focus->apertureCurve = &curve;
    const bool added = m_focusTable->add(nullptr, focus, FOCUS_FOCUSED) != nullptr;
    // The curve lives only for this call: the record must not keep it.
    focus->apertureCurve = callersCurve;
    if (!added) {
        std::fputs(
            "SequencerCustom::AddFocus() Receive refused: its delays do not fit a focus entry\n",
            stderr);
    }
    return added;
}

int SequencerCustom::AddCustomLine(int lineType, focusInfo* focus, shootInfo* shoot,
                                   customSequenceInfo options) {
    // The tag goes with the first bytes of the frame: a transmit-only line
    // before them has none to carry it.
    const bool tagFirst = m_frameSize == 0 && m_frameTag;
    if (refusedOverStaleMemories("SequencerCustom::AddCustomLine()") ||
        refusedAfterTheEnd("SequencerCustom::AddCustomLine()")) {
        return -1;
    }
    if (m_probe == nullptr) {
        std::fputs("SequencerCustom::AddCustomLine() No probe assigned\n", stderr);
        return -1;
    }
    // A new entry is looked up where it was added: an earlier line may have
    // reused an entry, so the line count need not match the table position.
    if (options.shootIndex == -1) {
        if (!AddShoot(shoot, options.extendedTransmit)) {
            std::fputs("SequencerCustom::AddCustomLine() Could not create shoot entry\n", stderr);
            return -1;
        }
        options.shootIndex = static_cast<int>(m_shootTable->getShootCount()) - 1;
    }
    if (options.focusIndex == -1) {
        if (!AddFocus(focus, options.curveDepth, options.useApertureCurve)) {
            std::fputs("SequencerCustom::AddCustomLine() Could not create focus entry\n", stderr);
            return -1;
        }
        options.focusIndex = static_cast<int>(m_focusTable->getFocusCount()) - 1;
    }
    const int line = m_lineCount;
    m_lineCount += 1;
    const int result = AddRayline(lineType, line, tagFirst, options);
    if (result < 0) {
        // A refused line leaves no record behind.
        m_lineCount = line;
    }
    if (result >= 0 && options.extendedTransmit) {
        m_cwLine = true;
        setCwStateOfOwnLoad(true);
    }
    return result;
}

bool SequencerCustom::wideMux() const {
    // The layout belongs to the record format, not to the channel count: the
    // wide record of a 32-channel board has no room for the narrow layout.
    return m_driver != nullptr && m_driver->supports64Channel();
}

void SequencerCustom::writeNextLineMux(int line, const int* channels, const int* selections,
                                       int maskLow, int maskHigh) {
    vrk::seq::writeMux(*m_raylineTable, line, {channels, selections, maskLow, maskHigh},
                       getChannelCount(), wideMux());
}

int SequencerCustom::AddRayline(int lineType, int line, bool tagFirst, customSequenceInfo o) {
    if (!m_shootTable || o.shootIndex < 0 ||
        o.shootIndex >= static_cast<int>(m_shootTable->getShootCount())) {
        std::fprintf(stderr, "SequencerCustom::AddRayline() No shoot available for the line (%d)\n",
                     o.shootIndex);
        return -1;
    }
    if (!m_focusTable || o.focusIndex < 0 ||
        o.focusIndex >= static_cast<int>(m_focusTable->getFocusCount())) {
        std::fprintf(stderr, "SequencerCustom::AddRayline() No focus available for the line (%d)\n",
                     o.focusIndex);
        return -1;
    }
    if (!m_gainTable || o.tgcIndex < 0 || o.tgcIndex >= m_gainTable->getNumCurves()) {
        std::fputs("SequencerCustom::AddRayline() Invalid TGC selection\n", stderr);
        return -1;
    }
    if (!m_raylineTable || !m_filterCompoundTable) {
        return -1;
    }

    const LineTiming timing = lineTiming(lineType, o);
    const int extra = static_cast<int>(timing.extra);
    const int lineBytes = static_cast<int>(timing.lineBytes);
    const int custom = static_cast<int>(timing.custom);
    if (custom != 0 && custom < timing.acquisition && !o.extendedTransmit) {
        std::fprintf(stderr,
                     "SequencerCustom::AddRayline() Specified line duration is too short (%d ns)\n",
                     custom * 25);
        return -1;
    }
    if (o.extendedTransmit && custom == 0) {
        std::fputs(
            "SequencerCustom::AddRayline() Extended transmit must have a custom line "
            "duration set\n",
            stderr);
        return -1;
    }
    // A value cut to its field would give the board another line than the
    // one described, and frames of another size.
    if (const char* field = UnfitLineField(lineType, o)) {
        std::fprintf(stderr,
                     "SequencerCustom::AddCustomLine() Value out of range for the line field %s\n",
                     field);
        return -1;
    }
    const int duration = static_cast<int>(std::min<int64_t>(timing.duration, 2147483647));

    const unsigned shootPosition = static_cast<unsigned>(o.shootIndex);
    const unsigned focusPosition = static_cast<unsigned>(o.focusIndex);
    const Shoot* shoot = m_shootTable->getShoot(shootPosition);
    const int shootAddress = m_shootTable->getAddress(shootPosition);
    const Focus* focus = m_focusTable->getFocus(focusPosition);
    ChainRayline(line, shootAddress, *focus, ~o.channelMaskLow, ~o.channelMaskHigh, wideMux());

    RaylineRecord record;
    record.setDuration(duration);
    record.set(tempoBeforeShoot, kCustomTempoBeforeShoot);
    record.set(shootEndTime, o.extendedTransmit ? duration
                                                : std::min(shoot->getShootSize() + kShootEndTail,
                                                           kMaxShootEndTime));
    record.setCompound(*m_filterCompoundTable, kCustomCompoundEntry);
    record.setGain(*m_gainTable, o.tgcIndex);
    record.set(lateralTgc, o.lateralGain);
    record.set(rxStartDelay, kCustomRxStartDelay);
    record.setFocus(*focus, m_focusTable->getAddress(focusPosition));
    record.set(sampleCount, duration);
    record.setFirFilters(m_firFilters, kCustomFirFilter);
    record.set(compoundBeforeCompression, 1);
    record.set(sampleClockDivider, sampleClockDividerOf(o.decimation));
    if (m_driver != nullptr && m_driver->getUSModuleVersion() == 3) {
        record.setMlaMasks(1);
    }
    record.set(postAcquisitionTime, extra + kAcquisitionTailTicks);
    record.set(dataFormat, lineType);
    record.set(lineWords, lineBytes / 4);
    record.set(rfDecimation, lineType == 0 ? o.decimation : 0);
    const bool tagged = tagFirst && lineBytes > 0;
    record.set(frameTag, tagged ? 1 : 0);
    record.write(*m_raylineTable, line);
    m_sequenceDuration =
        static_cast<int>(std::min<int64_t>(int64_t{m_sequenceDuration} + duration, 2147483647));

    if (lineBytes > 0) {
        DirectTransfer(0, lineBytes, tagged, 0);
    }
    m_frameSize += lineBytes;
    return lineBytes + (tagged ? vrk::kFrameTagBytes : 0);
}

SequencerCustom::LineTiming SequencerCustom::lineTiming(int lineType,
                                                        const customSequenceInfo& o) const {
    LineTiming t;
    t.acquisition = GetLineDuration(o.acquisitionDepth, o.soundSpeed, true);
    t.extra = GetLineDuration(o.extraDepth, o.soundSpeed, false);
    t.lineBytes = o.extendedTransmit
                      ? 0
                      : GetLineSize(lineType, o.acquisitionDepth, o.decimation, o.soundSpeed);
    t.custom = o.lineDuration / 25;
    t.duration = t.custom != 0 ? t.custom : t.acquisition;
    if (!o.extendedTransmit) {
        t.duration += t.extra;
    }
    return t;
}

int SequencerCustom::MaxDecimation(int lineType) const {
    const int version = m_raylineTable ? m_raylineTable->getModuleVersion() : 0;
    // A divider of 2^d - 1 fits a field of d bits; line type 0 also carries
    // the decimation itself in the RF decimation field.
    int most = RaylineParameterSet::fieldWidth(sampleClockDivider, version);
    if (lineType == 0) {
        most = std::min(most, (1 << RaylineParameterSet::fieldWidth(rfDecimation, version)) - 1);
    }
    return most;
}

const char* SequencerCustom::UnfitLineField(int lineType, const customSequenceInfo& o) const {
    if (!m_raylineTable) {
        return nullptr;
    }
    // The values AddRayline writes from the client's options.
    const LineTiming timing = lineTiming(lineType, o);
    const int64_t duration = timing.duration;
    const int64_t extra = timing.extra;
    const int64_t lineBytes = timing.lineBytes;
    const struct {
        raylineParam field;
        const char* name;
        int64_t value;
    } values[] = {
        {lineDuration, "lineDuration", duration - 4},
        {shootEndTime, "shootEndTime", o.extendedTransmit ? duration : 0},
        {lateralTgc, "lateralTgc", o.lateralGain},
        {sampleCount, "sampleCount", duration},
        {sampleClockDivider, "sampleClockDivider", sampleClockDividerOf(o.decimation)},
        {postAcquisitionTime, "postAcquisitionTime", extra + kAcquisitionTailTicks},
        {nextLineSetupTime, "nextLineSetupTime", duration - kLineSetupTicks},
        {lineWords, "lineWords", lineBytes / 4},
        {rfDecimation, "rfDecimation", lineType == 0 ? o.decimation : 0},
    };
    const int version = m_raylineTable->getModuleVersion();
    for (const auto& v : values) {
        const int width = RaylineParameterSet::fieldWidth(v.field, version);
        if (width > 0 && (v.value < 0 || v.value >= (int64_t{1} << width))) {
            return v.name;
        }
    }
    return nullptr;
}

int SequencerCustom::EndSequence() {
    if (refusedOverStaleMemories("SequencerCustom::EndSequence()")) {
        return -1;
    }
    if (m_lineCount == 0) {
        std::fputs("SequencerCustom::EndSequence() No raylines added\n", stderr);
        return -1;
    }
    if (m_dataBlocks.empty()) {
        std::fputs("SequencerCustom::EndSequence() No cineBlocks added\n", stderr);
        return -1;
    }
    if (m_frameSize == 0) {
        std::fputs("SequencerCustom::EndSequence() Frame size is null\n", stderr);
        return -1;
    }
    m_description = Description::Ended;
    const int last = m_lineCount - 1;
    m_raylineTable->setRaylineParameter(last, 0, lineControl, 3);
    m_raylineTable->setRaylineParameter(last, 2, nextShootAddress, m_firstShootAddress);
    writeNextLineMux(last, m_firstMuxChannels, m_firstMuxSelection, m_channelMasks[0],
                     m_channelMasks[1]);
    if (m_motorEnabled) {
        m_raylineTable->setRaylineParameter(last, 1, motorStep, 1);
        setupMotor();
    }
    m_focusTable->buildDataTableToLoad(1);
    if (m_envelopeTable->getSize() == 0) {
        m_envelopeTable->createLinear();
    }

    DataBlock& block = *m_dataBlocks.front();
    block.SetLineSize(m_frameSize);
    block.SetNumLines(1);
    block.SetEOB();
    const int frameBytes = block.GetFrameSize(false);
    m_frameCount = frameBytes > 0 ? block.GetSize(false) / frameBytes : 0;
    if (m_dmaController != nullptr) {
        m_dmaController->setFrameCount(frameBytes > 0 ? block.GetSize(true) / frameBytes : 0);
    }

    m_updateFlags = UPDATE_ALL;
    const bool loaded = Load(false);
    m_frameRate[0] = 1e9 / (m_sequenceDuration * 25.0);
    m_timerFrameRate = m_frameRate[0];
    CloseDelayReadBack();
    if (!loaded) {
        // Also refused while the board runs: a run must never see a half-loaded sequence.
        std::fputs("SequencerCustom::EndSequence() Sequence could not be loaded\n", stderr);
        return -1;
    }
    return GetFrameSize();
}

void SequencerCustom::ClearTGCs() {
    if (m_gainTable) {
        m_gainTable->deleteAll();
    }
}

bool SequencerCustom::AddTGC(double gain) {
    if (!m_gainTable) {
        std::fputs("SequencerCustom::AddTGC() Gain table does not exist\n", stderr);
        return false;
    }
    // Gains beyond the 12-bit analog field are held at its ends.
    const double scaled = gain * 3000.0;
    int g = 0;
    if (scaled >= kMaxPackedGain) {
        g = kMaxPackedGain;
    } else if (scaled > 0.0) {
        g = static_cast<int>(scaled);
    }
    m_gainTable->addLinear(g, g, 64, 64, 1000);
    m_gainTable->buildDataTableToLoad();
    return true;
}

bool SequencerCustom::AddTGC(VRK_CURVE curve, int depth) {
    if (!m_gainTable) {
        std::fputs("SequencerCustom::AddTGC() Gain table does not exist\n", stderr);
        return false;
    }
    const int points = std::min(depth / kTgcPointMicrons, kMaxTgcPoints);
    if (points < 1) {
        // An entry without a point would give its lines a size of -1.
        std::fputs("SequencerCustom::AddTGC() Depth is below one gain point\n", stderr);
        return false;
    }
    VRK_GAINCURVE userGain;
    std::fill(std::begin(userGain.values), std::end(userGain.values), 127);
    m_gainTable->addTCGCurve(curve, VRK_CURVE(100, 100, 100, 50), 0, 3000, 16, 1023, 0, userGain, 0,
                             points, points, points, false, 0);
    m_gainTable->buildDataTableToLoad();
    return true;
}

bool SequencerCustom::LoadCompressionTable(char* data, int length) {
    if (!m_envelopeTable) {
        std::fputs("SequencerCustom::LoadCompressionTable() Envelope table does not exist\n",
                   stderr);
        return false;
    }
    if (!m_envelopeTable->createFromData(data, length)) {
        std::fprintf(stderr,
                     "SequencerCustom::LoadCompressionTable() The table must hold %d entries\n",
                     EnvelopeTable::kEntries);
        return false;
    }
    return true;
}

bool SequencerCustom::SetPower(int power, int maxPlusVoltage, int maxMinusVoltage) {
    m_power = power;
    m_maxPlusVoltage = maxPlusVoltage;
    m_maxMinusVoltage = maxMinusVoltage;
    return true;
}

bool SequencerCustom::SetDelayReadBack(char* path) {
    CloseDelayReadBack();
    if (path == nullptr) {
        return false;
    }
    TimeDelays::m_tdFileStorage = std::fopen(path, "w+");
    return TimeDelays::m_tdFileStorage != nullptr;
}

void SequencerCustom::CloseDelayReadBack() {
    if (TimeDelays::m_tdFileStorage != nullptr) {
        std::fclose(TimeDelays::m_tdFileStorage);
        TimeDelays::m_tdFileStorage = nullptr;
    }
}

bool SequencerCustom::SetupMotor(bool enable, int framesPerVolume, int stepsPerFrame) {
    m_motorDataCount = 0;
    if (enable && !MotorSettingsFit(framesPerVolume, stepsPerFrame)) {
        std::fputs("SequencerCustom::SetupMotor() Invalid motor settings\n", stderr);
        m_motorEnabled = 0;
        m_motorFramesPerVolume = 0;
        m_motorStepsPerFrame = 0;
        return false;
    }
    m_motorEnabled = enable ? 1 : 0;
    m_motorFramesPerVolume = framesPerVolume;
    m_motorStepsPerFrame = stepsPerFrame;
    return true;
}

void SequencerCustom::initMotorParams(int frame) {
    if (m_driver != nullptr && m_motorEnabled) {
        const int64_t half = m_motorFramesPerVolume / 2;
        m_driver->setMotorHomeParams(frame < half, static_cast<int>(std::min<int64_t>(
                                                       m_motorStepsPerFrame * half, 2147483647)));
    }
}

int SequencerCustom::setupMotor() {
    if (!MotorSettingsFit(m_motorFramesPerVolume, m_motorStepsPerFrame)) {
        return -1;
    }
    const int period = m_sequenceDuration / m_motorStepsPerFrame;
    const int timeBetweenPulses = m_probe != nullptr ? m_probe->motorTbp : 0;
    // The speed is a time between pulses that the board keeps in 18 bits: a
    // probe description's negative time must not make it negative.
    const int speed = std::clamp(std::max(period - 1000, timeBetweenPulses), 0, kMaxMotorSpeed);
    if (m_driver != nullptr) {
        m_driver->setMotorParams(90, speed, 0, 61);
    }
    for (int i = 0; i < m_motorFramesPerVolume; ++i) {
        m_motorData[i] = m_motorStepsPerFrame | 0xC0;
        m_motorData[m_motorFramesPerVolume + i] = m_motorStepsPerFrame | 0x40;
    }
    m_motorDataCount = 2 * m_motorFramesPerVolume;
    return 0;
}

int SequencerCustom::GetFrameSize() const {
    return m_frameSize + (m_frameTag ? vrk::kFrameTagBytes : 0);
}

int SequencerCustom::GetFrameCount() const {
    return m_frameCount;
}
