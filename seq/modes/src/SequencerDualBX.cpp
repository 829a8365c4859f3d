#include <vrk_seq/SequencerDualBX.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <cstdio>

#include "DisplayRectangles.h"
#include "NamedVariable.h"

namespace {

constexpr int kDualRectVariable = 4001;
constexpr char kDualRectName[] = "Dual: BW Image Rect";

}  // namespace

struct SequencerDualBX::Variables {
    using Row = vrk::seq::NamedVariable<SequencerDualBX>;

    // While the second display is live, the B values once more, then its
    // rectangle in place of the B rectangle, compared as that one is.
    static void readDisplayRectangle(SequencerDualBX& s, const Row& variable,
                                     const vrk::seq::PullContext& context) {
        if (s.activeDisplay == 0) {
            return;
        }
        s.SequencerB::GetVariables();
        vrk::seq::pullActiveRectangle(context, variable.id, s.imageRect, s.lineRect, s.lineDensity);
    }

    static constexpr auto table = vrk::seq::variableTable<SequencerDualBX>({
        {4000, "Active Display", vrk::seq::kIntegerVariable, UPDATE_SEQUENCING, 0,
         vrk::seq::Figure::Fixed, [](SequencerDualBX& s) -> void* { return &s.activeDisplay; }, 0},
        {kDualRectVariable, kDualRectName, vrk::seq::kRectVariable, 0, 0, vrk::seq::Figure::Fixed,
         [](SequencerDualBX& s) -> void* { return &s.imageRect; }, 1, readDisplayRectangle},
        {4002, "Dual: BW Image Rect (actual)", vrk::seq::kRectVariable, 0, 0,
         vrk::seq::Figure::Fixed, nullptr, vrk::seq::kNotPulled},
    });
};

SequencerDualBX::SequencerDualBX() = default;

SequencerDualBX::~SequencerDualBX() = default;

void SequencerDualBX::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerBX::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

bool SequencerDualBX::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!SequencerBX::GetVariables()) {
        return false;
    }
    m_displayZeroRect = imageRect;
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
    if (activeDisplay != 0 && activeDisplay != 1) {
        // Only two images have blocks to receive the data.
        std::fputs("SequencerDualBX::GetVariables() Active Display other than 0 and 1\n", stderr);
        return refusePulledValues();
    }
    // Display 1's rectangle sizes its block whichever display is live, and
    // stands in imageRect while it is: held to the B image's bounds then,
    // and never off the probe.
    m_displayOneRect = vrk::seq::pullDisplayRectangle(pullContext(), kDualRectVariable);
    const char* problem = ImageRectProblem(m_displayOneRect, samplingFreq, activeDisplay != 0);
    if (problem != nullptr) {
        std::fprintf(stderr, "SequencerDualBX::GetVariables() %s %s\n", kDualRectName, problem);
        return refusePulledValues();
    }
    return true;
}

void SequencerDualBX::AddImageSpaces() {
    SequencerBX::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
}

void SequencerDualBX::BeforeUpdate() {
    if (!vrk::seq::sameDisplays(m_sizedDisplays, {m_displayZeroRect, m_displayOneRect})) {
        m_updateFlags |= UPDATE_SEQUENCING;
    }
}

bool SequencerDualBX::SetupDatablocks() {
    // The B form refuses a sequencer without a probe and gives block 0 its
    // MLA count; the sizes and the chain are made again here.
    if (!SequencerBX::SetupDatablocks()) {
        return false;
    }
    m_sizedDisplays = {m_displayZeroRect, m_displayOneRect};
    vrk::seq::setupDisplayBlocks(m_sizedDisplays, lineDensity, m_probe->elements, m_16BitMode != 0,
                                 m_dataBlocks, m_dmaController, activeDisplay);
    return true;
}
