#include <vrk_seq/DmaController.h>
#include <vrk_seq/SequencerDualB.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include "DisplayRectangles.h"

namespace {

constexpr int kActiveDisplayVariable = 2000;
constexpr int kDualRectVariable = 2001;
constexpr int kNoProbeElements = 128;

}  // namespace

SequencerDualB::SequencerDualB() = default;

SequencerDualB::~SequencerDualB() = default;

void SequencerDualB::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerB::GetVariablesToAssign(list);
    vrk_utils::AddVarAssignment(list, "Active Display", kActiveDisplayVariable, 0);
    vrk_utils::AddVarAssignment(list, "Dual: BW Image Rect", kDualRectVariable, 2);
}

bool SequencerDualB::GetVariables() {
    if (!SequencerB::GetVariables()) {
        return false;
    }
    m_fetchCallback(kActiveDisplayVariable, &activeDisplay, sizeof activeDisplay, &m_updateFlags,
                    UPDATE_SEQUENCING, 0);
    if (activeDisplay != 0) {
        pullDisplayRectangle(kDualRectVariable);
    }
    return true;
}

void SequencerDualB::pullDisplayRectangle(int variableId) {
    vrk::seq::pullActiveRectangle(m_fetchCallback, variableId, &m_updateFlags, imageRect, lineRect,
                                  lineDensity,
                                  m_probe != nullptr ? m_probe->elements : kNoProbeElements);
}

void SequencerDualB::AddImageSpaces() {
    SequencerB::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
}

bool SequencerDualB::SetupDatablocks() {
    if (!SequencerB::SetupDatablocks()) {
        return false;
    }
    setupDisplayBlock(1, kDualRectVariable);
    if (m_dmaController != nullptr) {
        // The B lines' transfers go to the active display's block; a display
        // without a block receives nothing.
        m_dmaController->setSpecificBlockIndex(activeDisplay);
    }
    return true;
}

void SequencerDualB::setupDisplayBlock(size_t index, int variableId) {
    if (index >= m_dataBlocks.size() || m_probe == nullptr) {
        return;
    }
    vrk::seq::setupDisplayBlock(m_fetchCallback, variableId, &m_updateFlags, lineDensity,
                                m_probe->elements, m_16BitMode != 0, *m_dataBlocks[index],
                                m_dmaController);
}
