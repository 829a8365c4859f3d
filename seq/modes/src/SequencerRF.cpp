/*
 * Runs B mode with RF line acquisition added, chosen by the RF Enabled variable: 0 gives B lines
 * only, 1 RF lines only, 2 both. GetVariables pulls that variable and derives the RF sample count,
 * refusing the pulled values when the combination cannot be sequenced. SetupDatablocks then sizes
 * a second block for RF lines and gives both blocks shared frame counts. CalcSequencingTable lists
 * the B lines and then the RF lines, and AddLine sends RF lines to the RF line builder and every
 * other kind to B mode.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/SequencerRF.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cstdio>

#include "LineKindsAndBoardLimits.h"
#include "NamedVariable.h"

namespace {

using vrk::seq::kBKind;
using vrk::seq::kBlankKind;
using vrk::seq::kRfKind;

constexpr int kRfOnly = 1;
constexpr int kBAndRf = 2;
constexpr float kBShare = 0.2f;
constexpr float kRfShare = 0.8f;

struct FrameCounts {
    int cine = 0;
    int collection = 0;
};

// Counts whole frames that fit the area; e.g. 10000 bytes of room and 3000-byte frames give 3. A
// non-positive frame size or room gives 0.
int framesOf(const DataBlock& block, bool area) {
    const int frameBytes = block.GetFrameSize(area);
    const int64_t room = block.GetEnd(area) - block.GetBegin(area);
    return frameBytes > 0 && room > 0 ? static_cast<int>(room / frameBytes) : 0;
}

FrameCounts countsOf(const DataBlock& block) {
    return {framesOf(block, false), framesOf(block, true)};
}

// The counts one block takes, never more frames than its own areas hold.
void applyCounts(DataBlock& block, FrameCounts counts) {
    const FrameCounts own = countsOf(block);
    block.SetEOB(std::min(counts.cine, own.cine), std::min(counts.collection, own.collection),
                 block.GetFrameSize(false), block.GetFrameSize(true));
}

}  // namespace

struct SequencerRF::Variables {
    static constexpr auto table = vrk::seq::variableTable<SequencerRF>({
        {5500, "RF Enabled", vrk::seq::kIntegerVariable, UPDATE_SEQUENCING, 0,
         vrk::seq::Figure::Fixed, [](SequencerRF& s) -> void* { return &s.rfEnabled; }, 0},
    });
};

SequencerRF::SequencerRF() = default;

SequencerRF::~SequencerRF() = default;

void SequencerRF::SetCinePercentages() {
    if (m_dataBlocks.size() < 2) {
        Sequencer::SetCinePercentages();
        return;
    }
    // B gets a fifth of the cine memory, RF the rest.
    m_dataBlocks[0]->SetCinePercentage(kBShare);
    m_dataBlocks[1]->SetCinePercentage(kRfShare);
}

void SequencerRF::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerB::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

bool SequencerRF::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!SequencerB::GetVariables()) {
        return false;
    }
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
    // A failed derivation returns whatever refusePulledValues() returns, not a plain false.
    return DeriveRfSamples() || refusePulledValues();
}

bool SequencerRF::DeriveRfSamples() {
    const char* problem = nullptr;
    if (RfSampleCount(imageRect, samplingFreq, m_rfDecimation) < 0) {
        problem = "RF decimation beyond its field";
    } else if (rfEnabled < 0 || rfEnabled > kBAndRf) {
        // The block sizes and the sequence must agree on the lines a frame
        // holds: only the three known choices do.
        problem = "RF Enabled outside 0 to 2";
    } else if (rfEnabled != 0 && RfSampleCount(imageRect, samplingFreq, m_rfDecimation) < 1) {
        // An RF line's tag goes with its samples: a line without any would
        // send the board's tag where the chain takes nothing.
        problem = "B Image Rect below one RF sample at this RF Decimation";
    } else if (rfEnabled != 0 && mlaCount > 1) {
        // An RF line is fired at every position, an MLA B line only at every
        // group's first: the RF lines would find no transmit of their own.
        problem = "MLA with RF lines";
    }
    if (problem != nullptr) {
        std::fprintf(stderr, "SequencerRF::GetVariables() %s\n", problem);
        return false;
    }
    // Stored only after every check has passed, so a refused set keeps the previous count.
    rfSamples = RfSampleCount(imageRect, samplingFreq, m_rfDecimation);
    return true;
}

void SequencerRF::AddImageSpaces() {
    SequencerB::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
}

bool SequencerRF::SetupDatablocks() {
    // Block 0 is sized as in B mode; its frame counts follow below.
    SequencerB::SetupDatablocks();
    if (m_dataBlocks.size() < 2) {
        return false;
    }
    DataBlock& bBlock = *m_dataBlocks[0];
    DataBlock& rfBlock = *m_dataBlocks[1];
    // One line per position of the line rectangle, as the RF loop fires every position.
    rfBlock.SetNumLines(vrk_utils::RectWidth(lineRect));
    rfBlock.SetLineSize(2 * rfSamples);
    const FrameCounts bCounts = countsOf(bBlock);
    const FrameCounts rfCounts = countsOf(rfBlock);
    FrameCounts counts = bCounts;
    // Mode 0 keeps B's counts, mode 1 takes RF's, mode 2 the smaller of each; e.g. B holding 40
    // cine frames and RF 12 gives 12 to both.
    if (rfEnabled == kRfOnly) {
        counts = rfCounts;
    } else if (rfEnabled == kBAndRf) {
        counts = {std::min(bCounts.cine, rfCounts.cine),
                  std::min(bCounts.collection, rfCounts.collection)};
    }
    // Each block is clamped again to its own areas, so in mode 0 the RF block may keep fewer
    // frames than B.
    applyCounts(rfBlock, counts);
    applyCounts(bBlock, counts);
    if (m_dmaController != nullptr) {
        m_dmaController->setFrameCount(counts.collection);
        m_dmaController->addBlock(kRfKind, rfBlock.GetFrameSize(true), rfBlock.GetOffset(true));
    }
    return true;
}

void SequencerRF::AddLine(int* counter, int line, int kind, int nextLine, int nextKind, int sweep,
                          int) {
    if (kind == kRfKind) {
        AddRfLine(counter, line, nextKind, sweep, rfSamples, m_rfDecimation);
    } else {
        SequencerB::AddLine(counter, line, kind, nextLine, nextKind, sweep, 0);
    }
}

void SequencerRF::CalcSequencingTable() {
    Sequencer::CalcSequencingTable();
    m_sequencedRaylines = 0;
    if (!m_raylineTable || m_probe == nullptr || mlaCount < 1) {
        return;
    }
    const int left = lineRect.left;
    const int right = lineRect.right;
    int counter = 0;
    if (rfEnabled == 0 || rfEnabled == kBAndRf) {
        // B lines as B mode fires them: one per MLA group.
        const int lastKind = rfEnabled > 0 ? kRfKind : (maxFrameRate != 0 ? kBlankKind : kBKind);
        for (int64_t i = left; i <= right; i += mlaCount) {
            const bool last = i + mlaCount > right;
            AddLine(&counter, static_cast<int>(i), kBKind,
                    last ? left : static_cast<int>(i + mlaCount), last ? lastKind : kBKind, 0, 0);
        }
    }
    if (rfEnabled != 0) {
        // The last RF line leads to a blank line when a frame-rate cap is set, otherwise back to
        // the first B line in mode 2 or the first RF line in mode 1.
        const int lastKind = maxFrameRate != 0 ? kBlankKind : (rfEnabled > 1 ? kBKind : kRfKind);
        for (int64_t i = left; i <= right; ++i) {
            const bool last = i == right;
            AddLine(&counter, static_cast<int>(i), kRfKind, last ? left : static_cast<int>(i + 1),
                    last ? lastKind : kRfKind, 0, 0);
        }
    }
    const int width = vrk_utils::RectWidth(lineRect);
    // DeriveRfSamples refuses MLA with RF lines, so in mode 2 the B part has one line per position
    // and the sequence holds twice the width.
    CloseSequence(&counter, rfEnabled == kBAndRf ? 2 * width : width);
}
