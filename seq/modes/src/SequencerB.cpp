#include <vrk_driver/QelDriver.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/DynamicReceptionFunction.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/SequencerB.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "LineKindsAndBoardLimits.h"
#include "LineWords.h"
#include "RaylineRecord.h"

namespace {

using vrk::seq::kBlankKind;
using vrk::seq::kLineTimeMarginTicks;

constexpr int kLutWords = 7;

constexpr int kEntriesTheRaylinesName = UPDATE_SHOOT | UPDATE_FOCUS;

}  // namespace

SequencerB::SequencerB() : lutParams(std::make_unique<int32_t[]>(kLutWords)) {}

SequencerB::~SequencerB() = default;

bool SequencerB::Calculate() {
    return RunUpdatePipeline("SequencerB::Calculate()");
}

bool SequencerB::RunUpdatePipeline(const char* caller) {
    // The blocks and the DMA chain are laid out in the bound memories.
    if (refusedToBuildOrLoad(caller)) {
        return false;
    }
    ForgetFociToCache();
    BeforeUpdate();
    // Every rayline names its transmit and receive entries by address, size
    // and timing, and the line time follows the longest of them: a sequence
    // kept over rebuilt entries would point the board at entries that are no
    // longer there.
    if (m_updateFlags & kEntriesTheRaylinesName) {
        m_updateFlags |= UPDATE_SEQUENCING;
    }
    if (m_updateFlags & UPDATE_FOCUS_DISTANCES) {
        // The transmit table holds an entry per focal zone and focus: a new
        // depth or top that adds, drops or moves one rebuilds it, or lines
        // would fire another zone's transmits or a blank entry.
        const std::vector<int32_t> depths = focusDepths;
        const size_t zones = zoneSamples.size();
        CalcFocusDistances();
        if (focusDepths != depths || zoneSamples.size() != zones) {
            m_updateFlags |= UPDATE_SHOOT | UPDATE_SEQUENCING;
        }
    }
    const int flags = m_updateFlags;
    if (flags & UPDATE_APERTURE) {
        CalcApertureTables();
    }
    if (flags & UPDATE_FOCUS) {
        CalcFocusTable();
    }
    if (flags & UPDATE_SHOOT) {
        CalcExcitations();
        CalcShootTable();
    }
    if (flags & UPDATE_SECOND_LINE) {
        UpdateSecondLineTables();
    }
    // A line whose focus entry could not be computed would find another
    // line's entry under its key: the settings are refused instead.
    if ((flags & (UPDATE_FOCUS | UPDATE_SECOND_LINE)) && m_focusTable &&
        !m_focusTable->allEntriesBuilt()) {
        std::fprintf(stderr, "%s The receive settings make focus entries the board cannot hold\n",
                     caller);
        return false;
    }
    if (flags & UPDATE_ENVELOPE) {
        UpdateEnvelopeTable();
        if (!envelopeComputed) {
            return false;
        }
    }
    if (flags & UPDATE_FIR) {
        CalcReceiveFIRsTable();
    }
    if (flags & UPDATE_GAIN) {
        CalcTGCTable();
        CalcFilterCompoundTable();
    }
    if ((flags & UPDATE_SEQUENCING) && BeforeSequencing()) {
        m_lineBeyondWords = 0;
        m_motorBeyondLineTicks = 0;
        SetupSequencing();
        CalcSequencingTable();
        // A sequence without a rayline has no last line to close and no
        // frame to run: the update fails instead of loading it.
        if (m_sequencedRaylines < 1) {
            std::fprintf(stderr, "%s The sequence holds no rayline\n", caller);
            return false;
        }
        // The data blocks' set-up reports why it refused.
        if (!m_blocksReady) {
            return false;
        }
        if (m_lineBeyondWords > 0) {
            std::fprintf(stderr, "%s A line of %d bytes is more than the %d a rayline transfers\n",
                         caller, m_lineBeyondWords, MaxLineBytes());
            return false;
        }
        // Lines shorter than the motor needs would outrun it: the frame
        // would not be the one the rates report.
        if (m_motorBeyondLineTicks > 0) {
            std::fprintf(stderr,
                         "%s Motor Steps per Frame ask %d ticks of every line, more than the %d "
                         "its duration field holds\n",
                         caller, m_motorBeyondLineTicks, vrk::seq::kMaxLineTicks);
            return false;
        }
        // A value its rayline field cannot hold would leave 0 in the record
        // (a line of no duration, a receive that starts at once).
        if (m_raylineTable && !m_raylineTable->allValuesWritten()) {
            std::fprintf(stderr, "%s The settings make a rayline value its field cannot hold\n",
                         caller);
            return false;
        }
    }
    return true;
}

void SequencerB::BeforeUpdate() {}

void SequencerB::UpdateSecondLineTables() {}

void SequencerB::UpdateEnvelopeTable() {
    if (m_driver != nullptr && m_driver->supports64Channel()) {
        CalcEnvelopeTable_Zelmar();
    } else {
        CalcEnvelopeTable();
    }
}

int SequencerB::MaxLineBytes() const {
    const int version = m_raylineTable ? m_raylineTable->getModuleVersion() : 0;
    const int width = RaylineParameterSet::fieldWidth(lineWords, version);
    return ((1 << width) - 1) * 4;
}

int SequencerB::LineWordsOf(int bytes) {
    if (bytes > MaxLineBytes()) {
        m_lineBeyondWords = std::max(m_lineBeyondWords, bytes);
    }
    return bytes / 4;
}

bool SequencerB::BeforeSequencing() {
    return true;
}

void SequencerB::AddImageSpaces() {
    Sequencer::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
}

bool SequencerB::SetupDatablocks() {
    if (m_probe == nullptr || m_dataBlocks.empty()) {
        return false;
    }
    DataBlock& block = *m_dataBlocks.front();
    block.SetNumLines(vrk_utils::RectWidth(lineRect));
    block.SetLineSize(LineBytes(lineRect));
    block.SetMLA(mlaCount);
    block.SetEOB();
    if (m_dmaController != nullptr) {
        const int frameBytes = block.GetFrameSize(true);
        const int64_t room = block.GetActualEnd(true) - block.GetBegin(true);
        m_dmaController->setFrameCount(frameBytes > 0 ? static_cast<int>(room / frameBytes) : 0);
        m_dmaController->addBlock(0, frameBytes, block.GetOffset(true));
    }
    return true;
}

int SequencerB::LineBytes(const VRK_RECT& rect) const {
    const int64_t samples = int64_t{rect.bottom} - rect.top;
    return vrk::seq::wholeWordBytes(samples * (m_16BitMode != 0 ? 2 : 1));
}

void SequencerB::SetupSequencing() {
    Sequencer::SetupSequencing();
    if (m_raylineTable) {
        m_raylineTable->release();
        m_raylineTable->create(m_raylineRecordBits);
    }
    const int rxTime = m_focusTable ? m_focusTable->getMaxRxTime(0) : 0;
    const int txTime = m_shootTable ? m_shootTable->getMaxTxTime(0) : 0;
    lineTime = rxTime + txTime + kLineTimeMarginTicks;
    m_blocksReady = SetupDatablocks();
}

void SequencerB::initMotorParams(int frame) {
    if (m_driver != nullptr) {
        const int64_t steps = int64_t{motorStepsPerFrame} * motorFramesPerVolume / 2;
        m_driver->setMotorHomeParams(
            frame < motorFramesPerVolume / 2,
            static_cast<int>(std::clamp<int64_t>(steps, INT_MIN, INT_MAX)));
    }
}

int SequencerB::ComputeAngle(int line, int lineCount, int deviationAngle) const {
    if (m_probe == nullptr || lineCount < 2) {
        return 0;
    }
    const int64_t half = totalAngle / 2;
    const int64_t angle = (half + deviationAngle) + (-2 * half * line) / (lineCount - 1);
    const int64_t limit = std::llabs(static_cast<int64_t>(m_probe->maxSteerAngle));
    return static_cast<int>(std::clamp<int64_t>(angle, -limit, limit));
}

int SequencerB::GetAdjustedDelay(int angle) const {
    if (m_probe == nullptr) {
        return 0;
    }
    const int absolute = angle == INT_MIN ? INT_MAX : std::abs(angle);
    return DynamicReceptionFunction::cGetCurveValue(tempoDelayCurve, m_probe->maxSteerAngle,
                                                    tempoDelayCurveMax, absolute);
}

int SequencerB::GetFilterCompoundIndex(int kind) {
    switch (kind) {
        case 1:
            return 2;
        case 3:
        case 4:
            return 1;
        default:
            return 0;
    }
}

bool SequencerB::IsSingleRaylineKind(int kind) const {
    return kind == kBlankKind;
}

int SequencerB::GetTGCLine(int, int, int, int zone) {
    return zone;
}

int SequencerB::GetTempoBeforeShoot(int, int shootTimeTill, int focusTimeTill, int, int) {
    return lineTime - shootTimeTill - focusTimeTill;
}
