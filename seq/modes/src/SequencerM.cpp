#include <vrk_driver/QelDriver.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/SequencerM.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "LineKindsAndBoardLimits.h"
#include "NamedVariable.h"
#include "Saturate.h"

namespace {

using vrk::seq::kMKind;

// Longer periods than ten seconds would only fill the rayline memory with
// blank lines.
constexpr int32_t kMaxLrp = 10000000;

using vrk::seq::saturate;

// Raised to the next multiple of 8 (toward +infinity for negative values).
int32_t roundUpTo8(int64_t value) {
    const int64_t remainder = value % 8;
    if (remainder != 0) {
        value += remainder > 0 ? 8 - remainder : -remainder;
    }
    return saturate(value);
}

int framesOf(const DataBlock& block, bool area, int64_t frameBytes) {
    const int64_t room = block.GetEnd(area) - block.GetBegin(area);
    return frameBytes > 0 && room > 0 ? saturate(room / frameBytes) : 0;
}

}  // namespace

// A member of the sequencer as the address a fetch writes to.
#define VRK_MEMBER(expression) [](SequencerM& s) -> void* { return &s.expression; }

struct SequencerM::Variables {
    static constexpr int32_t kInt = vrk::seq::kIntegerVariable;
    static constexpr vrk::seq::Figure kFixed = vrk::seq::Figure::Fixed;

    // Listed in id order; the line's position and sample volume come first.
    static constexpr auto table = vrk::seq::variableTable<SequencerM>({
        {1000, "M Horizontal Line Pos", kInt, UPDATE_SEQUENCING | UPDATE_SECOND_LINE | UPDATE_CW, 0,
         vrk::seq::Figure::HalfProbeElements, VRK_MEMBER(horizontalLinePos), 0},
        {1001, "M LRP", kInt, UPDATE_SEQUENCING | UPDATE_CW, 0, kFixed, VRK_MEMBER(lrp), 4},
        {1002, "M Steer Angle", kInt, UPDATE_SEQUENCING | UPDATE_SECOND_LINE | UPDATE_CW, 0, kFixed,
         VRK_MEMBER(steerAngle), 2},
        {1003, "M SV Start", kInt, UPDATE_SEQUENCING | UPDATE_SECOND_LINE | UPDATE_CW, 0, kFixed,
         VRK_MEMBER(svStart), 1},
        {1004, "M SV Size", kInt, UPDATE_SEQUENCING | UPDATE_SHOOT | UPDATE_SECOND_LINE | UPDATE_CW,
         0, kFixed, VRK_MEMBER(svSize), 3},
        {1005, "M Mode", kInt, UPDATE_SEQUENCING, 0, kFixed, VRK_MEMBER(mMode), 5},
    });
};

#undef VRK_MEMBER

SequencerM::SequencerM() = default;

SequencerM::~SequencerM() = default;

void SequencerM::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerB::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

bool SequencerM::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!SequencerB::GetVariables()) {
        return false;
    }
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
    const int elements = vrk::seq::probeElementCount(m_probe);

    // SequencerB's pull refused a sample size below one micron.
    const int sampleMicrons =
        static_cast<int>(vrk_utils::GetSampleSize(samplingFreq, m_soundVelocity));
    svSizeSamples = roundUpTo8(svSize / sampleMicrons);
    svStartSamples = roundUpTo8(svStart / sampleMicrons);

    const char* problem = nullptr;
    if (lrp < 1 || lrp > kMaxLrp) {
        problem = "M LRP outside 1 us to 10 s";
    } else if (mMode != 0 && mMode != 1) {
        // The block sizes and the sequence must agree on the M lines of a
        // frame: only the two known modes do.
        problem = "M Mode neither 0 nor 1";
    } else if (svStartSamples < 0) {
        problem = "negative sample volume";
    } else if (svSizeSamples < 1) {
        // The M line's tag goes with its samples: a line without any would
        // send the board's tag where the chain takes nothing.
        problem = "M SV Size below one sample";
    } else if (elements < 1) {
        problem = "probe without elements";
    } else if (horizontalLinePos < 0 || horizontalLinePos >= elements) {
        // The line is fired and received on the elements around its
        // position, as the image's lines are: off the probe there are none.
        problem = "M Horizontal Line Pos beyond the probe's elements";
    } else if (mlaCount > 1) {
        // The M period counts single B lines; an MLA line would transfer a
        // whole group into the place of one.
        problem = "MLA with an M line";
    }
    if (problem != nullptr) {
        std::fprintf(stderr, "SequencerM::GetVariables() %s\n", problem);
        return refusePulledValues();
    }
    return true;
}

bool SequencerM::Calculate() {
    return RunUpdatePipeline("SequencerM::Calculate()");
}

void SequencerM::UpdateSecondLineTables() {
    CalcSecondLineTables();
}

void SequencerM::UpdateEnvelopeTable() {
    CalcEnvelopeTable();
}

void SequencerM::AssignProbe(QelProbe* probe) {
    Sequencer::AssignProbe(probe);
}

void SequencerM::AddImageSpaces() {
    SequencerB::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
}

bool SequencerM::SetupDatablocks() {
    if (!SequencerB::SetupDatablocks()) {
        return false;
    }
    if (m_dataBlocks.size() < 2) {
        return false;
    }
    DataBlock& bBlock = *m_dataBlocks[0];
    DataBlock& mBlock = *m_dataBlocks[1];
    mBlock.SetNumLines(1);
    mBlock.SetLineSize(svSizeSamples);
    const int64_t lineFrame = mBlock.GetFrameSize(true);
    int64_t linesPerFrame = 1;
    int collectionFrames = 0;
    if (mMode == 0) {
        int period = 0;
        GetLineInterleave(&period, nullptr);
        const int bLines = period - 1;
        if (bLines > 0) {
            linesPerFrame = vrk_utils::RectWidth(lineRect) / bLines + 1;
        }
        const int64_t bFrame = bBlock.GetFrameSize(true);
        const int64_t mFrame = linesPerFrame * lineFrame;
        // Both blocks keep as many frames as the smaller of them holds: the
        // M block's frame of n lines must not run past its area.
        const int cineFrames =
            std::min(framesOf(bBlock, false, bFrame), framesOf(mBlock, false, mFrame));
        collectionFrames = std::min(framesOf(bBlock, true, bFrame), framesOf(mBlock, true, mFrame));
        bBlock.SetEOB(cineFrames, collectionFrames, saturate(bFrame), saturate(bFrame));
        mBlock.SetEOB(cineFrames, collectionFrames, saturate(mFrame), saturate(mFrame));
    } else {
        mBlock.SetEOB(framesOf(mBlock, false, lineFrame), framesOf(mBlock, true, lineFrame),
                      saturate(lineFrame), saturate(lineFrame));
        collectionFrames = framesOf(mBlock, true, lineFrame);
    }
    if (m_dmaController != nullptr) {
        m_dmaController->addBlock(kMKind, saturate(linesPerFrame * lineFrame),
                                  mBlock.GetOffset(true));
        m_dmaController->setFrameCount(collectionFrames);
    }
    return true;
}

int SequencerM::mLine() const {
    const int elements = vrk::seq::probeElementCount(m_probe);
    if (elements < 1) {
        return 0;
    }
    const double line = static_cast<double>(horizontalLinePos) * lineDensity / elements;
    return saturate(static_cast<int64_t>(std::clamp(line, -2.0e9, 2.0e9)));
}

int64_t SequencerM::lrpTicks() const {
    return int64_t{lrp} * 40000 / 1000;
}

int64_t SequencerM::bLineTicks() const {
    int64_t ticks = 0;
    for (int32_t zone : zoneLineDurations) {
        ticks += zone;
    }
    return ticks * std::max(identicalLines, 1);
}

void SequencerM::GetLineInterleave(int* period, int* remainder) {
    if (mMode == 1) {
        if (period != nullptr) {
            *period = 0;
        }
        if (remainder != nullptr) {
            *remainder = mOnlyLineDuration;
        }
        return;
    }
    const int64_t t = bLineTicks();
    const int64_t p = lrpTicks();
    // Each period is the M line and q - 1 B lines of t ticks (every zone and
    // transmission of a line); the M line takes what is left of the period,
    // so that the period is exactly p.
    const int64_t q = t > 0 ? p / t : 0;
    if (period != nullptr) {
        *period = saturate(q);
    }
    if (remainder != nullptr) {
        *remainder = saturate(q > 0 ? p - (q - 1) * t : 0);
    }
}
