#include <vrk_seq/DmaController.h>
#include <vrk_seq/SequencerDualBX.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include "DisplayRectangles.h"

namespace {

constexpr int kActiveDisplayVariable = 4000;
constexpr int kDualRectVariable = 4001;
constexpr int kDualRectActualVariable = 4002;
constexpr int kNoProbeElements = 128;

}  // namespace

SequencerDualBX::SequencerDualBX() = default;

SequencerDualBX::~SequencerDualBX() = default;

void SequencerDualBX::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerBX::GetVariablesToAssign(list);
    vrk_utils::AddVarAssignment(list, "Active Display", kActiveDisplayVariable, 0);
    vrk_utils::AddVarAssignment(list, "Dual: BW Image Rect", kDualRectVariable, 2);
    vrk_utils::AddVarAssignment(list, "Dual: BW Image Rect (actual)", kDualRectActualVariable, 2);
}

bool SequencerDualBX::GetVariables() {
    if (!SequencerBX::GetVariables()) {
        return false;
    }
    m_fetchCallback(kActiveDisplayVariable, &activeDisplay, sizeof activeDisplay, &m_updateFlags,
                    UPDATE_SEQUENCING, 0);
    if (activeDisplay == 0) {
        return true;
    }
    // The B values once more, then the second display's rectangle in place
    // of the B rectangle.
    SequencerB::GetVariables();
    vrk::seq::pullActiveRectangle(m_fetchCallback, kDualRectVariable, &m_updateFlags, imageRect,
                                  lineRect, lineDensity,
                                  m_probe != nullptr ? m_probe->elements : kNoProbeElements);
    return true;
}

void SequencerDualBX::AddImageSpaces() {
    SequencerBX::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
}

bool SequencerDualBX::SetupDatablocks() {
    if (!SequencerBX::SetupDatablocks()) {
        return false;
    }
    if (m_dataBlocks.size() > 1) {
        vrk::seq::setupDisplayBlock(m_fetchCallback, kDualRectVariable, &m_updateFlags, lineDensity,
                                    m_probe->elements, m_16BitMode != 0, *m_dataBlocks[1],
                                    m_dmaController);
    }
    if (m_dmaController != nullptr) {
        // The B lines' transfers go to the active display's block.
        m_dmaController->setSpecificBlockIndex(activeDisplay);
    }
    return true;
}
