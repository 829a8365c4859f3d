#include <vrk_seq/DmaController.h>
#include <vrk_seq/SequencerDualColor.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "DisplayRectangles.h"
#include "LineKindsAndBoardLimits.h"
#include "NamedVariable.h"
#include "Saturate.h"

namespace {

using vrk::seq::kBKind;

constexpr int kDualColorRectVariable = 5001;
constexpr int kDualImageRectVariable = 5002;
constexpr char kDualColorRectName[] = "Dual: Color Rect";
constexpr char kDualImageRectName[] = "Dual: BW Image Rect";
constexpr float kBCineShare = 0.1f;
constexpr float kColorCineShare = 0.4f;

using vrk::seq::saturate;

int framesOf(const DataBlock& block, bool area) {
    const int64_t frame = block.GetFrameSize(true);
    const int64_t room = block.GetEnd(area) - block.GetBegin(area);
    return frame > 0 && room > 0 ? saturate(room / frame) : 0;
}

}  // namespace

struct SequencerDualColor::Variables {
    using Row = vrk::seq::NamedVariable<SequencerDualColor>;

    // Only the second image, live, replaces the first image's rectangles by
    // its own: the B one compared here as the B rectangle is, then the
    // colour box. With the first image live they only size the second
    // image's blocks, and a change of them redoes the sequence's blocks.
    // Any other display asks for neither and is refused after.
    static void readImageRectangle(SequencerDualColor& s, const Row& variable,
                                   const vrk::seq::PullContext& context) {
        if (s.activeDisplay == 1) {
            vrk::seq::pullActiveRectangle(context, variable.id, s.imageRect, s.lineRect,
                                          s.lineDensity);
        } else if (s.activeDisplay == 0) {
            pullSecondImageRectangle(context, variable.id, s.m_secondImageRect);
        }
    }
    static void readColorRectangle(SequencerDualColor& s, const Row& variable,
                                   const vrk::seq::PullContext& context) {
        if (s.activeDisplay == 1) {
            vrk::seq::pullVariable(variable, s, context);
        } else if (s.activeDisplay == 0) {
            pullSecondImageRectangle(context, variable.id, s.m_secondColorRect);
        }
    }
    static void pullSecondImageRectangle(const vrk::seq::PullContext& context, int id,
                                         VRK_RECT& rect) {
        context.fetch(id, &rect, sizeof rect, UPDATE_SEQUENCING, 0);
    }

    static constexpr auto table = vrk::seq::variableTable<SequencerDualColor>({
        {5000, "Active Display", vrk::seq::kIntegerVariable, UPDATE_SEQUENCING | UPDATE_SHOOT, 0,
         vrk::seq::Figure::Fixed, [](SequencerDualColor& s) -> void* { return &s.activeDisplay; },
         0},
        {kDualColorRectVariable, kDualColorRectName, vrk::seq::kRectVariable,
         UPDATE_SEQUENCING | UPDATE_SHOOT, 0, vrk::seq::Figure::Fixed,
         [](SequencerDualColor& s) -> void* { return &s.colorRect; }, 2, readColorRectangle},
        {kDualImageRectVariable, kDualImageRectName, vrk::seq::kRectVariable, 0, 0,
         vrk::seq::Figure::Fixed, [](SequencerDualColor& s) -> void* { return &s.imageRect; }, 1,
         readImageRectangle},
    });
};

SequencerDualColor::SequencerDualColor() : SequencerColor(false) {}

SequencerDualColor::~SequencerDualColor() = default;

void SequencerDualColor::GetVariablesToAssign(std::vector<varAssignments>& list) {
    SequencerColor::GetVariablesToAssign(list);
    vrk::seq::publishVariables(Variables::table, list);
}

bool SequencerDualColor::GetVariables() {
    const vrk::seq::HeldPull pull = holdPull();
    if (!SequencerColor::GetVariables()) {
        return false;
    }
    m_firstImageRect = imageRect;
    m_firstColorRect = colorRect;
    vrk::seq::pullVariables(Variables::table, *this, pullContext());
    if (activeDisplay != 0 && activeDisplay != 1) {
        // Only two images have blocks to receive the data.
        std::fputs("SequencerDualColor::GetVariables() Active Display other than 0 and 1\n",
                   stderr);
        return refusePulledValues();
    }
    if (!SecondImageFits()) {
        return refusePulledValues();
    }
    if (activeDisplay == 0) {
        return true;
    }
    return DeriveColorGeometry() || refusePulledValues();
}

// The second image's rectangles stand in imageRect and colorRect while it
// is live, held to the first image's bounds; otherwise they only size its
// blocks, yet rectangles off the probe would size them for lines it does
// not have.
bool SequencerDualColor::SecondImageFits() const {
    const bool live = activeDisplay == 1;
    const char* name = kDualImageRectName;
    const char* problem =
        ImageRectProblem(live ? imageRect : m_secondImageRect, samplingFreq, live);
    if (problem == nullptr) {
        name = kDualColorRectName;
        problem = ImageRectProblem(live ? colorRect : m_secondColorRect, colorSamplingFreq, live);
    }
    if (problem != nullptr) {
        std::fprintf(stderr, "SequencerDualColor::GetVariables() %s %s\n", name, problem);
        return false;
    }
    return true;
}

void SequencerDualColor::AddImageSpaces() {
    SequencerColor::AddImageSpaces();
    m_dataBlocks.push_back(new DataBlock());
    m_dataBlocks.push_back(new DataBlock());
}

void SequencerDualColor::SetCinePercentages() {
    Sequencer::SetCinePercentages();
    if (m_dataBlocks.size() >= 4) {
        for (size_t b = 0; b < 4; ++b) {
            m_dataBlocks[b]->SetCinePercentage(b % 2 == 0 ? kBCineShare : kColorCineShare);
        }
    }
}

bool SequencerDualColor::SetupDatablocks() {
    if (m_probe == nullptr || m_dataBlocks.size() < 4) {
        return false;
    }
    // The rectangles of the image that is not live; they only size its
    // blocks.
    const VRK_RECT& otherImage = activeDisplay == 0 ? m_secondImageRect : m_firstImageRect;
    const VRK_RECT& otherColor = activeDisplay == 0 ? m_secondColorRect : m_firstColorRect;
    const int elements = m_probe->elements;
    // Each image's blocks take the geometry of that image: its B lines and
    // samples, its colour lines and their samples.
    auto size = [&](int first, const VRK_RECT& image, const VRK_RECT& color) {
        VRK_RECT lines;
        vrk_utils::ConvertRect(image, lineDensity, elements, lines);
        DataBlock& b = *m_dataBlocks[static_cast<size_t>(first)];
        b.SetNumLines(std::max(vrk_utils::RectWidth(lines), 0));
        b.SetLineSize(LineBytes(image));
        b.SetMLA(mlaCount);
        VRK_RECT colorLines;
        vrk_utils::ConvertRect(color, colorLineDensity, elements, colorLines);
        DataBlock& c = *m_dataBlocks[static_cast<size_t>(first + 1)];
        c.SetNumLines(std::max(saturate(int64_t{vrk_utils::RectWidth(colorLines)} * ensemble), 0));
        c.SetLineSize(std::max(saturate(int64_t{ColorSamplesPerLine(color)} * 2), 0));
        c.SetMLA(1);
    };
    const bool secondLive = activeDisplay == 1;
    size(0, secondLive ? otherImage : imageRect, secondLive ? otherColor : colorRect);
    size(2, secondLive ? imageRect : otherImage, secondLive ? colorRect : otherColor);

    // One frame count for all four blocks: the DMA chain describes every
    // block with the same number of frames.
    int cine = std::numeric_limits<int>::max();
    int collection = kMaxColorFrames;
    for (size_t b = 0; b < 4; ++b) {
        cine = std::min(cine, framesOf(*m_dataBlocks[b], false));
        collection = std::min(collection, framesOf(*m_dataBlocks[b], true));
    }
    for (size_t b = 0; b < 4; ++b) {
        const int frame = m_dataBlocks[b]->GetFrameSize(true);
        m_dataBlocks[b]->SetEOB(cine, collection, frame, frame);
    }
    if (m_dmaController != nullptr) {
        m_dmaController->deleteAll();
        for (size_t b = 0; b < 4; ++b) {
            m_dmaController->addBlock(b % 2 == 0 ? kBKind : kColorKind,
                                      m_dataBlocks[b]->GetFrameSize(true),
                                      m_dataBlocks[b]->GetOffset(true));
        }
        // Of the two blocks of each kind, the live image's receives the data.
        m_dmaController->setSpecificBlockIndex(activeDisplay);
        m_dmaController->setFrameCount(collection);
    }
    return true;
}
