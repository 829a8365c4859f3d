/*
 * Declares every host variable of the B-mode sequencer in one constant table, then publishes,
 * pulls and checks them. Each row names a variable, its kind, a set of UPDATE_ flags and the
 * member its value lands in. A row may add a reader that decides whether or how its value is
 * pulled. GetVariablesToAssign lists the base sequencer's variables and then the table's.
 * GetVariables pulls the base variables, then the table's in its pull order, and then runs
 * ValidateVariables, which prints the first failing check.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <cmath>
#include <cstdio>

#include "DisplayRectangles.h"
#include "LineKindsAndBoardLimits.h"
#include "NamedVariable.h"
#include "VariableLimits.h"

using vrk::seq::Figure;
using vrk::seq::kSampleClock;
using vrk::seq::NamedVariable;
using vrk::seq::PullContext;

// A member of the sequencer as the address a fetch writes to.
#define VRK_MEMBER(expression) [](SequencerB& s) -> void* { return &s.expression; }
// Like VRK_MEMBER, but gives the address of word n of lutParams, so the seven LUT rows fill
// lutParams[0..6], which the envelope tables read.
#define VRK_LUT(word) [](SequencerB& s) -> void* { return &s.lutParams[word]; }

// As a nested member struct, its lambdas and readers may reach SequencerB's private members. It
// holds no state, only the readers and the constexpr table.
struct SequencerB::Variables {
    using Row = NamedVariable<SequencerB>;

    static constexpr int32_t kInt = vrk::seq::kIntegerVariable;
    static constexpr int32_t kRect = vrk::seq::kRectVariable;
    static constexpr int32_t kCurve = vrk::seq::kCurveVariable;
    static constexpr int32_t kArray = vrk::seq::kIntegerArrayVariable;
    static constexpr int32_t kGain = vrk::seq::kGainCurveVariable;
    static constexpr Figure kFixed = Figure::Fixed;
    // The rows carrying kNotPulled have a null address; they are the ones named Unused.
    static constexpr int32_t kNotPulled = vrk::seq::kNotPulled;

    // Only boards that can receive several lines per transmit ask for the
    // MLA count; elsewhere it keeps its constructor value.
    static void readMla(SequencerB& s, const Row& variable, const PullContext& context) {
        // A null driver counts as one without MLA, so mlaCount keeps its value.
        if (s.m_driver != nullptr && s.m_driver->supportsMla()) {
            vrk::seq::pullVariable(variable, s, context);
        }
    }

    // The sweep extension (pulled before by a multi-sweep class) widens the
    // image by the extension angle.
    static void readExtensionAngle(SequencerB& s, const Row& variable, const PullContext& context) {
        // totalAngle is recomputed after every pull, so sweepExtensionAngle must already hold its
        // value when this row is read.
        vrk::seq::pullVariable(variable, s, context);
        s.totalAngle = s.sweepExtensionAngle + s.extensionAngle;
    }

    // Module version 3 keeps its amplification under a variable of its own;
    // both land in the one VCA setting, at the same turn.
    static bool thirdGeneration(const SequencerB& s) {
        // A null driver counts as an earlier generation, so B VCA Amplification is the row pulled.
        return s.m_driver != nullptr && s.m_driver->getUSModuleVersion() == 3;
    }
    // The two readers test the same condition with opposite results, so exactly one of the two VCA
    // rows is pulled for any driver.
    static void readVcaThirdGeneration(SequencerB& s, const Row& variable,
                                       const PullContext& context) {
        if (thirdGeneration(s)) {
            vrk::seq::pullVariable(variable, s, context);
        }
    }
    static void readVcaEarlierGeneration(SequencerB& s, const Row& variable,
                                         const PullContext& context) {
        if (!thirdGeneration(s)) {
            vrk::seq::pullVariable(variable, s, context);
        }
    }

    // Pulled with bits 0 and compared here: a move of the rectangle changes
    // the zones and the lines as much as a resize does.
    static void readImageRect(SequencerB& s, const Row& variable, const PullContext& context) {
        // The rectangle is read through pullActiveRectangle rather than pullVariable, with
        // lineRect and lineDensity passed alongside it.
        vrk::seq::pullActiveRectangle(context, variable.id, s.imageRect, s.lineRect, s.lineDensity);
    }

    // In the order the host sees them listed. The pull order puts the values
    // that later ones are computed from first.
    static constexpr auto table = vrk::seq::variableTable<SequencerB>({
        {500, "B Image Rect", kRect, 0, 0, kFixed, VRK_MEMBER(imageRect), 87, readImageRect},
        {501, "B Deviation", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS | UPDATE_FOCUS_DISTANCES, 0, kFixed,
         VRK_MEMBER(deviation), 3},
        {502, "B 16 Bits", kInt, UPDATE_SEQUENCING | UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(m_16BitMode), 0},
        {503, "B Tx Freq", kInt, UPDATE_SHOOT, 0, kFixed, VRK_MEMBER(txFreq), 35},
        {505, "B Excitation Style 3", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FIR, 0,
         kFixed, VRK_MEMBER(excitationStyles[2]), 34},
        {506, "B Focus Count", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_GAIN | UPDATE_FOCUS_DISTANCES, 1, kFixed,
         VRK_MEMBER(focusCount), 36},
        {507, "B Sampling Freq", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_GAIN | UPDATE_FOCUS_DISTANCES, 0, kFixed,
         VRK_MEMBER(samplingFreq), 4},
        {508, "B Line Density", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS | UPDATE_GAIN,
         128, Figure::ProbeElements, VRK_MEMBER(lineDensity), 5},
        {509, "B Envelope noise level in %", kInt, UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(envelopeNoise), 7},
        {510, "B Envelope saturation level in %", kInt, UPDATE_ENVELOPE, 255, kFixed,
         VRK_MEMBER(envelopeSaturation), 8},
        {511, "B Envelope gamma coefficient", kInt, UPDATE_ENVELOPE, 1, kFixed,
         VRK_MEMBER(envelopeGamma), 9},
        {512, "B Near Focus Enable", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_GAIN | UPDATE_FOCUS_DISTANCES, 0, kFixed,
         VRK_MEMBER(nearFocusEnable), 54},
        {513, "B Near Focus Depth", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_GAIN | UPDATE_FOCUS_DISTANCES, 0, kFixed,
         VRK_MEMBER(nearFocusDepth), 55},
        {514, "Gain V Offset", kInt, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(gainVOffset), 53},
        {515, "B Analog TGC", kCurve, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(analogTgc), 49},
        {516, "B Rx Aperture curve", kCurve, UPDATE_SEQUENCING | UPDATE_FOCUS | UPDATE_APERTURE, 0,
         kFixed, VRK_MEMBER(rxApertureCurve), 75},
        {517, "B Tx Aperture curve", kCurve, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_APERTURE, 0,
         kFixed, VRK_MEMBER(txApertureCurve), 76},
        {518, "B Env. Hilbert Sustain", kInt, UPDATE_SEQUENCING, 1, kFixed,
         VRK_MEMBER(hilbertSustain), 22},
        {519, "B Env. Hilbert Phase", kInt, UPDATE_SEQUENCING, 1, kFixed, VRK_MEMBER(hilbertPhase),
         23},
        {520, "B Filter Depth A", kInt, UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_FIR, 20000, kFixed,
         VRK_MEMBER(filterDepthA), 67},
        {521, "B Digital TGC", kCurve, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(digitalTgc), 50},
        {522, "B General gain", kInt, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(generalGain), 46},
        {523, "B Add dB", kInt, UPDATE_ENVELOPE, 0, kFixed, VRK_MEMBER(addDb), 21},
        {524, "B Max Tx Aperture", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_APERTURE, 16,
         kFixed, VRK_MEMBER(maxTxAperture), 74},
        {525, "B Max Rx Aperture", kInt, UPDATE_SEQUENCING | UPDATE_FOCUS | UPDATE_APERTURE, 16,
         Figure::HalfChannels, VRK_MEMBER(maxRxAperture), 73},
        {526, "B receive focus curve depth", kInt,
         UPDATE_SHOOT | UPDATE_FOCUS | UPDATE_GAIN | UPDATE_FIR | UPDATE_APERTURE, 0, kFixed,
         VRK_MEMBER(rxCurveDepth), 71},
        {527, "B Envelope zero-level", kInt, UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(envelopeZeroLevel), 10},
        {585, "B FIRB zone A compounding level (%)", kInt,
         UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(compoundLevels[0]), 11},
        {589, "B FIRC zone A compounding level (%)", kInt,
         UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(compoundLevels[1]), 12},
        {590, "B FIRA zone B compounding level (%)", kInt,
         UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(compoundLevels[2]), 13},
        {591, "B FIRC zone B compounding level (%)", kInt,
         UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(compoundLevels[3]), 14},
        {592, "B FIRA zone C compounding level (%)", kInt,
         UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(compoundLevels[4]), 15},
        {593, "B FIRB zone C compounding level (%)", kInt,
         UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(compoundLevels[5]), 16},
        {528, "B Identical Lines", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT, 1, kFixed,
         VRK_MEMBER(identicalLines), 6},
        {529, "MLA", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS, 1, kFixed,
         VRK_MEMBER(mlaCount), 1, readMla},
        {530, "B Filter Depth B", kInt, UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_FIR, 20000, kFixed,
         VRK_MEMBER(filterDepthB), 68},
        {533, "B Excitation Style", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FIR, 0, kFixed,
         VRK_MEMBER(excitationStyles[0]), 32},
        {534, "B Max Frame Rate", kInt, UPDATE_SEQUENCING, 0, kFixed, VRK_MEMBER(maxFrameRate), 58},
        {535, "B Focus Depth", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_GAIN | UPDATE_FOCUS_DISTANCES, 10000, kFixed,
         VRK_MEMBER(focusDepth), 37},
        {536, "B Focus Span", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_GAIN | UPDATE_FOCUS_DISTANCES, 5000, kFixed,
         VRK_MEMBER(focusSpan), 38},
        {537, "B User TGC", kGain, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(userTgc), 51},
        {538, "B Excitation Style 2", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FIR, 0,
         kFixed, VRK_MEMBER(excitationStyles[1]), 33},
        {539, "Dynamic Range", kInt, UPDATE_ENVELOPE, 30, kFixed, VRK_MEMBER(dynamicRange), 20},
        {540, "B Different Focal Frequency", kInt, UPDATE_SHOOT, 0, kFixed,
         VRK_MEMBER(differentFocalFrequency), 40},
        {541, "B Receive FIR type", kInt, UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_FIR, 0, kFixed,
         VRK_MEMBER(rxFirType), 65},
        {542, "B Gain curve depth", kInt, UPDATE_GAIN, 20000, kFixed, VRK_MEMBER(gainCurveDepth),
         48},
        {543, "B Transmit curve depth", kInt,
         UPDATE_SHOOT | UPDATE_FOCUS | UPDATE_GAIN | UPDATE_FIR | UPDATE_APERTURE, 0, kFixed,
         VRK_MEMBER(txCurveDepth), 72},
        {544, "B General gain offset (optional, per mode)", kInt, UPDATE_GAIN, 0, kFixed,
         VRK_MEMBER(generalGainOffset), 47},
        {545, "B Focal Freq #1", kInt, UPDATE_SHOOT, 0, kFixed, VRK_MEMBER(focalFrequencies[0]),
         41},
        {546, "B Focal Freq #2", kInt, UPDATE_SHOOT, 0, kFixed, VRK_MEMBER(focalFrequencies[1]),
         42},
        {547, "B Focal Freq #3", kInt, UPDATE_SHOOT, 0, kFixed, VRK_MEMBER(focalFrequencies[2]),
         43},
        {548, "B # Pulses", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT, 1, kFixed,
         VRK_MEMBER(pulseCount), 39},
        {549, "B VCA Amplification", kInt, UPDATE_VCA, 7, kFixed, VRK_MEMBER(m_vcaSetting), 70,
         readVcaEarlierGeneration},
        {550, "Motor Steps per Frame", kInt, UPDATE_SEQUENCING, 0, kFixed,
         VRK_MEMBER(motorStepsPerFrame), 85},
        {551, "B Tempo Delay Curve", kCurve, UPDATE_SEQUENCING | UPDATE_SHOOT, 0, kFixed,
         VRK_MEMBER(tempoDelayCurve), 80},
        {555, "Motor Frames per Volume", kInt, UPDATE_SEQUENCING, 0, kFixed,
         VRK_MEMBER(motorFramesPerVolume), 86},
        {556, "Motor Status", kInt, UPDATE_SEQUENCING, 0, kFixed, VRK_MEMBER(m_motorEnabled), 84},
        {557, "B Focal Freq #4", kInt, UPDATE_SHOOT, 0, kFixed, VRK_MEMBER(focalFrequencies[3]),
         44},
        {558, "B Focal Freq #5", kInt, UPDATE_SHOOT, 0, kFixed, VRK_MEMBER(focalFrequencies[4]),
         45},
        {559, "B VCA Amplification 2", kInt, UPDATE_VCA, 21, kFixed, VRK_MEMBER(m_vcaSetting), 69,
         readVcaThirdGeneration},
        {560, "Unused", kInt, 0, 0, kFixed, nullptr, kNotPulled},
        {561, "B tempo delay curve max value", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT, 100, kFixed,
         VRK_MEMBER(tempoDelayCurveMax), 81},
        // The tempo delays (the extension angle choosing between them) go
        // into every focal zone's line duration.
        {562, "B tempo delay zero value", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS | UPDATE_FOCUS_DISTANCES, 0, kFixed,
         VRK_MEMBER(tempoDelayZero), 82},
        {564, "B tempo delay zero value with extension angle", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS | UPDATE_FOCUS_DISTANCES, 0, kFixed,
         VRK_MEMBER(tempoDelayZeroExt), 83},
        {563, "B Extension Angle", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS | UPDATE_GAIN | UPDATE_FOCUS_DISTANCES, 0,
         kFixed, VRK_MEMBER(extensionAngle), 2, readExtensionAngle},
        {565, "Unused", kArray, 0, 0, kFixed, nullptr, kNotPulled},
        {566, "B envelope Amplification A", kInt, UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_FIR, 100,
         kFixed, VRK_MEMBER(envelopeAmplifications[0]), 77},
        {587, "B envelope Amplification B", kInt, UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_FIR, 100,
         kFixed, VRK_MEMBER(envelopeAmplifications[1]), 78},
        {588, "B envelope Amplification C", kInt, UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_FIR, 100,
         kFixed, VRK_MEMBER(envelopeAmplifications[2]), 79},
        {567, "B LUT shape", kInt, UPDATE_ENVELOPE, 0, kFixed, VRK_LUT(0), 24},
        {568, "B LUT Min Index", kInt, UPDATE_ENVELOPE, 0, kFixed, VRK_LUT(1), 25},
        {569, "B LUT Max Index", kInt, UPDATE_ENVELOPE, 0, kFixed, VRK_LUT(2), 26},
        {570, "B LUT param1", kInt, UPDATE_ENVELOPE, 0, kFixed, VRK_LUT(3), 27},
        {571, "B LUT param2", kInt, UPDATE_ENVELOPE, 0, kFixed, VRK_LUT(4), 28},
        {572, "B LUT param3", kInt, UPDATE_ENVELOPE, 0, kFixed, VRK_LUT(5), 29},
        {573, "B LUT param4", kInt, UPDATE_ENVELOPE, 0, kFixed, VRK_LUT(6), 30},
        {574, "B Lateral TGC curve", kCurve, UPDATE_SEQUENCING | UPDATE_GAIN, 0, kFixed,
         VRK_MEMBER(lateralTgc), 52},
        {531, "B Near Focus Freq", kInt, UPDATE_SHOOT, 0, kFixed, VRK_MEMBER(nearFocusFreq), 56},
        {532, "B Near Focus Gain Offset", kInt, UPDATE_SEQUENCING | UPDATE_GAIN, 0, kFixed,
         VRK_MEMBER(nearFocusGainOffset), 57},
        {578, "Unused", kInt, 0, 0, kFixed, nullptr, kNotPulled},
        {553, "B Rx Filter A Shift", kInt, UPDATE_SEQUENCING | UPDATE_FIR, 0, kFixed,
         VRK_MEMBER(rxFilterShifts[0]), 59},
        {554, "B Rx Filter B Shift", kInt, UPDATE_SEQUENCING | UPDATE_FIR, 0, kFixed,
         VRK_MEMBER(rxFilterShifts[1]), 60},
        {579, "B Rx Filter C Shift", kInt, UPDATE_SEQUENCING | UPDATE_FIR, 0, kFixed,
         VRK_MEMBER(rxFilterShifts[2]), 61},
        {575, "B Rx Filter A ID", kInt, UPDATE_SEQUENCING | UPDATE_FIR, 0, kFixed,
         VRK_MEMBER(rxFilterIds[0]), 62},
        {576, "B Rx Filter B ID", kInt, UPDATE_SEQUENCING | UPDATE_FIR, 0, kFixed,
         VRK_MEMBER(rxFilterIds[1]), 63},
        {577, "B Rx Filter C ID", kInt, UPDATE_SEQUENCING | UPDATE_FIR, 0, kFixed,
         VRK_MEMBER(rxFilterIds[2]), 64},
        {580, "B Rx Filters Overlap", kInt, UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_FIR, 0, kFixed,
         VRK_MEMBER(rxFiltersOverlap), 66},
        {581, "Unused", kInt, 0, 0, kFixed, nullptr, kNotPulled},
        {582, "Unused", kInt, 0, 0, kFixed, nullptr, kNotPulled},
        {583, "Unused", kInt, 0, 0, kFixed, nullptr, kNotPulled},
        {584, "Unused", kInt, 0, 0, kFixed, nullptr, kNotPulled},
        {586, "B Compound FIRs Before Compression", kInt,
         UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_FIR | UPDATE_ENVELOPE, 1, kFixed,
         VRK_MEMBER(compoundBeforeCompression), 31},
        {594, "B Near field envelope amplification", kInt,
         UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(compoundLevels[6]), 17},
        {595, "B Compensation env compound overlap 1", kInt,
         UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(compoundLevels[7]), 18},
        {596, "B Compensation env compound overlap 2", kInt,
         UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_ENVELOPE, 0, kFixed,
         VRK_MEMBER(compoundLevels[8]), 19},
        {597, "Dynamic Range Pivot Out", kInt, UPDATE_ENVELOPE, 40, kFixed, VRK_MEMBER(pivotOut),
         88},
        {598, "Dynamic Range Pivot In", kInt, UPDATE_ENVELOPE, 30, kFixed, VRK_MEMBER(pivotIn), 89},
        {599, "Dynamic Range Min Data Val", kInt, UPDATE_ENVELOPE, 15, kFixed,
         VRK_MEMBER(minDataVal), 90},
    });
};

#undef VRK_MEMBER
#undef VRK_LUT

// The base sequencer's variables enter the list before this table's rows.
void SequencerB::GetVariablesToAssign(std::vector<varAssignments>& list) {
    Sequencer::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

// The HeldPull lives until return, covering the base pull, the table pull and the check. A failed
// base pull returns before any B variable is read. When ValidateVariables fails, the result is
// whatever refusePulledValues gives.
bool SequencerB::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!Sequencer::GetVariables()) {
        return false;
    }
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
    return ValidateVariables() || refusePulledValues();
}

// The deepest sample index is the deepest allowed depth in microns divided by the sample size at
// the given frequency: 300000 microns at 20 microns per sample gives 15000.
const char* SequencerB::ImageRectProblem(const VRK_RECT& rect, int samplingFrequency,
                                         bool live) const {
    const double deepestSample = static_cast<double>(vrk::seq::maxDepthMicrons(m_soundVelocity)) /
                                 vrk_utils::GetSampleSize(samplingFrequency, m_soundVelocity);
    return vrk::seq::rectangleProblem(rect, vrk::seq::probeElementCount(m_probe), deepestSample,
                                      live);
}

// The checks run in order and stop at the first problem, which is printed with its subject. Later
// checks rely on earlier ones: the clock-divider test divides by samplingFreq only after it is
// known to be at least 1000.
bool SequencerB::ValidateVariables() const {
    const char* problem = nullptr;
    // The image rectangle's problems name the rectangle before saying it.
    const char* subject = "";
    // Computed before the velocity and frequency are checked, but read only after both have
    // passed.
    const double sampleSize = vrk_utils::GetSampleSize(samplingFreq, m_soundVelocity);
    const int64_t elements = vrk::seq::probeElementCount(m_probe);
    // The deepest depth the sound velocity allows; every curve depth checked below is bounded by
    // it.
    const int64_t maxDepthMicrons = vrk::seq::maxDepthMicrons(m_soundVelocity);
    if (m_soundVelocity < vrk::seq::kMinSoundVelocity ||
        m_soundVelocity > vrk::seq::kMaxSoundVelocity) {
        problem = "sound velocity outside 300 to 12000 m/s";
    } else if (samplingFreq < 1000 || samplingFreq > kSampleClock) {
        problem = "sampling frequency out of range";
    } else if (kSampleClock / (kSampleClock / samplingFreq) != samplingFreq) {
        // The line's clock divider gives 40 MHz / n only; any other rate
        // would be sampled at the next such rate above it, while the zones,
        // durations and depths are laid out for the one set.
        problem = "sampling frequency not 40 MHz divided by a whole number";
    } else if (!(sampleSize >= 1.0) || !std::isfinite(sampleSize)) {
        problem = "sample size below one micron";
    } else if (lineDensity < 2) {
        problem = "line density below 2";
    } else if (lineDensity > vrk::seq::kLinesPerElement * elements) {
        problem = "line density above ten lines per element";
    } else if ((problem = ImageRectProblem(imageRect, samplingFreq, true)) != nullptr) {
        subject = "image rectangle ";
    } else if (rxCurveDepth < 0 || rxCurveDepth > maxDepthMicrons || txCurveDepth < 0 ||
               txCurveDepth > maxDepthMicrons) {
        problem = "aperture curve depth beyond the deepest line";
    } else if (gainCurveDepth < 0 || gainCurveDepth > maxDepthMicrons) {
        // The gain curves hold a point per 100 microns of it.
        problem = "gain curve depth beyond the deepest line";
    } else if (gainVOffset < 0 || gainVOffset > vrk::seq::kMaxGainCurveOffsetPoints) {
        problem = "gain curve offset beyond the gain table";
    } else if (mlaCount < 1) {
        problem = "MLA count below 1";
    } else if (mlaCount > lineDensity) {
        // A transmission receives at most every line of the image; each
        // line of a group is placed one by one.
        problem = "MLA count above the line density";
    } else if (identicalLines < 1 || identicalLines > 5) {
        problem = "identical lines outside 1 to 5";
    } else if (int64_t{focusCount} + (nearFocusEnable != 0 ? 1 : 0) > kMaxFocalZones) {
        // Each zone has its gain entry and its digit in the table keys.
        problem = "more focal zones than gain entries";
    } else if (tempoDelayZero < 0 || tempoDelayZero > vrk::seq::kMaxLineTicks) {
        // The delay is part of every line's duration: a negative one
        // would shorten the line below its own receive, a longer one than
        // the duration field holds cannot be written.
        problem = "tempo delay zero value outside 0 to 65535 ticks";
    } else if (tempoDelayZeroExt < 0 || tempoDelayZeroExt > vrk::seq::kMaxLineTicks) {
        problem = "tempo delay zero value with extension angle outside 0 to 65535 ticks";
    } else if (m_motorEnabled != 0 && !MotorSettingsFit(motorFramesPerVolume, motorStepsPerFrame)) {
        problem = "invalid motor settings";
    }
    if (problem != nullptr) {
        // The message is printed under GetVariables(), the caller that acts on the result.
        std::fprintf(stderr, "SequencerB::GetVariables() %s%s\n", subject, problem);
        return false;
    }
    return true;
}
