#include <vrk_driver/QelDriver.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <cmath>
#include <cstdio>
#include <span>

#include "LineKindsAndBoardLimits.h"
#include "NamedVariable.h"
#include "VariableLimits.h"

using vrk::seq::Figure;
using vrk::seq::NamedVariable;

struct SequencerB::Variables {
    static const NamedVariable<SequencerB> table[];
    static std::span<const NamedVariable<SequencerB>> all();
};

// A member of the sequencer as the address a fetch writes to.
#define VRK_MEMBER(expression) [](SequencerB& s) -> void* { return &s.expression; }
#define VRK_LUT(word) [](SequencerB& s) -> void* { return &s.lutParams[word]; }

namespace {

using vrk::seq::kSampleClock;

constexpr int32_t kInt = vrk::seq::kIntegerVariable;
constexpr int32_t kRect = vrk::seq::kRectVariable;
constexpr int32_t kCurve = vrk::seq::kCurveVariable;
constexpr int32_t kArray = vrk::seq::kIntegerArrayVariable;
constexpr int32_t kGain = vrk::seq::kGainCurveVariable;
constexpr Figure kFixed = Figure::Fixed;

constexpr int kMlaVariable = 529;
constexpr int kExtensionAngleVariable = 563;
constexpr int kVcaVariable = 549;
constexpr int kVcaVariableThirdGeneration = 559;
constexpr int kImageRectVariable = 500;

// Pulled between the extension angle and the VCA setting, in this order:
// values that later ones are computed from come first.
constexpr int kPullOrder[] = {501, 507, 508, 528, 509, 510, 511, 527, 585, 589, 590, 591, 592, 593,
                              594, 595, 596, 539, 523, 518, 519, 567, 568, 569, 570, 571, 572, 573,
                              586, 533, 538, 505, 503, 506, 535, 536, 548, 540, 545, 546, 547, 557,
                              558, 522, 544, 542, 515, 521, 537, 574, 514, 512, 513, 531, 532, 534,
                              553, 554, 579, 575, 576, 577, 541, 580, 520, 530};
// Pulled after the VCA setting and before the image rectangle.
constexpr int kPullOrderAfterVca[] = {526, 543, 525, 524, 516, 517, 566, 587,
                                      588, 551, 561, 562, 564, 556, 550, 555};
// Pulled last.
constexpr int kPullOrderLast[] = {597, 598, 599};

}  // namespace

// In the order the host sees them listed.
const NamedVariable<SequencerB> SequencerB::Variables::table[] = {
    {500, "B Image Rect", kRect, 0, 0, kFixed, VRK_MEMBER(imageRect)},
    {501, "B Deviation", kInt, 0x207, 0, kFixed, VRK_MEMBER(deviation)},
    {502, "B 16 Bits", kInt, 0x81, 0, kFixed, VRK_MEMBER(m_16BitMode)},
    {503, "B Tx Freq", kInt, 0x2, 0, kFixed, VRK_MEMBER(txFreq)},
    {505, "B Excitation Style 3", kInt, 0x23, 0, kFixed, VRK_MEMBER(excitationStyles[2])},
    {506, "B Focus Count", kInt, 0x20b, 1, kFixed, VRK_MEMBER(focusCount)},
    {507, "B Sampling Freq", kInt, 0x20b, 0, kFixed, VRK_MEMBER(samplingFreq)},
    {508, "B Line Density", kInt, 0xf, 128, Figure::ProbeElements, VRK_MEMBER(lineDensity)},
    {509, "B Envelope noise level in %", kInt, 0x80, 0, kFixed, VRK_MEMBER(envelopeNoise)},
    {510, "B Envelope saturation level in %", kInt, 0x80, 255, kFixed,
     VRK_MEMBER(envelopeSaturation)},
    {511, "B Envelope gamma coefficient", kInt, 0x80, 1, kFixed, VRK_MEMBER(envelopeGamma)},
    {512, "B Near Focus Enable", kInt, 0x20b, 0, kFixed, VRK_MEMBER(nearFocusEnable)},
    {513, "B Near Focus Depth", kInt, 0x20b, 0, kFixed, VRK_MEMBER(nearFocusDepth)},
    {514, "Gain V Offset", kInt, 0x8, 0, kFixed, VRK_MEMBER(gainVOffset)},
    {515, "B Analog TGC", kCurve, 0x8, 0, kFixed, VRK_MEMBER(analogTgc)},
    {516, "B Rx Aperture curve", kCurve, 0x405, 0, kFixed, VRK_MEMBER(rxApertureCurve)},
    {517, "B Tx Aperture curve", kCurve, 0x403, 0, kFixed, VRK_MEMBER(txApertureCurve)},
    {518, "B Env. Hilbert Sustain", kInt, 0x1, 1, kFixed, VRK_MEMBER(hilbertSustain)},
    {519, "B Env. Hilbert Phase", kInt, 0x1, 1, kFixed, VRK_MEMBER(hilbertPhase)},
    {520, "B Filter Depth A", kInt, 0x29, 20000, kFixed, VRK_MEMBER(filterDepthA)},
    {521, "B Digital TGC", kCurve, 0x8, 0, kFixed, VRK_MEMBER(digitalTgc)},
    {522, "B General gain", kInt, 0x8, 0, kFixed, VRK_MEMBER(generalGain)},
    {523, "B Add dB", kInt, 0x80, 0, kFixed, VRK_MEMBER(addDb)},
    {524, "B Max Tx Aperture", kInt, 0x403, 16, kFixed, VRK_MEMBER(maxTxAperture)},
    {525, "B Max Rx Aperture", kInt, 0x405, 16, Figure::HalfChannels, VRK_MEMBER(maxRxAperture)},
    {526, "B receive focus curve depth", kInt, 0x42e, 0, kFixed, VRK_MEMBER(rxCurveDepth)},
    {527, "B Envelope zero-level", kInt, 0x80, 0, kFixed, VRK_MEMBER(envelopeZeroLevel)},
    {585, "B FIRB zone A compounding level (%)", kInt, 0x89, 0, kFixed,
     VRK_MEMBER(compoundLevels[0])},
    {589, "B FIRC zone A compounding level (%)", kInt, 0x89, 0, kFixed,
     VRK_MEMBER(compoundLevels[1])},
    {590, "B FIRA zone B compounding level (%)", kInt, 0x89, 0, kFixed,
     VRK_MEMBER(compoundLevels[2])},
    {591, "B FIRC zone B compounding level (%)", kInt, 0x89, 0, kFixed,
     VRK_MEMBER(compoundLevels[3])},
    {592, "B FIRA zone C compounding level (%)", kInt, 0x89, 0, kFixed,
     VRK_MEMBER(compoundLevels[4])},
    {593, "B FIRB zone C compounding level (%)", kInt, 0x89, 0, kFixed,
     VRK_MEMBER(compoundLevels[5])},
    {528, "B Identical Lines", kInt, 0x3, 1, kFixed, VRK_MEMBER(identicalLines)},
    {529, "MLA", kInt, 0x7, 1, kFixed, VRK_MEMBER(mlaCount)},
    {530, "B Filter Depth B", kInt, 0x29, 20000, kFixed, VRK_MEMBER(filterDepthB)},
    {533, "B Excitation Style", kInt, 0x23, 0, kFixed, VRK_MEMBER(excitationStyles[0])},
    {534, "B Max Frame Rate", kInt, 0x1, 0, kFixed, VRK_MEMBER(maxFrameRate)},
    {535, "B Focus Depth", kInt, 0x20b, 10000, kFixed, VRK_MEMBER(focusDepth)},
    {536, "B Focus Span", kInt, 0x20b, 5000, kFixed, VRK_MEMBER(focusSpan)},
    {537, "B User TGC", kGain, 0x8, 0, kFixed, VRK_MEMBER(userTgc)},
    {538, "B Excitation Style 2", kInt, 0x23, 0, kFixed, VRK_MEMBER(excitationStyles[1])},
    {539, "Dynamic Range", kInt, 0x80, 30, kFixed, VRK_MEMBER(dynamicRange)},
    {540, "B Different Focal Frequency", kInt, 0x2, 0, kFixed, VRK_MEMBER(differentFocalFrequency)},
    {541, "B Receive FIR type", kInt, 0x29, 0, kFixed, VRK_MEMBER(rxFirType)},
    {542, "B Gain curve depth", kInt, 0x8, 20000, kFixed, VRK_MEMBER(gainCurveDepth)},
    {543, "B Transmit curve depth", kInt, 0x42e, 0, kFixed, VRK_MEMBER(txCurveDepth)},
    {544, "B General gain offset (optional, per mode)", kInt, 0x8, 0, kFixed,
     VRK_MEMBER(generalGainOffset)},
    {545, "B Focal Freq #1", kInt, 0x2, 0, kFixed, VRK_MEMBER(focalFrequencies[0])},
    {546, "B Focal Freq #2", kInt, 0x2, 0, kFixed, VRK_MEMBER(focalFrequencies[1])},
    {547, "B Focal Freq #3", kInt, 0x2, 0, kFixed, VRK_MEMBER(focalFrequencies[2])},
    {548, "B # Pulses", kInt, 0x3, 1, kFixed, VRK_MEMBER(pulseCount)},
    {549, "B VCA Amplification", kInt, 0x1000, 7, kFixed, VRK_MEMBER(m_vcaSetting)},
    {550, "Motor Steps per Frame", kInt, 0x1, 0, kFixed, VRK_MEMBER(motorStepsPerFrame)},
    {551, "B Tempo Delay Curve", kCurve, 0x3, 0, kFixed, VRK_MEMBER(tempoDelayCurve)},
    {555, "Motor Frames per Volume", kInt, 0x1, 0, kFixed, VRK_MEMBER(motorFramesPerVolume)},
    {556, "Motor Status", kInt, 0x1, 0, kFixed, VRK_MEMBER(m_motorEnabled)},
    {557, "B Focal Freq #4", kInt, 0x2, 0, kFixed, VRK_MEMBER(focalFrequencies[3])},
    {558, "B Focal Freq #5", kInt, 0x2, 0, kFixed, VRK_MEMBER(focalFrequencies[4])},
    {559, "B VCA Amplification 2", kInt, 0x1000, 21, kFixed, VRK_MEMBER(m_vcaSetting)},
    {560, "Unused", kInt, 0, 0, kFixed, nullptr},
    {561, "B tempo delay curve max value", kInt, 0x3, 100, kFixed, VRK_MEMBER(tempoDelayCurveMax)},
    {562, "B tempo delay zero value", kInt, 0x7, 0, kFixed, VRK_MEMBER(tempoDelayZero)},
    {564, "B tempo delay zero value with extension angle", kInt, 0x7, 0, kFixed,
     VRK_MEMBER(tempoDelayZeroExt)},
    {563, "B Extension Angle", kInt, 0xf, 0, kFixed, VRK_MEMBER(extensionAngle)},
    {565, "Unused", kArray, 0, 0, kFixed, nullptr},
    {566, "B envelope Amplification A", kInt, 0x29, 100, kFixed,
     VRK_MEMBER(envelopeAmplifications[0])},
    {587, "B envelope Amplification B", kInt, 0x29, 100, kFixed,
     VRK_MEMBER(envelopeAmplifications[1])},
    {588, "B envelope Amplification C", kInt, 0x29, 100, kFixed,
     VRK_MEMBER(envelopeAmplifications[2])},
    {567, "B LUT shape", kInt, 0x80, 0, kFixed, VRK_LUT(0)},
    {568, "B LUT Min Index", kInt, 0x80, 0, kFixed, VRK_LUT(1)},
    {569, "B LUT Max Index", kInt, 0x80, 0, kFixed, VRK_LUT(2)},
    {570, "B LUT param1", kInt, 0x80, 0, kFixed, VRK_LUT(3)},
    {571, "B LUT param2", kInt, 0x80, 0, kFixed, VRK_LUT(4)},
    {572, "B LUT param3", kInt, 0x80, 0, kFixed, VRK_LUT(5)},
    {573, "B LUT param4", kInt, 0x80, 0, kFixed, VRK_LUT(6)},
    {574, "B Lateral TGC curve", kCurve, 0x9, 0, kFixed, VRK_MEMBER(lateralTgc)},
    {531, "B Near Focus Freq", kInt, 0x2, 0, kFixed, VRK_MEMBER(nearFocusFreq)},
    {532, "B Near Focus Gain Offset", kInt, 0x9, 0, kFixed, VRK_MEMBER(nearFocusGainOffset)},
    {578, "Unused", kInt, 0, 0, kFixed, nullptr},
    {553, "B Rx Filter A Shift", kInt, 0x21, 0, kFixed, VRK_MEMBER(rxFilterShifts[0])},
    {554, "B Rx Filter B Shift", kInt, 0x21, 0, kFixed, VRK_MEMBER(rxFilterShifts[1])},
    {579, "B Rx Filter C Shift", kInt, 0x21, 0, kFixed, VRK_MEMBER(rxFilterShifts[2])},
    {575, "B Rx Filter A ID", kInt, 0x21, 0, kFixed, VRK_MEMBER(rxFilterIds[0])},
    {576, "B Rx Filter B ID", kInt, 0x21, 0, kFixed, VRK_MEMBER(rxFilterIds[1])},
    {577, "B Rx Filter C ID", kInt, 0x21, 0, kFixed, VRK_MEMBER(rxFilterIds[2])},
    {580, "B Rx Filters Overlap", kInt, 0x29, 0, kFixed, VRK_MEMBER(rxFiltersOverlap)},
    {581, "Unused", kInt, 0, 0, kFixed, nullptr},
    {582, "Unused", kInt, 0, 0, kFixed, nullptr},
    {583, "Unused", kInt, 0, 0, kFixed, nullptr},
    {584, "Unused", kInt, 0, 0, kFixed, nullptr},
    {586, "B Compound FIRs Before Compression", kInt, 0xa9, 1, kFixed,
     VRK_MEMBER(compoundBeforeCompression)},
    {594, "B Near field envelope amplification", kInt, 0x89, 0, kFixed,
     VRK_MEMBER(compoundLevels[6])},
    {595, "B Compensation env compound overlap 1", kInt, 0x89, 0, kFixed,
     VRK_MEMBER(compoundLevels[7])},
    {596, "B Compensation env compound overlap 2", kInt, 0x89, 0, kFixed,
     VRK_MEMBER(compoundLevels[8])},
    {597, "Dynamic Range Pivot Out", kInt, 0x80, 40, kFixed, VRK_MEMBER(pivotOut)},
    {598, "Dynamic Range Pivot In", kInt, 0x80, 30, kFixed, VRK_MEMBER(pivotIn)},
    {599, "Dynamic Range Min Data Val", kInt, 0x80, 15, kFixed, VRK_MEMBER(minDataVal)},
};

#undef VRK_MEMBER
#undef VRK_LUT

std::span<const NamedVariable<SequencerB>> SequencerB::Variables::all() {
    return table;
}

void SequencerB::GetVariablesToAssign(std::vector<varAssignments>& list) {
    Sequencer::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::all(), list);
}

bool SequencerB::GetVariables() {
    if (!Sequencer::GetVariables()) {
        return false;
    }
    const vrk::seq::FigureValues figures{m_probe != nullptr ? m_probe->elements : 128,
                                         getChannelCount() / 2};
    auto pull = [&](int id) {
        if (const auto* variable = vrk::seq::findVariable(Variables::all(), id)) {
            vrk::seq::pullVariable(*variable, *this, m_fetchCallback, &m_updateFlags, figures);
        }
    };
    pull(502);
    if (m_driver != nullptr && m_driver->supportsMla()) {
        pull(kMlaVariable);
    }
    pull(kExtensionAngleVariable);
    totalAngle = sweepExtensionAngle + extensionAngle;
    for (int id : kPullOrder) {
        pull(id);
    }
    const bool thirdGeneration = m_driver != nullptr && m_driver->getUSModuleVersion() == 3;
    pull(thirdGeneration ? kVcaVariableThirdGeneration : kVcaVariable);
    for (int id : kPullOrderAfterVca) {
        pull(id);
    }
    pullImageRect();
    for (int id : kPullOrderLast) {
        pull(id);
    }
    return ValidateVariables();
}

void SequencerB::pullImageRect() {
    const VRK_RECT previous = imageRect;
    m_fetchCallback(kImageRectVariable, &imageRect, sizeof imageRect, &m_updateFlags, 0, 0);
    // A move of the rectangle changes the zones and the lines as much as a
    // resize does, so every coordinate counts.
    if (imageRect.top != previous.top || imageRect.bottom != previous.bottom) {
        m_updateFlags |= UPDATE_SEQUENCING | UPDATE_GAIN | UPDATE_FOCUS_DISTANCES;
    }
    if (imageRect.left != previous.left || imageRect.right != previous.right) {
        m_updateFlags |= UPDATE_SEQUENCING | UPDATE_SHOOT;
    }
    vrk_utils::ConvertRect(imageRect, lineDensity, m_probe != nullptr ? m_probe->elements : 128,
                           lineRect);
}

bool SequencerB::ValidateVariables() const {
    const char* problem = nullptr;
    const double sampleSize = vrk_utils::GetSampleSize(samplingFreq, m_soundVelocity);
    const int64_t elements = m_probe != nullptr ? m_probe->elements : 128;
    const int64_t maxDepthMicrons = vrk::seq::maxDepthMicrons(m_soundVelocity);
    if (samplingFreq < 1000 || samplingFreq > kSampleClock) {
        problem = "sampling frequency out of range";
    } else if (!(sampleSize >= 1.0) || !std::isfinite(sampleSize)) {
        problem = "sample size below one micron";
    } else if (lineDensity < 2) {
        problem = "line density below 2";
    } else if (lineDensity > vrk::seq::kLinesPerElement * elements) {
        problem = "line density above ten lines per element";
    } else if (imageRect.left < 0 || imageRect.right < imageRect.left ||
               imageRect.right > elements) {
        problem = "image rectangle beyond the probe's elements";
    } else if (imageRect.top < 0 || imageRect.bottom < imageRect.top ||
               imageRect.bottom > maxDepthMicrons / sampleSize) {
        problem = "image rectangle beyond the deepest line";
    } else if (rxCurveDepth < 0 || rxCurveDepth > maxDepthMicrons || txCurveDepth < 0 ||
               txCurveDepth > maxDepthMicrons) {
        problem = "aperture curve depth beyond the deepest line";
    } else if (gainVOffset < 0 || gainVOffset > vrk::seq::kMaxGainCurveOffsetPoints) {
        problem = "gain curve offset beyond the gain table";
    } else if (mlaCount < 1) {
        problem = "MLA count below 1";
    } else if (identicalLines < 1 || identicalLines > 5) {
        problem = "identical lines outside 1 to 5";
    } else if (int64_t{focusCount} + (nearFocusEnable != 0 ? 1 : 0) > kMaxFocalZones) {
        // Each zone has its gain entry and its digit in the table keys.
        problem = "more focal zones than gain entries";
    } else if (m_motorEnabled != 0 && (motorStepsPerFrame < 1 || motorFramesPerVolume < 0 ||
                                       motorFramesPerVolume > kMaxMotorFramesPerVolume)) {
        problem = "invalid motor settings";
    }
    if (problem != nullptr) {
        std::fprintf(stderr, "SequencerB::GetVariables() %s\n", problem);
        return false;
    }
    return true;
}
