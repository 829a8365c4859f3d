#include <vrk_seq/SequencerQuadB.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/UtilityFunctions.h>

namespace {

constexpr int kActiveDisplayVariable = 2000;
constexpr int kQuad1RectVariable = 2500;
constexpr int kQuad2RectVariable = 2501;

}  // namespace

SequencerQuadB::SequencerQuadB() = default;

SequencerQuadB::~SequencerQuadB() = default;

void SequencerQuadB::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerDualB::GetVariablesToAssign(list);
    vrk_utils::AddVarAssignment(list, "Quad1: BW Image Rect", kQuad1RectVariable, 2);
    vrk_utils::AddVarAssignment(list, "Quad2: BW Image Rect", kQuad2RectVariable, 2);
}

bool SequencerQuadB::GetVariables() {
    if (!SequencerDualB::GetVariables()) {
        return false;
    }
    m_fetchCallback(kActiveDisplayVariable, &activeDisplay, sizeof activeDisplay, &m_updateFlags,
                    UPDATE_SEQUENCING, 0);
    if (activeDisplay >= 2) {
        pullDisplayRectangle(activeDisplay == 2 ? kQuad1RectVariable : kQuad2RectVariable);
    }
    return true;
}

void SequencerQuadB::AddImageSpaces() {
    SequencerDualB::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
    m_dataBlocks.push_back(new DataBlock());
}

bool SequencerQuadB::SetupDatablocks() {
    if (!SequencerDualB::SetupDatablocks()) {
        return false;
    }
    setupDisplayBlock(2, kQuad1RectVariable);
    setupDisplayBlock(3, kQuad2RectVariable);
    return true;
}
