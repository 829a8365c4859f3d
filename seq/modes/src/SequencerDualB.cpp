#include <vrk_seq/DmaController.h>
#include <vrk_seq/SequencerDualB.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include "DisplayRectangles.h"
#include "NamedVariable.h"

namespace {

constexpr int kDualRectVariable = 2001;

}  // namespace

struct SequencerDualB::Variables {
    using Row = vrk::seq::NamedVariable<SequencerDualB>;

    // The second display's rectangle replaces the B rectangle while that
    // display is live; compared here, as the B rectangle is.
    static void readDisplayRectangle(SequencerDualB& s, const Row& variable,
                                     const vrk::seq::PullContext& context) {
        if (s.activeDisplay != 0) {
            vrk::seq::pullActiveRectangle(context.callback, variable.id, context.updateWord,
                                          s.imageRect, s.lineRect, s.lineDensity,
                                          context.figures.probeElements);
        }
    }

    static constexpr auto table = vrk::seq::variableTable<SequencerDualB>({
        {2000, "Active Display", vrk::seq::kIntegerVariable, UPDATE_SEQUENCING, 0,
         vrk::seq::Figure::Fixed, [](SequencerDualB& s) -> void* { return &s.activeDisplay; }, 0},
        {kDualRectVariable, "Dual: BW Image Rect", vrk::seq::kRectVariable, 0, 0,
         vrk::seq::Figure::Fixed, [](SequencerDualB& s) -> void* { return &s.imageRect; }, 1,
         readDisplayRectangle},
    });
};

SequencerDualB::SequencerDualB() = default;

SequencerDualB::~SequencerDualB() = default;

void SequencerDualB::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerB::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

bool SequencerDualB::GetVariables() {
    if (!SequencerB::GetVariables()) {
        return false;
    }
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
    return true;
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
