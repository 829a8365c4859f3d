/*
 * Sequences colour Doppler on top of SequencerDoppler. Its host variables are published and pulled
 * after the base's. DeriveColorGeometry then checks them and works out the colour line rectangle,
 * the shortest colour line and the samples per line, raising the PRP when it is too short for that
 * line. Those derived values size data block 1 (colour) next to block 0 (B), and both blocks are
 * handed to the DMA controller. Calculate refuses a rebuilt sequence that holds no rayline.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/SequencerColor.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "LineWords.h"
#include "NamedVariable.h"
#include "Saturate.h"
#include "VariableLimits.h"

namespace {

using vrk::seq::kSampleClock;

// Shares of the cine memory for the B block and the colour block; together they make the whole.
// SetCinePercentages applies them only when both blocks exist.
constexpr float kBCineShare = 0.2f;
constexpr float kColorCineShare = 0.8f;

using vrk::seq::saturate;

// Counts how many whole frames fit in one area of a block, by integer division of the area's span.
// Example: a span of 1000 bytes and frames of 300 give 3. The result is 0 when either the frame
// size or the span is not positive.
int framesOf(const DataBlock& block, bool area, int64_t frameBytes) {
    const int64_t room = block.GetEnd(area) - block.GetBegin(area);
    return frameBytes > 0 && room > 0 ? saturate(room / frameBytes) : 0;
}

}  // namespace

// A member of the sequencer as the address a fetch writes to.
#define VRK_MEMBER(expression) [](SequencerColor& s) -> void* { return &s.expression; }

struct SequencerColor::Variables {
    static constexpr int32_t kInt = vrk::seq::kIntegerVariable;
    static constexpr int32_t kRect = vrk::seq::kRectVariable;
    static constexpr int32_t kCurve = vrk::seq::kCurveVariable;
    static constexpr vrk::seq::Figure kFixed = vrk::seq::Figure::Fixed;

    // In the order the host sees them listed; the box comes last, after
    // everything its lines are computed from.
    static constexpr auto table = vrk::seq::variableTable<SequencerColor>({
        {3500, "Color Rect", kRect, UPDATE_SEQUENCING | UPDATE_SHOOT, 0, kFixed,
         VRK_MEMBER(colorRect), 16},
        {3501, "Color Line Density", kInt,
         UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS | UPDATE_GAIN, 64, kFixed,
         VRK_MEMBER(colorLineDensity), 0},
        {3502, "Color Sampling Freq", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT, 0, kFixed,
         VRK_MEMBER(colorSamplingFreq), 1},
        {3503, "Color Tx Freq", kInt, UPDATE_SHOOT, 5000000, kFixed, VRK_MEMBER(colorTxFreq), 8},
        {3504, "Color PRP", kInt, UPDATE_SEQUENCING, 200, kFixed, VRK_MEMBER(colorPrp), 2},
        {3505, "Color Ensemble", kInt, UPDATE_SEQUENCING, 8, kFixed, VRK_MEMBER(ensemble), 3},
        {3506, "Color Steer", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_FOCUS, 0, kFixed,
         VRK_MEMBER(colorSteer), 12},
        {3507, "Color Gain", kInt, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(colorGain), 11},
        {3509, "Color Registration #1", kInt, UPDATE_SEQUENCING, 0, kFixed,
         VRK_MEMBER(registration1), 4},
        {3511, "Color Registration #2 (angle)", kInt, UPDATE_SEQUENCING, 0, kFixed,
         VRK_MEMBER(registration2), 5},
        {3508, "Color Registration #3 (angle)", kInt, UPDATE_SEQUENCING, 0, kFixed,
         VRK_MEMBER(registration3), 6},
        {3512, "Color Tx Aperture", kInt, UPDATE_SHOOT, 10, kFixed, VRK_MEMBER(colorTxAperture), 9},
        {3515, "Color Sequence Type", kInt, UPDATE_SEQUENCING, 0, kFixed, VRK_MEMBER(sequenceType),
         7},
        {3513, "Color TGC (Analog)", kCurve, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(colorTgcAnalog),
         13},
        {3514, "Color TGC (Digital)", kCurve, UPDATE_GAIN, 0, kFixed, VRK_MEMBER(colorTgcDigital),
         14},
        {3516, "Color TGC (Lateral)", kCurve, UPDATE_SEQUENCING | UPDATE_GAIN, 0, kFixed,
         VRK_MEMBER(colorTgcLateral), 15},
        // The line of the colour pulse code in "pulses.txt": asked for, never listed.
        {3510, nullptr, kInt, UPDATE_SEQUENCING | UPDATE_SHOOT, 0, kFixed,
         VRK_MEMBER(colorPulseLine), 10},
    });
};

#undef VRK_MEMBER

// cw is passed to the Doppler base and also kept in colorCw.
SequencerColor::SequencerColor(bool cw) : SequencerDoppler(cw), colorCw(cw) {}

SequencerColor::~SequencerColor() = default;

// The base's entries come first, so the colour entries follow them in the list.
void SequencerColor::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerDoppler::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

// The pull is held across both pulls. The base values are pulled before the colour ones, and the
// colour checks run only when the base accepted its own.
bool SequencerColor::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!SequencerDoppler::GetVariables()) {
        return false;
    }
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
    // refusePulledValues is called only when the derivation fails, and its result becomes the
    // result of this method.
    return DeriveColorGeometry() || refusePulledValues();
}

// The checks run in order and the first problem found wins; each later stage runs only while no
// problem has been found. Members are written as stages pass, so colorPrp may already be raised
// even when a later check fails.
bool SequencerColor::DeriveColorGeometry() {
    const char* problem = nullptr;
    const int elements = vrk::seq::probeElementCount(m_probe);
    // Also keeps colorSamplingFreq / 1000 at one or more, so the depth calculation below never
    // divides by zero.
    if (colorSamplingFreq < 1000 || colorSamplingFreq > kSampleClock) {
        problem = "Color Sampling Freq out of range";
    } else if (colorLineDensity < 2) {
        problem = "Color Line Density below 2";
    } else if (colorLineDensity > vrk::seq::kLinesPerElement * elements) {
        problem = "Color Line Density above ten lines per element";
    } else if (ensemble < 1) {
        problem = "Color Ensemble below 1";
    } else if (ensemble > vrk::seq::kMaxRaylines) {
        problem = "Color Ensemble beyond the rayline memory";
    } else if (colorPrp < 1) {
        // Only a period of some length can be raised to the shortest line.
        problem = "Color PRP below 1 us";
    } else if (elements < 1) {
        problem = "probe without elements";
    } else if (colorRect.top < 0 || colorRect.bottom <= colorRect.top ||
               colorRect.right < colorRect.left) {
        problem = "empty colour box";
    } else if (colorRect.left < 0 || colorRect.right >= elements) {
        problem = "colour box beyond the probe's elements";
    }
    if (problem == nullptr) {
        // The shortest colour line: the box's depth in ticks and the line's
        // set-up. Worked out in 64 bits: a deep box at a low frequency
        // overflows 32.
        const int64_t depthTicks =
            int64_t{colorRect.bottom} * 1000000 / (colorSamplingFreq / 1000) / 25;
        // Integer division truncates at each step. Example: bottom 5000 at 40,000,000 Hz gives
        // 5000 * 1000000 / 40000 / 25 = 5000 ticks, before the minimum line duration and the 400
        // are added.
        const int64_t minimum = depthTicks + GetMinLineDuration() + 400;
        if (minimum < 1 || minimum > vrk::seq::kMaxLineTicks) {
            problem = "colour box too deep";
        } else {
            minColorLineDuration = static_cast<int32_t>(minimum);
            // Raised to whole microseconds that hold the shortest line, so
            // that no colour line is cut short and the period handed back
            // to the host holds at the next update too.
            if (int64_t{colorPrp} * 40 < minColorLineDuration) {
                // A rounded-up division by 40 ticks per microsecond. Example: a minimum of 5601
                // ticks gives (5601 + 39) / 40 = 141 us, which is 5640 ticks. m_prfAdjusted is
                // only set here, never cleared.
                colorPrp = static_cast<int32_t>((minimum + 39) / 40);
                m_prfAdjusted = true;
            }
        }
    }
    if (problem == nullptr) {
        // Maps the element-space box to line indices at the colour line density. The count of
        // those lines is checked next.
        vrk_utils::ConvertRect(colorRect, colorLineDensity, elements, colorLineRect);
        const int64_t lines = int64_t{colorLineRect.right} - colorLineRect.left + 1;
        if (lines < 1) {
            problem = "empty colour box";
        } else if (int64_t{colorPrp} * 40 / minColorLineDuration > lines) {
            // The lines fired in turn within one period are lines of the
            // box: a longer period would fire lines the box does not have.
            problem = "Color PRP longer than every colour line of the box in turn";
        } else if (lines * ensemble > vrk::seq::kMaxRaylines) {
            // Example: a box of 32 lines with an ensemble of 8 needs 256 raylines.
            problem = "Color Ensemble makes more colour lines than the rayline memory holds";
        }
    }
    if (problem == nullptr) {
        // A negative count means invalid inputs or an overflow in ColorSamplesPerLine; a count of
        // zero is reported on its own.
        samplesPerLine = ColorSamplesPerLine(colorRect);
        if (samplesPerLine < 0) {
            problem = "colour box too deep";
        } else if (samplesPerLine < 1) {
            // A colour line's tag goes with its samples: a line without any
            // would send the board's tag where the chain takes nothing.
            problem = "Color Rect below one sample at this Color Sampling Freq and RF Decimation";
        }
    }
    if (problem != nullptr) {
        // Only the first problem is printed; the caller then refuses the pulled values.
        std::fprintf(stderr, "SequencerColor::GetVariables() %s\n", problem);
        return false;
    }
    return true;
}

// The sequencing flag is read before the base call, so the rayline check below follows the flags
// as they were on entry.
bool SequencerColor::Calculate() {
    const bool sequencing = (m_updateFlags & UPDATE_SEQUENCING) != 0;
    if (!SequencerDoppler::Calculate()) {
        return false;
    }
    if (sequencing && m_sequencedRaylines < 1) {
        std::fputs("SequencerColor::Calculate() The sequence holds no rayline\n", stderr);
        return false;
    }
    return true;
}

// The buffer must hold the name with its terminating null, 12 bytes, and the null is copied with
// it.
bool SequencerColor::GetPrfName(char* name, int size) {
    static constexpr char kName[] = "PRP (Color)";
    if (name == nullptr || size < static_cast<int>(sizeof kName)) {
        return false;
    }
    std::memcpy(name, kName, sizeof kName);
    return true;
}

// In microseconds, after any raise made by DeriveColorGeometry.
int SequencerColor::GetPrp() {
    return colorPrp;
}

// Example: a maximum plus voltage of 60 with a power of 10 gives 60 + 10 - 15 = 55 on the positive
// rail, saturated to int.
bool SequencerColor::LoadPower() {
    if (m_driver == nullptr || !m_driver->isOpen()) {
        return false;
    }
    const int positive = saturate(int64_t{m_maxPlusVoltage} + m_power - 15);
    // The negative rail is "Max - Voltage" itself.
    const int negative = m_maxMinusVoltage;
    if (!m_driver->setPower(positive, negative, false, false)) {
        std::fprintf(stderr,
                     "SequencerColor::LoadPower() Power failure m_txPower %d voltageplus %d "
                     "voltageminus %d\n",
                     m_power, positive, negative);
        return false;
    }
    return true;
}

void SequencerColor::AddImageSpaces() {
    SequencerDoppler::AddImageSpaces();
    // SequencerM's form has added the second block (the colour data).
}

// The base percentages are set first; the colour shares override them only when both blocks exist.
void SequencerColor::SetCinePercentages() {
    Sequencer::SetCinePercentages();
    if (m_dataBlocks.size() >= 2) {
        m_dataBlocks[0]->SetCinePercentage(kBCineShare);
        m_dataBlocks[1]->SetCinePercentage(kColorCineShare);
    }
}

// Returns -1 for a frequency below 1000 Hz, a sound velocity below 1, or a sample count that is
// negative, NaN or too large. Otherwise the count is rounded up to a multiple of 4 and then
// shifted right by the decimation, clamped to 0..31. Example: 101 samples become 104.
int SequencerColor::ColorSamplesPerLine(const VRK_RECT& rect) const {
    if (colorSamplingFreq < 1000 || m_soundVelocity < 1) {
        return -1;
    }
    const double s = std::trunc(vrk_utils::GetSampleSize(colorSamplingFreq, m_soundVelocity));
    const double samples = std::trunc(static_cast<double>(int64_t{rect.bottom} - rect.top) * s *
                                      1e-6 / m_soundVelocity * 80e6);
    // The negated comparison also catches NaN, which fails every comparison.
    if (!(samples >= 0.0) || samples > std::numeric_limits<int32_t>::max() / 4) {
        return -1;
    }
    int64_t count = static_cast<int64_t>(samples);
    count += (4 - count % 4) % 4;
    // The decimation may leave an odd count: the line is raised again to
    // whole 32-bit words of its 16-bit samples.
    return vrk::seq::wholeWordSamples16(count >> std::clamp(m_rfDecimation, 0, 31));
}

// An inclusive count, so it can come out zero or negative for an inverted rectangle.
int SequencerColor::ColorBoxLines() const {
    return saturate(int64_t{colorLineRect.right} - colorLineRect.left + 1);
}

// The number of colour lines fired in turn within one period. Example: a PRP of 200 us is 8000
// ticks, and with a shortest line of 2000 that gives 4. Before any shortest line has been derived
// the answer is 1.
int SequencerColor::ColorLinesInTurn() const {
    if (minColorLineDuration < 1) {
        return 1;
    }
    return saturate(std::max<int64_t>(int64_t{colorPrp} * 40 / minColorLineDuration, 1));
}

// Rounds up. Example: 10 box lines fired 4 in turn make 3 groups. Negative box lines count as
// none.
int SequencerColor::ColorGroups() const {
    const int64_t lines = std::max(ColorBoxLines(), 0);
    const int64_t k = ColorLinesInTurn();
    return saturate((lines + k - 1) / k);
}

// The colour block holds every box line once per ensemble shot, one line per transmission, at 2
// bytes per sample. Both blocks get the smaller of their two frame counts, with collection also
// capped at kMaxColorFrames, so their frames stay paired. The caller must pass valid block
// indices.
int SequencerColor::SizeColorBlocks(int bBlock, int colorBlock) {
    DataBlock& b = *m_dataBlocks[static_cast<size_t>(bBlock)];
    DataBlock& c = *m_dataBlocks[static_cast<size_t>(colorBlock)];
    c.SetNumLines(saturate(int64_t{ColorBoxLines()} * ensemble));
    c.SetLineSize(saturate(int64_t{samplesPerLine} * 2));
    c.SetMLA(1);
    const int64_t bFrame = b.GetFrameSize(true);
    const int64_t cFrame = c.GetFrameSize(true);
    const int cine = std::min(framesOf(b, false, bFrame), framesOf(c, false, cFrame));
    const int collection =
        std::min({framesOf(b, true, bFrame), framesOf(c, true, cFrame), kMaxColorFrames});
    b.SetEOB(cine, collection, saturate(bFrame), saturate(bFrame));
    c.SetEOB(cine, collection, saturate(cFrame), saturate(cFrame));
    return collection;
}

// The colour block must be sized before its frame size and offset are read for the DMA blocks. The
// controller is cleared before the B block (kind 0) and the colour block are added, and the
// collection count becomes its frame count.
bool SequencerColor::SetupDatablocks() {
    if (!SequencerB::SetupDatablocks() || m_dataBlocks.size() < 2) {
        return false;
    }
    const int collection = SizeColorBlocks(0, 1);
    if (m_dmaController != nullptr) {
        m_dmaController->deleteAll();
        m_dmaController->addBlock(0, m_dataBlocks[0]->GetFrameSize(true),
                                  m_dataBlocks[0]->GetOffset(true));
        m_dmaController->addBlock(kColorKind, m_dataBlocks[1]->GetFrameSize(true),
                                  m_dataBlocks[1]->GetOffset(true));
        m_dmaController->setFrameCount(collection);
    }
    return true;
}
