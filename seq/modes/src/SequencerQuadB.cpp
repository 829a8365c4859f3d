/*
 * Extends the dual-B sequencer to four displays. Each step runs the dual sequencer's version first
 * and then adds this file's part: two more rectangle variables in the published and pulled table,
 * two more data blocks, and the two quad rectangles after the dual one in the display-variable
 * list. Only the rectangle matching the active display is pulled into the image rectangle, line
 * rectangle and line density, and that pull runs after the dual pulls.
 */
#include <vrk_seq/SequencerQuadB.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/UtilityFunctions.h>

#include "DisplayRectangles.h"
#include "NamedVariable.h"

namespace {

// The two ids also appear in DisplayVariables, so the table rows and that list name the same
// variables.
constexpr int kQuad1RectVariable = 2500;
constexpr int kQuad2RectVariable = 2501;
constexpr char kQuad1RectName[] = "Quad1: BW Image Rect";
constexpr char kQuad2RectName[] = "Quad2: BW Image Rect";

}  // namespace

struct SequencerQuadB::Variables {
    using Row = vrk::seq::NamedVariable<SequencerQuadB>;

    // Display 2 and the displays above it replace the B rectangle by their
    // own while live, compared as that one is.
    static void pullRectangle(SequencerQuadB& s, const Row& variable,
                              const vrk::seq::PullContext& context) {
        vrk::seq::pullActiveRectangle(context, variable.id, s.imageRect, s.lineRect, s.lineDensity);
    }
    static void readQuad1Rectangle(SequencerQuadB& s, const Row& variable,
                                   const vrk::seq::PullContext& context) {
        // Only display 2 reads the first quad rectangle; any other value leaves the rectangles as
        // the earlier pulls set them.
        if (s.activeDisplay == 2) {
            pullRectangle(s, variable, context);
        }
    }
    static void readQuad2Rectangle(SequencerQuadB& s, const Row& variable,
                                   const vrk::seq::PullContext& context) {
        // Every display above 2 reads the second quad rectangle.
        if (s.activeDisplay > 2) {
            pullRectangle(s, variable, context);
        }
    }

    // The active display is asked once more, unlisted, after the dual
    // display's pulls.
    static constexpr auto table = vrk::seq::variableTable<SequencerQuadB>({
        {2000, nullptr, vrk::seq::kIntegerVariable, UPDATE_SEQUENCING, 0, vrk::seq::Figure::Fixed,
         [](SequencerQuadB& s) -> void* { return &s.activeDisplay; }, 0},
        {kQuad1RectVariable, kQuad1RectName, vrk::seq::kRectVariable, 0, 0, vrk::seq::Figure::Fixed,
         [](SequencerQuadB& s) -> void* { return &s.imageRect; }, 1, readQuad1Rectangle},
        {kQuad2RectVariable, kQuad2RectName, vrk::seq::kRectVariable, 0, 0, vrk::seq::Figure::Fixed,
         [](SequencerQuadB& s) -> void* { return &s.imageRect; }, 2, readQuad2Rectangle},
    });
};

SequencerQuadB::SequencerQuadB() = default;

SequencerQuadB::~SequencerQuadB() = default;

void SequencerQuadB::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerDualB::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

void SequencerQuadB::PullDisplayVariables() {
    SequencerDualB::PullDisplayVariables();
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
}

void SequencerQuadB::AddImageSpaces() {
    SequencerDualB::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
    m_dataBlocks.push_back(new DataBlock());
}

// The dual rectangle comes first, then the quad ones in display order, matching the table rows.
std::vector<SequencerDualB::DisplayVariable> SequencerQuadB::DisplayVariables() const {
    return {{kDualRectVariable, kDualRectName},
            {kQuad1RectVariable, kQuad1RectName},
            {kQuad2RectVariable, kQuad2RectName}};
}
