#include <vrk_seq/SequencerDualB.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <cstdio>

#include "DisplayRectangles.h"
#include "NamedVariable.h"

struct SequencerDualB::Variables {
    using Row = vrk::seq::NamedVariable<SequencerDualB>;

    // The second display's rectangle replaces the B rectangle while that
    // display is live; compared here, as the B rectangle is.
    static void readDisplayRectangle(SequencerDualB& s, const Row& variable,
                                     const vrk::seq::PullContext& context) {
        if (s.activeDisplay != 0) {
            vrk::seq::pullActiveRectangle(context, variable.id, s.imageRect, s.lineRect,
                                          s.lineDensity);
        }
    }

    static constexpr auto table = vrk::seq::variableTable<SequencerDualB>({
        {2000, "Active Display", vrk::seq::kIntegerVariable, UPDATE_SEQUENCING, 0,
         vrk::seq::Figure::Fixed, [](SequencerDualB& s) -> void* { return &s.activeDisplay; }, 0},
        {kDualRectVariable, kDualRectName, vrk::seq::kRectVariable, 0, 0, vrk::seq::Figure::Fixed,
         [](SequencerDualB& s) -> void* { return &s.imageRect; }, 1, readDisplayRectangle},
    });
};

SequencerDualB::SequencerDualB() = default;

SequencerDualB::~SequencerDualB() = default;

void SequencerDualB::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerB::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

bool SequencerDualB::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!SequencerB::GetVariables()) {
        return false;
    }
    m_displayZeroRect = imageRect;
    PullDisplayVariables();
    return PullDisplayRectangles() || refusePulledValues();
}

void SequencerDualB::PullDisplayVariables() {
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
}

// The live display's rectangle stands in imageRect and is held to the B
// image's bounds; the others only size their blocks, yet a rectangle off
// the probe would size them for lines it does not have.
bool SequencerDualB::PullDisplayRectangles() {
    const std::vector<DisplayVariable> variables = DisplayVariables();
    const vrk::seq::PullContext context = pullContext();
    m_pulledDisplays = {m_displayZeroRect};
    for (const DisplayVariable& variable : variables) {
        m_pulledDisplays.push_back(vrk::seq::pullDisplayRectangle(context, variable.id));
    }
    // Only the displays there are can be live: one beyond them would be
    // acquired into no block.
    const int64_t displays = static_cast<int64_t>(variables.size());
    if (activeDisplay < 0 || activeDisplay > displays) {
        std::fprintf(stderr, "SequencerDualB::GetVariables() Active Display outside 0 to %d\n",
                     static_cast<int>(displays));
        return false;
    }
    for (int64_t k = 1; k <= displays; ++k) {
        const char* problem = ImageRectProblem(m_pulledDisplays[static_cast<size_t>(k)],
                                               samplingFreq, k == activeDisplay);
        if (problem != nullptr) {
            std::fprintf(stderr, "SequencerDualB::GetVariables() %s %s\n",
                         variables[static_cast<size_t>(k - 1)].name, problem);
            return false;
        }
    }
    return true;
}

void SequencerDualB::AddImageSpaces() {
    SequencerB::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
}

std::vector<SequencerDualB::DisplayVariable> SequencerDualB::DisplayVariables() const {
    return {{kDualRectVariable, kDualRectName}};
}

void SequencerDualB::BeforeUpdate() {
    if (!vrk::seq::sameDisplays(m_sizedDisplays, m_pulledDisplays)) {
        m_updateFlags |= UPDATE_SEQUENCING;
    }
}

// The B form refuses a sequencer without a probe and gives block 0 its MLA
// count; the sizes and the chain are made again here: block 0 from display
// 0's rectangle and block k from display k's, all with one frame count.
bool SequencerDualB::SetupDatablocks() {
    if (!SequencerB::SetupDatablocks()) {
        return false;
    }
    m_sizedDisplays = m_pulledDisplays;
    vrk::seq::setupDisplayBlocks(m_sizedDisplays, lineDensity, m_probe->elements, m_16BitMode != 0,
                                 m_dataBlocks, m_dmaController, activeDisplay);
    return true;
}
