/*
 * Runs colour flow with RF lines in place of the B lines. GetVariables pulls one more variable, RF
 * Decim, and derives rfSamples from it, refusing the pull when no valid RF line results.
 * SetupDatablocks sizes block 0 as the RF block and registers the RF and colour blocks with the
 * DMA controller. CalcSequencingTable chains the RF lines into the colour frame; the AddLine
 * override sends RF-kind lines to AddRfLine and all other kinds to SequencerColor.
 */
#include <vrk_seq/DmaController.h>
#include <vrk_seq/SequencerColorRF.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "NamedVariable.h"

namespace {

using vrk::seq::kRfKind;

// Blocks 0 (RF) and 1 (colour) split the cine memory evenly, applied after the base class has set
// its shares.
constexpr float kRfCineShare = 0.5f;
constexpr float kColorCineShare = 0.5f;

// Ticks are 25 ns, 40 per microsecond, so 400000 ticks give 1e9 / (400000 * 25) = 100 frames per
// second; a zero or negative duration gives 0.
double frameRateOf(int64_t ticks) {
    return ticks > 0 ? 1e9 / (static_cast<double>(ticks) * 25.0) : 0.0;
}

}  // namespace

struct SequencerColorRF::Variables {
    static constexpr auto table = vrk::seq::variableTable<SequencerColorRF>({
        {5500, "RF Decim", vrk::seq::kIntegerVariable, UPDATE_SEQUENCING, 0,
         vrk::seq::Figure::Fixed, [](SequencerColorRF& s) -> void* { return &s.rfDecim; }, 0},
    });
};

SequencerColorRF::SequencerColorRF() : SequencerColor(false) {}

SequencerColorRF::~SequencerColorRF() = default;

void SequencerColorRF::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerColor::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

// The base pull runs first under the same held pull, so imageRect and samplingFreq are current
// when rfSamples is derived.
bool SequencerColorRF::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!SequencerColor::GetVariables()) {
        return false;
    }
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
    rfSamples = RfSampleCount(imageRect, samplingFreq, rfDecim);
    if (rfSamples < 0) {
        // The RF lines' field holds decimations 0 to 3 only.
        std::fputs("SequencerColorRF::GetVariables() RF Decim out of range\n", stderr);
        return refusePulledValues();
    }
    if (rfSamples < 1) {
        // An RF line's tag goes with its samples: a line without any would
        // send the board's tag where the chain takes nothing.
        std::fputs(
            "SequencerColorRF::GetVariables() B Image Rect below one RF sample at this RF Decim\n",
            stderr);
        return refusePulledValues();
    }
    return true;
}

void SequencerColorRF::SetCinePercentages() {
    Sequencer::SetCinePercentages();
    if (m_dataBlocks.size() >= 2) {
        m_dataBlocks[0]->SetCinePercentage(kRfCineShare);
        m_dataBlocks[1]->SetCinePercentage(kColorCineShare);
    }
}

// Does not run the base SetupDatablocks: the RF block gets one line per line of lineRect and two
// bytes per RF sample, capped at the int32 maximum, and the controller is cleared before the RF
// block, then the colour block, is added.
bool SequencerColorRF::SetupDatablocks() {
    if (m_probe == nullptr || m_dataBlocks.size() < 2) {
        return false;
    }
    DataBlock& rf = *m_dataBlocks[0];
    rf.SetNumLines(vrk_utils::RectWidth(lineRect));
    rf.SetLineSize(static_cast<int>(
        std::min<int64_t>(int64_t{rfSamples} * 2, std::numeric_limits<int32_t>::max())));
    rf.SetMLA(1);
    const int collection = SizeColorBlocks(0, 1);
    if (m_dmaController != nullptr) {
        m_dmaController->deleteAll();
        m_dmaController->addBlock(kRfKind, rf.GetFrameSize(true), rf.GetOffset(true));
        m_dmaController->addBlock(kColorKind, m_dataBlocks[1]->GetFrameSize(true),
                                  m_dataBlocks[1]->GetOffset(true));
        m_dmaController->setFrameCount(collection);
    }
    return true;
}

// Each RF line links to the next, the last to the first colour line, and the colour frame exits
// back to the first RF line, so the table loops.
void SequencerColorRF::CalcSequencingTable() {
    Sequencer::CalcSequencingTable();
    m_sequencedRaylines = 0;
    if (!m_raylineTable || m_probe == nullptr || zoneLineDurations.empty()) {
        return;
    }
    int counter = 0;
    for (int64_t b = lineRect.left; b <= lineRect.right; ++b) {
        const bool last = b == lineRect.right;
        AddLine(&counter, static_cast<int>(b), kRfKind,
                last ? colorLineRect.left : static_cast<int>(b + 1), last ? kColorKind : kRfKind, 0,
                0);
    }
    if (counter < 1 || !AddColorFrame(&counter, lineRect.left, kRfKind)) {
        return;
    }
    // The closing steps without the motor: RF lines are not swept.
    m_frameRate[1] = frameRateOf(m_sequenceDuration);
    // m_frameRate[1] keeps the rate from before LimitFR; m_frameRate[0] and the timer take it from
    // the duration after LimitFR and the end mark.
    LimitFR(maxFrameRate, &counter);
    MarkSequenceEnd(counter - 1);
    m_frameRate[0] = frameRateOf(m_sequenceDuration);
    m_timerFrameRate = m_frameRate[0];
    m_sequencedRaylines = counter;
}

// RF lines ignore nextLine and seventh and take the pulled sample count and decimation.
void SequencerColorRF::AddLine(int* counter, int line, int kind, int nextLine, int nextKind,
                               int sweep, int seventh) {
    if (kind == kRfKind) {
        AddRfLine(counter, line, nextKind, sweep, rfSamples, rfDecim);
        return;
    }
    SequencerColor::AddLine(counter, line, kind, nextLine, nextKind, sweep, seventh);
}
